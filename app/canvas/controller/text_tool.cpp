// The text tool on a page's own text: selecting by pointer and keys, typing over the selection
// or at the caret (keystrokes within 2 s merged into one "Typing" step), deleting, and adding
// new text at an empty spot of a page. The selection machinery is shared with the markup tools.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "app/canvas/controller/controller.h"
#include "app/canvas/overlay.h"
#include "foundation/utf.h"
#include "pdf/text/platform_font_mgr.h"
#include "foundation/translations.h"

namespace {

constexpr double kTypingMergeSeconds = 2.0;
// text_drag divides this by the view scale to compare it with document distances: at scale 2 the
// pointer has to travel 2 document units before a press becomes a drag.
constexpr double kDragThreshold = 4.0;  // view units

const char kRefusalTitle[] = "Text cannot be edited";
const char kInsertTitle[] = "Text cannot be inserted here";

// The unit of a granularity at a glyph: 1 word, 3 text run, 4 paragraph; empty for any other.
velo::Range unit_at(velo::Document* d, std::int64_t granularity, std::int64_t page, std::int64_t glyph) {
  if (granularity == 1) return d->wordRangeAt(page, glyph);
  if (granularity == 3) return d->textObjectRangeAt(page, glyph);
  if (granularity == 4) return d->paragraphRangeAt(page, glyph);
  return velo::Range{};
}

// "Helvetica", else "Arial" (only when fontconfig has that family), else the overlay's face.
gfx::TypefacePtr typing_typeface() {
  // Looked up once per process and shared by later calls; call_once keeps two first callers from
  // racing. It can still be null when the overlay has no face either, so the caller checks it
  // before drawing.
  static gfx::TypefacePtr face;
  static std::once_flag once;
  std::call_once(once, [] {
    // The assignment inside the condition is deliberate: a family that is installed but yields no
    // face leaves `face` null and the loop goes on to the next name. Without a font manager the
    // whole loop is skipped.
    if (auto mgr = veloui::platform_font_manager())
      for (const char* family : {"Helvetica", "Arial"})
        if (mgr->installed_family(family) && (face = mgr->match_family_style(family, pdft::FontStyle::normal())))
          return;
    face = veloui::overlay_typeface();
  });
  return face;
}

// Gives 0 both for empty text and for bytes that do not decode. type_text turns away everything
// below 32, so the two cases need no test of their own there.
char32_t first_code_point_of(const std::string& text) {
  char32_t cp = 0;
  if (text.empty() || velo::utf8_decode_at(text, 0, cp) == 0) return 0;
  return cp;
}

}  // namespace

// -- Refusal messages

namespace {

// What the page-object editor and the document say when they refuse a text edit, as a user
// reads it: by refusal name, and where one name covers several causes, by the start of the
// editor's detail (rows with a detail come before their name's own row).
struct TextRefusal {
  const char* name;
  // Compared as a prefix of the editor's detail, so what follows it may vary; an empty string
  // matches every detail.
  const char* detail;
  // The English text doubles as the key handed to veloui::tr, so changing its wording also changes
  // what is looked up for translation.
  const char* sentence;
};

// The first matching row wins, so a row with a detail placed below the empty-detail row of the
// same name could not be reached. The apostrophes are written as UTF-8 hex escapes. A hex escape
// swallows every hex digit after it, so a sentence where a letter from a to f follows the escape
// needs its literal split at that point.
constexpr TextRefusal kTextRefusals[] = {
    {"page-invalid", "content parse failed",
     "The content of this page could not be read, so it can\xE2\x80\x99t be changed."},
    {"page-invalid", "", "This page can\xE2\x80\x99t be changed now. Save the file, then open it again."},
    {"oid-not-found", "", "The page changed since this text was selected. Select it again."},
    {"not-selectable", "", "This part of the page is not text that can be edited."},
    {"clip-installer", "",
     "This text also clips what the page draws after it, so it can\xE2\x80\x99t be changed on its own."},
    {"mc-crossing", "", "This text sits across a tagged-content span, so it can\xE2\x80\x99t be changed on its own."},
    {"unbalanced-range", "",
     "This text shares its graphics state with the content around it, so it can\xE2\x80\x99t be changed on its own."},
    {"singular-matrix", "", "This text is squeezed flat on the page, so it can\xE2\x80\x99t be changed."},
    {"target-invalid", "", "The object to place it against is no longer on this page."},
    {"gstate-mismatch", "",
     "The change would also alter how other content on the page looks, so nothing was changed."},
    {"verify-failed", "", "The change could not be checked as safe, so nothing was changed."},
    {"unsupported-paint", "", "The colour of this text can\xE2\x80\x99t be written by the editor."},
    {"resource-missing", "", "A colour this change needs is not defined on this page."},
    {"not-a-path", "", "This object is not a shape."},
    {"bad-geometry", "", "The size or position is not valid."},
    {"not-text", "", "This object is not text."},
    {"text-unsupported", "the selection crosses an operator that repositions the line",
     "The selection crosses a point where the file places its text anew, so it can\xE2\x80\x99t be rewritten in one "
     "piece. Edit the words on each side of it separately."},
    {"text-unsupported", "the selection crosses a change of font, size or spacing",
     "The selection mixes fonts, sizes or spacing, so it can\xE2\x80\x99t be rewritten in one piece. Edit each part "
     "separately."},
    {"text-unsupported", "the selection's font cannot spell",
     "The font of this selection lacks a character of the new text, and a selection over several pieces of text "
     "can\xE2\x80\x99t switch fonts. Select fewer words."},
    {"text-unsupported", "Type 3 fonts", "This text uses a drawn (Type 3) font, which the editor can\xE2\x80\x99t rewrite."},
    {"text-unsupported", "composite (Type0/CID) fonts",
     "This text uses a composite (CID) font or vertical writing, which the editor can\xE2\x80\x99t rewrite."},
    {"text-unsupported", "render mode 4-7",
     "This text also clips what the page draws after it, so it can\xE2\x80\x99t be changed on its own."},
    {"text-unsupported", "embedded program has no decodable",
     "The font embedded for this text can\xE2\x80\x99t be read, so the editor can\xE2\x80\x99t tell which letters it "
     "holds."},
    {"text-unsupported", "font carries no /Widths",
     "The font of this text states no letter widths, so the new text can\xE2\x80\x99t be measured."},
    {"text-unsupported", "Tf size is 0", "This text is set at size 0, so the new text can\xE2\x80\x99t be measured."},
    {"text-unsupported", "the ' and \" show operators",
     "This line is written in a way the editor can\xE2\x80\x99t rewrite in place."},
    {"text-unsupported", "an original glyph in the span has no author width",
     "A letter of the selection has no width in its font, so the change can\xE2\x80\x99t be measured."},
    {"text-unsupported", "a glyph in the selection has no author width",
     "A letter of the selection has no width in its font, so the change can\xE2\x80\x99t be measured."},
    {"text-unsupported", "", "The font or layout of this text can\xE2\x80\x99t be rewritten by the editor."},
    {"text-range-invalid", "", "The selection no longer matches the page\xE2\x80\x99s text. Select it again."},
    {"image-unsupported", "", "This image can\xE2\x80\x99t be placed on the page."},
    {"vector-unsupported", "", "This drawing can\xE2\x80\x99t be placed on the page."},
    {"text-would-overlap", "the new text is longer than the room before the next word",
     "The new text is too long for its place: the words after it are placed on their own and can\xE2\x80\x99t move "
     "aside. Try a shorter text."},
    {"text-would-overlap", "",
     "The change would make this text print over the text after it on the same line."},
    {"face-unavailable", "", "The chosen font can\xE2\x80\x99t be used for this text."},
    {"no-text-marked", "", "Click into some text with the Text tool first."},
    {"page-has-no-text", "", "This page has no text."},
    {"stale-selection", "", "The selection no longer matches the page\xE2\x80\x99s text. Select it again."},
};

}  // namespace

