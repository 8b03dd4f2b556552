// The resolution chunk of PNG pages.
#pragma once

#include <string>

namespace velo {

// The PNG with exactly one pHYs chunk, right after IHDR, giving `dpi` as pixels per metre in
// both directions (every other pHYs dropped). The bytes come back unchanged when dpi is not
// positive, the value does not fit the chunk, or the bytes are not a PNG whose first chunk is
// IHDR and whose chunks end exactly with IEND at the end of the data.
std::string set_png_resolution(const std::string& png, double dpi);

}  // namespace velo
