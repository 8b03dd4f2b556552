/*
 * Writes annotation and form dictionaries as text, builds the content streams that go with them,
 * and moves an existing dictionary by rewriting its tokens. Content comes first: the dictionary
 * builders need its byte length for /Length and the number the form is going to have for /AP.
 * Coordinates in paths, /Rect and /BBox are all in page space, so no matrix is written. The
 * functions share no state and hand results back by value or through out pointers.
 */
#include "edit/annotations/annot_dicts.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <initializer_list>

#include "edit/annotations/annot_text.h"
#include "edit/annotations/dict_text.h"
#include "pdf/model/format_number.h"

namespace pdfm {

namespace {

using pdfc::format_number;
using TT = QPDFTokenizer;

bool subtype_in(QPDFObjectHandle annot, std::initializer_list<const char*> names) {
  try {
    if (!annot.isDictionary()) return false;
    // An absent key reads as a null object, which is not a name and so fails the next test.
    QPDFObjectHandle s = annot.getKey("/Subtype");
    if (!s.isName()) return false;
    const std::string name = s.getName();
    for (const char* n : names)
      if (name == n) return true;
  } catch (const std::exception&) {
  }
  // Reached when no name matched and also after an exception while reading, so an object that
  // cannot be read belongs to no family.
  return false;
}

// Shifts the value of the first top-level `key`, walking from the start to the closing ">>".
void shift_value_of(DictTokens& t, const std::string& key, double dx, double dy) {
  // The index found is that of the key, so the value starts one token later. An absent key is no
  // error.
  const size_t at = find_top_level_key(t, key);
  if (at == std::string::npos) return;
  shift_number_arrays(t, at + 1, dict_value_end(t, at), dx, dy);
}

}  // namespace

std::string rect_array(const Rect4& r) {
  return "[ " + format_number(r.x0) + " " + format_number(r.y0) + " " + format_number(r.x1) + " " +
         format_number(r.y1) + " ]";
}

std::string colour_array(double r, double g, double b) {
  return "[ " + format_number(r) + " " + format_number(g) + " " + format_number(b) + " ]";
}

std::string ap_entry(int appearance) { return " /AP << /N " + std::to_string(appearance) + " 0 R >>"; }

void shape_dicts(int appearance, const std::string& subtype, const Rect4& rect, const std::string& extra, double r,
                 double g, double b, double width, size_t length, std::string* annot, std::string* form) {
  // /Rect here and /BBox in the form are the same rectangle. A viewer fits the one onto the other,
  // so equal values keep the content at its own coordinates without scaling.
  std::string a = "<< /Type /Annot /Subtype " + subtype + " /F 4 /Rect " + rect_array(rect);
  a += " /C " + colour_array(r, g, b);
  a += " /BS << /W " + format_number(width) + " >>";
  if (!extra.empty()) a += " " + extra;
  a += ap_entry(appearance) + " >>";
  *annot = std::move(a);
  *form = "<< /Type /XObject /Subtype /Form /FormType 1 /BBox " + rect_array(rect) +
          " /Resources << /ProcSet [ /PDF ] >> /Length " + std::to_string(length) + " >>";
}

// The radii give up half the line width on each side, so the outer edge of the stroke touches the
// rectangle. A 100 by 60 rectangle at width 4 gets radii 48 and 28; a width larger than a side
// stops at 0 instead of turning negative.
std::string inset_ellipse_path(const Rect4& r, double width) {
  const double rx = std::max(0.0, (r.x1 - r.x0) / 2 - width / 2);
  const double ry = std::max(0.0, (r.y1 - r.y0) / 2 - width / 2);
  std::string out;
  ellipse_path(out, (r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2, rx, ry);
  return out;
}

std::string line_path(double x1, double y1, double x2, double y2) {
  return format_number(x1) + " " + format_number(y1) + " m\n" + format_number(x2) + " " + format_number(y2) + " l\n";
}

std::string ink_path(const std::vector<std::vector<double>>& strokes) {
  std::string out;
  for (const std::vector<double>& s : strokes) {
    // The first pair of a stroke starts a new subpath and later pairs extend it. The values 1 2 3
    // 4 5 give "1 2 m" and "3 4 l", and the 5 is dropped.
    for (size_t i = 0; i + 1 < s.size(); i += 2)
      out += format_number(s[i]) + " " + format_number(s[i + 1]) + (i == 0 ? " m\n" : " l\n");
  }
  return out;
}

const char* text_markup_subtype(TextMarkupKind kind) {
  if (kind == kStrikeOut) return "/StrikeOut";
  if (kind == kUnderline) return "/Underline";
  return "/Highlight";
}

std::string text_markup_appearance(TextMarkupKind kind, const std::vector<double>& quads, double r, double g,
                                   double b) {
  const std::string c = format_number(r) + " " + format_number(g) + " " + format_number(b) + " ";
  const bool highlight = kind != kStrikeOut && kind != kUnderline;
  std::string out = "q\n";
  // /GS0 is looked up in the form's /Resources, where text_markup_dicts defines it, so the name
  // must stay the same in both. Highlights set the fill colour, the other kinds the stroke colour.
  out += highlight ? "/GS0 gs\n" + c + "rg\n" : c + "RG\n1 J\n";
  for (size_t q = 0; q + 8 <= quads.size(); q += 8) {
    const auto bx = quad_bounds(quads.data() + q);
    const double h = bx[3] - bx[2];
    if (highlight) {
      out += format_number(bx[0]) + " " + format_number(bx[2]) + " " + format_number(bx[1] - bx[0]) + " " +
             format_number(h) + " re\n";
    } else {
      // For a quad from y 100 to 120 the height is 20, which puts a strike-out at 109 and an
      // underline at 102.6.
      const double y = bx[2] + (kind == kStrikeOut ? 0.45 : 0.13) * h;
      // Line width follows the quad's height but not below 0.6: a height of 20 gives 1.1, while 10
      // would give 0.55 and is raised.
      out += format_number(std::max(0.055 * h, 0.6)) + " w\n";
      out += format_number(bx[0]) + " " + format_number(y) + " m\n";
      out += format_number(bx[1]) + " " + format_number(y) + " l\n";
      // Each line is stroked at once because the width can change with the next quad.
      out += "S\n";
    }
  }
  // All rectangles are filled by one operator, so where quads overlap the colour is multiplied
  // onto the page once, not twice.
  if (highlight) out += "f\n";
  out += "Q\n";
  return out;
}

void text_markup_dicts(int appearance, TextMarkupKind kind, const Rect4& rect, const std::vector<double>& quads,
                       double r, double g, double b, size_t length, std::string* annot, std::string* form) {
  // This must be the same test as in text_markup_appearance, or highlight content would use a /GS0
  // that its form does not define.
  const bool highlight = kind != kStrikeOut && kind != kUnderline;
  std::string f = "<< /Type /XObject /Subtype /Form /FormType 1 /BBox " + rect_array(rect);
  f += highlight ? " /Resources << /ProcSet [ /PDF ] /ExtGState << /GS0 << /Type /ExtGState /BM /Multiply >> >> >>"
                 : " /Resources << /ProcSet [ /PDF ] >>";
  f += " /Length " + std::to_string(length) + " >>";
  *form = std::move(f);
  *annot = std::string("<< /Type /Annot /Subtype ") + text_markup_subtype(kind) + " /F 4 /Rect " + rect_array(rect) +
           " /C " + colour_array(r, g, b) + " /QuadPoints " + number_array_text(quads) + ap_entry(appearance) + " >>";
}

bool translate_annotation_dict(const std::string& dict, double dx, double dy, std::string* out) {
  DictTokens t;
  if (!tokenize_dict_text(dict, &t) || t[0].type != TT::tt_dict_open) return false;
  const size_t rect = find_top_level_key(t, "/Rect");
  if (rect == std::string::npos) return false;
  const size_t end = dict_value_end(t, rect);
  // The end is the index just past the value: the key, an opening bracket, four elements and a
  // closing bracket make it rect + 7. Testing it first also ensures that the token at rect + 6
  // exists.
  if (end != rect + 7 || t[rect + 1].type != TT::tt_array_open || t[rect + 6].type != TT::tt_array_close) return false;
  if (!shift_number_arrays(t, rect + 1, end, dx, dy)) return false;
  // These arrays hold page coordinates too. Left behind, they would contradict the moved /Rect
  // once a viewer redraws the annotation from them.
  for (const char* key : {"/L", "/Vertices", "/CL", "/QuadPoints", "/InkList"}) shift_value_of(t, key, dx, dy);
  *out = join_dict_tokens(t);
  return true;
}

bool is_free_text_annot(QPDFObjectHandle a) { return subtype_in(a, {"/FreeText"}); }
bool is_shape_annot(QPDFObjectHandle a) { return subtype_in(a, {"/Square", "/Circle", "/Line", "/Ink"}); }
bool is_sound_annot(QPDFObjectHandle a) { return subtype_in(a, {"/Sound"}); }
bool is_stamp_annot(QPDFObjectHandle a) { return subtype_in(a, {"/Stamp"}); }
bool is_note_annot(QPDFObjectHandle a) { return subtype_in(a, {"/Text"}); }
bool is_text_markup_annot(QPDFObjectHandle a) { return subtype_in(a, {"/Highlight", "/StrikeOut", "/Underline"}); }

// Any other subtype comes out as a square, so the answer means something only for an annotation
// that is_shape_annot accepts.
MarkupShapeKind shape_kind_of(const std::string& subtype) {
  if (subtype == "/Ink") return ShapeInk;
  if (subtype == "/Circle") return ShapeCircle;
  if (subtype == "/Line") return ShapeLine;
  return ShapeSquare;
}

// With a count of 0 the result is true and the pointer is not read.
bool all_finite(const double* values, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) return false;
  return true;
}

bool finite_rect(const Rect4& r) {
  const double corners[4] = {r.x0, r.y0, r.x1, r.y1};
  return all_finite(corners, 4);
}

// The negated comparison also turns down NaN, for which both tests are false.
bool all_in_unit_range(const double* values, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (!(values[i] >= 0 && values[i] <= 1)) return false;
  return true;
}

}  // namespace pdfm
