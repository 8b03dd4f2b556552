/*
 * Turns values, QPDF handles and recorded offsets into the literal bytes of an incremental PDF
 * update. Objects go out through write_object, which notes each offset in an entry list; the two
 * cross-reference writers later sort a copy of that list and print it as a table or as a stream.
 * The remaining helpers format strings for use as object bodies or dictionary values. No state is
 * kept between calls: the caller owns the buffer and the list, and must have written the objects
 * before the section that points at them.
 */
#include "edit/signatures/sig_write.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>

#include "edit/objects/image_intake.h"
#include "edit/save/incremental.h"

namespace pdfsig {
namespace {

const char kUpperHex[] = "0123456789ABCDEF";
// A table entry holds ten digits of offset.
constexpr int64_t kMaxTableOffset = 9999999999;

// Most significant byte first: 0x0102 in 2 bytes gives 01 02. Bits above the width are dropped
// silently, so the caller picks a width that fits.
void put_big_endian(std::string& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void put_unit(std::string& out, uint32_t unit) {
  for (int shift = 12; shift >= 0; shift -= 4) out += kUpperHex[(unit >> shift) & 0xF];
}

// One code point from `s` at `i` (advanced past what it consumed), U+FFFD for what does not
// decode: a stray or impossible lead byte, or a sequence cut short, consumes only its first byte.
uint32_t next_code_point(std::string_view s, size_t& i) {
  // The caller guarantees i < s.size(). Each path advances `i` by at least one byte, which is what
  // makes the loop in text_string_hex end.
  const unsigned char lead = static_cast<unsigned char>(s[i]);
  int extra = 0;
  uint32_t v = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if (lead >= 0xC0 && lead <= 0xDF) {
    extra = 1;
    v = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    v = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF7) {
    extra = 3;
    v = lead & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  // The last continuation byte sits at i + extra. For the two bytes E2 82, extra is 2 and 0 + 2 >=
  // 2, so E2 alone becomes U+FFFD, and the stray 82 gives another on the next call.
  if (i + extra >= s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k <= extra; ++k) {
    const unsigned char c = static_cast<unsigned char>(s[i + k]);
    if (c < 0x80 || c > 0xBF) {
      ++i;
      return 0xFFFD;
    }
    v = (v << 6) | (c & 0x3F);
  }
  i += extra + 1;
  return v > 0x10FFFF ? 0xFFFD : v;
}

}  // namespace

int64_t write_object(std::string& out, std::vector<XrefEntry>& entries, int32_t number, int32_t generation,
                     std::string_view body) {
  // append_object puts its entry last in the list; the offset below is read from there. The header
  // before the body is number, space, generation and " obj\n" (5 bytes): "12 0 obj\n" takes 2 + 1
  // + 1 + 5 = 9.
  pdfm::append_object(out, entries, number, generation, body);
  return entries.back().offset + static_cast<int64_t>(std::to_string(number).size() + 1 +
                                                      std::to_string(generation).size() + 5);
}

std::string stream_body(std::string_view entries, std::string_view data, bool compressed) {
  std::string out = "<< ";
  out += entries;
  // The flag only names the filter; `data` must already be deflated.
  if (compressed) out += " /Filter /FlateDecode";
  out += " /Length ";
  // Counts the data alone: the line end written before "endstream" is not part of the stream.
  out += std::to_string(data.size());
  out += " >>\nstream\n";
  out += data;
  out += "\nendstream";
  return out;
}

std::string text_string_hex(std::string_view utf8) {
  std::string out = "<FEFF";
  for (size_t i = 0; i < utf8.size();) {
    const uint32_t v = next_code_point(utf8, i);
    if (v > 0xFFFF) {
      // Surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper bits give D83D and whose low
      // ten bits give DE00. The low half can skip the subtraction because 0x10000 has no bits
      // among the low ten.
      put_unit(out, 0xD800 + ((v - 0x10000) >> 10));
      put_unit(out, 0xDC00 + (v & 0x3FF));
    } else {
      put_unit(out, v);
    }
  }
  out += '>';
  return out;
}

std::string hex_upper(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kUpperHex[c >> 4];
    out += kUpperHex[c & 0xF];
  }
  return out;
}

std::string number_text(double v) {
  if (!std::isfinite(v)) v = 0;
  char buf[400];
  // to_chars ignores the locale, so the decimal point cannot turn into a comma. The largest double
  // needs 309 digits before the point, well inside the buffer.
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
  std::string s = r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
  // 12.5 arrives as "12.5000" and leaves as "12.5"; 100 loses its zeros only down to the point,
  // then the point. A tiny negative value becomes "-0.0000", then "-0", and is caught below.
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (s.empty() || s == "-0") return "0";
  return s;
}

std::string byte_range_text(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
  std::string s = std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(d);
  // The constant length lets one such text overwrite another without moving any later byte. Four
  // ten-digit numbers with their three spaces take 43 characters and still fit.
  if (s.size() > 46) return {};
  s.resize(46, ' ');
  return s;
}

std::string array_text_with(QPDFObjectHandle array, std::string_view element) {
  std::string out = "[";
  if (array.isArray()) {
    for (QPDFObjectHandle item : array.aitems()) out += " " + item.unparse();
  }
  out += " ";
  out += element;
  out += " ]";
  return out;
}

std::string dict_text_with(QPDFObjectHandle dict, const std::map<std::string, std::string>& overrides,
                           const std::set<std::string>& removals) {
  std::string out = "<<";
  std::set<std::string> written;
  if (dict.isDictionary()) {
    for (auto [key, value] : dict.ditems()) {  // std::map: ascending byte order
      // A removal wins over an override of the same key, here and in the loop for added keys.
      if (removals.count(key)) continue;
      const auto o = overrides.find(key);
      out += " " + key + " " + (o != overrides.end() ? o->second : value.unparse());
      written.insert(key);
    }
  }
  // Keys the dictionary did not have come after its own, so adding /B to /A and /C gives /A /C /B.
  for (const auto& [key, value] : overrides) {
    if (!written.count(key) && !removals.count(key)) out += " " + key + " " + value;
  }
  out += " >>";
  return out;
}

std::string trailer_carry_text(QPDF& qpdf) { return pdfm::trailer_keys(qpdf); }

std::vector<std::pair<int32_t, int32_t>> xref_runs(const std::vector<XrefEntry>& entries) {
  return pdfm::xref_subsections(entries);
}

bool xref_table_text(std::vector<XrefEntry> entries, int32_t size, int64_t prev, const std::string& carry,
                     int64_t at, std::string* out) {
  // Runs are formed in list order, so unsorted numbers 5, 9, 6 would make three subsections
  // instead of 5-6 and 9. `entries` is a copy; the caller's order stays.
  std::sort(entries.begin(), entries.end(), [](const XrefEntry& a, const XrefEntry& b) { return a.number < b.number; });
  std::string section = "xref\n";
  size_t k = 0;
  for (const auto& [first, count] : xref_runs(entries)) {
    section += std::to_string(first) + " " + std::to_string(count) + "\n";
    for (int32_t i = 0; i < count; ++i, ++k) {
      if (entries[k].offset < 0 || entries[k].offset > kMaxTableOffset) return false;
      char line[32];
      // Each line is exactly 20 bytes, as the PDF table format demands: 10 digits, space, 5
      // digits, space, "n", space, line feed.
      std::snprintf(line, sizeof line, "%010lld %05d n \n", static_cast<long long>(entries[k].offset),
                    entries[k].generation);
      section += line;
    }
  }
  section += "trailer\n<< /Size " + std::to_string(size) + " /Prev " + std::to_string(prev) + carry +
             " >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
  *out = std::move(section);
  return true;
}

std::string xref_stream_text(std::vector<XrefEntry> entries, int32_t number, int32_t size, int64_t prev,
                             const std::string& carry) {
  int64_t at = 0;
  uint64_t largest = 0;
  for (const XrefEntry& e : entries) {
    // The stream lists itself, and its own offset is what startxref must name.
    if (e.number == number) at = e.offset;
    largest = std::max(largest, static_cast<uint64_t>(e.offset));
  }
  std::sort(entries.begin(), entries.end(), [](const XrefEntry& a, const XrefEntry& b) { return a.number < b.number; });
  // Offsets up to 0xFFFFFFFF keep 4 bytes; 0x100000000 >> 32 is 1, so it takes 5. Stopping at 8
  // also avoids a shift by 64, which is undefined.
  int width = 4;
  while (width < 8 && (largest >> (8 * width)) != 0) ++width;
  std::string data;
  data.reserve(entries.size() * static_cast<size_t>(width + 3));
  for (const XrefEntry& e : entries) {
    // Type 1 marks an object stored directly at an offset. With the offset and a 2-byte generation
    // a row is width + 3 bytes, matching /W.
    data += '\x01';
    put_big_endian(data, static_cast<uint64_t>(e.offset), width);
    put_big_endian(data, static_cast<uint64_t>(e.generation), 2);
  }
  std::string index;
  for (const auto& [first, count] : xref_runs(entries)) index += " " + std::to_string(first) + " " + std::to_string(count);
  return std::to_string(number) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size) + " /Index [" + index +
         " ] /Prev " + std::to_string(prev) + " /W [ 1 " + std::to_string(width) + " 2 ] /Length " +
         std::to_string(data.size()) + carry + " >>\nstream\n" + data + "\nendstream\nendobj\nstartxref\n" +
         std::to_string(at) + "\n%%EOF\n";
}

bool deflate_bytes(std::string_view bytes, std::string* out) {
  std::string packed = pdfw::deflate_bytes(bytes);
  // Even empty input deflates to a few bytes, so an empty result can stand for failure.
  if (packed.empty()) return false;
  *out = std::move(packed);
  return true;
}

}  // namespace pdfsig
