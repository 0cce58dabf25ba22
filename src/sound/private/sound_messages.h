// The texts the sound thread shows when it stops on an error.
#pragma once

#include <string>
#include <string_view>

namespace talven {

inline constexpr std::string_view kSoundErrorCaption = "DEBUG Message";

// The message for a sound-thread error code (its absolute value), in CP932.
std::string SoundErrorText(int code);

}  // namespace talven
