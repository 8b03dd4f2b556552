// The CMYK output profile search and the ICC conversions, refereed by Little CMS transforms
// built here from the same profiles.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <lcms2.h>

#include "pdf/colour/converter.h"
#include "pdf/colour/icc.h"

namespace {

namespace fs = std::filesystem;

// Tests that need a real CMYK profile look for it here and skip themselves when it is not
// installed.
const char* kGsDir = "/usr/share/color/icc/ghostscript/";

// istreambuf_iterator reads raw bytes without skipping whitespace. A file that cannot be opened
// gives an empty vector.
std::vector<std::uint8_t> read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Serialises a profile and closes it, so the handle must not be used afterwards; callers can pass
// a freshly created one inline. The first save, with a null buffer, only reports the size needed.
std::vector<std::uint8_t> save_profile(cmsHPROFILE p) {
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(p, nullptr, &n);
  std::vector<std::uint8_t> out(n);
  cmsSaveProfileToMem(p, out.data(), &n);
  cmsCloseProfile(p);
  return out;
}

// Creates missing parent folders first, so nested test paths need no setup.
void write_file(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Owns a unique folder for one test and deletes it with its contents when the test's scope ends,
// including after a failed ASSERT.
class TempDir {
 public:
  TempDir() {
    // Must be a writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/velo-icc-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string cmyk_path() { return std::string(kGsDir) + "default_cmyk.icc"; }

// Opens the same file twice: once through the loader under test and once directly in Little CMS.
// The referee transforms are built from the second handle and so do not depend on the loader.
class IccWithProfile : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(cmyk_path())) GTEST_SKIP() << "no Ghostscript CMYK profile installed";
    profile = colr::load_cmyk_profile({cmyk_path()});
    ASSERT_TRUE(profile->loaded);
    referee_cmyk = cmsOpenProfileFromFile(cmyk_path().c_str(), "r");
    ASSERT_NE(referee_cmyk, nullptr);
  }
  void TearDown() override {
    // TearDown also runs after a skip or a failed assertion in SetUp, when the handle is still
    // null.
    if (referee_cmyk) cmsCloseProfile(referee_cmyk);
  }
  std::unique_ptr<colr::CmykProfile> profile;
  cmsHPROFILE referee_cmyk = nullptr;
};

TEST_F(IccWithProfile, CmykToRgbMatchesLittleCms) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(referee_cmyk, TYPE_CMYK_DBL, srgb, TYPE_RGB_DBL, INTENT_PERCEPTUAL, 0);
  ASSERT_NE(t, nullptr);
  const double samples[][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1},
                               {0.2, 0.4, 0.6, 0.1}, {0.9, 0.05, 0.3, 0.5}, {1, 1, 1, 1}};
  for (const auto& s : samples) {
    double got[3], want[3];
    // Little CMS takes floating-point CMYK as ink percentages, while the tested functions take 0
    // to 1, so 0.2 becomes 20.
    const double in100[4] = {s[0] * 100, s[1] * 100, s[2] * 100, s[3] * 100};
    cmsDoTransform(t, in100, want, 1);
    ASSERT_TRUE(colr::icc_cmyk_to_rgb(*profile, s, colr::kOutputSrgb, got));
    // Floating-point transforms can give values slightly outside 0 to 1, so the referee is clamped
    // first. The tolerance of 1e-9 leaves no room for an interpolated approximation.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], std::clamp(want[i], 0.0, 1.0), 1e-9);
  }
  cmsDeleteTransform(t);
  cmsCloseProfile(srgb);
}

