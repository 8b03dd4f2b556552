/*
 * Writes a multi-page PDF into a string through one Cairo surface that lives from the first page
 * to the close. Each page gets its own device and canvas on that surface; ending the page emits it
 * and drops both. Closing ends an open page, finishes the surface and only then hands over the
 * bytes.
 */
#include "platform/gfx/pdf_document.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/gfx/cairo_device.h"

namespace gfx {

namespace {
// `closure` is the document's `bytes_`, whose address Cairo keeps for the surface's whole life.
cairo_status_t write_to_string(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}
// NaN and infinities become 612; finite sizes are clamped, so 0 gives 1.
double page_side(double v) { return std::isfinite(v) ? std::clamp(v, 1.0, 14400.0) : 612.0; }
}  // namespace

PdfDocument::PdfDocument(PdfMetadata meta) : meta_(std::move(meta)) {}

PdfDocument::~PdfDocument() {
  // The canvas holds a raw pointer to the device, and the device draws on the surface, so they go
  // in that order. Destroying an unfinished surface may still write to `bytes_`, which outlives
  // this body.
  canvas_.reset();
  device_.reset();
  if (surface_) cairo_surface_destroy(surface_);
}

Canvas* PdfDocument::begin_page(double w, double h) {
  if (closed_) return nullptr;
  end_page();
  w = page_side(w);
  h = page_side(h);
  if (!surface_) {
    surface_ = cairo_pdf_surface_create_for_stream(write_to_string, &bytes_, w, h);
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) return nullptr;
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, meta_.creator.c_str());
    if (!meta_.title.empty()) cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, meta_.title.c_str());
    if (!meta_.author.empty()) cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_AUTHOR, meta_.author.c_str());
    if (!meta_.subject.empty()) cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_SUBJECT, meta_.subject.c_str());
    const double dpi = std::isfinite(meta_.raster_dpi) ? std::clamp(meta_.raster_dpi, 36.0, 1200.0) : 300.0;
    cairo_surface_set_fallback_resolution(surface_, dpi, dpi);
  }
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
    error_ = cairo_status_to_string(cairo_surface_status(surface_));
    return nullptr;
  }
  // Cairo wants the size set before anything is drawn on the page; the surface's creation size
  // covers only the first.
  cairo_pdf_surface_set_size(surface_, w, h);
  // Rounded up so that a fractional edge stays inside: a width of 595.28 gives 596.
  const IRect rect{0, 0, int(std::ceil(w)), int(std::ceil(h))};
  device_ = std::make_unique<detail::CairoDevice>(surface_, detail::CairoDevice::Target::Pdf, rect);
  canvas_ = std::make_unique<Canvas>(device_.get(), rect);
  return canvas_.get();
}

void PdfDocument::end_page() {
  if (!canvas_) return;
  canvas_->restore_to_count(1);
  cairo_show_page(device_->context());
  // The context belongs to the device, so its status is read before the reset below. Only the
  // first error is kept.
  if (cairo_status(device_->context()) != CAIRO_STATUS_SUCCESS && error_.empty())
    error_ = cairo_status_to_string(cairo_status(device_->context()));
  canvas_.reset();
  device_.reset();
  ++pages_;
}

bool PdfDocument::close(std::string* bytes, std::string* error) {
  end_page();
  closed_ = true;
  if (!surface_) {
    if (error) *error = "the PDF has no pages";
    return false;
  }
  // Finishing writes the rest of the file through the callback, so status and bytes are looked at
  // only afterwards, and the status before the surface is destroyed.
  cairo_surface_finish(surface_);
  const cairo_status_t st = cairo_surface_status(surface_);
  cairo_surface_destroy(surface_);
  surface_ = nullptr;
  if (st != CAIRO_STATUS_SUCCESS || bytes_.empty()) {
    if (error) *error = st != CAIRO_STATUS_SUCCESS ? cairo_status_to_string(st) : "the PDF has no bytes";
    return false;
  }
  *bytes = std::move(bytes_);
  // A moved-from string has unspecified content, so it is emptied explicitly.
  bytes_.clear();
  return true;
}

}  // namespace gfx
