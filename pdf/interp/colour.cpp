/*
 * Turns the components of a PDF colour into RGBA. color_to_rgba follows nested spaces, an Indexed
 * one to its base and a Separation or DeviceN one through its tint transform to its alternate,
 * until plain_to_rgba or icc4_to_rgba gives the colour. For many colours of one space,
 * detach_space does the document reads once and detached_to_rgba takes the same walk over what it
 * kept. Both walks carry the nesting depth and end in neutral grey past limits::kMaxColorDepth, so
 * a space that contains itself still terminates. One converter serves the whole process, while the
 * memos and scratch vectors belong to each thread.
 */
#include "pdf/interp/colour.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>

#include "pdf/colour/icc.h"
#include "pdf/colour/stream_data.h"
#include "pdf/interp/function.h"
#include "pdf/interp/limits.h"

namespace pdfi {

namespace {

float clamp_unit(double v) {
  if (v < 0) return 0;
  if (v > 1) return 1;
  return static_cast<float>(v);  // NaN stays NaN; the canvas refuses non-finite colours
}

gfx::Color4f grey(double v) {
  const float g = clamp_unit(v);
  return {g, g, g, 1};
}

// Inverse of the CIE Lab companding curve: a cube above 6/29 and a straight line below it. The
// slope is 3 * (6/29)^2, so the two pieces meet at 6/29, where both give about 0.008856.
double finv(double t) { return t > 6.0 / 29.0 ? t * t * t : (t - 4.0 / 29.0) * 0.12841854934601665; }

// Missing components read as 0. The factors 0.9642 and 0.8249 are the D50 white's X and Z (Y is
// 1), and the matrix takes D50 XYZ to linear sRGB. L = 100 with a = b = 0 makes all three f values
// 1 and comes out as white; L = 0 makes them 4/29, which finv maps to 0, black.
gfx::Color4f lab_to_rgba(const std::vector<double>& c) {
  const double L = c.size() > 0 ? c[0] : 0, a = c.size() > 1 ? c[1] : 0, b = c.size() > 2 ? c[2] : 0;
  const double fy = (L + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
  const double X = finv(fx) * 0.9642, Y = finv(fy), Z = finv(fz) * 0.8249;
  const double R = 3.1338561 * X - 1.6168667 * Y - 0.4906146 * Z;
  const double G = -0.9787684 * X + 1.9161415 * Y + 0.033454 * Z;
  const double B = 0.0719453 * X - 0.2289914 * Y + 1.4052427 * Z;
  return {srgb_encode(R), srgb_encode(G), srgb_encode(B), 1};
}

// Used where the caller gave no IccProvider: it reads and registers the profile at every call. 0
// means no usable profile, which icc4_to_rgba answers with the device formula.
unsigned default_icc(QPDFObjectHandle cs) {
  std::string bytes;
  if (!read_icc_profile(cs, &bytes) || bytes.empty()) return 0;
  return shared_converter().register_profile(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

colr::Converter& shared_converter() {
  // The local static is initialised once even when several threads arrive together. It is held by
  // pointer so that no destructor runs at exit while something may still use the converter.
  static colr::Converter* converter = new colr::Converter();
  return *converter;
}

float srgb_encode(double v) {
  // The sRGB transfer curve: linear up to 0.0031308 (encoded about 0.04045), a power above it.
  // Linear 0.5 encodes to about 0.735.
  const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
  // Written as a negated test so that NaN becomes 0 along with the negative values out-of-gamut
  // Lab colours give.
  if (!(e >= 0)) return 0;
  if (e > 1) return 1;
  return static_cast<float>(e);
}

void cmyk_to_rgb(double c, double m, double y, double k, float* r, float* g, float* b) {
  // Pages set the same few colours over and over, and each conversion runs the output
  // profile: the last conversions are remembered per thread (the converter never changes).
  struct Memo {
    double cmyk[4] = {-1, -1, -1, -1};
    std::uint32_t packed = 0;
  };
  // Direct-mapped: a colour has one possible slot, and a different colour hashing to it replaces
  // the entry.
  thread_local Memo memo[64];
  const double in[4] = {c, m, y, k};
  std::uint64_t h = 0;
  // Hashes the bit patterns rather than the values, in step with the memcmp below: 0.0 and -0.0
  // are different keys, which costs a second conversion but never gives a wrong colour.
  for (double v : in) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    h = (h ^ bits) * 0x9E3779B97F4A7C15ull;
  }
  // The multiplication mixes upwards, so the top six bits choose among the 64 slots (0 to 63).
  // Changing the memo's size means changing this shift.
  Memo& slot = memo[h >> 58];
  std::uint32_t packed = 0;
  if (std::memcmp(slot.cmyk, in, sizeof in) == 0) {
    packed = slot.packed;
  } else {
    colr::ColorSpec spec;
    spec.family = colr::SpecFamily::Cmyk;
    spec.comps = {c, m, y, k};
    shared_converter().convert(spec, &packed);
    std::memcpy(slot.cmyk, in, sizeof in);
    slot.packed = packed;
  }
  // Each output may be null and is then skipped.
  if (r) *r = colr::rgba_r(packed) / 255.0f;
  if (g) *g = colr::rgba_g(packed) / 255.0f;
  if (b) *b = colr::rgba_b(packed) / 255.0f;
}

// Reads four doubles from `cmyk`. It also passes by the per-thread memo of cmyk_to_rgb, so a grid
// of distinct colours does not push out the few that pages repeat.
gfx::Color4f cmyk_to_rgba_direct(const double* cmyk) {
  const std::uint32_t packed = shared_converter().convert_cmyk(cmyk);
  return {colr::rgba_r(packed) / 255.0f, colr::rgba_g(packed) / 255.0f, colr::rgba_b(packed) / 255.0f, 1};
}

std::string name_text(const std::string& name) { return !name.empty() && name[0] == '/' ? name.substr(1) : name; }

// The second item is one name for a Separation and an array of names for a DeviceN; array entries
// that are not names are skipped. The family itself is not looked at, so paints_nothing tests it
// first. If qpdf throws midway, the names gathered so far are returned.
std::vector<std::string> colorant_names(QPDFObjectHandle cs) {
  std::vector<std::string> out;
  try {
    if (!cs.isArray() || cs.getArrayNItems() < 4) return out;
    QPDFObjectHandle names = cs.getArrayItem(1);
    if (names.isName()) {
      out.push_back(name_text(names.getName()));
    } else if (names.isArray()) {
      const int n = names.getArrayNItems();
      for (int i = 0; i < n; ++i) {
        QPDFObjectHandle e = names.getArrayItem(i);
        if (e.isName()) out.push_back(name_text(e.getName()));
      }
    }
  } catch (const std::exception&) {
  }
  return out;
}

bool paints_nothing(QPDFObjectHandle cs) {
  try {
    if (!cs.isArray() || cs.getArrayNItems() < 4) return false;
    QPDFObjectHandle family = cs.getArrayItem(0);
    if (!family.isName()) return false;
    const std::string f = family.getName();
    if (f != "/Separation" && f != "/DeviceN") return false;
  } catch (const std::exception&) {
    return false;
  }
  const std::vector<std::string> names = colorant_names(cs);
  // Without this test an empty list would pass the loop below and count as all None, and the
  // colour would be dropped.
  if (names.empty()) return false;
  for (const std::string& n : names) {
    if (n != "None") return false;
  }
  return true;
}

// `bytes` may be null to ask only whether a profile can be read, and it is written only on
// success. An empty stream and a qpdf exception both count as no profile.
bool read_icc_profile(QPDFObjectHandle cs, std::string* bytes) {
  try {
    if (!cs.isArray() || cs.getArrayNItems() < 2) return false;
    QPDFObjectHandle kind = cs.getArrayItem(0);
    if (!kind.isName() || kind.getName() != "/ICCBased") return false;
    QPDFObjectHandle stream = cs.getArrayItem(1);
    if (!stream.isStream()) return false;
    std::string data;
    colr::read_stream_data(stream, limits::kMaxStreamBytes, &data);
    if (data.empty()) return false;
    if (bytes) *bytes = std::move(data);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The range is taken whole or not at all: [-128 127 -128 127] is returned as it stands, but [10
// -10 0 50] gives the default for b too, because its a pair is reversed. Callers can therefore
// rely on finite bounds and spans that are not negative.
std::array<double, 4> lab_range(QPDFObjectHandle lab) {
  std::array<double, 4> range = {-100, 100, -100, 100};
  QPDFObjectHandle params = lab.isArray() && lab.getArrayNItems() >= 2 ? lab.getArrayItem(1) : QPDFObjectHandle::newNull();
  QPDFObjectHandle r = params.isDictionary() ? params.getKey("/Range") : QPDFObjectHandle::newNull();
  if (!r.isArray() || r.getArrayNItems() != 4) return range;
  const std::vector<double> v = number_array(r);
  if (v.size() != 4 || !std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); })) return range;
  if (v[1] >= v[0] && v[3] >= v[2]) std::copy_n(v.begin(), 4, range.begin());
  return range;
}

bool read_indexed(QPDF* qpdf, QPDFObjectHandle indexed, IndexedTable* table) {
  if (!indexed.isArray() || indexed.getArrayNItems() != 4) return false;
  // Filled locally and moved out at the end, so a refused array leaves `*table` as it was.
  IndexedTable t;
  t.base_obj = indexed.getArrayItem(1);
  QPDFObjectHandle b = t.base_obj;
  t.base = pdfm::parse_color_space(qpdf, b, nullptr);
  QPDFObjectHandle hv = indexed.getArrayItem(2);
  // A hival that is not an integer counts as 0, leaving one entry. The cap of 4095 bounds the
  // table's size whatever the document says.
  long long hival = hv.isInteger() ? hv.getIntValue() : 0;
  if (hival < 0) hival = 0;
  if (hival > 4095) hival = 4095;
  t.hival = static_cast<std::size_t>(hival);
  QPDFObjectHandle lookup = indexed.getArrayItem(3);
  // A lookup that is neither string nor stream leaves the bytes empty. The read still succeeds,
  // and indexed_entry then takes every byte as 0.
  if (lookup.isString()) {
    t.bytes = lookup.getStringValue();
  } else if (lookup.isStream()) {
    colr::read_stream_data(lookup, limits::kMaxStreamBytes, &t.bytes);
  }
  // n is the stride between entries, at least 1. With a DeviceRGB base and hival 1, at most (1 +
  // 1) * 3 = 6 bytes are kept.
  t.n = static_cast<std::size_t>(std::clamp(t.base.ncomps, 1, static_cast<int>(limits::kMaxColorComponents)));
  // No entry beyond hival is ever read.
  if (t.bytes.size() > (t.hival + 1) * t.n) t.bytes.resize((t.hival + 1) * t.n);
  // Each lookup byte spans its base component's range: 0-1 for most bases, L 0-100 and a, b
  // over /Range (default -100 to 100) for Lab.
  if (t.base.family == pdfm::CsFamily::Lab) {
    // With the default range a and b get low -100 and span 200, so lookup byte 51 (0.2 of the
    // span) decodes to -60, while the same byte for L gives 20.
    const std::array<double, 4> range = lab_range(b);
    t.low[0] = 0;
    t.span[0] = 100;
    t.low[1] = range[0];
    t.span[1] = range[1] - range[0];
    t.low[2] = range[2];
    t.span[2] = range[3] - range[2];
  }
  *table = std::move(t);
  return true;
}

// The index is clamped to 0..hival and its fraction dropped: 2.9 reads entry 2, and with three
// components that is bytes 6, 7 and 8.
std::vector<double> indexed_entry(const IndexedTable& t, double x) {
  double i = x;
  // The negated test also sends NaN to entry 0; converting NaN to an integer below would be
  // undefined.
  if (!(i >= 0)) i = 0;
  if (i > static_cast<double>(t.hival)) i = static_cast<double>(t.hival);
  const std::size_t idx = static_cast<std::size_t>(i);
  std::vector<double> comps(t.n, 0.0);
  for (std::size_t j = 0; j < t.n; ++j) {
    const std::size_t at = t.n * idx + j;
    // Bytes past the end of a short table read as 0. The cast to unsigned char matters where char
    // is signed: 0xFF would otherwise become -1 instead of 255.
    const double unit = at < t.bytes.size() ? static_cast<unsigned char>(t.bytes[at]) / 255.0 : 0.0;
    // low and span have three elements, so later components must not index them and keep the plain
    // 0-1 value.
    comps[j] = j < 3 ? t.low[j] + unit * t.span[j] : unit;
  }
  return comps;
}

// Parses the base and copies the whole table to fetch a single entry. Code converting many colours
// of one Indexed space should detach it and call indexed_entry on the kept table. The outputs may
// be null, and none is written on failure.
bool indexed_lookup(QPDF* qpdf, QPDFObjectHandle indexed, double x, pdfm::ColorSpaceRef* base,
                    QPDFObjectHandle* base_obj, std::vector<double>* base_comps) {
  IndexedTable table;
  if (!read_indexed(qpdf, indexed, &table)) return false;
  if (base_comps) *base_comps = indexed_entry(table, x);
  if (base) *base = table.base;
  if (base_obj) *base_obj = table.base_obj;
  return true;
}

// `resolved` only says the array was long enough. The function may still be invalid, which the
// conversions check themselves, and detached_alt stays null until detach_space fills it.
TintPlan tint_plan(QPDF* qpdf, const FnLoader& loader, const pdfm::ColorSpaceRef& ref, QPDFObjectHandle cs) {
  TintPlan plan;
  if (!cs.isArray() || cs.getArrayNItems() < 4) return plan;
  plan.resolved = true;
  plan.alt_obj = cs.getArrayItem(2);
  plan.alt = pdfm::parse_color_space(qpdf, plan.alt_obj, nullptr);
  // Every colorant is an input of the tint transform; missing components read as 0.
  plan.inputs = ref.family == pdfm::CsFamily::Separation
                    ? 1
                    : std::clamp(ref.ncomps, 1, static_cast<int>(limits::kMaxColorComponents));
  QPDFObjectHandle fn_obj = cs.getArrayItem(3);
  if (loader) plan.fn = loader(fn_obj);
  else plan.fn = std::make_shared<const PdfFn>(PdfFn::load(fn_obj, 0));
  return plan;
}

gfx::Color4f tinted_to_rgba(QPDF* qpdf, RenderInfo* sink, const FnLoader& loader, const IccProvider& icc,
                            const TintPlan& plan, const std::vector<double>& comps, int depth, bool* budget_hit,
                            bool direct_cmyk) {
  if (!plan.resolved || depth > limits::kMaxColorDepth || comps.empty()) return kNeutralGrey;
  // Only the inputs the function reads are set (this runs once per image sample; clearing the
  // whole array was most of its time).
  double in[limits::kMaxColorComponents];
  const std::size_t inputs = std::min(static_cast<std::size_t>(std::max(plan.inputs, 0)), limits::kMaxColorComponents);
  for (std::size_t i = 0; i < inputs; ++i) in[i] = i < comps.size() ? comps[i] : 0.0;
  const PdfFn* fn = plan.fn.get();
  if (fn && fn->valid) {
    const int outs = std::clamp(fn->output_count, 1, static_cast<int>(limits::kMaxColorComponents));
    // Run once per image sample: each nesting level keeps its output's storage between calls.
    thread_local std::vector<double> outputs[limits::kMaxColorDepth + 1];
    // The nested conversion gets `out` by reference as its components while it may run a tint
    // transform of its own. That one uses outputs[depth + 1], so it cannot overwrite what it is
    // reading; a single shared vector would break this.
    std::vector<double>& out = outputs[depth];
    out.assign(static_cast<std::size_t>(outs), 0.0);
    if (fn->eval_n(in, plan.inputs, out.data(), outs, budget_hit)) {
      if (sink) bump(fn->type == 2 ? sink->tint_type2 : sink->tint_other);
      // A detached alternate comes first because detached_to_rgba calls here with a null qpdf and
      // empty loaders, which color_to_rgba could not work with.
      if (plan.detached_alt) return detached_to_rgba(sink, *plan.detached_alt, out, depth + 1, budget_hit, direct_cmyk);
      return color_to_rgba(qpdf, sink, loader, icc, plan.alt, plan.alt_obj, out, depth + 1, budget_hit, direct_cmyk);
    }
  }
  if (sink) bump(sink->tint_fallbacks);
  return grey(1 - comps[0]);
}

void tinted_to_rgba_many(QPDF* qpdf, RenderInfo* sink, const FnLoader& loader, const IccProvider& icc,
                         const TintPlan& plan, const double* comps, int ncomps, int count, gfx::Color4f* out,
                         bool* budget_hit) {
  if (count <= 0 || !out) return;
  const PdfFn* fn = plan.fn.get();
  const std::size_t nc = static_cast<std::size_t>(std::max(ncomps, 0));
  // Without a usable function there is nothing to run in bulk. The single-colour path then gives
  // each result: neutral grey for an unresolved plan or missing components, the ink fallback
  // otherwise.
  if (!plan.resolved || nc == 0 || !comps || !fn || !fn->valid) {
    for (int i = 0; i < count; ++i) {
      const double* c = comps ? comps + static_cast<std::size_t>(i) * nc : nullptr;
      out[i] = tinted_to_rgba(qpdf, sink, loader, icc, plan, c ? std::vector<double>(c, c + nc) : std::vector<double>{}, 0,
                              budget_hit);
    }
    return;
  }
  const std::size_t inputs = std::min(static_cast<std::size_t>(std::max(plan.inputs, 0)), limits::kMaxColorComponents);
  const std::size_t outs =
      static_cast<std::size_t>(std::clamp(fn->output_count, 1, static_cast<int>(limits::kMaxColorComponents)));
  const std::size_t lanes = static_cast<std::size_t>(count);
  // Kept between calls to save allocations. The conversions in the last loop go through
  // tinted_to_rgba, which has its own vectors, so `results` stays intact while it is read.
  thread_local std::vector<double> in, results;
  thread_local std::vector<std::uint8_t> ok;
  // A calculator that succeeds sets all its results; other functions may set fewer than the
  // count asked for. Only the inputs beyond the colour's own components need clearing.
  in.resize(lanes * std::max<std::size_t>(inputs, 1));
  if (fn->type == 4) results.resize(lanes * outs);
  else results.assign(lanes * outs, 0.0);
  ok.resize(lanes);
  // Repacks from ncomps per colour to `inputs` per colour. With 3 components and 4 inputs, colour
  // 1 moves from comps[3..5] to in[4..6], and in[7] is 0; surplus components are dropped.
  for (std::size_t i = 0; i < lanes; ++i)
    for (std::size_t k = 0; k < inputs; ++k) in[i * inputs + k] = k < nc ? comps[i * nc + k] : 0.0;
  fn->eval_many(in.data(), static_cast<int>(inputs), results.data(), static_cast<int>(outs), count, ok.data(), budget_hit);
  std::vector<double> one(outs);
  for (std::size_t i = 0; i < lanes; ++i) {
    // Failure is per colour: one that the function could not evaluate gets the ink fallback, and
    // its neighbours keep their results.
    if (!ok[i]) {
      if (sink) bump(sink->tint_fallbacks);
      out[i] = grey(1 - comps[i * nc]);
      continue;
    }
    if (sink) bump(fn->type == 2 ? sink->tint_type2 : sink->tint_other);
    std::copy_n(&results[i * outs], outs, one.begin());
    // The alternate starts at depth 1, as it does when tinted_to_rgba is called at depth 0, so
    // both paths reach the nesting limit at the same level.
    out[i] = plan.detached_alt ? detached_to_rgba(sink, *plan.detached_alt, one, 1, budget_hit)
                               : color_to_rgba(qpdf, sink, loader, icc, plan.alt, plan.alt_obj, one, 1, budget_hit);
  }
}

namespace {

// Takes the counter as a pointer to member, so callers need no null test of their own on the sink.
void count(RenderInfo* sink, std::int32_t RenderInfo::*field) {
  if (sink) bump(sink->*field);
}

// Whether the colour goes through a four-component ICC profile.
bool icc4(const pdfm::ColorSpaceRef& ref, const std::vector<double>& comps) {
  return ref.family == pdfm::CsFamily::ICCBased && ref.ncomps == 4 && comps.size() >= 4;
}

// A four-component ICC colour through the registered profile `index` (0: none, the device
// formula).
gfx::Color4f icc4_to_rgba(RenderInfo* sink, unsigned index, const std::vector<double>& comps) {
  const double c0 = comps[0];
  if (index != 0) {
    std::uint8_t src[4];
    for (int i = 0; i < 4; ++i) {
      const float v = clamp_unit(comps[static_cast<std::size_t>(i)]);
      // Rounds to the nearest byte, 0.5 giving 128, and sends NaN to 0, since converting NaN to an
      // integer has no defined result.
      src[i] = static_cast<std::uint8_t>(std::lround(std::isnan(v) ? 0.0f : v * 255.0f));
    }
    // The profile sees 8-bit components, so a conversion is reused for the same four bytes
    // of the same registered profile (profiles keep their index for the process).
    struct IccMemo {
      unsigned index = 0;
      std::uint32_t cmyk = 0;
      std::uint8_t rgb[3] = {0, 0, 0};
    };
    thread_local IccMemo memo[256];
    std::uint32_t cmyk;
    std::memcpy(&cmyk, src, sizeof cmyk);
    // The top eight bits of the product choose one of the 256 slots. Colliding colours share a
    // slot, so index and bytes are both compared before reuse. An unused slot holds index 0, which
    // cannot match because this branch needs a nonzero index.
    IccMemo& slot = memo[((cmyk ^ index) * 0x9E3779B1u) >> 24];
    if (slot.index == index && slot.cmyk == cmyk) {
      // A memo hit counts as a conversion too, so the counter does not depend on what the thread
      // converted earlier.
      count(sink, &RenderInfo::icc_cmyk_converted);
      return {slot.rgb[0] / 255.0f, slot.rgb[1] / 255.0f, slot.rgb[2] / 255.0f, 1};
    }
    std::uint8_t dst[4] = {0, 0, 0, 255};
    if (shared_converter().transform_profile(index, colr::kPixelCmyk8, colr::kPixelRgba8, 1, src, dst)) {
      slot = IccMemo{index, cmyk, {dst[0], dst[1], dst[2]}};
      count(sink, &RenderInfo::icc_cmyk_converted);
      return {dst[0] / 255.0f, dst[1] / 255.0f, dst[2] / 255.0f, 1};
    }
  }
  // Reached with no profile or when the transform failed. Failures are not remembered, so the next
  // colour tries the profile again.
  gfx::Color4f out;
  cmyk_to_rgb(c0, comps[1], comps[2], comps[3], &out.r, &out.g, &out.b);
  count(sink, &RenderInfo::cmyk_converted);
  return out;
}

// The colours of the spaces that read nothing of the document: all but Indexed, Separation,
// DeviceN and four-component ICC spaces.
gfx::Color4f plain_to_rgba(RenderInfo* sink, const pdfm::ColorSpaceRef& ref, const std::vector<double>& comps,
                           bool direct_cmyk) {
  // Needs at least one component; color_to_rgba and detached_to_rgba both return before this when
  // there are none.
  const double c0 = comps[0];
  switch (ref.family) {
    case pdfm::CsFamily::DeviceGray:
    case pdfm::CsFamily::CalGray:
      return grey(c0);
    case pdfm::CsFamily::DeviceRGB:
    case pdfm::CsFamily::CalRGB:
      if (comps.size() >= 3) return {clamp_unit(c0), clamp_unit(comps[1]), clamp_unit(comps[2]), 1};
      return grey(c0);
    case pdfm::CsFamily::DeviceCMYK: {
      // With too few components for the space, the first one is used as a grey level, here as in
      // the RGB and ICC cases.
      if (comps.size() < 4) return grey(c0);
      gfx::Color4f out;
      if (direct_cmyk) out = cmyk_to_rgba_direct(comps.data());
      else cmyk_to_rgb(c0, comps[1], comps[2], comps[3], &out.r, &out.g, &out.b);
      count(sink, &RenderInfo::cmyk_converted);
      return out;
    }
    case pdfm::CsFamily::Lab:
      count(sink, &RenderInfo::lab_converted);
      return lab_to_rgba(comps);
    case pdfm::CsFamily::ICCBased:
      if (ref.ncomps == 3 && comps.size() >= 3) return {clamp_unit(c0), clamp_unit(comps[1]), clamp_unit(comps[2]), 1};
      // One-component profiles end here, and so does a four-component space given fewer than four
      // values, which icc4 turned down.
      return grey(c0);
    case pdfm::CsFamily::Pattern:
      return kNeutralGrey;
    case pdfm::CsFamily::Unknown:
    default:
      count(sink, &RenderInfo::unresolved_spaces);
      return kNeutralGrey;
  }
}

}  // namespace

gfx::Color4f color_to_rgba(QPDF* qpdf, RenderInfo* sink, const FnLoader& loader, const IccProvider& icc,
                           const pdfm::ColorSpaceRef& ref, QPDFObjectHandle cs, const std::vector<double>& comps,
                           int depth, bool* budget_hit, bool direct_cmyk) {
  if (depth > limits::kMaxColorDepth || comps.empty()) return kNeutralGrey;
  // Must come before the switch: plain_to_rgba would treat a four-component ICC colour as grey.
  if (icc4(ref, comps)) return icc4_to_rgba(sink, icc ? icc(cs) : default_icc(cs), comps);
  switch (ref.family) {
    case pdfm::CsFamily::Indexed: {
      pdfm::ColorSpaceRef base;
      QPDFObjectHandle base_obj;
      std::vector<double> base_comps;
      if (!indexed_lookup(qpdf, cs, comps[0], &base, &base_obj, &base_comps)) return kNeutralGrey;
      return color_to_rgba(qpdf, sink, loader, icc, base, base_obj, base_comps, depth + 1, budget_hit, direct_cmyk);
    }
    case pdfm::CsFamily::Separation:
    case pdfm::CsFamily::DeviceN: {
      // The plan is built anew for each colour. Callers with many colours of one space build it
      // once and use tinted_to_rgba or tinted_to_rgba_many.
      const TintPlan plan = tint_plan(qpdf, loader, ref, cs);
      if (!plan.resolved) return kNeutralGrey;
      // Passes the same depth on, because tinted_to_rgba adds the level when it moves to the
      // alternate.
      return tinted_to_rgba(qpdf, sink, loader, icc, plan, comps, depth, budget_hit, direct_cmyk);
    }
    default:
      return plain_to_rgba(sink, ref, comps, direct_cmyk);
  }
}

// Reads what color_to_rgba would read, level by level with the same depth steps. `depth` should be
// the depth the colours will later be converted at; a conversion starting shallower could reach
// levels left unread here.
std::shared_ptr<const DetachedSpace> detach_space(QPDF* qpdf, const FnLoader& loader, const IccProvider& icc,
                                                  const pdfm::ColorSpaceRef& ref, QPDFObjectHandle cs, int depth) {
  auto out = std::make_shared<DetachedSpace>();
  out->ref = ref;
  // Deeper than a conversion goes, nothing is read.
  if (depth > limits::kMaxColorDepth) return out;
  switch (ref.family) {
    case pdfm::CsFamily::ICCBased:
      if (ref.ncomps == 4) out->profile = icc ? icc(cs) : default_icc(cs);
      break;
    case pdfm::CsFamily::Indexed: {
      IndexedTable table;
      if (!read_indexed(qpdf, cs, &table)) break;
      // The base is detached before the table is moved away, since it is read through table.base
      // and table.base_obj.
      out->base = detach_space(qpdf, loader, icc, table.base, table.base_obj, depth + 1);
      out->table = std::move(table);
      break;
    }
    case pdfm::CsFamily::Separation:
    case pdfm::CsFamily::DeviceN:
      out->tint = tint_plan(qpdf, loader, ref, cs);
      if (out->tint.resolved)
        out->tint.detached_alt = detach_space(qpdf, loader, icc, out->tint.alt, out->tint.alt_obj, depth + 1);
      break;
    default:
      break;
  }
  return out;
}

gfx::Color4f detached_to_rgba(RenderInfo* sink, const DetachedSpace& space, const std::vector<double>& comps, int depth,
                              bool* budget_hit, bool direct_cmyk) {
  if (depth > limits::kMaxColorDepth || comps.empty()) return kNeutralGrey;
  if (icc4(space.ref, comps)) return icc4_to_rgba(sink, space.profile, comps);
  switch (space.ref.family) {
    case pdfm::CsFamily::Indexed:
      // Both are unset when read_indexed refused the array, giving the same grey as color_to_rgba.
      if (!space.table || !space.base) return kNeutralGrey;
      return detached_to_rgba(sink, *space.base, indexed_entry(*space.table, comps[0]), depth + 1, budget_hit,
                              direct_cmyk);
    case pdfm::CsFamily::Separation:
    case pdfm::CsFamily::DeviceN:
      if (!space.tint.resolved) return kNeutralGrey;
      // The null document and empty loaders go unused: detach_space sets detached_alt whenever the
      // plan is resolved, and tinted_to_rgba then stays on the detached path.
      return tinted_to_rgba(nullptr, sink, FnLoader{}, IccProvider{}, space.tint, comps, depth, budget_hit, direct_cmyk);
    default:
      return plain_to_rgba(sink, space.ref, comps, direct_cmyk);
  }
}

bool color_to_rgb(QPDF* qpdf, QPDFObjectHandle cs, const std::vector<double>& comps, float* r, float* g, float* b,
                  RenderInfo* sink) {
  if (!r || !g || !b || comps.empty()) return false;
  const pdfm::ColorSpaceRef ref = pdfm::parse_color_space(qpdf, cs, nullptr);
  // Refused here so that the caller can tell them from a real grey. Only the outer space is
  // tested: an unrecognised alternate or base still returns true with the neutral grey.
  if (ref.family == pdfm::CsFamily::Pattern || ref.family == pdfm::CsFamily::Unknown) return false;
  const gfx::Color4f c = color_to_rgba(qpdf, sink, FnLoader{}, IccProvider{}, ref, cs, comps, 0);
  *r = c.r;
  *g = c.g;
  *b = c.b;
  return true;
}

}  // namespace pdfi
