// The platform font manager over fontconfig: suffix stripping, aliases, stand-ins for Windows
// and PostScript families, style matching and its caches. The families expected here are
// those of the packages the set-up script installs (Liberation 2, URW base 35, DejaVu core).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "pdf/text/platform_font_mgr.h"
#include "pdf/text/sysfont_limits.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using pdft::FontStyle;
using pdft::PlatformFontMgr;
using pdft::StyleHint;
using Slant = FontStyle::Slant;

std::shared_ptr<PlatformFontMgr> mgr() {
  auto m = PlatformFontMgr::shared();
  EXPECT_NE(m, nullptr) << "fontconfig lists no scalable font";
  return m;
}

TEST(PlatformFontMgr, NormalizeFamilyKey) {
  EXPECT_EQ(pdft::normalize_family_key("Times New_Roman-PS"), "timesnewromanps");
  EXPECT_EQ(pdft::normalize_family_key("ÄB c"), "Äbc");  // only ASCII letters are lowered
  EXPECT_EQ(pdft::normalize_family_key(""), "");
}

TEST(PlatformFontMgr, StripStyleSuffixes) {
  struct Case {
    const char* in;
    const char* out;
    int weight;
    bool italic;
    bool stripped;
  };
  const Case cases[] = {
      {"Foo-Bold-Italic", "Foo", 700, true, true},
      {"Arial,Bold", "Arial", 700, false, true},
      {"Helvetica-BoldOblique", "Helvetica", 700, true, true},
      {"Times-Roman", "Times", 400, false, true},
      {"Font-Semi_Bold", "Font", 600, false, true},
      {"-Bold", "-Bold", 0, false, false},
      {"TimesNewRomanPS-BoldItalicMT", "TimesNewRomanPS-BoldItalicMT", 0, false, false},
      {"A-B-C-Bold-Italic", "A-B-C", 700, true, true},  // at most two suffixes
      {"X-Italic-Bold-Italic", "X-Italic", 700, true, true},
      {"Plain", "Plain", 0, false, false},
  };
  for (const auto& c : cases) {
    std::string name = c.in;
    StyleHint hint;
    EXPECT_EQ(pdft::strip_style_suffixes(name, hint), c.stripped) << c.in;
    EXPECT_EQ(name, c.out) << c.in;
    EXPECT_EQ(hint.weight, c.weight) << c.in;
    EXPECT_EQ(hint.italic, c.italic) << c.in;
  }
}

TEST(PlatformFontMgr, CombineStyle) {
  FontStyle heavy{900, 5, Slant::Upright};
  EXPECT_EQ(pdft::combine_style(heavy, {700, false}).weight, 900);
  FontStyle light{300, 5, Slant::Upright};
  EXPECT_EQ(pdft::combine_style(light, {700, false}).weight, 700);
  FontStyle italic{400, 5, Slant::Italic};
  EXPECT_EQ(pdft::combine_style(italic, {}).slant, Slant::Italic);
  FontStyle oblique{400, 5, Slant::Oblique};
  EXPECT_EQ(pdft::combine_style(oblique, {0, true}).slant, Slant::Oblique);
  EXPECT_EQ(pdft::combine_style(FontStyle{}, {400, true}).slant, Slant::Italic);
  FontStyle wild{5000, 42, Slant(7)};
  const FontStyle w = pdft::combine_style(wild, {});
  EXPECT_EQ(w.weight, 1000);
  EXPECT_EQ(w.width, 9);
  EXPECT_EQ(w.slant, Slant::Upright);
}

TEST(PlatformFontMgr, AliasTable) {
  EXPECT_STREQ(pdft::alias_for_key("helvetica"), "Arial");
  EXPECT_STREQ(pdft::alias_for_key("zadb"), "Segoe UI Symbol");
  EXPECT_STREQ(pdft::alias_for_key("mssansserif"), "Microsoft Sans Serif");
  EXPECT_EQ(pdft::alias_for_key("arial"), nullptr);
  EXPECT_EQ(pdft::stand_ins_for_key("arial").front(), "Liberation Sans");
  EXPECT_TRUE(pdft::stand_ins_for_key("unknownfamily").empty());
}

