// How a piece of extracted text looks: font, weight, slant and fill paint. The page text
// model keeps one table of these per page and every glyph refers to an entry by index.
#pragma once

#include <cstdint>
#include <string>

#include "pdf/model/gstate.h"

namespace pdft {

struct TextStyle {
  std::string base_font;        // /BaseFont without its slash, subset prefix included
  std::int32_t weight = 400;    // 400 normal, 700 bold
  bool italic = false;
  pdfc::Paint fill;             // default: gray 0
  std::string font_key;         // "<num>_<gen>" of the font dictionary, empty when direct
  bool program_usable = false;  // an embedded program could be read
};

}  // namespace pdft
