/*
 * Turns an element's attributes and `style` text into resolved values, by two routes that share
 * one declaration scanner. resolve_style first gathers the winning text for each property, then
 * applies the properties in a fixed order over a copy of the parent's style. That order matters:
 * paints need the current colour, and spacing and baseline shift need the font size, so both are
 * settled earlier. The predicates and the stroke extent instead look up one property at a time,
 * which spares them a full resolve. In both routes a `style` declaration beats the attribute of
 * the same name.
 */
#include "scene/render/style.h"

#include <array>
#include <cmath>
#include <utility>

#include "scene/render/colour.h"

namespace svgscene {

namespace {

// The result is a view into the caller's text and lives only as long as that text. For all-space
// input the first loop carries b up to e, the second stops at once, and the view is empty.
std::string_view trim_view(std::string_view t) {
  size_t b = 0, e = t.size();
  while (b < e && is_c_space(t[b])) ++b;
  while (e > b && is_c_space(t[e - 1])) --e;
  return t.substr(b, e - b);
}

// Only `text` is folded, and only its ASCII letters, so the second argument must already be lower
// case: "Fill" matches "fill", while a name passed as "Fill" would match nothing.
bool iequals_lower(std::string_view text, std::string_view lower_name) {
  if (text.size() != lower_name.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != lower_name[i]) return false;
  }
  return true;
}

// Calls fn(name, value) for each declaration of `style` text in order, names and values
// trimmed (names not yet lower-cased).
template <typename Fn>
void for_each_declaration(std::string_view text, Fn&& fn) {
  size_t start = 0;
  // The test is <= so that an empty piece after a closing ';' is still a valid, harmless pass: it
  // has no colon and is skipped. After the last piece start becomes size + 1, which ends the loop.
  while (start <= text.size()) {
    size_t semi = text.find(';', start);
    if (semi == std::string_view::npos) semi = text.size();
    const std::string_view piece = text.substr(start, semi - start);
    // Only the first colon splits, so a value may contain more of them: "fill: url(x:y)" gives
    // "fill" and "url(x:y)".
    const size_t colon = piece.find(':');
    if (colon != std::string_view::npos) {
      const std::string_view name = trim_view(piece.substr(0, colon));
      if (!name.empty()) fn(name, trim_view(piece.substr(colon + 1)));
    }
    start = semi + 1;
  }
}

// The properties resolve_style reads, in the order it applies them.
enum Prop : int {
  // These values index kPropNames as well as the found and seen arrays of resolve_style, so
  // kPropCount must stay last and a new property needs its name at the same position in the table.
  kColor, kFill, kFillOpacity, kFillRule, kStroke, kStrokeOpacity, kStrokeWidth, kLineCap, kLineJoin,
  kMiterLimit, kDashOffset, kDashArray, kVisibility, kMarker, kMarkerStart, kMarkerMid, kMarkerEnd,
  kFontFamily, kFontSize, kFontWeight, kFontStyle, kFontStretch, kFontVariations, kTextAnchor,
  kTextDecoration, kTextTransform, kFontVariant, kLetterSpacing, kWordSpacing, kFontKerning,
  kLumoKerning, kLumoHScale, kLumoVScale, kBaselineShift, kPropCount
};

// Position is the only link to Prop. Too few names would still compile and leave null entries at
// the end, which prop_index would then try to turn into string views.
constexpr std::array<const char*, kPropCount> kPropNames = {
    "color", "fill", "fill-opacity", "fill-rule", "stroke", "stroke-opacity", "stroke-width",
    "stroke-linecap", "stroke-linejoin", "stroke-miterlimit", "stroke-dashoffset", "stroke-dasharray",
    "visibility", "marker", "marker-start", "marker-mid", "marker-end", "font-family", "font-size",
    "font-weight", "font-style", "font-stretch", "font-variation-settings", "text-anchor", "text-decoration",
    "text-transform", "font-variant", "letter-spacing", "word-spacing", "font-kerning", "data-lumo-kerning",
    "data-lumo-hscale", "data-lumo-vscale", "baseline-shift"};

// The table is built once, on the first call, and C++ makes that initialisation safe between
// threads. Its keys view string literals, so they never dangle. The lookup is case-sensitive:
// declaration names are lower-cased before they come here, attribute names are taken as written.
int prop_index(std::string_view name) {
  static const std::unordered_map<std::string_view, int> table = [] {
    std::unordered_map<std::string_view, int> t;
    for (int i = 0; i < kPropCount; ++i) t.emplace(kPropNames[size_t(i)], i);
    return t;
  }();
  const auto it = table.find(name);
  return it == table.end() ? -1 : it->second;
}

// Cuts at the last colon, so "svg:fill" gives "fill"; a name without a prefix comes back whole.
std::string_view local_view(std::string_view qname) {
  const size_t colon = qname.rfind(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

// One paint value applied to a fill's or a stroke's fields.
void apply_paint(std::string_view value, bool& none, std::string& server, bool& fallback_none, uint32_t* color,
                 uint32_t current) {
  PaintSpec spec = parse_paint(value);
  // Both fields still hold the parent's values here. Without the reset, a plain colour on a child
  // would leave the parent's gradient in force.
  server.clear();
  fallback_none = false;
  if (!spec.server.empty()) {
    // "url(#id) none": the reference is painted when it resolves, decided where it is drawn.
    none = false;
    fallback_none = spec.none;
    server = std::move(spec.server);
    // A colour after the reference, as in "url(#g) red", is stored as what to paint when the
    // server gives no shader. Without one, the inherited colour stays and serves that purpose.
    if (spec.has_color && color) *color = spec.color;
    return;
  }
  none = spec.none;
  // The stroke extent passes a null colour because it only needs to know whether something is
  // painted.
  if (none || !color) return;
  if (spec.current_color) *color = current;
  else if (spec.has_color) *color = spec.color;
}

void apply_dash_array(const std::string& value, std::vector<float>& dashes) {
  // The inherited list goes first, so each early return below means a solid line, not the parent's
  // dashes.
  dashes.clear();
  const std::string k = value_key(value);
  if (k.empty() || k == "none") return;
  bool positive = false;
  for (double v : lenient_number_list(value)) {
    // One negative entry voids the whole list, including the entries already stored.
    if (v < 0) {
      dashes.clear();
      return;
    }
    positive = positive || v > 0;
    dashes.push_back(float(v));
  }
  // A list of nothing but zeros has no length to step along the path, so it counts as solid.
  if (!positive) {
    dashes.clear();
    return;
  }
  // Even positions are dashes and odd ones gaps, so an odd list is repeated to keep the pairs: 5 3
  // 2 becomes 5 3 2 5 3 2. The count is taken beforehand because the vector grows inside the loop.
  if (dashes.size() % 2 == 1) {
    const size_t n = dashes.size();
    for (size_t i = 0; i < n; ++i) dashes.push_back(dashes[i]);
  }
}

// Relies on the caller having zeroed both shift fields: a branch that writes nothing means the
// plain baseline.
void apply_baseline_shift(const std::string& value, double font_size, Style& s) {
  const std::string k = value_key(value);
  if (k == "super") {
    s.baseline_shift_kind = 1;
  } else if (k == "sub") {
    s.baseline_shift_kind = 2;
  } else if (k.empty() || k == "baseline" || k == "0" || k == "0px" || k == "initial") {
    // no shift
  } else if (k.back() == '%') {
    const double v = parse_number(k, 0);
    if (v != 0) {
      // The percentage is of the element's own font size: "50%" at size 24 gives a shift of 12.
      s.baseline_shift = v / 100 * font_size;
      s.baseline_shift_kind = 3;
    }
  } else {
    const double v = parse_length(k, font_size, 0);
    if (v != 0) {
      s.baseline_shift = v;
      s.baseline_shift_kind = 3;
    }
  }
}

// Empty text and "normal" give zero instead of keeping the parent's spacing, so a child can switch
// inherited spacing off.
double spacing(const std::string& value, double font_size) {
  const std::string k = value_key(value);
  if (k.empty() || k == "normal") return 0;
  return parse_length(k, font_size, 0);
}

}  // namespace

StyleDecls parse_style_attribute(std::string_view text) {
  StyleDecls out;
  for_each_declaration(text, [&](std::string_view name, std::string_view value) {
    // Assigning through the subscript lets a later declaration replace an earlier one:
    // "fill:red;Fill:blue" leaves a single entry, fill with blue.
    out[ascii_lower(name)] = std::string(value);
  });
  return out;
}

// The scan runs to the end even after a match, because the last declaration wins. `value` may be
// null when only presence matters, and it is left untouched when nothing is found.
bool find_style_declaration(std::string_view style_text, std::string_view name, std::string* value) {
  bool found = false;
  for_each_declaration(style_text, [&](std::string_view n, std::string_view v) {
    if (!iequals_lower(n, name)) return;
    found = true;
    if (value) value->assign(v);
  });
  return found;
}

// The pointer leads into the declarations or the node, both held by reference, so it is good only
// while they live unchanged.
const std::string* PropertyLookup::find(const std::string& name) const {
  const auto it = decls_.find(name);
  if (it != decls_.end()) return &it->second;
  const Attr* a = find_attr(node_, name);
  return a && a->has_value ? &a->value : nullptr;
}

bool own_property(const Node& node, std::string_view name, std::string* value) {
  const Attr* style = find_attr(node, "style");
  // A declaration with an empty value still counts as found and hides the attribute.
  if (style && find_style_declaration(style->value, name, value)) return true;
  const Attr* a = find_attr(node, std::string(name));
  if (!a || !a->has_value) return false;
  if (value) *value = a->value;
  return true;
}

std::string marker_id(std::string_view value) {
  // A marker reference has the same url() form as a paint, so the paint parser reads it:
  // "url(#dot)" gives "dot".
  PaintSpec spec = parse_paint(value);
  return spec.server;  // empty for none and anything that is not a reference
}

Style resolve_style(const Style& parent, const Node& node) {
  // Starting from a copy is what makes properties inherit: whatever the element does not set stays
  // as the parent had it. The baseline shift is the exception and is reset near the end.
  Style s = parent;
  // Where each property comes from: the first attribute of its local name (used only when it
  // has a value), overridden by the last `style` declaration of it.
  std::array<const std::string*, kPropCount> found{};
  // Kept apart from found because a first attribute without a value must still block later ones
  // with the same local name, though it supplies nothing itself.
  std::array<bool, kPropCount> seen{};
  const Attr* style_attr = nullptr;
  const Attr* space_attr = nullptr;
  // A named local, because found, style_attr and space_attr may point into these attributes until
  // the function returns.
  const std::vector<Attr> bare = bare_sheet(node) ? sheet_attrs(node) : std::vector<Attr>();
  for (const Attr& a : bare_sheet(node) ? bare : node.attrs) {
    const std::string_view local = local_view(a.qname);
    if (local == "style") {
      if (!style_attr) style_attr = &a;
      continue;
    }
    if (local == "space") {
      if (!space_attr) space_attr = &a;
      continue;
    }
    const int i = prop_index(local);
    if (i < 0 || seen[size_t(i)]) continue;
    seen[size_t(i)] = true;
    if (a.has_value) found[size_t(i)] = &a.value;
  }
  // Holds its own copies of the values: the scanner hands out views, while found needs pointers to
  // strings.
  std::vector<std::pair<int, std::string>> decls;
  if (style_attr && !style_attr->value.empty()) {
    for_each_declaration(style_attr->value, [&](std::string_view name, std::string_view value) {
      const int i = prop_index(ascii_lower(name));
      if (i >= 0) decls.emplace_back(i, std::string(value));
    });
    // Pointers taken once the vector no longer grows; later declarations win.
    for (const auto& [i, value] : decls) found[size_t(i)] = &value;
  }
  auto get = [&](Prop p) -> const std::string* { return found[size_t(p)]; };

  // Comes before the paints so that currentColor in fill or stroke means this element's colour,
  // not the parent's.
  if (const std::string* v = get(kColor)) parse_color(*v, s.color);
  if (const std::string* v = get(kFill)) apply_paint(*v, s.fill_none, s.fill_server, s.fill_fallback_none, &s.fill_color, s.color);
  if (const std::string* v = get(kFillOpacity)) s.fill_opacity = parse_opacity(*v, s.fill_opacity);
  if (const std::string* v = get(kFillRule)) s.fill_evenodd = value_key(*v) == "evenodd";
  if (const std::string* v = get(kStroke))
    apply_paint(*v, s.stroke_none, s.stroke_server, s.stroke_fallback_none, &s.stroke_color, s.color);
  if (const std::string* v = get(kStrokeOpacity)) s.stroke_opacity = parse_opacity(*v, s.stroke_opacity);
  if (const std::string* v = get(kStrokeWidth)) s.stroke_width = parse_number(*v, s.stroke_width);
  // A keyword other than round or square gives butt, not the parent's cap. Line join, font style
  // and text anchor treat unlisted keywords the same way, each falling to its 0 value.
  if (const std::string* v = get(kLineCap)) {
    const std::string k = value_key(*v);
    s.line_cap = k == "round" ? 1 : k == "square" ? 2 : 0;
  }
  if (const std::string* v = get(kLineJoin)) {
    const std::string k = value_key(*v);
    s.line_join = k == "round" ? 1 : k == "bevel" ? 2 : 0;
  }
  if (const std::string* v = get(kMiterLimit)) s.miter_limit = parse_number(*v, s.miter_limit);
  if (const std::string* v = get(kDashOffset)) s.dash_offset = parse_number(*v, s.dash_offset);
  if (const std::string* v = get(kDashArray)) apply_dash_array(*v, s.dash_array);
  if (const std::string* v = get(kVisibility)) {
    // Here an unknown keyword keeps the inherited state. A child that says "visible" shows again
    // under a hidden parent.
    const std::string k = value_key(*v);
    if (k == "hidden" || k == "collapse") s.visible = false;
    else if (k == "visible") s.visible = true;
  }
  // The shorthand is applied first, so the single properties win wherever they were written:
  // "marker-start:url(#a);marker:none" still has its start marker.
  if (const std::string* v = get(kMarker)) s.marker_start = s.marker_mid = s.marker_end = marker_id(*v);
  if (const std::string* v = get(kMarkerStart)) s.marker_start = marker_id(*v);
  if (const std::string* v = get(kMarkerMid)) s.marker_mid = marker_id(*v);
  if (const std::string* v = get(kMarkerEnd)) s.marker_end = marker_id(*v);
  if (const std::string* v = get(kFontFamily)) {
    std::string t = trim(*v);
    if (!t.empty()) s.font_family = std::move(t);
  }
  // Must stay ahead of letter spacing, word spacing and baseline shift, which are measured against
  // the new size.
  if (const std::string* v = get(kFontSize)) s.font_size = parse_number(*v, s.font_size);
  if (const std::string* v = get(kFontWeight)) s.font_weight = parse_font_weight(*v, s.font_weight);
  if (const std::string* v = get(kFontStyle)) {
    const std::string k = value_key(*v);
    s.font_style = k == "italic" ? 1 : k == "oblique" ? 2 : 0;
  }
  if (const std::string* v = get(kFontStretch)) parse_font_stretch(*v, s.stretch_class, s.stretch_percent);
  if (const std::string* v = get(kFontVariations)) s.font_variations = parse_font_variations(*v);
  if (const std::string* v = get(kTextAnchor)) {
    const std::string k = value_key(*v);
    s.text_anchor = k == "middle" ? 1 : k == "end" ? 2 : 0;
  }
  // Read from the attribute alone; a `style` declaration named "space" is not in the property
  // table and is dropped.
  if (space_attr && space_attr->has_value) s.preserve_space = value_key(space_attr->value) == "preserve";
  if (const std::string* v = get(kTextDecoration)) {
    const std::string k = ascii_lower(*v);
    // "none" anywhere in the value clears every line. Otherwise the flags add up, so "underline
    // line-through" gives 1 + 4 = 5, and the result replaces the parent's lines instead of joining
    // them.
    if (k.find("none") != std::string::npos) {
      s.text_decoration = 0;
    } else {
      s.text_decoration = (k.find("underline") != std::string::npos ? 1 : 0) |
                          (k.find("overline") != std::string::npos ? 2 : 0) |
                          (k.find("line-through") != std::string::npos ? 4 : 0);
    }
  }
  if (const std::string* v = get(kTextTransform)) {
    const std::string k = value_key(*v);
    s.text_transform = k == "uppercase" ? 1 : k == "lowercase" ? 2 : 0;
  }
  if (const std::string* v = get(kFontVariant)) s.small_caps = value_key(*v).find("small-caps") != std::string::npos;
  if (const std::string* v = get(kLetterSpacing)) s.letter_spacing = spacing(*v, s.font_size);
  if (const std::string* v = get(kWordSpacing)) s.word_spacing = spacing(*v, s.font_size);
  if (const std::string* v = get(kFontKerning)) {
    const std::string k = value_key(*v);
    if (k == "none") s.kerning = false;
    else if (k == "normal" || k == "auto") s.kerning = true;
  }
  // Applied after font-kerning, so it has the last word when its keyword is known; any other value
  // leaves the earlier outcome alone.
  if (const std::string* v = get(kLumoKerning)) {
    const std::string k = value_key(*v);
    if (k == "off" || k == "none" || k == "0") s.kerning = false;
    else if (k == "auto" || k == "normal") s.kerning = true;
  }
  for (auto [prop, field] : {std::pair{kLumoHScale, &Style::hscale}, std::pair{kLumoVScale, &Style::vscale}}) {
    if (const std::string* v = get(prop)) {
      // Values are percentages: "80" stores 0.8. The fallback is the current scale times 100, so
      // it divides back to the same scale. Zero, negative and non-finite numbers are refused,
      // which keeps the scale positive.
      const double pct = parse_number(trim(*v), s.*field * 100);
      if (std::isfinite(pct) && pct > 0) s.*field = pct / 100;
    }
  }
  // Reset even when the element has no baseline-shift, since the copy above brought the parent's
  // shift along.
  s.baseline_shift_kind = 0;
  s.baseline_shift = 0;
  if (const std::string* v = get(kBaselineShift)) apply_baseline_shift(*v, s.font_size, s);
  return s;
}

// Gives a walk its starting extent from a full style; resolve_stroke_extent then carries it down
// element by element.
StrokeExtent stroke_extent_of(const Style& style) {
  StrokeExtent e;
  e.none = style.stroke_none;
  e.server = style.stroke_server;
  e.fallback_none = style.stroke_fallback_none;
  e.width = style.stroke_width;
  e.miter_limit = style.miter_limit;
  return e;
}

StrokeExtent resolve_stroke_extent(const StrokeExtent& parent, const Node& node) {
  StrokeExtent e = parent;
  std::string v;
  // With no colour to fill in, the current colour is never read, so 0 is passed for it. v can be
  // reused between the calls because it is only read after own_property has written it.
  if (own_property(node, "stroke", &v)) apply_paint(v, e.none, e.server, e.fallback_none, nullptr, 0);
  if (own_property(node, "stroke-width", &v)) e.width = parse_number(v, e.width);
  if (own_property(node, "stroke-miterlimit", &v)) e.miter_limit = parse_number(v, e.miter_limit);
  return e;
}

bool is_display_none(const Node& node) {
  std::string v;
  const Attr* style = find_attr(node, "style");
  // A display declaration settles the matter either way: with "display:inline" in `style`, an
  // attribute of "none" no longer hides the element.
  if (style && find_style_declaration(style->value, "display", &v)) return value_key(v) == "none";
  const Attr* a = find_attr(node, "display");
  return a && a->has_value && a->value == "none";
}

bool has_non_scaling_stroke(const Node& node) {
  const Attr* style = find_attr(node, "style");
  std::string v;
  // The size and substring tests cheaply spare most elements the declaration scan; "vector-effect"
  // alone has 13 characters, so shorter text cannot hold it.
  if (style && style->value.size() > 12 && style->value.find("vector-effect") != std::string::npos &&
      find_style_declaration(style->value, "vector-effect", &v))
    return value_key(v).find("non-scaling-stroke") != std::string::npos;
  const Attr* a = find_attr(node, "vector-effect");
  return a && ascii_lower(a->value).find("non-scaling-stroke") != std::string::npos;
}

bool attr_is_set(const Node& node, const std::string& name) {
  // Looks at the attribute only; has_filter_or_markers searches the `style` text itself.
  const Attr* a = find_attr(node, name);
  if (!a) return false;
  const std::string k = value_key(a->value);
  return !k.empty() && k != "none";
}

bool has_filter_or_markers(const Node& node) {
  for (const char* name : {"filter", "marker", "marker-start", "marker-mid", "marker-end"})
    if (attr_is_set(node, name)) return true;
  const Attr* style = find_attr(node, "style");
  if (!style) return false;
  // A plain text search, so "filter:none" counts too. True means the element may have a filter or
  // marker, not that it does.
  const std::string lower = ascii_lower(style->value);
  return lower.find("filter") != std::string::npos || lower.find("marker") != std::string::npos;
}

bool is_basic_shape(TagCode tag) {
  // Rests on the numeric order of TagCode: renumbering the tags or placing another one within this
  // range changes the answer.
  const auto t = static_cast<uint32_t>(tag);
  return t >= 2 && t <= 8;
}

}  // namespace svgscene