// What a request resolves to: family, weight, italic. An empty family means "not found".
struct Expect {
  const char* name;
  const char* family;
  int weight;
  bool italic;
};

TEST(PlatformFontMgr, StandardAndWindowsNamesResolveToMetricCompatibleFaces) {
  auto m = mgr();
  ASSERT_TRUE(m);
  const Expect cases[] = {
      {"Arial", "Liberation Sans", 400, false},
      {"Arial,Bold", "Liberation Sans", 700, false},
      {"Arial,BoldItalic", "Liberation Sans", 700, true},
      {"Arial-ItalicMT", "", 0, false},
      {"ArialMT", "Liberation Sans", 400, false},
      {"Times New Roman", "Liberation Serif", 400, false},
      {"TimesNewRoman", "Liberation Serif", 400, false},
      {"TimesNewRomanPS-BoldMT", "", 0, false},
      {"TimesNewRoman,Italic", "Liberation Serif", 400, true},
      {"Courier New", "Liberation Mono", 400, false},
      {"CourierNewPS-BoldMT", "", 0, false},
      {"Helvetica", "Nimbus Sans", 400, false},
      {"Helvetica-Bold", "Nimbus Sans", 700, false},
      {"Helvetica-Oblique", "Nimbus Sans", 400, true},
      {"Helvetica-BoldOblique", "Nimbus Sans", 700, true},
      {"Times-Roman", "Nimbus Roman", 400, false},
      {"Times-Bold", "Nimbus Roman", 700, false},
      {"Times-Italic", "Nimbus Roman", 400, true},
      {"Times-BoldItalic", "Nimbus Roman", 700, true},
      {"Courier", "Nimbus Mono PS", 400, false},
      {"Courier-Bold", "Nimbus Mono PS", 700, false},
      {"Courier-Oblique", "Nimbus Mono PS", 400, true},
      {"Courier-BoldOblique", "Nimbus Mono PS", 700, true},
      {"Symbol", "Standard Symbols PS", 400, false},
      {"ZapfDingbats", "D050000L", 400, false},
      {"ZaDb", "D050000L", 400, false},
      {"Helvetica Neue", "Liberation Sans", 400, false},
      {"HelveticaNeue", "Liberation Sans", 400, false},
      {"HelveticaNeue-Bold", "Liberation Sans", 700, false},
      {"MS Sans Serif", "Liberation Sans", 400, false},
      {"Palatino", "P052", 400, false},
      {"Menlo", "DejaVu Sans Mono", 400, false},
      {"Geneva", "DejaVu Sans", 400, false},
      {"ZapfChancery", "Z003", 500, true},
      {"liberation sans", "Liberation Sans", 400, false},
      {"TimesNewRomanPS-BoldItalicMT", "", 0, false},
      {"Foo", "", 0, false},
      {"Foo-Bold-Italic", "", 0, false},
      {"", "", 0, false},
  };
  for (const auto& c : cases) {
    auto f = m->match_face(c.name, FontStyle::normal());
    if (!*c.family) {
      EXPECT_FALSE(f.has_value()) << c.name << " -> " << (f ? f->family : "");
      EXPECT_EQ(m->match_family_style(c.name, FontStyle::normal()), nullptr) << c.name;
      continue;
    }
    ASSERT_TRUE(f.has_value()) << c.name;
    EXPECT_EQ(f->family, c.family) << c.name;
    EXPECT_EQ(f->style.weight, c.weight) << c.name;
    EXPECT_EQ(f->style.slant != Slant::Upright, c.italic) << c.name;
    // The typeface read from the file agrees with what fontconfig listed.
    auto tf = m->match_family_style(c.name, FontStyle::normal());
    ASSERT_NE(tf, nullptr) << c.name;
    const FontStyle s = pdft::typeface_style(*tf);
    EXPECT_EQ(s.weight >= 600, c.weight >= 600) << c.name;
    EXPECT_EQ(s.slant != Slant::Upright, c.italic) << c.name;
  }
}