// Scans the table from the top and returns the translated sentence, or an empty string for a name
// without a row. Both message builders below rely on that empty result to choose their own general
// sentence.
std::string PdfCanvasController::refusal_sentence(const std::string& refusal, const std::string& detail) {
  for (const TextRefusal& row : kTextRefusals) {
    if (refusal != row.name) continue;
    const std::string head = row.detail;
    // A detail shorter than the prefix compares unequal and falls through to the next row. For
    // "text-unsupported" with a detail starting "Type 3 fonts" the drawn-font sentence is
    // returned; with an unlisted detail the scan runs on to the general row.
    if (head.empty() || detail.compare(0, head.size(), head) == 0) return veloui::tr(row.sentence);
  }
  return std::string();
}

// Refusals about a missing letter are handled before the table because their sentence can quote
// the character. Everything else goes through refusal_sentence, with a general sentence as the
// last resort, so the result is not left empty for an unknown refusal.
std::string PdfCanvasController::edit_refusal_message(const std::string& refusal, const std::string& character,
                                                      const std::string& detail) {
  if (refusal == "font-mint-unavailable" || refusal == "glyph-missing") {
    if (!character.empty())
      return veloui::fill_format(
          veloui::tr("The character \xE2\x80\x9C%s\xE2\x80\x9D is not available in this page\xE2\x80\x99s embedded fonts."),
          {character});
    return veloui::tr("That character is not available in this page\xE2\x80\x99s embedded fonts.");
  }
  if (refusal == "selection-not-editable")
    return veloui::tr(
        "This selection can\xE2\x80\x99t be edited here \xE2\x80\x94 it spans text the editor can\xE2\x80\x99t rewrite.");
  const std::string sentence = refusal_sentence(refusal, detail);
  return sentence.empty() ? veloui::tr("This text can\xE2\x80\x99t be edited here.") : sentence;
}

// Words the refusal for adding text rather than changing it. The cases whose advice differs are
// taken first; only what remains shares the table with edit_refusal_message.
std::string PdfCanvasController::insert_refusal_message(const std::string& refusal, const std::string& character,
                                                        const std::string& detail) {
  if (refusal == "font-mint-unavailable") {
    if (!character.empty())
      return veloui::fill_format(
          veloui::tr("\xE2\x80\x9C%s\xE2\x80\x9D isn\xE2\x80\x99t in the standard font this editor can add to a PDF. Latin "
                     "text works; this character needs font embedding, which isn\xE2\x80\x99t supported yet."),
          {character});
    return veloui::tr("This text is outside the standard font this editor can add to a PDF. Latin text works; other "
                      "scripts need font embedding, which isn\xE2\x80\x99t supported yet.");
  }
  if (refusal == "glyph-missing") return edit_refusal_message(refusal, character);
  // Taken before the table, whose "page-invalid" rows speak of changing the page. Here the detail
  // plays no part, so a page that failed to parse gets this sentence too.
  if (refusal == "page-invalid")
    return veloui::tr("Text can\xE2\x80\x99t be added to this page \xE2\x80\x94 save the file first, then reopen it.");
  const std::string sentence = refusal == "selection-not-editable" ? std::string() : refusal_sentence(refusal, detail);
  return sentence.empty() ? veloui::tr("Text can\xE2\x80\x99t be added here.") : sentence;
}

