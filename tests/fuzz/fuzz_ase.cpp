// The colour picker's reader of Adobe Swatch Exchange data: the whole input is one file. Every
// swatch it gives must carry a hex text the picker reads back and a name that is UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/colorpick/colour.h"
#include "app/colorpick/swatch_store.h"
#include "foundation/utf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const veloui::SpotSwatch& s : veloui::parse_ase(data, size)) {
    colorpick::Rgb c;
    if (!colorpick::parse_hex(s.hex, &c) || colorpick::format_hex(c) != s.hex) std::abort();
    if (!velo::utf8_is_valid(s.name)) std::abort();
  }
  return 0;
}
