/*
 * Adds notes, sounds and stamps and edits notes, with a shared pattern: test the arguments, build
 * the texts, mint the objects, record them in a JournalStep and hand that to commit_markup. The
 * texts refer to each other by object number before the objects exist, so the numbers worked out
 * from next_minted_number hold only if the objects are then minted in exactly that order with
 * nothing minted in between. Editing a note of this session mints nothing and records replacement
 * texts for its objects. Editing a stored note records its removal and goes through mint_note, the
 * same path as a new note.
 */
#include "edit/annotations/note_edit.h"

#include <cmath>
#include <utility>

#include "edit/annotations/annot_journal.h"
#include "edit/annotations/annot_session.h"
#include "edit/annotations/annot_text.h"
#include "edit/annotations/dict_text.h"
#include "edit/annotations/media_dicts.h"
#include "edit/annotations/text_box.h"
#include "pdf/model/doc.h"

namespace pdfm {

namespace {

// The refusals of one add, in the order they are tested.
struct AddTexts {
  const char* no_page;
  const char* deleted;
  const char* session_page;
  const char* degenerate;
};

constexpr AddTexts kNote = {"pdf: note added to a page that does not exist", "pdf: note added to a deleted page",
                            "pdf: notes on session-added pages are not yet supported (save first, then reopen)",
                            "pdf: note rectangle is degenerate"};
constexpr AddTexts kSound = {"pdf: sound added to a page that does not exist", "pdf: sound added to a deleted page",
                             "pdf: sound on session-added pages is not yet supported (save first, then reopen)",
                             "pdf: sound rectangle is degenerate"};
constexpr AddTexts kStamp = {"pdf: stamp added to a page that does not exist", "pdf: stamp added to a deleted page",
                             "pdf: stamps on session-added pages are not yet supported (save first, then reopen)",
                             "pdf: stamp rectangle is degenerate"};

// The page record must be tested first, since the next tests index the page list with it.
// `refusal` is written only when the result is false.
bool check_add(const Doc& doc, int page, const Rect4& rect, const AddTexts& texts, MarkupResult* refusal) {
  const char* error = nullptr;
  if (!page_record_valid(doc, page)) {
    error = texts.no_page;
  } else if (doc.model.pages[static_cast<size_t>(page)].tombstone) {
    error = texts.deleted;
  } else if (doc.model.pages[static_cast<size_t>(page)].added_since_open) {
    error = texts.session_page;
  } else if (!finite_rect(rect)) {
    // Testing for finite numbers before the size gives NaN or infinity its own message instead of
    // the degenerate one.
    error = kNotFiniteCoordinates;
  } else if (!(rect.x1 > rect.x0 && rect.y1 > rect.y0)) {
    // A reversed rectangle is refused like an empty one; the corners are not swapped.
    error = texts.degenerate;
  }
  if (!error) return true;
  *refusal = markup_refused(error);
  return false;
}

// A note row keeps its rectangle as an array in the order x0, y0, x1, y1.
Rect4 rect_of(const Rect& r) { return {r[0], r[1], r[2], r[3]}; }

// The two-object adds (sound, stamp): object n then the annotation n + 1, alive and listed.
MarkupResult mint_pair(Doc& doc, int page, const char* label, std::string first_text, std::string first_stream,
                       std::string annot) {
  // The stream has to be minted first, because the annotation's text already names it by the next
  // free number. If that number is 40, the stream becomes 40 and the annotation 41.
  const int first = doc.mint_object(std::move(first_text), std::move(first_stream), true);
  const int a = doc.mint_object(std::move(annot), std::string(), false);
  JournalStep step;
  step.label = label;
  step.entries.push_back(minted_live_entry(first));
  step.entries.push_back(minted_live_entry(a));
  // The page lists the annotation alone; the stream is reached through the annotation's
  // dictionary.
  step.entries.push_back(session_listed_entry(page, a));
  // mint_object returns an index into the minted list, while the result carries the PDF object
  // number, hence the lookup.
  return commit_markup(doc, std::move(step), doc.model.minted[static_cast<size_t>(a)].number);
}

// The stored note's colour when its /C is three numbers in 0..1, else yellow.
Rgb stored_note_colour(const Doc& doc, QPDFObjGen id) {
  const std::string text = object_text(doc, id);
  const Rgb c = read_note_color(text);
  // An unreadable object or a colour outside 0..1 falls back to yellow, so a damaged /C never
  // reaches the new note and its icon.
  if (!text.empty() && all_finite(c.data(), 3) && all_in_unit_range(c.data(), 3)) return c;
  return {1, 1, 0};
}

}  // namespace

// The note names both its popup and its icon, so all three numbers are fixed before anything is
// minted. The caller has to have checked the page and the rectangle, and has to commit `step`
// afterwards.
int32_t mint_note(Doc& doc, int page, const Rect4& rect, const std::string& author, const std::string& contents,
                  const std::string& date, bool open, double r, double g, double b, JournalStep& step) {
  // One below the next free number: if 40 is next, n is 39, the popup becomes 40, the icon 41 and
  // the note 42, which is the n + 3 returned.
  const int n = next_minted_number(doc) - 1;
  std::string icon = note_icon_appearance(rect.x1 - rect.x0, rect.y1 - rect.y0, r, g, b);
  std::string note, popup, form;
  // The icon's size must be read here, while the string is still whole; it is moved into its
  // object below.
  note_dicts(n + 1, n + 2, rect, author, contents, date, open, icon.size(), r, g, b, &note, &popup, &form);
  // Popup, icon, note: this order is what makes the numbers already written into the note come
  // true.
  const int popup_index = doc.mint_object(std::move(popup), std::string(), false);
  const int form_index = doc.mint_object(std::move(form), std::move(icon), true);
  const int note_index = doc.mint_object(std::move(note), std::string(), false);
  step.entries.push_back(minted_live_entry(popup_index));
  step.entries.push_back(minted_live_entry(form_index));
  step.entries.push_back(minted_live_entry(note_index));
  // Both the note and the popup are annotations and so are listed on the page; the icon is not.
  step.entries.push_back(session_listed_entry(page, note_index));
  step.entries.push_back(session_listed_entry(page, popup_index));
  return n + 3;
}

MarkupResult add_note(Doc& doc, int page, const Rect4& rect, const std::string& author, const std::string& contents,
                      const std::string& date, bool open, double r, double g, double b) {
  MarkupResult refusal;
  if (!check_add(doc, page, rect, kNote, &refusal)) return refusal;
  JournalStep step;
  step.label = "Add Note";
  // The objects are minted while the step is still open, so nothing may return between this call
  // and the commit.
  const int32_t number = mint_note(doc, page, rect, author, contents, date, open, r, g, b, step);
  return commit_markup(doc, std::move(step), number);
}

MarkupResult add_sound(Doc& doc, int page, const Rect4& rect, const std::string& author, const std::string& date,
                       const std::string& samples, double rate, int32_t channels, int32_t bits,
                       const std::string& encoding) {
  MarkupResult refusal;
  if (!check_add(doc, page, rect, kSound, &refusal)) return refusal;
  if (samples.empty()) return markup_refused("pdf: sound has no audio samples");
  // Written as !(rate > 0) so that NaN is refused too; infinity passes that comparison and needs
  // the second test.
  if (!(rate > 0) || !std::isfinite(rate) || channels < 1 || bits < 1)
    return markup_refused("pdf: sound has invalid audio parameters");
  // Sound stream n, its speaker icon n + 1, the annotation n + 2: viewers draw an annotation only
  // through its appearance.
  const int n = next_minted_number(doc);
  std::string icon = sound_icon_appearance(rect.x1 - rect.x0, rect.y1 - rect.y0);
  std::string annot, stream_dict, form;
  // The /Length is the byte count of the samples exactly as they are stored below. The icon's
  // number n + 1 is passed along, so the annotation gets an /AP and the form dictionary is filled.
  sound_dicts(n, rect, author, date, samples.size(), rate, channels, bits, encoding, &annot, &stream_dict, n + 1,
              icon.size(), &form);
  // The order of these three calls must follow the numbers n, n + 1 and n + 2 already written into
  // the annotation.
  const int sound = doc.mint_object(std::move(stream_dict), samples, true);
  const int form_index = doc.mint_object(std::move(form), std::move(icon), true);
  const int a = doc.mint_object(std::move(annot), std::string(), false);
  JournalStep step;
  step.label = "Record Sound";
  for (int index : {sound, form_index, a}) step.entries.push_back(minted_live_entry(index));
  step.entries.push_back(session_listed_entry(page, a));
  return commit_markup(doc, std::move(step), doc.model.minted[static_cast<size_t>(a)].number);
}

MarkupResult add_stamp(Doc& doc, int page, const Rect4& rect, const std::string& name, const std::string& label,
                       const std::string& author, const std::string& date, double r, double g, double b) {
  MarkupResult refusal;
  if (!check_add(doc, page, rect, kStamp, &refusal)) return refusal;
  if (label.empty()) return markup_refused("pdf: stamp has no label text");
  // The label is drawn in Helvetica-Bold over WinAnsiEncoding: anything else would come out as
  // other characters.
  std::string codes, offending;
  // The encoded bytes are used for drawing, while stamp_dicts gets the UTF-8 label for /Contents.
  if (!encode_text_box_text(label, &codes, &offending))
    return markup_refused("pdf: the stamp label cannot write '" + offending + "'");
  std::string content = stamp_appearance(rect.x1 - rect.x0, rect.y1 - rect.y0, codes, r, g, b);
  // This is the appearance's number, because mint_pair mints the stream before the annotation.
  const int n = next_minted_number(doc);
  std::string annot, form;
  stamp_dicts(n, rect, name, label, author, date, content.size(), &annot, &form);
  return mint_pair(doc, page, "Add Stamp", std::move(form), std::move(content), std::move(annot));
}

// Changes two objects in place: the note's /C and the icon stream that shows the colour. The
// object numbers stay, so the popup and the page's list need no entries.
MarkupResult set_note_colour(Doc& doc, int page, const NoteRow& note, double r, double g, double b) {
  if (!page_record_valid(doc, page)) return markup_refused("pdf: note recoloured on a page that does not exist");
  if (!note.minted)
    return markup_refused("pdf: only a note added in this session can be recoloured (save first, then reopen)");
  const int32_t index = live_minted(doc, note.minted_index);
  if (index < 0) return markup_refused("pdf: the session note has no minted object to recolour");
  const MintedObject& m = doc.model.minted[static_cast<size_t>(index)];
  int32_t popup = 0, appearance = 0;
  // The note's own text is the source of the icon's number; the note row does not supply it.
  if (!note_parts(m.text, &popup, &appearance))
    return markup_refused("pdf: the session note does not name its appearance, so it cannot be recoloured");
  const int32_t form_index = minted_index_of(doc, appearance);
  if (form_index < 0 || !doc.model.minted[static_cast<size_t>(form_index)].is_stream)
    return markup_refused("pdf: the session note's appearance stream is missing");
  const double rgb[3] = {r, g, b};
  std::string text;
  // Only /C is replaced, or appended if missing, so the author, date, contents and open state stay
  // as they are.
  if (!dict_text_set(m.text, "/C", real_array(rgb, 3).unparse(), &text))
    return markup_refused("pdf: the session note body could not be re-authored");
  std::string icon = note_icon_appearance(note.rect[2] - note.rect[0], note.rect[3] - note.rect[1], r, g, b);
  std::string form;
  // The length must follow the new content: a component written as 0.25 takes more bytes than one
  // written as 0. The form's other keys, such as /BBox, are kept, as the icon is redrawn for the
  // note's rectangle.
  if (!dict_text_set(doc.model.minted[static_cast<size_t>(form_index)].text, "/Length", std::to_string(icon.size()),
                     &form))
    return markup_refused("pdf: the session note's appearance dict could not be re-authored");
  // Both changes go into one step, so a single undo restores the dictionary and the icon together.
  JournalStep step;
  step.label = "Note Colour";
  step.entries.push_back(minted_text_entry(doc, index, std::move(text)));
  step.entries.push_back(minted_body_entry(doc, form_index, std::move(form), std::move(icon)));
  return commit_markup(doc, std::move(step), m.number);
}

// A session note keeps its object number. A stored note is replaced by a new object, so the caller
// must go on with the number in the result.
MarkupResult edit_note(Doc& doc, int page, const NoteRow& note, const std::string& contents, bool open) {
  if (!page_record_valid(doc, page)) return markup_refused("pdf: note edited on a page that does not exist");
  JournalStep step;
  step.label = "Edit Note";
  if (note.minted) {
    const int32_t index = live_minted(doc, note.minted_index);
    if (index < 0) return markup_refused("pdf: the session note has no minted object to re-author");
    const std::string& old = doc.model.minted[static_cast<size_t>(index)].text;
    int32_t popup = 0, appearance = 0;
    if (!note_parts(old, &popup, &appearance))
      return markup_refused(
          "pdf: the session note does not name its popup and appearance, so it cannot be re-authored");
    // The colour and the two references are taken from the old text, because the whole dictionary
    // is written anew and would lose them otherwise.
    const Rgb c = read_note_color(old);
    std::string text, popup_text;
    // The icon does not change, so no form is asked for and the length of 0 is not written
    // anywhere.
    note_dicts(popup, appearance, rect_of(note.rect), note.author, contents, note.date, open, 0, c[0], c[1], c[2],
               &text, &popup_text, nullptr);
    step.entries.push_back(minted_text_entry(doc, index, std::move(text)));
    const int32_t popup_index = minted_index_of(doc, popup);
    // The popup's text depends on the rectangle and the open state. When just the contents changed
    // it comes out the same and needs no entry.
    if (popup_index >= 0 && doc.model.minted[static_cast<size_t>(popup_index)].text != popup_text)
      step.entries.push_back(minted_text_entry(doc, popup_index, std::move(popup_text)));
    return commit_markup(doc, std::move(step), doc.model.minted[static_cast<size_t>(index)].number);
  }
  // A note of a page inserted from another file has numbers of that file, which name other
  // objects here.
  if (is_null_id(note.object_id) || !stored_annotations_in_file(doc, page))
    return markup_refused("pdf: the note has no on-disk object to replace");
  // The replacement keeps the stored note's colour.
  const Rgb c = stored_note_colour(doc, note.object_id);
  // The removals join the same step as the new objects, so undo brings the stored note back and
  // takes its replacement away at once.
  step.entries.push_back(stored_removed_entry(page, note.object_id));
  // A stored note may have no popup; the replacement gets one all the same.
  if (!is_null_id(note.popup_id)) step.entries.push_back(stored_removed_entry(page, note.popup_id));
  const int32_t number =
      mint_note(doc, page, rect_of(note.rect), note.author, contents, note.date, open, c[0], c[1], c[2], step);
  return commit_markup(doc, std::move(step), number);
}

}  // namespace pdfm