// Keeps a held or repeated key from opening one dialog after another: within a typing session a
// message equal to the last one is only logged. The message may quote the character, so a
// different missing letter is reported anew. The stored message is also what tells commit_typing
// that the last keystroke was refused.
void PdfCanvasController::alert_typing_refusal(const std::string& title, const std::string& message) {
  if (typing_active && message == typing_refusal) {
    pdf_diag("refused again: " + message);
  } else {
    pdf_alert(title, message);
  }
  typing_refusal = message;
}

// -- Selection

void PdfCanvasController::apply_drag_selection() {
  velo::Document* d = document();
  if (!d) return;
  // All four anchors have to be set; with any of them at -1 the selection is emptied instead of
  // being built from a half-known drag.
  if (drag_start_page >= 0 && drag_start_glyph >= 0 && drag_end_page >= 0 && drag_end_glyph >= 0) {
    d->setTextSelection(drag_start_page, drag_start_glyph, drag_end_page, drag_end_glyph);
    // Index -1 removes the caret. A selection and a caret are not kept side by side here, since
    // begin_typing and move_text_caret choose between them.
    d->setTextCaret(drag_start_page, -1);
  } else {
    d->selectTextRange(0, velo::Range{});
  }
  notify_changed();
  report_text_selection();
}

// Compares the present state with the last report and calls the hook only when something differs,
// so callers may invoke it after every step. The reported range covers the start page's share of
// the selection only. Moving a bare caret counts as a change too: the hook then gets no selection
// and a count of 0.
void PdfCanvasController::report_text_selection() {
  velo::Document* d = document();
  if (!d) return;
  SelectionReport now_report;
  now_report.valid = true;
  now_report.has_selection = d->hasTextSelection();
  const velo::Range range = now_report.has_selection ? d->selectionRangeOnStartPage() : velo::Range{};
  now_report.start = range.start;
  now_report.end = range.start + range.count;
  now_report.caret_glyph = d->textCaretIndex();
  // The page is taken as -1 while there is no caret, so a leftover caret page does not look like a
  // change.
  now_report.caret_page = now_report.caret_glyph >= 0 ? d->textCaretPage() : -1;
  const SelectionReport& c = selection_report;
  if (c.valid && c.has_selection == now_report.has_selection && c.start == now_report.start &&
      c.end == now_report.end && c.caret_page == now_report.caret_page && c.caret_glyph == now_report.caret_glyph)
    return;
  // Stored before the hook runs, so a hook that leads back here with an unchanged state returns at
  // the comparison instead of calling itself again.
  selection_report = now_report;
  if (hooks.selection_changed) hooks.selection_changed(now_report.has_selection, range.count, range.start, now_report.end);
}

// Drops the anchors along with the visible selection; otherwise a later Shift press would extend
// from a place the user has already left. The controller's own state is reset even without a
// document. Turning merging off makes the next keystroke a separate undo step.
void PdfCanvasController::clear_text_selection() {
  last_edit_typing = false;
  drag_start_page = drag_start_glyph = drag_end_page = drag_end_glyph = -1;
  text_dragging = false;
  velo::Document* d = document();
  if (!d) return;
  d->mergeTyping = false;
  d->selectTextRange(0, velo::Range{});
  d->setTextCaret(0, -1);
  report_text_selection();
  notify_changed();
}

// The result says whether there was a selection or a caret to remove; with neither, nothing is
// touched and no change is announced.
bool PdfCanvasController::deselect_text() {
  velo::Document* d = document();
  if (!d || (!d->hasTextSelection() && d->textCaretIndex() < 0)) return false;
  clear_text_selection();
  return true;
}

void PdfCanvasController::deselect_all() {
  // Withdrawn before the document check, so a select-all still waiting for page tables is dropped
  // by a deselect in any case.
  pending_select_all.reset();
  velo::Document* d = document();
  if (!d) return;
  if (d->hasTextSelection() || d->textCaretIndex() >= 0) clear_text_selection();
  clear_object_selection();
}

// Anchors over the unit [start, start + count) of a page, selected as a whole.
static void select_unit(PdfCanvasController& c, velo::Document* d, std::int64_t page, velo::Range unit,
                        std::int64_t granularity) {
  // Anchors are inclusive glyph indices: a unit starting at 10 with 5 glyphs gives 10 and 14. The
  // unit must hold at least one glyph, or the end would fall before the start; both callers check
  // this. unit_first and unit_last keep the original unit so that text_drag can grow the selection
  // from either side of it.
  c.drag_start_page = c.drag_end_page = page;
  c.drag_start_glyph = c.unit_first = unit.start;
  c.drag_end_glyph = c.unit_last = unit.start + unit.count - 1;
  c.granularity = granularity;
  c.text_dragging = true;
  d->setTextSelection(page, c.drag_start_glyph, page, c.drag_end_glyph);
  d->setTextCaret(page, -1);
  c.notify_changed();
  c.report_text_selection();
}

