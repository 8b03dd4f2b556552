// PDF colour spaces parsed into a small value: the family and the number of components.
//
// Parsing checks the shape of the object and follows nested spaces (Indexed base, Separation
// and DeviceN alternate, Pattern underlying space) only far enough to see that they resolve.
// Defects are reported as messages beginning with "colorspace: "; the parser never throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

namespace pdfm {

enum class CsFamily : std::int32_t {
  DeviceGray = 0,
  DeviceRGB = 1,
  DeviceCMYK = 2,
  CalGray = 3,
  CalRGB = 4,
  Lab = 5,
  ICCBased = 6,
  Indexed = 7,
  Separation = 8,
  DeviceN = 9,
  Pattern = 10,
  Unknown = 11,  // the failure value
};

// A parsed colour space; holds no QPDF handle. objid/gen are those of the parsed object when
// it is indirect, else 0.
struct ColorSpaceRef {
  CsFamily family = CsFamily::Unknown;
  std::int32_t objid = 0;
  std::int32_t gen = 0;
  std::int32_t ncomps = 0;
  bool operator==(const ColorSpaceRef&) const = default;
};

// "DeviceGray" ... "Pattern" for codes 0..10, "Unknown" for any other code.
const char* color_space_family_name(std::int32_t code);
inline const char* color_space_family_name(CsFamily f) { return color_space_family_name(static_cast<std::int32_t>(f)); }

// Parses the colour-space value `cs` (not a resource name) at depth 0. `context` is forwarded
// unread; `messages` (may be null) receives each defect in the order met.
ColorSpaceRef parse_color_space(void* context, QPDFObjectHandle cs, std::vector<std::string>* messages);
// The same at a nesting depth; deeper than 16 is refused (a self-referencing space ends here).
ColorSpaceRef parse_color_space_depth(void* context, QPDFObjectHandle cs, std::vector<std::string>* messages,
                                      std::int32_t depth);

}  // namespace pdfm
