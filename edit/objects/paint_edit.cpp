/*
 * Changes the colour or opacity of one path by writing graphics state operators for it, and
 * resolves the page resource those operators name. An edit locates the object, checks that it
 * paints the requested side, finds or authors a colour space or ExtGState, and hands the operator
 * text to apply_state_ops with a verifier. The verifier finds the target again by its ordinal
 * among selectable segments, since operator positions can shift, and compares the resolved state
 * with the request. Journal entries for a new or newly attached resource travel with the operator
 * edit. Failures come back as a WbResult refusal.
 */
#include "edit/objects/paint_edit.h"

#include <cmath>
#include <exception>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "edit/objects/authoring.h"
#include "edit/objects/colour_ops.h"
#include "edit/objects/prepare.h"
#include "edit/objects/verify.h"
#include "pdf/model/format_number.h"

namespace pdfw {
namespace {

using pdfc::SegmentKind;

const char* kind_name(SegmentKind kind) { return pdfc::segment_kind_name(kind); }

// The checks paint, opacity and width edits share on the located object: a Path that paints the
// side being edited. Texts: what is said of text, and what of other kinds after their name.
bool paints_side(const pdfc::Segment& seg, bool fill, bool stroke, const char* text_detail, const char* other_detail,
                 WbResult& result) {
  if (seg.kind == SegmentKind::Text) {
    result = WbResult::refused(Refusal::unsupported_paint, text_detail);
    return false;
  }
  if (seg.kind != SegmentKind::Path) {
    result = WbResult::refused(Refusal::unsupported_paint, std::string(kind_name(seg.kind)) + other_detail);
    return false;
  }
  // A side is tested only when its flag is set. The callers here set exactly one, so a path that
  // only fills is refused for a stroke edit and accepted for a fill edit.
  if (fill && !pdfc::paint_op_fills(seg.paint_op)) {
    result = WbResult::refused(Refusal::unsupported_paint, "object does not fill");
    return false;
  }
  if (stroke && !pdfc::paint_op_strokes(seg.paint_op)) {
    result = WbResult::refused(Refusal::unsupported_paint, "object does not stroke");
    return false;
  }
  return true;
}

// The target path in the candidate, or null with the refusal set.
const pdfc::Segment* target_path(const pdfc::Segmentation& segs, int32_t ordinal, WbResult& r) {
  // An ordinal that now leads nowhere, or to another kind of object, means the edit changed how
  // the page segments, so the candidate is rejected.
  const pdfc::Segment* s = selectable_at(segs, ordinal);
  if (!s || s->kind != SegmentKind::Path) {
    r = WbResult::refused(Refusal::verify_failed, "target did not re-segment as the same Path");
    return nullptr;
  }
  return s;
}

// Family table: the component count a family needs (0 for "no rule" or a variable count).
size_t required_components(colr::SpecFamily family) {
  // ICCBased and DeviceN fall to 0 because author_paint_space checks them itself: 1, 3 or 4
  // components for a profile, one per colorant for DeviceN.
  switch (family) {
    case colr::SpecFamily::Gray: return 1;
    case colr::SpecFamily::Rgb: return 3;
    case colr::SpecFamily::Cmyk: return 4;
    case colr::SpecFamily::Lab: return 3;
    case colr::SpecFamily::Separation: return 1;
    default: return 0;
  }
}

const char* spec_kind_name(colr::SpecFamily family) {
  switch (family) {
    case colr::SpecFamily::IccProfile: return "ICCBased";
    case colr::SpecFamily::Lab: return "Lab";
    default: return "Unknown";
  }
}

std::string with_slash(const std::string& name) { return !name.empty() && name[0] != '/' ? "/" + name : name; }

}  // namespace

// Counts only selectable kinds, so inserted state operators do not renumber the target. With
// segments selectable, other, selectable, position 2 gives ordinal 1, and selectable_at(segs, 1)
// returns that third segment. A position past the end counts the whole list.
int32_t selectable_ordinal(const std::vector<pdfc::Segment>& segments, int32_t position) {
  int32_t n = 0;
  for (int32_t i = 0; i < position && static_cast<size_t>(i) < segments.size(); ++i)
    if (is_content_object_kind(segments[static_cast<size_t>(i)].kind)) ++n;
  return n;
}

const pdfc::Segment* selectable_at(const pdfc::Segmentation& segs, int32_t ordinal) {
  if (ordinal < 0) return nullptr;
  // The kind test comes first so that ordinal drops only on selectable segments; the match is the
  // one met while it stands at 0.
  for (const pdfc::Segment& s : segs.segments)
    if (is_content_object_kind(s.kind) && ordinal-- == 0) return &s;
  return nullptr;
}

std::vector<std::string> colorant_names(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const std::string& n : names) out.push_back(with_slash(n));
  return out;
}