// Tries the cases from most to least specific: insert mode, Shift extension, multiple clicks, a
// press on text, a press near text, and a page without a glyph to offer. The flags set here,
// press_armed above all, decide what text_release does with the same press.
bool PdfCanvasController::text_press(velo::Document* d, velo::Point p, int clicks, int modifiers) {
  if (!d) return false;
  // Has to come before any hit test: committing may change the page's text, and glyph indices
  // found earlier would then point at other letters.
  if (typing_active) end_typing();
  const std::string tool = current_tool();
  const bool insert_mode = hooks.text_insert_mode && hooks.text_insert_mode();
  if (insert_mode && tool == "text") {
    if (!begin_text_at(p)) clear_text_selection();
    return true;
  }
  last_edit_typing = false;
  press_armed = true;
  press_moved = false;
  // Back to glyph-wise selection. Without this, a drag after a plain press would still grow by the
  // word or paragraph of an earlier double or triple click.
  granularity = 0;
  unit_first = unit_last = -1;
  text_press_point = text_drag_point = p;
  std::int64_t page = -1, glyph = -1, caret = -1;
  // Keeps the start anchor of the earlier press and moves only the end. If no glyph is found the
  // old selection stays as it is, and the press still counts as handled.
  if ((modifiers & kModShift) && drag_start_page >= 0 && drag_start_glyph >= 0) {
    if (!d->glyphAtCanvasPoint(p.x, p.y, &page, &glyph, true)) return true;
    drag_end_page = page;
    drag_end_glyph = glyph;
    text_dragging = true;
    apply_drag_selection();
    return true;
  }
  if (clicks > 1) {
    const bool alt = modifiers & kModAlt;
    // Under the select tool a plain double click on text switches to the text tool. When that
    // cannot be done, the press goes on as an ordinary double click.
    if (clicks == 2 && !alt && !insert_mode && tool == "select" && select_word_for_editing(p, d)) return true;
    if (d->glyphAtCanvasPoint(p.x, p.y, &page, &glyph, false)) {
      // Two clicks take the word, two with Alt the text run, three or more the paragraph. An empty
      // unit is not an error: control falls through to the single-press handling below.
      const std::int64_t g = clicks == 2 ? (alt ? 3 : 1) : 4;
      const velo::Range unit = unit_at(d, g, page, glyph);
      if (unit.count > 0) {
        select_unit(*this, d, page, unit, g);
        return true;
      }
    }
  }
  std::int64_t caret_page = 0, caret_index = -1;
  if (d->selectionAnchorAtPoint(p.x, p.y, &page, &glyph, &caret)) {
    drag_start_page = drag_end_page = page;
    drag_start_glyph = drag_end_glyph = glyph;
    text_dragging = true;
    d->selectTextRange(0, velo::Range{});
    // Without a text document the caret index stays -1, so the setTextCaret call at the end
    // removes the caret and only the drag anchors are set.
    if (text_document()) {
      caret_page = page;
      caret_index = caret;
      // Tells which side of the glyph was hit: for glyph 7, caret 8 lies behind it and belongs to
      // the text before, while caret 7 lies in front of it.
      d->caretAfterPrevious = caret > glyph;
    }
  } else if (d->glyphAtCanvasPoint(p.x, p.y, &page, &glyph, true)) {
    // The point is not on text, only a glyph elsewhere answers for it. Disarming leaves the
    // decision to text_release: a drag selects from that glyph, while a click without movement
    // starts new text at the spot.
    press_armed = false;
    drag_start_page = drag_end_page = page;
    drag_start_glyph = drag_end_glyph = glyph;
    text_dragging = true;
  } else {
    // There is no glyph to anchor to, so the text tool starts new text at once. begin_text_at
    // declines for other tools and for points off the pages; a markup tool then explains itself,
    // but only if the point is on a page.
    if (begin_text_at(p)) return true;
    if (markup_document() && d->pageAtPoint(p.x, p.y) >= 0)
      pdf_alert(veloui::fill_format(veloui::tr("%s found no text on this page"), {veloui::tr_string(markup_tool_title(tool))}),
                veloui::tr("This page carries no text of its own \xE2\x80\x94 it is artwork or a scan \xE2\x80\x94 so there is "
                "nothing for this tool to mark. Read it first with Layout \xE2\x96\xB8 Pages \xE2\x96\xB8 Recognize "
                "Text (OCR)\xE2\x80\xA6, or draw over it with the Pencil, Rectangle, Ellipse or Line tool."));
    clear_text_selection();
    return true;
  }
  d->setTextCaret(caret_page, caret_index);
  report_text_selection();
  notify_changed();
  return true;
}

