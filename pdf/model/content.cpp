/*
 * Maps content operators between keyword and code, and rejoins or measures a parsed list. Both
 * directions rest on one keyword array: a code indexes it directly, while a keyword goes through a
 * hash table filled from it on first use. Its order must therefore match the OpCode enum, or the
 * two directions would agree with each other but not with the named codes.
 */
#include "pdf/model/content.h"

#include <array>
#include <cstdint>
#include <string>

namespace pdfc {
namespace {

// Keywords in code order; the index is the code.
constexpr const char* kKeywords[kOpCodeCount] = {
    "m",  "l",  "c",   "v",   "y",   "re",  "h",                                        // 0-6
    "S",  "s",  "f",   "F",   "f*",  "B",   "B*", "b",  "b*", "n",  "W",  "W*",         // 7-18
    "q",  "Q",  "cm",  "w",   "J",   "j",   "M",  "d",  "ri", "i",  "gs",               // 19-29
    "CS", "cs", "SC",  "SCN", "sc",  "scn", "G",  "g",  "RG", "rg", "K",  "k",          // 30-41
    "BT", "ET", "Tc",  "Tw",  "Tz",  "TL",  "Tf", "Tr", "Ts", "Td", "TD", "Tm", "T*",   // 42-54
    "Tj", "TJ", "'",   "\"",                                                            // 55-58
    "Do", "BI", "ID",  "EI",                                                            // 59-62
    "MP", "DP", "BMC", "BDC", "EMC",                                                    // 63-67
    "sh", "d0", "d1",  "BX",  "EX",                                                     // 68-72
};

// Every keyword is one to three bytes: packed with its length into a word, it is looked up in
// a small open-addressed table (a hash map's string hashing took a tenth of the parse).
std::uint32_t pack_keyword(std::string_view k) {
  // The length sits in the low byte and the characters above it: "re" gives 0x00657202. A fourth
  // character would need a shift by 32, which is undefined, so callers must pass at most three.
  std::uint32_t v = static_cast<std::uint32_t>(k.size());
  for (size_t i = 0; i < k.size(); ++i) v |= std::uint32_t{static_cast<unsigned char>(k[i])} << (8 * (i + 1));
  return v;
}

constexpr size_t kSlots = 256;
// The product wraps at 32 bits and its top 8 bits are the slot, so the shift is tied to kSlots
// being 256. "S" packs to 0x5301 and starts at slot 154.
size_t slot_of(std::uint32_t key) { return (key * 2654435761u) >> 24; }

struct KeywordTable {
  std::array<std::uint32_t, kSlots> keys{};  // 0: empty (no keyword has length 0)
  std::array<std::uint8_t, kSlots> codes{};
};

const KeywordTable& keyword_table() {
  static const KeywordTable table = [] {
    KeywordTable t;
    for (int i = 0; i < kOpCodeCount; ++i) {
      const std::uint32_t key = pack_keyword(kKeywords[i]);
      size_t h = slot_of(key);
      while (t.keys[h] != 0) h = (h + 1) % kSlots;
      t.keys[h] = key;
      t.codes[h] = static_cast<std::uint8_t>(i);
    }
    return t;
  }();
  return table;
}

size_t operand_bytes(const Operand& o) { return 112 + o.text.capacity() + o.value.capacity(); }

}  // namespace

const char* op_keyword(OpCode code) {
  const int i = static_cast<int>(code);
  // Unknown equals kOpCodeCount, so it falls out here too.
  if (i < 0 || i >= kOpCodeCount) return "";
  return kKeywords[i];
}

OpCode op_code(std::string_view keyword) {
  if (keyword.empty() || keyword.size() > 3) return OpCode::Unknown;
  const KeywordTable& t = keyword_table();
  const std::uint32_t key = pack_keyword(keyword);
  // Ends at the first empty slot; one exists because 73 keywords share 256 slots.
  for (size_t h = slot_of(key); t.keys[h] != 0; h = (h + 1) % kSlots) {
    if (t.keys[h] == key) return static_cast<OpCode>(t.codes[h]);
  }
  return OpCode::Unknown;
}

// Reads only `text`, so a changed operand shows up here only once its operator's text is
// rewritten.
std::string concat_streams(const ContentList& list) {
  size_t total = list.tail.size();
  for (const Op& op : list.ops) total += op.text.size();
  std::string out;
  out.reserve(total);
  for (const Op& op : list.ops) out += op.text;
  out += list.tail;
  return out;
}

size_t ContentList::approx_bytes() const {
  size_t total = 136;
  for (const Op& op : ops) {
    // Capacity rather than size, to count reserved space as well.
    total += 64 + op.text.capacity();
    for (const Operand& o : op.operands) {
      total += operand_bytes(o);
      for (const Operand& c : o.children) total += operand_bytes(c);
    }
  }
  return total;
}

}  // namespace pdfc
