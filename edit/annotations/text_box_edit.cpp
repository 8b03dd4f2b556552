// Adding and editing text boxes. The text is checked against the face (encoding, and glyphs for
// an embedded face) before anything is minted, so a refusal leaves the document as it was.
#include <algorithm>
#include <cmath>
#include <utility>

#include "edit/annotations/annot_journal.h"
#include "edit/annotations/annot_session.h"
#include "edit/annotations/text_box.h"
#include "pdf/model/doc.h"

namespace pdfm {

namespace {

// What the add and the edit build alike from the text and the style.
struct SetText {
  ChosenFace face;
  double size = 12;
  int32_t align = 0;
  std::string content;  // the appearance stream
};

// The UTF-8 character of `text` that encodes to `code`.
std::string source_char(const std::string& text, unsigned char code) {
  // Walks the text one character at a time and encodes each alone, because the glyph check reports
  // a code and not a position in the text. The first character that gives the code is returned as
  // it was typed, so a refusal can quote it.
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length, and whatever is not a one, two or three byte lead counts as
    // 4. For example 0xE2 & 0xF0 is 0xE0, so the bytes E2 82 AC of the euro sign are taken
    // together. substr clips the length at the end of the text.
    const size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    const std::string ch = text.substr(i, len);
    std::string encoded;
    if (encode_text_box_text(ch, &encoded, nullptr) && encoded.size() == 1 &&
        static_cast<unsigned char>(encoded[0]) == code)
      return ch;
    i += len;
  }
  // Reached when no single character of the text gives the code; the code itself is then returned
  // as one byte, so the result is never empty.
  return std::string(1, static_cast<char>(code));
}

// Chooses the face, encodes, checks glyphs, wraps and draws; `outcome` ends the glyph refusal.
bool set_text(const Rect4& rect, const std::string& text, const TextBoxStyle& style, const char* outcome, SetText* out,
              std::string* error) {
  // The face has to come first, since the widths, the glyph check and the cap height all depend on
  // it. After a false return `out` may be partly filled, and both callers drop it.
  if (!choose_text_box_face(style.family, &out->face, error)) return false;
  const WidthFn width = width_em_for_face(out->face);
  // A size that is not above zero, NaN included, becomes 12, and an alignment above 2 becomes 0.
  // The settled values are kept in `out` so that the drawn content and the dictionaries written
  // later agree.
  out->size = style.size > 0 ? style.size : 12;
  out->align = style.align <= 2 ? static_cast<int32_t>(style.align) : 0;
  std::string encoded, offending;
  if (!encode_text_box_text(text, &encoded, &offending)) {
    *error = "pdf: the text box font (" + out->face.base_font_name + ") cannot write '" + offending +
             "' — the character is outside its encoding";
    return false;
  }
  std::string missing;
  // The check runs on the encoded bytes, so `missing` holds codes. Only the first one is reported,
  // after source_char has turned it back into the character of the text.
  if (!face_covers_text(out->face, encoded, &missing)) {
    *error = "pdf: '" + out->face.family + "' has no glyph for '" +
             source_char(text, static_cast<unsigned char>(missing[0])) +
             "' — the character would come out as an empty box, so the text box " + outcome;
    return false;
  }
  // Both callers have refused rectangles without a positive width and height. Lines wrap at 4 less
  // than the width but never below 1: a box 100 wide wraps at 96, and one 3 wide at 1 instead of
  // -1.
  const double w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
  const std::vector<std::string> lines = wrap_text_lines(encoded, out->size, std::max(w - 4, 1.0), width);
  // The drawing gets the same `width` function as the wrapping, so lines are placed by the measure
  // that broke them.
  out->content = free_text_appearance(w, h, lines, out->size, style.color[0], style.color[1], style.color[2],
                                      style.outline, style.outline_color[0], style.outline_color[1],
                                      style.outline_color[2], out->align, width, face_cap_height(out->face));
  return true;
}

// Takes size and alignment from `t`, not from `style`, because set_text may have replaced them.
void dicts_for(const SetText& t, int appearance, const Rect4& rect, const std::string& text, const TextBoxStyle& style,
               int64_t font_object, std::string* annot, std::string* form) {
  free_text_dicts(appearance, rect, text, t.size, style.color[0], style.color[1], style.color[2], t.content.size(),
                  t.face.base_font_name, t.face.resource_name, t.align, font_object, t.face.family, annot, form);
}

// A face that is not embedded needs no font object and gives 0. Otherwise the font's entries go
// into the caller's step, so the font is committed together with the box that uses it.
int64_t font_for(Doc& doc, const ChosenFace& face, JournalStep& step) {
  return face.embedded ? mint_text_box_font(doc, face, &step.entries) : 0;
}

// Mints a new text box (its font when needed, its appearance, then the annotation) into the step
// and commits it; the stored box `replaced` (when not null) leaves the page in the same step.
MarkupResult commit_new_box(Doc& doc, int page, JournalStep&& step, SetText& t, const Rect4& rect,
                            const std::string& text, const TextBoxStyle& style, QPDFObjGen replaced) {
  // The font comes before `n` is read, because minting it can use up object numbers.
  const int64_t font = font_for(doc, t.face, step);
  // The appearance will get number n and the annotation n + 1, so the annotation can name its
  // appearance before either exists. Nothing else may be minted in between. With n = 40 the
  // appearance is 40, the annotation 41, and 41 goes to commit_markup.
  const int n = next_minted_number(doc);
  std::string annot, form;
  // Must stay ahead of the mint below, which moves the content out of `t` while the dictionaries
  // still need its size.
  dicts_for(t, n, rect, text, style, font, &annot, &form);
  const int form_index = doc.mint_object(std::move(form), std::move(t.content), true);
  const int annot_index = doc.mint_object(std::move(annot), std::string(), false);
  if (!is_null_id(replaced)) step.entries.push_back(stored_removed_entry(page, replaced));
  step.entries.push_back(minted_live_entry(form_index));
  step.entries.push_back(minted_live_entry(annot_index));
  // Only the annotation is listed on the page; the appearance is reached through the annotation's
  // dictionary.
  step.entries.push_back(session_listed_entry(page, annot_index));
  return commit_markup(doc, std::move(step), n + 1);
}

}  // namespace

