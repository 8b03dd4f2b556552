// Parsed content streams: the operators of a page, form or appearance stream with their
// operand trees, kept losslessly so that editing can rewrite content byte for byte.
//
// Invariant: the concatenation of every operator's `text` in order, followed by `tail`, is
// exactly the text that was parsed, for well-formed and malformed input alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pdfc {

enum class OperandKind : int32_t {
  Number = 0,
  String = 1,  // literal or hexadecimal string
  Name = 2,
  Bool = 3,
  Null = 4,  // also the value of a default-constructed operand
  Array = 5,
  Dict = 6,
};

// Index of an operator keyword in the fixed table of 73 content operators; any other keyword
// is Unknown. The numbering is part of the data model (segmentation and editing compare codes).
enum class OpCode : int32_t {
  // path construction 0-6
  m = 0, l, c, v, y, re, h,
  // painting and clipping 7-18
  S, s, f, F, f_star, B, B_star, b, b_star, n, W, W_star,
  // general graphics state 19-29
  q, Q, cm, w, J, j, M, d, ri, i, gs,
  // colour 30-41
  CS, cs, SC, SCN, sc, scn, G, g, RG, rg, K, k,
  // text 42-58
  BT, ET, Tc, Tw, Tz, TL, Tf, Tr, Ts, Td, TD, Tm, T_star, Tj, TJ, quote, dquote,
  // XObjects and inline images 59-62
  Do, BI, ID, EI,
  // marked content 63-67
  MP, DP, BMC, BDC, EMC,
  // shading, type 3 glyphs, compatibility 68-72
  sh, d0, d1, BX, EX,
  Unknown = 73,
};

inline constexpr int kOpCodeCount = 73;  // codes 0..72 are named keywords

// The keyword of a code ("f*", "'", ...); "" for Unknown or out-of-range values.
const char* op_keyword(OpCode code);
// The code of a keyword; exact, case-sensitive match; Unknown for anything else.
OpCode op_code(std::string_view keyword);

struct Operand {
  OperandKind kind = OperandKind::Null;
  std::string text;  // raw source text; for arrays and dictionaries bracket through bracket
  double number = 0;  // Number only
  std::string value;  // String: decoded bytes; Name: normalised name with its slash
  bool flag = false;  // Bool: true for "true"
  std::vector<Operand> children;  // Array elements, or Dict keys and values in source order
};

struct Op {
  std::string text;  // leading whitespace and comments, operands, keyword, attached whitespace
  OpCode code = OpCode::Unknown;
  std::vector<Operand> operands;
};

// The last `n` operands as numbers into out[0 .. n-1]; false when there are fewer than `n` or
// any of them is not a number.
inline bool last_numbers(const Op& op, size_t n, double* out) {
  if (op.operands.size() < n) return false;
  const size_t base = op.operands.size() - n;
  for (size_t k = 0; k < n; ++k) {
    const Operand& o = op.operands[base + k];
    if (o.kind != OperandKind::Number) return false;
    out[k] = o.number;
  }
  return true;
}

// One content stream joined into a page's parsed text (filled by the page parser).
struct StreamPart {
  uint64_t offset = 0;
  uint64_t length = 0;
  int32_t objnum = 0;
  int32_t gen = 0;
  bool fallback = false;  // the part's bytes are suspect (damaged or salvaged data)
};

struct ContentList {
  std::vector<Op> ops;
  std::vector<StreamPart> parts;
  std::string tail;  // text after the last operator's text
  uint64_t problems = 0;  // syntax problems met while parsing
  uint64_t fallback_parts = 0;
  uint64_t fallback_bytes = 0;
  int32_t first_opaque_op = -1;
  std::vector<std::pair<int32_t, int32_t>> opaque_ranges;  // half-open, sorted

  // Size estimate used when parsed pages are trimmed.
  size_t approx_bytes() const;
};

// Parses content bytes. Never fails: problems are counted in the result.
ContentList parse_content(const char* data, size_t length);

// Memory bounds of one parse (see content_limits.h); past either, the rest of the input is left
// in the tail and one problem is counted. Tests lower them.
struct ParseLimits {
  size_t max_operators;
  size_t max_operand_values;
};
ParseLimits default_parse_limits();
ContentList parse_content(const char* data, size_t length, const ParseLimits& limits);
inline ContentList parse_content(std::string_view text) { return parse_content(text.data(), text.size()); }

// The operator texts in order followed by the tail: the parsed bytes, or the edited content.
std::string concat_streams(const ContentList& list);

}  // namespace pdfc