TEST(PlatformFontMgr, RequestedStyleCombinesWithSuffix) {
  auto m = mgr();
  ASSERT_TRUE(m);
  // An explicit italic request for an upright-named font stays italic; a bold request of a
  // Bold-suffixed alias keeps the heavier weight.
  auto f = m->match_face("Times-Bold", FontStyle{400, 5, Slant::Italic});
  ASSERT_TRUE(f);
  EXPECT_EQ(f->style.weight, 700);
  EXPECT_NE(f->style.slant, Slant::Upright);
  auto g = m->match_face("Arial", FontStyle{700, 5, Slant::Upright});
  ASSERT_TRUE(g);
  EXPECT_EQ(g->family, "Liberation Sans");
  EXPECT_EQ(g->style.weight, 700);
}

TEST(PlatformFontMgr, ResolveAlias) {
  auto m = mgr();
  ASSERT_TRUE(m);
  std::string fam;
  StyleHint hint;
  // The stripped name is installed: it is its own alias.
  ASSERT_TRUE(m->resolve_alias("Arial,Bold", &fam, &hint));
  EXPECT_EQ(fam, "Arial");
  EXPECT_EQ(hint.weight, 700);
  ASSERT_TRUE(m->resolve_alias("HelveticaNeue-Italic", &fam, &hint));
  EXPECT_EQ(fam, "Arial");
  EXPECT_TRUE(hint.italic);
  EXPECT_FALSE(m->resolve_alias("", &fam, &hint));
  EXPECT_FALSE(m->resolve_alias("Foo-Bold", &fam, &hint));
  EXPECT_FALSE(m->resolve_alias("TimesNewRomanPS-BoldItalicMT", &fam, &hint));
}

TEST(PlatformFontMgr, InstalledFamilyChecksFontconfigsAnswer) {
  auto m = mgr();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->installed_family("Arial").value_or(""), "Liberation Sans");
  EXPECT_EQ(m->installed_family("DEJAVU SANS").value_or(""), "DejaVu Sans");
  // fontconfig answers every name with some family; a fallback is not a find.
  EXPECT_FALSE(m->installed_family("Segoe Fluent Icons Nonexistent").has_value());
  EXPECT_FALSE(m->installed_family(std::string("Arial\0X", 7)).has_value());
  EXPECT_FALSE(m->installed_family(std::string(5000, 'A')).has_value());
  // Match family for an installed name gives that family even when an alias exists.
  auto set = m->match_family("Times");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->family(), "Nimbus Roman");
  EXPECT_TRUE(m->family_satisfies("Times New Roman", "Liberation Serif"));
  EXPECT_FALSE(m->family_satisfies("Times New Roman", "DejaVu Serif"));
}

TEST(PlatformFontMgr, StyleSetsAndEnumeration) {
  auto m = mgr();
  ASSERT_TRUE(m);
  ASSERT_GT(m->count_families(), 0);
  for (int i = 1; i < m->count_families(); ++i) EXPECT_LT(m->family_name(i - 1), m->family_name(i));
  EXPECT_EQ(m->family_name(-1), "");
  EXPECT_EQ(m->family_name(m->count_families()), "");
  EXPECT_EQ(m->create_style_set(m->count_families()), nullptr);
  auto set = m->match_family("Liberation Serif");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->count(), 4);
  EXPECT_FALSE(set->get_style(4, nullptr, nullptr));
  EXPECT_EQ(set->create_typeface(-1), nullptr);
  // CSS matching: a request for 900 italic takes the bold italic face; 300 takes regular.
  const pdft::FaceInfo* bi = set->entry(set->match_index(FontStyle{900, 5, Slant::Italic}));
  ASSERT_TRUE(bi);
  EXPECT_EQ(bi->style.weight, 700);
  EXPECT_EQ(bi->style.slant, Slant::Italic);
  const pdft::FaceInfo* reg = set->entry(set->match_index(FontStyle{300, 5, Slant::Oblique}));
  ASSERT_TRUE(reg);
  EXPECT_EQ(reg->style.weight, 400);
  EXPECT_EQ(reg->style.slant, Slant::Italic);
  // URW families ship as Type 1 and OpenType; the OpenType file is listed (its tables can be
  // embedded).
  auto urw = m->match_family("Nimbus Sans");
  ASSERT_TRUE(urw);
  for (int i = 0; i < urw->count(); ++i) EXPECT_TRUE(urw->entry(i)->sfnt) << urw->entry(i)->file;
  // The empty set matches nothing.
  pdft::StyleSet empty("None", {});
  EXPECT_EQ(empty.match_index(FontStyle{}), -1);
  EXPECT_EQ(empty.match_style(FontStyle{}), nullptr);
}

