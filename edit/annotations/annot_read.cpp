/*
 * Reads a page's annotations into typed rows and flattens most of those rows into AnnotRecords.
 * The page-level readers hand walk a subtype test and two lambdas; it applies them first to the
 * stored /Annots entries, then to the session's minted annotations, parsed from their text in a
 * ScratchPdf. The row functions take a plain dictionary and so serve both passes, while the
 * lambdas add what only one source supplies, such as an appearance id. A number of the wrong type
 * leaves the row's default standing, and an entry that fails to read is skipped without losing the
 * others. When the optional safe_point callback returns false, a pass stops early and the rows
 * gathered so far are still returned.
 */
#include "edit/annotations/annot_read.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <limits>

#include <qpdf/Pipeline.hh>

#include "edit/annotations/annot_scratch.h"
#include "edit/annotations/annot_text.h"
#include "foundation/utf.h"
#include "pdf/model/capped_sink.h"
#include "pdf/model/doc.h"

namespace pdfm {

namespace {

// Decoded stream data read for a listing: a sound's samples are only counted, a text box's
// appearance is scanned for its outline colour.
constexpr int64_t kMaxSoundBytes = int64_t{256} << 20;
// 16 << 20 is 16,777,216 bytes, which decoded_data may hold in memory at once. The sound cap of
// 268,435,456 costs no such memory, since CountingSink keeps no bytes.
constexpr size_t kMaxAppearanceBytes = size_t{16} << 20;

bool page_valid(const Doc& doc, int page) { return page >= 0 && static_cast<size_t>(page) < doc.model.pages.size(); }

// Counts decoded bytes without keeping them; throws past the cap.
class CountingSink : public Pipeline {
 public:
  // The null next pipeline makes this sink the end of the chain.
  explicit CountingSink(int64_t cap) : Pipeline("pdfm sound count", nullptr), cap_(cap) {}
  void write(unsigned char const*, size_t len) override {
    // The length is added before the test, so exactly cap_ bytes pass and one more throws.
    count_ += static_cast<int64_t>(len);
    if (count_ > cap_) throw BudgetExceeded();
  }
  void finish() override {}
  int64_t count() const { return count_; }