MarkupResult add_text_box(Doc& doc, int page, const Rect4& rect, const std::string& text, const TextBoxStyle& style) {
  // The page number is checked before it is used as an index into the page records.
  if (!page_record_valid(doc, page)) return markup_refused("pdf: text box added to a page that does not exist");
  const PageRec& rec = doc.model.pages[static_cast<size_t>(page)];
  if (rec.tombstone) return markup_refused("pdf: text box added to a deleted page");
  if (rec.added_since_open)
    return markup_refused("pdf: text boxes on session-added pages are not yet supported (save first, then reopen)");
  if (!finite_rect(rect)) return markup_refused(kNotFiniteCoordinates);
  // Equal corners fail as well as swapped ones, so set_text can count on a width and height above
  // zero.
  if (!(rect.x1 > rect.x0 && rect.y1 > rect.y0)) return markup_refused("pdf: text box rectangle is degenerate");
  if (text.empty()) return markup_refused("pdf: text box has no text");
  SetText t;
  std::string error;
  if (!set_text(rect, text, style, "was not added", &t, &error)) return markup_refused(std::move(error));
  JournalStep step;
  step.label = "Add Text Box";
  return commit_new_box(doc, page, std::move(step), t, rect, text, style, QPDFObjGen());
}

// A box minted in this session is rewritten under its present object numbers, while a stored box
// is removed and a newly minted one takes its place. The rectangle comes from `row`, so an edit
// never moves or resizes the box.
MarkupResult edit_text_box(Doc& doc, int page, const TextBoxRow& row, const std::string& text,
                           const TextBoxStyle& style) {
  if (!page_record_valid(doc, page)) return markup_refused("pdf: text box edited on a page that does not exist");
  if (text.empty()) return markup_refused("pdf: text box has no text");
  const Rect4 rect{row.rect[0], row.rect[1], row.rect[2], row.rect[3]};
  if (!finite_rect(rect)) return markup_refused(kNotFiniteCoordinates);
  if (!(rect.x1 > rect.x0 && rect.y1 > rect.y0)) return markup_refused("pdf: text box rectangle is degenerate");
  SetText t;
  std::string error;
  if (!set_text(rect, text, style, "was left as it was", &t, &error)) return markup_refused(std::move(error));

  JournalStep step;
  step.label = "Edit Text Box";
  if (row.minted) {
    const int32_t index = live_minted(doc, minted_index_of(doc, row.object_number));
    if (index < 0) return markup_refused("pdf: the session text box has no minted object to re-author");
    // The appearance is found through the number in the annotation's own dictionary text. It must
    // be a minted stream, because its body is replaced below.
    const int32_t appearance = text_box_appearance_number(doc.model.minted[static_cast<size_t>(index)].text);
    const int32_t form_index = appearance > 0 ? minted_index_of(doc, appearance) : -1;
    if (form_index < 0 || !doc.model.minted[static_cast<size_t>(form_index)].is_stream)
      return markup_refused("pdf: the session text box does not name its appearance, so it cannot be re-authored");
    const int64_t font = font_for(doc, t.face, step);
    std::string annot, form;
    // Passing the existing appearance number keeps the rewritten annotation pointing at the same
    // form.
    dicts_for(t, appearance, rect, text, style, font, &annot, &form);
    step.entries.push_back(minted_text_entry(doc, index, std::move(annot)));
    step.entries.push_back(minted_body_entry(doc, form_index, std::move(form), std::move(t.content)));
    return commit_markup(doc, std::move(step), row.object_number);
  }
  // A stored text box of a page inserted from another file has numbers of that file, which
  // would name other objects here.
  if (is_null_id(row.object_id) || !stored_annotations_in_file(doc, page))
    return markup_refused("pdf: the text box has no on-disk object to replace");
  return commit_new_box(doc, page, std::move(step), t, rect, text, style, row.object_id);
}

}  // namespace pdfm
