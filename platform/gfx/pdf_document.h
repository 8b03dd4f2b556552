// PDF output through Cairo's PDF surface: one canvas per page, units are PDF points (1/72 in),
// y down from the page's top-left corner.
//
// Vector drawing, text outlines, images and the PDF blend modes stay vector; what PDF cannot
// express (knockout, soft masks, filters, Modulate, non-isolated groups, sweep gradients,
// picture tiles) is drawn at `raster_dpi` and placed as an image. Page sizes are clamped to
// 1 .. 14400 points. Not thread-safe.
#pragma once

#include <memory>
#include <string>

#include "platform/gfx/canvas.h"

typedef struct _cairo_surface cairo_surface_t;

namespace gfx {

namespace detail {
class CairoDevice;
}

struct PdfMetadata {
  std::string creator = "Velomark";
  std::string title;
  std::string author;
  std::string subject;
  double raster_dpi = 300;
  bool operator==(const PdfMetadata&) const = default;
};

class PdfDocument {
 public:
  explicit PdfDocument(PdfMetadata meta = {});
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  // Starts a page (ending an open one first); null when the document failed or is closed.
  // The canvas stays valid until end_page, the next begin_page or close.
  Canvas* begin_page(double width_pt, double height_pt);
  void end_page();
  // Ends the document and hands its bytes over; false with a reason when Cairo failed or no
  // page was made.
  bool close(std::string* bytes, std::string* error = nullptr);
  int page_count() const { return pages_; }
  // Why the document failed (Cairo's status text); empty while it is healthy.
  const std::string& error() const { return error_; }

 private:
  PdfMetadata meta_;
  std::string bytes_;
  cairo_surface_t* surface_ = nullptr;
  std::unique_ptr<detail::CairoDevice> device_;
  std::unique_ptr<Canvas> canvas_;
  std::string error_;
  int pages_ = 0;
  bool closed_ = false;
};

}  // namespace gfx
