// Word run and paragraph properties, the style part ("word/styles.xml") and the resolution of
// paragraph and character styles along their basedOn chains.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "convert/docx-import/docx_xml.h"

namespace velo::docx {

struct DocxRunProps {
  bool has_bold = false, bold = false;
  bool has_italic = false, italic = false;
  bool has_underline = false, underline = false;
  bool has_strike = false, strike = false;
  bool has_size = false;
  double size = 0;  // points
  bool has_colour = false;
  std::string colour;  // "#rrggbb", lower case
  bool has_family = false;
  std::string family;
};

struct DocxParaProps {
  bool has_alignment = false;
  std::int32_t alignment = 0;  // 0 left, 1 centre, 2 right, 3 justify
  bool has_before = false;
  double before = 0;
  bool has_after = false;
  double after = 0;
  bool has_left = false;
  double left = 0;
  bool has_hanging = false;
  double hanging = 0;
  bool has_first_line = false;
  double first_line = 0;
  bool has_num_id = false;
  std::string num_id;
  bool has_level = false;
  std::int32_t level = 0;
  bool page_break_before = false;
  DocxRunProps mark;  // the paragraph mark: the list label's look and an empty line's height
};

struct DocxStyle {
  std::string based_on;
  DocxParaProps para;
  DocxRunProps run;
};

struct DocxStyles {
  std::map<std::string, DocxStyle> styles;
  DocxRunProps default_run;
  DocxParaProps default_para;
  std::string default_paragraph_style;
};

// A run of text with its final look.
struct DocxRun {
  std::string text;
  std::string family;
  double size = 12;
  bool bold = false, italic = false, underline = false, strike = false;
  std::string colour;  // "#rrggbb", empty for black
};

void apply_run_property(const XmlTree& tree, std::uint32_t element, std::string_view name, DocxRunProps& props);
void apply_paragraph_property(const XmlTree& tree, std::uint32_t element, std::string_view name, DocxParaProps& props);
bool parse_hex_colour(std::string_view value, std::string& out);

// Nothing happens for an empty part or one that does not parse (a part nesting too deep counts
// as one that does not parse).
void parse_styles(const std::string& part, DocxStyles& styles);

DocxParaProps resolve_paragraph_style(const DocxStyles& styles, const std::string& id);
DocxRunProps resolve_character_style(const DocxStyles& styles, const std::string& id);
void merge_run_props(DocxRunProps& into, const DocxRunProps& from);
void merge_paragraph_props(DocxParaProps& into, const DocxParaProps& from);
DocxRun make_run(const DocxRunProps& props, std::string text);

// The list level as an int32 from the integer reading of an attribute (saturated).
std::int32_t clamp_to_int32(std::int64_t v);

}  // namespace velo::docx