TEST_F(IccWithProfile, ConverterLatticeMatchesLittleCms) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(referee_cmyk, TYPE_CMYK_DBL, srgb, TYPE_RGB_DBL, INTENT_PERCEPTUAL, 0);
  // Unlike icc_cmyk_to_rgb, the converter interpolates in a precomputed lattice and packs 8-bit
  // results, so the comparison is in whole levels.
  colr::Converter conv(profile.get());
  int worst = 0;
  for (int i = 0; i < 600; ++i) {
    // A fixed pseudo-random walk over CMYK, lattice points included every 7th sample.
    const double c = std::fmod(i * 0.1379, 1.0), m = std::fmod(i * 0.2713, 1.0), y = std::fmod(i * 0.0571, 1.0),
                 k = std::fmod(i * 0.3911, 1.0);
    colr::ColorSpec s;
    s.family = colr::SpecFamily::Cmyk;
    // In each 7th sample the inks are multiples of 1/16 and fall exactly on the 17-step lattice: i
    // = 21 gives 21 % 17 = 4, so cyan is 0.25. Interpolation adds no error there, hence the
    // tighter limit of one level below.
    s.comps = i % 7 == 0 ? std::vector<double>{(i % 17) / 16.0, 0.5, 0.25, 0} : std::vector<double>{c, m, y, k};
    std::uint32_t v = 0;
    conv.convert(s, &v);
    const double in100[4] = {s.comps[0] * 100, s.comps[1] * 100, s.comps[2] * 100, s.comps[3] * 100};
    double want[3];
    cmsDoTransform(t, in100, want, 1);
    const int got[3] = {colr::rgba_r(v), colr::rgba_g(v), colr::rgba_b(v)};
    for (int ch = 0; ch < 3; ++ch) {
      // Rounds the referee to the nearest 8-bit level, so 0.5 becomes 128.
      const int w = static_cast<int>(std::lround(std::clamp(want[ch], 0.0, 1.0) * 255));
      worst = std::max(worst, std::abs(got[ch] - w));
      if (i % 7 == 0) {
        EXPECT_LE(std::abs(got[ch] - w), 1) << "lattice point " << i;
      }
    }
  }
  // Interpolating 17 steps per axis stays within a few levels of the full transform.
  EXPECT_LE(worst, 8);
  // Shows that the profile served all 600 colours; an approximate fallback formula might otherwise
  // pass for interpolation error.
  EXPECT_EQ(conv.stats().fallbacks, 0u);
  cmsDeleteTransform(t);
  cmsCloseProfile(srgb);
}

TEST_F(IccWithProfile, RgbToCmykMatchesLittleCms) {
  // The direction from RGB to CMYK needs the profile's B2A tables, which a CMYK profile may lack.
  ASSERT_TRUE(profile->has_b2a);
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_DBL, referee_cmyk, TYPE_CMYK_DBL, INTENT_PERCEPTUAL, 0);
  ASSERT_NE(t, nullptr);
  const double samples[][3] = {{1, 1, 1}, {0, 0, 0}, {1, 0, 0}, {0.2, 0.5, 0.8}};
  for (const auto& s : samples) {
    double got[4], want[4];
    cmsDoTransform(t, s, want, 1);
    ASSERT_TRUE(colr::icc_rgb_to_cmyk(*profile, s, got));
    // Little CMS returns ink percentages here, so the referee is divided by 100 before the
    // comparison.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], std::clamp(want[i] / 100, 0.0, 1.0), 1e-9);
  }
  cmsDeleteTransform(t);
  cmsCloseProfile(srgb);
}

