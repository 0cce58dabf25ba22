/*
 * Turns interleaved float samples into whole files held in memory, either Ogg Vorbis through
 * libvorbis and libogg or 16-bit PCM WAV. The Vorbis path feeds chunks to the analysis state and
 * drains blocks, then packets, then pages, whose bytes collect in one vector. The WAV path writes
 * its header and converted samples directly. Neither path keeps state between calls.
 */
#include "soundgen/ogg_encoder.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace soundgen {

namespace {

// Copies the page at once, because its pointers refer to memory that libogg owns and may reuse on
// the next stream call.
void Append(std::vector<uint8_t>* out, const ogg_page& page) {
  const size_t at = out->size();
  const auto header = static_cast<size_t>(page.header_len);
  const auto body = static_cast<size_t>(page.body_len);
  out->resize(at + header + body);
  if (header != 0) std::memcpy(out->data() + at, page.header, header);
  if (body != 0) std::memcpy(out->data() + at + header, page.body, body);
}

}  // namespace

std::vector<uint8_t> EncodeOggVorbis(std::span<const float> samples, int channels, int rate_hz,
                                     float quality) {
  std::vector<uint8_t> out;
  if (channels < 1) return out;
  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, channels, rate_hz, quality) != 0) {
    vorbis_info_clear(&info);
    return out;
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_comment_add_tag(&comment, "ENCODER", "talven soundgen");
  vorbis_dsp_state dsp;
  vorbis_block block;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 0x54414C56);  // a fixed serial number keeps files repeatable

  ogg_packet header, header_comment, header_code;
  vorbis_analysis_headerout(&dsp, &comment, &header, &header_comment, &header_code);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &header_comment);
  ogg_stream_packetin(&stream, &header_code);
  // Flushing forces the headers out even on a part-filled page, so audio starts on a fresh page as
  // Ogg Vorbis requires.
  ogg_page page;
  while (ogg_stream_flush(&stream, &page) != 0) Append(&out, page);

  // A trailing partial frame is dropped: 7 stereo samples give 3 frames.
  const size_t frames = samples.size() / static_cast<size_t>(channels);
  constexpr size_t kChunk = 4096;
  size_t done = 0;
  bool end = false;
  while (!end) {
    const size_t n = std::min(kChunk, frames - done);
    if (n == 0) {
      // Zero frames signals end of input, which lets the encoder mark its last packet. Empty input
      // gets here on the first pass.
      vorbis_analysis_wrote(&dsp, 0);
    } else {
      // The encoder wants one array per channel, so frame 5 of channel 1 in stereo comes from
      // sample 11.
      float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
      for (size_t i = 0; i < n; ++i) {
        for (int c = 0; c < channels; ++c) {
          buffer[c][i] = samples[(done + i) * static_cast<size_t>(channels) + c];
        }
      }
      vorbis_analysis_wrote(&dsp, static_cast<int>(n));
      done += n;
    }
    // One chunk may yield no block or several, so drain them before submitting more.
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page) != 0) {
          Append(&out, page);
          if (ogg_page_eos(&page) != 0) end = true;
        }
      }
    }
    // Ends the loop even if no end-of-stream page appeared.
    if (n == 0 && !end) {
      while (ogg_stream_flush(&stream, &page) != 0) Append(&out, page);
      end = true;
    }
  }
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}

std::vector<uint8_t> EncodeWav16(std::span<const float> samples, int channels, int rate_hz) {
  const auto data_bytes = static_cast<uint32_t>(samples.size() * 2);
  std::vector<uint8_t> out;
  // Little-endian, low byte first: 44100 in 4 bytes becomes 44 AC 00 00 in hex.
  auto put = [&](uint32_t v, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto text = [&](const char* id) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(id[i]));
  };
  text("RIFF");
  // Counts the 36 header bytes after this field plus the data.
  put(36 + data_bytes, 4);
  text("WAVE");
  text("fmt ");
  put(16, 4);
  put(1, 2);
  put(static_cast<uint32_t>(channels), 2);
  put(static_cast<uint32_t>(rate_hz), 4);
  put(static_cast<uint32_t>(rate_hz * channels * 2), 4);
  put(static_cast<uint32_t>(channels * 2), 2);
  put(16, 2);
  text("data");
  put(data_bytes, 4);
  for (float s : samples) {
    // Clamping keeps the result in range: 1.5 gives 32767 and -1.0 gives -32767.
    const long v = std::lrint(std::clamp(s, -1.0f, 1.0f) * 32767.0f);
    put(static_cast<uint32_t>(static_cast<int16_t>(v)) & 0xFFFF, 2);
  }
  return out;
}

}  // namespace soundgen
