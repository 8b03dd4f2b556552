#include "services/feedback/device_id.h"

#include <sys/random.h>

#include <chrono>
#include <cstdint>

#include "foundation/settings.h"

namespace veloai {

std::string new_uuid() {
  std::uint8_t b[16] = {};
  if (::getrandom(b, sizeof b, 0) != ssize_t(sizeof b)) {
    // No system randomness: the tick count, least significant byte first, keeps ids apart
    // at least in time.
    std::uint64_t ticks = std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now().time_since_epoch())
                                            .count());
    for (int i = 0; i < 16; ++i) b[i] = i < 8 ? std::uint8_t(ticks >> (8 * i)) : 0;
  }
  b[6] = std::uint8_t((b[6] & 0x0F) | 0x40);
  b[8] = std::uint8_t((b[8] & 0x3F) | 0x80);
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 15];
  }
  return out;
}

std::string device_id() {
  std::string id = trim_ascii_space(settings_read_string("VELODeviceId", ""));
  if (!id.empty()) return id;
  id = new_uuid();
  settings_write_string("VELODeviceId", id);
  return id;
}

}  // namespace veloai
