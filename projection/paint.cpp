/*
 * Turns a PDF paint into SVG text along two paths. For display, paint_colour resolves the named
 * colour space through the current scope and, where that gives nothing, falls back on
 * approximate_colour, which needs only the paint; both end in hex_colour. For the record,
 * paint_text and append_space_attrs write the components as plain numbers, neither clamped nor
 * converted. What paint_colour keeps between calls is colour_cache, which it fills with resolved
 * colours only.
 */
#include "projection/paint.h"

#include <cmath>

#include "pdf/interp/colour.h"
#include "projection/projector.h"
#include "projection/svg_text.h"

namespace pdfp {
namespace {

double component(const pdfc::Paint& p, size_t i, double missing = 0) {
  return i < p.comps.size() ? p.comps[i] : missing;
}

double clamp01(double v) { return v > 1 ? 1 : (v > 0 ? v : 0); }  // NaN gives 0

std::string grey(double g) { return hex_colour(g, g, g); }

std::string cmyk(const pdfc::Paint& p) {
  float r = 0, g = 0, b = 0;
  // A missing fourth component counts as 1, so a CMYK paint without components gets full black ink
  // rather than none.
  pdfi::cmyk_to_rgb(component(p, 0), component(p, 1), component(p, 2), component(p, 3, 1), &r, &g, &b);
  return hex_colour(r, g, b);
}

std::string rgb(const pdfc::Paint& p) { return hex_colour(component(p, 0), component(p, 1), component(p, 2)); }

}  // namespace

std::string hex_byte(double channel) {
  static const char digits[] = "0123456789abcdef";
  // Clamping first keeps n in 0..255, so both digit lookups stay inside the table: 0.5 gives
  // 127.5, rounded to 128, which is "80".
  const int n = static_cast<int>(std::round(255 * clamp01(channel)));
  return std::string{digits[n / 16], digits[n % 16]};
}

std::string hex_colour(double r, double g, double b) { return "#" + hex_byte(r) + hex_byte(g) + hex_byte(b); }

std::string approximate_colour(const pdfc::Paint& p, bool* approximated) {
  bool approx = false;
  std::string out;
  switch (p.kind) {
    case pdfc::CsSpace::DeviceGray:
    case pdfc::CsSpace::CalGray: out = grey(component(p, 0)); break;
    case pdfc::CsSpace::DeviceRGB:
    case pdfc::CsSpace::CalRGB: out = rgb(p); break;
    case pdfc::CsSpace::DeviceCMYK: out = cmyk(p); break;
    case pdfc::CsSpace::ICCBased:
      // The profile is not read here: the component count alone picks the family, and a count of
      // 1, 3 or 4 is not reported as approximated.
      if (p.comps.size() == 3) {
        out = rgb(p);
      } else if (p.comps.size() == 1) {
        out = grey(component(p, 0));
      } else if (p.comps.size() == 4) {
        out = cmyk(p);
      } else {
        out = "#808080";
        approx = true;
      }
      break;
    case pdfc::CsSpace::Lab:
      // Only lightness is kept, scaled from 0..100: an L of 50 gives 0.5 and #808080 whatever the
      // other two are.
      out = grey(clamp01(component(p, 0) / 100));
      approx = true;
      break;
    case pdfc::CsSpace::Separation:
    case pdfc::CsSpace::DeviceN: {
      double sum = 0;
      for (double c : p.comps) sum += c;
      // Tints are amounts of ink, so a higher mean gives a darker grey: 0.2 and 0.6 average 0.4,
      // and 1 - 0.4 gives #999999. No components at all gives white.
      const double mean = p.comps.empty() ? 0 : sum / static_cast<double>(p.comps.size());
      out = grey(1 - clamp01(mean));
      approx = true;
      break;
    }
    default:
      out = "#808080";
      approx = true;
      break;
  }
  if (approximated) *approximated = approx;
  return out;
}

colr::Converter& shared_converter() { return pdfi::shared_converter(); }

std::string Projector::paint_colour(const pdfc::Paint& paint, bool* approximated) {
  // Cleared up front because the returns of a cached or resolved colour do not touch it; only the
  // fallback at the end may set it.
  if (approximated) *approximated = false;
  if (paint.kind != pdfc::CsSpace::Pattern && !paint.cs_name.empty() && scope && !paint.comps.empty()) {
    if (const pdfm::ResourceRef* ref = find_in_scopes(*scope, ScopeMap::ColorSpaces, paint.cs_name)) {
      std::string key;
      // A direct object has no number to be known by, so its key stays empty and its colour is
      // computed on each call.
      if (!ref->direct) {
        // Keyed on the object rather than on cs_name, since one name can stand for different
        // objects in different scopes. A tint of 1 in object 12, generation 0, gives "12_0|1".
        key = std::to_string(ref->ref.getObj()) + "_" + std::to_string(ref->ref.getGen());
        for (double c : paint.comps) {
          key += '|';
          append_svg_number(key, c);
        }
        auto it = colour_cache.find(key);
        if (it != colour_cache.end()) return it->second;
      }
      float r = 0, g = 0, b = 0;
      bool ok = false;
      // A space that throws or cannot be converted ends in the approximation, which is not cached,
      // so the next call tries again.
      try {
        ok = pdfi::color_to_rgb(doc->qpdf.get(), doc->mapped_object(ref->handle), paint.comps, &r, &g, &b, nullptr);
      } catch (const std::exception&) {
        ok = false;
      }
      if (ok) {
        std::string colour = hex_colour(r, g, b);
        if (!key.empty()) colour_cache.emplace(key, colour);
        return colour;
      }
    }
  }
  return approximate_colour(paint, approximated);
}

std::string paint_text(const pdfc::Paint& paint, bool used) {
  if (!used) return "none";
  if (paint.kind == pdfc::CsSpace::Pattern) return "Pattern(" + paint.pattern + ")";
  std::string s = pdfc::cs_space_name(paint.kind);
  s += '(';
  for (size_t i = 0; i < paint.comps.size(); ++i) {
    if (i) s += ',';
    append_svg_number(s, paint.comps[i]);
  }
  s += ')';
  if (!paint.cs_name.empty()) s += "@" + paint.cs_name;
  return s;
}

std::string paint_descriptor(const pdfc::Segment& seg, bool fill_used, bool stroke_used) {
  const pdfc::GStateSnapshot& st = seg.state;
  std::string s = "f=" + paint_text(st.fill, fill_used);
  s += " s=" + paint_text(st.stroke, stroke_used);
  s += " af=";
  append_svg_number(s, st.fill_alpha);
  s += " as=";
  append_svg_number(s, st.stroke_alpha);
  s += " bm=" + st.blend_mode;
  if (!st.gs_name.empty()) s += " gs=" + st.gs_name;
  return s;
}

void append_space_attrs(std::string& out, const pdfc::Paint& paint, bool used, const char* const names[3]) {
  if (!used || paint.kind == pdfc::CsSpace::DeviceGray || paint.kind == pdfc::CsSpace::DeviceRGB) return;
  append_attr(out, names[0], pdfc::cs_space_name(paint.kind));
  std::string comps;
  for (size_t i = 0; i < paint.comps.size(); ++i) {
    if (i) comps += ' ';
    append_svg_number(comps, paint.comps[i]);
  }
  append_attr(out, names[1], comps);
  if (!paint.cs_name.empty()) append_attr(out, names[2], paint.cs_name);
}

std::optional<std::string> css_blend_mode(const std::string& name) {
  static const std::pair<const char*, const char*> table[] = {
      {"/Multiply", "multiply"},      {"/Screen", "screen"},          {"/Overlay", "overlay"},
      {"/Darken", "darken"},          {"/Lighten", "lighten"},        {"/ColorDodge", "color-dodge"},
      {"/ColorBurn", "color-burn"},   {"/HardLight", "hard-light"},   {"/SoftLight", "soft-light"},
      {"/Difference", "difference"},  {"/Exclusion", "exclusion"},    {"/Hue", "hue"},
      {"/Saturation", "saturation"},  {"/Color", "color"},            {"/Luminosity", "luminosity"},
  };
  // Names are matched with their leading slash, so "Multiply" without it finds nothing.
  for (const auto& [pdf, css] : table)
    if (name == pdf) return std::string(css);
  return std::nullopt;
}

void append_blend_style(std::string& out, const std::string& pdf_name) {
  if (auto css = css_blend_mode(pdf_name)) append_attr(out, "style", "mix-blend-mode:" + *css);
}

}  // namespace pdfp