// Builds a tint transform that runs from C0 at no ink to C1 at full ink in a device alternate
// space. The text is written only on success, and the reason only on failure.
bool author_separation_space(const colr::ColorSpec& colour, std::string* text, std::string* reason) {
  if (colour.colorants.size() != 1 || colour.colorants[0].empty() || colour.colorants[0] == "/") {
    *reason = "the colour names no single colorant";
    return false;
  }
  if (!colour.base) {
    *reason = "the colour names no alternate space to express the ink in";
    return false;
  }
  const colr::ColorSpec& alt = *colour.base;
  const char* alt_name = nullptr;
  std::vector<double> c0;
  // C0 is the unprinted colour: the additive spaces Gray and RGB express it as ones, CMYK as
  // zeros. Its length also fixes how many C1 components are needed.
  switch (alt.family) {
    case colr::SpecFamily::Gray: alt_name = "/DeviceGray"; c0 = {1}; break;
    case colr::SpecFamily::Rgb: alt_name = "/DeviceRGB"; c0 = {1, 1, 1}; break;
    case colr::SpecFamily::Cmyk: alt_name = "/DeviceCMYK"; c0 = {0, 0, 0, 0}; break;
    default:
      *reason = "a new spot colour space needs a DeviceGray, DeviceRGB or DeviceCMYK alternate";
      return false;
  }
  std::vector<double> c1(c0.size(), 0.0);
  // The tint function takes precedence and is sampled at full ink only, so any curve it has
  // between the ends is not carried into the new space. Without one, the alternate's own
  // components serve as the full-ink colour, provided their count matches.
  if (colour.tint) {
    const double full = 1.0;
    colour.tint(&full, 1, c1.data(), static_cast<int>(c1.size()));
  } else if (alt.comps.size() == c1.size()) {
    c1 = alt.comps;
  } else {
    *reason = "the colour carries neither a tint function nor full-tint alternate components";
    return false;
  }
  // A tint function may return NaN or infinity, which have no PDF number form, so this is checked
  // before any text is built.
  for (double v : c1) {
    if (!std::isfinite(v)) {
      *reason = "full-tint components are non-finite";
      return false;
    }
  }
  // Going through a QPDF name object escapes characters a PDF name cannot hold directly: Deep Blue
  // becomes /Deep#20Blue.
  const std::string name = QPDFObjectHandle::newName(with_slash(colour.colorants[0])).unparse();
  std::string out = "[ /Separation " + name + " " + alt_name + " << /FunctionType 2 /Domain [ 0 1 ] /C0 [";
  for (double v : c0) out += " " + pdfc::format_number(v);
  out += " ] /C1 [";
  for (double v : c1) out += " " + pdfc::format_number(v);
  // An exponent of 1 makes the blend linear: with C0 0 0 0 0 and C1 0 1 0.5 0, a tint of 0.5 gives
  // 0 0.5 0.25 0.
  out += " ] /N 1 >> ]";
  *text = std::move(out);
  return true;
}

