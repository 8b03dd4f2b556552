/*
 * Converts colour specs to packed RGBA and to ink coverage per plate. convert looks in a
 * least-recently-used memo first and otherwise runs to_rgba, which unwraps Indexed, Separation and
 * DeviceN specs through their base until a family it can compute is left. CMYK goes through a
 * lattice filled on demand from the output profile, and RGB to CMYK through one built whole on
 * first use; simple arithmetic takes over, and is counted in fallbacks_, when a profile cannot
 * serve. The public methods that touch shared state take mu_, and the private helpers expect it to
 * be held already.
 */
#include "pdf/colour/converter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pdf/colour/function.h"
#include "pdf/colour/ink_types.h"
#include "pdf/colour/limits.h"

namespace colr {
namespace {

constexpr int kSteps = limits::kLatticeSteps;
constexpr int kCells = kSteps - 1;

// A component as the conversions read it: missing is 0, NaN is 0, magnitudes bounded, so no
// non-finite value reaches a rounding, an index or a memo key.
double bounded(double v) {
  // The comparison is false for NaN alone. It has to come first, because std::clamp would hand a
  // NaN back.
  if (!(v == v)) return 0;
  return std::clamp(v, -limits::kComponentMagnitude, limits::kComponentMagnitude);
}

double comp(const ColorSpec& s, std::size_t i) { return i < s.comps.size() ? bounded(s.comps[i]) : 0.0; }

double clamp01(double v) { return clamp_finite(v, 0.0, 1.0); }

// Rounds to nearest, halves upwards: 0.5 gives 127.5 and so 128.
std::uint8_t to_byte(double v) { return static_cast<std::uint8_t>(std::lround(clamp01(v) * 255.0)); }

// Components that the base family of an alternate path expects.
int base_count(const ColorSpec& base) {
  switch (base.family) {
    case SpecFamily::Gray: return 1;
    case SpecFamily::Rgb:
    case SpecFamily::Lab: return 3;
    case SpecFamily::Cmyk: return 4;
    // A base without components of its own is taken to want 4; otherwise its component count is
    // used, capped at 32.
    default: return base.comps.empty() ? 4 : static_cast<int>(std::min<std::size_t>(base.comps.size(), 32));
  }
}

// The simplex of a lattice of 17 points an axis (`dims` inputs, first axis slowest) that holds
// `v`: its dims + 1 points and their weights, in the order interpolation sums them.
void simplex(int dims, const double* v, std::size_t* points, double* weights) {
  double f[4];
  int cell[4], order[4];
  std::size_t stride[4];
  std::size_t s = 1;
  // Strides from the last axis up: for four axes they are 4913, 289, 17 and 1. The code that fills
  // the lattices relies on this order.
  for (int a = dims - 1; a >= 0; --a) {
    stride[a] = s;
    s *= kSteps;
  }
  std::size_t idx = 0;
  for (int a = 0; a < dims; ++a) {
    const double x = clamp01(v[a]) * kCells;
    // The cap at the last cell lets an input of 1.0 be the upper end of cell 15 with fraction 1,
    // so the step to the next point stays inside the lattice.
    cell[a] = std::min(static_cast<int>(std::floor(x)), kCells - 1);
    f[a] = x - cell[a];
    order[a] = a;
    idx += static_cast<std::size_t>(cell[a]) * stride[a];
  }
  // Axes by falling fraction, ties in axis order: an insertion sort, as stable as
  // std::stable_sort without its scratch buffer (this runs once per colour converted).
  for (int i = 1; i < dims; ++i) {
    const int a = order[i];
    int j = i;
    // The strict comparison keeps equal fractions in axis order.
    for (; j > 0 && f[a] > f[order[j - 1]]; --j) order[j] = order[j - 1];
    order[j] = a;
  }
  points[0] = idx;
  // The walk starts at the cell's lowest corner and steps along one axis at a time, largest
  // fraction first; a point's weight is the drop between neighbouring fractions. Fractions 0.5,
  // 0.25 and 0 give weights 0.5, 0.25, 0.25 and 0, which sum to 1.
  weights[0] = 1.0 - f[order[0]];
  for (int i = 0; i < dims; ++i) {
    idx += stride[order[i]];
    points[i + 1] = idx;
    weights[i + 1] = f[order[i]] - (i + 1 < dims ? f[order[i + 1]] : 0.0);
  }
}

// The sum over a simplex's points (from simplex) of a lattice with `chans` outputs per point.
void interpolate_at(const std::vector<float>& lat, int dims, int chans, const std::size_t* points,
                    const double* weights, double* out) {
  for (int c = 0; c < chans; ++c) out[c] = 0;
  for (int i = 0; i <= dims; ++i) {
    // Needed for more than speed: cmyk_to_rgb does not compute points of weight 0, so their
    // lattice entries may still be unfilled.
    if (weights[i] == 0) continue;
    const float* p = lat.data() + points[i] * static_cast<std::size_t>(chans);
    for (int c = 0; c < chans; ++c) out[c] += weights[i] * p[c];
  }
}

// Simplex interpolation over a lattice with `chans` outputs per point.
void interpolate(const std::vector<float>& lat, int dims, int chans, const double* v, double* out) {
  std::size_t points[5];
  double weights[5];
  simplex(dims, v, points, weights);
  interpolate_at(lat, dims, chans, points, weights, out);
}

}  // namespace

// The process profile is not fetched here but by output_profile, when a conversion first needs it.
Converter::Converter() : use_process_profile_(true) { memo_.max_load_factor(1.0f); memo_.rehash(8); }

// The pointer is kept as given, so the profile must stay valid while conversions run. A null one
// leads to the arithmetic fallbacks.
Converter::Converter(const CmykProfile* profile) : use_process_profile_(false), cmyk_(profile) {
  memo_.max_load_factor(1.0f);
  memo_.rehash(8);
}

const CmykProfile* Converter::output_profile() {
  if (use_process_profile_) {
    cmyk_ = &cmyk_profile();
    use_process_profile_ = false;
  }
  return cmyk_;
}

// Holds the family, the output space, the profile index and each component as three bytes in steps
// of 0.001, offset by 200: 0.5 becomes 200500. Colours that round to the same steps share an
// entry. Base, tint and colorants are not in the key.
std::string Converter::memo_key(const ColorSpec& spec, OutputSpace space) {
  std::string key;
  key.reserve(6 + 3 * spec.comps.size());
  key.push_back(static_cast<char>(static_cast<std::uint32_t>(spec.family) & 0xFF));
  key.push_back(static_cast<char>(space & 0xFF));
  for (int i = 0; i < 4; ++i) key.push_back(static_cast<char>((spec.profile >> (8 * i)) & 0xFF));
  for (std::size_t i = 0; i < spec.comps.size(); ++i) {
    const double d = (comp(spec, i) + 200.0) * 1000.0;  // finite
    std::uint32_t q;
    // Values from -200 down share step 0 and very large ones share the top step, so the three
    // bytes cannot wrap.
    if (!(d >= 0.5)) q = 0;  // rounds below 1
    else if (d >= 16777214.5) q = 0xFFFFFF;
    else q = static_cast<std::uint32_t>(std::lround(d));
    key.push_back(static_cast<char>(q & 0xFF));
    key.push_back(static_cast<char>((q >> 8) & 0xFF));
    key.push_back(static_cast<char>((q >> 16) & 0xFF));
  }
  return key;
}

std::uint32_t* Converter::convert(const ColorSpec& spec, std::uint32_t* rgba, OutputSpace space) {
  std::lock_guard<std::mutex> lock(mu_);
  const auto fam = static_cast<std::int32_t>(spec.family);
  std::uint32_t result;
  // Only codes 0 to 4 use the memo. A family whose result depends on base, tint or colorants must
  // stay outside this range, since the key cannot tell such specs apart.
  if (fam >= 0 && fam <= 4) {
    std::string key = memo_key(spec, space);
    auto it = memo_.find(key);
    if (it != memo_.end()) {
      ++hits_;
      // splice moves the list node without invalidating the iterator stored in the entry.
      lru_.splice(lru_.begin(), lru_, it->second.pos);
      result = it->second.rgba;
    } else {
      ++misses_;
      result = to_rgba(spec, space, 0);
      // The list node has to exist before the entry is made, because the entry stores its
      // position.
      lru_.push_front(key);
      memo_.emplace(std::move(key), MemoEntry{result, lru_.begin()});
      if (memo_.size() > limits::kMemoEntries) {
        // Erase from the map first: the key passed is the string inside the list node that
        // pop_back destroys.
        memo_.erase(lru_.back());
        lru_.pop_back();
      }
    }
  } else {
    result = to_rgba(spec, space, 0);
  }
  if (rgba) *rgba = result;
  // Returns the caller's pointer, null included; with null the colour is still converted and may
  // be memoised.
  return rgba;
}

// Skips the memo and its counters; the lattice already makes repeated colours cheap.
std::uint32_t Converter::convert_cmyk(const double* cmyk, OutputSpace space) {
  const double c[4] = {bounded(cmyk[0]), bounded(cmyk[1]), bounded(cmyk[2]), bounded(cmyk[3])};
  double rgb[3] = {0, 0, 0};
  std::lock_guard<std::mutex> lock(mu_);
  cmyk_to_rgb(c, space, rgb);
  return pack_rgba(to_byte(rgb[0]), to_byte(rgb[1]), to_byte(rgb[2]));
}

void Converter::convert_cmyk_many(const double* cmyk, std::size_t count, std::uint32_t* rgba, OutputSpace space) {
  if (!cmyk || !rgba || count == 0) return;
  // One lock for the whole run, so other threads wait until the last of the count colours, four
  // doubles each, is done.
  std::lock_guard<std::mutex> lock(mu_);
  for (std::size_t i = 0; i < count; ++i) {
    const double* v = cmyk + 4 * i;
    const double c[4] = {bounded(v[0]), bounded(v[1]), bounded(v[2]), bounded(v[3])};
    double rgb[3] = {0, 0, 0};
    cmyk_to_rgb(c, space, rgb);
    rgba[i] = pack_rgba(to_byte(rgb[0]), to_byte(rgb[1]), to_byte(rgb[2]));
  }
}

// A pure query: it changes neither the hit counters nor the order of eviction.
bool Converter::memo_contains(const ColorSpec& spec, OutputSpace space) const {
  std::lock_guard<std::mutex> lock(mu_);
  return memo_.count(memo_key(spec, space)) != 0;
}

Converter::Stats Converter::stats() const {
  std::lock_guard<std::mutex> lock(mu_);
  Stats s;
  s.hits = hits_;
  s.misses = misses_;
  s.fallbacks = fallbacks_;
  s.memo_size = memo_.size();
  s.profiles = profiles_.size();
  return s;
}

std::uint32_t Converter::register_profile(const std::uint8_t* data, std::size_t size) {
  // Index 0 means no profile; real indices start at 1.
  if (!data || size == 0) return 0;
  std::lock_guard<std::mutex> lock(mu_);
  // Identical bytes get the index they were given before, so registering a profile again neither
  // stores nor parses it twice.
  for (std::size_t i = 0; i < profiles_.size(); ++i)
    if (profiles_[i].size() == size && std::memcmp(profiles_[i].data(), data, size) == 0)
      return static_cast<std::uint32_t>(i + 1);
  profiles_.emplace_back(data, data + size);
  profile_objects_.emplace_back();
  return static_cast<std::uint32_t>(profiles_.size());
}

const IccProfile* Converter::profile(std::uint32_t index) {
  std::lock_guard<std::mutex> lock(mu_);
  return profile_at(index);
}

// For callers that already hold mu_. profile() would lock it a second time, which std::mutex does
// not allow.
const IccProfile* Converter::profile_at(std::uint32_t index) {
  if (index == 0 || index > profiles_.size()) return nullptr;
  if (profile_objects_.size() < profiles_.size()) profile_objects_.resize(profiles_.size());
  ProfileSlot& slot = profile_objects_[index - 1];
  if (!slot.made) {
    // Set before parsing, so a profile that does not parse is tried once and gives null from then
    // on.
    slot.made = true;
    slot.parsed = parse_icc_profile(profiles_[index - 1].data(), profiles_[index - 1].size());
  }
  return slot.parsed.get();
}

bool Converter::transform_profile(std::uint32_t index, int src_kind, int dst_kind, std::size_t count,
                                  const void* src, void* dst) {
  const IccProfile* p = nullptr;
  {
    std::lock_guard<std::mutex> lock(mu_);
    p = profile_at(index);
  }
  // Profiles are never removed and run their transforms from any thread: a large image does not
  // hold the converter's lock while its pixels convert.
  if (!p) return false;
  return icc_transform_pixels(p, src_kind, dst_kind, count, src, dst);
}

// Works on the bytes passed in and uses neither the registered profiles nor the lock.
bool Converter::transform_pixels(const std::uint8_t* data, std::size_t size, int src_kind, int dst_kind,
                                 std::size_t count, const void* src, void* dst) {
  return icc_transform_bytes(data, size, src_kind, dst_kind, count, src, dst);
}

std::uint32_t Converter::to_rgba(const ColorSpec& spec, OutputSpace space, int depth) {
  // Ends a chain of bases that is too long or leads back to itself, with black as the result.
  if (depth > limits::kSpecDepth) {
    ++fallbacks_;
    return pack_rgba(0, 0, 0);
  }
  double rgb[3] = {0, 0, 0};
  switch (spec.family) {
    case SpecFamily::Gray:
      rgb[0] = rgb[1] = rgb[2] = comp(spec, 0);
      break;
    case SpecFamily::Rgb:
      for (int i = 0; i < 3; ++i) rgb[i] = comp(spec, static_cast<std::size_t>(i));
      break;
    case SpecFamily::Cmyk: {
      const double c[4] = {comp(spec, 0), comp(spec, 1), comp(spec, 2), comp(spec, 3)};
      cmyk_to_rgb(c, space, rgb);
      break;
    }
    case SpecFamily::IccProfile: {
      const IccProfile* p = profile_at(spec.profile);
      std::vector<double> c(spec.comps.size());
      for (std::size_t i = 0; i < c.size(); ++i) c[i] = comp(spec, i);
      // No more than 64 components are handed to the transform.
      const int n = static_cast<int>(std::min<std::size_t>(c.size(), 64));
      if (p && n > 0 && icc_color_to_rgb(p, c.data(), n, space, rgb)) break;
      ++fallbacks_;
      // Without a usable profile the component count picks the reading: 1 as gray, 4 as CMYK,
      // anything else as RGB with missing components 0. CMYK 0.2, 0, 0, 0.5 gives red 0.8 * 0.5 =
      // 0.4.
      if (n == 1) {
        rgb[0] = rgb[1] = rgb[2] = comp(spec, 0);
      } else if (n == 4) {
        const double k = clamp01(comp(spec, 3));
        for (int i = 0; i < 3; ++i) rgb[i] = (1 - clamp01(comp(spec, static_cast<std::size_t>(i)))) * (1 - k);
      } else {
        for (int i = 0; i < 3; ++i) rgb[i] = comp(spec, static_cast<std::size_t>(i));
      }
      break;
    }
    case SpecFamily::Lab: {
      const double lab[3] = {comp(spec, 0), comp(spec, 1), comp(spec, 2)};
      lab_to_rgb(lab, space, rgb);
      break;
    }
    case SpecFamily::Indexed: {
      if (spec.base) {
        ColorSpec b = *spec.base;
        // No palette is looked up: the components are taken as they are for values of the base
        // space.
        b.comps = spec.comps;
        return to_rgba(b, space, depth + 1);
      }
      ++fallbacks_;
      return pack_rgba(0, 0, 0);
    }
    default: {  // Separation, DeviceN and unknown codes
      if (spec.tint && spec.base) {
        const int n = base_count(*spec.base);
        std::vector<double> out(static_cast<std::size_t>(n), 0.0);
        // Runs with mu_ held, so a tint function must not call back into this converter. It sees
        // the raw components; its output is bounded when the recursion reads it through comp.
        spec.tint(spec.comps.data(), static_cast<int>(std::min<std::size_t>(spec.comps.size(), INT32_MAX)), out.data(), n);
        ColorSpec b = *spec.base;
        b.comps = std::move(out);
        return to_rgba(b, space, depth + 1);
      }
      ++fallbacks_;
      const double t = clamp01(comp(spec, 0));
      rgb[0] = rgb[1] = rgb[2] = 1 - t;
      break;
    }
  }
  return pack_rgba(to_byte(rgb[0]), to_byte(rgb[1]), to_byte(rgb[2]));
}

void Converter::cmyk_to_rgb(const double* cmyk, OutputSpace space, double* rgb) {
  // One lattice for sRGB and one for the other output space, each with its own failure flag.
  const int s = space == kOutputSrgb ? 0 : 1;
  if (!cmyk_lattice_failed_[s]) {
    // Lattice points run through the output profile when a colour first needs them: pages use
    // a few colours, and the whole lattice took longer than drawing a page.
    std::vector<float>& lattice = cmyk_lattice_[s];
    std::vector<std::uint8_t>& known = cmyk_lattice_known_[s];
    if (lattice.empty()) {
      const std::size_t points = static_cast<std::size_t>(kSteps) * kSteps * kSteps * kSteps;
      lattice.assign(points * 3, 0.0f);
      // known marks the computed points, because a lattice value of 0 is also a valid colour.
      known.assign(points, 0);
    }
    std::size_t points[5];
    double weights[5];
    simplex(4, cmyk, points, weights);
    double in[5 * 4], out[5 * 3];
    std::size_t missing[5];
    std::size_t n = 0;
    for (int i = 0; i < 5; ++i) {
      // A colour needs at most five points and often fewer: pure white, 0 0 0 0, has a single
      // point with weight.
      if (weights[i] == 0 || known[points[i]]) continue;
      std::size_t rest = points[i];
      // Takes the index apart in base 17, last axis first: point 4964 = 4913 + 3 * 17 gives the
      // inputs 1/16, 0, 3/16, 0.
      for (int a = 3; a >= 0; --a) {
        in[n * 4 + static_cast<std::size_t>(a)] = static_cast<int>(rest % kSteps) / double(kCells);
        rest /= kSteps;
      }
      missing[n++] = points[i];
    }
    // The output profile is asked for only when a point is missing.
    const CmykProfile* p = n > 0 ? output_profile() : nullptr;
    if (n > 0 && !(p && icc_cmyk_to_rgb_many(*p, in, n, space, out))) {
      // One failure is final for this output space: the points gathered so far are dropped and
      // later colours go straight to the arithmetic below.
      cmyk_lattice_failed_[s] = true;
      lattice.clear();
      known.clear();
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        for (int c = 0; c < 3; ++c) lattice[missing[i] * 3 + static_cast<std::size_t>(c)] = static_cast<float>(out[i * 3 + static_cast<std::size_t>(c)]);
        known[missing[i]] = 1;
      }
      interpolate_at(lattice, 4, 3, points, weights, rgb);  // the simplex found above
      return;
    }
  }
  ++fallbacks_;
  const double k = clamp01(cmyk[3]);
  for (int i = 0; i < 3; ++i) rgb[i] = (1 - clamp01(cmyk[i])) * (1 - k);
}

