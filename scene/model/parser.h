// SVG text parser and writer. The parser is a small XML scanner that never fails: malformed
// input is absorbed in fixed ways and every byte of the input survives in some field of the
// tree, so an unedited tree writes back byte for byte. Only attribute values are decoded.
// Parsing, writing and destroying are iterative: nesting depth is unbounded.
#pragma once

#include <string>

#include "scene/model/node.h"

namespace svgscene {

// The whole text parsed; nodes numbered 1, 2, 3, ... in document order, the document node 1.
ParseResult parse(const std::string& text);

// Text form of a node and its subtree.
std::string to_text(const Node& node);
// Appends the text form of a node and its subtree to `out`.
void write_node(const Node& node, std::string& out);
// One attribute as written back, its leading white space included: `raw` when clean, else
// rebuilt from its fields with the value escaped (quoted with '"' when it was unquoted).
std::string attr_text(const Attr& attr);
// The value escaped for writing between `quote` characters (what XML 1.0 cannot hold as U+FFFD).
std::string escape_attr_value(const std::string& value, char quote);
// The index of the '>' that ends a start tag whose name ends at `from`: the first '>' not
// inside a single- or double-quoted stretch; npos when the text ends first.
size_t start_tag_end(const std::string& text, size_t from);
// Decodes the five predefined entities and numeric references; anything else stays as written.
std::string decode_entities(const std::string& value);

}  // namespace svgscene
