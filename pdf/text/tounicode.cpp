#include "pdf/text/tounicode.h"

#include <vector>

#include "pdf/text/glyph_names.h"
#include "pdf/text/text_limits.h"

namespace pdft {

namespace {

bool is_space(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

int hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Adds one to the bytes as one big-endian number; a carry out of the first byte is lost.
void increment(std::string& bytes) {
  for (size_t i = bytes.size(); i-- > 0;) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    bytes[i] = static_cast<char>(b + 1);
    if (b != 0xFF) return;
  }
}

enum class Section { None, CodeSpace, BfChar, BfRange };

class Parser {
 public:
  ToUnicodeMap result;

  void note_length(size_t n) {
    if (static_cast<std::int64_t>(n) > result.code_bytes) result.code_bytes = static_cast<std::int32_t>(n);
  }

  // False once the work budget is spent; every assignment counts, replacing ones included.
  bool assign(std::uint32_t code, std::string text) {
    if (assignments_ >= limits::kMaxToUnicodeAssignments) return false;
    ++assignments_;
    auto it = result.map.find(code);
    if (it != result.map.end()) {
      it->second = std::move(text);
      return true;
    }
    if (result.map.size() >= limits::kMaxToUnicodeEntries) return false;
    result.map.emplace(code, std::move(text));
    return true;
  }

  void range(const std::string& lo, const std::string& hi, std::string dest) {
    note_length(lo.size());
    const std::uint32_t a = code_value(lo), b = code_value(hi);
    if (b < a) return;
    std::uint64_t count = std::uint64_t(b) - a + 1;
    if (count > limits::kMaxCodesPerRange) count = limits::kMaxCodesPerRange;
    for (std::uint64_t i = 0; i < count; ++i) {
      if (!assign(static_cast<std::uint32_t>(a + i), utf16be_to_utf8(dest))) return;
      increment(dest);
    }
  }

  void array_range(const std::string& lo, const std::string& hi, const std::vector<std::string>& items) {
    note_length(lo.size());
    const std::uint32_t a = code_value(lo), b = code_value(hi);
    if (b < a) return;
    std::uint64_t code = a;
    for (const std::string& item : items) {
      if (code > b) break;
      if (!assign(static_cast<std::uint32_t>(code), utf16be_to_utf8(item))) return;
      ++code;
    }
  }

 private:
  std::uint64_t assignments_ = 0;
};

}  // namespace

char CMapTokenizer::next() {
  for (;;) {
    while (pos_ < length_ && is_space(static_cast<unsigned char>(data_[pos_]))) ++pos_;
    if (pos_ >= length_) return 0;
    const char c = data_[pos_];
    if (c == '%') {
      while (pos_ < length_ && data_[pos_] != '\r' && data_[pos_] != '\n') ++pos_;
      continue;
    }
    if (c == '[' || c == ']') {
      ++pos_;
      return c;
    }
    if (c == '<') {
      ++pos_;
      bytes_.clear();
      int high = -1;
      while (pos_ < length_ && data_[pos_] != '>') {
        const int d = hex_digit(static_cast<unsigned char>(data_[pos_++]));
        if (d < 0) continue;
        if (high < 0) {
          high = d;
        } else {
          bytes_.push_back(static_cast<char>(high * 16 + d));
          high = -1;
        }
      }
      if (high >= 0) bytes_.push_back(static_cast<char>(high * 16));
      if (pos_ < length_) ++pos_;  // the '>'
      return 'h';
    }
    const size_t start = pos_;
    while (pos_ < length_) {
      const unsigned char d = static_cast<unsigned char>(data_[pos_]);
      if (is_space(d) || d == '%' || d == '<' || d == '[' || d == ']') break;
      ++pos_;
    }
    word_.assign(data_ + start, pos_ - start);
    return 'w';
  }
}

std::uint32_t code_value(const std::string& bytes) {
  std::uint32_t v = 0;
  for (unsigned char b : bytes) v = (v << 8) | b;
  return v;
}

std::string utf16be_to_utf8(const std::string& bytes) {
  std::string out;
  const size_t units = bytes.size() / 2;
  auto unit = [&](size_t i) {
    return static_cast<std::uint32_t>((static_cast<unsigned char>(bytes[2 * i]) << 8) |
                                      static_cast<unsigned char>(bytes[2 * i + 1]));
  };
  for (size_t i = 0; i < units; ++i) {
    const std::uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const std::uint32_t low = unit(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        append_utf8(out, 0x10000 + (u - 0xD800) * 0x400 + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    if (u == 0) continue;
    append_utf8(out, u);
  }
  return out;
}

ToUnicodeMap parse_tounicode(const char* data, std::size_t length) {
  Parser p;
  CMapTokenizer tok(data, length);
  Section section = Section::None;
  std::vector<std::string> pending;
  std::vector<std::string> array;
  bool in_array = false;
  for (char kind = tok.next(); kind != 0; kind = tok.next()) {
    if (kind == 'w') {
      const std::string& w = tok.word();
      if (w == "begincodespacerange") section = Section::CodeSpace;
      else if (w == "beginbfchar") section = Section::BfChar;
      else if (w == "beginbfrange") section = Section::BfRange;
      else if (w == "endcodespacerange" || w == "endbfchar" || w == "endbfrange") section = Section::None;
      else continue;
      pending.clear();
    } else if (kind == '[') {
      in_array = true;
      array.clear();
    } else if (kind == ']') {
      in_array = false;
      if (section == Section::BfRange && pending.size() == 2) p.array_range(pending[0], pending[1], array);
      pending.clear();
      array.clear();
    } else if (kind == 'h') {
      if (in_array) {
        // An unclosed array must not hold the whole stream's strings.
        if (array.size() < limits::kMaxCodesPerRange) array.push_back(tok.bytes());
        continue;
      }
      switch (section) {
        case Section::CodeSpace:
          p.note_length(tok.bytes().size());
          break;
        case Section::BfChar:
          pending.push_back(tok.bytes());
          if (pending.size() == 2) {
            p.note_length(pending[0].size());
            p.assign(code_value(pending[0]), utf16be_to_utf8(pending[1]));
            pending.clear();
          }
          break;
        case Section::BfRange:
          pending.push_back(tok.bytes());
          if (pending.size() == 3) {
            p.range(pending[0], pending[1], pending[2]);
            pending.clear();
          }
          break;
        case Section::None:
          break;
      }
    }
  }
  p.result.ok = !p.result.map.empty();
  return std::move(p.result);
}

}  // namespace pdft