// Tries sources in a fixed order: device families need no resource; then the hint; then, for
// Separation and DeviceN, a matching space on the page; then, for Separation alone, the document's
// own definition and finally a newly authored one. The out parameter is assigned only on success.
bool author_paint_space(pdfm::Doc& doc, int page, const pdfm::PageRec& rec, const colr::ColorSpec& colour,
                        const std::string& cs_hint, PaintSpace* out, WbResult& result) {
  auto refuse = [&](Refusal code, const std::string& detail) {
    result = WbResult::refused(code, detail);
    return false;
  };
  // Starting from the emptiness test makes a colour with no components fail the same check as one
  // holding NaN or infinity.
  bool finite = !colour.comps.empty();
  for (double v : colour.comps) finite = finite && std::isfinite(v);
  if (!finite) return refuse(Refusal::unsupported_paint, "colour components are empty or non-finite");

  const colr::SpecFamily family = colour.family;
  const int32_t code = static_cast<int32_t>(family);
  const size_t n = colour.comps.size();
  PaintSpace space;
  switch (family) {
    // Device colours return with an empty name, no scn and no journal entries; a hint is not
    // consulted for them.
    case colr::SpecFamily::Gray:
    case colr::SpecFamily::Rgb:
    case colr::SpecFamily::Cmyk:
      if (!check_component_count(colour, required_components(family), result)) return false;
      *out = std::move(space);
      return true;
    case colr::SpecFamily::IccProfile:
      if (n != 1 && n != 3 && n != 4) return refuse(Refusal::unsupported_paint, "ICCBased component count must be 1, 3 or 4");
      break;
    case colr::SpecFamily::Lab:
    case colr::SpecFamily::Separation:
      if (!check_component_count(colour, required_components(family), result)) return false;
      break;
    case colr::SpecFamily::DeviceN:
      // DeviceN takes one component per colorant, so without colorants there is no count to check
      // against: two inks need exactly two tints.
      if (colour.colorants.empty()) return refuse(Refusal::unsupported_paint, "the DeviceN colour names no colorants");
      if (!check_component_count(colour, colour.colorants.size(), result)) return false;
      break;
    case colr::SpecFamily::Indexed:
      return refuse(Refusal::unsupported_paint,
                    "an indexed colour cannot be written back: the colour gives its base components, not its "
                    "palette index");
    default:
      break;
  }
  space.uses_scn = code == 3 || code == 5 || code == 6;
  const std::vector<std::string> names = colorant_names(colour.colorants);
  const pdfc::CsSpace kind = cs_space_of_family(code);
  const pdfi::ResMap& spaces = rec.resources().colorspace;

  // A hint is binding: if it is absent from the page or does not fit the colour, the edit is
  // refused rather than falling back to another space.
  if (!cs_hint.empty()) {
    const std::string name = with_slash(cs_hint);
    auto it = spaces.find(name);
    if (it == spaces.end())
      return refuse(Refusal::resource_missing, "cs hint '" + name + "' is not a /ColorSpace resource on this page");
    std::string why;
    if (!colour_space_matches(kind, colour.comps, names, it->second.handle, &why))
      return refuse(Refusal::resource_missing,
                    "cs hint '" + name + "' does not match the requested colour (" + why + ")");
    space.name = name;
    *out = std::move(space);
    return true;
  }

  if (family == colr::SpecFamily::Separation || family == colr::SpecFamily::DeviceN) {
    if (names.empty()) return refuse(Refusal::unsupported_paint, "the colour names no colorants");
    for (const auto& [name, ref] : spaces) {
      // The first space in map order that matches family, components and colorants is reused, so
      // repeated edits with the same ink do not add resources.
      if (!colour_space_matches(kind, colour.comps, names, ref.handle, nullptr)) continue;
      space.name = name;
      *out = std::move(space);
      return true;
    }
    if (family == colr::SpecFamily::DeviceN)
      return refuse(Refusal::resource_missing,
                    "no colour space of the page defines these colorants, and a DeviceN space cannot be made from "
                    "a single colour");
  } else {
    return refuse(Refusal::resource_missing,
                  std::string(spec_kind_name(family)) +
                      " colours can only be set in a colour space the page already has: name it as the hint");
  }

  // A Separation the page lacks: attach the document's own definition, or mint one.
  const std::string colorant = names.empty() || names[0].size() < 2 ? std::string("?") : names[0].substr(1);
  // The name is chosen against the page's existing colour spaces, so the new binding cannot
  // replace one that other content uses.
  space.name = free_resource_name(spaces, kColourSpaceNamePrefix);
  int number = 0, generation = 0;
  if (find_separation_space(doc, names[0], &number, &generation)) {
    // The page is bound to the existing indirect object, so it shares the document's single
    // definition of the ink instead of getting a second one under the same name.
    pdfm::ResourceRef binding;
    binding.ref = QPDFObjGen(number, generation);
    binding.handle = doc.qpdf->getObject(number, generation);
    std::string why;
    // Finding the colorant by name is not enough; a definition that does not match the requested
    // colour is refused, and no competing one is authored.
    if (!colour_space_matches(kind, colour.comps, names, binding.handle, &why))
      return refuse(Refusal::resource_missing,
                    "the document defines /Separation '" + colorant +
                        "' but it does not match the requested colour (" + why + ")");
    space.entries.push_back(resource_entry(rec, page, pdfm::kResColorSpace, space.name, binding, -1, binding.ref));
    *out = std::move(space);
    return true;
  }
  std::string text, why;
  if (!author_separation_space(colour, &text, &why))
    return refuse(Refusal::resource_missing, "cannot author /Separation '" + colorant + "': " + why);
  std::string error;
  // The authored text is parsed while minting, and the resulting entries are collected in
  // space.entries for the caller to commit along with the operators.
  if (!mint_resource(doc, page, rec, pdfm::kResColorSpace, space.name, text, "pdfw::paint", &space.entries, &error))
    return refuse(Refusal::verify_failed, "authored /Separation body did not parse: " + error);
  *out = std::move(space);
  return true;
}