bool PdfCanvasController::text_drag(const CanvasPointerEvent& e) {
  const velo::Point p{e.doc_x, e.doc_y};
  if (!press_moved) {
    const double scale = view_scale();
    // The guard avoids dividing by a scale of zero or nearly zero. Once the threshold is passed
    // press_moved stays set, so coming back close to the press point still updates the selection.
    const double threshold = scale <= 1e-9 ? kDragThreshold : kDragThreshold / scale;
    if (std::hypot(p.x - text_press_point.x, p.y - text_press_point.y) < threshold) return true;
    press_moved = true;
  }
  velo::Document* d = document();
  if (!d) {
    text_dragging = false;
    return false;
  }
  text_drag_point = p;
  std::int64_t page = -1, glyph = -1;
  // With no glyph to offer, the selection keeps its last extent while the drag goes on.
  if (!d->glyphAtCanvasPoint(p.x, p.y, &page, &glyph, true)) return true;
  drag_end_page = page;
  drag_end_glyph = glyph;
  // Extends by whole units and swaps the fixed end with the direction, so the unit first pressed
  // stays fully selected. With word 10..14 pressed, reaching word 20..25 selects from 10 to 25;
  // reaching word 2..6 selects from 14 back to 2.
  if (granularity != 0 && unit_first >= 0 && unit_last >= 0 && drag_start_page >= 0) {
    const velo::Range unit = unit_at(d, granularity, page, glyph);
    if (unit.count > 0) {
      const std::int64_t unit_end = unit.start + unit.count - 1;
      // The inclusive comparison counts the pressed unit itself as forward, which gives its own
      // first and last glyph again.
      const bool forward = (page == drag_start_page && unit_end >= unit_last) || page > drag_start_page;
      drag_start_glyph = forward ? unit_first : unit_last;
      drag_end_glyph = forward ? unit_end : unit.start;
    }
  }
  apply_drag_selection();
  return true;
}

// Tests the box spanned by the press point and the last drag point against the rectangles of the
// selected text, page by page. Glyph lookup during a drag can pick text the pointer did not touch,
// so a non-empty selection alone does not prove that the drag crossed it.
bool PdfCanvasController::drag_crossed_selection(velo::Document* d) const {
  if (!d || !d->hasTextSelection()) return false;
  const double x0 = std::min(text_press_point.x, text_drag_point.x), x1 = std::max(text_press_point.x, text_drag_point.x);
  const double y0 = std::min(text_press_point.y, text_drag_point.y), y1 = std::max(text_press_point.y, text_drag_point.y);
  for (std::int64_t page = d->selectionStartPage(); page >= 0 && page <= d->selectionEndPage(); ++page)
    for (const velo::Rect& g : d->textRangeRects(page, d->selectionRangeOnPage(page)))
      if (g.x <= x1 && g.x + g.width >= x0 && g.y <= y1 && g.y + g.height >= y0) return true;
  return false;
}

bool PdfCanvasController::text_release() {
  text_dragging = false;
  // Unarmed and unmoved means a click beside text, set up by text_press; that alone leads to new
  // text here. All other presses go to apply_markup, which is told whether the pointer was
  // dragged.
  if (press_armed || press_moved) {
    // A markup tool dragged over a blank spot marks nothing and says so.
    if (press_moved && markup_document() && !drag_crossed_selection(document())) clear_text_selection();
    apply_markup(press_moved);
  } else if (!begin_text_at(text_press_point)) {
    clear_text_selection();
  }
  return true;
}

bool PdfCanvasController::select_word_for_editing(velo::Point p, velo::Document* d) {
  if (!d || (hooks.text_insert_mode && hooks.text_insert_mode())) return false;
  std::int64_t page = -1, glyph = -1;
  // Looked up before the tool is switched, so a double click away from text leaves the current
  // tool alone.
  if (!d->glyphAtCanvasPoint(p.x, p.y, &page, &glyph, false)) return false;
  if (hooks.set_tool) hooks.set_tool("text");
  // The hook may be absent or may not have switched, so the tool is read back before any selection
  // is made for it.
  if (current_tool() != "text") return false;
  press_armed = true;
  press_moved = false;
  text_press_point = text_drag_point = p;
  const velo::Range word = d->wordRangeAt(page, glyph);
  if (word.count > 0) {
    select_unit(*this, d, page, word, 1);
    return true;
  }
  // Reached when the glyph belongs to no word: the press then places a caret instead, with
  // glyph-wise anchors for a drag that may follow.
  std::int64_t caret = -1;
  if (d->caretAtPoint(p.x, p.y, &page, &caret)) {
    drag_start_page = drag_end_page = page;
    drag_start_glyph = drag_end_glyph = glyph;
    granularity = 0;
    text_dragging = true;
    d->selectTextRange(0, velo::Range{});
    d->setTextCaret(page, caret);
    d->caretAfterPrevious = caret > glyph;
    report_text_selection();
  }
  notify_changed();
  return true;
}

// Returns true only when the selection was made during this call. False covers both a document
// without text and one whose page tables are not ready; in the second case the request is left in
// pending_select_all.
bool PdfCanvasController::select_all_page_text(bool wait) {
  velo::Document* d = document();
  if (!d) return false;
  using Found = velo::Document::WholeTextFound;
  velo::Document::WholeText reach;
  // The tables of long pages are made on a worker: the window never waits for them.
  Found found = d->wholeTextReach(&reach, wait);
  pending_select_all.reset();
  if (found == Found::none) return false;
  if (typing_active) {
    end_typing();  // the edit it commits may move what there is to select
    found = d->wholeTextReach(&reach, wait);
    if (found == Found::none) return false;
  }
  if (found == Found::pending) {
    // Keeps the selection serial and the document of this moment together with the reach, so the
    // request can be matched against the state it was made in.
    pending_select_all.emplace();
    pending_select_all->document = d;
    pending_select_all->selection = d->textSelectionSerial();
    pending_select_all->reach = reach;
    return false;
  }
  select_whole_text(d, reach);
  return true;
}

