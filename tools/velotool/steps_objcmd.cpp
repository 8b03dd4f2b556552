// Edit steps of the object commands and paint edits (page space is y down from the shown page's
// top-left; user space is PDF's):
//   {"op":"move","oid":ID,"dx":..,"dy":..}
//   {"op":"resize","oid":ID,"sx":..,"sy":..,"ax":..,"ay":..}      anchor (ax, ay) stays put
//   {"op":"transform","oid":ID,"matrix":[a,b,c,d,e,f]}           user space
//   {"op":"restack","oid":ID,"to":"front"|"forward"|"backward"|"back"}
//   {"op":"set-fill"|"set-stroke","oid":ID,"color":"#rrggbb"}
//       or with "space" (DeviceGray DeviceRGB DeviceCMYK ICCBased Lab Separation DeviceN Indexed),
//       "comps":[..], "ink":"name" or ["name",..], "alt":{"space":..,"comps":[full ink]}, "cs":"/CS0"
//   {"op":"set-opacity","oid":ID,"side":"fill"|"stroke","alpha":..}
//   {"op":"set-stroke-width","oid":ID,"width":..}
//   {"op":"set-path","oid":ID,"d":"M x y L x y C x1 y1 x2 y2 x y Z"}   user space, absolute
//   {"op":"restyle-text","page":N,"find":"World","nth":1,"font":"DejaVu Sans","size":12,
//    "color":"#rrggbb"}   any of font, size (on the page) and colour; the nth match (from 1) of
//    "find" in the page's text, inside one text object; the entry adds "oid" and "font_name"
// Entries carry "label", "state_edit" where state operators were placed (1 replaced, 2 inserted
// before, 3 wrapped) and the object's "hit" after move, resize and restack.
#include <cctype>
#include <charconv>
#include <memory>
#include <mutex>
#include <string>

#include "edit/objects/object_commands.h"
#include "edit/objects/paint_edit.h"
#include "edit/objects/prepare.h"
#include "edit/objects/restyle_text.h"
#include "edit/objects/transform.h"
#include "pdf/text/installed_font.h"
#include "pdf/text/page_text.h"
#include "tools/velotool/edit_steps.h"
#include "tools/velotool/object_step_args.h"

