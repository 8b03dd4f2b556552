// Form filling on the canvas: a press on a field toggles, selects, pushes or opens the inline
// editor of a text field; the editor's keys and characters; Tab through the page's tab order;
// the hover over fillable widgets; and the signature spots of the fill-and-sign tool.
#include <cmath>
#include <cstdio>
#include <iterator>

#include "app/canvas/controller/controller.h"
#include "app/canvas/overlay.h"
#include "foundation/translations.h"
#include "foundation/utf.h"

namespace {

// Turns presses, keys and pointer moves over form fields into calls on the document. A press
// enters at press_form_field, which commits an editor open on another field and then lets
// activate_form_field act by field kind; Tab commits too and reaches the same method with act
// false. field_editor holds the one edit in progress: text lives in its buffer until
// commit_field_editor writes it, so the document changes once per edit and not per key. The hover
// and the signature spots are kept apart in fill, where the spot list is cached per visible area.
std::string error_or(const velo::Error& error, const char* fallback) {
  return error.message.empty() ? std::string(veloui::tr(fallback)) : error.message;
}

// The form engine's reasons for refusing a field, as it words them.
constexpr const char* kFieldRefusals[] = {
    "the field is /Ff ReadOnly",
    "password fields are out of phase 1",
    "rich-text fields (/RV) are out of phase 1",
    "file-select fields are out of phase 1",
    "the field has no widget",
    "no widget of the field states a /Rect",
    "neither the field nor the /AcroForm states a /DA",
    "a widget's /AP /N offers more than one ON state (a radio group in disguise)",
    "the field's widgets state different ON appearances (an unflagged radio group)",
    "the widget's /AP /N is not a state dictionary and no widget states a /Rect to mint one in",
    "no widget of the group states a /Rect",
    "the button declares no action (/A), so there is nothing to run",
    "combo (drop-down) choice fields are not wired yet",
    "the list declares no /Opt options to choose from",
    "signature fields cannot be filled \xE2\x80\x94 signing is a separate feature",
    "the /DA names a composite (/Type0) or /Type3 font, which is out of phase 1",
    "the /DA names a composite (/Type0) or /Type3 font, which is out of scope",
};
// The reasons that carry a name from the file: the text before and after it, and the format.
struct RefusalShape {
  // Both parts must match the engine's wording byte for byte, spaces included, since
  // field_refusal_text compares them literally.
  const char* head;
  const char* tail;
};
constexpr RefusalShape kRefusalShapes[] = {
    {"the /DA font ", " is in neither /AcroForm /DR /Font nor the widget's current appearance resources"},
    {"the button's action is ",
     "; only /ResetForm is wired \xE2\x80\x94 JavaScript and the other action types are not executed, by design"},
    {"", " fields cannot be filled (unrecognised /FT)"},
};
// Entry i is the head of kRefusalShapes[i], then %s, then its tail, written whole because it
// serves as the translation key. The assert below compares only the counts, so a change of wording
// or order has to be made in both tables.
constexpr const char* kRefusalFormats[] = {
    "the /DA font %s is in neither /AcroForm /DR /Font nor the widget's current appearance resources",
    "the button's action is %s; only /ResetForm is wired \xE2\x80\x94 JavaScript and the other action types are not "
    "executed, by design",
    "%s fields cannot be filled (unrecognised /FT)",
};
static_assert(std::size(kRefusalShapes) == std::size(kRefusalFormats));

// A reason worded as a clause, shown as a sentence: a capital first letter and a full stop.
std::string as_sentence(std::string text) {
  // Only an ASCII letter is raised; a translation that starts with any other character keeps it.
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = char(text[0] - 'a' + 'A');
  // An empty text counts as ending in a full stop, which avoids back() on an empty string and
  // leaves the result empty.
  const char last = text.empty() ? '.' : text.back();
  // A closing bracket still needs a stop, as in "(unrecognised /FT)". Any other last byte, such as
  // punctuation or part of a non-ASCII character, gets none.
  if ((last >= 'a' && last <= 'z') || (last >= 'A' && last <= 'Z') || (last >= '0' && last <= '9') || last == ')')
    text += '.';
  return text;
}

}  // namespace

