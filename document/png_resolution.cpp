/*
 * Rebuilds a PNG byte string so that one pHYs chunk after IHDR carries the resolution. A first
 * pass checks the chunk sequence and notes where each chunk lies; the output is assembled from
 * those spans only afterwards, so a refusal hands back the input whole.
 */
#include "document/png_resolution.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <zlib.h>

namespace velo {
namespace {

constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";

std::uint32_t read_be32(const std::string& s, std::size_t at) {
  // Without the uint8_t casts a signed char holding a byte above 127 would sign-extend into the
  // higher bytes.
  return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint32_t(std::uint8_t(s[at + 3]));
}

void append_be32(std::string& out, std::uint32_t v) {
  out.push_back(char(v >> 24));
  out.push_back(char(v >> 16));
  out.push_back(char(v >> 8));
  out.push_back(char(v));
}

struct Chunk {
  std::size_t start = 0;  // of its length field
  std::size_t size = 0;   // length, type, data and CRC
  std::string type;
};

}  // namespace

std::string set_png_resolution(const std::string& png, double dpi) {
  if (!(dpi > 0) || png.size() <= 19 || png.compare(0, 8, kSignature, 8) != 0) return png;
  // 300 dpi gives 300 * 100 / 2.54 = 11811.02, rounded to 11811. The range check below keeps the
  // later cast to 32 bits defined.
  const double per_metre = std::round(dpi * 100 / 2.54);
  if (!(per_metre >= 1 && per_metre <= 4294967295.0)) return png;
  std::vector<Chunk> chunks;
  std::size_t at = 8;
  bool ended = false;
  while (at < png.size()) {
    if (ended || png.size() - at < 12) return png;
    const std::uint64_t length = read_be32(png, at);
    // At least 12 bytes are left here, so the subtraction cannot wrap.
    if (length > png.size() - at - 12) return png;
    Chunk c{at, std::size_t(length) + 12, png.substr(at + 4, 4)};
    ended = c.type == "IEND";
    at += c.size;
    chunks.push_back(std::move(c));
  }
  if (!ended || chunks.front().type != "IHDR") return png;

  std::string phys = "pHYs";
  append_be32(phys, std::uint32_t(per_metre));
  append_be32(phys, std::uint32_t(per_metre));
  phys.push_back(char(1));  // the unit is the metre
  std::string out(png, 0, 8);
  out.reserve(png.size() + 21);
  out.append(png, chunks.front().start, chunks.front().size);
  append_be32(out, 9);
  out += phys;
  // The CRC covers the type and data, not the length field before them.
  append_be32(out, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(phys.data()), uInt(phys.size()))));
  for (std::size_t i = 1; i < chunks.size(); ++i)
    if (chunks[i].type != "pHYs") out.append(png, chunks[i].start, chunks[i].size);
  return out;
}

}  // namespace velo