 private:
  int64_t cap_;
  int64_t count_ = 0;
};

// Decodes the whole stream with its filters applied and warnings suppressed, just to learn its
// length. *out is written only on success, so the caller's value survives a failure.
bool decoded_length(QPDFObjectHandle stream, int64_t* out) {
  try {
    CountingSink sink(kMaxSoundBytes);
    if (!stream.pipeStreamData(&sink, 0, qpdf_dl_all, true, false)) return false;
    *out = sink.count();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The sink is given the caller's string directly, so its contents mean something only after a true
// result.
bool decoded_data(QPDFObjectHandle stream, std::string* out) {
  try {
    CappedSink sink(out, kMaxAppearanceBytes);
    return stream.pipeStreamData(&sink, 0, qpdf_dl_all, true, false);
  } catch (const std::exception&) {
    return false;
  }
}

// Takes integers and reals alike. On any other type *out is left alone, which is how the row
// readers keep their defaults for missing or malformed keys.
bool number_of(QPDFObjectHandle v, double* out) {
  if (!v.isNumber()) return false;
  *out = v.getNumericValue();
  return true;
}

// Elements that are numbers set their slot; others leave it.
template <size_t N>
void read_fixed(QPDFObjectHandle a, std::array<double, N>* out) {
  // The length must match exactly: a /C with one or four components leaves a three-slot colour at
  // its default.
  if (!a.isArray() || a.getArrayNItems() != static_cast<int>(N)) return;
  for (size_t i = 0; i < N; ++i) number_of(a.getArrayItem(static_cast<int>(i)), &(*out)[i]);
}

// qpdf names keep their leading slash, so comparisons in this code are against "/Underline" and
// the like.
std::string name_of(QPDFObjectHandle v) { return v.isName() ? v.getName() : std::string(); }

// Splits on the six PDF whitespace characters and nothing else. Delimiters do not separate tokens:
// "[1 2]" gives "[1" and "2]".
std::vector<std::string> split_ws(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\0'; };
  while (i < text.size()) {
    while (i < text.size() && ws(text[i])) ++i;
    const size_t s = i;
    while (i < text.size() && !ws(text[i])) ++i;
    // Trailing whitespace ends the text with no token after it; the test keeps an empty string out
    // of the list.
    if (i > s) out.emplace_back(text, s, i - s);
  }
  return out;
}

// A direct object has no number, so it yields the default id, which callers treat as null.
QPDFObjGen indirect_id(QPDFObjectHandle v) { return v.isIndirect() ? v.getObjGen() : QPDFObjGen(); }

// The indirect /AP /N of a dictionary, or a null id.
QPDFObjGen appearance_ref(QPDFObjectHandle annot) {
  QPDFObjectHandle ap = annot.getKey("/AP");
  if (!ap.isDictionary()) return QPDFObjGen();
  return indirect_id(ap.getKey("/N"));
}

// /Resources /Font /F1 /BaseFont of an appearance dictionary, without its slash.
std::string f1_base_font(QPDFObjectHandle form_dict) {
  if (!form_dict.isDictionary()) return "";
  QPDFObjectHandle res = form_dict.getKey("/Resources");
  if (!res.isDictionary()) return "";
  QPDFObjectHandle fonts = res.getKey("/Font");
  if (!fonts.isDictionary()) return "";
  QPDFObjectHandle f1 = fonts.getKey("/F1");
  if (!f1.isDictionary()) return "";
  const std::string base = name_of(f1.getKey("/BaseFont"));
  // The empty case is kept apart because substr(1) throws on an empty string. "/Helvetica" becomes
  // "Helvetica".
  return base.empty() ? base : base.substr(1);
}

// One reader's walk: the stored pass over /Annots, then the session pass over the page's list
// of added annotations. `stored(entry, mapped)` and `session(parsed, index, rec)` return the row.
template <class Row, class Test, class Stored, class Session>
std::vector<Row> walk(const Doc& doc, int page, Test test, const char* tag, Stored stored, Session session,
                      const std::function<bool()>& safe_point) {
  std::vector<Row> rows;
  if (!page_valid(doc, page)) return rows;
  for_each_stored_annotation(
      doc, page, [&](QPDFObjectHandle entry, QPDFObjectHandle mapped) {
    // The test and the identity use the entry as it stands in /Annots, while the values are read
    // from the mapped object.
    if (!test(entry)) return;
    Row row = stored(entry, mapped);
    row.minted = false;
    // A direct entry keeps the row's default number and id, so it can be listed but not named by
    // number later.
    if (entry.isIndirect()) {
      row.object_number = entry.getObjectID();
      row.object_id = entry.getObjGen();
    }
    rows.push_back(std::move(row));
  }, safe_point);
  const std::vector<const MintedObject*> added = doc.minted_annotation_records(page);
  if (added.empty()) return rows;
  // One scratch document parses the whole session pass, and it is built only when there is
  // something to parse.
  ScratchPdf scratch;
  for (const MintedObject* m : added) {
    // An early stop in the stored pass does not end the walk, so the callback is asked again here
    // before each session annotation. A caller cannot tell a partial list from a full one by the
    // result.
    if (safe_point && !safe_point()) return rows;
    try {
      QPDFObjectHandle parsed = scratch.parse(m->text, tag);
      if (!test(parsed)) continue;
      // Pointer subtraction gives the position in the minted list: a pointer to its third element
      // gives 2. This holds only while the records point into that very vector and it is not
      // resized during the walk.
      const int32_t index = static_cast<int32_t>(m - doc.model.minted.data());
      Row row = session(parsed, index, *m, scratch);
      row.minted = true;
      row.object_number = m->number;
      rows.push_back(std::move(row));
    } catch (const std::exception&) {
    }
  }
  return rows;
}

template <class Row>
Row stored_with_appearance(Row row, QPDFObjectHandle mapped) {
  // Used for stored rows only; session rows do not get an appearance_id this way.
  row.appearance_id = appearance_ref(mapped);
  return row;
}

}  // namespace

// Visits the page's /Annots entries in array order, leaving out those the session has removed. A
// missing or non-array /Annots means no visits.
void for_each_stored_annotation(const Doc& doc, int page,
                                const std::function<void(QPDFObjectHandle entry, QPDFObjectHandle mapped)>& visit,
                                const std::function<bool()>& safe_point) {
  if (!page_valid(doc, page)) return;
  const PageRec& rec = doc.model.pages[static_cast<size_t>(page)];
  QPDFObjectHandle annots = page_annots_array(rec);
  if (!annots.isArray()) return;
  int n = 0;
  try {
    // If the count cannot be read, n stays 0 and the loop does not run.
    n = annots.getArrayNItems();
  } catch (const std::exception&) {
  }
  for (int i = 0; i < n; ++i) {
    if (safe_point && !safe_point()) return;
    // The try sits inside the loop so that a failure costs one entry. It also covers visit, so a
    // visitor cannot stop the loop by throwing a std::exception; safe_point is the way to do that.
    try {
      QPDFObjectHandle entry = annots.getArrayItem(i);
      if (annotation_removed(rec, entry)) continue;
      visit(entry, doc.mapped_object(entry));
    } catch (const std::exception&) {
      // A damaged entry is passed over.
    }
  }
}

// The result is never null: a number outside the listed kinds gives "?".
const char* annot_kind_name(int32_t kind) {
  switch (kind) {
    case AnnotNote: return "note";
    case AnnotSound: return "sound";
    case AnnotStamp: return "stamp";
    case AnnotMarkup: return "markup";
    case AnnotTextMarkup: return "textMarkup";
    case AnnotTextBox: return "textBox";
    case AnnotOther: return "annotation";
    default: return "?";
  }
}

// Decodes a PDF text string to UTF-8. A missing key, a value of another type and an empty string
// all come back as "", so callers cannot tell them apart.
std::string text_value(QPDFObjectHandle v) {
  if (!v.isString()) return "";
  return velo::pdf_text_string_to_utf8(v.getStringValue());
}

// All or nothing, unlike read_fixed: one element that is not a finite number fails the whole
// array. Use *out only after true, as [1 2 /X] returns false with 1 and 2 already in it.
bool read_number_array(QPDFObjectHandle a, std::vector<double>* out) {
  if (!a.isArray()) return false;
  out->clear();
  for (QPDFObjectHandle item : a.getArrayAsVector()) {
    double v = 0;
    if (!number_of(item, &v) || !std::isfinite(v)) return false;
    out->push_back(v);
  }
  return true;
}

// Scans a default appearance string for operators and takes the operands before them. In "0 0 1 rg
// /F1 12 Tf", rg at index 3 takes tokens 0 to 2 as the colour and Tf at index 6 takes token 5 as
// the size. A later operator replaces an earlier one, and anything not found leaves the caller's
// value.
void parse_da(const std::string& da, double* size, Rgb* color) {
  const std::vector<std::string> t = split_ws(da);
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == "rg" && i > 2) {
      *color = {decimal_value(t[i - 3]), decimal_value(t[i - 2]), decimal_value(t[i - 1])};
    } else if (t[i] == "Tf" && i >= 1) {
      const double s = decimal_value(t[i - 1]);
      // A size of 0 asks the viewer to choose the size in PDF, so it does not replace the caller's
      // default.
      if (s > 0) *size = s;
    }
  }
}

// Looks for an outline only if the content sets text rendering mode 2, fill then stroke. The first
// RG with three tokens before it then gives the colour: "1 0 0 RG 2 Tr" yields 1, 0, 0. Without a
// match neither output is written.
void probe_outline_color(const std::string& content, bool* has, Rgb* color) {
  if (content.size() <= 3 || content.find("2 Tr") == std::string::npos) return;
  const std::vector<std::string> t = split_ws(content);
  // Starting at 3 guarantees that three operand tokens exist before the operator.
  for (size_t i = 3; i < t.size(); ++i) {
    if (t[i] == "RG") {
      *color = {decimal_value(t[i - 3]), decimal_value(t[i - 2]), decimal_value(t[i - 1])};
      *has = true;
      return;
    }
  }
}

NoteRow read_note_row(QPDFObjectHandle a) {
  NoteRow row;
  row.author = text_value(a.getKey("/T"));
  row.contents = text_value(a.getKey("/Contents"));
  row.date = text_value(a.getKey("/M"));
  read_fixed(a.getKey("/Rect"), &row.rect);
  QPDFObjectHandle open = a.getKey("/Open");
  if (open.isBool()) row.open = open.getBoolValue();
  return row;
}

SoundRow read_sound_row(QPDFObjectHandle a) {
  SoundRow row;
  row.author = text_value(a.getKey("/T"));
  row.date = text_value(a.getKey("/M"));
  read_fixed(a.getKey("/Rect"), &row.rect);
  return row;
}

namespace {

// /Contents, /T, /M and /Rect, which stamps and the other subtypes read alike.
template <class Row>
void read_text_fields_and_rect(QPDFObjectHandle a, Row& row) {
  row.contents = text_value(a.getKey("/Contents"));
  row.author = text_value(a.getKey("/T"));
  row.date = text_value(a.getKey("/M"));
  read_fixed(a.getKey("/Rect"), &row.rect);
}

}  // namespace

StampRow read_stamp_row(QPDFObjectHandle a) {
  StampRow row;
  row.name = name_of(a.getKey("/Name"));
  read_text_fields_and_rect(a, row);
  return row;
}

// Reads the drawn shapes: colours, border, opacity, ink strokes and line ends. Each key is checked
// alone, so one malformed value costs that property and not the row.
MarkupRow read_markup_row(QPDFObjectHandle a) {
  MarkupRow row;
  QPDFObjectHandle subtype = a.getKey("/Subtype");
  if (subtype.isName()) {
    row.subtype = subtype.getName();
    row.shape = shape_kind_of(row.subtype);
  }
  read_fixed(a.getKey("/Rect"), &row.rect);
  read_fixed(a.getKey("/C"), &row.color);
  QPDFObjectHandle bs = a.getKey("/BS");
  if (bs.isDictionary()) {
    number_of(bs.getKey("/W"), &row.width);
    QPDFObjectHandle d = bs.getKey("/D");
    if (d.isArray()) {
      std::vector<double> dash;
      // A dash array counts only if each element is a number. Otherwise the row keeps its default
      // dash, not a shortened pattern.
      bool numbers = true;
      for (QPDFObjectHandle item : d.getArrayAsVector()) {
        double v = 0;
        if (!number_of(item, &v)) {
          numbers = false;
          break;
        }
        dash.push_back(v);
      }
      if (numbers) row.dash = std::move(dash);
    }
  }
  QPDFObjectHandle ic = a.getKey("/IC");
  if (ic.isArray() && ic.getArrayNItems() == 3) {
    // Components go into a local first, so has_interior and interior change together or not at
    // all. An /IC that is empty or not three long means no interior.
    Rgb c{};
    bool ok = true;
    for (int i = 0; i < 3 && ok; ++i) ok = number_of(ic.getArrayItem(i), &c[static_cast<size_t>(i)]);
    if (ok) {
      row.has_interior = true;
      row.interior = c;
    }
  }
  number_of(a.getKey("/CA"), &row.opacity);
  // A stroke needs at least two points and complete x, y pairs: six numbers are kept as three
  // points, while two or five numbers are dropped.
  const auto keep_stroke = [&row](std::vector<double>&& s) {
    if (s.size() >= 4 && s.size() % 2 == 0) row.strokes.push_back(std::move(s));
  };
  QPDFObjectHandle ink = a.getKey("/InkList");
  if (ink.isArray() && ink.getArrayNItems() > 0) {
    // The first element decides the layout. [[1 2 3 4]] is a list of strokes and [1 2 3 4] is
    // taken as one flat stroke; both give a single stroke of two points.
    if (ink.getArrayItem(0).isArray()) {
      for (QPDFObjectHandle s : ink.getArrayAsVector()) {
        std::vector<double> pts;
        // A bad stroke is dropped alone; the others are still kept.
        if (s.isArray() && read_number_array(s, &pts)) keep_stroke(std::move(pts));
      }
    } else {
      std::vector<double> pts;
      if (read_number_array(ink, &pts)) keep_stroke(std::move(pts));
    }
  }
  std::vector<double> line;
  // The line counts only with four finite numbers; otherwise has_line keeps its default.
  if (read_number_array(a.getKey("/L"), &line) && line.size() == 4) {
    row.has_line = true;
    std::copy(line.begin(), line.end(), row.line.begin());
  }
  return row;
}

TextBoxRow read_text_box_row(QPDFObjectHandle a) {
  TextBoxRow row;
  row.contents = text_value(a.getKey("/Contents"));
  read_fixed(a.getKey("/Rect"), &row.rect);
  QPDFObjectHandle da = a.getKey("/DA");
  if (da.isString()) parse_da(da.getStringValue(), &row.font_size, &row.color);
  double q = 0;
  // The range is tested on the double because converting one that does not fit into an int32_t is
  // undefined. Truncation is toward zero, so 2.9 gives 2 and -0.5 gives 0.
  if (number_of(a.getKey("/Q"), &q) && q > -1 && q < 3) {
    const int32_t align = static_cast<int32_t>(q);
    if (align >= 0 && align <= 2) row.align = align;
  }
  QPDFObjectHandle family = a.getKey("/LMFontFamily");
  // When this key is absent the family may still be empty; read_text_boxes then tries the font of
  // the appearance.
  if (family.isString()) row.family = family.getStringValue();
  return row;
}

TextMarkupRow read_text_markup_row(QPDFObjectHandle a) {
  TextMarkupRow row;
  row.subtype = name_of(a.getKey("/Subtype"));
  row.markup = row.subtype == "/StrikeOut" ? kStrikeOut : row.subtype == "/Underline" ? kUnderline : kHighlight;
  read_fixed(a.getKey("/Rect"), &row.rect);
  read_fixed(a.getKey("/C"), &row.color);
  QPDFObjectHandle qp = a.getKey("/QuadPoints");
  if (qp.isArray()) {
    for (QPDFObjectHandle item : qp.getArrayAsVector()) {
      double v = 0;
      // The list may end in an incomplete quad, so code that uses it must step by eight and check
      // the length, as text_markups_covering does.
      if (number_of(item, &v)) row.quad_points.push_back(v);
    }
  }
  return row;
}

// The complement of the six typed tests, so an annotation one of them claims is not listed here as
// well. A new typed reader needs its test added to this condition, or its annotations will turn up
// twice.
bool is_other_annot(QPDFObjectHandle a) {
  if (!a.isDictionary() || !a.getKey("/Subtype").isName()) return false;
  return !is_note_annot(a) && !is_sound_annot(a) && !is_stamp_annot(a) && !is_shape_annot(a) &&
         !is_free_text_annot(a) && !is_text_markup_annot(a);
}

OtherRow read_other_row(QPDFObjectHandle a) {
  OtherRow row;
  row.subtype = name_of(a.getKey("/Subtype"));
  read_text_fields_and_rect(a, row);
  return row;
}

std::vector<NoteRow> read_notes(const Doc& doc, int page, const std::function<bool()>& safe_point) {
  return walk<NoteRow>(
      doc, page, is_note_annot, "pdfm::note",
      [](QPDFObjectHandle, QPDFObjectHandle mapped) {
        NoteRow row = read_note_row(mapped);
        // Only an indirect /Popup has an id to keep; move_stored uses it to shift the popup along
        // with the note.
        row.popup_id = indirect_id(mapped.getKey("/Popup"));
        return row;
      },
      [](QPDFObjectHandle parsed, int32_t index, const MintedObject&, ScratchPdf&) {
        NoteRow row = read_note_row(parsed);
        // Session notes carry their index instead of a popup id; note_parts finds the popup from
        // the minted text when it is needed.
        row.minted_index = index;
        return row;
      }, safe_point);
}

std::vector<SoundRow> read_sounds(const Doc& doc, int page, const std::function<bool()>& safe_point) {
  return walk<SoundRow>(
      doc, page, is_sound_annot, "pdfm::sound",
      [](QPDFObjectHandle, QPDFObjectHandle mapped) {
        SoundRow row = read_sound_row(mapped);
        QPDFObjectHandle sound = mapped.getKey("/Sound");
        if (sound.isStream()) {
          // For sounds this field holds the id of the /Sound stream, not of an appearance.
          row.appearance_id = indirect_id(sound);
          QPDFObjectHandle d = sound.getDict();
          number_of(d.getKey("/R"), &row.rate);
          QPDFObjectHandle c = d.getKey("/C"), b = d.getKey("/B");
          if (c.isInteger()) row.channels = static_cast<int32_t>(c.getIntValue());
          if (b.isInteger()) row.bits = static_cast<int32_t>(b.getIntValue());
          row.encoding = name_of(d.getKey("/E"));
          int64_t n = 0;
          // A stream that fails to decode or passes the cap leaves sample_bytes at its default,
          // and the row is still listed.
          if (decoded_length(sound, &n)) row.sample_bytes = n;
        }
        return row;
      },
      [](QPDFObjectHandle parsed, int32_t, const MintedObject&, ScratchPdf&) { return read_sound_row(parsed); }, safe_point);
}

std::vector<StampRow> read_stamps(const Doc& doc, int page, const std::function<bool()>& safe_point) {
  return walk<StampRow>(
      doc, page, is_stamp_annot, "pdfm::stamp",
      [](QPDFObjectHandle, QPDFObjectHandle mapped) { return stored_with_appearance(read_stamp_row(mapped), mapped); },
      [](QPDFObjectHandle parsed, int32_t, const MintedObject&, ScratchPdf&) { return read_stamp_row(parsed); }, safe_point);
}

std::vector<MarkupRow> read_markups(const Doc& doc, int page, const std::function<bool()>& safe_point) {
  return walk<MarkupRow>(
      doc, page, is_shape_annot, "pdfm::markup",
      [](QPDFObjectHandle, QPDFObjectHandle mapped) { return stored_with_appearance(read_markup_row(mapped), mapped); },
      [](QPDFObjectHandle parsed, int32_t, const MintedObject&, ScratchPdf&) { return read_markup_row(parsed); }, safe_point);
}

std::vector<TextBoxRow> read_text_boxes(const Doc& doc, int page, const std::function<bool()>& safe_point) {
  return walk<TextBoxRow>(
      doc, page, is_free_text_annot, "pdfm::freetext",
      [](QPDFObjectHandle, QPDFObjectHandle mapped) {
        TextBoxRow row = stored_with_appearance(read_text_box_row(mapped), mapped);
        QPDFObjectHandle ap = mapped.getKey("/AP");
        QPDFObjectHandle n = ap.isDictionary() ? ap.getKey("/N") : QPDFObjectHandle::newNull();
        if (n.isStream()) {
          // The explicit family wins; the appearance's F1 font is only a fallback. The dictionary
          // belongs to the stream, hence getDict.
          if (row.family.empty()) row.family = f1_base_font(n.getDict());
          std::string data;
          if (decoded_data(n, &data)) probe_outline_color(data, &row.has_outline, &row.outline);
        }
        return row;
      },
      [&doc](QPDFObjectHandle parsed, int32_t, const MintedObject&, ScratchPdf& scratch) {
        TextBoxRow row = read_text_box_row(parsed);
        QPDFObjectHandle ap = parsed.getKey("/AP");
        QPDFObjectHandle n = ap.isDictionary() ? ap.getKey("/N") : QPDFObjectHandle::newNull();
        // In a session annotation the appearance is another minted object, so the reference is
        // looked up by number in the minted list.
        const int32_t at = n.isIndirect() ? minted_index_of(doc, n.getObjectID()) : -1;
        if (at >= 0) {
          const MintedObject& form = doc.model.minted[static_cast<size_t>(at)];
          // This inner try keeps the row: an unreadable form dictionary costs only the fallback
          // family, whereas an exception reaching walk would drop the text box. The form's stream
          // is scanned either way.
          try {
            if (row.family.empty()) row.family = f1_base_font(scratch.parse(form.text, "pdfm::freetext-ap-read"));
          } catch (const std::exception&) {
          }
          probe_outline_color(form.stream, &row.has_outline, &row.outline);
        }
        return row;
      }, safe_point);
}

std::vector<TextMarkupRow> read_text_markups(const Doc& doc, int page, const std::function<bool()>& safe_point) {
  return walk<TextMarkupRow>(
      doc, page, is_text_markup_annot, "pdfm::textmarkup",
      [](QPDFObjectHandle, QPDFObjectHandle mapped) {
        return stored_with_appearance(read_text_markup_row(mapped), mapped);
      },
      [](QPDFObjectHandle parsed, int32_t, const MintedObject&, ScratchPdf&) { return read_text_markup_row(parsed); }, safe_point);
}

std::vector<OtherRow> read_other_annotations(const Doc& doc, int page, const std::function<bool()>& safe_point) {
  return walk<OtherRow>(
      doc, page, is_other_annot, "pdfm::other",
      [](QPDFObjectHandle, QPDFObjectHandle mapped) { return stored_with_appearance(read_other_row(mapped), mapped); },
      [](QPDFObjectHandle parsed, int32_t, const MintedObject&, ScratchPdf&) { return read_other_row(parsed); }, safe_point);
}

namespace {

// Fills the fields that all kinds share. Only a minted record gets an index looked up from its
// number; a stored one gets -1.
AnnotRecord record_head(const Doc& doc, int32_t kind, bool minted, int32_t number, QPDFObjGen id, const Rect& rect) {
  AnnotRecord r;
  r.kind = kind;
  r.minted = minted;
  r.object_number = number;
  r.minted_index = minted ? minted_index_of(doc, number) : -1;
  r.object_id = id;
  r.rect = rect;
  return r;
}

}  // namespace

// Lists the six typed kinds, grouped by kind and not in /Annots order. Each reader walks the page
// again, so the stored entries are gone through and the session texts parsed six times, and
// safe_point is asked in every walk. Annotations outside these kinds come from
// list_other_annotations.
std::vector<AnnotRecord> list_annotations(const Doc& doc, int page, const std::function<bool()>& safe_point) {
  std::vector<AnnotRecord> out;
  if (!page_valid(doc, page)) return out;
  for (NoteRow& n : read_notes(doc, page, safe_point)) {
    AnnotRecord r = record_head(doc, AnnotNote, n.minted, n.object_number, n.object_id, n.rect);
    r.subtype = "/Text";
    r.minted_index = n.minted_index;
    r.popup_id = n.popup_id;
    r.author = std::move(n.author);
    r.contents = std::move(n.contents);
    r.date = std::move(n.date);
    out.push_back(std::move(r));
  }
  for (SoundRow& s : read_sounds(doc, page, safe_point)) {
    AnnotRecord r = record_head(doc, AnnotSound, s.minted, s.object_number, s.object_id, s.rect);
    r.subtype = "/Sound";
    r.author = std::move(s.author);
    r.date = std::move(s.date);
    out.push_back(std::move(r));
  }
  for (StampRow& s : read_stamps(doc, page, safe_point)) {
    AnnotRecord r = record_head(doc, AnnotStamp, s.minted, s.object_number, s.object_id, s.rect);
    r.subtype = "/Stamp";
    r.author = std::move(s.author);
    r.contents = std::move(s.contents);
    r.date = std::move(s.date);
    out.push_back(std::move(r));
  }
  for (MarkupRow& m : read_markups(doc, page, safe_point)) {
    AnnotRecord r = record_head(doc, AnnotMarkup, m.minted, m.object_number, m.object_id, m.rect);
    r.subtype = std::move(m.subtype);
    r.has_color = true;
    r.color = m.color;
    out.push_back(std::move(r));
  }
  for (TextBoxRow& t : read_text_boxes(doc, page, safe_point)) {
    AnnotRecord r = record_head(doc, AnnotTextBox, t.minted, t.object_number, t.object_id, t.rect);
    r.subtype = "/FreeText";
    r.contents = std::move(t.contents);
    out.push_back(std::move(r));
  }
  for (TextMarkupRow& t : read_text_markups(doc, page, safe_point)) {
    AnnotRecord r = record_head(doc, AnnotTextMarkup, t.minted, t.object_number, t.object_id, t.rect);
    r.subtype = std::move(t.subtype);
    r.has_color = true;
    r.color = t.color;
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<AnnotRecord> list_other_annotations(const Doc& doc, int page, const std::function<bool()>& safe_point) {
  std::vector<AnnotRecord> out;
  for (OtherRow& o : read_other_annotations(doc, page, safe_point)) {
    AnnotRecord r = record_head(doc, AnnotOther, o.minted, o.object_number, o.object_id, o.rect);
    r.subtype = std::move(o.subtype);
    r.author = std::move(o.author);
    r.contents = std::move(o.contents);
    r.date = std::move(o.date);
    out.push_back(std::move(r));
  }
  return out;
}

// In PDF a widget belongs to a form field and a popup to its parent annotation. Both pass
// is_other_annot, so this is the test that tells them from the remaining subtypes.
bool listed_on_its_own(const std::string& subtype) { return subtype != "/Widget" && subtype != "/Popup"; }

// Finds the markups of one kind that lie under a selection given as quads of eight numbers. Each
// quad picks the row covering the largest share of it, and that share must be at least half. The
// answer is all or nothing: one uncovered quad, or a malformed list, gives an empty result.
// Numbers are returned once each, in the order of the quads that found them.
std::vector<int32_t> text_markups_covering(const Doc& doc, int page, int32_t kind, const std::vector<double>& quads) {
  std::vector<int32_t> found;
  if (quads.size() < 8 || quads.size() % 8 != 0) return found;
  const std::vector<TextMarkupRow> rows = read_text_markups(doc, page);
  if (rows.empty()) return found;
  for (size_t q = 0; q < quads.size(); q += 8) {
    // As used here the bounds are ordered low x, high x, low y, high y.
    const auto qb = quad_bounds(quads.data() + q);
    const double area = (qb[1] - qb[0]) * (qb[3] - qb[2]);
    double best = 0;
    const TextMarkupRow* best_row = nullptr;
    for (const TextMarkupRow& row : rows) {
      if (row.markup != kind || row.quad_points.size() < 8) continue;
      double score = 0;
      for (size_t k = 0; k + 8 <= row.quad_points.size(); k += 8) {
        const auto b = quad_bounds(row.quad_points.data() + k);
        const double ox = std::min(qb[1], b[1]) - std::max(qb[0], b[0]);
        const double oy = std::min(qb[3], b[3]) - std::max(qb[2], b[2]);
        // The score is the overlap divided by the selected quad's own area. A quad 100 wide and 10
        // high, overlapped over 60 of its width, gives 600 / 1000 = 0.6. A quad with no area
        // scores 0 and so makes the whole search fail.
        const double s = (ox > 0 && oy > 0 && area > 0) ? ox * oy / area : 0;
        // A row counts with its best single quad, not their sum: two quads covering 0.4 each score
        // 0.4.
        score = std::max(score, s);
      }
      // The strict comparison keeps the earlier row on a tie, and stored rows come before session
      // ones.
      if (score > best) {
        best = score;
        best_row = &row;
      }
    }
    // An object number of 0 marks a direct entry, which the returned list has no way to name.
    if (!best_row || best < 0.5 || best_row->object_number == 0) return {};
    // A markup spanning several lines wins several quads but is reported once.
    if (std::find(found.begin(), found.end(), best_row->object_number) == found.end())
      found.push_back(best_row->object_number);
  }
  return found;
}

// Minted numbers follow on from the base document's count: with a count of 40, number 41 is index
// 0 and 43 is index 2. Numbers up to 40 give a negative index and return -1. The last comparison
// confirms that the slot really holds that number.
int32_t minted_index_of(const Doc& doc, int64_t number) {
  const int64_t i = number - static_cast<int64_t>(doc.base_object_count) - 1;
  if (i < 0 || static_cast<uint64_t>(i) >= doc.model.minted.size()) return -1;
  return doc.model.minted[static_cast<size_t>(i)].number == number ? static_cast<int32_t>(i) : -1;
}

// Returns the number as written in the reference, without fetching the target. 0 means there is no
// indirect /AP /N or the text did not parse.
int32_t text_box_appearance_number(const std::string& dict) {
  try {
    ScratchPdf scratch;
    QPDFObjectHandle d = scratch.parse(dict, "pdfm::freetext-ap");
    if (!d.isDictionary()) return 0;
    QPDFObjectHandle ap = d.getKey("/AP");
    if (!ap.isDictionary()) return 0;
    QPDFObjectHandle n = ap.getKey("/N");
    return n.isIndirect() ? n.getObjectID() : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

Rgb read_note_color(const std::string& dict) {
  try {
    ScratchPdf scratch;
    QPDFObjectHandle d = scratch.parse(dict, "pdfm::note-colour-read");
    if (d.isDictionary()) {
      QPDFObjectHandle c = d.getKey("/C");
      if (c.isArray() && c.getArrayNItems() == 3) {
        Rgb out{};
        bool ok = true;
        // The components go into a local, so one bad element gives the whole fallback colour,
        // yellow, and never a mix of the two.
        for (int i = 0; i < 3 && ok; ++i) ok = number_of(c.getArrayItem(i), &out[static_cast<size_t>(i)]);
        if (ok) return out;
      }
    }
  } catch (const std::exception&) {
  }
  return {1, 1, 0};
}

// Reads the object numbers of a note's popup and appearance, and succeeds only if both are
// present. On false the outputs may still have been written, one of them possibly valid, and if
// parsing fails they keep the caller's values, so initialise them and rely on the result.
bool note_parts(const std::string& dict, int32_t* popup, int32_t* appearance) {
  try {
    ScratchPdf scratch;
    QPDFObjectHandle d = scratch.parse(dict, "pdfm::note");
    if (!d.isDictionary()) return false;
    QPDFObjectHandle p = d.getKey("/Popup");
    *popup = p.isIndirect() ? p.getObjectID() : 0;
    *appearance = appearance_ref(d).getObj();
    return *popup >= 1 && *appearance >= 1;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace pdfm
