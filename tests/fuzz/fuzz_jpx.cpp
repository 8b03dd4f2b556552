// The JPEG 2000 decode path (and, for data that is neither a code stream nor a JP2 file, the
// other raster formats). The input is the file.
#include <cstddef>
#include <cstdint>

#include "pdf/interp/jpx_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pdfi::DecodedImage img;
  if (pdfi::decode_jpx_or_encoded(data, size, &img) && !img.empty()) {
    const std::size_t bpp = img.alpha_only ? 1 : 4;
    if (img.px.size() != static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height) * bpp)
      __builtin_trap();
  }
  return 0;
}
