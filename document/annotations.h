// What the document's annotation, text-markup and link operations take and give: the requests
// of restyling and links, the hit records of the canvas queries, the text-box style, and the
// small shared services (class names, colours, dates, the note colour preference, the text-box
// font lookup, and the page's top-down space).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "document/document.h"
#include "edit/annotations/annot_edit.h"
#include "edit/annotations/text_box.h"
#include "edit/structure/link_edit.h"
#include "foundation/affine.h"

namespace velo {

// A restyling of a drawn markup; only the members present change.
struct MarkupStyleChange {
  std::optional<std::array<double, 3>> stroke;
  std::optional<std::vector<double>> interior;  // empty removes the fill, three sets it
  std::optional<double> width;
  std::optional<double> opacity;
  std::optional<std::vector<double>> dash;
};

// What a caller asks of a link; absent members take their defaults (see link_spec_of).
struct LinkRequest {
  std::optional<std::string> border;     // "invisible", else visible
  std::optional<std::string> highlight;  // "none", "outline", "push", else invert
  std::optional<std::string> width;      // "medium", "thick", else thin
  std::optional<std::string> style;      // "dashed", else solid
  std::optional<std::array<double, 3>> color;
  std::optional<std::string> action;  // "web", "none", "unchanged", else go to a page
  std::optional<std::int64_t> page;   // from 1
  std::optional<std::string> fit;     // "fitView", "fitPage", "fitHeight", "fitVisible", "inheritZoom", else width
  std::optional<double> x, y, zoom;
  std::optional<std::string> uri;
};

// The link under a canvas point.
struct LinkHit {
  std::int64_t page = -1;  // placement index
  int objNum = 0;
  Rect rect;
  std::string kind;  // "goto", "web", "none", "other"
  std::string summary;
  int destPage = -1;
  std::string destMode;
  std::optional<double> x, y, zoom;
  std::string uri;
  bool found = false;
};

// The hit of `link`, found at placement `at` in `box` (canvas units).
LinkHit link_hit_of(const pdfl::Link& link, std::int64_t at, const Rect& box);
// The last of `spots` whose box through the page matrix and placement holds the point (the one
// the page draws on top), its box in *box; -1 for none.
int link_spot_at(const std::vector<pdfl::LinkSpot>& spots, const Matrix& m, const pdfp::PagePlacement& p, double x,
                 double y, Rect* box);

struct AnnotationHit {
  std::int64_t page = -1;
  int objNum = 0;
  std::string cls;
  bool minted = false;
  Rect rect;
  std::string contents;
  std::string subtype;  // the /Subtype name, "/Link" and the like for the class "annotation"
  std::string shape;  // only from annotationShapeAtPoint
  double strokeWidth = 0;
  bool filled = false;
};

struct NoteHit {
  std::int64_t page = -1;
  int objNum = 0;
  Rect rect;
};

struct TextBoxStyle {
  double fontSize = 0;
  std::string fontFamily;
  int alignment = 0;
  std::string color;                        // #RRGGBB
  std::optional<std::string> outlineColor;  // none without an outline
};

struct TextBoxHit {
  int objNum = 0;
  std::int64_t page = -1;
  Rect rect;
  std::string text;
  TextBoxStyle style;
};

// Installs the installed-font lookup of text boxes, once per process.
void lumo_install_pdf_font_lookup();
// No value when the family can set a text box, else the reason for the user.
std::optional<std::string> resolve_text_box_font(const std::string& family);

// "#RRGGBB" of components clamped to 0..1.
std::string rgb_to_hex(double r, double g, double b);
// "note", "sound", "stamp", "markup", "textMarkup", "textBox"; "annotation" for any other code.
std::string annotation_class_name(int cls);
// The page's annotations of the other subtypes (links, watermarks, file attachments ...) that
// the document's annotation list shows and Delete Annotation takes off: all but form widgets,
// which are the form's fields, and popups, each its note's window.
std::vector<pdfm::AnnotRecord> listed_other_annotations(const pdfm::Doc& doc, int record,
                                                        const std::function<bool()>& point = {});
// The local time as a PDF date with its UTC offset; empty when the time cannot be read.
std::string pdf_date_now();
// Yellow, or the "LUMOPdfNoteColor" preference when it is "#RRGGBB".
void default_note_color(double* r, double* g, double* b);

// The engine's text-box style of the facade's arguments (an alignment outside 0..2 is left).
pdfm::TextBoxStyle text_box_style_of(double size, double r, double g, double b, bool outlined, double outlineR,
                                     double outlineG, double outlineB, const std::string& family, int alignment);

// The engine's link record for a request, in a document of `pageCount` pages.
pdfl::LinkSpec link_spec_of(const LinkRequest& request, std::int64_t pageCount);

// A page's top-down space: points from the top-left corner of the page as shown (crop box,
// /Rotate applied), y down. `toTopDown` maps PDF page space into it.
struct PageFrame {
  Matrix toTopDown;
  double width = 0, height = 0;  // as shown
};
PageFrame page_frame(const pdfm::Doc& doc, int pageRecord);
// A top-down point in PDF page space; false for a singular matrix.
bool top_down_to_pdf(const PageFrame& frame, double x, double y, double* pdfX, double* pdfY);
// The PDF rectangle that shows as the top-down box (x0, y0)-(x1, y1).
bool top_down_box_to_pdf(const PageFrame& frame, double x0, double y0, double x1, double y1, pdfm::Rect4* out);
// A PDF rectangle x0 y0 x1 y1 as the box it shows as, top-down.
Rect pdf_rect_to_top_down(const PageFrame& frame, const std::array<double, 4>& rect);
// A top-down area clipped to the shown page, as a PDF rectangle (may be empty).
bool clipped_area_to_pdf(const PageFrame& frame, const Rect& area, pdfm::Rect4* out);

}  // namespace velo
