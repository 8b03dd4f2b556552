/*
 * Converts colours and pixel rows between ICC colour spaces through Little CMS, and finds the CMYK
 * profile on disk that the ink conversions use. An IccProfile owns a Little CMS handle and builds
 * its transforms on demand, keeping them under a lock and handing out borrowed pointers. The CMYK
 * side gathers candidate paths in order of priority, loads the first usable one once per process,
 * and makes its less common transforms on first use. Embedded profiles go through transform_to,
 * either for a single colour or for rows of pixels. Failures come back as null or false, which
 * leaves the choice of a fallback to the caller.
 */
#include "pdf/colour/icc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include <lcms2.h>

#include "foundation/perf_trace.h"
#include "foundation/threads.h"
#include "pdf/colour/function.h"
#include "pdf/colour/limits.h"

namespace colr {
namespace {

// Components handed to Little CMS unclamped are still kept finite: its float paths convert to
// integers internally in places.
double finite_or_zero(double v, double bound = 1e6) {
  // NaN is the one value unequal to itself. It has to go before std::clamp, which would pass it
  // through; infinities become plus or minus bound.
  if (!(v == v)) return 0;
  return std::clamp(v, -bound, bound);
}

// Only the name is folded to lower case, so suffix must be given in lower case.
bool ieq_suffix(const std::string& name, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  if (name.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char c = name[name.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

bool iless(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    int x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string join(const std::string& dir, const std::string& tail) {
  if (dir.empty()) return tail;
  return dir.back() == '/' ? dir + tail : dir + "/" + tail;
}

// An ICC header holds the signature of the data colour space at bytes 16 to 19. The size test
// comes first so that the comparison stays inside the buffer.
bool header_says_cmyk(const std::vector<std::uint8_t>& b) {
  return b.size() >= limits::kIccHeaderBytes && std::memcmp(b.data() + 16, "CMYK", 4) == 0;
}

// The caller owns the returned handle, which is null when Little CMS cannot build the profile.
cmsHPROFILE new_target_handle(OutputSpace target) {
  if (target == kOutputSrgb) return cmsCreate_sRGBProfile();
  // Display P3: P3 primaries, D65 white, the sRGB transfer function.
  const cmsCIExyY white = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
  // Parametric type 4 is (a*x + b)^g from x = d upwards and c*x below it, with the values in the
  // order g, a, b, c, d. For x = 0.5 this gives ((0.5 + 0.055) / 1.055)^2.4, about 0.214.
  const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, params);
  if (!curve) return nullptr;
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
  // The profile holds its own copies of the curves. One curve stands for the three channels, so it
  // is freed once.
  cmsFreeToneCurve(curve);
  return p;
}

// Perceptual when the profile has the table for it, else relative colorimetric.
cmsUInt32Number intent_for(cmsHPROFILE p, cmsTagSignature perceptual_tag) {
  // Callers pass the A2B0 tag when the profile is the source of the transform and the B2A0 tag
  // when it is the destination.
  return cmsIsTag(p, perceptual_tag) ? INTENT_PERCEPTUAL : INTENT_RELATIVE_COLORIMETRIC;
}

struct TransformDeleter {
  void operator()(void* t) const {
    if (t) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(t));
  }
};
using TransformPtr = std::unique_ptr<void, TransformDeleter>;

TransformPtr make_transform(cmsHPROFILE in, cmsUInt32Number in_fmt, cmsHPROFILE out, cmsUInt32Number out_fmt,
                            cmsUInt32Number intent, cmsUInt32Number flags = 0) {
  if (!in || !out) return TransformPtr();
  // Without the one-pixel cache a transform keeps no state between calls, which lets several
  // threads run the same one.
  return TransformPtr(cmsCreateTransform(in, in_fmt, out, out_fmt, intent, flags | cmsFLAGS_NOCACHE));
}

// Runs a transform over any number of pixels (Little CMS counts them in 32 bits).
void run_transform(void* t, const void* src, void* dst, std::size_t count, std::size_t src_bpp, std::size_t dst_bpp) {
  // Chunks of 16,777,216 pixels fit the 32-bit count: 40,000,000 pixels run as two full chunks and
  // one of 6,445,568. The bpp arguments are bytes per pixel and must match the transform's
  // formats, or the pointers drift.
  constexpr std::size_t kChunk = std::size_t{1} << 24;
  const auto* s = static_cast<const std::uint8_t*>(src);
  auto* d = static_cast<std::uint8_t*>(dst);
  while (count) {
    const std::size_t n = std::min(count, kChunk);
    cmsDoTransform(static_cast<cmsHTRANSFORM>(t), s, d, static_cast<cmsUInt32Number>(n));
    s += n * src_bpp;
    d += n * dst_bpp;
    count -= n;
  }
}

}  // namespace

// -- IccProfile

struct IccProfile::Cache {
  // The first four fields are the lookup key. The intent is not among them because it follows from
  // the profile itself.
  struct Entry {
    std::uint32_t in_format, out_format, flags;
    OutputSpace target;
    TransformPtr transform;  // may be null: a failure is remembered too
  };
  // Guards entries, not the transforms, which run after the lock is released.
  std::mutex mu;
  std::vector<Entry> entries;
};

// Distinct (format, target, flags) combinations come from a fixed set of call sites and stay
// far below this; entries are never evicted, since a transform may be running on another thread.
constexpr std::size_t kTransformCacheEntries = 64;

IccProfile::IccProfile(void* handle) : handle_(handle), cache_(std::make_unique<Cache>()) {}

IccProfile::~IccProfile() {
  cache_.reset();  // transforms before the profile
  if (handle_) cmsCloseProfile(static_cast<cmsHPROFILE>(handle_));
}

// Returns a borrowed transform that lives as long as this profile, or null on failure. The lock is
// held while a transform is built, so two threads asking for the same one do not build it twice.
void* IccProfile::transform_to(std::uint32_t in_format, OutputSpace target, std::uint32_t out_format,
                               std::uint32_t flags) const {
  // Any value other than kOutputSrgb is folded to Display P3 before the lookup, so it cannot
  // create a further key.
  target = target == kOutputSrgb ? kOutputSrgb : kOutputDisplayP3;
  std::lock_guard<std::mutex> lock(cache_->mu);
  for (const auto& e : cache_->entries)
    if (e.in_format == in_format && e.out_format == out_format && e.flags == flags && e.target == target)
      return e.transform.get();
  if (cache_->entries.size() >= kTransformCacheEntries) return nullptr;
  auto h = static_cast<cmsHPROFILE>(handle_);
  // The target profile is closed when this method returns; Little CMS allows that once the
  // transform exists.
  auto dst = icc_new_target_profile(target);
  TransformPtr t;
  if (dst)
    t = make_transform(h, in_format, static_cast<cmsHPROFILE>(dst->handle()), out_format,
                       intent_for(h, cmsSigAToB0Tag), flags);
  // Growing the vector moves the owning pointers but not the transforms, so pointers returned
  // earlier stay valid. A null result is stored as well, and the same request is then not tried
  // again.
  cache_->entries.push_back({in_format, out_format, flags, target, std::move(t)});
  return cache_->entries.back().transform.get();
}

// Takes ownership of handle; a null handle gives a null profile.
std::unique_ptr<IccProfile> make_owned_profile(void* handle) {
  if (!handle) return nullptr;
  return std::unique_ptr<IccProfile>(new IccProfile(handle));
}

std::unique_ptr<IccProfile> IccProfile::parse(const std::uint8_t* data, std::size_t size) {
  // Little CMS takes the size as 32 bits, so a larger one would be cut short by the cast.
  if (!data || size == 0 || size > 0xFFFFFFFFu) return nullptr;
  // Little CMS copies the block when it opens it for reading, so the caller may free data
  // afterwards.
  return make_owned_profile(cmsOpenProfileFromMem(data, static_cast<cmsUInt32Number>(size)));
}

std::string IccProfile::data_space() const {
  const cmsUInt32Number sig = cmsGetColorSpace(static_cast<cmsHPROFILE>(handle_));
  std::string s(4, ' ');
  // Unpacks the signature from its high byte down, so 0x434D594B reads "CMYK". Shorter names keep
  // their padding, as in "Lab " with a trailing space.
  for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((sig >> (24 - 8 * i)) & 0xFF);
  return s;
}

int IccProfile::channels() const {
  return static_cast<int>(cmsChannelsOf(cmsGetColorSpace(static_cast<cmsHPROFILE>(handle_))));
}

std::unique_ptr<IccProfile> parse_icc_profile(const std::uint8_t* data, std::size_t size) {
  return IccProfile::parse(data, size);
}

std::unique_ptr<IccProfile> icc_new_target_profile(OutputSpace target) {
  return make_owned_profile(new_target_handle(target == kOutputSrgb ? kOutputSrgb : kOutputDisplayP3));
}

// Both profiles are built on the first call and shared from then on, unlike
// icc_new_target_profile, which makes a new one per call. The caller must not delete the result,
// which is null if the build failed.
const IccProfile* rgb_target_profile(OutputSpace target) {
  static const std::unique_ptr<IccProfile> srgb = icc_new_target_profile(kOutputSrgb);
  static const std::unique_ptr<IccProfile> p3 = icc_new_target_profile(kOutputDisplayP3);
  return target == kOutputSrgb ? srgb.get() : p3.get();
}

// -- CmykProfile

struct CmykProfile::Transforms {
  // Slot 0 is filled by load_cmyk_profile before the object is shared. Slot 1 stays null until
  // to_rgb_for needs it.
  TransformPtr to_rgb[2];  // CMYK (0..100) to RGB doubles, per target
  TransformPtr from_srgb;  // sRGB doubles to CMYK (0..100)
  // The Display P3 transform and the one from sRGB are made on first use: pages are drawn for
  // sRGB and seldom ask for ink amounts, and making a transform is a good part of a CMYK page's
  // start.
  std::once_flag p3_once;
  std::once_flag from_srgb_once;
  cmsHPROFILE cmyk = nullptr;  // the profile's handle, kept by the CmykProfile
  // Both intents are worked out at load time and kept for the transforms that are made later.
  cmsUInt32Number a2b_intent = 0;
  cmsUInt32Number b2a_intent = 0;
  void* to_rgb_for(OutputSpace target) {
    if (target == kOutputSrgb) return to_rgb[0].get();
    // Threads that arrive during the build wait for it and then see the finished pointer. A failed
    // build leaves null and is not repeated.
    std::call_once(p3_once, [this] {
      if (auto dst = icc_new_target_profile(kOutputDisplayP3))
        to_rgb[1] = make_transform(cmyk, TYPE_CMYK_DBL, static_cast<cmsHPROFILE>(dst->handle()), TYPE_RGB_DBL, a2b_intent);
    });
    return to_rgb[1].get();
  }
  // Here the CMYK profile is the destination, so its B2A table and b2a_intent apply. The result is
  // null if the transform cannot be made.
  void* from_srgb_transform() {
    std::call_once(from_srgb_once, [this] {
      if (auto src = icc_new_target_profile(kOutputSrgb))
        from_srgb = make_transform(static_cast<cmsHPROFILE>(src->handle()), TYPE_RGB_DBL, cmyk, TYPE_CMYK_DBL, b2a_intent);
    });
    return from_srgb.get();
  }
};

CmykProfile::CmykProfile() = default;
CmykProfile::~CmykProfile() = default;

// -- Files and folders

bool read_file_bytes(const std::string& path, std::vector<std::uint8_t>* out, std::size_t max_bytes) {
  out->clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // The size limit applies to the whole file even when max_bytes asks for a prefix, so a header
  // probe refuses the same oversized files as a full read. Empty files and anything but a regular
  // file are refused too.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      static_cast<std::uint64_t>(st.st_size) > limits::kIccMaxFileBytes) {
    ::close(fd);
    return false;
  }
  // A file longer than max_bytes is not an error: its first max_bytes bytes are returned.
  out->resize(std::min(max_bytes, static_cast<std::size_t>(st.st_size)));
  std::size_t got = 0;
  while (got < out->size()) {
    const std::size_t want = std::min<std::size_t>(out->size() - got, std::size_t{1} << 20);
    const ssize_t n = ::read(fd, out->data() + got, want);
    // A signal interrupted the call before any data arrived, so the read is repeated.
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file became shorter after fstat. The partial content is dropped, so on
    // success out holds the full length asked for.
    if (n <= 0) {
      out->clear();
      ::close(fd);
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return true;
}

// Returns the executable's folder with its trailing slash, or an empty string on failure.
std::string module_directory() {
  std::vector<char> buf(260);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {};
    // readlink cuts a long path without reporting it and adds no terminator, so a completely
    // filled buffer counts as cut and the size is doubled. It grows 260, 520 and so on up to
    // 66,560, the last size tried.
    if (static_cast<std::size_t>(n) < buf.size()) {
      std::string path(buf.data(), static_cast<std::size_t>(n));
      const std::size_t slash = path.rfind('/');
      return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    }
    if (buf.size() > (std::size_t{1} << 16)) return {};
    buf.resize(buf.size() * 2);
  }
}

// Lists the user's folders before the system-wide ones, which sets the search order. Duplicates
// are found by comparing text, so the first position of a folder counts.
std::vector<std::string> system_color_directories() {
  std::vector<std::string> dirs;
  auto add = [&](const std::string& d) {
    if (!d.empty() && std::find(dirs.begin(), dirs.end(), d) == dirs.end()) dirs.push_back(d);
  };
  const std::string home = env("HOME");
  std::string data_home = env("XDG_DATA_HOME");
  if (data_home.empty() && !home.empty()) data_home = join(home, ".local/share");
  if (!data_home.empty()) add(join(data_home, "color/icc/"));
  if (!home.empty()) add(join(home, ".color/icc/"));
  std::string data_dirs = env("XDG_DATA_DIRS");
  if (data_dirs.empty()) data_dirs = "/usr/local/share:/usr/share";
  std::size_t start = 0;
  // Splits at the colons and skips empty or relative parts: "/a::b:/c/" yields "/a/color/icc/" and
  // "/c/color/icc/".
  while (start <= data_dirs.size()) {
    const std::size_t colon = data_dirs.find(':', start);
    const std::string d = data_dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!d.empty() && d[0] == '/') add(join(d, "color/icc/"));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return dirs;
}

std::vector<std::string> system_color_candidates(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<std::string> kept;  // relative paths
  std::error_code ec;
  // A folder that does not exist sets ec and gives an empty list, so callers need not check for it
  // first.
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return {};
  std::size_t seen = 0;
  const fs::recursive_directory_iterator end;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    // Directories and unrelated files count as well, which bounds the time spent in a very large
    // tree.
    if (++seen > limits::kIccMaxFolderEntries) break;
    const fs::directory_entry& e = *it;
    std::error_code e2;
    if (e.is_directory(e2)) {
      // Entries directly in folder have depth 0. A directory at the limit is seen but not entered.
      if (it.depth() >= limits::kIccFolderDepth) it.disable_recursion_pending();
      continue;
    }
    const std::string name = e.path().filename().string();
    if (name.size() <= 4 || !(ieq_suffix(name, ".icc") || ieq_suffix(name, ".icm"))) continue;
    std::vector<std::uint8_t> head;
    // Reads only the header, so files for other colour spaces are dropped without loading them.
    if (!read_file_bytes(e.path().string(), &head, limits::kIccHeaderBytes)) continue;
    if (head.size() != limits::kIccHeaderBytes || !header_says_cmyk(head)) continue;
    kept.push_back(e.path().lexically_relative(folder).string());
  }
  // Directory iteration has no defined order. The sort settles which profile load_cmyk_profile
  // tries first.
  std::sort(kept.begin(), kept.end(), iless);
  std::vector<std::string> out;
  out.reserve(kept.size());
  for (const auto& rel : kept) out.push_back(join(folder, rel));
  return out;
}

// The order is the priority: the explicit path, the assets folder, the folder beside the
// executable, then the system folders. An explicit path that turns out to be unusable does not
// stop the search, since the loader moves on to the next entry.
std::vector<std::string> cmyk_profile_candidates() {
  std::vector<std::string> out;
  const std::string forced = env("VELO_CMYK_ICC");
  if (!forced.empty()) out.push_back(forced);
  const std::string assets = env("VELO_ASSETS_DIR");
  if (!assets.empty()) out.push_back(join(assets, "color/cmyk.icc"));
  const std::string exe_dir = module_directory();
  if (!exe_dir.empty()) out.push_back(join(exe_dir, "assets/color/cmyk.icc"));
  for (const auto& dir : system_color_directories())
    for (auto& p : system_color_candidates(dir)) out.push_back(std::move(p));
  return out;
}

// Never returns null: if no candidate passes, the result has loaded == false and the conversions
// refuse it. A candidate is taken only after its CMYK to sRGB transform has been built.
std::unique_ptr<CmykProfile> load_cmyk_profile(const std::vector<std::string>& candidates) {
  auto inst = std::make_unique<CmykProfile>();
  for (const std::string& path : candidates) {
    std::vector<std::uint8_t> bytes;
    if (!read_file_bytes(path, &bytes, limits::kIccMaxFileBytes) || !header_says_cmyk(bytes)) continue;
    auto profile = IccProfile::parse(bytes.data(), bytes.size());
    // The header bytes matched already; this asks the parsed profile, which also has to open.
    if (!profile || cmsGetColorSpace(static_cast<cmsHPROFILE>(profile->handle())) != cmsSigCmykData) continue;
    auto h = static_cast<cmsHPROFILE>(profile->handle());
    // One of the two device-to-PCS tables, perceptual or relative colorimetric, must be present to
    // turn ink into colour.
    if (!cmsIsTag(h, cmsSigAToB0Tag) && !cmsIsTag(h, cmsSigAToB1Tag)) continue;
    auto t = std::make_unique<CmykProfile::Transforms>();
    const cmsUInt32Number a2b_intent = intent_for(h, cmsSigAToB0Tag);
    if (auto dst = icc_new_target_profile(kOutputSrgb))
      t->to_rgb[0] = make_transform(h, TYPE_CMYK_DBL, static_cast<cmsHPROFILE>(dst->handle()), TYPE_RGB_DBL, a2b_intent);
    t->cmyk = h;
    t->a2b_intent = a2b_intent;
    if (!t->to_rgb[kOutputSrgb]) continue;  // the A2B table is unusable
    // Meaningful only together with has_b2a, which is tested before the reverse transform is
    // requested.
    t->b2a_intent = intent_for(h, cmsSigBToA0Tag);
    inst->bytes = std::move(bytes);
    // Moving the pointer leaves the IccProfile where it is, so h and the copy in t->cmyk stay
    // valid.
    inst->profile = std::move(profile);
    inst->has_b2a = cmsIsTag(h, cmsSigBToA0Tag) || cmsIsTag(h, cmsSigBToA1Tag);
    inst->transforms = std::move(t);
    inst->path = path;
    inst->loaded = true;
    break;
  }
  return inst;
}

// The first call searches the disk, and threads calling meanwhile wait for it. Later calls return
// the same object, including one with loaded == false, so a profile installed afterwards is not
// noticed by this process.
const CmykProfile& cmyk_profile() {
  // Kept to the process's end and never destroyed: a search begun early on a thread of its own
  // may still be running while the process exits.
  static const CmykProfile* const instance = [] {
    auto p = load_cmyk_profile(cmyk_profile_candidates());
    // Which profile was taken is a diagnostic: only the trace switch prints it.
    if (!velo::perf_mirror_wanted(std::getenv("LUMO_PERF_STDOUT"))) return p.release();
    if (p->loaded) {
      // The literal is split before CMYK because a hex escape takes in all the hex digits that
      // follow it, and C is one.
      std::fprintf(stderr, "[color] profilo CMYK: %s (%zu byte, B2A %s \xE2\x86\x92 RGB\xE2\x86\x92" "CMYK %s)\n",
                   p->path.c_str(), p->bytes.size(), p->has_b2a ? "s\xC3\xAC" : "no",
                   p->has_b2a ? "disponibile" : "NON disponibile");
    } else {
      std::string folders;
      for (const auto& d : system_color_directories()) folders += (folders.empty() ? "" : ", ") + d + "*.ic[cm]";
      std::fprintf(stderr,
                   "[color] nessun profilo CMYK trovato (VELO_CMYK_ICC, assets/color/cmyk.icc, %s): "
                   "CMYK\xE2\x87\x84RGB torna false e il motore user\xC3\xA0 le formule naive, contandole\n",
                   folders.c_str());
    }
    return p.release();
  }();
  return *instance;
}

// Starts the search without waiting for it. A later cmyk_profile() call finds the result ready or
// waits for the rest of the search. Repeated calls do nothing, even if the thread could not be
// started.
void prepare_cmyk_profile() {
  static std::once_flag once;
  std::call_once(once, [] {
    try {
      std::thread([] {
        velo::name_this_thread("velo-cmyk");
        cmyk_profile();
      }).detach();
    } catch (const std::exception&) {
      // No thread to spare: the first use runs the search as before.
    }
  });
}

// -- Conversions through the output profile

bool icc_cmyk_to_rgb_many(const CmykProfile& p, const double* cmyk, std::size_t count, OutputSpace target,
                          double* rgb) {
  if (!cmyk || !rgb || !p.loaded || !p.transforms) return false;
  void* t = p.transforms->to_rgb_for(target);
  if (!t) return false;
  std::vector<double> in(count * 4);
  // Callers use 0..1 while Little CMS expects ink as 0..100 in its double format, so 0.25 goes in
  // as 25. NaN becomes 0, no ink. The copy leaves the input unchanged.
  for (std::size_t i = 0; i < count * 4; ++i) in[i] = clamp_finite(cmyk[i], 0.0, 1.0) * 100.0;
  run_transform(t, in.data(), rgb, count, 4 * sizeof(double), 3 * sizeof(double));
  for (std::size_t i = 0; i < count * 3; ++i) rgb[i] = clamp_finite(rgb[i], 0.0, 1.0);
  return true;
}

bool icc_cmyk_to_rgb(const CmykProfile& p, const double* cmyk, OutputSpace target, double* rgb) {
  return icc_cmyk_to_rgb_many(p, cmyk, 1, target, rgb);
}

bool icc_cmyk_to_rgb(const double* cmyk, OutputSpace target, double* rgb) {
  // Tested before cmyk_profile(), so a bad call does not set off the disk search.
  if (!cmyk || !rgb) return false;
  return icc_cmyk_to_rgb(cmyk_profile(), cmyk, target, rgb);
}

bool icc_rgb_to_cmyk_many(const CmykProfile& p, const double* rgb, std::size_t count, double* cmyk) {
  // A profile without a B2A table can still turn ink into RGB but not the reverse. The RGB input
  // is taken as sRGB; there is no Display P3 variant.
  if (!rgb || !cmyk || !p.loaded || !p.has_b2a || !p.transforms) return false;
  void* t = p.transforms->from_srgb_transform();
  if (!t) return false;
  std::vector<double> in(count * 3);
  for (std::size_t i = 0; i < count * 3; ++i) in[i] = clamp_finite(rgb[i], 0.0, 1.0);
  run_transform(t, in.data(), cmyk, count, 3 * sizeof(double), 4 * sizeof(double));
  // Brings the ink amounts back from 0..100 to 0..1, so 25 becomes 0.25.
  for (std::size_t i = 0; i < count * 4; ++i) cmyk[i] = clamp_finite(cmyk[i] / 100.0, 0.0, 1.0);
  return true;
}

bool icc_rgb_to_cmyk(const CmykProfile& p, const double* rgb, double* cmyk) {
  return icc_rgb_to_cmyk_many(p, rgb, 1, cmyk);
}

bool icc_rgb_to_cmyk(const double* rgb, double* cmyk) {
  if (!rgb || !cmyk) return false;
  return icc_rgb_to_cmyk(cmyk_profile(), rgb, cmyk);
}

// -- Embedded profiles

bool icc_color_to_rgb(const IccProfile* profile, const double* comps, int n, OutputSpace target, double* rgb) {
  // rgb is written only at the very end, so it is untouched whenever this returns false.
  if (!profile || !comps || !rgb || (n != 1 && n != 3 && n != 4)) return false;
  auto h = static_cast<cmsHPROFILE>(profile->handle());
  const cmsColorSpaceSignature space = cmsGetColorSpace(h);
  double out[3] = {0, 0, 0};
  if (n == 1) {
    if (space != cmsSigGrayData) return false;
    // Gray is rounded to 8 bits: 0.5 becomes 127.5 and then 128.
    const std::uint8_t g = static_cast<std::uint8_t>(std::lround(clamp_finite(comps[0], 0.0, 1.0) * 255.0));
    void* t = profile->transform_to(TYPE_GRAY_8, target, TYPE_RGB_DBL, 0);
    if (!t) return false;
    cmsDoTransform(t, &g, out, 1);
  } else if (n == 3) {
    if (space == cmsSigCmykData || cmsChannelsOf(space) != 3) return false;
    if (space == cmsSigRgbData) {
      // RGB is kept finite but not clamped to 0..1, so values outside that range reach the
      // transform and only the result is clamped.
      const double in[3] = {finite_or_zero(comps[0]), finite_or_zero(comps[1]), finite_or_zero(comps[2])};
      void* t = profile->transform_to(TYPE_RGB_DBL, target, TYPE_RGB_DBL, 0);
      if (!t) return false;
      cmsDoTransform(t, in, out, 1);
    } else {
      // Other three-component spaces (Lab, XYZ, YCbCr ...) take the components as normalised
      // device values, encoded in 16 bits.
      std::uint16_t in[3];
      // The 16-bit steps round to nearest: 0.5 becomes 32767.5 and then 32768.
      for (int i = 0; i < 3; ++i) in[i] = static_cast<std::uint16_t>(std::lround(clamp_finite(comps[i], 0.0, 1.0) * 65535.0));
      // Asks for two bytes per channel in the profile's own colour space, matching the array
      // above.
      void* t = profile->transform_to(cmsFormatterForColorspaceOfProfile(h, 2, FALSE), target, TYPE_RGB_DBL, 0);
      if (!t) return false;
      cmsDoTransform(t, in, out, 1);
    }
  } else {
    if (space != cmsSigCmykData) return false;
    double in[4];
    // Ink may exceed 0..1 here: 1.2 goes in as 120, and the bound of 10 limits the scaled value to
    // plus or minus 1000.
    for (int i = 0; i < 4; ++i) in[i] = finite_or_zero(comps[i], 10.0) * 100.0;
    void* t = profile->transform_to(TYPE_CMYK_DBL, target, TYPE_RGB_DBL, 0);
    if (!t) return false;
    cmsDoTransform(t, in, out, 1);
  }
  for (int i = 0; i < 3; ++i) rgb[i] = clamp_finite(out[i], 0.0, 1.0);
  return true;
}

namespace {

// channels leaves alpha out, while bpp, the bytes per pixel, includes it: four floats make 16.
struct KindInfo {
  cmsUInt32Number format;
  int channels;  // colour channels
  bool alpha;
  bool is_float;
  std::size_t bpp;
};

// Returns false for an unknown kind and leaves *k unwritten.
bool kind_info(int kind, KindInfo* k) {
  switch (kind) {
    case kPixelGray8: *k = {TYPE_GRAY_8, 1, false, false, 1}; return true;
    case kPixelRgb8: *k = {TYPE_RGB_8, 3, false, false, 3}; return true;
    case kPixelRgba8: *k = {TYPE_RGBA_8, 3, true, false, 4}; return true;
    case kPixelCmyk8: *k = {TYPE_CMYK_8, 4, false, false, 4}; return true;
    case kPixelRgbF32: *k = {TYPE_RGB_FLT, 3, false, true, 12}; return true;
    case kPixelRgbaF32: *k = {TYPE_RGBA_FLT, 3, true, true, 16}; return true;
    default: return false;
  }
}

// The sRGB source of pixel conversions without a profile, kept with its transforms.
const IccProfile* srgb_source_profile() {
  static const std::unique_ptr<IccProfile> p = icc_new_target_profile(kOutputSrgb);
  return p.get();
}

// Profiles given as bytes, kept parsed (with their transforms) for the next rows of the same
// image; a few entries, most recent last.
struct BytesCache {
  // Refused bytes are stored too, so a damaged profile is not parsed again for every row while its
  // entry lasts.
  struct Entry {
    std::vector<std::uint8_t> bytes;
    std::shared_ptr<IccProfile> profile;  // null when the bytes were refused
  };
  std::mutex mu;
  std::vector<Entry> entries;
};
constexpr std::size_t kBytesCacheEntries = 8;

// The lock covers the parse, so threads that bring the same bytes at once share one profile.
// Finding an entry compares the full content, with the length tested first so that memcmp stays in
// bounds.
std::shared_ptr<IccProfile> profile_for_bytes(const std::uint8_t* data, std::size_t size, bool* refused) {
  static BytesCache* cache = new BytesCache();
  std::lock_guard<std::mutex> lock(cache->mu);
  for (std::size_t i = 0; i < cache->entries.size(); ++i) {
    BytesCache::Entry& e = cache->entries[i];
    if (e.bytes.size() == size && std::memcmp(e.bytes.data(), data, size) == 0) {
      // Copied before the rotation, after which e refers to a different entry.
      std::shared_ptr<IccProfile> p = e.profile;
      // Moves the hit to the end: with A, B, C stored, a hit on A leaves B, C, A.
      std::rotate(cache->entries.begin() + static_cast<std::ptrdiff_t>(i),
                  cache->entries.begin() + static_cast<std::ptrdiff_t>(i) + 1, cache->entries.end());
      *refused = !p;
      return p;
    }
  }
  std::shared_ptr<IccProfile> p(parse_icc_profile(data, size).release());
  // The front entry is the one unused for longest. A caller still working with its profile keeps
  // it alive through the shared_ptr.
  if (cache->entries.size() >= kBytesCacheEntries) cache->entries.erase(cache->entries.begin());
  cache->entries.push_back({std::vector<std::uint8_t>(data, data + size), p});
  *refused = !p;
  return p;
}

}  // namespace

bool icc_transform_pixels(const IccProfile* profile, int src_kind, int dst_kind, std::size_t count, const void* src,
                          void* dst) {
  KindInfo s, d;
  if (!src || !dst || !kind_info(src_kind, &s) || !kind_info(dst_kind, &d) || dst_kind == kPixelCmyk8) return false;
  if (d.channels != 3) return false;  // the destination is sRGB
  const IccProfile* source = profile ? profile : srgb_source_profile();
  if (!source) return false;
  auto in = static_cast<cmsHPROFILE>(source->handle());
  const cmsColorSpaceSignature space = cmsGetColorSpace(in);
  if (src_kind == kPixelCmyk8 && space != cmsSigCmykData) return false;
  // The row must have as many colour channels as the profile: RGB pixels with a gray profile are
  // refused, for example.
  if (static_cast<int>(cmsChannelsOf(space)) != s.channels) return false;
  // The pixel layout stays; the colour space is the profile's (Lab, YCbCr ... of 3 channels).
  cmsUInt32Number in_fmt = (s.format & ~COLORSPACE_SH(31)) | COLORSPACE_SH(_cmsLCMScolorSpace(space));
  // Gray and CMYK rows keep the format from the table, including its colour-space code.
  if (s.format == TYPE_GRAY_8 || s.format == TYPE_CMYK_8) in_fmt = s.format;
  // Alpha is copied only when both layouts have it; otherwise Little CMS skips the extra channel.
  const cmsUInt32Number flags = (s.alpha && d.alpha) ? cmsFLAGS_COPY_ALPHA : 0;
  void* t = source->transform_to(in_fmt, kOutputSrgb, d.format, flags);
  if (!t) return false;
  run_transform(t, src, dst, count, s.bpp, d.bpp);
  // The transform leaves the destination's alpha bytes unwritten in this case, so they are set to
  // opaque here.
  if (d.alpha && !s.alpha) {
    auto* p = static_cast<std::uint8_t*>(dst);
    for (std::size_t i = 0; i < count; ++i) {
      if (d.is_float) {
        const float one = 1.0f;
        // Alpha follows three 4-byte floats, hence offset 12. memcpy also works when dst is not
        // aligned for float.
        std::memcpy(p + i * d.bpp + 12, &one, sizeof one);
      } else {
        p[i * d.bpp + 3] = 255;
      }
    }
  }
  return true;
}

bool icc_transform_bytes(const std::uint8_t* data, std::size_t size, int src_kind, int dst_kind, std::size_t count,
                         const void* src, void* dst) {
  // No bytes means an sRGB source. Bytes that do not parse make the call fail instead and are not
  // treated as sRGB.
  if (!data || size == 0) return icc_transform_pixels(nullptr, src_kind, dst_kind, count, src, dst);
  bool refused = false;
  // This local pointer keeps the profile alive during the transform, even if another thread pushes
  // its entry out of the cache.
  std::shared_ptr<IccProfile> p = profile_for_bytes(data, size, &refused);
  if (refused || !p) return false;
  return icc_transform_pixels(p.get(), src_kind, dst_kind, count, src, dst);
}

}  // namespace colr
