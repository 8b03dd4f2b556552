// The resolved style of an element and how it is computed: presentation attributes and the
// declarations of the `style` attribute over the parent's resolved style. Style sheets, class
// selectors and !important play no part. Also the element predicates the traversal and the
// painters ask before they draw.
//
// Everything here is a pure function of the element and the parent's style: no shared state,
// any drawing thread may call it while its scene is not being changed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scene/model/node.h"
#include "scene/render/values.h"

namespace svgscene {

// Copied by value from parent to child. Invariants: dash_array is empty or even-sized, no
// entry negative and one above zero; font_weight in 1..1000; a server id is empty whenever its
// paint is none; a variation tag occurs once. Colours are 0xAARRGGBB.
struct Style {
  bool fill_none = false;
  uint32_t fill_color = 0xFF000000;
  std::string fill_server;  // id of a paint-server element, without '#'
  double fill_opacity = 1.0;
  bool fill_evenodd = false;
  bool stroke_none = true;
  uint32_t stroke_color = 0xFF000000;
  std::string stroke_server;
  double stroke_opacity = 1.0;
  double stroke_width = 1.0;  // user units
  int line_cap = 0;           // 0 butt, 1 round, 2 square
  int line_join = 0;          // 0 miter, 1 round, 2 bevel
  double miter_limit = 4.0;
  std::vector<float> dash_array;
  double dash_offset = 0;
  std::string marker_start, marker_mid, marker_end;  // marker element ids
  std::string font_family = "Sans";                  // the family list as written
  double font_size = 24.0;
  int font_weight = 400;
  int font_style = 0;  // 0 normal, 1 italic, 2 oblique
  int stretch_class = 5;
  double stretch_percent = 100.0;
  std::vector<FontVariation> font_variations;
  int text_anchor = 0;  // 0 start, 1 middle, 2 end
  bool preserve_space = false;
  int text_decoration = 0;  // 1 underline, 2 overline, 4 line-through
  int text_transform = 0;   // 0 none, 1 uppercase, 2 lowercase
  bool small_caps = false;
  int baseline_shift_kind = 0;  // 0 baseline, 1 super, 2 sub, 3 length (not inherited)
  double baseline_shift = 0;    // kind 3 only (not inherited)
  double letter_spacing = 0;
  double word_spacing = 0;
  bool kerning = true;
  double hscale = 1.0;
  double vscale = 1.0;
  uint32_t color = 0xFF000000;  // the current colour
  bool visible = true;
  // A paint "url(#id) none": the server is painted when it resolves; nothing is painted when
  // it does not. Set only together with a non-empty server.
  bool fill_fallback_none = false;
  bool stroke_fallback_none = false;
};

// The parsed `style` attribute: lower-cased property name to trimmed value text.
using StyleDecls = std::unordered_map<std::string, std::string>;

// Declarations split at ';', each at its first ':'; names trimmed and lower-cased, values
// trimmed; a piece without ':' or with an empty name is skipped; the last declaration wins.
StyleDecls parse_style_attribute(std::string_view text);
// The value of one declaration of `style` text (same rules as parse_style_attribute, lower-
// case name), without building the whole map; false when the text does not declare it.
bool find_style_declaration(std::string_view style_text, std::string_view name, std::string* value);

// A property looked up on one element: its `style` declaration first (even when empty),
// then its presentation attribute of that local name when that has a value.
class PropertyLookup {
 public:
  PropertyLookup(const StyleDecls& decls, const Node& node) : decls_(decls), node_(node) {}
  const std::string* find(const std::string& name) const;

 private:
  const StyleDecls& decls_;
  const Node& node_;
};

// The element's style given its parent's resolved style.
Style resolve_style(const Style& parent, const Node& node);

// The id a marker property names: the reference of a url() value, empty for anything else.
std::string marker_id(std::string_view value);

// What culling needs of the stroke: whether one is painted, its width and miter limit,
// resolved and inherited exactly as resolve_style does.
struct StrokeExtent {
  bool none = true;
  std::string server;          // kept only to decide a "url(#id) none" paint
  bool fallback_none = false;
  double width = 1.0;
  double miter_limit = 4.0;
};
StrokeExtent stroke_extent_of(const Style& style);
StrokeExtent resolve_stroke_extent(const StrokeExtent& parent, const Node& node);

// -- Element predicates

// `display` none in `style` (keyword compare), else the attribute exactly "none".
bool is_display_none(const Node& node);
bool has_non_scaling_stroke(const Node& node);
// The attribute's key is neither empty nor "none".
bool attr_is_set(const Node& node, const std::string& name);
// A filter or marker attribute is set, or the `style` text mentions "filter" or "marker".
bool has_filter_or_markers(const Node& node);
// Tag codes 2 to 8: path, rect, circle, ellipse, line, polyline, polygon.
bool is_basic_shape(TagCode tag);

// The element's own property: its `style` declaration, else its attribute when that has a
// value. False when neither gives one.
bool own_property(const Node& node, std::string_view name, std::string* value);

}  // namespace svgscene
