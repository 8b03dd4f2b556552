// Colour values of SVG and CSS text: hexadecimal, named (the 147 SVG 1.1 keywords), rgb() and
// rgba(), "transparent"; and paint values ("none", "currentColor", a colour, or a url()
// reference to a paint server with an optional fallback).
//
// Colours are 32-bit 0xAARRGGBB, not premultiplied, plain sRGB as written. Nothing here fails:
// text that is not a colour leaves the caller's value alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/gfx/paint.h"

namespace svgscene {

struct Node;

// The reading of a fill or stroke value. At most one of none, current_color and a non-empty
// server comes from the main value; a fallback after a reference can add none or a colour.
struct PaintSpec {
  bool none = false;
  bool current_color = false;
  std::string server;  // referenced id, without '#'
  bool has_color = false;
  uint32_t color = 0xFF000000;
};

// True and `out` written when the text is a colour; false and `out` untouched otherwise.
bool parse_color(std::string_view text, uint32_t& out);
// 0..15 for a hexadecimal digit of either case, -1 otherwise.
int hex_digit_value(char c);
// Lower-case keyword to 0xRRGGBB; built once on first use, read-only afterwards.
const std::unordered_map<std::string_view, uint32_t>& named_colors();
PaintSpec parse_paint(std::string_view text);
// Whether the element's "fill", "stroke" or "style" text contains "url(".
bool uses_paint_server(const Node& node);

// The colour as drawing-layer floats.
gfx::Color4f to_color4f(uint32_t argb);

}  // namespace svgscene
