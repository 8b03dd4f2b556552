// Taking a picture file into the signature library: PDF, PNG and JPEG kept as they are when
// they can be placed, other raster formats (and turned JPEG and PNG photos) converted to PNG.
#include <algorithm>

#include "app/signatures/files.h"
#include "app/signatures/library.h"
#include "app/signatures/limits.h"
#include "app/signatures/photo_image.h"
#include "foundation/image_codec.h"
#include "foundation/translations.h"

namespace veloui {

namespace fs = std::filesystem;

namespace {

std::string quoted(const std::string& leaf, const char* english_tail) { return "\u201C" + leaf + tr(english_tail); }

constexpr const char* kNotRead = "\u201D could not be read.";
constexpr const char* kNotHeld =
    "\u201D is not a signature this palette can hold. Import a PNG or JPEG image (PNG with transparency works best), "
    "a raster image (TIFF, GIF, HEIC, BMP, WebP \u2014 converted to PNG), or a vector PDF.";

// The picture converted to PNG with its orientation applied (TIFF and HEIF through the codec
// that reads them), within the pixel limit read from the header.
bool oriented_png(const std::string& bytes, std::string* png) {
  if (!image_header_fits(bytes)) return false;
  std::string out;
  if (!image_file_to_png(bytes, &out) || out.empty()) return false;
  *png = std::move(out);
  return true;
}

}  // namespace

std::string ascii_lower(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::string leaf_name_utf8(const fs::path& path) {
  const std::string s = path.string();
  const std::size_t slash = s.rfind('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

std::string lower_extension(const fs::path& path) {
  const std::string leaf = leaf_name_utf8(path);
  const std::size_t dot = leaf.rfind('.');
  return dot == std::string::npos ? std::string() : ascii_lower(leaf.substr(dot + 1));
}

std::string base_name_of(const fs::path& path) {
  const std::string leaf = leaf_name_utf8(path);
  const std::size_t dot = leaf.rfind('.');
  return dot == std::string::npos ? leaf : leaf.substr(0, dot);
}

bool is_raster_import_extension(const std::string& e) {
  return e == "tif" || e == "tiff" || e == "gif" || e == "heic" || e == "heif" || e == "bmp" || e == "webp";
}

std::string not_converted_message(const std::string& name) {
  return quoted(name, "\u201D could not be converted losslessly to PNG.");
}

bool image_bytes_to_png(const std::string& bytes, std::string* png) {
  PhotoImage image;
  return png && decode_rgba(bytes, &image) && photo_image_to_png(image, png) && !png->empty();
}

bool SignatureLibrary::import_file(const fs::path& path, SignatureAsset* added, std::string* error) {
  const std::string leaf = leaf_name_utf8(path);
  std::string bytes;
  if (!read_file_bytes(path, &bytes) || bytes.empty()) {
    if (error) *error = quoted(leaf, kNotRead);
    return false;
  }
  const std::string extension = lower_extension(path);
  const std::string name = base_name_of(path);
  auto store = [&](const std::string& picture, const std::string& ext) {
    return add(picture, ext, name, SignatureSource::imported, SignatureAssetKind::signature, "", "", added, error);
  };
  if (extension == "pdf") {
    // Kept as it is, but only a PDF whose first page opens can ever be placed.
    double w = 0, h = 0;
    if (!pdf_first_page_size(bytes, &w, &h)) {
      if (error) *error = quoted(leaf, kNotRead);
      return false;
    }
    return store(bytes, "pdf");
  }
  if (extension == "png" || extension == "jpg" || extension == "jpeg") {
    // Kept as it is only when it decodes within the signature pictures' limits.
    PhotoImage probe;
    const bool readable = image_header_fits(bytes) && decode_rgba(bytes, &probe);
    probe = PhotoImage{};
    if (!readable) {
      if (error) *error = quoted(leaf, kNotRead);
      return false;
    }
    if (image_orientation(bytes) == 1) return store(bytes, extension == "jpeg" ? "jpg" : extension);
    std::string png;
    if (!oriented_png(bytes, &png)) {
      if (error) *error = not_converted_message(leaf);
      return false;
    }
    return store(png, "png");
  }
  if (is_raster_import_extension(extension)) {
    std::string png;
    const bool ok = is_wic_image_extension(extension) ? oriented_png(bytes, &png) : image_bytes_to_png(bytes, &png);
    if (!ok || png.empty()) {
      if (error) *error = not_converted_message(leaf);
      return false;
    }
    return store(png, "png");
  }
  if (error) *error = quoted(leaf, kNotHeld);
  return false;
}

}  // namespace veloui