// The toolkit adds the program's icon font to fontconfig's font sets while page fonts are looked
// up on other threads, and a sort of those sets beside the change read freed memory. The change
// holds the process's configuration lock; every manager's lookup, the shared one's and one
// made apart, must wait for it. Held here, no lookup answers before it is let go (the sleep only
// gives a lookup that ignored it the time to show it).
TEST(PlatformFontMgr, ALookupWaitsWhileTheConfigurationIsChanged) {
  auto shared = mgr();
  ASSERT_TRUE(shared);
  auto apart = PlatformFontMgr::create();
  ASSERT_TRUE(apart);
  for (const auto& m : {shared, apart}) {
    std::unique_lock<std::mutex> change(PlatformFontMgr::configuration_lock());
    std::atomic<bool> let_go{false}, answered_during_change{false};
    std::thread lookup([&] {
      (void)m->match_family_style_character("", FontStyle{}, {}, U'\u2192');
      answered_during_change = !let_go.load();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    let_go = true;
    change.unlock();
    lookup.join();
    EXPECT_FALSE(answered_during_change) << (m == shared ? "the shared manager" : "a manager made apart");
  }
}

TEST(PlatformFontMgr, CharacterFallbackAndLegacy) {
  auto m = mgr();
  ASSERT_TRUE(m);
  auto tf = m->match_family_style_character("Arial", FontStyle{}, {"en"}, U'\u2192');  // rightwards arrow
  ASSERT_NE(tf, nullptr);
  EXPECT_NE(tf->glyph_for_char(0x2192), 0);
  EXPECT_EQ(m->match_family_style_character("", FontStyle{}, {}, char32_t(0x110000)), nullptr);
  // Legacy: a name not installed and without alias falls back to the system default.
  auto def = m->legacy_make_typeface("Segoe Fluent Icons Nonexistent", FontStyle{});
  ASSERT_NE(def, nullptr);
  EXPECT_NE(m->legacy_make_typeface("", FontStyle{}), nullptr);
  auto named = m->legacy_match_face("Courier New", FontStyle{700, 5, Slant::Upright});
  ASSERT_TRUE(named);
  EXPECT_EQ(named->family, "Liberation Mono");
  EXPECT_EQ(named->style.weight, 700);
}

TEST(PlatformFontMgr, FilesAreReadWithinBounds) {
  std::string why;
  EXPECT_EQ(pdft::read_font_file("/nonexistent/font.ttf", &why), nullptr);
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(pdft::read_font_file("/dev/zero", &why), nullptr);  // not a regular file
  EXPECT_EQ(pdft::read_font_file("/tmp", &why), nullptr);
  EXPECT_EQ(pdft::load_font_file(VELO_SOURCE_DIR "/CMakeLists.txt", 0, &why), nullptr);  // not a font
  EXPECT_EQ(pdft::load_font_file(VELO_SOURCE_DIR "/CMakeLists.txt", -1, &why), nullptr);
  // A file past the size budget is refused before anything is read (a sparse file here).
  char path[] = "/tmp/velo-bigfont-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t(pdft::limits::kMaxFontFileBytes) + 1), 0);
  close(fd);
  why.clear();
  EXPECT_EQ(pdft::read_font_file(path, &why), nullptr);
  EXPECT_NE(why.find("budget"), std::string::npos) << why;
  std::remove(path);
}

// A collection of two faces made from one installed TrueType file: both table directories
// name the same tables.
std::string two_face_collection(const std::string& ttf_path) {
  std::ifstream in(ttf_path, std::ios::binary);
  const std::string ttf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (ttf.size() < 12) return {};
  auto u16 = [&](std::size_t at) { return (std::uint32_t(std::uint8_t(ttf[at])) << 8) | std::uint8_t(ttf[at + 1]); };
  const std::size_t directory = 12 + 16 * std::size_t(u16(4));
  if (ttf.size() < directory) return {};
  const std::uint32_t base = 12 + 2 * 4 + 2 * std::uint32_t(directory);
  auto be32 = [](std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((v >> shift) & 0xFF));
  };
  std::string ttc = "ttcf";
  be32(ttc, 0x00010000);
  be32(ttc, 2);
  be32(ttc, 20);
  be32(ttc, 20 + std::uint32_t(directory));
  for (int face = 0; face < 2; ++face) {
    std::string dir = ttf.substr(0, directory);
    for (std::size_t rec = 12; rec < directory; rec += 16) {
      std::uint32_t offset = 0;
      for (int i = 0; i < 4; ++i) offset = (offset << 8) | std::uint8_t(dir[rec + 8 + i]);
      std::string moved;
      be32(moved, offset + base);
      dir.replace(rec + 8, 4, moved);
    }
    ttc += dir;
  }
  return ttc + ttf;
}

// That collection, of an installed family's file, at least `size` bytes long (bytes after the
// tables are never read), written to a new temporary file; its path, or "" when it cannot be.
std::string collection_file(const std::string& family, std::size_t size = 0) {
  auto face = PlatformFontMgr::shared() ? PlatformFontMgr::shared()->match_face(family, FontStyle{}) : std::nullopt;
  std::string ttc = face ? two_face_collection(face->file) : std::string();
  if (ttc.empty()) return {};
  if (ttc.size() < size) ttc.resize(size, '\0');
  char path[] = "/tmp/velo-collection-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  const bool written = write(fd, ttc.data(), ttc.size()) == ssize_t(ttc.size());
  close(fd);
  if (!written) std::remove(path);
  return written ? path : std::string();
}

TEST(PlatformFontMgr, FacesOfOneCollectionShareItsBytes) {
  ASSERT_TRUE(mgr());
  const std::string path = collection_file("Liberation Sans");
  ASSERT_FALSE(path.empty());
  auto first = pdft::load_font_file(path, 0);
  auto second = pdft::load_font_file(path, 1);
  std::remove(path.c_str());
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->bytes(), second->bytes());  // one copy of the file, not one per face
  EXPECT_EQ(first->glyph_for_char('A'), second->glyph_for_char('A'));
  EXPECT_NE(first->glyph_for_char('A'), 0);
}

