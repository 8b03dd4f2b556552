// The parsers of the conversions into PDF. The first byte chooses: 0 the Photoshop reader,
// 1 the swatch table of an SVG text, 2 the SVG source normaliser, 3 the content colour rewrite
// (its swatch table holds red and a grey), 4 the image frame listing. The rest is the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/content_colours.h"
#include "convert/image_import.h"
#include "convert/psd.h"
#include "convert/svg_normalize.h"
#include "convert/swatches.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 5) {
    case 0: {
      std::string err;
      const std::string png = velo::psd_to_png(input, &err);
      if (png.empty() == err.empty()) __builtin_trap();
      break;
    }
    case 1: {
      for (const auto& [key, cmyk] : svgexport::read_swatch_table(input))
        if (key < 0 || key > 0xFFFFFF) __builtin_trap();
      break;
    }
    case 2: {
      const svgexport::NormalizeResult r = svgexport::normalize_svg(input);
      if (!r.changed && r.text != input) __builtin_trap();
      break;
    }
    case 3: {
      svgexport::SwatchTable table;
      table[0xFF0000] = {0, 1, 1, 0};
      table[0x808080] = {0, 0, 0, 0.5};
      std::string out;
      std::int32_t count = 0;
      if (svgexport::rewrite_content_colours(input, table, out, count) != (count > 0)) __builtin_trap();
      svgexport::inherited_colour_sides(input);
      break;
    }
    default: {
      std::string err;
      const std::vector<velo::ImageFrameInfo> frames = velo::probe_image_frames(input, &err);
      for (const velo::ImageFrameInfo& f : frames)
        if (f.width <= 0 || f.height <= 0 || !(f.dpi_x > 0) || !(f.dpi_y > 0)) __builtin_trap();
      if (frames.empty() && err.empty()) __builtin_trap();
      break;
    }
  }
  return 0;
}
