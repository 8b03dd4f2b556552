// velotool image-info / image-png / image-reencode: the image decode and encode helpers.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/image_codec.h"
#include "tools/velotool/command.h"

namespace {

// Three commands share one pattern: check the arguments, read the input file whole, pass its bytes
// to the image codec, then print one result line. Wrong arguments return 2 with the usage on
// standard error; a read, codec or write failure returns 1, and codec messages go to standard
// output. The info and PNG commands take their frame number from the helper here, which yields
// frame 0 when the option is absent; the re-encoder takes no option.
bool frame_option(const std::vector<std::string>& args, unsigned* frame) {
  std::string text;
  *frame = 0;
  if (!velotool::take_option(args, "--frame", &text)) return true;
  try {
    const unsigned long v = std::stoul(text);
    *frame = static_cast<unsigned>(v);
    return v <= 0xFFFFFFFFul;
  } catch (...) {
    // std::stoul throws both for text with no leading number and for a value too large for
    // unsigned long; either way the caller prints its usage.
    return false;
  }
}

int run_image_info(const std::vector<std::string>& args) {
  const auto files = velotool::positionals(args, {"--frame"});
  unsigned frame = 0;
  // The file count is tested first, so the frame is parsed only when exactly one file was given.
  if (files.size() != 1 || !frame_option(args, &frame)) {
    std::fprintf(stderr, "usage: velotool image-info FILE [--frame N]\n");
    return 2;
  }
  std::string bytes;
  if (!velotool::read_file(files[0], &bytes)) return 1;
  int w = 0, h = 0;
  bool alpha = false;
  std::vector<std::uint8_t> pixels;
  std::string error;
  if (!wic_decode_bgra(bytes, frame, w, h, pixels, alpha, &error)) {
    std::printf("error: %s\n", error.c_str());
    return 1;
  }
  std::printf("%d x %d alpha=%d orientation=%d tiff_or_heif=%d\n", w, h, alpha ? 1 : 0,
              image_orientation(bytes), is_wic_image_data(bytes) ? 1 : 0);
  return 0;
}

int run_image_png(const std::vector<std::string>& args) {
  const auto files = velotool::positionals(args, {"--frame"});
  unsigned frame = 0;
  if (files.size() != 2 || !frame_option(args, &frame)) {
    std::fprintf(stderr, "usage: velotool image-png IN OUT.png [--frame N]\n");
    return 2;
  }
  std::string bytes, png, error;
  if (!velotool::read_file(files[0], &bytes)) return 1;
  int w = 0, h = 0;
  bool alpha = false;
  std::vector<std::uint8_t> pixels;
  // The encoder runs only after a successful decode, since it needs the pixels and size filled in
  // there; both report through the same error string.
  if (!wic_decode_bgra(bytes, frame, w, h, pixels, alpha, &error) ||
      !encode_bgra_image(pixels.data(), w, h, true, &png, &error)) {
    std::printf("error: %s\n", error.c_str());
    return 1;
  }
  if (!velotool::write_file(files[1], png)) {
    std::fprintf(stderr, "cannot write %s\n", files[1].c_str());
    return 1;
  }
  std::printf("%d x %d\n", w, h);
  return 0;
}

int run_image_reencode(const std::vector<std::string>& args) {
  const auto files = velotool::positionals(args, {});
  if (files.size() != 2) {
    std::fprintf(stderr, "usage: velotool image-reencode IN OUT\n");
    return 2;
  }
  std::string bytes, out, format, error;
  if (!velotool::read_file(files[0], &bytes)) return 1;
  // The codec also returns the format it used, which the closing line prints with the byte count.
  if (!reencode_image_file(bytes, &out, &format, &error)) {
    std::printf("error: %s\n", error.c_str());
    return 1;
  }
  if (!velotool::write_file(files[1], out)) {
    std::fprintf(stderr, "cannot write %s\n", files[1].c_str());
    return 1;
  }
  std::printf("%s %zu bytes\n", format.c_str(), out.size());
  return 0;
}

}  // namespace

VELOTOOL_COMMAND("image-info", "image-info FILE [--frame N]   decode an image: size, alpha, EXIF orientation",
                 run_image_info);
VELOTOOL_COMMAND("image-png", "image-png IN OUT.png [--frame N]   decode an image (upright) and write it as PNG",
                 run_image_png);
VELOTOOL_COMMAND("image-reencode", "image-reencode IN OUT   re-encode frame 0 as PNG (transparent) or JPEG",
                 run_image_reencode);
