/*
 * Turns a picture file into the separate colour and alpha samples of a signature appearance.
 * load_signature_picture reads the file whole and lets the extension choose between drawing a PDF
 * page and decoding an image; both routes hand back a width, a height and four bytes per pixel.
 * Those are checked, split and moved into the appearance as the last step, so a failure leaves its
 * picture members as they were.
 */
#include "edit/signatures/signature_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "foundation/image_codec.h"
#include "pdf/interp/interp.h"
#include "pdf/model/doc.h"
#include "platform/gfx/image.h"
#include "platform/gfx/surface.h"

namespace velo::signing {
namespace {

constexpr double kMaxSide = 1200;
constexpr double kMaxPixelsPerPoint = 4;

// A side scaled and cut to whole pixels, at least one; the small allowance keeps a product
// such as 792 x (1200 / 792) from falling just short of its whole number.
int scaled_side(double side, double scale) { return std::max(1, static_cast<int>(std::floor(side * scale + 1e-6))); }

// The first page of the page order drawn without a background.
bool pdf_picture(std::string bytes, int* w, int* h, std::vector<std::uint8_t>* rgba, std::string* error) {
  pdfm::Doc doc;
  pdfm::OpenResult opened;
  // `bytes` is moved into the document, so it must not be used after this call.
  doc.open(&opened, std::move(bytes), "");
  if (!opened.ok || doc.model.page_order.empty()) {
    *error = "that signature file could not be read as a PDF";
    return false;
  }
  const int page = doc.model.page_order.front();
  double pw = 0, ph = 0;
  pdfi::page_display_size(doc.page(page), &pw, &ph);
  // Written as negated comparisons so that a NaN size is refused too.
  if (!(pw >= 1) || !(ph >= 1)) {
    *error = "that signature file has no usable page size";
    return false;
  }
  // The tighter limit wins. A 612 x 792 page is scaled by 1200 / 792 to 927 x 1200 pixels; a 200 x
  // 100 page could take a factor of 6 but stops at 4, giving 800 x 400.
  const double scale = std::min(kMaxPixelsPerPoint, kMaxSide / std::max(pw, ph));
  *w = scaled_side(pw, scale);
  *h = scaled_side(ph, scale);
  std::unique_ptr<gfx::RasterSurface> surface = gfx::RasterSurface::make(*w, *h);
  if (!surface) {
    *error = "that signature could not be rasterized";
    return false;
  }
  pdfi::RenderOptions options;
  options.scale = static_cast<float>(scale);
  options.draw_annotations = true;
  options.transient_content = true;  // drawn once: nothing of the parse is kept
  pdfi::draw_page(doc, page, &surface->canvas(), &options, nullptr);
  *rgba = surface->read_rgba();
  return true;
}

// A raster image decoded, scaled down to fit when it is larger.
bool image_picture(const std::string& bytes, int* w, int* h, std::vector<std::uint8_t>* rgba, std::string* error) {
  int iw = 0, ih = 0;
  bool has_alpha = false;
  std::vector<std::uint8_t> pixels;
  std::string why;
  if (!wic_decode_bgra(bytes, iw, ih, pixels, has_alpha, &why)) {
    *error = why == "image has no size" ? "that signature image is empty"
                                        : "that signature file is not an image this computer can decode";
    return false;
  }
  if (iw < 1 || ih < 1) {
    *error = "that signature image is empty";
    return false;
  }
  // The bound i + 3 < size keeps a trailing incomplete pixel from being read past the end.
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);  // BGRA to RGBA
  const double longer = std::max(iw, ih);
  // An image within the limit keeps its decoded samples, with no resampling and no enlargement.
  if (longer <= kMaxSide) {
    *w = iw;
    *h = ih;
    *rgba = std::move(pixels);
    return true;
  }
  // For 3000 x 1500 the factor is 0.4, giving 1200 x 600.
  const double scale = kMaxSide / longer;
  *w = scaled_side(iw, scale);
  *h = scaled_side(ih, scale);
  // The samples are moved into the image, so `pixels` is spent from here on. A null image skips
  // making the surface and ends in the same error.
  gfx::ImagePtr image = gfx::Image::adopt_rgba(iw, ih, std::move(pixels));
  std::unique_ptr<gfx::RasterSurface> surface = image ? gfx::RasterSurface::make(*w, *h) : nullptr;
  if (!surface) {
    *error = "that signature could not be prepared";
    return false;
  }
  // Cairo's bilinear filter reads four source pixels per target pixel, which aliases a strong
  // reduction; its "good" filter averages the whole footprint, as mipmapped sampling does.
  surface->canvas().draw_image_rect(image, gfx::Rect{0, 0, double(*w), double(*h)}, gfx::Sampling::High);
  *rgba = surface->read_rgba();
  return true;
}

}  // namespace

