// Printed sheets: where a PDF page goes on a sheet of paper, drawing it there, one sheet as a
// PNG image, and every sheet of a job as one PDF (the bytes a print queue receives and the
// scripted print writes). Every route that prints places pages through place_page_on_sheet, so a
// page lands in the same spot whichever route prints it.
//
// Geometry is in points. Sheet coordinates have their origin at the sheet's bottom-left corner
// with y up (as in PDF); canvases are drawn y down from the sheet's top-left corner.
// No window, no printer: callable from any one thread at a time.
#pragma once

#include <string>
#include <vector>

namespace gfx {
class Canvas;
}
namespace pdfm {
class Doc;
}

namespace veloui {

// The sheet a printer prints on. The printable fields stay 0 when the printer gave none, and
// fit-to-printable-area then uses the whole sheet.
struct SheetGeometry {
  double width = 0;
  double height = 0;
  double printable_x = 0;       // left margin
  double printable_y = 0;       // bottom margin
  double printable_width = 0;
  double printable_height = 0;
};

// Where one page box goes on a sheet: its bottom-left corner (sheet coordinates), its placed
// size, and whether it is turned a quarter turn to suit the sheet.
struct SheetPlacement {
  double x = 0, y = 0, width = 0, height = 0;
  bool rotated = false;
};

// Scaling modes: 0 fit to the printable area (shrink only), 1 actual size, 2 fit to the paper
// (shrink or enlarge), 3 and any other value the percentage (clamped to 1..1000).
enum PrintScaling : int { kScaleFitPrintable = 0, kScaleActual = 1, kScaleFitPaper = 2, kScalePercent = 3 };

// The page box centred on the whole sheet (the printable origin is not used).
SheetPlacement place_page_on_sheet(double page_width, double page_height, double sheet_width, double sheet_height,
                                   double printable_x, double printable_y, double printable_width,
                                   double printable_height, int scaling, double percent, bool rotation_allowed);

// Draws page `position` (in the document's page order) onto `canvas`, whose unit is one point and
// whose origin is the sheet's top-left corner. False for a position outside the document or a
// page without size; a page whose content draws nothing still counts as drawn.
bool draw_page_on_sheet(pdfm::Doc& doc, int position, gfx::Canvas& canvas, const SheetGeometry& sheet,
                        bool annotations, int scaling, double percent);

// Above this many pixels a rendered sheet is drawn at a lower resolution (aspect kept).
inline constexpr double kMaxSheetPixels = 40'000'000.0;

// One page of `pdf` on one sheet, rendered at `dpi` on white. With `png` it is encoded as PNG;
// without, only the drawing is checked. `pixels` (when given) receives the premultiplied
// B,G,R,A rows (width * 4 bytes each) for callers that place the image themselves. False with
// one sentence in `error`.
bool render_print_sheet(const std::string& pdf, int position, const SheetGeometry& sheet, bool annotations,
                        int scaling, double percent, double dpi, std::string* png, int* width, int* height,
                        std::string* error, std::vector<unsigned char>* pixels = nullptr);

// Every listed page of `pdf` on a sheet of its own, as one PDF whose pages are the sheets, in
// list order. A page that cannot be drawn stays in the job as a blank sheet and is not counted
// in `sheets`. False with one sentence in `error` (and `sheets` 0) when nothing could be drawn.
bool build_sheet_package(const std::string& pdf, const std::vector<int>& pages, const SheetGeometry& sheet,
                         bool annotations, int scaling, double percent, std::string* package, int* sheets,
                         std::string* error);

// The listed pages rendered at `dpi` and laid as images on sheets of the same size: the raster
// lane, for queues that cannot print the vector sheets. Same contract as build_sheet_package;
// the first failing page ends the build.
bool build_raster_sheet_package(const std::string& pdf, const std::vector<int>& pages, const SheetGeometry& sheet,
                                bool annotations, int scaling, double percent, double dpi, std::string* package,
                                int* sheets, std::string* error);

// Appends one developer line (and CR LF) to the file VELO_PRINT_TRACE names; nothing when it is
// unset, empty or 1,024 bytes or longer. The file is opened and closed for every line.
void print_trace(const std::string& line);

}  // namespace veloui