// Tries the fixed reasons first, then the three shapes that carry a name, and at last shows the
// reason untranslated. A reason the engine words differently therefore still reaches the user,
// only not in their language.
std::string PdfCanvasController::field_refusal_text(const std::string& refusal) {
  if (refusal.empty()) return veloui::tr("This field cannot be filled.");
  for (std::size_t i = 0; i < std::size(kFieldRefusals); ++i)
    if (refusal == kFieldRefusals[i]) return as_sentence(veloui::tr(kFieldRefusals[i]));
  for (std::size_t i = 0; i < std::size(kRefusalShapes); ++i) {
    const std::string head = kRefusalShapes[i].head, tail = kRefusalShapes[i].tail;
    // The size must exceed head plus tail, so the two cannot overlap and the name has at least one
    // character. "the /DA font Helv is in neither ..." passes and yields "Helv".
    if (refusal.size() <= head.size() + tail.size() || refusal.compare(0, head.size(), head) != 0 ||
        refusal.compare(refusal.size() - tail.size(), tail.size(), tail) != 0)
      continue;
    std::string name = refusal.substr(head.size(), refusal.size() - head.size() - tail.size());
    // This marker stands in the name's place but is ordinary wording, so it is translated, while a
    // real name is shown as it is.
    if (name == "(none named)") name = veloui::tr("(none named)");
    return as_sentence(veloui::fill_format(veloui::tr(kRefusalFormats[i]), {name}));
  }
  return as_sentence(refusal);
}

// Returns true when the field took the event, even if it was refused or an alert was shown; false
// means no document, a field without a name or a kind not handled here. With act false a radio
// button, list or push button is only handed to begin_field_edit, and nothing is selected or run.
bool PdfCanvasController::activate_form_field(const velo::FormFieldInfo& field, velo::Point p, bool act) {
  velo::Document* d = form_document();
  if (!d || field.name.empty()) return false;
  if (!field.fillable) {
    if (!act) {
      // Tab passes over such a field without a word; a click on it asks for an answer.
      pdf_diag(field.refusal.empty() ? "this field cannot be filled" : field.refusal);
      return true;
    }
    // Letters typed next were meant for the field: they choose no tool.
    keys_held_by_refusal = true;
    pdf_alert(veloui::tr("Field cannot be filled"), field_refusal_text(field.refusal));
    return true;
  }
  velo::Error error;
  if (field.kind == "checkbox") {
    if (d->setCheckbox(field.name, &error))
      begin_field_edit(field);
    else
      pdf_alert(veloui::tr("Checkbox cannot be toggled"), error_or(error, "the checkbox could not be toggled"));
    return true;
  }
  if (field.kind == "radio") {
    // A failed selection ends in the alert and starts no edit; the list and push button branches
    // below work the same way.
    if (act && !d->selectRadioButton(field.name, int(field.widget), &error))
      pdf_alert(veloui::tr("Radio button cannot be selected"), error_or(error, "the radio button could not be selected"));
    else
      begin_field_edit(field);
    return true;
  }
  if (field.kind == "list") {
    // Either Shift or Ctrl extends the selection. The modifiers come from the controller's press
    // state, not from an argument.
    const bool extend = press_modifiers & (kModShift | kModCtrl);
    if (act && !d->selectListOption(field.name, p.x, p.y, extend, &error))
      pdf_alert(veloui::tr("List option cannot be selected"), error_or(error, "the option could not be selected"));
    else
      begin_field_edit(field);
    return true;
  }
  if (field.kind == "pushbutton") {
    if (act && !d->pushButton(field.name, &error))
      pdf_alert(veloui::tr("Button cannot run"), error_or(error, "the button's action is not supported"));
    else
      begin_field_edit(field);
    return true;
  }
  if (field.kind == "text") {
    // Starts from a blank state so nothing of an earlier edit survives. That would also drop
    // uncommitted text, which is why press_form_field and tab_form_field commit first.
    field_editor = FieldEditorState{};
    field_editor.active = field_editor.text_shown = true;
    field_editor.name = field.name;
    // Kept in UTF-8 as the document gave it, for commit_field_editor to tell whether the text
    // changed.
    field_editor.start_text = field.value;
    field_editor.buffer = velo::utf8_decode_to_utf16(field.value);
    field_editor.rect = field.rect;
    // Pages count from one in the field record and from zero in the editor, so page 1 is stored as
    // 0; tab_form_field passes this value on.
    field_editor.page = field.page - 1;
    field_editor.multiline = field.multiline;
    notify_changed();
    return true;
  }
  return false;
}

// Returns false when no field lies under the point. An editor open elsewhere is committed even
// then, so a press on empty paper ends the edit.
bool PdfCanvasController::press_form_field(velo::Point p) {
  velo::Document* d = form_document();
  if (!d) return false;
  const velo::FormFieldInfo field = d->formFieldAtPoint(p.x, p.y);
  if (field_editor.active) {
    // A press inside the field being typed in changes nothing; going on would commit the text and
    // reopen the editor.
    if (field.found && field.name == field_editor.name && field_editor.text_shown) return true;
    commit_field_editor();
  }
  if (!field.found) return false;
  return activate_form_field(field, p, true);
}