bool read_file(const std::string& path, std::string* bytes, std::string* error) {
  std::error_code ec;
  std::ifstream in;
  // A directory is never opened, so the is_open test below reports it as unreadable; some
  // platforms would let the open succeed.
  if (!std::filesystem::is_directory(path, ec)) in.open(path, std::ios::binary);
  std::string data;
  // In pieces: a size asked of the file system beforehand need not hold (pipes, growing files).
  constexpr size_t kPiece = size_t{1} << 20;
  while (in && in.good()) {
    const size_t had = data.size();
    data.resize(had + kPiece);
    in.read(data.data() + had, static_cast<std::streamsize>(kPiece));
    // The last piece usually comes up short; gcount cuts the buffer back to the bytes really read.
    data.resize(had + static_cast<size_t>(in.gcount()));
  }
  // Reaching the end sets the fail bit as well, so only bad() can tell a real read error from a
  // normal finish. An empty file therefore succeeds with no bytes.
  if (!in.is_open() || in.bad()) {
    if (error) *error = "the file could not be read";
    return false;
  }
  *bytes = std::move(data);
  return true;
}

std::string file_extension(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) return "";
  // In "a.b/c" the dot belongs to a directory name, so there is no extension.
  if (path.find_first_of("/\\", dot) != std::string::npos) return "";
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

bool load_signature_picture(const std::string& path, pdfsig::SigAppearance* appearance, std::string* error) {
  std::string scratch;
  // The helpers write to *error without testing it, so a null pointer is swapped for a local
  // string.
  if (!error) error = &scratch;
  std::string bytes;
  if (!read_file(path, &bytes, nullptr) || bytes.empty()) {
    *error = "that signature file could not be read";
    return false;
  }
  int w = 0, h = 0;
  std::vector<std::uint8_t> rgba;
  try {
    // The content is not examined: an image named "x.pdf" goes to the PDF route and is refused
    // there.
    const bool ok = file_extension(path) == "pdf" ? pdf_picture(std::move(bytes), &w, &h, &rgba, error)
                                                  : image_picture(bytes, &w, &h, &rgba, error);
    if (!ok) return false;
  } catch (const std::exception&) {
    *error = "that signature could not be prepared";
    return false;
  }
  // Multiplied in 64 bits, so large sides cannot overflow int. The size test that follows keeps
  // each index in the loop below inside `rgba`.
  const uint64_t pixels = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
  if (w <= 0 || h <= 0 || rgba.size() != pixels * 4) {
    *error = "that signature could not be prepared";
    return false;
  }
  std::string rgb(static_cast<size_t>(pixels * 3), '\0');
  std::string alpha(static_cast<size_t>(pixels), '\0');
  bool opaque = true;
  for (uint64_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = &rgba[i * 4];
    // A fully transparent pixel shows no colour, so whatever the source stored there is replaced
    // by white; its alpha stays 0.
    const bool clear = p[3] == 0;
    rgb[i * 3] = static_cast<char>(clear ? 255 : p[0]);
    rgb[i * 3 + 1] = static_cast<char>(clear ? 255 : p[1]);
    rgb[i * 3 + 2] = static_cast<char>(clear ? 255 : p[2]);
    alpha[i] = static_cast<char>(p[3]);
    opaque = opaque && p[3] == 255;
  }
  // No alpha samples at all means an opaque picture. A single pixel below 255 keeps the whole
  // plane.
  if (opaque) alpha.clear();
  if (rgb.size() != 3 * pixels || (!alpha.empty() && alpha.size() != pixels)) {
    *error = "that signature image could not be prepared";
    return false;
  }
  appearance->image_width = w;
  appearance->image_height = h;
  appearance->rgb = std::move(rgb);
  appearance->alpha = std::move(alpha);
  return true;
}

}  // namespace velo::signing