TEST_F(IccWithProfile, RgbToCmykFirstAskedFromManyThreadsAtOnce) {
  // The transform from sRGB is made on first use; threads that first ask together all get
  // Little CMS's own answer.
  ASSERT_TRUE(profile->has_b2a);
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_DBL, referee_cmyk, TYPE_CMYK_DBL, INTENT_PERCEPTUAL, 0);
  ASSERT_NE(t, nullptr);
  constexpr int kThreads = 6;
  std::atomic<int> ready{0};
  // Sized before the threads start and never resized, so each thread can write its own element
  // without a lock.
  std::vector<std::vector<double>> got(kThreads);
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k) {
    threads.emplace_back([&, k] {
      const double rgb[3] = {0.1 * k, 0.5, 1 - 0.1 * k};
      got[static_cast<std::size_t>(k)].assign(4, -1);
      // Acts as a starting gate: each thread counts itself in and waits until all six have
      // arrived, which makes the first calls overlap.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      // A refused conversion empties the slot, so the size check after the join reports it on the
      // main thread.
      if (!colr::icc_rgb_to_cmyk(*profile, rgb, got[static_cast<std::size_t>(k)].data())) got[static_cast<std::size_t>(k)].clear();
    });
  }
  for (auto& th : threads) th.join();
  for (int k = 0; k < kThreads; ++k) {
    // Must repeat the formula used in the thread: k = 3 gives {0.3, 0.5, 0.7} in both places.
    const double rgb[3] = {0.1 * k, 0.5, 1 - 0.1 * k};
    double want[4];
    cmsDoTransform(t, rgb, want, 1);
    ASSERT_EQ(got[static_cast<std::size_t>(k)].size(), 4u) << "thread " << k;
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(got[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)], std::clamp(want[i] / 100, 0.0, 1.0), 1e-9);
  }
  cmsDeleteTransform(t);
  cmsCloseProfile(srgb);
}

TEST_F(IccWithProfile, DisplayP3TargetMatchesItsOwnProfile) {
  const cmsCIExyY white = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE prim = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
  // The sRGB tone curve as Little CMS parametric type 4: ((x + 0.055) / 1.055)^2.4 from 0.04045
  // upward and x / 12.92 below. Display P3 uses the same curve with wider primaries.
  const double params[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, params);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE p3 = cmsCreateRGBProfile(&white, &prim, curves);
  // The three channels share one curve, so it is freed once; the profile holds its own copy by
  // then.
  cmsFreeToneCurve(curve);
  cmsHTRANSFORM t = cmsCreateTransform(referee_cmyk, TYPE_CMYK_DBL, p3, TYPE_RGB_DBL, INTENT_PERCEPTUAL, 0);
  const double cyan[4] = {1, 0, 0, 0};
  double got_p3[3], got_srgb[3], want[3];
  const double in100[4] = {100, 0, 0, 0};
  cmsDoTransform(t, in100, want, 1);
  ASSERT_TRUE(colr::icc_cmyk_to_rgb(*profile, cyan, colr::kOutputDisplayP3, got_p3));
  ASSERT_TRUE(colr::icc_cmyk_to_rgb(*profile, cyan, colr::kOutputSrgb, got_srgb));
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got_p3[i], std::clamp(want[i], 0.0, 1.0), 1e-9);
  double diff = 0;
  for (int i = 0; i < 3; ++i) diff += std::fabs(got_p3[i] - got_srgb[i]);
  EXPECT_GT(diff, 0.01);  // P3 values differ from sRGB ones
  cmsDeleteTransform(t);
  cmsCloseProfile(p3);
}