// Returns whether an editor was open, not whether the text was stored. An edit without shown text
// has nothing to write and is just closed.
bool PdfCanvasController::commit_field_editor() {
  if (!field_editor.active) return false;
  if (field_editor.text_shown) {
    // Asked before closing: the tool decides (a tool switch sets the one the text was typed with).
    velo::Document* d = form_document();
    // Name and texts are copied out because close_field_editor resets field_editor.
    const std::string name = field_editor.name;
    const std::string typed = veloui::utf16_to_utf8_replacing(field_editor.buffer);
    const std::string before = field_editor.start_text;
    close_field_editor();
    velo::Error error;
    // Unchanged text is not written, so opening a field and leaving it makes no document edit. The
    // editor is already closed when a refusal is reported.
    if (d && !name.empty() && typed != before && !d->fillTextField(typed, name, &error))
      pdf_alert(veloui::tr("Field cannot be filled"), error_or(error, "the field could not be filled"));
  } else {
    close_field_editor();
  }
  return true;
}

void PdfCanvasController::close_field_editor() {
  if (!field_editor.active) return;
  field_editor = FieldEditorState{};
  notify_changed();
}

// Returns true when the key was used up. A case that does not apply to the present state breaks
// out of the switch, and the key may still count as typed text at the end.
bool PdfCanvasController::field_editor_key(const CanvasKeyEvent& e) {
  velo::Document* d = form_document();
  if (!d) return false;
  switch (e.key) {
    case 8:
    case 46:
      // Both keys remove the last character, since the buffer is only ever changed at its end.
      if (!field_editor.active || !field_editor.text_shown) break;
      if (!field_editor.buffer.empty()) {
        std::u16string& b = field_editor.buffer;
        // A character beyond U+FFFF takes two UTF-16 units, a high and a low surrogate, and both
        // must go. U+1F600 is stored as D83D DE00; removing one unit would leave half a character.
        const bool pair = b.size() >= 2 && b.back() >= 0xDC00 && b.back() <= 0xDFFF && b[b.size() - 2] >= 0xD800 &&
                          b[b.size() - 2] <= 0xDBFF;
        b.resize(b.size() - (pair ? 2 : 1));
        notify_changed();
      }
      return true;
    case 9:
      if (!field_editor.active) break;
      return tab_form_field((e.modifiers & kModShift) ? -1 : 1);
    case 13:
      if (!field_editor.active || !field_editor.text_shown) break;
      if (field_editor.multiline) {
        field_editor.buffer.push_back(u'\n');
        notify_changed();
      } else {
        commit_field_editor();
      }
      return true;
    case 27:
      if (!field_editor.active) break;
      // Closes without a commit: what was typed is dropped and the document keeps its value.
      close_field_editor();
      return true;
    case 32:
      if (!field_editor.active || field_editor.text_shown) break;
      {
        const velo::FormFieldInfo field = d->formFieldNamed(field_editor.name);
        if (!field.found) return false;
        return activate_form_field(field, velo::Point{0, 0}, false);
      }
    default:
      break;
  }
  // Ctrl combinations are left to the caller, so a shortcut does not type its letter into the
  // field.
  if (e.text.empty() || (e.modifiers & (kModCtrl | kModCtrlAlt))) return false;
  return field_editor_char(e.text);
}

// Appends the whole text but judges it by its first code point alone.
bool PdfCanvasController::field_editor_char(const std::string& text) {
  if (!form_document() || !field_editor.active || !field_editor.text_shown || text.empty()) return false;
  const char32_t c = first_code_point(text);
  // Refuses control characters, DEL and the part of the Private Use Area from U+F700 to U+F8FF, so
  // keys that report such codes add nothing to the value.
  if (c <= 0x1F || c == 0x7F || (c >= 0xF700 && c <= 0xF8FF)) return false;
  field_editor.buffer += velo::utf8_decode_to_utf16(text);
  notify_changed();
  return true;
}

// Moves by step through the tab order of the page the edit was on and never leaves that page,
// wrapping at both ends.
bool PdfCanvasController::tab_form_field(int step) {
  velo::Document* d = form_document();
  if (!d || !field_editor.active) return false;
  // Read before the commit, which resets field_editor.
  const std::string name = field_editor.name;
  const std::int64_t page = field_editor.page;
  commit_field_editor();
  const std::vector<std::string> order = d->formFieldTabOrder(int(page));
  if (order.empty()) return true;
  const std::int64_t n = std::int64_t(order.size());
  // Stays 0 when the field is not in the order, so Tab then goes to the first entry.
  std::int64_t next = 0;
  for (std::int64_t i = 0; i < n; ++i)
    if (order[size_t(i)] == name) {
      // The added n keeps the index from going negative, as % keeps the sign in C++. With three
      // fields, step -1 from index 0 gives (-1 + 3) % 3 = 2, the last one.
      next = ((i + step) % n + n) % n;
      break;
    }
  const velo::FormFieldInfo field = d->formFieldNamed(order[size_t(next)]);
  if (field.found) activate_form_field(field, velo::Point{0, 0}, false);
  return true;
}

