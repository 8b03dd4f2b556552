#include "pdf/model/content.h"

#include <string>
#include <unordered_map>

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

const std::unordered_map<std::string_view, OpCode>& keyword_map() {
  static const std::unordered_map<std::string_view, OpCode> map = [] {
    std::unordered_map<std::string_view, OpCode> m;
    m.reserve(kOpCodeCount * 2);
    for (int i = 0; i < kOpCodeCount; ++i) m.emplace(kKeywords[i], static_cast<OpCode>(i));
    return m;
  }();
  return map;
}

size_t operand_bytes(const Operand& o) { return 112 + o.text.capacity() + o.value.capacity(); }

}  // namespace

const char* op_keyword(OpCode code) {
  const int i = static_cast<int>(code);
  if (i < 0 || i >= kOpCodeCount) return "";
  return kKeywords[i];
}

OpCode op_code(std::string_view keyword) {
  const auto& map = keyword_map();
  auto it = map.find(keyword);
  return it == map.end() ? OpCode::Unknown : it->second;
}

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
    total += 64 + op.text.capacity();
    for (const Operand& o : op.operands) {
      total += operand_bytes(o);
      for (const Operand& c : o.children) total += operand_bytes(c);
    }
  }
  return total;
}

}  // namespace pdfc