TEST_F(IccWithProfile, CmykPixelsMatchLittleCms) {
  const std::uint8_t src[8] = {0, 0, 0, 0, 255, 128, 0, 30};
  std::uint8_t got[8] = {}, want[6] = {};
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(referee_cmyk, TYPE_CMYK_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  cmsDoTransform(t, src, want, 2);
  // Parses the profile anew from the loaded bytes, since the pixel functions take a parsed profile
  // and not a CmykProfile.
  auto parsed = colr::parse_icc_profile(profile->bytes.data(), profile->bytes.size());
  ASSERT_TRUE(colr::icc_transform_pixels(parsed.get(), colr::kPixelCmyk8, colr::kPixelRgba8, 2, src, got));
  for (int p = 0; p < 2; ++p) {
    // The result has four bytes per pixel and the referee three, hence the two strides. The 8-bit
    // values must agree exactly, and the added alpha is opaque.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(got[p * 4 + c], want[p * 3 + c]);
    EXPECT_EQ(got[p * 4 + 3], 255);
  }
  // CMYK samples have no meaning without a profile, so null is refused here, although for RGB
  // samples it stands for sRGB.
  EXPECT_FALSE(colr::icc_transform_pixels(nullptr, colr::kPixelCmyk8, colr::kPixelRgba8, 2, src, got));
  // Also refused: RGB samples against a CMYK profile, with CMYK as the destination format.
  EXPECT_FALSE(colr::icc_transform_pixels(parsed.get(), colr::kPixelRgb8, colr::kPixelCmyk8, 1, src, got));
  cmsDeleteTransform(t);
  cmsCloseProfile(srgb);
}

TEST(Icc, SrgbPixelsKeepValuesAndAlpha) {
  const std::uint8_t rgb[6] = {10, 200, 30, 255, 0, 128};
  std::uint8_t out[8] = {};
  // A null profile of length 0 means the samples are already sRGB. The conversion may still move a
  // value by one level through rounding.
  ASSERT_TRUE(colr::icc_transform_bytes(nullptr, 0, colr::kPixelRgb8, colr::kPixelRgba8, 2, rgb, out));
  for (int p = 0; p < 2; ++p) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[p * 4 + c], rgb[p * 3 + c], 1);
    EXPECT_EQ(out[p * 4 + 3], 255);
  }
  const std::uint8_t rgba[4] = {1, 2, 3, 77};
  std::uint8_t o2[4] = {};
  ASSERT_TRUE(colr::icc_transform_bytes(nullptr, 0, colr::kPixelRgba8, colr::kPixelRgba8, 1, rgba, o2));
  // Alpha from the source is carried over unchanged; only formats without alpha get an opaque one,
  // 255 for bytes and 1.0 for floats.
  EXPECT_EQ(o2[3], 77);
  const float f[3] = {0.5f, 0.25f, 1.0f};
  float fo[4] = {};
  ASSERT_TRUE(colr::icc_transform_pixels(nullptr, colr::kPixelRgbF32, colr::kPixelRgbaF32, 1, f, fo));
  EXPECT_NEAR(fo[0], 0.5f, 1e-3);
  EXPECT_EQ(fo[3], 1.0f);
  // 9 is not an accepted pixel format, and the call returns false instead of guessing a layout.
  EXPECT_FALSE(colr::icc_transform_pixels(nullptr, 9, colr::kPixelRgba8, 1, rgb, out));
  // Ten bytes cannot hold even the 128-byte ICC header, so parsing fails and the call reports it.
  const std::uint8_t junk[10] = {1, 2, 3};
  EXPECT_FALSE(colr::icc_transform_bytes(junk, sizeof junk, colr::kPixelRgb8, colr::kPixelRgba8, 1, rgb, out));
}

TEST(Icc, ColorToRgbChecksTheProfileSpace) {
  auto srgb_bytes = save_profile(cmsCreate_sRGBProfile());
  auto srgb = colr::parse_icc_profile(srgb_bytes.data(), srgb_bytes.size());
  ASSERT_TRUE(srgb);
  EXPECT_EQ(srgb->data_space(), "RGB ");
  const double red[3] = {1, 0, 0};
  double rgb[3];
  ASSERT_TRUE(colr::icc_color_to_rgb(srgb.get(), red, 3, colr::kOutputSrgb, rgb));
  EXPECT_NEAR(rgb[0], 1, 1e-3);
  EXPECT_NEAR(rgb[1], 0, 1e-3);
  // The component count must match the profile's colour space, so an RGB profile takes three and
  // nothing else. For a count of 4 the refusal has to come before the values are read, since the
  // array holds only three.
  EXPECT_FALSE(colr::icc_color_to_rgb(srgb.get(), red, 2, colr::kOutputSrgb, rgb));
  EXPECT_FALSE(colr::icc_color_to_rgb(srgb.get(), red, 1, colr::kOutputSrgb, rgb));  // not gray
  EXPECT_FALSE(colr::icc_color_to_rgb(srgb.get(), red, 4, colr::kOutputSrgb, rgb));  // not CMYK

  auto lab_bytes = save_profile(cmsCreateLab4Profile(nullptr));
  auto lab = colr::parse_icc_profile(lab_bytes.data(), lab_bytes.size());
  ASSERT_TRUE(lab);
  const double lab_white[3] = {1, 0.5, 0.5};  // normalised L*=100, a*=b*=0
  ASSERT_TRUE(colr::icc_color_to_rgb(lab.get(), lab_white, 3, colr::kOutputSrgb, rgb));
  EXPECT_GT(rgb[0], 0.95);

  // Gamma 1.0 makes a linear gray profile in which 0 is black.
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.0);
  auto gray_bytes = save_profile(cmsCreateGrayProfile(cmsD50_xyY(), gamma));
  cmsFreeToneCurve(gamma);
  auto gray = colr::parse_icc_profile(gray_bytes.data(), gray_bytes.size());
  const double mid[1] = {std::nan("")};
  ASSERT_TRUE(colr::icc_color_to_rgb(gray.get(), mid, 1, colr::kOutputSrgb, rgb));  // NaN reads as 0
  EXPECT_NEAR(rgb[0], 0, 1e-3);
  // A null pointer is refused whatever length is claimed, and so is a length of 0 with a valid
  // pointer; both return null.
  EXPECT_EQ(colr::parse_icc_profile(nullptr, 10), nullptr);
  EXPECT_EQ(colr::parse_icc_profile(srgb_bytes.data(), 0), nullptr);
}