void PdfCanvasController::update_field_hover(const CanvasPointerEvent& e) {
  velo::Document* d = document();
  const std::string tool = current_tool();
  bool ok = d && !stroke.active && !text_dragging && tool != "pdfreadselect";
  // These two tools show the hover only while form_document gives a document; other tools need
  // just an open one.
  if (ok && (tool == "pdfannotselect" || tool == "pdffillselect")) ok = form_document() != nullptr;
  if (!ok) {
    clear_form_field_hover();
    return;
  }
  const velo::Point p = to_doc(velo::Point{e.view_x, e.view_y});
  const velo::Rect r = d->formWidgetRectAtPoint(p.x, p.y);
  // A rectangle of four zeros means that no widget lies under the point.
  const bool present = !(r.x == 0 && r.y == 0 && r.width == 0 && r.height == 0);
  const velo::Rect& old = fill.field_hover_rect;
  // Exact comparison is enough to see that the pointer is still on the same widget, and it avoids
  // a repaint on each move.
  if (present == fill.field_hover && r.x == old.x && r.y == old.y && r.width == old.width && r.height == old.height)
    return;
  fill.field_hover = present;
  fill.field_hover_rect = present ? r : velo::Rect{};
  notify_changed();
}

// Detects the signature spots in the visible area again, but only when the area or the document
// changed. With notify false the state is updated without asking for a repaint.
void PdfCanvasController::refresh_fill_spots(bool notify) {
  if (!fill_spot_mode()) {
    if (notify) {
      clear_signature_spots();
    } else {
      fill.spots.clear();
      fill.area_key.clear();
      fill.hovered = -1;
    }
    return;
  }
  velo::Document* d = document();
  if (!d || !hooks.visible_doc_rect) return;
  const CanvasRect area = hooks.visible_doc_rect();
  const double x0 = area.x, y0 = area.y, x1 = area.x + area.width, y1 = area.y + area.height;
  if (x0 > x1 || y0 > y1) return;
  char key[160];
  // An origin of 10.25, 20.75 with size 100.5 by 50.5 at generation 3 gives "10/20/100/50/3".
  // Scrolling within one whole unit keeps the key, while a structural edit changes it.
  std::snprintf(key, sizeof key, "%.0f/%.0f/%.0f/%.0f/%lld", std::floor(x0), std::floor(y0), std::floor(x1 - x0),
                std::floor(y1 - y0), static_cast<long long>(d->structureGeneration()));
  if (fill.area_key == key) return;
  fill.spots = d->detectFillSpots(velo::Rect{x0, y0, x1 - x0, y1 - y0});
  fill.area_key = key;
  // The index pointed into the old list and may be out of range in the new one.
  fill.hovered = -1;
  if (notify) notify_changed();
}

// Gives the index of the first spot that holds the point, or -1. Left and top edges count as
// inside, right and bottom do not, so of two adjoining spots only one matches on the shared edge.
std::int64_t PdfCanvasController::spot_at(velo::Point p) const {
  for (size_t i = 0; i < fill.spots.size(); ++i) {
    const velo::Rect& r = fill.spots[i].canvasRect;
    if (r.x <= p.x && p.x < r.x + r.width && r.y <= p.y && p.y < r.y + r.height) return std::int64_t(i);
  }
  return -1;
}

void PdfCanvasController::update_spot_hover(const CanvasPointerEvent& e) {
  if (!fill_spot_mode()) {
    clear_signature_spots();
    return;
  }
  // Must come before spot_at, so the index is looked up in the list that is on show.
  refresh_fill_spots(true);
  const std::int64_t i = spot_at(to_doc(velo::Point{e.view_x, e.view_y}));
  if (i != fill.hovered) {
    fill.hovered = i;
    notify_changed();
  }
}

bool PdfCanvasController::press_fill_spot(velo::Point p) {
  if (!fill_spot_mode()) return false;
  refresh_fill_spots(true);
  const std::int64_t i = spot_at(p);
  if (i < 0 || !hooks.sign_field) return false;
  // A copy, so it stays valid for the hook even if fill.spots is replaced meanwhile.
  const velo::SigSpot spot = fill.spots[size_t(i)];
  // A spot without an area has no place to anchor the chooser, but the hook still gets it.
  if (spot.canvasRect.width > 0 && spot.canvasRect.height > 0) {
    fill.chooser_open = true;
    fill.chooser_rect = spot.canvasRect;
    notify_changed();
  }
  hooks.sign_field(spot);
  return true;
}
