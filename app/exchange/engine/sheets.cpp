/*
 * Places PDF pages on sheets of paper and turns them into one raster image or a whole PDF of
 * sheets. Both routes end in draw_page_on_sheet, which asks place_page_on_sheet for the box and
 * then sets up the canvas for it. The vector build opens the document once and draws into PDF
 * pages directly; the raster build goes through render_print_sheet for each page and lays the
 * pixels on a sheet. Failures travel as a false or null result plus one translated sentence in the
 * optional error string. The only state kept between calls is the trace file, when one is named.
 */
#include "app/exchange/engine/sheets.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/exchange/engine/text_format.h"
#include "foundation/translations.h"
#include "pdf/interp/interp.h"
#include "pdf/model/doc.h"
#include "platform/gfx/canvas.h"
#include "platform/gfx/paint.h"
#include "platform/gfx/pdf_document.h"
#include "platform/gfx/surface.h"

namespace veloui {

namespace {

// Rejects NaN and infinity as well as zero and negatives, so sizes that pass can be divided by and
// multiplied.
bool positive(double v) { return std::isfinite(v) && v > 0; }

void set_error(std::string* error, const char* english) {
  if (error) *error = tr(english);
}

// A private document over a copy of the bytes; null with the sentence when it does not open.
std::unique_ptr<pdfm::Doc> open_print_doc(const std::string& pdf, std::string* error) {
  auto doc = std::make_unique<pdfm::Doc>();
  pdfm::OpenResult result;
  // An exception while opening becomes an ordinary failed result, so callers only have to test for
  // null.
  try {
    doc->open(&result, pdf, std::string());
  } catch (const std::exception&) {
    result.ok = false;
  }
  if (!result.ok) {
    if (error) *error = result.message.empty() ? tr("Could not prepare this document for printing.") : result.message;
    return nullptr;
  }
  return doc;
}

// Pixel size of a sheet at dpi, lowered to the pixel cap; k receives the pixels per point.
void sheet_pixels(const SheetGeometry& sheet, double dpi, double* k, int* width, int* height) {
  // A point is 1/72 inch. For 612 x 792 points at 1200 dpi the size is 10200 x 13200, about 134.6
  // million pixels; f is then about 0.545, giving roughly 5560 x 7195. The square root is needed
  // because f shrinks both sides, and scale takes the same factor so the drawing still fills the
  // smaller raster.
  double scale = dpi / 72.0;
  double w = scale * sheet.width, h = scale * sheet.height;
  if (w * h > kMaxSheetPixels) {
    const double f = std::sqrt(kMaxSheetPixels / (w * h));
    scale *= f;
    w *= f;
    h *= f;
  }
  *k = scale;
  *width = std::max(1, int(std::lround(w)));
  *height = std::max(1, int(std::lround(h)));
}

// These stay in English because set_error passes them through tr when the failure happens.
const char* const kNothingToPrint = "There is nothing to print in this document.";
const char* const kNoPageToPrint = "There is no page to print.";
const char* const kNoPaper = "The paper has no printable size.";
const char* const kNoPageDrawn = "No page of this document could be drawn for printing.";

}  // namespace

SheetPlacement place_page_on_sheet(double pw, double ph, double sw, double sh, double /*printable_x*/,
                                   double /*printable_y*/, double aw, double ah, int scaling, double percent,
                                   bool rotation_allowed) {
  SheetPlacement out;
  // Written as negated comparisons so that NaN also lands here. The answer is then the whole
  // sheet, unturned, at the origin.
  if (!(pw > 0) || !(ph > 0) || !(sw > 0) || !(sh > 0)) {
    out.width = sw;
    out.height = sh;
    return out;
  }
  // Turns only when page and sheet have opposite orientations; a square page or a square sheet is
  // left as it is. From here on u and v are the page's sides as they lie on the sheet. A 792 x 612
  // page on a 612 x 792 sheet is turned, so u is 612 and v is 792.
  out.rotated = rotation_allowed && pw != ph && sw != sh && ((pw > ph) != (sw > sh));
  const double u = out.rotated ? ph : pw;
  const double v = out.rotated ? pw : ph;
  double s = 1;
  switch (scaling) {
    case kScaleFitPrintable: {
      // The printable area limits only the size. With an area of 576 x 756 and u, v of 612 x 792,
      // s is min(0.941, 0.955) = 0.941, so the box is 576 wide and x becomes (612 - 576) / 2 = 18.
      const bool area = aw > 0 && ah > 0;
      const double bw = area ? aw : sw, bh = area ? ah : sh;
      s = std::min(1.0, std::min(bw / u, bh / v));
      break;
    }
    case kScaleActual: s = 1; break;
    case kScaleFitPaper: s = std::min(sw / u, sh / v); break;
    // A percentage that is not finite counts as 100; 0 is raised to 1 and 1500 lowered to 1000,
    // giving factors of 0.01 and 10.
    default: {
      const double p = std::isfinite(percent) ? percent : 100;
      s = std::max(1.0, std::min(p, 1000.0)) / 100.0;
      break;
    }
  }
  // Extreme sizes can push a quotient to zero or infinity; actual size is used then.
  if (!std::isfinite(s) || !(s > 0)) s = 1;
  out.width = s * u;
  out.height = s * v;
  out.x = (sw - out.width) / 2;
  out.y = (sh - out.height) / 2;
  return out;
}

bool draw_page_on_sheet(pdfm::Doc& doc, int position, gfx::Canvas& canvas, const SheetGeometry& sheet,
                        bool annotations, int scaling, double percent) {
  const auto& order = doc.model.page_order;
  // Two lookups are checked in turn: the position indexes the page order, and the entry found
  // there indexes the page records.
  if (position < 0 || std::size_t(position) >= order.size()) return false;
  const int record = order[std::size_t(position)];
  if (record < 0 || std::size_t(record) >= doc.model.pages.size()) return false;
  double pw = 0, ph = 0;
  pdfi::page_display_size(doc.page(record), &pw, &ph);
  if (!positive(pw) || !positive(ph)) return false;
  const SheetPlacement at = place_page_on_sheet(pw, ph, sheet.width, sheet.height, sheet.printable_x, sheet.printable_y,
                                                sheet.printable_width, sheet.printable_height, scaling, percent, true);
  if (!positive(at.width) || !positive(at.height)) return false;
  // Converts the box from y up to y down: its top edge is at.y + at.height above the sheet's
  // bottom, so this is the distance from the sheet's top.
  const double top = sheet.height - (at.y + at.height);
  // On a turned page the page's width runs along the box's height, so that is the side to compare
  // with pw.
  const double scale = (at.rotated ? at.height : at.width) / pw;
  // Restoring to this count also undoes any saves left open during drawing, so the caller's
  // transform and clip come back.
  const int saved = canvas.save();
  if (at.rotated) {
    // The turn sends the page's x axis upwards, so the page's origin has to start at the box's
    // bottom-left corner.
    canvas.translate(at.x, top + at.height);
    // A quarter turn back: the page's top edge runs up the box's left side.
    canvas.concat(gfx::Matrix{0, -1, 1, 0, 0, 0});
  } else {
    canvas.translate(at.x, top);
  }
  canvas.scale(scale, scale);
  pdfi::RenderOptions options;
  // The canvas already carries the placement scale, so a factor other than 1 here would be applied
  // on top of it.
  options.scale = 1;
  options.draw_annotations = annotations;
  options.transient_content = true;
  pdfm::draw_page(doc, record, &canvas, &options, nullptr);
  canvas.restore_to_count(saved);
  return true;
}

bool render_print_sheet(const std::string& pdf, int position, const SheetGeometry& sheet, bool annotations,
                        int scaling, double percent, double dpi, std::string* png, int* width, int* height,
                        std::string* error, std::vector<unsigned char>* pixels) {
  if (pdf.empty()) return set_error(error, kNothingToPrint), false;
  if (!positive(dpi)) return set_error(error, "The printer reported no resolution."), false;
  if (!positive(sheet.width) || !positive(sheet.height)) return set_error(error, kNoPaper), false;
  std::unique_ptr<pdfm::Doc> doc = open_print_doc(pdf, error);
  if (!doc) return false;
  double k = 1;
  int w = 1, h = 1;
  sheet_pixels(sheet, dpi, &k, &w, &h);
  std::unique_ptr<gfx::RasterSurface> surface = gfx::RasterSurface::make_white(w, h);
  if (!surface) return set_error(error, "The page could not be rasterized for printing."), false;
  gfx::Canvas& canvas = surface->canvas();
  // From here one canvas unit is one point, as draw_page_on_sheet requires.
  canvas.scale(k, k);
  if (!draw_page_on_sheet(*doc, position, canvas, sheet, annotations, scaling, percent))
    return set_error(error, kNoPageDrawn), false;
  // Set as soon as the page is drawn, so they can hold the size even when a later step returns
  // false.
  if (width) *width = w;
  if (height) *height = h;
  const std::uint8_t* data = surface->pixels();
  if (!data) return set_error(error, "The rendered sheet could not be read back."), false;
  if (pixels) {
    // Copied row by row because the surface's stride may be longer than w * 4, while callers get
    // tightly packed rows.
    pixels->resize(std::size_t(w) * std::size_t(h) * 4);
    const int stride = surface->stride();
    for (int y = 0; y < h; ++y)
      std::memcpy(pixels->data() + std::size_t(y) * std::size_t(w) * 4, data + std::size_t(y) * std::size_t(stride),
                  std::size_t(w) * 4);
  }
  if (png) {
    // Encoded into a local string so that *png keeps its old content when encoding fails.
    std::string encoded;
    if (!gfx::encode_png(data, w, h, surface->stride(), &encoded))
      return set_error(error, "The rendered sheet could not be encoded."), false;
    *png = std::move(encoded);
  }
  return true;
}

namespace {

// The checks both packages start with; the opened document, or null with the sentence.
std::unique_ptr<pdfm::Doc> open_package_doc(const std::string& pdf, const std::vector<int>& pages,
                                            const SheetGeometry& sheet, std::string* error) {
  if (pdf.empty()) return set_error(error, kNothingToPrint), nullptr;
  if (pages.empty()) return set_error(error, kNoPageToPrint), nullptr;
  if (!positive(sheet.width) || !positive(sheet.height)) return set_error(error, kNoPaper), nullptr;
  return open_print_doc(pdf, error);
}

// Closes the package and hands its bytes over, or the sentence of what went wrong.
bool close_package(gfx::PdfDocument& out, int counted, std::string* package, int* sheets, std::string* error) {
  // The writer is closed even when no sheet was counted, but that case is reported first. *package
  // and *sheets are written only on success.
  std::string bytes;
  const bool closed = out.close(&bytes);
  print_trace("build_sheet_package: pacchetto chiuso");
  if (counted == 0) return set_error(error, kNoPageDrawn), false;
  if (!closed || bytes.empty()) return set_error(error, "The PDF package came out empty."), false;
  if (package) *package = std::move(bytes);
  if (sheets) *sheets = counted;
  return true;
}

}  // namespace

bool build_sheet_package(const std::string& pdf, const std::vector<int>& pages, const SheetGeometry& sheet,
                         bool annotations, int scaling, double percent, std::string* package, int* sheets,
                         std::string* error) {
  if (sheets) *sheets = 0;
  std::unique_ptr<pdfm::Doc> doc = open_package_doc(pdf, pages, sheet, error);
  if (!doc) return false;
  print_trace("build_sheet_package: documento aperto");
  gfx::PdfMetadata meta;
  meta.raster_dpi = 300;
  gfx::PdfDocument out(meta);
  print_trace("build_sheet_package: documento PDF creato");
  int counted = 0;
  for (int position : pages) {
    print_trace("build_sheet_package: foglio " + std::to_string(position));
    gfx::Canvas* canvas = out.begin_page(sheet.width, sheet.height);
    if (!canvas) break;
    // Src replaces what is underneath instead of blending with it, so the sheet starts as opaque
    // white.
    gfx::Paint white = gfx::Paint::fill(gfx::Color4f{1, 1, 1, 1});
    white.blend = gfx::BlendMode::Src;
    canvas->draw_rect(gfx::Rect{0, 0, sheet.width, sheet.height}, white);
    // The page is ended whether or not drawing worked, so later sheets keep their place. Positions
    // 0, 99, 1 of a two-page document give three sheets with a count of 2.
    if (draw_page_on_sheet(*doc, position, *canvas, sheet, annotations, scaling, percent)) ++counted;
    out.end_page();
  }
  return close_package(out, counted, package, sheets, error);
}

bool build_raster_sheet_package(const std::string& pdf, const std::vector<int>& pages, const SheetGeometry& sheet,
                                bool annotations, int scaling, double percent, double dpi, std::string* package,
                                int* sheets, std::string* error) {
  if (sheets) *sheets = 0;
  // Used only as a check: the opened document is dropped at once, and render_print_sheet opens its
  // own from the bytes for each page.
  if (!open_package_doc(pdf, pages, sheet, error)) return false;
  gfx::PdfDocument out;
  int counted = 0;
  for (int position : pages) {
    std::vector<unsigned char> pixels;
    int w = 0, h = 0;
    if (!render_print_sheet(pdf, position, sheet, annotations, scaling, percent, dpi, nullptr, &w, &h, error, &pixels))
      break;
    gfx::ImagePtr image = gfx::Image::from_premul_bgra(w, h, pixels.data(), std::size_t(w) * 4);
    gfx::Canvas* canvas = out.begin_page(sheet.width, sheet.height);
    if (!canvas || !image) break;
    // Stretching to the full sheet in points absorbs the rounding to whole pixels and any
    // resolution lowered by the pixel cap.
    canvas->draw_image_rect(image, gfx::Rect{0, 0, sheet.width, sheet.height}, gfx::Sampling::Linear);
    out.end_page();
    ++counted;
  }
  // Unlike the vector build, one missing page fails the job. The unfinished PDF is closed into a
  // throwaway string, and a sentence already set by render_print_sheet is kept.
  if (counted < int(pages.size())) {
    std::string ignored;
    out.close(&ignored);
    if (error && error->empty()) *error = tr(kNoPageDrawn);
    return false;
  }
  return close_package(out, counted, package, sheets, error);
}

void print_trace(const std::string& line) {
  // Read on every call, so no path is cached. A failed append is ignored and does not affect
  // printing.
  const char* path = std::getenv("VELO_PRINT_TRACE");
  if (!path || !*path || std::strlen(path) >= 1024) return;
  append_to_file(path, line + "\r\n");
}

}  // namespace veloui
