// Colour specifications and their conversion to 8-bit RGBA and to ink coverage.
//
// A ColorSpec is a PDF colour resolved far enough to be turned into device values. A Converter
// turns specifications into RGBA (memoising the plain families), keeps the ICC profiles that
// the interpreter registers, and computes the coverage of every printing plate. CMYK and RGB go
// through lattices sampled once from the CMYK output profile, with fixed formulas when no
// profile is found. Each module keeps its own converter; every operation takes its one mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "pdf/colour/icc.h"

namespace pdfm {
struct SpotInk;
}

namespace colr {

enum class SpecFamily : std::int32_t {
  Gray = 0,        // one gray level, 0 black to 1 white
  Rgb = 1,         // red, green, blue in 0..1
  Cmyk = 2,        // cyan, magenta, yellow, black in 0..1
  IccProfile = 3,  // components of the registered profile `profile`
  Lab = 4,         // L* a* b* relative to D50
  Separation = 5,  // one tint of colorants[0]
  DeviceN = 6,     // one tint per colorant
  Indexed = 7,     // components of `base`, already looked up
};

// Tint transform: input components and count, output buffer and its size.
using TintFn = std::function<void(const double* in, int n_in, double* out, int n_out)>;

struct ColorSpec {
  SpecFamily family = SpecFamily::Gray;
  std::vector<double> comps;  // missing components read as 0
  std::uint32_t profile = 0;  // 1-based index of a registered profile; 0 none
  std::vector<std::string> colorants;
  std::shared_ptr<ColorSpec> base;  // alternate (Separation, DeviceN) or base (Indexed)
  TintFn tint;                      // comps to components of `base`
};

// 8-bit RGBA in memory order R, G, B, A (R is the low byte of the 32-bit value).
inline std::uint32_t pack_rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
  return static_cast<std::uint32_t>(r) | (static_cast<std::uint32_t>(g) << 8) | (static_cast<std::uint32_t>(b) << 16) |
         (static_cast<std::uint32_t>(a) << 24);
}
inline std::uint8_t rgba_r(std::uint32_t v) { return static_cast<std::uint8_t>(v & 0xFF); }
inline std::uint8_t rgba_g(std::uint32_t v) { return static_cast<std::uint8_t>((v >> 8) & 0xFF); }
inline std::uint8_t rgba_b(std::uint32_t v) { return static_cast<std::uint8_t>((v >> 16) & 0xFF); }

class Converter {
 public:
  // Uses the process's CMYK output profile (searched for on first need).
  Converter();
  // Uses `profile` as the output profile; null means none (the fixed formulas).
  explicit Converter(const CmykProfile* profile);
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts `spec` and writes the RGBA result through `rgba`; returns `rgba`. Never fails:
  // missing profiles, lattices, bases or tints give the family's fallback.
  std::uint32_t* convert(const ColorSpec& spec, std::uint32_t* rgba, OutputSpace space = kOutputSrgb);

  // One CMYK colour (four components) to RGBA through the lattice alone, as convert gives it
  // for a Cmyk `ColorSpec` but without the memo: the lattice already keeps the profile's
  // results, and callers converting many distinct colours (shadings) pay more for a memo
  // entry than for the interpolation.
  std::uint32_t convert_cmyk(const double* cmyk, OutputSpace space = kOutputSrgb);
  // convert_cmyk of `count` colours, colour i at cmyk[4 * i], into rgba[i], under one lock.
  void convert_cmyk_many(const double* cmyk, std::size_t count, std::uint32_t* rgba, OutputSpace space = kOutputSrgb);

  // Registers ICC profile bytes; equal bytes return the same 1-based index; 0 for none.
  std::uint32_t register_profile(const std::uint8_t* data, std::size_t size);
  // The parsed profile of a 1-based index (parsed on first request; a refused profile stays
  // null); null for 0 or an unknown index. Profiles are never removed, so the pointer stays valid.
  const IccProfile* profile(std::uint32_t index);
  // Pixels of a registered profile to sRGB (icc_transform_pixels); false for an unknown index.
  bool transform_profile(std::uint32_t index, int src_kind, int dst_kind, std::size_t count, const void* src,
                         void* dst);
  // Pixels of the given profile bytes to sRGB, without the converter's lock.
  bool transform_pixels(const std::uint8_t* data, std::size_t size, int src_kind, int dst_kind, std::size_t count,
                        const void* src, void* dst);

  // Coverage of every plate: 0 C, 1 M, 2 Y, 3 K, 4 + i the i-th spot ink; each in 0..1.
  std::vector<double> ink_coverage(const ColorSpec& spec, const std::vector<pdfm::SpotInk>& inks);
  // Plate of a colorant name: the process names 0..3, then 4 + the first equal spot ink; -1.
  static int ink_index(const std::vector<pdfm::SpotInk>& inks, const std::string& name);

  struct Stats {
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;
    std::uint64_t fallbacks = 0;
    std::size_t memo_size = 0;
    std::size_t profiles = 0;
  };
  Stats stats() const;
  // Whether a memo entry exists for `spec` (for tests and diagnostics; does not reorder).
  bool memo_contains(const ColorSpec& spec, OutputSpace space = kOutputSrgb) const;

 private:
  // All below run with mu_ held.
  std::uint32_t to_rgba(const ColorSpec& spec, OutputSpace space, int depth);
  void cmyk_to_rgb(const double* cmyk, OutputSpace space, double* rgb);
  void rgb_to_cmyk(const double* rgb, double* cmyk);
  static void lab_to_rgb(const double* lab, OutputSpace space, double* rgb);
  const IccProfile* profile_at(std::uint32_t index);
  void accumulate_coverage(const ColorSpec& spec, const std::vector<pdfm::SpotInk>& inks, std::vector<double>& cov,
                           int depth);
  void alternate_coverage(const ColorSpec& spec, const std::vector<pdfm::SpotInk>& inks, std::vector<double>& cov,
                          int depth);
  const CmykProfile* output_profile();
  static std::string memo_key(const ColorSpec& spec, OutputSpace space);

  mutable std::mutex mu_;
  bool use_process_profile_ = true;
  const CmykProfile* cmyk_ = nullptr;

  std::vector<std::vector<std::uint8_t>> profiles_;
  struct ProfileSlot {
    std::unique_ptr<IccProfile> parsed;
    bool made = false;
  };
  std::vector<ProfileSlot> profile_objects_;

  std::vector<float> cmyk_lattice_[2];  // 17^4 points × RGB, per output space
  std::vector<std::uint8_t> cmyk_lattice_known_[2];  // which points are computed yet
  bool cmyk_lattice_failed_[2] = {false, false};
  std::vector<float> rgb_lattice_;      // 17^3 points × CMYK

  std::list<std::string> lru_;  // most recent first
  struct MemoEntry {
    std::uint32_t rgba;
    std::list<std::string>::iterator pos;
  };
  std::unordered_map<std::string, MemoEntry> memo_;
  std::uint64_t hits_ = 0, misses_ = 0, fallbacks_ = 0;
};

}  // namespace colr
