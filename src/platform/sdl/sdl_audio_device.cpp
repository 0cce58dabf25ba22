// The SDL audio output. SDL calls the pull function on its own audio thread for each period;
// the stream is 48 000 Hz stereo float, and SDL converts to whatever the hardware takes.
#include "platform/sdl/sdl_audio_device.h"

#include <SDL2/SDL.h>

namespace talven {

namespace {

constexpr int kPeriodFrames = 1024;  // about 21 ms per callback

class SdlAudioDevice final : public AudioDevice {
 public:
  ~SdlAudioDevice() override { Close(); }

  int Open(AudioPullFn pull, void* user) override {
    if (device_ != 0) return 0;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 1;
    pull_ = pull;
    user_ = user;
    SDL_AudioSpec want{};
    want.freq = kAudioRateHz;
    want.format = AUDIO_F32SYS;
    want.channels = kAudioChannels;
    want.samples = kPeriodFrames;
    want.callback = &SdlAudioDevice::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return 1;
    }
    SDL_PauseAudioDevice(device_, 0);
    return 0;
  }

  void Close() override {
    if (device_ == 0) return;
    SDL_CloseAudioDevice(device_);  // waits for a running callback to return
    device_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

 private:
  static void SDLCALL Callback(void* self, Uint8* stream, int bytes) {
    auto* device = static_cast<SdlAudioDevice*>(self);
    const int frames = bytes / static_cast<int>(sizeof(float) * kAudioChannels);
    device->pull_(device->user_, reinterpret_cast<float*>(stream), frames);
  }

  SDL_AudioDeviceID device_ = 0;
  AudioPullFn pull_ = nullptr;
  void* user_ = nullptr;
};

}  // namespace

std::unique_ptr<AudioDevice> CreateSdlAudioDevice() {
  return std::make_unique<SdlAudioDevice>();
}

}  // namespace talven
