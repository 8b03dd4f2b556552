/*
 * Builds one line of text as a self-contained q ... BT ... ET ... Q block and splices it into the
 * page's content at the anchor. The request is checked first, then a font is settled and the text
 * encoded in it, because the box for the clip test needs the encoded bytes' widths. Font entries
 * and state-reset entries gather in one list, so they land in the same journal step as the
 * operators. The commit re-checks the result through the verifier, which also hands back the new
 * object's id.
 */
#include "edit/objects/text_insert.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "edit/objects/authoring.h"
#include "edit/objects/font_embed.h"
#include "edit/objects/page_fonts.h"
#include "edit/objects/placement.h"
#include "edit/objects/prepare.h"
#include "edit/objects/text_support.h"
#include "edit/objects/verify.h"
#include "pdf/model/format_number.h"

namespace pdfw {

namespace {

// The returned check captures by value, so `new_oid` is kept as a bare pointer: its string must
// still exist when the commit runs the check.
FamilyVerifier verify_text_insert(int32_t at, int32_t count, int32_t census, const std::string& font, double size,
                                  std::string* new_oid) {
  return [=](const pdfc::ContentList&, const pdfc::Segmentation& segs, WbResult& result) {
    const pdfc::Segment* found = nullptr;
    int32_t selectable = 0;
    for (const pdfc::Segment& s : segs.segments) {
      if (is_content_object_kind(s.kind)) ++selectable;
      // Only a segment lying wholly inside the inserted range counts. With at = 10 and count = 20,
      // a Text over operators 10 to 30 (end exclusive) is taken, one starting at 8 is not.
      if (s.kind != pdfc::SegmentKind::Text || s.first_op < at || s.end_op > at + count) continue;
      if (found) {
        result = WbResult::refused(Refusal::verify_failed, "inserted ops segmented as more than one Text");
        return false;
      }
      found = &s;
    }
    if (!found) {
      result = WbResult::refused(Refusal::verify_failed, "inserted ops did not segment as a Text object");
      return false;
    }
    // Catches an insertion that splits, joins or hides a neighbour: a page with 7 selectable
    // objects must come out with exactly 8.
    if (selectable != census + 1) {
      result =
          WbResult::refused(Refusal::verify_failed, "insert changed the selectable census beyond the one new Text");
      return false;
    }
    if (found->state.font_name != font || !nearly_equal(found->state.font_size, size)) {
      result = WbResult::refused(Refusal::verify_failed, "inserted Text did not resolve to the requested font/size");
      return false;
    }
    // Written only after every check has passed, so a refusal leaves the caller's string alone.
    if (new_oid) *new_oid = found->oid;
    return true;
  };
}

}  // namespace

WbResult insert_text_object(pdfm::Doc& doc, int page, const InsertTextSpec& spec) {
  Prepared prep;
  WbResult result;
  if (!prepare_page(doc, page, prep, result)) return result;
  if (spec.text.empty()) return WbResult::refused(Refusal::text_range_invalid, "insert text is empty");
  std::vector<int32_t> cps;
  if (!utf8_code_points(spec.text, &cps))
    return WbResult::refused(Refusal::text_range_invalid, "insert text is not valid UTF-8");
  // Zero and negative sizes are refused here, and the finite test takes care of NaN and infinity.
  if (!std::isfinite(spec.size) || !(spec.size > 0))
    return WbResult::refused(Refusal::bad_geometry, "font size must be finite and > 0");
  if (!std::isfinite(spec.origin[0]) || !std::isfinite(spec.origin[1]))
    return WbResult::refused(Refusal::bad_geometry, "baseline origin must be finite");

  const char* colour_op = nullptr;
  size_t comps = 0;
  switch (spec.color.family) {
    case colr::SpecFamily::Gray: colour_op = "g", comps = 1; break;
    case colr::SpecFamily::Rgb: colour_op = "rg", comps = 3; break;
    case colr::SpecFamily::Cmyk: colour_op = "k", comps = 4; break;
    default:
      return WbResult::refused(Refusal::unsupported_paint,
                               "new text is written in device colours only (DeviceGray, DeviceRGB or DeviceCMYK)");
  }
  // The count must match the operator chosen above: three numbers for rg, four for k. A surplus or
  // missing component would leave a malformed operator.
  if (spec.color.comps.size() != comps ||
      std::any_of(spec.color.comps.begin(), spec.color.comps.end(), [](double v) { return !std::isfinite(v); }))
    return WbResult::refused(Refusal::unsupported_paint, "colour component list does not match the device space");

  FontChoice choice;
  std::vector<pdfm::JournalEntry> entries;
  bool minted = false;
  // A font named by the caller is used or refused, without falling back to another. Only an empty
  // name lets the code search the page's fonts and, failing that, mint a standard one.
  if (!spec.font.empty()) {
    const pdfi::ResMap& fonts = page_resource_map(*prep.page, pdfm::kResFont);
    auto it = fonts.find(spec.font);
    if (it == fonts.end()) return WbResult::refused(Refusal::glyph_missing, "no page /Font named " + spec.font);
    std::shared_ptr<pdft::TextFont> font;
    // A load that throws leaves `font` null, which the next test turns into an ordinary refusal.
    try {
      font = pdft::load_text_font(doc.mapped_object(it->second.handle));
    } catch (const std::exception&) {
    }
    if (!font || !authorable_font(*font))
      return WbResult::refused(
          Refusal::text_unsupported,
          spec.font +
              " is not usable for authoring (needs a simple, non-vertical font with decodable program "
              "tables and author /Widths, or a non-embedded standard-14 alias)");
    int32_t missing = 0;
    if (!encode_in_font(*font, cps, &choice.bytes, &missing)) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(missing));
      return WbResult::refused(Refusal::glyph_missing, spec.font + " does not cover " + hex);
    }
    choice.resource = spec.font;
    choice.font = std::move(font);
  } else {
    int32_t score = -1;
    if (!find_covering_page_font(doc, page, cps, "", "", &choice, &score)) {
      WbResult refusal;
      if (!mint_standard_font(doc, page, prep, cps, false, "no page /Font covers the whole text", "", &choice,
                              &entries, &refusal))
        return refusal;
      minted = true;
    }
  }

  InsertionPoint point;
  if (!resolve_insertion_anchor(prep, spec.anchor, false, &point, &result)) return result;

  // Text space onto default user space: the page's turn undone so the line reads upright as the
  // page is shown, then the origin; the ambient CTM is undone last.
  const Turn turn = page_turn(prep.page->rotation);
  // b and c change places, which transposes the turn; for a pure rotation the transpose is its
  // inverse.
  const svgscene::Mat3 upright{turn.a, turn.c, turn.b, turn.d, 0, 0};
  const svgscene::Mat3 placed = svgscene::Mat3::translate(spec.origin[0], spec.origin[1]) * upright;
  // The rightmost matrix applies first, so once the ambient CTM acts on this at display time, the
  // two cancel and `placed` remains.
  const svgscene::Mat3 tm = point.inverse * placed;

  // The line's box, for the clips in force: advance from the widths, from the descent to the
  // ascent of a typical face.
  double advance = 0;
  // A negative width marks a code without one and adds nothing. Widths are in thousandths of the
  // size: 500 + 250 at size 12 gives 750 * 12 / 1000 = 9.
  for (unsigned char b : choice.bytes) advance += std::max(choice.font->widths[b], 0.0);
  advance *= spec.size / 1000;
  pdfc::Box box{0, 0, 0, 0};
  bool first = true;
  // All four corners are mapped, since on a turned page the line may run up or down. At size 12
  // the box spans -3 to 12 across the baseline.
  for (double u : {0.0, advance}) {
    for (double v : {-0.25 * spec.size, spec.size}) {
      const double x = placed.map_x(u, v), y = placed.map_y(u, v);
      box = first ? pdfc::Box{x, y, x, y}
                  : pdfc::Box{std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
      first = false;
    }
  }
  if (!clip_allows(prep, point, box, &result)) return result;
  StateReset reset;
  if (!reset_ambient_state(doc, prep, point, false, &reset, &result)) return result;
  for (pdfm::JournalEntry& e : reset.entries) entries.push_back(std::move(e));

  // Spacing, scaling, leading, rise and render mode are part of the graphics state and survive ET,
  // so the new line would inherit earlier values if they were not set here. The q and Q keep these
  // settings from leaking into what follows.
  std::string text = "q\n" + reset.text + "BT\n" + choice.resource + " " + pdfc::format_number(spec.size) + " Tf\n" +
                     "0 Tc 0 Tw 100 Tz 0 TL 0 Ts 0 Tr\n";
  for (double c : spec.color.comps) text += pdfc::format_number(c) + " ";
  text += std::string(colour_op) + "\n";
  for (double v : {tm.a, tm.b, tm.c, tm.d, tm.e, tm.f}) text += pdfc::format_number(v) + " ";
  text += "Tm\n" + literal(choice.bytes) + " Tj\nET\nQ\n";
  std::vector<pdfc::Op> ops;
  if (!parse_authored_after(text, prep.page->content, point.index - 1, &ops))
    return WbResult::refused(Refusal::verify_failed, "authored text object did not parse");

  std::string new_oid;
  // Taken before `ops` is moved into the commit, which leaves the vector without its contents.
  const int32_t count = static_cast<int32_t>(ops.size());
  // Start and end are the same index, so operators are added and none replaced.
  WbResult r = verify_and_commit(
      doc, page, prep, point.index, point.index, std::move(ops), "Insert Text",
      verify_text_insert(point.index, count, selectable_count(prep.segs), choice.resource, spec.size, &new_oid), -1,
      entries.empty() ? nullptr : &entries);
  if (r.ok) {
    r.new_oid = new_oid;
    r.font_name = choice.resource;
    r.minted = minted;
    // The step just committed sits right before the journal's cursor.
    if (minted) announce_minted_fonts(doc, doc.journal().steps[static_cast<size_t>(doc.journal().cursor) - 1]);
  }
  return r;
}

}  // namespace pdfw
