// The conversion of capture packets to big-endian 16-bit samples and the WAV writer.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/operations/audio/audio.h"

namespace veloaudio {

// Reshapes samples at both ends of a take's life: append_pcm16_be reduces capture packets of
// several widths to big-endian 16-bit, and make_wav swaps a finished take back to little-endian
// behind a 44-byte header. Neither keeps state between calls. The failure text keeps the low 32
// bits of a code, so -22 reads 0xFFFFFFEA whatever the width of long.
std::string step_failure_text(const char* step, long code) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "%s failed (0x%08lX).", step ? step : "", static_cast<unsigned long>(code) & 0xFFFFFFFFul);
  return buf;
}

}  // namespace veloaudio

namespace veloui {

namespace {

void push_be16(std::string& out, std::int32_t v) {
  out.push_back(char((v >> 8) & 0xFF));
  out.push_back(char(v & 0xFF));
}

// Scales by 32767 and cuts toward zero: 0.5 gives 16383 and -1.0 gives -32767. NaN is replaced
// first, because clamp would let it through and its conversion to an integer is undefined.
std::int32_t float_to_16(float f) {
  double v = std::isnan(f) ? 0.0 : double(f);
  v = std::clamp(v, -1.0, 1.0) * 32767.0;
  return std::clamp(static_cast<std::int32_t>(std::trunc(v)), -32768, 32767);
}

void put_le32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

void put_le16(std::string& out, std::uint32_t v) {
  out.push_back(char(v & 0xFF));
  out.push_back(char((v >> 8) & 0xFF));
}

}  // namespace

bool append_pcm16_be(std::string& pcm, const veloaudio::MixFormat& format, const void* data, std::uint32_t frames) {
  const bool is_float = format.is_float();
  const int bits = format.bits;
  if (is_float ? bits != 32 : (bits != 8 && bits != 16 && bits != 24 && bits != 32)) return false;
  if (format.channels == 0) return false;
  const std::size_t count = std::size_t(frames) * format.channels;
  // An empty packet succeeds before the pointer is looked at, so null data with 0 frames is
  // accepted.
  if (count == 0) return true;
  if (!data) return false;
  const auto* bytes = static_cast<const unsigned char*>(data);
  pcm.reserve(pcm.size() + count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    std::int32_t v = 0;
    if (is_float) {
      float f;
      std::memcpy(&f, bytes + i * 4, 4);
      v = float_to_16(f);
    } else if (bits == 16) {
      v = std::int16_t(std::uint16_t(bytes[i * 2] | (bytes[i * 2 + 1] << 8)));
    } else if (bits == 32) {
      // Wider samples keep their top two bytes and drop the rest: 32-bit 0x12345678 becomes
      // 0x1234.
      v = std::int16_t(std::uint16_t(bytes[i * 4 + 2] | (bytes[i * 4 + 3] << 8)));
    } else if (bits == 24) {
      v = (std::int32_t(std::int8_t(bytes[i * 3 + 2])) << 8) | bytes[i * 3 + 1];
    } else {
      // 8-bit samples are unsigned around 128, so 0 becomes -32768, 128 becomes 0 and 255 becomes
      // 32512.
      v = (std::int32_t(bytes[i]) - 128) << 8;
    }
    push_be16(pcm, v);
  }
  return true;
}

std::string make_wav(const veloaudio::PcmCapture& capture) {
  if (!capture.usable()) return {};
  // An odd trailing byte is half a sample and is dropped, which also keeps the swap below in whole
  // pairs.
  const std::uint64_t d64 = capture.samples.size() & ~std::uint64_t{1};
  // RIFF sizes are 32-bit; a take beyond that cannot be one file.
  if (d64 > 0xFFFFFFFFull - 36) return {};
  const auto d = static_cast<std::uint32_t>(d64);
  const auto c = static_cast<std::uint32_t>(capture.channels);
  const double rounded = std::floor(capture.rate + 0.5);
  const std::uint32_t r = rounded >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(rounded);
  std::string out;
  out.reserve(44 + d);
  out += "RIFF";
  put_le32(out, d + 36);
  out += "WAVE";
  out += "fmt ";
  put_le32(out, 16);
  put_le16(out, 1);
  put_le16(out, c);
  put_le32(out, r);
  put_le32(out, static_cast<std::uint32_t>(std::uint64_t(r) * c * 2));
  put_le16(out, c * 2);
  put_le16(out, 16);
  out += "data";
  put_le32(out, d);
  const std::size_t at = out.size();
  out.append(capture.samples, 0, d);
  for (std::size_t i = at; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
  return out;
}

}  // namespace veloui