void PdfCanvasController::select_whole_text(velo::Document* d, const velo::Document::WholeText& reach) {
  // Must precede the anchors: committing an edit can end in clear_text_selection, which would
  // reset them to -1. After select_all_page_text has already ended the typing, this does nothing.
  end_typing();
  drag_start_page = reach.firstPage;
  drag_start_glyph = 0;
  drag_end_page = reach.lastPage;
  drag_end_glyph = reach.lastGlyph;
  text_dragging = false;
  press_armed = true;
  d->setTextSelection(reach.firstPage, 0, reach.lastPage, reach.lastGlyph);
  d->setTextCaret(reach.firstPage, -1);
  notify_changed();
  report_text_selection();
}

// Prefers selected text and falls back to selected page objects. `missing` receives the count from
// whichever source supplied the text, hence the reset to 0 in between, and it is left untouched
// when nothing is returned.
std::optional<std::string> PdfCanvasController::selected_text(std::int64_t* missing) {
  velo::Document* d = document();
  if (!d) return std::nullopt;
  std::int64_t count = 0;
  std::optional<std::string> text = d->selectedText(&count);
  if (!text || text->empty()) {
    count = 0;
    text = d->copySelectedObjects(&count);
  }
  if (!text || text->empty()) return std::nullopt;
  if (missing) *missing = count;
  return text;
}

// -- Caret keys

bool PdfCanvasController::move_text_caret(const CanvasKeyEvent& e) {
  velo::Document* d = document();
  if (!d || (e.modifiers & (kModCtrl | kModCtrlAlt))) return false;
  const bool left = e.key == 37, shift = e.modifiers & kModShift, alt = e.modifiers & kModAlt;
  const bool selection = d->hasTextSelection();
  std::int64_t page = 0, caret = 0;
  velo::Range range;
  if (!selection) {
    page = d->textCaretPage();
    caret = d->textCaretIndex();
    if (caret < 0) return false;
  } else {
    page = d->selectionStartPage();
    range = d->selectionRangeOnStartPage();
  }
  const std::int64_t glyphs = page < 0 ? 0 : d->glyphCount(page);
  if (page < 0 || glyphs <= 0) return false;
  // The remembered anchor and focus hold only while they still describe the document's state; a
  // click or an edit in between makes them stale. Comparing the smaller and larger of the two lets
  // a selection grown to the left keep its focus on the left. After a rebuild from glyphs 5 to 7
  // the anchor is 5 and the focus 8, so Shift+Left leaves 5 and 6 selected.
  if (key_page != page ||
      (selection && (std::min(key_anchor, key_focus) != range.start ||
                     std::max(key_anchor, key_focus) != range.start + range.count)) ||
      (!selection && (key_anchor != key_focus || key_focus != caret))) {
    key_page = page;
    key_anchor = selection ? range.start : caret;
    key_focus = selection ? range.start + range.count : caret;
  }
  bool made_range = false;
  // A plain arrow over a selection is the one case that skips this branch: it only collapses the
  // range to the edge on its side. Alt without Shift moves by a word from the focus and drops the
  // selection.
  if (shift || key_anchor == key_focus || alt) {
    std::int64_t focus;
    if (alt)
      focus = d->moveCaretByWord(page, key_focus, left ? -1 : 1);
    else
      focus = left ? std::max<std::int64_t>(0, key_focus - 1) : std::min(glyphs, key_focus + 1);
    key_focus = focus;
    const std::int64_t lo = std::min(key_anchor, key_focus), hi = std::max(key_anchor, key_focus);
    // Shift back onto the anchor leaves an empty range, which is shown as a caret; the anchor is
    // kept, so a further Shift press can grow the range the other way.
    if (shift && lo != hi) {
      d->setTextCaret(0, -1);
      d->selectTextRange(page, velo::Range{lo, hi - lo});
      made_range = true;
    } else {
      if (!shift) key_anchor = key_focus;
      d->selectTextRange(0, velo::Range{});
      d->setTextCaret(page, key_focus);
    }
  } else {
    const std::int64_t end = left ? std::min(key_anchor, key_focus) : std::max(key_anchor, key_focus);
    key_anchor = key_focus = end;
    d->selectTextRange(0, velo::Range{});
    d->setTextCaret(page, end);
  }
  // After a move to the right the caret belongs to the glyph it just passed, after a move to the
  // left to the one that follows.
  d->caretAfterPrevious = !left;
  // An open edit on this page follows the caret; otherwise the next key would still work at the
  // old place. New text is left out because it has no position among the page's glyphs.
  if (typing_active && !typing_new_text && typing_page == page) {
    const std::int64_t lo = std::min(key_anchor, key_focus), hi = std::max(key_anchor, key_focus);
    typing_start = made_range ? lo : key_focus;
    typing_count = made_range ? hi - lo : 0;
  }
  report_text_selection();
  notify_changed();
  return true;
}

// -- Typing

void PdfCanvasController::announce_text_input(bool on) {
  // Only real transitions reach the hooks, so focus entered and left come in pairs. The id is
  // built from typing_page, which therefore has to be set before switching on and kept until
  // switching off.
  if (typing_announced == on) return;
  typing_announced = on;
  const std::string id = "pdf-page-" + std::to_string(typing_page);
  if (on) {
    if (hooks.edit_focus_entered) hooks.edit_focus_entered(id, typing_start);
  } else if (hooks.edit_focus_left) {
    hooks.edit_focus_left(id);
  }
}