// Shared body of the fill and stroke colour edits; fill selects the paint that is read, the
// operators written and the value verified. The checks run before any colour space is looked for,
// so a refused object leads to no resource work.
WbResult set_paint_impl(pdfm::Doc& doc, int page, const std::string& oid, const colr::ColorSpec& colour,
                        const std::string& cs_hint, bool fill) {
  Prepared prep;
  WbResult result;
  if (!locate_object(doc, page, oid, prep, result)) return result;
  const pdfc::Segment& seg = prep.segs.segments[static_cast<size_t>(prep.target)];
  if (!paints_side(seg, fill, !fill,
                   "the colour of text is changed by restyling the text: its colour operators sit inside the text "
                   "object",
                   " has no paint operators to edit", result))
    return result;
  // Both the space kind and the pattern name are tested, so either sign of a pattern is enough to
  // refuse.
  const pdfc::Paint& current = fill ? seg.state.fill : seg.state.stroke;
  if (current.kind == pdfc::CsSpace::Pattern || !current.pattern.empty())
    return WbResult::refused(Refusal::unsupported_paint,
                             "the object is painted with a pattern, which cannot be replaced by a plain colour");

  PaintSpace space;
  if (!author_paint_space(doc, page, *prep.page, colour, cs_hint, &space, result)) return result;
  const std::string text = colour_operator_text(colour, PageColourSpace{space.name, space.uses_scn}, fill);

  // Taken from the segmentation before the edit; the verifier uses it to find the same object in
  // the candidate.
  const int32_t ordinal = selectable_ordinal(prep.segs.segments, prep.target);
  const pdfc::CsSpace kind = cs_space_of_family(static_cast<int32_t>(colour.family));
  const std::string name = space.name;
  const std::vector<double> comps = colour.comps;
  // Captures copies of plain values, so the check does not depend on space or on the caller's
  // colour.
  FamilyVerifier check = [=](const pdfc::ContentList&, const pdfc::Segmentation& segs, WbResult& r) {
    const pdfc::Segment* s = target_path(segs, ordinal, r);
    if (!s) return false;
    const pdfc::Paint& p = fill ? s->state.fill : s->state.stroke;
    // The resource name is compared as well as the numbers, because equal components in another
    // space are a different colour. For device families the expected name is empty.
    if (p.kind != kind || p.cs_name != name || !same_numbers(p.comps, comps)) {
      r = WbResult::refused(Refusal::verify_failed, "target's resolved colour is not the requested one");
      return false;
    }
    return true;
  };
  // A null entry list says that no resource has to be added, as when a page space is reused or a
  // device colour is set.
  return apply_state_ops(doc, page, prep, text, fill ? StateKind::fill_colour : StateKind::stroke_colour,
                         fill ? "Set Fill Color" : "Set Stroke Color", check,
                         space.entries.empty() ? nullptr : &space.entries);
}

WbResult set_fill_paint(pdfm::Doc& doc, int page, const std::string& oid, const colr::ColorSpec& colour,
                        const std::string& cs_hint) {
  return set_paint_impl(doc, page, oid, colour, cs_hint, true);
}

WbResult set_stroke_paint(pdfm::Doc& doc, int page, const std::string& oid, const colr::ColorSpec& colour,
                          const std::string& cs_hint) {
  return set_paint_impl(doc, page, oid, colour, cs_hint, false);
}

