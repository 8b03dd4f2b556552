// The text families of the working host: the style at the caret, restyling the marked text,
// typing onto a page, page text and find, glyph ranges, markup toggles, replacing and selecting.
// Each forwards one document call; the document takes its own lock.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "host/velo_document_host.h"
#include "document/annotations.h"
#include "document/document.h"
#include "document/find_text.h"
#include "document/text_helpers.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// Kept untranslated here and passed through tr where it is used. The two methods that answer an
// int write it themselves; the bool ones go through refuse_without_document.
const char kTextNoDocumentThere[] = "There is no document open.";

// Code 1 applied; 0 nothing marked (the hint says what to do); anything else refused, with the
// document's reason when it gave one.
bool restyle_outcome(int code, const std::string& reason, const char* hint, std::string* err) {
  // On success err is left as it was, so text from an earlier failure stays in it. Callers must go
  // by the return value.
  if (code == 1) return true;
  if (err) {
    // For code 0 the hint wins even if the document filled in a reason. The fallback sentence
    // covers a refusal that came without one, so a failure does not overwrite err with an empty
    // string.
    if (code == 0) {
      *err = tr(hint);
    } else {
      *err = reason.empty() ? std::string(tr("The document refused the change.")) : reason;
    }
  }
  return false;
}

// Replacement and restyle answer 1, 0 or -1; a refusal's reason only when the document gave one.
int text_edit_outcome(int code, const std::string& reason, std::string* err) {
  // Code 0 passes through without touching err, so the caller has to tell "nothing marked" from
  // the number alone. Other codes fold into -1: a 2 or a -3 both come out as -1.
  if (code == 1 || code == 0) return code;
  if (err && !reason.empty()) *err = reason;
  return -1;
}

// Each bound is clamped on its own, and the count is not shortened when the start moves. A start
// of -3 with a count of 5 becomes start 0, count 5.
velo::Range glyph_range_of(int start, int count) {
  return velo::Range{std::max(start, 0), std::max(count, 0)};
}

// 0 highlight, 1 strike-out, 2 underline; the comparison is exact, so any other spelling
// highlights.
int markup_kind_of(const std::string& kind) {
  if (kind == "underline") return 2;
  if (kind == "strikeout" || kind == "strikethrough") return 1;
  return 0;
}