TEST(Icc, SearchSkipsUnusableCandidates) {
  if (!fs::exists(cmyk_path())) GTEST_SKIP() << "no Ghostscript CMYK profile installed";
  TempDir dir;
  // An RGB profile, a file too short, a 'CMYK' header over RGB tags (no A2B), then a real one.
  auto rgb = save_profile(cmsCreate_sRGBProfile());
  write_file(dir.path() / "rgb.icc", rgb);
  write_file(dir.path() / "short.icc", {1, 2, 3});
  auto fake = rgb;
  // Bytes 16 to 19 of an ICC header name the data colour space. Changing only these makes the file
  // claim CMYK while its tags still describe RGB.
  std::memcpy(fake.data() + 16, "CMYK", 4);
  write_file(dir.path() / "fake.icc", fake);
  auto p = colr::load_cmyk_profile({(dir.path() / "missing.icc").string(), (dir.path() / "rgb.icc").string(),
                                    (dir.path() / "short.icc").string(), (dir.path() / "fake.icc").string(),
                                    cmyk_path()});
  ASSERT_TRUE(p->loaded);
  // The real profile comes last, so reaching it shows that each earlier candidate was passed over
  // without ending the search.
  EXPECT_EQ(p->path, cmyk_path());
  EXPECT_EQ(p->bytes.size(), fs::file_size(cmyk_path()));
  // With no usable candidate the result is still an object, with loaded false, and conversions
  // through it return false.
  auto none = colr::load_cmyk_profile({(dir.path() / "rgb.icc").string()});
  EXPECT_FALSE(none->loaded);
  const double c[4] = {0, 0, 0, 0};
  double out[4];
  EXPECT_FALSE(colr::icc_cmyk_to_rgb(*none, c, colr::kOutputSrgb, out));
  EXPECT_FALSE(colr::icc_rgb_to_cmyk(*none, c, out));
}

