/*
 * Encodes numbers, operators and tables as CFF bytes, appended to a vector the caller owns. A DICT
 * value enters through cff_put_number, which sends integral values to the shortest integer form
 * and the rest to the nibble-coded real form. DICT data is postfix, so put_private_scalar writes
 * the operand before its operator. cff_index packs finished items into a new vector.
 * CffStringTable numbers strings in order of first request, so names has to be written out in that
 * same order for the SIDs to hold.
 */
#include "pdf/text/cff_writer.h"

#include <charconv>
#include <cmath>

#include "pdf/text/type1_program.h"

namespace pdfp {

void cff_put_card16(Bytes& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

void cff_put_int32(Bytes& out, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  out.push_back(29);
  out.push_back(static_cast<std::uint8_t>(u >> 24));
  out.push_back(static_cast<std::uint8_t>(u >> 16));
  out.push_back(static_cast<std::uint8_t>(u >> 8));
  out.push_back(static_cast<std::uint8_t>(u));
}

void cff_put_int(Bytes& out, int v) {
  if (v >= -107 && v <= 107) {
    out.push_back(static_cast<std::uint8_t>(v + 139));
  } else if (v >= 108 && v <= 1131) {
    // 1000 gives 1000 - 108 = 892, so the bytes are 247 + 3 = 250 and 124; a reader gets back 3 *
    // 256 + 124 + 108.
    out.push_back(static_cast<std::uint8_t>(247 + ((v - 108) >> 8)));
    out.push_back(static_cast<std::uint8_t>((v - 108) & 0xFF));
  } else if (v >= -1131 && v <= -108) {
    out.push_back(static_cast<std::uint8_t>(251 + ((-v - 108) >> 8)));
    out.push_back(static_cast<std::uint8_t>((-v - 108) & 0xFF));
  } else if (v >= -32768 && v <= 32767) {
    out.push_back(28);
    // The mask keeps the low half of the two's complement value: -2000 becomes 0xF830.
    cff_put_card16(out, static_cast<unsigned>(v) & 0xFFFF);
  } else {
    cff_put_int32(out, v);
  }
}

void cff_put_real(Bytes& out, double v) {
  // The nibble alphabet has no spelling for NaN or infinity, so both are written as 0.
  if (!std::isfinite(v)) v = 0;
  // to_chars with a precision behaves as printf("%g") in the C locale.
  char text[64];
  auto res = std::to_chars(text, text + sizeof text, v, std::chars_format::general, 6);
  const std::size_t len = res.ec == std::errc() ? static_cast<std::size_t>(res.ptr - text) : 0;
  std::vector<std::uint8_t> nibbles;
  for (std::size_t i = 0; i < len; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      nibbles.push_back(static_cast<std::uint8_t>(c - '0'));
    } else if (c == '.') {
      nibbles.push_back(0xA);
    } else if (c == '-') {
      nibbles.push_back(0xE);
    } else if (c == 'e' || c == 'E') {
      // An exponent and its minus sign share one nibble. 0.00001 prints as "1e-05" and gives the
      // nibbles 1, C, 0, 5.
      if (i + 1 < len && text[i + 1] == '-') {
        nibbles.push_back(0xC);
        ++i;
      } else {
        nibbles.push_back(0xB);
        if (i + 1 < len && text[i + 1] == '+') ++i;
      }
    }
  }
  // F ends the number, and a second F fills the last byte when the count is odd: -2.5 becomes E2
  // A5 FF.
  nibbles.push_back(0xF);
  if (nibbles.size() % 2) nibbles.push_back(0xF);
  out.push_back(30);
  for (std::size_t i = 0; i < nibbles.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>((nibbles[i] << 4) | nibbles[i + 1]));
  }
}

void cff_put_number(Bytes& out, double v) {
  // The range is tested before the cast to int, which is undefined for a double that does not fit.
  if (std::isfinite(v) && v == std::trunc(v) && v >= -2147483648.0 && v <= 2147483647.0) {
    cff_put_int(out, static_cast<int>(v));
  } else {
    cff_put_real(out, v);
  }
}

void put_private_scalar(const Type1Program& program, Bytes& out, const std::string& key, int op) {
  auto it = program.private_scalars.find(key);
  if (it == program.private_scalars.end()) return;
  cff_put_number(out, it->second);
  if (op >= 1200) {
    out.push_back(12);
    out.push_back(static_cast<std::uint8_t>(op - 1200));
  } else {
    out.push_back(static_cast<std::uint8_t>(op));
  }
}

Bytes cff_index(const std::vector<Bytes>& items) {
  Bytes out;
  cff_put_card16(out, static_cast<unsigned>(items.size()));
  if (items.empty()) return out;
  std::uint64_t total = 0;
  for (const auto& it : items) total += it.size();
  // Offsets count from 1, so the last one is the data size plus 1, and it decides offSize: 255
  // bytes of data already need two-byte offsets.
  const std::uint64_t last = total + 1;
  const int off_size = last <= 0xFF ? 1 : last <= 0xFFFF ? 2 : last <= 0xFFFFFF ? 3 : 4;
  out.push_back(static_cast<std::uint8_t>(off_size));
  std::uint64_t offset = 1;
  auto put_offset = [&](std::uint64_t v) {
    for (int b = off_size - 1; b >= 0; --b) out.push_back(static_cast<std::uint8_t>((v >> (8 * b)) & 0xFF));
  };
  put_offset(offset);
  for (const auto& it : items) {
    offset += it.size();
    put_offset(offset);
  }
  out.reserve(out.size() + total);
  for (const auto& it : items) out.insert(out.end(), it.begin(), it.end());
  return out;
}

int CffStringTable::sid(const std::string& name) {
  auto it = ids.find(name);
  if (it != ids.end()) return it->second;
  const int id = 391 + static_cast<int>(names.size());
  names.push_back(name);
  ids.emplace(name, id);
  return id;
}

}  // namespace pdfp
