// The separation preview: every colour drawn as the grey of its ink on one plate, the test that
// leaves out paints which would not mark the plate under overprint, and the plate renderer that
// the separation preview of the colour subsystem draws through.
#include <algorithm>
#include <cmath>
#include <exception>

#include "pdf/colour/separation.h"
#include "pdf/interp/colour.h"
#include "pdf/interp/dct_decode.h"
#include "pdf/interp/limits.h"
#include "platform/gfx/surface.h"

namespace pdfi {

namespace {

constexpr int kMaxSpecDepth = 8;  // colour spaces nest no deeper than the conversion allows

// Clamps to 0..1; NaN fails v > 0 and becomes 0.
gfx::Color4f plate_grey(double v) {
  const float g = v > 0 ? (v < 1 ? static_cast<float>(v) : 1.0f) : 0.0f;
  return gfx::Color4f{g, g, g, 1};
}

// Reads /N from the profile stream, limited to -1..64. Anything unreadable gives -1, and callers
// then fall back on the ncomps of the parsed space.
int icc_n(QPDFObjectHandle cs) {
  try {
    if (cs.isArray() && cs.getArrayNItems() >= 2) {
      QPDFObjectHandle st = cs.getArrayItem(1);
      if (st.isStream()) {
        QPDFObjectHandle n = st.getDict().getKey("/N");
        if (n.isInteger()) return static_cast<int>(std::clamp<long long>(n.getIntValue(), -1, 64));
      }
    }
  } catch (const std::exception&) {
  }
  return -1;
}

// The plate renderer: one page drawn in plate mode onto the caller's pixels.
bool render_plate(pdfm::Doc& doc, std::int32_t page, float scale, const pdfm::PlateSelector& plate,
                  std::int32_t width, std::int32_t height, std::uint8_t* pixels, pdfm::PlateRenderStats* stats) {
  // The width limit keeps width * 4, the row stride in bytes, within 32 bits.
  if (!pixels || width < 1 || height < 1 || width > INT32_MAX / 4) return false;
  auto surface = gfx::RasterSurface::wrap(pixels, width, height, width * 4);
  if (!surface) return false;
  SeparationRequest request;
  request.plate = plate.plate;
  request.inks = plate.inks;
  RenderOptions options;
  options.scale = scale;
  options.separation = &request;
  RenderInfo info;
  pdfi::draw_page(doc, page, &surface->canvas(), &options, &info);
  surface->pixels();  // flushes the drawing into the caller's buffer
  if (stats) {
    // Adds to the caller's counters rather than replacing them, so several plates can share one
    // stats object.
    for (int i = 0; i < RenderInfo::kCount; ++i) stats->counters[RenderInfo::name(i)] += info.at(i);
  }
  return true;
}

// The interpreter serves the colour subsystem's plate rendering from the moment it is linked.
const bool kPlateRendererInstalled = [] {
  pdfm::set_plate_renderer(render_plate);
  return true;
}();

}  // namespace

// Describes a colour for the ink converter, recursing through Indexed bases and Separation or
// DeviceN alternates. False means that the space can't be described or comps is too short; *out
// may be partly filled by then. Exceptions are left to the caller, as plate_value does.
bool Interp::build_spec(const pdfm::ColorSpaceRef& ref, QPDFObjectHandle cs, const std::vector<double>& comps,
                        colr::ColorSpec* out, int depth) {
  if (!out || depth > kMaxSpecDepth) return false;
  out->comps = comps;
  using F = pdfm::CsFamily;
  switch (ref.family) {
    case F::DeviceGray:
    case F::CalGray:
      out->family = colr::SpecFamily::Gray;
      return !comps.empty();
    case F::DeviceRGB:
    case F::CalRGB:
      out->family = colr::SpecFamily::Rgb;
      return comps.size() >= 3;
    case F::DeviceCMYK:
      out->family = colr::SpecFamily::Cmyk;
      return comps.size() >= 4;
    case F::Lab:
      out->family = colr::SpecFamily::Lab;
      return comps.size() >= 3;
    case F::ICCBased: {
      const int n = icc_n(cs) > 0 ? icc_n(cs) : ref.ncomps;
      // Only the component count picks the family: 4 gives Cmyk, 3 gives Rgb, and any other count,
      // such as 1 or 2, gives Gray.
      out->family = n == 4 ? colr::SpecFamily::Cmyk : n == 3 ? colr::SpecFamily::Rgb : colr::SpecFamily::Gray;
      return comps.size() >= static_cast<std::size_t>(std::max(1, n));
    }
    case F::Indexed: {
      if (comps.empty()) return false;
      pdfm::ColorSpaceRef base;
      QPDFObjectHandle base_obj;
      std::vector<double> base_comps;
      // comps[0] is the palette index. The recursive call writes the looked-up colour into the
      // same out, replacing the comps set above, so the result carries the base space's family and
      // components.
      if (!indexed_lookup(qpdf, cs, comps[0], &base, &base_obj, &base_comps)) return false;
      return build_spec(base, base_obj, base_comps, out, depth + 1);
    }
    case F::Separation:
    case F::DeviceN: {
      if (!cs.isArray() || cs.getArrayNItems() < 4) return false;
      out->family = ref.family == F::Separation ? colr::SpecFamily::Separation : colr::SpecFamily::DeviceN;
      out->colorants = colorant_names(cs);
      if (out->colorants.empty()) return false;
      QPDFObjectHandle alt_obj = cs.getArrayItem(2);
      const pdfm::ColorSpaceRef alt = pdfm::parse_color_space(qpdf, alt_obj, nullptr);
      auto alt_spec = std::make_shared<colr::ColorSpec>();
      const int alt_n = std::clamp(alt.ncomps, 1, static_cast<int>(limits::kMaxColorComponents));
      // The zeros only satisfy the component-count checks of the nested call: a DeviceCMYK
      // alternate needs four values, so it gets four. They are cleared afterwards because base
      // describes a space, not a colour. If the alternate can't be described, base stays unset and
      // the spec is still accepted.
      if (build_spec(alt, alt_obj, std::vector<double>(static_cast<std::size_t>(alt_n), 0.0), alt_spec.get(),
                     depth + 1)) {
        alt_spec->comps.clear();
        out->base = std::move(alt_spec);
      }
      std::shared_ptr<const PdfFn> fn = load_function(cs.getArrayItem(3));
      // The lambda holds its own reference to fn, so the tint transform can outlive this call.
      // Without a valid function tint stays empty, and the result is still true.
      if (fn && fn->valid) {
        // Every colorant is an input: a DeviceN tint transform of several inks sees them all.
        out->tint = [fn](const double* in, int in_count, double* o, int out_count) {
          if (!o || out_count <= 0) return;
          const double zero = 0;
          // With no inputs the function is evaluated at a single 0; a failed evaluation yields all
          // zeros, so o never keeps stale values.
          const bool ok = in_count > 0 ? fn->eval_n(in, in_count, o, out_count) : fn->eval_n(&zero, 1, o, out_count);
          if (!ok) std::fill(o, o + out_count, 0.0);
        };
      }
      return true;
    }
    default:
      return false;
  }
}

// Coverage of the previewed plate for one colour, or a middle 0.5 when it can't be worked out. The
// result is not clamped here; callers do that.
double Interp::plate_value(const pdfm::ColorSpaceRef& ref, QPDFObjectHandle cs, const std::vector<double>& comps,
                           int depth) {
  colr::ColorSpec spec;
  spec.family = colr::SpecFamily::Rgb;
  bool built = false;
  try {
    built = build_spec(ref, cs, comps, &spec, depth);
  } catch (const std::exception&) {
    built = false;
  }
  if (!built || !plate_inks || plate_index < 0) {
    bump(stats.plate_spec_failed);
    return 0.5;
  }
  const std::vector<double> plates = shared_converter().ink_coverage(spec, *plate_inks);
  if (static_cast<std::size_t>(plate_index) >= plates.size()) return 0.5;
  return plates[static_cast<std::size_t>(plate_index)];
}

// Classifies a space for preview_skips: kind 1 is four-component process colour, 2 is named
// colorants, 0 is everything else. Pass null comps when no single colour is known; zero_coverage
// then stays false. Each output pointer may be null.
void Interp::plate_info(const pdfm::ColorSpaceRef& ref, QPDFObjectHandle cs, const std::vector<double>* comps,
                        int* kind, bool* on_plate, bool* zero_coverage, int depth) {
  int k = 0;
  bool on = true, zero = false;
  if (depth < 9) {
    using F = pdfm::CsFamily;
    const bool cmyk = ref.family == F::DeviceCMYK || (ref.family == F::ICCBased && (icc_n(cs) > 0 ? icc_n(cs) : ref.ncomps) == 4);
    if (cmyk) {
      k = 1;
      on = plate_index < 4;
      // With plate_index 2, components {0.2, 0, 0, 1} give zero coverage because the third is 0. A
      // component missing from a short list counts as zero too.
      zero = plate_index <= 3 && comps &&
             (static_cast<std::size_t>(std::max(plate_index, 0)) >= comps->size() ||
              (*comps)[static_cast<std::size_t>(std::max(plate_index, 0))] == 0);
    } else if (ref.family == F::Indexed) {
      try {
        if (cs.isArray() && cs.getArrayNItems() == 4) {
          QPDFObjectHandle base_obj = cs.getArrayItem(1);
          const pdfm::ColorSpaceRef base = pdfm::parse_color_space(qpdf, base_obj, nullptr);
          // The components are withheld because an Indexed colour holds a palette index, not ink
          // amounts. An Indexed space over CMYK therefore reports kind 1 but never zero coverage.
          plate_info(base, base_obj, nullptr, &k, &on, &zero, depth + 1);
        }
      } catch (const std::exception&) {
      }
    } else if (ref.family == F::Separation || ref.family == F::DeviceN) {
      k = 2;
      on = false;
      for (const std::string& name : colorant_names(cs)) {
        if (name == "All" || name == plate_name) {
          on = true;
          break;
        }
      }
    }
  }
  if (kind) *kind = k;
  if (on_plate) *on_plate = on;
  if (zero_coverage) *zero_coverage = zero;
}

std::uint8_t Interp::plate_of_rgb(unsigned r, unsigned g, unsigned b) {
  r &= 0xFF;
  g &= 0xFF;
  b &= 0xFF;
  // The key holds the colour alone, so cached bytes are valid only while plate_index and
  // plate_inks stay the same. For example, 255, 128, 0 gives 0xFF8000.
  const std::uint32_t key = (r << 16) | (g << 8) | b;
  auto it = plate_rgb_cache.find(key);
  if (it != plate_rgb_cache.end()) return it->second;
  colr::ColorSpec spec;
  spec.family = colr::SpecFamily::Rgb;
  spec.comps = {r / 255.0, g / 255.0, b / 255.0};
  double v = 0.5;
  if (plate_inks && plate_index >= 0) {
    const std::vector<double> plates = shared_converter().ink_coverage(spec, *plate_inks);
    if (static_cast<std::size_t>(plate_index) < plates.size()) v = plates[static_cast<std::size_t>(plate_index)];
  }
  // Written as a negation so that NaN also becomes 0 before the conversion to an integer.
  if (!(v >= 0)) v = 0;
  if (v > 1) v = 1;
  // Rounds to nearest: 0.5 becomes 127.5 + 0.5, so 128.
  const auto byte = static_cast<std::uint8_t>(static_cast<int>(static_cast<float>(v) * 255.0f + 0.5f));
  plate_rgb_cache.emplace(key, byte);
  return byte;
}

// Replaces each pixel's colour with its plate grey, in place. True also covers the case with
// nothing to do; false means the image has no usable colour pixels and is left unchanged.
bool Interp::plate_image(DecodedImage* img) {
  if (!img || !separation_preview) return true;
  if (img->empty() || img->alpha_only) return false;
  const std::size_t n = static_cast<std::size_t>(img->width) * static_cast<std::size_t>(img->height);
  if (img->px.size() < n * 4) return false;
  // Neighbouring pixels repeat: skip the cache lookup for a run of one colour.
  std::uint32_t last = 0xFFFFFFFFu;
  std::uint8_t grey = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t* p = &img->px[i * 4];
    // The key uses 24 bits, so it can't equal the initial value of last and the first pixel is
    // always looked up.
    const std::uint32_t key = static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
    if (key != last) {
      grey = plate_of_rgb(p[0], p[1], p[2]);
      last = key;
    }
    // The fourth byte is left alone, so the pixel keeps its alpha.
    p[0] = p[1] = p[2] = grey;
  }
  return true;
}