void Converter::rgb_to_cmyk(const double* rgb, double* cmyk) {
  if (rgb_lattice_.empty()) {
    const CmykProfile* p = output_profile();
    if (p && p->has_b2a) {
      const std::size_t points = static_cast<std::size_t>(kSteps) * kSteps * kSteps;
      std::vector<double> in(points * 3), out(points * 4);
      std::size_t i = 0;
      // Red varies slowest and blue fastest, the point order simplex expects.
      for (int r = 0; r < kSteps; ++r)
        for (int g = 0; g < kSteps; ++g)
          for (int b = 0; b < kSteps; ++b) {
            in[i++] = r / double(kCells);
            in[i++] = g / double(kCells);
            in[i++] = b / double(kCells);
          }
      if (icc_rgb_to_cmyk_many(*p, in.data(), points, out.data())) rgb_lattice_.assign(out.begin(), out.end());
    }
  }
  if (!rgb_lattice_.empty()) {
    interpolate(rgb_lattice_, 3, 4, rgb, cmyk);
    return;
  }
  ++fallbacks_;
  const double r = clamp01(rgb[0]), g = clamp01(rgb[1]), b = clamp01(rgb[2]);
  const double k = 1 - std::max({r, g, b});
  // Black is handled apart, since 1 - k would be a division by zero. Otherwise RGB 0.5, 0.25, 0
  // gives k 0.5 and C, M, Y of 0, 0.5 and 1.
  if (k >= 1) {
    cmyk[0] = cmyk[1] = cmyk[2] = 0;
    cmyk[3] = 1;
    return;
  }
  cmyk[0] = (1 - r - k) / (1 - k);
  cmyk[1] = (1 - g - k) / (1 - k);
  cmyk[2] = (1 - b - k) / (1 - k);
  cmyk[3] = k;
}