// Clamps before narrowing, because a plain cast would wrap: 3000000000 comes out as 2147483647 and
// not as a negative number.
std::int32_t text_narrow32(std::int64_t v) {
  return std::int32_t(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

// A false answer, whether for no document, a null out or no style at the caret, comes before the
// first write, so the caller's struct is then unchanged.
bool VeloDocumentHost::caret_text_style(TextStyle* out) {
  if (!document || !out) return false;
  const std::optional<velo::TextStyleInfo> info = document->caretTextStyle();
  if (!info) return false;
  out->family = info->family;
  out->style = info->style;
  out->face = info->source;
  out->face_resolved = info->resolved;
  out->size = info->size;
  out->bold = info->bold;
  out->italic = info->italic;
  out->mixed_sizes = info->mixedSize;
  out->mixed_fonts = info->mixedFont;
  // Without a plain colour the caller's colour stays, so callers pass has_colour false.
  if (info->hasColor) {
    out->has_colour = true;
    out->red = info->red;
    out->green = info->green;
    out->blue = info->blue;
  }
  return true;
}

bool VeloDocumentHost::set_text_size(double size, std::string* err) {
  if (!document) return refuse_without_document(err);
  std::string reason;
  // The leading 1 says a size is being set and the false says no colour is, which is why the three
  // zeros after it carry no meaning. set_text_color calls the same function with the two flags the
  // other way round.
  const int code = document->restyleMarkedTextWith(1, size, false, 0, 0, 0, &reason);
  return restyle_outcome(code, reason, "Click into some text with the Text tool first, then set its size.", err);
}

bool VeloDocumentHost::set_text_color(double red, double green, double blue, std::string* err) {
  if (!document) return refuse_without_document(err);
  std::string reason;
  const int code = document->restyleMarkedTextWith(0, 0, true, red, green, blue, &reason);
  return restyle_outcome(code, reason, "Click into some text with the Text tool first, then set its colour.", err);
}

bool VeloDocumentHost::set_text_font(const std::string& font, std::string* err) {
  if (!document) return refuse_without_document(err);
  std::string reason;
  const int code = document->restyleMarkedTextFont(font, &reason);
  return restyle_outcome(code, reason, "Click into some text with the Text tool first, then choose a font for it.",
                         err);
}

std::string VeloDocumentHost::text_box_font(const std::string& family) {
  if (!document) return {};
  // The lookup takes only the family, not the document; the check above merely makes the answer
  // empty while nothing is open. An unresolved family gives an empty string too.
  return velo::resolve_text_box_font(family).value_or(std::string());
}

bool VeloDocumentHost::has_text_selection() { return document && document->hasTextSelection(); }

bool VeloDocumentHost::insert_text(int page, double x, double y, const std::string& text, double size,
                                   std::string* err, std::string* missing) {
  // Cleared before the document check, so an early refusal cannot leave text from a previous call
  // in it.
  if (missing) missing->clear();
  if (!document) return refuse_without_document(err);
  std::string refusal, lacking;
  const int code = document->insertTextOnPage(page, x, y, text, size, &refusal, &lacking);
  // Copied before the code is examined, so it can be filled for an accepted insert as well as for
  // a refused one.
  if (missing && !lacking.empty()) *missing = lacking;
  if (code == 1) {
    // Unlike restyle_outcome, success here empties err.
    if (err) err->clear();
    return true;
  }
  if (err) *err = refusal.empty() ? std::string(tr("the page refused the text")) : refusal;
  return false;
}

bool VeloDocumentHost::page_text(int page, std::string* out) {
  if (!document) return false;
  std::int64_t missing = 0;
  std::optional<std::string> text = document->pageText(page, &missing);
  if (!text) return false;
  // A null out still gives true, so a caller can ask just whether the page yields text.
  if (out) *out = std::move(*text);
  return true;
}

std::vector<DocumentHost::TextMatch> VeloDocumentHost::find_text(const std::string& query, int page) {
  std::vector<TextMatch> out;
  if (!document) return out;
  // Page 0 is a real page, so only a negative number lifts the limit: 0 searches the page with
  // index 0, -1 passes no page at all.
  const std::optional<std::int64_t> only = page >= 0 ? std::optional<std::int64_t>(page) : std::nullopt;
  // The hits belong to the temporary result, which lives until the loop ends, so their text can be
  // moved out instead of copied.
  for (velo::TextHit& hit : velo::find_text(*document, query, only)) {
    out.push_back(TextMatch{text_narrow32(hit.page), text_narrow32(hit.first_glyph), text_narrow32(hit.glyph_count),
                            std::move(hit.text)});
  }
  return out;
}

std::int64_t VeloDocumentHost::glyph_count(int page) { return document ? document->glyphCount(page) : 0; }

std::vector<velo::Rect> VeloDocumentHost::text_range_rects(int page, int start, int count) {
  // A negative start is refused here, not clamped as in glyph_range_of: start -1 with count 3
  // gives no rectangles, while toggle_text_markup would work on start 0, count 3.
  if (!document || count <= 0 || start < 0) return {};
  return document->textRangeRects(page, velo::Range{start, count});
}

std::int64_t VeloDocumentHost::toggle_text_markup(const std::string& kind, int page, int start, int count, double red,
                                                  double green, double blue) {
  if (!document) return 0;
  return document->toggleTextMarkup(markup_kind_of(kind), page, glyph_range_of(start, count), red, green, blue);
}

int VeloDocumentHost::replace_selected_text(int page, int start, int count, const std::string& text,
                                            std::string* err) {
  if (!document) {
    if (err) *err = tr(kTextNoDocumentThere);
    return -1;
  }
  std::string reason, missing;
  const int code = document->replaceSelectedText(page, glyph_range_of(start, count), text, &reason, &missing);
  return text_edit_outcome(code, reason, err);
}

void VeloDocumentHost::select_text_range(int page, int start, int count) {
  if (document) document->selectTextRange(page, glyph_range_of(start, count));
}

int VeloDocumentHost::restyle_selected_text(bool set_size, double size, bool set_colour, double red, double green,
                                            double blue, std::string* err) {
  if (!document) {
    if (err) *err = tr(kTextNoDocumentThere);
    return -1;
  }
  std::string reason;
  // Size and colour travel in one document call, so both can change together. The outcome keeps 0
  // apart from -1, where set_text_size turns both into false.
  const int code = document->restyleMarkedTextWith(set_size ? 1 : 0, size, set_colour, red, green, blue, &reason);
  return text_edit_outcome(code, reason, err);
}

}  // namespace veloui