// The cache's byte budget counts a collection's bytes once, however many of its faces it keeps:
// two faces of a file larger than half the budget are both kept.
TEST(PlatformFontMgr, CachedFacesOfOneCollectionCountItsBytesOnce) {
  ASSERT_TRUE(mgr());
  const std::size_t size = pdft::limits::kMaxCachedTypefaceBytes / 10 * 6;
  const std::string path = collection_file("Liberation Serif", size);
  ASSERT_FALSE(path.empty());
  auto first = pdft::load_font_file(path, 0);
  auto second = pdft::load_font_file(path, 1);
  auto first_again = pdft::load_font_file(path, 0);
  std::remove(path.c_str());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->bytes()->size(), size);
  ASSERT_TRUE(second);
  EXPECT_EQ(first_again, first);  // still cached beside the second face
}

TEST(PlatformFontMgr, ConcurrentLookupsShareTypefaces) {
  auto m = mgr();
  ASSERT_TRUE(m);
  const char* names[] = {"Arial", "Helvetica-Bold", "Times-Italic", "Courier New", "Foo", "Symbol"};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 60; ++i) {
        const char* n = names[(i + t) % 6];
        auto tf = m->match_family_style(n, FontStyle{});
        if ((tf == nullptr) != (std::string(n) == "Foo")) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // One file gives one shared typeface.
  EXPECT_EQ(m->match_family_style("Arial", FontStyle{}), m->match_family_style("ArialMT", FontStyle{}));
  EXPECT_GT(m->cached_typefaces(), 0u);
  EXPECT_GT(m->cached_names(), 0u);
}

