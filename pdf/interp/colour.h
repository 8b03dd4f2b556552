// Colour conversion of the interpreter: every colour it paints becomes one unpremultiplied
// RGBA colour from a parsed colour-space reference, the colour-space object and the
// components. The conversion is total: what it cannot convert becomes the neutral grey
// (0.5, 0.5, 0.5, 1). Calibrated spaces are treated as their device counterparts, Lab uses
// the D50 formula, four-component ICC profiles go through the shared converter.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/colour/colour_space.h"
#include "pdf/colour/converter.h"
#include "pdf/interp/interp.h"

namespace pdfi {

inline constexpr gfx::Color4f kNeutralGrey{0.5f, 0.5f, 0.5f, 1.0f};

// The conversion core. `sink` (may be null) receives the counters; an empty loader loads
// functions uncached, an empty ICC provider reads and registers profiles itself.
// `budget_hit` (may be null) is set when a tint transform's calculator ran out of steps. With
// `direct_cmyk`, process colours (DeviceCMYK, also as an alternate or base) convert through
// cmyk_to_rgba_direct.
gfx::Color4f color_to_rgba(QPDF* qpdf, RenderInfo* sink, const FnLoader& loader, const IccProvider& icc,
                           const pdfm::ColorSpaceRef& ref, QPDFObjectHandle cs, const std::vector<double>& comps,
                           int depth, bool* budget_hit = nullptr, bool direct_cmyk = false);

struct DetachedSpace;

// A Separation or DeviceN space resolved once for many colours of it: the alternate space and
// the tint transform. `resolved` is false when the space array is too short to hold them. With
// `detached_alt`, the alternate's colours are made from it alone (see DetachedSpace).
struct TintPlan {
  bool resolved = false;
  int inputs = 1;
  pdfm::ColorSpaceRef alt;
  QPDFObjectHandle alt_obj;
  std::shared_ptr<const PdfFn> fn;
  std::shared_ptr<const DetachedSpace> detached_alt;
};
TintPlan tint_plan(QPDF* qpdf, const FnLoader& loader, const pdfm::ColorSpaceRef& ref, QPDFObjectHandle cs);
// color_to_rgba of a colour of the planned space.
gfx::Color4f tinted_to_rgba(QPDF* qpdf, RenderInfo* sink, const FnLoader& loader, const IccProvider& icc,
                            const TintPlan& plan, const std::vector<double>& comps, int depth,
                            bool* budget_hit = nullptr, bool direct_cmyk = false);

// tinted_to_rgba of `count` colours of the planned space, colour i's components at
// comps[i * ncomps], into out[i]: the transform runs over them together.
void tinted_to_rgba_many(QPDF* qpdf, RenderInfo* sink, const FnLoader& loader, const IccProvider& icc,
                         const TintPlan& plan, const double* comps, int ncomps, int count, gfx::Color4f* out,
                         bool* budget_hit = nullptr);

// The projection's entry: false (nothing written) for null outputs, no components, or a
// Pattern or unrecognised space.
bool color_to_rgb(QPDF* qpdf, QPDFObjectHandle cs, const std::vector<double>& comps, float* r, float* g, float* b,
                  RenderInfo* sink);

// The profile bytes of [/ICCBased stream]; false when there are none.
bool read_icc_profile(QPDFObjectHandle cs, std::string* bytes);

// The /Range of a [/Lab << ... >>] space's a and b components: -100 to 100 each unless it
// names a sound range.
std::array<double, 4> lab_range(QPDFObjectHandle lab);

// An [/Indexed base hival lookup] array read: its base and its table's bytes (no more than its
// hival + 1 entries).
struct IndexedTable {
  pdfm::ColorSpaceRef base;
  QPDFObjectHandle base_obj;
  std::string bytes;
  std::size_t hival = 0;
  std::size_t n = 1;  // components of an entry
  double low[3] = {0, 0, 0}, span[3] = {1, 1, 1};
};
bool read_indexed(QPDF* qpdf, QPDFObjectHandle indexed, IndexedTable* table);
// The base components of entry `index` of the table.
std::vector<double> indexed_entry(const IndexedTable& table, double index);

// A colour space with all its conversion reads of the document read at once, nested spaces
// included: tint transforms loaded, lookup tables copied, four-component profiles registered.
// Its colours are made without the document, so a worker makes them with the document let go.
struct DetachedSpace {
  pdfm::ColorSpaceRef ref;
  unsigned profile = 0;                       // a four-component ICC space's
  TintPlan tint;                              // a Separation or DeviceN space's
  std::optional<IndexedTable> table;          // an Indexed space's (none: unreadable)
  std::shared_ptr<const DetachedSpace> base;  // an Indexed space's base
};
// `cs` as met at nesting `depth`.
std::shared_ptr<const DetachedSpace> detach_space(QPDF* qpdf, const FnLoader& loader, const IccProvider& icc,
                                                  const pdfm::ColorSpaceRef& ref, QPDFObjectHandle cs, int depth);
// color_to_rgba of a colour of the detached space, reading nothing of the document.
gfx::Color4f detached_to_rgba(RenderInfo* sink, const DetachedSpace& space, const std::vector<double>& comps, int depth,
                              bool* budget_hit = nullptr, bool direct_cmyk = false);

// Base components of entry `index` of an [/Indexed base hival lookup] array.
bool indexed_lookup(QPDF* qpdf, QPDFObjectHandle indexed, double index, pdfm::ColorSpaceRef* base,
                    QPDFObjectHandle* base_obj, std::vector<double>* base_comps);

// Colorant names (without slashes) of a Separation or DeviceN array; empty otherwise.
std::vector<std::string> colorant_names(QPDFObjectHandle cs);
// A name without its leading slash.
std::string name_text(const std::string& name);
// True for a Separation named None, or a DeviceN whose colorants are all None: such a colour
// marks no plate and paints nothing.
bool paints_nothing(QPDFObjectHandle cs);

void cmyk_to_rgb(double c, double m, double y, double k, float* r, float* g, float* b);
// cmyk_to_rgb of cmyk[0 .. 3] through the converter's lattice alone, without its memo (which
// keeps the first colour converted of every step of a thousandth): for the many distinct
// colours of a shading's grid, where a memo entry costs more than the interpolation.
gfx::Color4f cmyk_to_rgba_direct(const double* cmyk);
float srgb_encode(double linear);
// The process-wide converter (created on first use, never destroyed).
colr::Converter& shared_converter();

}  // namespace pdfi