bool PdfCanvasController::begin_typing() {
  if (hooks.text_insert_mode && hooks.text_insert_mode()) return false;
  velo::Document* d = text_document();
  if (!d) return false;
  velo::Range range;
  // A selection across several pages leaves the range empty, since one edit covers one page.
  // Without a caret to fall back on, the method then returns false and the key changes nothing.
  if (!d->hasTextSelection() || d->selectionStartPage() == d->selectionEndPage()) range = d->selectionRangeOnStartPage();
  if (range.count > 0) {
    typing_page = std::max<std::int64_t>(0, d->selectionStartPage());
    typing_start = range.start;
    typing_count = range.count;
  } else {
    if (d->textCaretIndex() < 0) return false;
    typing_page = d->textCaretPage();
    typing_start = d->textCaretIndex();
    typing_count = 0;
  }
  typing_active = true;
  typing_new_text = false;
  typing_pending.clear();
  typing_refusal.clear();
  announce_text_input(true);
  return true;
}

// Opens a session whose letters gather in typing_pending and are drawn by draw_typing_preview; the
// page itself is not changed until insert_new_text runs. Needs the text tool and a point on a
// page.
bool PdfCanvasController::begin_text_at(velo::Point p) {
  velo::Document* d = document();
  if (current_tool() != "text" || !d) return false;
  const std::int64_t page = d->pageAtPoint(p.x, p.y);
  if (page < 0) return false;
  clear_text_selection();
  typing_active = true;
  typing_new_text = true;
  typing_page = page;
  typing_start = typing_count = 0;
  typing_point = p;
  typing_pending.clear();
  typing_refusal.clear();
  announce_text_input(true);
  notify_changed();
  return true;
}

void PdfCanvasController::prepare_typing_undo() {
  velo::Document* d = document();
  if (!d) return;
  // A keystroke joins the one before only while nothing else changed the document in between:
  // after an undo, a redo or another edit it starts a step of its own.
  d->mergeTyping = last_edit_typing && now() - last_typing_time <= kTypingMergeSeconds &&
                   typing_generation == d->structureGeneration();
  d->mergeLabel = "Typing";
}

// The document call shared by typing and deleting: `text` replaces the edit range.
static bool replace_in_page(PdfCanvasController& c, velo::Document* d, const std::string& text) {
  // Has to run before the edit: it compares the document's generation with the one stored after
  // the previous keystroke, and the edit itself may change that number.
  c.prepare_typing_undo();
  std::string refusal, character, detail;
  const int done = d->replaceSelectedText(c.typing_page, velo::Range{c.typing_start, c.typing_count}, text, &refusal,
                                          &character, &detail);
  // 1 means written, 2 means refused with a reason to show, and anything else ends the session
  // without a message. A refusal keeps the session open, so the user can go on with another key.
  if (done == 1) {
    c.typing_refusal.clear();
    c.last_edit_typing = true;
    c.last_typing_time = c.now();
    c.typing_generation = d->structureGeneration();
    // The caret follows what was typed: the next keystroke goes after it, in its string.
    d->caretAfterPrevious = true;
    // Positions advance by UTF-16 units: from 5, a plain letter leads to 6, while an emoji outside
    // the basic plane takes two units and leads to 7.
    c.typing_start += std::int64_t(velo::utf8_utf16_length(text));
    c.typing_count = 0;
    d->setTextSelection(-1, -1, -1, -1);
    d->setTextCaret(c.typing_page, c.typing_start);
    c.report_text_selection();
    c.typing_pending.clear();
    c.notify_changed();
  } else if (done == 2) {
    c.alert_typing_refusal(veloui::tr(kRefusalTitle),
                           PdfCanvasController::edit_refusal_message(refusal, character, detail));
    c.notify_changed();
  } else {
    c.cancel_typing();
  }
  return true;
}

bool PdfCanvasController::type_text(const CanvasKeyEvent& e) {
  velo::Document* d = text_document();
  if (current_tool() != "text" || !d || e.text.empty()) return false;
  const char32_t cp = first_code_point_of(e.text);
  // Rejects control characters such as Tab and Enter, Delete (127), and the private-use range in
  // which macOS reports arrow and function keys as characters. Only the first code point is
  // examined.
  if (cp < 32 || cp == 127 || (cp >= 0xF700 && cp <= 0xF8FF)) return false;
  if (!typing_active && !begin_typing()) return false;
  if (typing_new_text) {
    typing_pending += velo::utf8_decode_to_utf16(e.text);
    notify_changed();
    return true;
  }
  return replace_in_page(*this, d, e.text);
}

// Handles the keys that move or edit rather than produce text; false leaves a key to the caller.
// While new text is being typed the arrows return false as well, because begin_text_at has removed
// both selection and caret.
bool PdfCanvasController::text_key_down(const CanvasKeyEvent& e) {
  velo::Document* d = text_document();
  if (current_tool() != "text" || !d) return false;
  switch (e.key) {
    case 37:
    case 39: return move_text_caret(e);
    case 8:
    case 46: {
      if (typing_active && typing_new_text) {
        if (!typing_pending.empty()) {
          // The last character with the combining marks that follow it goes as one.
          const std::size_t start = velo::utf16_clamp_caret(typing_pending, typing_pending.size() - 1).first;
          typing_pending.erase(start);
        }
        notify_changed();
        return true;
      }
      if (!typing_active && !begin_typing()) return false;
      // With only a caret the key first makes a one-glyph range: at position 5 Backspace takes
      // glyph 4 and Delete takes glyph 5. At the start or end of the page's text there is nothing
      // to take, yet the key still counts as handled.
      if (typing_count == 0) {
        const std::int64_t s = typing_start;
        if ((e.key == 8 && s == 0) || (e.key == 46 && s >= d->glyphCount(typing_page))) {
          notify_changed();
          return true;
        }
        typing_start = e.key == 8 ? s - 1 : s;
        typing_count = 1;
      }
      return replace_in_page(*this, d, std::string());
    }
    case 13:
      if (!typing_active) return false;
      commit_typing();
      return true;
    case 27:
      if (!typing_active) return false;
      cancel_typing();
      return true;
    default: return false;
  }
}

