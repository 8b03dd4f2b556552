// Reads back the archives the Word export writes, from their local headers, so tests can look
// at each part without an unzip tool.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testdocx {

inline std::uint32_t le(const std::string& s, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | std::uint8_t(s[at + std::size_t(i)]);
  return v;
}

struct Part {
  std::string name;
  std::string data;  // uncompressed
  std::uint32_t method = 0, time = 0, date = 0, crc = 0, offset = 0;
};

inline std::string inflate_raw(const std::string& in, std::size_t size) {
  std::string out(size, '\0');
  z_stream zs{};
  inflateInit2(&zs, -15);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = uInt(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = uInt(out.size());
  const int rc = inflate(&zs, Z_FINISH);
  inflateEnd(&zs);
  return rc == Z_STREAM_END ? out : std::string("<inflate failed>");
}

// The parts in file order; stops at the first header that is not a local file header.
inline std::vector<Part> read_parts(const std::string& zip) {
  std::vector<Part> parts;
  std::size_t at = 0;
  while (at + 30 <= zip.size() && le(zip, at, 4) == 0x04034B50) {
    Part p;
    p.offset = std::uint32_t(at);
    p.method = le(zip, at + 8, 2);
    p.time = le(zip, at + 10, 2);
    p.date = le(zip, at + 12, 2);
    p.crc = le(zip, at + 14, 4);
    const std::uint32_t csize = le(zip, at + 18, 4), usize = le(zip, at + 22, 4);
    const std::uint32_t nlen = le(zip, at + 26, 2);
    p.name = zip.substr(at + 30, nlen);
    const std::string stored = zip.substr(at + 30 + nlen, csize);
    p.data = p.method == 8 ? inflate_raw(stored, usize) : stored;
    parts.push_back(p);
    at += 30 + nlen + csize;
  }
  return parts;
}

inline const Part* find_part(const std::vector<Part>& parts, const std::string& name) {
  for (const Part& p : parts)
    if (p.name == name) return &p;
  return nullptr;
}

}  // namespace testdocx
