/*
 * Reads a ToUnicode CMap into sorted spans of codes and looks up texts in them. The parse loop
 * pulls tokens, gathers hex strings until an entry of the open section is complete, and hands it
 * to the builder. The builder trims the entry to its budgets, paints it over earlier ones and at
 * the end moves its spans into the map. A lookup finds the span and adds the code's distance from
 * the span's start to the stored UTF-16BE bytes; conversion to UTF-8 happens only then.
 */
#include "pdf/text/tounicode.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

#include "pdf/text/glyph_names.h"
#include "pdf/text/text_limits.h"

namespace pdft {

namespace {

bool is_space(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

// The bytes as one big-endian number plus the offset; carries out of the first byte are lost,
// as a range's destination stepping past its last byte value wraps.
std::string advance(std::string bytes, std::uint64_t offset) {
  // The whole offset is added to the last byte and what exceeds a byte moves left: 00 FF plus 1
  // gives 00 with 1 carried, then 01 00. An empty text stays empty at every offset.
  for (size_t i = bytes.size(); i-- > 0 && offset != 0;) {
    const std::uint64_t v = static_cast<unsigned char>(bytes[i]) + offset;
    bytes[i] = static_cast<char>(v & 0xFF);
    offset = v >> 8;
  }
  return bytes;
}

enum class Section { None, CodeSpace, BfChar, BfRange };

}  // namespace

// Later assignments replace earlier ones code by code, so spans are painted over each other:
// what an assignment covers is cut out of the spans already there.
class ToUnicodeBuilder {
 public:
  void note_length(size_t n) {
    if (static_cast<std::int64_t>(n) > result_.code_bytes) result_.code_bytes = static_cast<std::int32_t>(n);
  }

  // Gives codes a..b the texts dest, dest + 1, ... Every code counts against the work budget,
  // replacing ones included; new codes stop at the entry cap.
  void assign(std::uint32_t a, std::uint32_t b, const std::string& dest) {
    if (b < a || assignments_ >= limits::kMaxToUnicodeAssignments) return;
    // Held in 64 bits because last + 1 is used below and b may be 0xFFFFFFFF.
    std::uint64_t last = b;
    const std::uint64_t budget = limits::kMaxToUnicodeAssignments - assignments_;
    if (last - a + 1 > budget) last = a + budget - 1;

    // New codes among a..last, and where the entry cap cuts the assignment short.
    const std::uint64_t room = limits::kMaxToUnicodeEntries - entries_;
    std::uint64_t fresh = 0, cursor = a;
    bool cut = false;
    auto take_gap = [&](std::uint64_t upto) {  // codes cursor..upto-1 are new
      if (cut || upto <= cursor) return;
      if (fresh + (upto - cursor) > room) {
        last = cursor + (room - fresh);  // one past the last code that fits
        fresh = room;
        cut = true;
        return;
      }
      fresh += upto - cursor;
    };
    // Walks the spans already there and counts only the holes between them. With 10..19 taken and
    // room for 7, assigning 5..24 finds 5 new codes before the span and takes 2 of the 5 after it:
    // last becomes 22, then 21 after the decrement below.
    for (auto it = first_overlap(a); it != segs_.end() && it->first <= last && !cut; ++it) {
      take_gap(it->first);
      cursor = std::max<std::uint64_t>(cursor, std::uint64_t(it->second.hi) + 1);
    }
    take_gap(last + 1);
    if (cut) {
      // Here last is one past the end. If it equals a, the very first code is new and has no room,
      // so nothing is painted.
      if (last == a) return;
      --last;
    }
    assignments_ += last - a + 1;
    // Codes that are merely replaced are not added, so entries_ stays the number of distinct codes
    // held.
    entries_ += fresh;
    paint(a, static_cast<std::uint32_t>(last), dest);
  }

  ToUnicodeMap finish() {
    result_.spans_.reserve(segs_.size());
    // The key order and the cutting in paint make the spans ascending and disjoint, which the
    // binary search in find relies on. The texts are moved out, so the builder is spent after this
    // call.
    for (auto& [lo, seg] : segs_) result_.spans_.push_back({lo, seg.hi, std::move(seg.dest)});
    result_.entries_ = static_cast<std::size_t>(entries_);
    result_.ok = entries_ != 0;
    return std::move(result_);
  }

 private:
  struct Seg {
    std::uint32_t hi;
    std::string dest;
  };
  using Segs = std::map<std::uint32_t, Seg>;

  // Spans are disjoint, so of those starting at or before a only the last can reach it. Failing
  // that, the result is the first span starting after a, or end().
  Segs::iterator first_overlap(std::uint32_t a) {
    auto it = segs_.upper_bound(a);
    if (it != segs_.begin()) {
      auto prev = std::prev(it);
      if (prev->second.hi >= a) return prev;
    }
    return it;
  }