void Converter::lab_to_rgb(const double* lab, OutputSpace space, double* rgb) {
  // Lab to XYZ relative to the D50 white, then to D65, then linear RGB of the output space. Lab
  // 100, 0, 0 gives XYZ 0.96422, 1, 0.82521, adapted to about 0.9505, 1, 1.0888, which is white.
  const double fy = (lab[0] + 16.0) / 116.0;
  const double fx = fy + lab[1] / 500.0;
  const double fz = fy - lab[2] / 200.0;
  auto g = [](double t) { return t > 0.20689655172413793 ? t * t * t : (t - 0.13793103448275862) * 0.12841854934601665; };
  const double X = 0.96422 * g(fx), Y = g(fy), Z = 0.82521 * g(fz);
  const double Xa = 0.9555766 * X - 0.0230393 * Y + 0.0631636 * Z;
  const double Ya = -0.0282895 * X + 1.0099416 * Y + 0.0210077 * Z;
  const double Za = 0.0122982 * X - 0.0204830 * Y + 1.3299098 * Z;
  static const double kSrgb[3][3] = {
      {3.2404542, -1.5371385, -0.4985314}, {-0.9692660, 1.8760108, 0.0415560}, {0.0556434, -0.2040259, 1.0572252}};
  static const double kP3[3][3] = {
      {2.4934969, -0.9313836, -0.4027108}, {-0.8294890, 1.7626641, 0.0236247}, {0.0358458, -0.0761724, 0.9568845}};
  const double(*m)[3] = space == kOutputDisplayP3 ? kP3 : kSrgb;
  for (int i = 0; i < 3; ++i) {
    // Clamping before the transfer curve brings out-of-gamut colours into range and keeps a
    // negative base out of pow. Both output spaces share the curve.
    const double lin = clamp01(m[i][0] * Xa + m[i][1] * Ya + m[i][2] * Za);
    rgb[i] = lin <= 0.0031308 ? 12.92 * lin : 1.055 * std::pow(lin, 1.0 / 2.4) - 0.055;
  }
}

