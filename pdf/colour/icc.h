// The CMYK output profile of the process and the ICC conversions built on it (Little CMS 2).
//
// One CMYK profile is searched for on first use and kept for the life of the process:
// VELO_CMYK_ICC, then assets/color/cmyk.icc (VELO_ASSETS_DIR or beside the executable), then
// CMYK profiles of the system's colour folders. Without one, the CMYK conversions return false
// and callers use their own formulas. Nothing here throws.
//
// Value conventions: components are doubles in 0..1; for CMYK, 1 means full ink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace colr {

// 0 sRGB, 1 Display P3 (any other value is treated as Display P3).
using OutputSpace = std::uint32_t;
inline constexpr OutputSpace kOutputSrgb = 0;
inline constexpr OutputSpace kOutputDisplayP3 = 1;

// A parsed ICC profile (owns its Little CMS handle). Transforms from it to the RGB targets
// are made once and kept; making and looking them up is serialised by the profile's own lock,
// and running them is safe from any thread.
class IccProfile {
 public:
  ~IccProfile();
  IccProfile(const IccProfile&) = delete;
  IccProfile& operator=(const IccProfile&) = delete;

  // Null for null or empty bytes, or bytes Little CMS refuses. The bytes are copied.
  static std::unique_ptr<IccProfile> parse(const std::uint8_t* data, std::size_t size);

  void* handle() const { return handle_; }  // cmsHPROFILE
  // The header's data colour space as four ASCII letters, e.g. "CMYK", "RGB ", "GRAY".
  std::string data_space() const;
  int channels() const;

  // A transform (cmsHTRANSFORM) from this profile in `in_format` to the target's RGB profile
  // in `out_format`, made on first request and owned by the profile; null when Little CMS
  // cannot make it.
  void* transform_to(std::uint32_t in_format, OutputSpace target, std::uint32_t out_format, std::uint32_t flags) const;

 private:
  explicit IccProfile(void* handle);
  friend std::unique_ptr<IccProfile> make_owned_profile(void* handle);
  void* handle_;
  struct Cache;
  std::unique_ptr<Cache> cache_;
};

// Takes ownership of a Little CMS profile handle (null gives null).
std::unique_ptr<IccProfile> make_owned_profile(void* handle);

// The process's CMYK output profile with its ready transforms.
struct CmykProfile {
  CmykProfile();
  ~CmykProfile();
  CmykProfile(const CmykProfile&) = delete;
  CmykProfile& operator=(const CmykProfile&) = delete;

  std::vector<std::uint8_t> bytes;       // the whole file
  std::unique_ptr<IccProfile> profile;   // null while none is loaded
  bool loaded = false;
  bool has_b2a = false;                  // a B2A table: RGB to CMYK possible (made on first use)
  std::string path;                      // the file that was loaded

  struct Transforms;
  std::unique_ptr<Transforms> transforms;  // CMYK to each target, sRGB to CMYK
};

// The process-wide profile; the first call runs the search and announces its result once on
// standard error.
const CmykProfile& cmyk_profile();
// Starts that search on a thread of its own, once, so that it runs beside other work; the first
// cmyk_profile() waits for it. For when a CMYK colour is known to be near.
void prepare_cmyk_profile();

// Runs the search over `candidates` in order; the first usable CMYK profile wins.
std::unique_ptr<CmykProfile> load_cmyk_profile(const std::vector<std::string>& candidates);

// The search's candidate paths, in order.
std::vector<std::string> cmyk_profile_candidates();
// CMYK profiles of one colour folder and its sub-folders (bounded depth and count), screened
// by their 128-byte header and sorted by relative path ignoring case.
std::vector<std::string> system_color_candidates(const std::string& folder);
// The system's colour folders: the user's first, then the shared ones.
std::vector<std::string> system_color_directories();
// Folder of the running executable, with a trailing '/'; empty when unknown.
std::string module_directory();
// Reads at most `max_bytes` of a regular file of 1 byte to 64 MiB; false otherwise.
bool read_file_bytes(const std::string& path, std::vector<std::uint8_t>* out, std::size_t max_bytes);

// -- Conversions through the CMYK output profile (the process's, or the one given).
bool icc_cmyk_to_rgb(const double* cmyk, OutputSpace target, double* rgb);
bool icc_cmyk_to_rgb(const CmykProfile& p, const double* cmyk, OutputSpace target, double* rgb);
bool icc_rgb_to_cmyk(const double* rgb, double* cmyk);  // from sRGB
bool icc_rgb_to_cmyk(const CmykProfile& p, const double* rgb, double* cmyk);
// Many points at once (components in 0..1, already clamped), for the converter's lattices.
bool icc_cmyk_to_rgb_many(const CmykProfile& p, const double* cmyk, std::size_t count, OutputSpace target,
                          double* rgb);
bool icc_rgb_to_cmyk_many(const CmykProfile& p, const double* rgb, std::size_t count, double* cmyk);

// -- Embedded profiles
std::unique_ptr<IccProfile> parse_icc_profile(const std::uint8_t* data, std::size_t size);
// One colour of `n` components (1, 3 or 4) in `profile` to RGB of the target.
bool icc_color_to_rgb(const IccProfile* profile, const double* comps, int n, OutputSpace target, double* rgb);

// Pixel kinds of the pixel conversions.
enum PixelKind : int {
  kPixelGray8 = 0,
  kPixelRgb8 = 1,
  kPixelRgba8 = 2,
  kPixelCmyk8 = 3,  // source only; 0 no ink, 255 full ink
  kPixelRgbF32 = 4,
  kPixelRgbaF32 = 5,
};
// `count` pixels from `profile` (null: sRGB) to sRGB. A destination alpha is copied from a
// source alpha, else set opaque.
bool icc_transform_pixels(const IccProfile* profile, int src_kind, int dst_kind, std::size_t count, const void* src,
                          void* dst);
// The same with the profile given as bytes (null or empty: sRGB), parsed for this call.
bool icc_transform_bytes(const std::uint8_t* data, std::size_t size, int src_kind, int dst_kind, std::size_t count,
                         const void* src, void* dst);

// The target's profile, built once; null when it cannot be made. Shared: create transforms
// from it only under a lock of your own, or use icc_new_target_profile.
const IccProfile* rgb_target_profile(OutputSpace target);
// A fresh copy of the target's profile, owned by the caller.
std::unique_ptr<IccProfile> icc_new_target_profile(OutputSpace target);

}  // namespace colr
