// RGB and grey colour operators of one decoded content stream turned into DeviceCMYK where
// their colour is a used swatch's (swatches.h). A light tokenisation, not a content parser:
// the bytes are edited by splicing replacement texts over the operand-and-operator spans it
// recognises, everything else is copied byte for byte.
//
// The colour space of each side (fill, stroke) is tracked through cs/CS, rg/RG, g/G, k/K and
// q/Q, so that sc/scn operators are rewritten only while their side's space is DeviceRGB or
// DeviceGray, and the stream stays valid: a side this rewrite switched to DeviceCMYK gets its
// space written back before the next colour operator that is not rewritten needs it, and
// before a form XObject that paints with the space it inherits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "convert/swatches.h"

namespace svgexport {

struct ContentToken {
  std::string text;
  std::size_t start = 0;  // offset of the first byte
  std::size_t end = 0;    // offset just past the last byte
};

// The families the rewrite tells colour spaces apart by.
enum class SpaceFamily : std::uint8_t { gray, rgb, cmyk, other };

// What a stream's resources say about the names it uses.
struct ContentNames {
  // Colour-space resource names (without '/') and their families; names not listed (and
  // /Pattern) count as other. /DeviceGray, /DeviceRGB and /DeviceCMYK need no entry.
  std::map<std::string, SpaceFamily> spaces;
  // XObject names (without '/') of forms that paint with a colour space they inherit: bit 1
  // the fill side, bit 2 the stroke side.
  std::map<std::string, int> inheriting_forms;
};

// One side's colour state as the rewrite sees it.
struct ColourSideState {
  std::string space_name;  // the name the last cs/CS set, with its '/'; empty after a device operator
  SpaceFamily space = SpaceFamily::gray;
  bool cmyk = false;       // this rewrite has switched the side to DeviceCMYK
  std::string replay;      // the original operators that set the side's current colour
};

// Where a stream starts: a page's content starts in DeviceGray on both sides; a form's in
// whatever its caller left, unknown here (other), so that nothing inherited is rewritten.
struct ColourStart {
  SpaceFamily fill = SpaceFamily::gray;
  SpaceFamily stroke = SpaceFamily::gray;
};

// Rewrites `content`: true with `out` filled only when at least one operator was rewritten;
// otherwise false with `out` untouched. `count` is set to 0, then to the number rewritten.
// A stream holding an inline image (BI) is never rewritten. `names` may be null (no
// resources).
bool rewrite_content_colours(const std::string& content, const SwatchTable& table, std::string& out,
                             std::int32_t& count, const ContentNames* names = nullptr, ColourStart start = {});

// The sides (bit 1 fill, bit 2 stroke) on which `content` uses a colour space it did not set
// itself: an sc, scn, SC or SCN before any cs, rg, g or k on that side, or a form of `names`
// that does. A stream with an inline image whose sides are still open counts as using both.
int inherited_colour_sides(const std::string& content, const ContentNames* names = nullptr);

// -- Building blocks (exposed for tests)

bool tokenize_content(const std::string& content, std::vector<ContentToken>& tokens);
// The numeric operands just before token `i`, at most needed + 1, in stream order.
std::vector<double> trailing_operands(const std::vector<ContentToken>& tokens, std::size_t i, std::size_t needed);
// 0xRRGGBB of components in 0..1 (each times 255, rounded half away from zero); -1 outside.
std::int32_t rgb_key(double r, double g, double b);
// Whole values as integers, others with at most four decimals, trailing zeros dropped.
std::string format_operand(double x);
std::string format_cmyk(const SwatchCmyk& cmyk);

}  // namespace svgexport
