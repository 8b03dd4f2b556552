// Packed image samples to pixels: the sample reader (any of 1, 2, 4, 8 or 16 bits, /Decode
// applied) and the conversion of a sample string with its image dictionary into RGBA pixels
// (through the interpreter's colour conversion, by lookup table where the space allows) or, for
// stencil masks, into alpha.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/colour/colour_space.h"
#include "pdf/interp/dct_decode.h"

namespace pdfi {

class Interp;
struct Resources;

struct SampleReader {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t components = 1;
  std::int32_t bits_per_component = 8;
  std::vector<double> decode;
  const std::string* samples = nullptr;

  // The raw sample; bits beyond the data read as 0.
  std::uint32_t raw(std::int64_t x, std::int64_t y, int c) const;
  // raw / (2^bits - 1), mapped through decode pair c when present.
  double sample(std::int64_t x, std::int64_t y, int c) const;
  // What sample() gives for a raw value of component c.
  double value(std::uint32_t raw, int c) const;
  std::uint64_t row_bytes() const;
};

// Bits per component of an image dictionary (default 1 for stencils, 8 otherwise); throws
// "bad bits per component" for anything but 1, 2, 4, 8 and 16.
int image_bits(QPDFObjectHandle dict, bool stencil);
// The numbers of /Decode; empty when it is not an array.
std::vector<double> decode_array(QPDFObjectHandle dict);
// Whether the image names its colour space by a resource name (resolved through the scope it
// is drawn in, which may differ from one drawing to the next).
bool color_space_from_scope(QPDFObjectHandle dict);
// The image's colour space object, a resource name resolved through the scope.
QPDFObjectHandle image_color_space(QPDFObjectHandle dict, const Resources& scope);

// The blocks image_from_samples averages an image over for a `reduction`: at most 64, larger
// than that only as far as the image's size needs to come within its pixel budget; 1 for none.
int sample_block_size(int width, int height, bool stencil, int reduction);
// Samples of up to 8 bits that stand for one colour each (a palette index or one component):
// turned into colours a row at a time, never held at full size when averaged by blocks.
bool one_colour_per_sample(int bits, const pdfm::ColorSpaceRef& cs);
// Whether an image beyond the colour pixel budget (within the stencil's sample budget) is drawn:
// one of the above, averaged over blocks that bring it within the budget.
bool oversized_image_drawable(Interp& in, QPDFObjectHandle dict, const Resources& scope);

// Pixels of `samples` for an image of width x height (both at least 1). False for an
// unsupported colour space (counted) or an image beyond the pixel budget. With a `reduction`
// of 2 or more the image comes out averaged over blocks of `reduction` x `reduction` samples (a
// stencil mask's coverage, a colour image's colours; a stencil, or a colour image of one colour
// per sample, also over larger blocks when its size needs them). Colour images of one colour per raw sample are averaged a row at a time,
// never held at full size.
// `aside` (when set) runs the loops over the samples that read nothing but them and the colours
// found already (a stencil's coverage; colours of one per raw sample), as a worker's draw runs
// them with the document let go; it may throw, which this passes on.
using SampleWork = std::function<void(const std::function<void()>& work)>;
bool image_from_samples(Interp& in, QPDFObjectHandle dict, const Resources& scope, const std::string& samples,
                        int width, int height, bool stencil, DecodedImage* out, int reduction = 1,
                        const SampleWork& aside = {});

// A colour image averaged over blocks of `reduction` x `reduction` pixels (up to 64; the last
// blocks cut by the edges), in place; nothing for a reduction below 2 or an alpha-only image.
void reduce_by_blocks(DecodedImage& img, int reduction);

// `count` raw samples of 1, 2, 4 or 8 bits, starting at byte `start` of `samples`, one byte
// each into `out`; bytes beyond the data read as 0.
void unpack_row(const std::string& samples, std::uint64_t start, std::size_t count, int bits, std::uint8_t* out);

// Packs a float colour as an opaque RGBA pixel.
void pack_rgba(float r, float g, float b, std::uint8_t* px);

}  // namespace pdfi
