// Pictures made sendable: decoded by the tree's codecs, scaled with gfx, written as PNG or as a
// JPEG that fits the per-attachment limit.
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "foundation/image_codec.h"
#include "foundation/translations.h"
#include "platform/gfx/canvas.h"
#include "platform/gfx/surface.h"
#include "services/feedback/attachments.h"
#include "services/feedback/helpers.h"

namespace velofeedback {

namespace {

constexpr double kFitFactors[] = {1.0, 0.75, 0.5, 0.35, 0.25, 0.15};
constexpr int kFitJpegQuality = 80;

int scaled_side(int side, double factor) { return std::max(1, int(std::lround(side * factor))); }

// The image drawn at `factor` onto a new surface (white or transparent).
std::unique_ptr<gfx::RasterSurface> scaled_surface(const gfx::ImagePtr& source, double factor, bool white) {
  if (!source || !(factor > 0)) return nullptr;
  const int w = scaled_side(source->width(), factor), h = scaled_side(source->height(), factor);
  std::unique_ptr<gfx::RasterSurface> surface = white ? gfx::RasterSurface::make_white(w, h) : gfx::RasterSurface::make(w, h);
  if (!surface) return nullptr;
  surface->canvas().draw_image_rect(source, gfx::Rect::xywh(0, 0, w, h), gfx::Sampling::High);
  return surface;
}

// JPEG of opaque B,G,R,A rows within the attachment limit.
bool jpeg_within_limit(const std::uint8_t* bgra, int w, int h, std::string* out) {
  ImageEncoding how;
  how.png = false;
  how.jpeg_quality = kFitJpegQuality;
  how.max_bytes = kAttachmentMaxBytes;
  return encode_bgra_image(bgra, w, h, how, out);
}

std::string fit_note(double factor) {
  const std::string limit = format_byte_size(kAttachmentMaxBytes);
  if (factor == 1.0) return veloui::fill_format(veloui::tr("recompressed to JPEG to fit %s"), {limit});
  return veloui::fill_format(veloui::tr("scaled to %d%% JPEG to fit %s"), {std::to_string(std::lround(factor * 100)), limit});
}

}  // namespace

bool decode_image_bytes(const std::string& bytes, gfx::ImagePtr* out) {
  if (bytes.empty() || !out) return false;
  int w = 0, h = 0;
  std::vector<std::uint8_t> pixels;
  bool alpha = false;
  if (!wic_decode_bgra(bytes, 0, w, h, pixels, alpha) || w < 1 || h < 1) return false;
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
  gfx::ImagePtr image = gfx::Image::adopt_rgba(w, h, std::move(pixels));
  if (!image) return false;
  *out = std::move(image);
  return true;
}

bool encode_png(const gfx::ImagePtr& image, std::string* out, std::size_t max_bytes) {
  if (!image || !out || image->is_alpha_only()) return false;
  ImageEncoding how;
  how.max_bytes = max_bytes;
  // An opaque image's own pixels are its straight B,G,R,A rows; others are read back unpremultiplied.
  if (image->is_opaque() && image->draw_width() == image->width() && image->draw_height() == image->height() &&
      image->draw_stride() == image->width() * 4) {
    how.opaque = true;
    return encode_bgra_image(image->draw_pixels(), image->width(), image->height(), how, out);
  }
  std::vector<std::uint8_t> rows = image->read_rgba();
  for (std::size_t i = 0; i + 3 < rows.size(); i += 4) std::swap(rows[i], rows[i + 2]);
  return encode_bgra_image(rows.data(), image->width(), image->height(), how, out);
}

gfx::ImagePtr scale_bitmap(const gfx::ImagePtr& source, double factor, bool white_background) {
  std::unique_ptr<gfx::RasterSurface> surface = scaled_surface(source, factor, white_background);
  return surface ? surface->snapshot() : nullptr;
}

gfx::ImagePtr attachment_thumbnail(const Attachment& attachment, int size) {
  gfx::ImagePtr image;
  if (size < 1 || attachment.mime == "image/svg+xml" || !decode_image_bytes(attachment.data, &image)) return nullptr;
  std::unique_ptr<gfx::RasterSurface> surface = gfx::RasterSurface::make(size, size);
  if (!surface) return nullptr;
  const double k = std::max(double(size) / image->width(), double(size) / image->height());
  const double w = image->width() * k, h = image->height() * k;
  surface->canvas().draw_image_rect(image, gfx::Rect::xywh((size - w) / 2, (size - h) / 2, w, h), gfx::Sampling::High);
  return surface->snapshot();
}

bool fit_image_to_limit(const gfx::ImagePtr& image, std::string* bytes, std::string* mime, std::string* note) {
  if (!image || image->width() < 1 || image->height() < 1) return false;
  std::string encoded;
  if (encode_png(image, &encoded, kAttachmentMaxBytes)) {
    if (bytes) *bytes = std::move(encoded);
    if (mime) *mime = "image/png";
    if (note) note->clear();
    return true;
  }
  for (const double factor : kFitFactors) {
    encoded.clear();
    bool fits = false;
    if (factor == 1.0 && image->is_opaque() && image->draw_width() == image->width() &&
        image->draw_stride() == image->width() * 4) {
      // Already opaque: white underneath changes nothing, so the pixels go as they are.
      fits = jpeg_within_limit(image->draw_pixels(), image->width(), image->height(), &encoded);
    } else if (std::unique_ptr<gfx::RasterSurface> s = scaled_surface(image, factor, true)) {
      const std::uint8_t* px = s->pixels();
      if (s->stride() == s->width() * 4) {
        fits = jpeg_within_limit(px, s->width(), s->height(), &encoded);
      } else {
        std::vector<std::uint8_t> packed(std::size_t(s->width()) * s->height() * 4);
        for (int y = 0; y < s->height(); ++y)
          std::memcpy(packed.data() + std::size_t(y) * s->width() * 4, px + std::size_t(y) * s->stride(),
                      std::size_t(s->width()) * 4);
        fits = jpeg_within_limit(packed.data(), s->width(), s->height(), &encoded);
      }
    }
    if (fits) {
      if (bytes) *bytes = std::move(encoded);
      if (mime) *mime = "image/jpeg";
      if (note) *note = fit_note(factor);
      return true;
    }
  }
  return false;
}

bool prepare_image_attachment(const std::string& bytes, const std::string& base_name, const std::string& ext,
                              bool over_limit, Attachment* out, std::string* note, std::string* error) {
  const std::string too_large = veloui::fill_format(veloui::tr("is %s, over the %s limit, and could not be recompressed"),
                                                    {format_byte_size(bytes.size()), format_byte_size(kAttachmentMaxBytes)});
  gfx::ImagePtr image;
  if (!decode_image_bytes(bytes, &image)) {
    if (error)
      *error = over_limit ? too_large
                          : veloui::fill_format(veloui::tr("\u201C.%s\u201D is not an image format we can send \u2014 attach a "
                                                           "PNG, JPEG or SVG (or paste a screenshot)"),
                                                {ext});
    return false;
  }
  std::string data, mime, fit;
  if (!fit_image_to_limit(image, &data, &mime, &fit)) {
    if (error) *error = too_large;
    return false;
  }
  const bool jpeg = mime == "image/jpeg";
  if (out) {
    out->name = base_name + (jpeg ? ".jpg" : ".png");
    out->mime = mime;
    out->data = std::move(data);
  }
  if (note) {
    if (over_limit)
      *note = fit.empty() ? veloui::fill_format(veloui::tr("recompressed to fit %s"), {format_byte_size(kAttachmentMaxBytes)})
                          : fit;
    else if (fit.empty())
      *note = veloui::fill_format(veloui::tr("converted from .%s to %s"), {ext, jpeg ? "JPEG" : "PNG"});
    else
      *note = veloui::fill_format(veloui::tr("converted from .%s to %s, %s"), {ext, jpeg ? "JPEG" : "PNG", fit});
  }
  return true;
}

}  // namespace velofeedback