// -- Ink coverage

int Converter::ink_index(const std::vector<pdfm::SpotInk>& inks, const std::string& name) {
  // Plates 0 to 3 are the process inks and spot ink i is plate 4 + i. Names must match exactly,
  // the first of two equal spot names wins, and -1 means no plate.
  if (name == "Cyan") return 0;
  if (name == "Magenta") return 1;
  if (name == "Yellow") return 2;
  if (name == "Black") return 3;
  for (std::size_t i = 0; i < inks.size(); ++i)
    if (inks[i].name == name) return static_cast<int>(4 + i);
  return -1;
}

std::vector<double> Converter::ink_coverage(const ColorSpec& spec, const std::vector<pdfm::SpotInk>& inks) {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<double> cov(4 + inks.size(), 0.0);
  accumulate_coverage(spec, inks, cov, 0);
  // Clamped after summing, because several contributions can land on one plate: 0.7 and 0.7 end as
  // 1.
  for (double& c : cov) c = clamp01(c);
  return cov;
}

void Converter::alternate_coverage(const ColorSpec& s, const std::vector<pdfm::SpotInk>& inks,
                                   std::vector<double>& cov, int depth) {
  if (s.tint && s.base) {
    const int n = base_count(*s.base);
    std::vector<double> out(static_cast<std::size_t>(n), 0.0);
    s.tint(s.comps.data(), static_cast<int>(std::min<std::size_t>(s.comps.size(), INT32_MAX)), out.data(), n);
    ColorSpec b = *s.base;
    b.comps = std::move(out);
    accumulate_coverage(b, inks, cov, depth + 1);
    return;
  }
  // With no way to the alternate space the strongest component goes to black: 0.2 and 0.7 add 0.7
  // to plate 3.
  ++fallbacks_;
  double mx = 0;
  for (std::size_t i = 0; i < s.comps.size(); ++i) mx = std::max(mx, clamp01(comp(s, i)));
  cov[3] += mx;
}