// Closes the session. Keystrokes in page text were already written one by one by replace_in_page,
// whereas new text reaches the page only here. A refusal can leave the session active, which
// end_typing takes care of.
void PdfCanvasController::commit_typing() {
  last_edit_typing = false;
  velo::Document* d = document();
  if (d) d->mergeTyping = false;
  if (!typing_active) return;
  if (typing_new_text) {
    insert_new_text();
    return;
  }
  velo::Document* td = text_document();
  if (!td) {
    cancel_typing();
    return;
  }
  // After a refused keystroke nothing waits to be written: the edit range is still the text the
  // refused keystroke was to replace, and committing it would delete that text unasked.
  if ((typing_pending.empty() && typing_count == 0) || (typing_pending.empty() && !typing_refusal.empty())) {
    typing_active = false;
    typing_refusal.clear();
    announce_text_input(false);
    notify_changed();
    return;
  }
  std::string refusal, character, detail;
  const int done = td->replaceSelectedText(typing_page, velo::Range{typing_start, typing_count},
                                           veloui::utf16_to_utf8_replacing(typing_pending), &refusal, &character,
                                           &detail);
  if (done == 1) {
    typing_active = false;
    typing_refusal.clear();
    announce_text_input(false);
    typing_pending.clear();
    clear_text_selection();
  } else if (done == 2) {
    alert_typing_refusal(veloui::tr(kRefusalTitle), edit_refusal_message(refusal, character, detail));
    notify_changed();
  } else {
    cancel_typing();
  }
}

// Writes the collected letters with a single document call at the pressed point, in size 12. After
// a refusal the buffer and the session stay, so the text can be altered and committed again; an
// empty buffer simply cancels.
void PdfCanvasController::insert_new_text() {
  const std::string text = veloui::utf16_to_utf8_replacing(typing_pending);
  velo::Document* d = text_document();
  if (!d || text.empty()) {
    cancel_typing();
    return;
  }
  std::string refusal, character, detail;
  const int done =
      d->insertTextOnPage(typing_page, typing_point.x, typing_point.y, text, 12.0, &refusal, &character, &detail);
  if (done == 1) {
    typing_active = typing_new_text = false;
    typing_refusal.clear();
    announce_text_input(false);
    typing_pending.clear();
    clear_text_selection();
  } else if (done == 2) {
    alert_typing_refusal(veloui::tr(kInsertTitle), insert_refusal_message(refusal, character, detail));
    notify_changed();
  } else {
    cancel_typing();
  }
}

// Discards only what is still in the buffer; keystrokes already written to the page stay there.
// The merge state and the stored refusal are reset even when no session is open.
void PdfCanvasController::cancel_typing() {
  last_edit_typing = false;
  if (velo::Document* d = document()) d->mergeTyping = false;
  typing_refusal.clear();
  if (!typing_active) return;
  typing_active = typing_new_text = false;
  announce_text_input(false);
  typing_pending.clear();
  notify_changed();
}

// Guarantees that no session is open on return: if the commit was refused and left it active, the
// text still waiting is given up. Callers that go on to change the selection depend on this.
void PdfCanvasController::end_typing() {
  if (!typing_active) return;
  commit_typing();
  if (typing_active) cancel_typing();
}

// Draws only new text, which is not on the page yet; edits to existing text are already part of
// the document.
void PdfCanvasController::draw_typing_preview(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device) {
  if (!typing_active || !typing_new_text || current_tool() != "text") return;
  const double px = veloui::units_per_pixel(layout_to_device);
  if (typing_pending.empty()) {
    gfx::Paint bar = gfx::Paint::fill(gfx::Color4f{1, 1, 1, 1});
    // Difference blending with white inverts what lies beneath, so the bar appears black on a
    // white page and white on a black one. It is two device pixels wide at any zoom and 12 units
    // high, ending at the pressed point.
    bar.blend = gfx::BlendMode::Difference;
    bar.antialias = false;
    canvas.draw_rect(gfx::Rect{typing_point.x - px, typing_point.y - 12, typing_point.x + px, typing_point.y}, bar);
    return;
  }
  const gfx::TypefacePtr face = typing_typeface();
  if (!face) return;
  // Keeps the preview at 9 device pixels or more when zoomed out: with 2 units per pixel it is
  // drawn at 18 instead of 12. The inserted text is still size 12, so the preview can look larger
  // than the result.
  const double size = std::max(12.0, 9 * px);
  veloui::draw_text(canvas, face, size, veloui::utf16_to_utf8_replacing(typing_pending), typing_point.x,
                    typing_point.y, gfx::Paint::fill(gfx::Color4f{0, 0, 0, 1}));
}
