// Reading a page's annotations into plain records: six family readers (notes, sounds, stamps,
// markup shapes, text boxes, text markup) and the merged list by which the editor names an
// annotation; a seventh reader lists every other subtype (links, widgets, popups, watermarks,
// file attachments ...) for the lists that show what a page holds. The page is read as the session sees it: the file's /Annots entries still on the
// page, each through its object override when one is set, then the annotations added in this
// session, in the order added. Nothing here changes the document.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "edit/annotations/annot_dicts.h"

namespace pdfm {

class Doc;

enum AnnotKind : int32_t {
  AnnotNote = 0,
  AnnotSound = 1,
  AnnotStamp = 2,
  AnnotMarkup = 3,
  AnnotTextMarkup = 4,
  AnnotTextBox = 5,
  AnnotOther = 6,  // any other subtype: listed by list_other_annotations only
};
// "note", "sound", "stamp", "markup", "textMarkup", "textBox", "annotation"; "?" otherwise.
const char* annot_kind_name(int32_t kind);

using Rect = std::array<double, 4>;  // x0 y0 x1 y1 as stored
using Rgb = std::array<double, 3>;

struct AnnotRecord {
  int32_t kind = AnnotNote;
  std::string subtype;
  bool minted = false;
  int32_t object_number = 0;
  int32_t minted_index = -1;
  QPDFObjGen object_id;
  QPDFObjGen popup_id;
  std::string author;
  std::string contents;
  std::string date;
  Rect rect{};
  bool has_color = false;
  Rgb color{};
};

struct RowHead {
  bool minted = false;
  int32_t object_number = 0;
  QPDFObjGen object_id;
  QPDFObjGen appearance_id;
};

struct NoteRow {
  bool minted = false;
  int32_t object_number = 0;
  int32_t minted_index = -1;
  QPDFObjGen object_id;
  QPDFObjGen popup_id;
  std::string author, contents, date;
  Rect rect{};
  bool open = false;
};

struct SoundRow : RowHead {
  std::string author, date;
  Rect rect{};
  double rate = 0;
  int32_t channels = 1;
  int32_t bits = 8;
  std::string encoding;
  int64_t sample_bytes = 0;
};

struct StampRow : RowHead {
  std::string name, contents, author, date;
  Rect rect{};
};

struct MarkupRow : RowHead {
  MarkupShapeKind shape = ShapeSquare;
  std::string subtype;
  Rect rect{};
  Rgb color{};
  double width = 1;
  bool has_interior = false;
  Rgb interior{};
  double opacity = 1;
  std::vector<double> dash;
  std::vector<std::vector<double>> strokes;
  bool has_line = false;
  std::array<double, 4> line{};
};

struct TextBoxRow : RowHead {
  std::string contents;
  Rect rect{};
  double font_size = 12;
  Rgb color{};
  std::string family;
  int32_t align = 0;
  bool has_outline = false;
  Rgb outline{};
};

struct TextMarkupRow : RowHead {
  TextMarkupKind markup = kHighlight;
  std::string subtype;
  Rect rect{};
  Rgb color{};
  std::vector<double> quad_points;
};

// An annotation of a subtype none of the six families reads.
struct OtherRow : RowHead {
  std::string subtype, author, contents, date;
  Rect rect{};
};

// Family readers; a page index outside the page records gives an empty list. `safe_point` (if
// any) is asked before each entry, stored or added in this session; when it answers false the
// list ends there, incomplete.
std::vector<NoteRow> read_notes(const Doc& doc, int page, const std::function<bool()>& safe_point = {});
std::vector<SoundRow> read_sounds(const Doc& doc, int page, const std::function<bool()>& safe_point = {});
std::vector<StampRow> read_stamps(const Doc& doc, int page, const std::function<bool()>& safe_point = {});
std::vector<MarkupRow> read_markups(const Doc& doc, int page, const std::function<bool()>& safe_point = {});
std::vector<TextBoxRow> read_text_boxes(const Doc& doc, int page, const std::function<bool()>& safe_point = {});
std::vector<TextMarkupRow> read_text_markups(const Doc& doc, int page, const std::function<bool()>& safe_point = {});
// Every annotation dictionary with a /Subtype name that none of the six families takes.
std::vector<OtherRow> read_other_annotations(const Doc& doc, int page, const std::function<bool()>& safe_point = {});

// Calls `visit` with each entry of the page's /Annots still on the page (those taken off in this
// session passed over), in array order, as stored and as the session sees it (through its
// override). An entry that cannot be read, or whose visit throws, is passed over. `safe_point`
// (if any) is asked before each entry; false ends the walk.
void for_each_stored_annotation(const Doc& doc, int page,
                                const std::function<void(QPDFObjectHandle entry, QPDFObjectHandle mapped)>& visit,
                                const std::function<bool()>& safe_point = {});
// Notes, sounds, stamps, markups, text boxes, then text markup, each in its reader's order;
// `safe_point` as the readers take it.
std::vector<AnnotRecord> list_annotations(const Doc& doc, int page, const std::function<bool()>& safe_point = {});
// The rows of read_other_annotations as records of kind AnnotOther (author, contents, date, no
// colour), in its order. Not in list_annotations: the edits that name an annotation by its
// number find only what that lists.
std::vector<AnnotRecord> list_other_annotations(const Doc& doc, int page, const std::function<bool()>& safe_point = {});
// Whether an annotation of another subtype is listed, selected and deleted on its own: all but
// form widgets (the form's fields) and popups (each the window of the annotation naming it).
bool listed_on_its_own(const std::string& subtype);
// Object numbers of the text markups of `kind` that cover each query quad (8 numbers each) by
// at least half its box, in the order first found; empty as soon as one quad is not covered.
std::vector<int32_t> text_markups_covering(const Doc& doc, int page, int32_t kind, const std::vector<double>& quads);

// Row readers of one annotation dictionary (the head left cleared).
NoteRow read_note_row(QPDFObjectHandle annot);
SoundRow read_sound_row(QPDFObjectHandle annot);
StampRow read_stamp_row(QPDFObjectHandle annot);
MarkupRow read_markup_row(QPDFObjectHandle annot);
TextBoxRow read_text_box_row(QPDFObjectHandle annot);
TextMarkupRow read_text_markup_row(QPDFObjectHandle annot);
OtherRow read_other_row(QPDFObjectHandle annot);
// A dictionary whose /Subtype is a name that none of the six families reads.
bool is_other_annot(QPDFObjectHandle annot);

// Helpers.
// An array's elements into `out` (cleared first); false at the first element that is not a
// finite number; not an array: false with `out` untouched.
bool read_number_array(QPDFObjectHandle array, std::vector<double>* out);
// Font size and fill colour of a default-appearance string (only "Tf" and "rg" are read).
void parse_da(const std::string& da, double* size, Rgb* color);
// The outline colour of a text box's appearance: the first "RG" of content that sets "2 Tr".
void probe_outline_color(const std::string& content, bool* has, Rgb* color);
// The text of a PDF text string in UTF-8 (UTF-16 and UTF-8 with byte-order marks, else
// PDFDocEncoding); empty for anything that is not a string.
std::string text_value(QPDFObjectHandle v);

// Index of the minted object numbered `number`, or -1.
int32_t minted_index_of(const Doc& doc, int64_t number);
// Object number of an indirect /AP /N in a dictionary text; 0 otherwise.
int32_t text_box_appearance_number(const std::string& dict);
// /C of a note dictionary text when three numbers, else yellow (1, 1, 0).
Rgb read_note_color(const std::string& dict);
// Numbers of a note's indirect /Popup and /AP /N; true only when both are at least 1.
bool note_parts(const std::string& dict, int32_t* popup, int32_t* appearance);

}  // namespace pdfm