TEST(Icc, FolderScreeningAndOrder) {
  if (!fs::exists(cmyk_path())) GTEST_SKIP() << "no Ghostscript CMYK profile installed";
  TempDir dir;
  const auto cmyk = read_all(cmyk_path());
  auto rgb = save_profile(cmsCreate_sRGBProfile());
  write_file(dir.path() / "b.icc", cmyk);
  write_file(dir.path() / "A.icc", cmyk);
  write_file(dir.path() / "Coated.ICM", cmyk);
  // The same valid profile is written under several names, so for these files only the name can
  // decide whether they are listed.
  write_file(dir.path() / "x.icc", cmyk);
  write_file(dir.path() / ".icc", cmyk);
  write_file(dir.path() / "notes.txt", cmyk);
  write_file(dir.path() / "srgb.icc", rgb);
  write_file(dir.path() / "sub" / "deeper" / "z.icc", cmyk);
  // A folder with a profile's extension must not be listed as a file.
  fs::create_directories(dir.path() / "Profiles.icc");
  auto got = colr::system_color_candidates(dir.path().string());
  std::vector<std::string> names;
  for (const auto& g : got) names.push_back(fs::path(g).lexically_relative(dir.path()).string());
  // The extension matches in either case, subfolders are searched and names sort without regard to
  // case; a case-sensitive sort would put Coated.ICM before b.icc. Left out are the bare .icc, the
  // .txt file, the RGB profile and the folder.
  EXPECT_EQ(names, (std::vector<std::string>{"A.icc", "b.icc", "Coated.ICM", "sub/deeper/z.icc", "x.icc"}));
  EXPECT_TRUE(colr::system_color_candidates((dir.path() / "nowhere").string()).empty());
}

TEST(Icc, CandidateOrderFromEnvironment) {
  // An empty variable counts as unset, so the first candidate comes from the assets folder.
  setenv("VELO_CMYK_ICC", "", 1);
  setenv("VELO_ASSETS_DIR", "/opt/velo-assets", 1);
  auto c = colr::cmyk_profile_candidates();
  ASSERT_GE(c.size(), 2u);
  EXPECT_EQ(c[0], "/opt/velo-assets/color/cmyk.icc");
  EXPECT_EQ(c[1], colr::module_directory() + "assets/color/cmyk.icc");
  setenv("VELO_CMYK_ICC", "/x/forced.icc", 1);
  c = colr::cmyk_profile_candidates();
  // A non-empty VELO_CMYK_ICC moves ahead of the assets folders.
  EXPECT_EQ(c[0], "/x/forced.icc");
  // The environment belongs to the whole process, so values left here would steer the profile
  // search in tests that run later.
  unsetenv("VELO_CMYK_ICC");
  unsetenv("VELO_ASSETS_DIR");
  EXPECT_FALSE(colr::module_directory().empty());
  // Callers append relative paths directly, as the check of c[1] does, so the trailing slash is
  // part of the contract.
  EXPECT_EQ(colr::module_directory().back(), '/');
}

TEST(Icc, ReadFileBytesBounds) {
  TempDir dir;
  std::vector<std::uint8_t> out;
  EXPECT_FALSE(colr::read_file_bytes((dir.path() / "none").string(), &out, 100));
  // An empty file counts as a failure, just like a missing one.
  write_file(dir.path() / "empty", {});
  EXPECT_FALSE(colr::read_file_bytes((dir.path() / "empty").string(), &out, 100));
  write_file(dir.path() / "five", {1, 2, 3, 4, 5});
  // The last argument caps the bytes read. A longer file is not an error: five bytes with a cap of
  // 3 give the first three and true.
  ASSERT_TRUE(colr::read_file_bytes((dir.path() / "five").string(), &out, 3));
  EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_FALSE(colr::read_file_bytes(dir.path().string(), &out, 3));  // a folder
}

}  // namespace

