// Writing CFF data (Compact Font Format): DICT numbers, INDEX structures and the string
// table of one font. Output goes to a growing byte vector.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace pdfp {

struct Type1Program;
using Bytes = std::vector<std::uint8_t>;

// Two bytes, big-endian.
void cff_put_card16(Bytes& out, unsigned v);
// The shortest DICT integer: one byte for -107..107, two for up to +-1131, 28 and two bytes
// for a 16-bit value, otherwise cff_put_int32.
void cff_put_int(Bytes& out, int v);
// 29 and four bytes, big-endian (also the fixed-size placeholder of an offset).
void cff_put_int32(Bytes& out, std::int32_t v);
// The DICT real operand (byte 30 and nibbles) of the value printed as "%g" in the C locale.
void cff_put_real(Bytes& out, double v);
// cff_put_int when integral and within the 32-bit range, else cff_put_real.
void cff_put_number(Bytes& out, double v);
// A Private DICT entry from the program's private_scalars: the value and the operator
// (12 and op - 1200 for ops of 1200 and up). Nothing when the key was not read.
void put_private_scalar(const Type1Program& program, Bytes& out, const std::string& key, int op);
// A CFF INDEX of the items: count, offSize, offsets, data. An empty list gives 0, 0.
Bytes cff_index(const std::vector<Bytes>& items);

// Custom strings of one CFF font. SIDs start at 391; the standard strings are not consulted.
struct CffStringTable {
  std::unordered_map<std::string, int> ids;
  std::vector<std::string> names;  // in SID order
  int sid(const std::string& name);
};

}  // namespace pdfp

// The same primitives under the names the text code uses.
namespace pdft {
using CffStrings = pdfp::CffStringTable;
inline void put_card16(pdfp::Bytes& out, unsigned v) { pdfp::cff_put_card16(out, v); }
inline void put_dict_int(pdfp::Bytes& out, int v) { pdfp::cff_put_int(out, v); }
inline void put_dict_int32(pdfp::Bytes& out, std::int32_t v) { pdfp::cff_put_int32(out, v); }
inline void put_dict_real(pdfp::Bytes& out, double v) { pdfp::cff_put_real(out, v); }
inline void put_dict_number(pdfp::Bytes& out, double v) { pdfp::cff_put_number(out, v); }
inline void put_private_entry(const pdfp::Type1Program& font, pdfp::Bytes& out, const std::string& key, int op) {
  pdfp::put_private_scalar(font, out, key, op);
}
inline pdfp::Bytes make_index(const std::vector<pdfp::Bytes>& items) { return pdfp::cff_index(items); }
}  // namespace pdft
