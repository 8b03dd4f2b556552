// Signature pictures for the rest of the workflow: natural sizes, thumbnails, the bytes to place
// and the rectangles a picture takes in a signing spot or around a point.
#include <algorithm>
#include <cmath>
#include <new>

#include "app/signatures/files.h"
#include "app/signatures/inks.h"
#include "app/signatures/library.h"
#include "app/signatures/limits.h"
#include "app/signatures/photo_image.h"
#include "app/signatures/text_helpers.h"
#include "app/signatures/typed.h"
#include "foundation/image_codec.h"
#include "pdf/interp/interp.h"
#include "pdf/model/doc.h"
#include "platform/gfx/surface.h"

namespace veloui {

namespace {

// The first page of a PDF and its displayed size; false when it does not open.
struct FirstPage {
  pdfm::Doc doc;
  int page = -1;
  double width = 0, height = 0;
};

// Every failure, including any exception from the parser, becomes false, so callers need no
// handling of their own.
bool open_first_page(const std::string& bytes, FirstPage* out) {
  pdfm::OpenResult result;
  try {
    out->doc.open(&result, bytes, "");
  } catch (...) {
    return false;
  }
  if (!result.ok || out->doc.model.page_order.empty()) return false;
  out->page = out->doc.model.page_order.front();
  if (out->page < 0 || std::size_t(out->page) >= out->doc.model.pages.size()) return false;
  const pdfm::PageRec& rec = out->doc.model.pages[std::size_t(out->page)];
  // The box's corners may come in either order, hence the absolute differences. A quarter turn
  // swaps the sides: a 595 x 842 page with rotation 90 is shown as 842 x 595.
  double w = std::fabs(rec.media_box[2] - rec.media_box[0]), h = std::fabs(rec.media_box[3] - rec.media_box[1]);
  if (rec.rotation == 90 || rec.rotation == 270) std::swap(w, h);
  out->width = w;
  out->height = h;
  // This also turns away a NaN side; fitted_surface later divides by both numbers.
  return w >= 1 && h >= 1;
}

// A surface of max(1, s x w) by max(1, s x h) pixels for a picture of w x h scaled by the
// smaller of the two fits; null beyond the pixel limit.
std::unique_ptr<gfx::RasterSurface> fitted_surface(double w, double h, int width, int height, double* scale) {
  // A 400 x 100 picture in 100 x 100 gives min(1, 0.25) = 0.25 and so a 100 x 25 surface. The
  // negated test catches NaN as well as zero.
  const double s = std::min(height / h, width / w);
  if (!(s > 0) || !std::isfinite(s)) return nullptr;
  // Rounding down keeps the surface within the asked size, but a thin picture would vanish: 1000 x
  // 2 at 0.1 is 0.2 high, floored to 0 and raised to 1. The product is checked as double, before
  // the sides are narrowed to int.
  const double bw = std::max(1.0, std::floor(s * w)), bh = std::max(1.0, std::floor(s * h));
  if (bw * bh > double(limits::kSignatureMaxPixels)) return nullptr;
  *scale = s;
  try {
    return gfx::RasterSurface::make(int(bw), int(bh));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool read_picture(const SignatureLibrary& lib, const SignatureAsset& asset, std::string* bytes) {
  const std::filesystem::path path = lib.asset_path(asset);
  return !path.empty() && read_file_bytes(path, bytes) && !bytes->empty();
}

}  // namespace

gfx::ImagePtr decode_image_bytes(const std::string& bytes) {
  PhotoImage image;
  if (!decode_rgba(bytes, &image)) return nullptr;
  return photo_image_to_gfx(image);
}

bool pdf_first_page_size(const std::string& bytes, double* width, double* height) {
  FirstPage first;
  if (!open_first_page(bytes, &first)) return false;
  if (width) *width = first.width;
  if (height) *height = first.height;
  return true;
}

gfx::ImagePtr render_pdf_first_page(const std::string& bytes, int width, int height) {
  FirstPage first;
  if (width < 1 || height < 1 || !open_first_page(bytes, &first)) return nullptr;
  double s = 0;
  auto surface = fitted_surface(first.width, first.height, width, height, &s);
  if (!surface) return nullptr;
  pdfi::RenderOptions options;
  // The factor that sized the surface, so page and surface agree but for the fraction lost in
  // rounding down.
  options.scale = float(s);
  options.transient_content = true;
  options.reduce_detail = true;
  const gfx::PicturePtr picture = pdfi::record_page_picture(first.doc, first.page, options, nullptr);
  if (!picture) return nullptr;
  surface->canvas().draw_picture(picture);
  return surface->snapshot();
}

bool SignatureLibrary::natural_size(const SignatureAsset& asset, double* width, double* height) {
  std::string bytes;
  if (!read_picture(*this, asset, &bytes)) return false;
  if (is_pdf_signature(asset)) return pdf_first_page_size(bytes, width, height);
  // The header's size, upright; the pixels are not decoded.
  std::vector<ImageFrameGeometry> frames;
  if (!is_signature_image_format(bytes) || !image_header_fits(bytes) ||
      list_image_frames(bytes, &frames) != ImageFrameListing::ok)
    return false;
  double w = frames[0].width, h = frames[0].height;
  // EXIF orientations 5 to 8 include a quarter turn: a 4000 x 3000 frame tagged 6 is reported as
  // 3000 x 4000.
  if (image_orientation(bytes) >= 5) std::swap(w, h);
  if (width) *width = w;
  if (height) *height = h;
  return true;
}

gfx::ImagePtr SignatureLibrary::thumbnail(const SignatureAsset& asset, int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  const std::string key = format_c_locale(256, "%s|%d|%d|%s", asset.id.c_str(), width, height, asset.inkRaw.c_str());
  // A stored null is a hit too, so a picture that failed once is not read again under the same
  // key.
  if (const auto it = thumbnails.find(key); it != thumbnails.end()) return it->second;
  gfx::ImagePtr made;
  std::string bytes;
  if (read_picture(*this, asset, &bytes)) {
    if (is_pdf_signature(asset)) {
      made = render_pdf_first_page(bytes, width, height);
    } else if (const gfx::ImagePtr image = decode_image_bytes(bytes)) {
      double s = 0;
      if (auto surface = fitted_surface(image->width(), image->height(), width, height, &s)) {
        // Stretched over the whole surface instead of drawn at s, so that rounding down leaves no
        // uncovered edge.
        surface->canvas().draw_image_rect(image, gfx::Rect{0, 0, double(surface->width()), double(surface->height())},
                                          gfx::Sampling::High);
        made = surface->snapshot();
      }
    }
  }
  thumbnails[key] = made;
  return made;
}

bool SignatureLibrary::placement_bytes(const SignatureAsset& asset, std::string* out) {
  if (!out) return false;
  out->clear();
  std::string bytes;
  // The card is drawn anew because it may carry today's date; the stored picture serves when
  // rendering fails or yields nothing.
  if (asset.kind() == SignatureAssetKind::profile && asset.hasProfile) {
    std::string card;
    if (render_profile_png(asset.profile, today_long_date(), 2, &card) && !card.empty()) bytes = std::move(card);
  }
  if (bytes.empty() && !read_picture(*this, asset, &bytes)) return false;
  std::uint32_t colour = 0;
  // Only a single-coloured picture that is not a PDF takes the chosen ink. A known monochrome flag
  // spares the check of the bytes, and if recolouring fails the picture goes out in its own
  // colours.
  if (ink_colour(asset.ink(), &colour) && !is_pdf_signature(asset)) {
    const bool single = asset.monochromeKnown ? asset.monochrome : signature_single_colour(bytes) == 1;
    std::string recoloured;
    if (single && recolour_png(bytes, colour, &recoloured) && !recoloured.empty()) {
      *out = std::move(recoloured);
      return true;
    }
  }
  *out = std::move(bytes);
  return true;
}

bool fit_signature_in_box(double x, double y, double w, double h, double nw, double nh, double m, FitRect* out) {
  if (!out || !(w > 1) || !(h > 1) || !(nw > 0) || !(nh > 0)) return false;
  // In a 200 x 50 box, 8% of 50 is 4, capped to 2, which leaves 196 x 46. A 400 x 100 picture with
  // m = 190 starts 190 wide and 47.5 high; that is too high, so it becomes 184 x 46.
  const double inset = std::min(0.08 * std::min(w, h), 2.0);
  const double aw = w - 2 * inset, ah = h - 2 * inset;
  const double r = nh / nw;
  double width = std::min(aw, m), height = width * r;
  if (height > ah) {
    height = ah;
    width = ah / r;
  }
  // A very long or very tall picture can shrink to a sliver even in a box that passed the first
  // test.
  if (!(width > 0.5) || !(height > 0.5)) return false;
  *out = FitRect{x + w / 2 - width / 2, y + h / 2 - height / 2, width, height};
  return true;
}

bool fit_signature_at_point(double pw, double ph, double px, double py, double nw, double nh, double m, FitRect* out) {
  if (!out || !(pw > 0) || !(ph > 0) || !(nw > 0) || !(nh > 0)) return false;
  // On a 600 x 800 page with the point at (590, 10), a 2:1 picture with m = 150 takes 150 x 75.
  // Centred, it would start at (515, -27.5); the clamps move it to (450, 0), wholly on the page.
  const double r = nh / nw;
  double width = std::min(pw, m), height = width * r;
  if (height > ph) {
    height = ph;
    width = ph / r;
  }
  if (!(width > 0) || !(height > 0)) return false;
  *out = FitRect{std::min(pw - width, std::max(px - width / 2, 0.0)), std::min(ph - height, std::max(py - height / 2, 0.0)),
                 width, height};
  return true;
}

}  // namespace veloui