namespace {

TEST(Icc, ProcessProfileIsFoundOnce) {
  if (!fs::exists(cmyk_path()) && !std::getenv("VELO_CMYK_ICC")) GTEST_SKIP() << "no CMYK profile installed";
  const colr::CmykProfile& p = colr::cmyk_profile();
  EXPECT_TRUE(p.loaded);
  // Equal addresses show that the second call returns the same object and does not load another.
  EXPECT_EQ(&p, &colr::cmyk_profile());
  // The default converter uses it: CMYK white is paper white, with no fallback counted.
  colr::Converter conv;
  colr::ColorSpec s;
  s.family = colr::SpecFamily::Cmyk;
  s.comps = {0, 0, 0, 0};
  std::uint32_t v = 0;
  conv.convert(s, &v);
  // Paper white need not map to exactly 255, so the test asks only for a light value.
  EXPECT_GE(colr::rgba_r(v), 240);
  EXPECT_EQ(conv.stats().fallbacks, 0u);
}

TEST(Icc, ProcessProfileSearchBegunOnAThreadIsTheSearchsOwn) {
  // The search begun early, asked for again and used from other threads meanwhile, ends in the
  // one profile a search of its own finds, converting as that one does.
  if (!fs::exists(cmyk_path()) && !std::getenv("VELO_CMYK_ICC")) GTEST_SKIP() << "no CMYK profile installed";
  std::vector<std::thread> threads;
  std::vector<const colr::CmykProfile*> seen(4, nullptr);
  // Each thread starts the search and asks for its result at once, so a call may arrive while
  // another thread's search is still running. The slots exist beforehand and each thread writes
  // only its own.
  for (std::size_t k = 0; k < seen.size(); ++k) {
    threads.emplace_back([&seen, k] {
      colr::prepare_cmyk_profile();
      seen[k] = &colr::cmyk_profile();
    });
  }
  colr::prepare_cmyk_profile();
  const colr::CmykProfile& p = colr::cmyk_profile();
  // The slots may be read only after the threads have been joined.
  for (auto& th : threads) th.join();
  for (const colr::CmykProfile* q : seen) EXPECT_EQ(q, &p);
  // A separate search over the same candidates gives a second object, so path, bytes and tables
  // are compared by value.
  const auto own = colr::load_cmyk_profile(colr::cmyk_profile_candidates());
  ASSERT_TRUE(own->loaded);
  ASSERT_TRUE(p.loaded);
  EXPECT_EQ(p.path, own->path);
  EXPECT_EQ(p.bytes, own->bytes);
  EXPECT_EQ(p.has_b2a, own->has_b2a);
  const double cmyk[4] = {0.3, 0.6, 0.1, 0.2};
  double a[3], b[3];
  // This overload takes no profile, and its result must equal the conversion through the
  // separately loaded one exactly, without a tolerance.
  ASSERT_TRUE(colr::icc_cmyk_to_rgb(cmyk, colr::kOutputSrgb, a));
  ASSERT_TRUE(colr::icc_cmyk_to_rgb(*own, cmyk, colr::kOutputSrgb, b));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a[i], b[i]);
}

}  // namespace

namespace {

TEST_F(IccWithProfile, PixelRowsFromManyThreadsShareTransforms) {
  // Rows of CMYK samples as an image decoder hands them over, from several threads at once,
  // through the profile given as bytes each time.
  std::vector<std::uint8_t> row(256 * 4);
  // Cyan rises from 0 to 255 while black falls from 255 to 0, so the 256 pixels all differ;
  // magenta and yellow stay 0.
  for (int i = 0; i < 256; ++i) {
    row[static_cast<std::size_t>(i) * 4 + 0] = static_cast<std::uint8_t>(i);
    row[static_cast<std::size_t>(i) * 4 + 3] = static_cast<std::uint8_t>(255 - i);
  }
  // The reference row is converted before any thread starts, so it cannot be affected by
  // concurrent use.
  std::vector<std::uint8_t> want(256 * 4);
  ASSERT_TRUE(colr::icc_transform_bytes(profile->bytes.data(), profile->bytes.size(), colr::kPixelCmyk8,
                                        colr::kPixelRgba8, 256, row.data(), want.data()));
  // Counted atomically and checked once after the join. A refused conversion counts the same as a
  // wrong row.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      std::vector<std::uint8_t> got(256 * 4);
      // Four threads of 200 rows make 800 conversions through the same profile bytes, each thread
      // writing to its own buffer.
      for (int r = 0; r < 200; ++r) {
        if (!colr::icc_transform_bytes(profile->bytes.data(), profile->bytes.size(), colr::kPixelCmyk8,
                                       colr::kPixelRgba8, 256, row.data(), got.data()) ||
            got != want)
          ++mismatches;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