// The state of a thread of this process ('R', 'S', 'D' ...), from /proc.
char thread_state(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t end = stat.rfind(')');
  return end != std::string::npos && end + 2 < stat.size() ? stat[end + 2] : '?';
}

// The opens among the watch's reports in a buffer.
int opens_in(const char* buf, ssize_t got) {
  int n = 0;
  for (const char* p = buf; got > 0 && p < buf + got; p += sizeof(inotify_event) + reinterpret_cast<const inotify_event*>(p)->len)
    if (reinterpret_cast<const inotify_event*>(p)->mask & IN_OPEN) ++n;
  return n;
}

// Blocks for the watch's next reports and counts their opens.
int opens_reported_once(int watch_fd) {
  alignas(inotify_event) char buf[4096];
  return opens_in(buf, read(watch_fd, buf, sizeof buf));
}

// The opens the watch (not blocking) still holds.
int opens_reported(int watch_fd) {
  int n = 0;
  alignas(inotify_event) char buf[4096];
  for (ssize_t got; (got = read(watch_fd, buf, sizeof buf)) > 0;) n += opens_in(buf, got);
  return n;
}

// The child's part of the test below, in a process whose fontconfig has not started: the exit
// status is how many configurations beside the early one were read.
int second_configuration_child(const std::string& dir) {
  // A pipe for the configuration file holds the early load in the middle of reading it, for as
  // long as the test wants.
  const std::string conf = dir + "/fonts.conf";
  if (mkfifo(conf.c_str(), 0600) != 0) return 100;
  const int watch = inotify_init1(0);
  if (watch < 0 || inotify_add_watch(watch, conf.c_str(), IN_OPEN) < 0) return 101;
  // Read and write: the loader's open of the pipe returns at once, its reads wait for the text.
  const int writer = open(conf.c_str(), O_RDWR | O_CLOEXEC);
  if (writer < 0 || opens_reported_once(watch) != 1) return 102;
  setenv("FONTCONFIG_FILE", conf.c_str(), 1);
  setenv("XDG_CACHE_HOME", dir.c_str(), 1);
  PlatformFontMgr::load_configuration_early();
  if (opens_reported_once(watch) != 1) return 103;  // the early load is reading it now
  std::atomic<pid_t> tid{0};
  std::atomic<bool> ready{false}, returned{false};
  std::thread other([&] {
    tid = pid_t(syscall(SYS_gettid));
    ready = PlatformFontMgr::configuration_ready();
    returned = true;
  });
  // Once the other caller sleeps, it either waits for the early load or reads the pipe itself.
  while (!returned.load() && (tid.load() == 0 || thread_state(tid.load()) != 'S')) std::this_thread::yield();
  const std::string text = "<?xml version=\"1.0\"?><fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir><cachedir>" +
                           dir + "/cache</cachedir></fontconfig>\n";
  if (write(writer, text.data(), text.size()) != ssize_t(text.size())) return 104;
  close(writer);
  other.join();
  PlatformFontMgr::wait_for_configuration();
  if (!ready.load()) return 105;
  fcntl(watch, F_SETFL, O_NONBLOCK);
  return opens_reported(watch);
}

// A caller of fontconfig that comes while the early load is reading the configuration waits for
// it rather than reading a second one beside it (the toolkit and the window's font lookups
// meet it so at a start under load).
TEST(PlatformFontMgr, ACallerDuringTheEarlyLoadReadsNoSecondConfiguration) {
  if (const char* child = std::getenv("VELO_FC_EARLY_CHILD")) std::_Exit(second_configuration_child(child));
  char pattern[] = "/tmp/velo-fc-early.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string cmd = "VELO_FC_EARLY_CHILD='" + dir + "' /proc/" + std::to_string(getpid()) +
                          "/exe --gtest_filter=PlatformFontMgr.ACallerDuringTheEarlyLoadReadsNoSecondConfiguration "
                          ">/dev/null 2>&1";
  const int status = std::system(cmd.c_str());
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "configurations read beside the early one (100+: the set-up failed)";
}

}  // namespace