// Opacity has no operator of its own in PDF; it is set by naming an ExtGState resource with gs.
// This reuses one from the page if it sets just this alpha, and otherwise mints one.
WbResult set_alpha_impl(pdfm::Doc& doc, int page, const std::string& oid, double alpha, bool fill) {
  Prepared prep;
  WbResult result;
  if (!locate_object(doc, page, oid, prep, result)) return result;
  const pdfc::Segment& seg = prep.segs.segments[static_cast<size_t>(prep.target)];
  if (!paints_side(seg, fill, !fill,
                   "the opacity of text cannot be changed here: its graphics state sits inside the text object",
                   " has no opacity that can be edited", result))
    return result;
  // Written so that 0 and 1 are both accepted; NaN and infinity are caught by the finiteness test,
  // since NaN would pass both range comparisons.
  if (!std::isfinite(alpha) || alpha < 0 || alpha > 1)
    return WbResult::refused(Refusal::unsupported_paint, "alpha must be a finite value in [0, 1]");

  const char* key = fill ? "/ca" : "/CA";
  std::string name;
  for (const auto& [res_name, ref] : prep.page->resources().extgstate) {
    try {
      QPDFObjectHandle dict = doc.mapped_object(ref.handle);
      if (!dict.isDictionary()) continue;
      // An ExtGState applies all its entries at once, so one that also sets a blend mode, line
      // width or the other alpha would change more than was asked. For a fill edit, /ca with /Type
      // qualifies, but /ca with /CA does not.
      bool only_key = true, has_key = false;
      for (const std::string& k : dict.getKeys()) {
        if (k == "/Type") continue;
        if (k == key)
          has_key = true;
        else
          only_key = false;
      }
      if (!only_key || !has_key) continue;
      QPDFObjectHandle v = dict.getKey(key);
      // The value must be a number and is compared with a tolerance, because the stored decimal
      // may differ slightly from the requested double.
      if (!v.isNumber() || !nearly_equal(v.getNumericValue(), alpha)) continue;
      name = res_name;
      break;
    } catch (const std::exception&) {
      // An unreadable ExtGState is skipped; the search goes on and can still end in minting a new
      // one.
      continue;
    }
  }
  std::vector<pdfm::JournalEntry> entries;
  // An empty name here means that no resource was reusable; entries stays empty unless this branch
  // runs.
  if (name.empty()) {
    name = free_resource_name(prep.page->resources().extgstate, kExtGStateNamePrefix);
    const std::string text = std::string("<< /Type /ExtGState ") + key + " " + pdfc::format_number(alpha) + " >>";
    std::string error;
    if (!mint_resource(doc, page, *prep.page, pdfm::kResExtGState, name, text, "pdfw::opacity", &entries, &error))
      return WbResult::refused(Refusal::verify_failed, "authored ExtGState body did not parse: " + error);
  }

  const int32_t ordinal = selectable_ordinal(prep.segs.segments, prep.target);
  // The opposite alpha and the blend mode are recorded before the edit, so the verifier can prove
  // that they did not move.
  const double other = fill ? seg.state.stroke_alpha : seg.state.fill_alpha;
  const std::string blend = seg.state.blend_mode;
  FamilyVerifier check = [=](const pdfc::ContentList&, const pdfc::Segmentation& segs, WbResult& r) {
    const pdfc::Segment* s = target_path(segs, ordinal, r);
    if (!s) return false;
    // Reads the same side that was edited: the fill alpha for a fill edit, the stroke alpha
    // otherwise.
    if (!nearly_equal(fill ? s->state.fill_alpha : s->state.stroke_alpha, alpha)) {
      r = WbResult::refused(Refusal::verify_failed, "target's resolved alpha is not the requested one");
      return false;
    }
    // This catches side effects: if fill alpha goes from 1 to 0.5 while stroke alpha was 0.8, the
    // candidate must still resolve stroke alpha to 0.8 and keep the same blend mode.
    if (!nearly_equal(fill ? s->state.stroke_alpha : s->state.fill_alpha, other) || s->state.blend_mode != blend) {
      r = WbResult::refused(Refusal::verify_failed, "the edit disturbed the object's other alpha/blend");
      return false;
    }
    return true;
  };
  return apply_state_ops(doc, page, prep, name + " gs\n", StateKind::ext_gstate,
                         fill ? "Set Fill Opacity" : "Set Stroke Opacity", check,
                         entries.empty() ? nullptr : &entries);
}

WbResult set_fill_alpha(pdfm::Doc& doc, int page, const std::string& oid, double alpha) {
  return set_alpha_impl(doc, page, oid, alpha, true);
}

WbResult set_stroke_alpha(pdfm::Doc& doc, int page, const std::string& oid, double alpha) {
  return set_alpha_impl(doc, page, oid, alpha, false);
}

}  // namespace pdfw