namespace velotool {
namespace {

using velowin::JsonValue;

// The ordinal of `oid` in the page's hit list, or -1.
int32_t ordinal_of(EditSession& s, int page, const std::string& oid) {
  // The page's hits are listed anew on each call, so the ordinal fits the page as it stands after
  // earlier steps. An ordinal kept from before an edit could point at another object.
  for (const pdfm::ObjectHit& h : pdfw::list_object_hits(s.doc(), page))
    if (h.oid == oid) return h.ordinal;
  return -1;
}

// An empty array succeeds with an empty vector, so a caller that needs a certain count must check
// it, as transform_step does. On failure *out may hold the numbers before the bad item and must
// not be used.
bool numbers_of(const JsonValue* v, std::vector<double>* out) {
  if (!v || v->type != JsonValue::kArray) return false;
  out->clear();
  for (const JsonValue& item : v->items) {
    if (item.type != JsonValue::kNumber) return false;
    out->push_back(item.number);
  }
  return true;
}

bool family_of(const std::string& name, colr::SpecFamily* out) {
  static const std::pair<const char*, colr::SpecFamily> kNames[] = {
      {"DeviceGray", colr::SpecFamily::Gray},       {"DeviceRGB", colr::SpecFamily::Rgb},
      {"DeviceCMYK", colr::SpecFamily::Cmyk},       {"ICCBased", colr::SpecFamily::IccProfile},
      {"Lab", colr::SpecFamily::Lab},               {"Separation", colr::SpecFamily::Separation},
      {"DeviceN", colr::SpecFamily::DeviceN},       {"Indexed", colr::SpecFamily::Indexed}};
  // Names are compared exactly, case included, and *out is left alone when none matches.
  for (const auto& [n, f] : kNames) {
    if (name == n) {
      *out = f;
      return true;
    }
  }
  return false;
}

// The colour of a paint step; false after refusing it.
bool colour_of(const JsonValue& step, colr::ColorSpec* out, std::string* hint, StepResult& result) {
  std::string text;
  // "color" wins when both forms are given: the function returns from this branch, so "space",
  // "ink", "alt" and "cs" are then not looked at.
  if (step_string(step, "color", &text)) {
    double rgb[3];
    if (!parse_hex_colour(text, rgb)) {
      result.refuse("bad-step", "\"color\" must be #rrggbb");
      return false;
    }
    out->family = colr::SpecFamily::Rgb;
    out->comps.assign(rgb, rgb + 3);
    return true;
  }
  std::string space;
  if (!need_string(step, "space", &space, result)) return false;
  if (!family_of(space, &out->family) || !numbers_of(velowin::json_find_member(step, "comps"), &out->comps)) {
    result.refuse("bad-step", "give \"color\" as #rrggbb, or a known \"space\" with \"comps\" as numbers");
    return false;
  }
  // "ink" may be one name or a list, and both end in the same vector: "Gold" gives one colorant,
  // ["Cyan","Gold"] gives two in that order.
  if (const JsonValue* ink = velowin::json_find_member(step, "ink")) {
    if (ink->type == JsonValue::kString) out->colorants.push_back(ink->text);
    if (ink->type == JsonValue::kArray)
      for (const JsonValue& n : ink->items)
        if (n.type == JsonValue::kString) out->colorants.push_back(n.text);
  }
  if (const JsonValue* alt = velowin::json_find_member(step, "alt")) {
    // The alternate is itself a full ColorSpec, built completely before it is attached, so `out`
    // never points to a half-read base.
    auto base = std::make_shared<colr::ColorSpec>();
    std::string alt_space;
    if (!step_string(*alt, "space", &alt_space) || !family_of(alt_space, &base->family) ||
        !numbers_of(velowin::json_find_member(*alt, "comps"), &base->comps)) {
      result.refuse("bad-step", "\"alt\" must be {\"space\":..,\"comps\":[..]} with the full-ink colour");
      return false;
    }
    out->base = std::move(base);
  }
  // "cs" is optional, so the outcome of this read is ignored and an absent one leaves the hint
  // empty.
  step_string(step, "cs", hint);
  return true;
}

// SVG-style absolute path data with M, L, C and Z.
bool parse_path_data(const std::string& d, pdfw::PathGeometry* out) {
  size_t i = 0;
  auto skip = [&] {
    while (i < d.size() && (std::isspace(static_cast<unsigned char>(d[i])) || d[i] == ',')) ++i;
  };
  // from_chars does not skip leading blanks, hence the skip() first. It stops at the first
  // character that cannot belong to the number, so "10-5" reads as 10 and then -5 without a
  // separator. On failure `i` stays where it was and the whole parse is given up.
  auto number = [&](double* v) {
    skip();
    const auto [end, ec] = std::from_chars(d.data() + i, d.data() + d.size(), *v);
    if (ec != std::errc()) return false;
    i = static_cast<size_t>(end - d.data());
    return true;
  };
  out->clear();
  // Each round reads one command letter and its points: "M 10 20 L 30 40 Z" yields verb 0 with
  // (10,20), verb 1 with (30,40) and verb 3 with no points. The letter must be repeated for each
  // element: in "L 1 2 3 4" the 3 is met where a letter is due and the data is refused, as are
  // lower-case letters. An empty string gives an empty path and returns true.
  for (skip(); i < d.size(); skip()) {
    pdfw::PathElement e;
    const char c = d[i++];
    int points = 0;
    switch (c) {
      case 'M': e.verb = 0; points = 1; break;
      case 'L': e.verb = 1; points = 1; break;
      case 'C': e.verb = 2; points = 3; break;
      case 'Z': e.verb = 3; break;
      default: return false;
    }
    // The points fill x[0..2] and y[0..2] in reading order, so for C the end point comes last, at
    // index 2.
    for (int k = 0; k < points; ++k)
      if (!number(&e.x[k]) || !number(&e.y[k])) return false;
    out->push_back(e);
  }
  return true;
}

void move_step(EditSession& s, const JsonValue& step, StepResult& result) {
  std::string oid;
  int page = -1;
  double dx = 0, dy = 0;
  if (!need_oid(s, step, "oid", &oid, &page, result) || !need_number(step, "dx", &dx, result) ||
      !need_number(step, "dy", &dy, result))
    return;
  // ordinal_of is an argument, so it runs before the move and gives the object's place on the
  // unmoved page.
  report_command(pdfw::move_object(s.doc(), page, oid, ordinal_of(s, page, oid), dx, dy), result);
}

void resize_step(EditSession& s, const JsonValue& step, StepResult& result) {
  std::string oid;
  int page = -1;
  // These initial values are placeholders: all four numbers are required, so a step that leaves
  // out the anchor is refused and not scaled about (0, 0).
  double sx = 1, sy = 1, ax = 0, ay = 0;
  if (!need_oid(s, step, "oid", &oid, &page, result) || !need_number(step, "sx", &sx, result) ||
      !need_number(step, "sy", &sy, result) || !need_number(step, "ax", &ax, result) ||
      !need_number(step, "ay", &ay, result))
    return;
  report_command(pdfw::resize_object(s.doc(), page, oid, ordinal_of(s, page, oid), sx, sy, ax, ay), result);
}

void transform_step(EditSession& s, const JsonValue& step, StepResult& result) {
  std::string oid;
  int page = -1;
  if (!need_oid(s, step, "oid", &oid, &page, result)) return;
  std::vector<double> m;
  // The size is checked here because numbers_of accepts any length, and m[0] to m[5] are read
  // below.
  if (!numbers_of(velowin::json_find_member(step, "matrix"), &m) || m.size() != 6) {
    result.refuse("bad-step", "\"matrix\" must be six numbers [a,b,c,d,e,f]");
    return;
  }
  report_edit(pdfw::transform_object(s.doc(), page, oid, svgscene::Mat3{m[0], m[1], m[2], m[3], m[4], m[5]}), result);
}

void restack_step(EditSession& s, const JsonValue& step, StepResult& result) {
  std::string oid, to;
  int page = -1;
  if (!need_oid(s, step, "oid", &oid, &page, result) || !need_string(step, "to", &to, result)) return;
  // The position in this table is the code handed to restack_object, from 0 for "front" to 3 for
  // "back", so "backward" passes 2. Reordering the words would change what the steps do.
  static const char* const kWords[] = {"front", "forward", "backward", "back"};
  for (int32_t p = 0; p < 4; ++p) {
    if (to != kWords[p]) continue;
    report_command(pdfw::restack_object(s.doc(), page, oid, p), result);
    return;
  }
  result.refuse("bad-step", "\"to\" must be \"front\", \"forward\", \"backward\" or \"back\"");
}

// Fill and stroke differ in the last call alone; sharing the rest keeps both steps accepting the
// same colour forms and refusing with the same messages.
void paint_step(EditSession& s, const JsonValue& step, StepResult& result, bool fill) {
  std::string oid, hint;
  int page = -1;
  colr::ColorSpec colour;
  if (!need_oid(s, step, "oid", &oid, &page, result) || !colour_of(step, &colour, &hint, result)) return;
  report_edit(fill ? pdfw::set_fill_paint(s.doc(), page, oid, colour, hint)
                   : pdfw::set_stroke_paint(s.doc(), page, oid, colour, hint),
              result);
}

void fill_step(EditSession& s, const JsonValue& step, StepResult& result) { paint_step(s, step, result, true); }
void stroke_step(EditSession& s, const JsonValue& step, StepResult& result) { paint_step(s, step, result, false); }

void opacity_step(EditSession& s, const JsonValue& step, StepResult& result) {
  std::string oid, side;
  int page = -1;
  double alpha = 1;
  if (!need_oid(s, step, "oid", &oid, &page, result) || !need_string(step, "side", &side, result) ||
      !need_number(step, "alpha", &alpha, result))
    return;
  // The side is checked before the call because the choice below tests for "fill" alone and would
  // take any other word as stroke.
  if (side != "fill" && side != "stroke") {
    result.refuse("bad-step", "\"side\" must be \"fill\" or \"stroke\"");
    return;
  }
  report_edit(side == "fill" ? pdfw::set_fill_alpha(s.doc(), page, oid, alpha)
                             : pdfw::set_stroke_alpha(s.doc(), page, oid, alpha),
              result);
}

void width_step(EditSession& s, const JsonValue& step, StepResult& result) {
  std::string oid;
  int page = -1;
  double width = 1;
  if (!need_oid(s, step, "oid", &oid, &page, result) || !need_number(step, "width", &width, result)) return;
  report_edit(pdfw::set_stroke_width(s.doc(), page, oid, width), result);
}

void path_step(EditSession& s, const JsonValue& step, StepResult& result) {
  std::string oid, d;
  int page = -1;
  if (!need_oid(s, step, "oid", &oid, &page, result) || !need_string(step, "d", &d, result)) return;
  pdfw::PathGeometry g;
  // The geometry is used after the whole string has parsed, so a mistake late in "d" refuses the
  // step and leaves the object's path as it was.
  if (!parse_path_data(d, &g)) {
    result.refuse("bad-step", "\"d\" must be absolute path data of M, L, C and Z with numbers");
    return;
  }
  report_edit(pdfw::set_path_geometry(s.doc(), page, oid, g), result);
}

// The nth match (from 1) of `find` in the page's own text, within one text object: its id and
// the span's first and last glyph positions.
bool find_restyle_span(pdfm::Doc& doc, int page, const std::string& find, int64_t nth, std::string* oid,
                       pdfw::TextRestyle* req) {
  const pdfc::Segmentation segs = pdfw::segment_page(doc, page);
  const pdft::PageText text = pdft::extract_page_text(doc, page, &segs);
  for (const pdft::RunGroup& g : text.groups) {
    // The group's key becomes the object id of the result, so a group without one could not be
    // edited, and text inside forms is left out. Matches there do not count towards nth.
    if (g.in_form || g.key.empty()) continue;
    std::string joined;
    std::vector<std::pair<const pdft::Run*, const pdft::Glyph*>> owner;  // per byte of `joined`
    for (const pdft::Run& r : g.runs)
      for (const pdft::Glyph& gl : r.glyphs) {
        joined += gl.text;
        // Keeps `owner` as long as `joined`, so a byte position in the text leads back to its
        // glyph. With glyphs "A" and "fi", `joined` is "Afi" and bytes 1 and 2 both belong to the
        // second glyph; a match on "f" alone therefore takes in the whole "fi" glyph.
        owner.resize(joined.size(), {&r, &gl});
      }
    // The search goes on one byte after the last match, so overlapping matches count: "aa" occurs
    // twice in "aaa". The test for an empty `find` ends the loop at once, which also keeps
    // find.size() - 1 below from wrapping.
    for (size_t at = joined.find(find); at != std::string::npos && !find.empty(); at = joined.find(find, at + 1)) {
      // nth counts down across all groups of the page. With nth = 3 and two matches in the first
      // group it drops to 1 there, and the first match in a later group brings it to 0 and is
      // taken.
      if (--nth > 0) continue;
      const auto [r0, g0] = owner[at];
      const auto [r1, g1] = owner[at + find.size() - 1];
      // byte_end is one past the last glyph's code, so the code's length must be added: a glyph at
      // offset 4 ends at 6 in a composite font, taken as two bytes per code, and at 5 otherwise.
      // The width comes from the last glyph's run, since a match may span runs with different
      // fonts.
      const uint32_t width = r1->font && r1->font->kind == pdft::TextFont::Composite ? 2 : 1;
      *oid = g.key;
      req->op_first = r0->op_index;
      req->elem_first = static_cast<int32_t>(g0->element);
      req->byte_first = static_cast<int32_t>(g0->byte_offset);
      req->op_last = r1->op_index;
      req->elem_last = static_cast<int32_t>(g1->element);
      req->byte_end = static_cast<int32_t>(g1->byte_offset + width);
      return true;
    }
  }
  return false;
}

void restyle_step(EditSession& s, const JsonValue& step, StepResult& result) {
  const int page = need_page(s, step, "page", result);
  std::string find;
  if (page < 0 || !need_string(step, "find", &find, result)) return;
  int64_t nth = 1;
  step_int(step, "nth", &nth);
  std::string oid;
  pdfw::TextRestyle req;
  // The span is looked up before the style members are read, so a missing match is reported ahead
  // of a bad colour.
  if (!find_restyle_span(s.doc(), page, find, nth, &oid, &req)) {
    result.refuse("not-found", "\"" + find + "\" does not occur that often in one text object of the page");
    return;
  }
  // The flags record what the step asks to change; font, size and colour are independent, and one
  // without its flag is not requested.
  req.set_font = step_string(step, "font", &req.font);
  req.set_size = step_number(step, "size", &req.size);
  std::string colour;
  if (step_string(step, "color", &colour)) {
    double rgb[3];
    if (!parse_hex_colour(colour, rgb)) {
      result.refuse("bad-step", "\"color\" must be #rrggbb");
      return;
    }
    req.set_color = true;
    req.color.family = colr::SpecFamily::Rgb;
    req.color.comps.assign(rgb, rgb + 3);
  }
  // The hook gives access to installed fonts and is needed just when a new font is asked for, so
  // size and colour changes do not install it. It must be in place before restyle_text runs.
  if (req.set_font) {
    static std::once_flag once;
    std::call_once(once, [] { pdft::install_installed_font_hook(); });
  }
  const pdfw::WbResult r = pdfw::restyle_text(s.doc(), page, oid, req);
  report_edit(r, result);
  // The id is set whatever the outcome, so a refused edit still tells which object was matched.
  // The font name follows on success alone, and when a font was requested.
  result.set("oid", oid);
  if (r.ok && req.set_font) result.set("font_name", r.font_name);
}

}  // namespace

// These names are the "op" values listed at the top of the file. "set-fill" and "set-stroke" lead
// to thin wrappers around paint_step, since a step function takes no extra argument to tell them
// apart.
VELOTOOL_STEP("move", move_step);
VELOTOOL_STEP("resize", resize_step);
VELOTOOL_STEP("transform", transform_step);
VELOTOOL_STEP("restack", restack_step);
VELOTOOL_STEP("set-fill", fill_step);
VELOTOOL_STEP("set-stroke", stroke_step);
VELOTOOL_STEP("set-opacity", opacity_step);
VELOTOOL_STEP("set-stroke-width", width_step);
VELOTOOL_STEP("set-path", path_step);
VELOTOOL_STEP("restyle-text", restyle_step);

}  // namespace velotool
