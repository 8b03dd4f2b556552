// An SVG text made plainer for export, by editing the text rather than rebuilding it (what it
// does not touch stays byte for byte): the general entities of a DOCTYPE's internal subset are
// expanded and the DOCTYPE removed, and the rules of the style sheets are written onto the
// elements they select as presentation attributes, after which the style elements and class
// attributes go.
//
// Selectors read: type, .class and #id compounds (a descendant selector reads as one compound);
// attribute selectors, pseudo-classes, *, > , + and ~ are skipped with a warning, as are
// at-rules. Only the 27 presentation properties are written; an inline style declaration wins.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace svgexport {

struct NormalizeResult {
  std::string text;                // the normalised text
  std::int32_t rules_read = 0;     // rules read from the style sheets (at-rules not counted)
  std::int32_t rules_used = 0;     // rules with at least one supported selector
  std::int32_t rules_skipped = 0;  // at-rules plus rules with an unsupported selector
  std::int32_t elements_styled = 0;
  std::int32_t attributes_written = 0;
  std::int32_t classes_removed = 0;
  std::int32_t entities_expanded = 0;
  bool doctype_removed = false;
  std::vector<std::string> warnings;
  bool changed = false;
};

// Never fails: text it cannot make sense of comes back unchanged. Entity expansion that would
// make the text larger than 16 times the input or 64 MiB is not done (the DOCTYPE stays) and
// adds the warning "entity expansion stopped".
NormalizeResult normalize_svg(const std::string& svg);

}  // namespace svgexport
