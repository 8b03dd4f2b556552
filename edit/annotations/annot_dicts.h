// The text written for shape (Square, Circle, Line, Ink) and text-markup (Highlight,
// Underline, StrikeOut) annotations and their appearance forms, the rewrite that moves an
// annotation dictionary by an offset, and the subtype families the readers and editors use.
// Dictionary texts have single spaces between tokens and no line breaks; appearance content has
// one operator per line, each ending in a line feed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

namespace pdfm {

enum MarkupShapeKind : int32_t { ShapeInk = 0, ShapeSquare = 1, ShapeCircle = 2, ShapeLine = 3 };
// 0 highlight, 1 strike out, 2 underline; any other value is a highlight.
using TextMarkupKind = int32_t;
inline constexpr TextMarkupKind kHighlight = 0;
inline constexpr TextMarkupKind kStrikeOut = 1;
inline constexpr TextMarkupKind kUnderline = 2;

struct Rect4 {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// "[ x0 y0 x1 y1 ]" and "[ r g b ]" in the shortest round-trip form.
std::string rect_array(const Rect4& rect);
std::string colour_array(double r, double g, double b);
// " /AP << /N n 0 R >>".
std::string ap_entry(int appearance);

// Annotation and appearance dictionary texts of a shape whose appearance is object
// `appearance`; `extra` (entries such as /L or /InkList) goes after /BS when not empty.
void shape_dicts(int appearance, const std::string& subtype, const Rect4& rect, const std::string& extra, double r,
                 double g, double b, double width, size_t length, std::string* annot, std::string* form);
std::string inset_ellipse_path(const Rect4& rect, double width);
std::string line_path(double x1, double y1, double x2, double y2);
// Each stroke a flat list x y x y ...; a trailing unpaired value is ignored.
std::string ink_path(const std::vector<std::vector<double>>& strokes);

// "/Highlight", "/StrikeOut" or "/Underline".
const char* text_markup_subtype(TextMarkupKind kind);
std::string text_markup_appearance(TextMarkupKind kind, const std::vector<double>& quads, double r, double g, double b);
void text_markup_dicts(int appearance, TextMarkupKind kind, const Rect4& rect, const std::vector<double>& quads,
                       double r, double g, double b, size_t length, std::string* annot, std::string* form);

// Shifts /Rect (which must be an array of four numbers) and, where present and well formed,
// /L, /Vertices, /CL, /QuadPoints and /InkList by (dx, dy). False, `out` untouched, when the
// text does not tokenize, is not a dictionary or has no such /Rect.
bool translate_annotation_dict(const std::string& dict, double dx, double dy, std::string* out);

// Subtype families: true when the object is a dictionary whose /Subtype is one of the names.
bool is_free_text_annot(QPDFObjectHandle annot);
bool is_shape_annot(QPDFObjectHandle annot);
bool is_sound_annot(QPDFObjectHandle annot);
bool is_stamp_annot(QPDFObjectHandle annot);
bool is_note_annot(QPDFObjectHandle annot);
bool is_text_markup_annot(QPDFObjectHandle annot);
MarkupShapeKind shape_kind_of(const std::string& subtype);

bool all_finite(const double* values, size_t count);
bool finite_rect(const Rect4& rect);
// The refusal of coordinates that would be written as 0.
inline constexpr const char* kNotFiniteCoordinates = "pdf: annotation coordinates are not finite numbers";
bool all_in_unit_range(const double* values, size_t count);

}  // namespace pdfm