void Converter::accumulate_coverage(const ColorSpec& s, const std::vector<pdfm::SpotInk>& inks,
                                    std::vector<double>& cov, int depth) {
  // Past the limit nothing is added, which also ends a base that leads back to itself.
  if (depth > limits::kSpecDepth) return;
  switch (s.family) {
    case SpecFamily::Gray:
      // Gray 1 is paper white, so it adds no black ink; gray 0.25 adds 0.75.
      cov[3] += 1 - clamp01(comp(s, 0));
      return;
    case SpecFamily::Rgb: {
      const double rgb[3] = {comp(s, 0), comp(s, 1), comp(s, 2)};
      double c[4];
      rgb_to_cmyk(rgb, c);
      for (int i = 0; i < 4; ++i) cov[static_cast<std::size_t>(i)] += c[i];
      return;
    }
    case SpecFamily::Cmyk:
      for (int i = 0; i < 4; ++i) cov[static_cast<std::size_t>(i)] += comp(s, static_cast<std::size_t>(i));
      return;
    case SpecFamily::IccProfile:
    case SpecFamily::Lab: {
      // Goes through packed sRGB, so these families are rounded to 8 bits a channel before the
      // inks are worked out.
      const std::uint32_t v = to_rgba(s, kOutputSrgb, depth);
      const double rgb[3] = {rgba_r(v) / 255.0, rgba_g(v) / 255.0, rgba_b(v) / 255.0};
      double c[4];
      rgb_to_cmyk(rgb, c);
      for (int i = 0; i < 4; ++i) cov[static_cast<std::size_t>(i)] += c[i];
      return;
    }
    case SpecFamily::Separation: {
      const std::string name = s.colorants.empty() ? std::string() : s.colorants[0];
      const double tint = comp(s, 0);
      if (name == "All") {
        // Goes to the spot plates as well as the four process ones.
        for (double& c : cov) c += tint;
        return;
      }
      if (name == "None") return;
      const int plate = ink_index(inks, name);
      if (plate >= 0) {
        cov[static_cast<std::size_t>(plate)] += tint;
        return;
      }
      alternate_coverage(s, inks, cov, depth);
      return;
    }
    case SpecFamily::DeviceN: {
      // Colorants are counted directly only if they pair up with the components and each is None
      // or has a plate. A single unknown name sends the whole colour through the alternate, so no
      // colorant is counted both ways.
      bool direct = s.colorants.size() == s.comps.size();
      for (std::size_t i = 0; direct && i < s.colorants.size(); ++i)
        if (s.colorants[i] != "None" && ink_index(inks, s.colorants[i]) < 0) direct = false;
      if (!direct) {
        alternate_coverage(s, inks, cov, depth);
        return;
      }
      for (std::size_t i = 0; i < s.colorants.size(); ++i) {
        const int plate = ink_index(inks, s.colorants[i]);
        // With the spot ink Gold in the list, Cyan 0.3 and Gold 0.6 add to plates 0 and 4. None
        // has no plate and is skipped.
        if (plate >= 0) cov[static_cast<std::size_t>(plate)] += comp(s, i);
      }
      return;
    }
    case SpecFamily::Indexed:
      if (s.base) {
        ColorSpec b = *s.base;
        b.comps = s.comps;
        accumulate_coverage(b, inks, cov, depth + 1);
      }
      return;
    default:
      alternate_coverage(s, inks, cov, depth);
      return;
  }
}

}  // namespace colr