// Sets both halves of the preview state: the grey to draw with, and the plate flags that
// preview_skips reads later.
void Interp::preview_paint_color(PaintState& paint, const std::vector<double>& comps) {
  paint.color = plate_grey(plate_value(paint.space, paint.space_obj, comps, 0));
  plate_info(paint.space, paint.space_obj, &comps, &paint.plate_kind, &paint.on_plate, &paint.zero_coverage, 0);
}

// Kind 0 is grey, 1 is RGB and any other value CMYK; c must point to 1, 3 or 4 values accordingly.
void Interp::preview_device_color(PaintState& paint, int kind, const double* c) {
  // The reset drops the old space and flags such as unknown_space, which would otherwise make
  // preview_skips leave out the new colour.
  paint = PaintState{};
  pdfm::ColorSpaceRef ref;
  ref.family = kind == 0 ? pdfm::CsFamily::DeviceGray : kind == 1 ? pdfm::CsFamily::DeviceRGB : pdfm::CsFamily::DeviceCMYK;
  ref.ncomps = kind == 0 ? 1 : kind == 1 ? 3 : 4;
  const std::vector<double> comps(c, c + ref.ncomps);
  // An empty handle is enough here, because device families are described from ref and comps
  // alone.
  paint.color = plate_grey(plate_value(ref, QPDFObjectHandle(), comps, 0));
  plate_info(ref, QPDFObjectHandle(), &comps, &paint.plate_kind, &paint.on_plate, &paint.zero_coverage, 0);
}

// True when the paint must be left out. Side 0 tests the fill's overprint flag, any other value
// the stroke's.
bool Interp::preview_skips(const PaintState& record, int side) {
  // A colour space that was not found paints nothing; neither does a /None colorant.
  if (record.unknown_space || record.none_colorant) return true;
  if (!separation_preview) return false;
  const bool overprint = side == 0 ? gstate.fill_overprint : gstate.stroke_overprint;
  if (!overprint) return false;
  bool skip = false;
  // On plate 0, the CMYK colour {0, 0.5, 0, 0} is skipped in overprint mode 1 but drawn in mode 0.
  // On plate 4 it is skipped in both, since on_plate is false.
  if (record.plate_kind == 1) skip = !record.on_plate || (gstate.overprint_mode == 1 && record.zero_coverage);
  else if (record.plate_kind == 2) skip = !record.on_plate;
  if (skip) bump(stats.plate_suppressed);
  return skip;
}

}  // namespace pdfi
