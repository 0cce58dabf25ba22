/*
 * Lets vorbisfile decode from a block of bytes in memory, through four callbacks that share the
 * position in one OggMemory. That object lives in the heap-held Impl beside the library's file
 * state, so the pointer given to the library stays valid while the stream is open. Opening always
 * closes first, and while open_ is false the seek, tell and read calls answer without entering the
 * library.
 */
#include "sound/ogg_stream.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace talven {

namespace {

// Counts in bytes, so a partial item at the end is copied too: size 4, count 3 with 10 bytes left
// copies 10 and returns 2.
size_t MemoryRead(void* out, size_t size, size_t count, void* source) {
  auto* m = static_cast<OggMemory*>(source);
  // A seek may have left the position past the end; without this test the unsigned subtraction
  // below would wrap to a huge length.
  if (size == 0 || m->position >= m->size) return 0;
  const auto left = static_cast<uint64_t>(m->size - m->position);
  const uint64_t wanted = static_cast<uint64_t>(size) * count;
  const uint64_t n = std::min(wanted, left);
  std::memcpy(out, m->data + m->position, n);
  m->position += static_cast<int64_t>(n);
  return static_cast<size_t>(n / size);
}

int MemorySeek(void* source, ogg_int64_t offset, int origin) {
  auto* m = static_cast<OggMemory*>(source);
  int64_t base = 0;
  switch (origin) {
    case SEEK_SET:
      base = 0;
      break;
    case SEEK_CUR:
      base = m->position;
      break;
    case SEEK_END:
      base = m->size;
      break;
    default:
      return -1;
  }
  const int64_t target = base + offset;
  if (target < 0) return -1;
  m->position = target;  // past the end is allowed: reads there yield nothing
  return 0;
}

// The bytes are borrowed, so there is nothing to free when ov_clear calls this.
int MemoryClose(void*) {
  return 0;
}

long MemoryTell(void* source) {
  return static_cast<long>(static_cast<OggMemory*>(source)->position);
}

}  // namespace

struct OggStream::Impl {
  OggVorbis_File file{};
  OggMemory memory;
};

OggStream::OggStream() : impl_(std::make_unique<Impl>()) {}
OggStream::~OggStream() {
  Close();
}

int OggStream::Open(std::span<const uint8_t> bytes) {
  Close();
  // Must be filled before the open call, which already reads through the callbacks.
  impl_->memory = OggMemory{bytes.data(), static_cast<int64_t>(bytes.size()), 0};
  const ov_callbacks callbacks = {MemoryRead, MemorySeek, MemoryClose, MemoryTell};
  if (ov_open_callbacks(&impl_->memory, &impl_->file, nullptr, 0, callbacks) != 0) {
    return kOggCannotOpen;
  }
  // Set only after success, so Close never clears a file that failed to open.
  open_ = true;
  if (vorbis_info* info = ov_info(&impl_->file, -1); info != nullptr) {
    channels_ = info->channels;
    rate_ = static_cast<int32_t>(info->rate);
  }
  return kOggOk;
}

// When a check after Open fails, the stream stays open until Close, the next Open or the
// destructor.
int OggStream::Probe(std::span<const uint8_t> bytes) {
  if (Open(bytes) != kOggOk) return kOggCannotOpen;
  if (ov_seekable(&impl_->file) == 0) return kOggNotSeekable;
  if (ov_streams(&impl_->file) != 1) return kOggChained;
  vorbis_info* info = ov_info(&impl_->file, -1);
  if (info == nullptr || info->channels < 1 || info->rate < 1) return kOggNoInfo;
  const double total = ov_time_total(&impl_->file, -1);
  // The library reports failure as a negative length, which becomes 0 here.
  total_seconds_ = total > 0 ? total : 0;
  return kOggOk;
}

void OggStream::Close() {
  if (!open_) return;
  ov_clear(&impl_->file);
  open_ = false;
}

int OggStream::SeekTime(double seconds) {
  return open_ ? ov_time_seek(&impl_->file, seconds) : OV_EINVAL;
}

int OggStream::SeekPcm(int64_t sample) {
  return open_ ? ov_pcm_seek(&impl_->file, sample) : OV_EINVAL;
}

int64_t OggStream::PcmTell() {
  return open_ ? ov_pcm_tell(&impl_->file) : 0;
}

int OggStream::Read(uint8_t* out, int size) {
  if (!open_) return 0;
  int bitstream = 0;
  // The arguments 0, 2, 1 select little-endian, 16-bit, signed samples. One call may return fewer
  // bytes than asked before the end, so a caller filling a buffer has to loop until it gets 0.
  const long n = ov_read(&impl_->file, reinterpret_cast<char*>(out), size, 0, 2, 1, &bitstream);
  if (n == OV_HOLE) return -kOggHole;
  if (n == OV_EBADLINK) return -kOggBadLink;
  return static_cast<int>(n);
}

}  // namespace talven
