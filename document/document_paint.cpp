// Colouring what is selected from one JSON request: marked text through the text restyling,
// scene elements through SVG paint plus the se: attributes that carry the exact PDF colour
// (which the write-back turns into paint edits), else the selected annotation.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "document/document.h"
#include "foundation/json.h"
#include "foundation/log.h"
#include "pdf/colour/converter.h"
#include "pdf/colour/inks.h"
#include "pdf/model/format_number.h"
#include "scene/model/scene.h"

namespace velo {

namespace {

// Takes one JSON paint request and offers it to three receivers in a fixed order: marked text or a
// caret, then the chosen scene elements, then the selected annotation. The free helpers turn the
// request's space and components into checked values before any paint is changed. For elements and
// annotations the colour is converted once to display RGB, while the request's own components
// travel beside it as text attributes. Element changes are gathered in one scene transaction and
// committed together. Only the text path gives the caller a refusal reason; the other paths return
// false, at most with a log line.
std::string comps_text(const std::vector<double>& comps) {
  std::string out;
  for (double v : comps) {
    if (!out.empty()) out += " ";
    out += pdfc::format_number(v);
  }
  return out;
}

}  // namespace

// The first number is cast straight to colr::SpecFamily further down, so it must keep step with
// that enum; the second is how many components the space takes. "DeviceCMYK" gives 2 and 4. Names
// match exactly, case included.
std::optional<std::pair<int, std::size_t>> parse_paint_space(const std::string& name) {
  if (name == "DeviceGray") return std::make_pair(0, std::size_t(1));
  if (name == "DeviceRGB") return std::make_pair(1, std::size_t(3));
  if (name == "DeviceCMYK") return std::make_pair(2, std::size_t(4));
  if (name == "Separation") return std::make_pair(5, std::size_t(1));
  return std::nullopt;
}

// A member of the wrong type reads as absent, so an alpha sent as the string "0.5" counts as no
// alpha.
const velowin::JsonValue* json_member(const velowin::JsonValue& object, const std::string& name, int type) {
  if (object.type != velowin::JsonValue::kObject) return nullptr;
  const velowin::JsonValue* v = velowin::json_find_member(object, name);
  return v && v->type == type ? v : nullptr;
}

// Takes null, so a json_member result can be passed unchecked. The count must match exactly, and
// `out` is written only on success. With count 3, [1.2, -0.1, 0.5] becomes 1, 0, 0.5.
bool read_paint_components(const velowin::JsonValue* value, std::size_t count, std::vector<double>& out) {
  if (!value || value->type != velowin::JsonValue::kArray || value->items.size() != count) return false;
  std::vector<double> comps;
  for (const velowin::JsonValue& item : value->items) {
    // Tested before the clamp, which would turn an infinity into a plausible 0 or 1 and cannot be
    // relied on to remove a NaN.
    if (item.type != velowin::JsonValue::kNumber || !std::isfinite(item.number)) return false;
    comps.push_back(std::clamp(item.number, 0.0, 1.0));
  }
  out = std::move(comps);
  return true;
}

// The colour of bare paper: full light in gray and RGB, zero ink in CMYK. It is where a spot ink's
// tint ramp starts.
std::vector<double> no_ink_components(int family) {
  if (family == 0) return {1};
  if (family == 1) return {1, 1, 1};
  if (family == 2) return {0, 0, 0, 0};
  return {};
}

// Blends in a straight line from c0 at tint 0 to c1 at tint 1. From RGB 1, 1, 1 to 1, 0, 0, a tint
// of 0.25 gives 1, 0.75, 0.75. The closure owns both vectors, so it can outlive the call.
colr::TintFn lerp_tint(std::vector<double> c0, std::vector<double> c1) {
  return [c0 = std::move(c0), c1 = std::move(c1)](const double* in, int n_in, double* out, int n_out) {
    const double t = n_in > 0 && in ? in[0] : 0;
    for (int i = 0; i < n_out; ++i) {
      // Components past the end of either vector count as 0, so a larger n_out never reads out of
      // bounds.
      const double a = std::size_t(i) < c0.size() ? c0[std::size_t(i)] : 0;
      const double b = std::size_t(i) < c1.size() ? c1[std::size_t(i)] : 0;
      out[i] = a + t * (b - a);
    }
  };
}

bool Document::applyPaintToSelectionJSON(const std::string& json, std::optional<std::string>* refusal) {
  // Cleared first, so a reason found after the call belongs to this request.
  if (refusal) refusal->reset();
  if (json.empty() || !ensureScene()) return false;
  velowin::JsonValue request;
  std::string parseError;
  if (!velowin::json_parse(json, &request, &parseError) || request.type != velowin::JsonValue::kObject) return false;
  using J = velowin::JsonValue;
  const J* targetValue = json_member(request, "target", J::kString);
  // Any other target, or none, means fill.
  const bool stroke = targetValue && targetValue->text == "stroke";
  const J* spaceValue = json_member(request, "space", J::kString);
  const J* alphaValue = json_member(request, "alpha", J::kNumber);
  const J* labelValue = json_member(request, "label", J::kString);
  if (!spaceValue && !alphaValue) return false;
  std::string label = labelValue ? labelValue->text : std::string();
  if (label.empty()) label = spaceValue ? (stroke ? "Stroke Color" : "Fill Color") : "Opacity";
  const auto parsedSpace = spaceValue ? parse_paint_space(spaceValue->text) : std::nullopt;
  // An unknown space is not refused yet: the text path reports it with a reason, the element path
  // by returning false.
  const bool supported = parsedSpace.has_value();
  const int family = supported ? parsedSpace->first : -1;
  const std::size_t count = supported ? parsedSpace->second : 0;

  // Marked text, or a caret while no annotation is selected, takes the colour as text colour.
  if (spaceValue && (hasTextSelection() || (textCaret.glyph >= 0 && selectedAnnotObject == 0))) {
    auto refuse = [refusal](const std::string& why) {
      if (refusal) *refusal = why;
      return false;
    };
    if (stroke) return refuse("text-stroke-unsupported");
    if (!supported) return refuse("paint-space-unsupported");
    if (family == 5) return refuse("text-spot-unsupported");
    colr::ColorSpec color;
    color.family = static_cast<colr::SpecFamily>(family);
    if (!read_paint_components(json_member(request, "comps", J::kArray), count, color.comps))
      return refuse("paint-comps-invalid");
    std::string reason;
    // 1 means the colour was applied. Otherwise a reason from the restyling wins over the two
    // general ones below.
    const int result = restyleMarkedText(0, 0, &color, "", &reason);
    if (result == 1) return true;
    if (!reason.empty()) {
      log_line(string_printf("PDF CO-1192: text colour refused (%s) \xE2\x80\x94 the document was left unchanged.",
                             reason.c_str()));
      return refuse(reason);
    }
    return refuse(result == 0 ? "no-text-marked" : "text-unsupported");
  }

  std::vector<double> comps, altComps;
  std::optional<std::pair<int, std::size_t>> altSpace;
  std::string ink, display;
  double r = 0, g = 0, b = 0;
  if (spaceValue) {
    if (!supported || !read_paint_components(json_member(request, "comps", J::kArray), count, comps)) return false;
    colr::ColorSpec color;
    color.family = static_cast<colr::SpecFamily>(family);
    color.comps = comps;
    bool inkFound = false;
    if (family == 5) {
      const J* inkValue = json_member(request, "ink", J::kString);
      if (!inkValue || inkValue->text.empty()) return false;
      ink = inkValue->text;
      color.colorants = {ink};
      std::vector<pdfm::DocInk> inks;
      {
        // Held only while the ink list is gathered; the search below works on the local list.
        std::lock_guard lock(*documentMutex);
        inks = pdfm::document_inks(*pdfDoc, nullptr);
      }
      for (const pdfm::DocInk& known : inks)
        if (known.name == ink) {
          // The document's own definition of the ink comes before the request's "alt", which
          // serves for display only when the name is not found.
          color.base = std::make_shared<colr::ColorSpec>(known.alternate);
          if (known.tint) color.tint = known.tint;
          inkFound = true;
          break;
        }
    }
    if (const J* alt = json_member(request, "alt", J::kObject)) {
      const J* altName = json_member(*alt, "space", J::kString);
      altSpace = altName ? parse_paint_space(altName->text) : std::nullopt;
      // Checked even when the ink is already known, so a malformed "alt" fails the whole request.
      // A spot space cannot serve as the alternate.
      if (!altSpace || altSpace->first == 5 ||
          !read_paint_components(json_member(*alt, "comps", J::kArray), altSpace->second, altComps))
        return false;
      if (family == 5 && !inkFound) {
        auto base = std::make_shared<colr::ColorSpec>();
        base->family = static_cast<colr::SpecFamily>(altSpace->first);
        base->comps = altComps;
        color.base = base;
        // The "alt" components are taken as the ink at full tint, and lighter tints fade towards
        // bare paper.
        color.tint = lerp_tint(no_ink_components(altSpace->first), altComps);
        inkFound = true;
      }
    }
    // Without a definition from the document or the request, there is nothing to compute a display
    // colour from.
    if (family == 5 && !inkFound) return false;
    std::uint32_t rgba = 0;
    {
      // The converter is shared, hence its own mutex; the document mutex has been let go by now.
      std::lock_guard<std::mutex> lock(colour_converter_mutex());
      colour_converter().convert(color, &rgba);
    }
    display = string_printf("#%02x%02x%02x", colr::rgba_r(rgba), colr::rgba_g(rgba), colr::rgba_b(rgba));
    r = colr::rgba_r(rgba) / 255.0;
    g = colr::rgba_g(rgba) / 255.0;
    b = colr::rgba_b(rgba) / 255.0;
  }
  double alpha = 1;
  if (alphaValue) {
    if (!std::isfinite(alphaValue->number)) return false;
    alpha = std::clamp(alphaValue->number, 0.0, 1.0);
  }

  std::vector<std::uint64_t> chosen = lumo_editableSelection();
  if (chosen.empty() && !selectedElementId.empty())
    if (const svgscene::Node* n = find_node_by_oid(scene->root, selectedElementId)) chosen.push_back(n->id);
  if (chosen.empty()) {
    // An annotation takes only a colour here, so a request with alpha alone ends.
    if (!spaceValue || selectedAnnotObject == 0) return false;
    std::string reason;
    const bool done = recolorSelectedAnnotation(r, g, b, !stroke, &reason);
    if (!done && !reason.empty())
      log_line(string_printf("PDF CO-1626: annotation swatch refused \xE2\x80\x94 %s", reason.c_str()));
    return done;
  }

  const std::string painted = stroke ? "stroke" : "fill";
  std::vector<std::uint64_t> kept;
  for (std::uint64_t id : chosen) {
    const svgscene::Node* n = std::as_const(*scene).find(id);
    const svgscene::Attr* p = n ? svgscene::find_attr(*n, painted) : nullptr;
    // Only an element that already has this paint is recoloured: a stroke request gives no outline
    // to a shape without one.
    if (p && p->value != "none") kept.push_back(id);
  }
  // Left before begin_change, so a request that fits no element commits no empty change.
  if (kept.empty()) return false;
  const std::string se = "se:" + painted;
  svgscene::SceneTransaction tx = scene->begin_change(label);
  for (std::uint64_t id : kept) {
    if (spaceValue) {
      tx.set_attr(id, painted, display);
      if (family == 1) {
        // The hex paint stands alone for RGB. Attributes left from an earlier CMYK or spot colour
        // would contradict it, so they are removed.
        for (const char* suffix : {"-space", "-comps", "-ink", "-alt"}) tx.set_attr(id, se + suffix, std::nullopt);
      } else {
        tx.set_attr(id, se + "-space", spaceValue->text);
        tx.set_attr(id, se + "-comps", comps_text(comps));
        if (family == 5) {
          tx.set_attr(id, se + "-ink", ink);
          if (altSpace)
            tx.set_attr(id, se + "-alt", color_space_name(altSpace->first) + " " + comps_text(altComps));
          else
            tx.set_attr(id, se + "-alt", std::nullopt);
        } else {
          // Clears what a spot colour may have left when the element moves to gray or CMYK.
          tx.set_attr(id, se + "-ink", std::nullopt);
          tx.set_attr(id, se + "-alt", std::nullopt);
        }
      }
    }
    if (alphaValue) {
      // Full opacity is SVG's default, so the attribute is dropped rather than written as 1.
      if (alpha == 1)
        tx.set_attr(id, painted + "-opacity", std::nullopt);
      else
        tx.set_attr(id, painted + "-opacity", pdfc::format_number(alpha));
    }
  }
  // The whole choice stays selected, including elements skipped for having no such paint.
  tx.set_selection(chosen);
  scene->commit_change(tx);
  return true;
}

}  // namespace velo
