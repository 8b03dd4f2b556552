// The JPEG decode paths. The first byte chooses: 0 grey samples, 1 CMYK samples, 2 RGBA
// pixels, 3 the frame scan alone. The rest is the JPEG data.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pdf/interp/dct_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int mode = data[0] & 3;
  const std::uint8_t* jpeg = data + 1;
  const std::size_t n = size - 1;
  pdfi::JpegFrame frame;
  const bool framed = pdfi::scan_jpeg_frame(jpeg, n, &frame);
  if (mode == 0 || mode == 1) {
    int w = 0, h = 0;
    std::string out;
    if (pdfi::decode_jpeg_samples(jpeg, n, mode == 0 ? 1 : 4, &w, &h, &out)) {
      if (w < 1 || h < 1 || out.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * (mode == 0 ? 1 : 4))
        __builtin_trap();
    }
  } else if (mode == 2) {
    pdfi::DecodedImage img;
    if (pdfi::decode_jpeg_rgba(jpeg, n, &img) && !img.empty()) {
      if (img.px.size() != static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height) * 4)
        __builtin_trap();
    }
  }
  (void)framed;
  return 0;
}