  void paint(std::uint32_t a, std::uint32_t e, const std::string& dest) {
    auto it = first_overlap(a);
    while (it != segs_.end() && it->first <= e) {
      const std::uint32_t lo = it->first, hi = it->second.hi;
      // The tail past e is split off first, while the old span still has its text and range.
      // Painting 3..5 over 0..9 with text 0041 leaves 0..2 as it was and starts the tail 6..9 at
      // 0047, so the codes outside keep their texts.
      if (hi > e) segs_.emplace_hint(std::next(it), e + 1, Seg{hi, advance(it->second.dest, std::uint64_t(e) + 1 - lo)});
      if (lo < a) {
        it->second.hi = a - 1;
        ++it;
      } else {
        it = segs_.erase(it);
      }
    }
    // Nothing overlaps a..e any more, and the iterator stands at the first span beyond e, the
    // right hint for the insertion.
    segs_.emplace_hint(it, a, Seg{e, dest});
  }

  ToUnicodeMap result_;
  Segs segs_;
  std::uint64_t entries_ = 0;
  std::uint64_t assignments_ = 0;
};

std::string ToUnicodeMap::text_at(const Span& s, std::uint64_t offset) {
  return utf16be_to_utf8(offset == 0 ? s.dest : advance(s.dest, offset));
}

std::optional<std::string> ToUnicodeMap::find(std::uint32_t code) const {
  auto it = std::upper_bound(spans_.begin(), spans_.end(), code,
                             [](std::uint32_t c, const Span& s) { return c < s.lo; });
  if (it == spans_.begin()) return std::nullopt;
  --it;
  // The code may still lie in the hole after the span found.
  if (code > it->hi) return std::nullopt;
  return text_at(*it, code - it->lo);
}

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
        // Anything that is not a digit, line breaks included, is passed over without disturbing a
        // half-read pair.
        if (d < 0) continue;
        if (high < 0) {
          high = d;
        } else {
          bytes_.push_back(static_cast<char>(high * 16 + d));
          high = -1;
        }
      }
      // A missing last digit counts as 0: <4> gives the byte 0x40.
      if (high >= 0) bytes_.push_back(static_cast<char>(high * 16));
      if (pos_ < length_) ++pos_;  // the '>'
      return 'h';
    }
    const size_t start = pos_;
    // The first character is none of the stop characters, so a word is never empty and the
    // position always moves on. A slash does not stop a word, so names keep theirs.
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
        // For example, D83D DE00 gives 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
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
  ToUnicodeBuilder p;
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
      // Reached only for the section keywords, so that the strings of an unfinished entry do not
      // run into the next section. Other words leave them in place.
      pending.clear();
    } else if (kind == '[') {
      in_array = true;
      array.clear();
    } else if (kind == ']') {
      in_array = false;
      if (section == Section::BfRange && pending.size() == 2) {
        p.note_length(pending[0].size());
        const std::uint32_t lo = code_value(pending[0]), hi = code_value(pending[1]);
        // Counted in 64 bits so that a hi of 0xFFFFFFFF cannot wrap the loop. Surplus strings are
        // ignored and codes without a string get no entry: <10> <14> with three strings sets 0x10
        // to 0x12.
        std::uint64_t code = lo;
        for (size_t i = 0; i < array.size() && code <= hi; ++i, ++code)
          p.assign(static_cast<std::uint32_t>(code), static_cast<std::uint32_t>(code), array[i]);
      }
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
          // Only the length of the bounds is used; the bf sections are not checked against the
          // code space.
          p.note_length(tok.bytes().size());
          break;
        case Section::BfChar:
          pending.push_back(tok.bytes());
          if (pending.size() == 2) {
            p.note_length(pending[0].size());
            const std::uint32_t code = code_value(pending[0]);
            p.assign(code, code, pending[1]);
            pending.clear();
          }
          break;
        case Section::BfRange:
          pending.push_back(tok.bytes());
          if (pending.size() == 3) {
            p.note_length(pending[0].size());
            const std::uint32_t lo = code_value(pending[0]);
            // Cuts a long range to its first codes: <00000000> <FFFFFFFF> ends at 0xFFFF. A hi
            // below lo passes through here and is refused by assign.
            const std::uint64_t hi = std::min<std::uint64_t>(code_value(pending[1]),
                                                              std::uint64_t(lo) + limits::kMaxCodesPerRange - 1);
            p.assign(lo, static_cast<std::uint32_t>(hi), pending[2]);
            pending.clear();
          }
          break;
        case Section::None:
          break;
      }
    }
  }
  return p.finish();
}

}  // namespace pdft
