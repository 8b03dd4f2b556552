// The CMYK swatches an SVG drawing uses, read from its raw text: the swatch list in the
// attribute se:swatches (JSON, plain or base64) and the ids its paints name in se:fill-swatch
// and se:stroke-swatch. The text is searched, not parsed as XML.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace svgexport {

// Four fractions 0..1 (the swatch list gives percentages).
struct SwatchCmyk {
  double c = 0, m = 0, y = 0, k = 0;
  bool operator==(const SwatchCmyk&) const = default;
};

// 0xRRGGBB -> the CMYK recipe of the first used swatch of that colour.
using SwatchTable = std::map<std::int32_t, SwatchCmyk>;

// The used swatches of `svg`; empty when there is no usable swatch list (the whole list is
// refused when one element lacks "name", "hex" or "id") or no swatch is used. A swatch is
// used when a paint names its id or its hex text occurs anywhere in the drawing (compared
// without case). Never fails.
SwatchTable read_swatch_table(const std::string& svg);

// -- The small JSON reader of the swatch list.

// One JSON value. Numbers may carry a leading '+' or start or end with '.'.
struct MiniJson {
  std::int32_t kind = 0;  // 0 null, 1 boolean, 2 number, 3 string, 4 array, 5 object
  double number = 0;      // a boolean is 0.0 or 1.0
  std::string text;
  std::vector<MiniJson> items;
  std::map<std::string, MiniJson> members;  // a repeated key keeps the last value

  const MiniJson* member(const std::string& key) const;
  bool is_number() const { return kind == 1 || kind == 2; }
  // "<null>", "1"/"0", an integral number below 1e15 as an integer, any other number as %g,
  // a string itself; arrays and objects give "".
  std::string to_text() const;
};

// Reads values from `text` starting at `pos`. Nesting deeper than kMaxDepth arrays and objects
// fails the parse.
class MiniJsonParser {
 public:
  static constexpr int kMaxDepth = 64;
  explicit MiniJsonParser(const std::string& text) : text_(text) {}
  bool parse_value(MiniJson& out);
  void skip_space();
  std::size_t position() const { return pos_; }

 private:
  bool parse_array(MiniJson& out);
  bool parse_object(MiniJson& out);
  bool parse_string(std::string& out);
  bool parse_number(MiniJson& out);
  bool literal(const char* word);
  const std::string& text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

}  // namespace svgexport
