// The manager that lists a family's faces when a name needs them, against the one that lists
// every installed face up front: for the names PDF files ask for without embedding the font
// (those of the pdfjs corpus, kept in fixtures/corpus_font_names.txt), the standard fonts,
// Windows and CJK names and a few odd ones, both must give the same face, file and index, in
// every style, and the same families.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pdf/text/font_family.h"
#include "pdf/text/font_snapshot.h"
#include "pdf/text/platform_font_mgr.h"

namespace {

using pdft::FontStyle;
using pdft::PlatformFontMgr;
using Slant = FontStyle::Slant;

std::vector<std::string> corpus_names() {
  std::ifstream in(VELO_SOURCE_DIR "/tests/pdf/text/fixtures/corpus_font_names.txt", std::ios::binary);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

// Every family a page's font name is looked up under: the name, the name without its subset
// prefix, and the substitute families the name gives.
std::vector<std::string> families_of(const std::vector<std::string>& names) {
  std::set<std::string> out;
  for (const auto& name : names) {
    out.insert(name);
    if (name.size() > 7 && name[6] == '+') out.insert(name.substr(7));
    for (const auto& f : pdfp::standard_font_aliases(name)) out.insert(f);
  }
  return {out.begin(), out.end()};
}

std::vector<std::string> asked_names() {
  std::vector<std::string> names = corpus_names();
  const char* more[] = {
      // The standard 14 and their usual spellings.
      "Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique", "Times-Roman", "Times-Bold",
      "Times-Italic", "Times-BoldItalic", "Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique",
      "Symbol", "ZapfDingbats", "Arial,Bold", "Arial-BoldItalicMT", "TimesNewRomanPS-ItalicMT", "CourierNewPSMT",
      "Helv", "TiRo", "Cour", "ZaDb", "ITCZapfDingbats", "SymbolMT",
      // CJK names documents use without the font.
      "MS-Mincho", "MS Gothic", "MSGothic,Bold", "SimSun", "SimHei", "MingLiU", "Batang", "Gulim", "HeiseiKakuGo-W5",
      "KozMinPro-Regular", "STSong-Light", "Noto Sans CJK JP", "Noto Serif CJK SC", "noto sans cjk kr",
      // Installed families in other spellings, generic names and names nothing carries.
      "DejaVu Sans", "dejavu sans", "DEJAVU SANS", "DejaVuSans", "Liberation  Sans", "LiberationSans-Bold",
      "Nimbus Sans", "sans-serif", "serif", "monospace", "NoSuchFamilyAnywhere", "Geneva", "Menlo", "Optima-Bold",
      "Palatino-Roman", "Wingdings", "Segoe UI", "Calibri,Italic", "-Bold", ",", "\xC3\xA9l\xC3\xA9gant"};
  names.insert(names.end(), std::begin(more), std::end(more));
  return names;
}

std::string describe(const std::optional<pdft::FaceInfo>& f) {
  return f ? f->family + " " + f->file + " #" + std::to_string(f->index) : std::string("none");
}

void expect_same_set(const pdft::StyleSetPtr& got, const pdft::StyleSetPtr& want, const std::string& what) {
  ASSERT_EQ(got == nullptr, want == nullptr) << what;
  if (!want) return;
  EXPECT_EQ(got->family(), want->family()) << what;
  ASSERT_EQ(got->count(), want->count()) << what;
  for (int i = 0; i < want->count(); ++i) EXPECT_EQ(*got->entry(i), *want->entry(i)) << what << " entry " << i;
}

void expect_same_answers(const std::shared_ptr<PlatformFontMgr>& by_name,
                         const std::shared_ptr<PlatformFontMgr>& everything) {
  const FontStyle styles[] = {{400, 5, Slant::Upright}, {700, 5, Slant::Upright}, {400, 5, Slant::Italic},
                              {700, 5, Slant::Italic},  {300, 3, Slant::Oblique}, {900, 7, Slant::Upright}};
  int found = 0;
  for (const std::string& family : families_of(asked_names())) {
    SCOPED_TRACE("family '" + family + "'");
    EXPECT_EQ(by_name->installed_family(family), everything->installed_family(family));
    std::string alias_a, alias_b;
    pdft::StyleHint hint_a, hint_b;
    EXPECT_EQ(by_name->resolve_alias(family, &alias_a, &hint_a), everything->resolve_alias(family, &alias_b, &hint_b));
    EXPECT_EQ(alias_a, alias_b);
    EXPECT_EQ(hint_a, hint_b);
    expect_same_set(by_name->match_family(family), everything->match_family(family), "match_family");
    for (const FontStyle& style : styles) {
      const auto want = everything->match_face(family, style);
      const auto got = by_name->match_face(family, style);
      EXPECT_EQ(got, want) << "weight " << style.weight << ": " << describe(got) << " against " << describe(want);
      EXPECT_EQ(by_name->legacy_match_face(family, style), everything->legacy_match_face(family, style));
      if (want) ++found;
    }
  }
  // The names must reach installed faces for the comparison to mean anything.
  EXPECT_GT(found, 100);
}

// Points the user's cache folder at a folder of the test's own while it lives.
class SnapshotCacheHome {
 public:
  SnapshotCacheHome() {
    char tmpl[] = "/tmp/velo-font-listing-XXXXXX";
    dir_ = ::mkdtemp(tmpl) ? tmpl : "";
    if (const char* old = std::getenv("XDG_CACHE_HOME")) old_ = old;
    ::setenv("XDG_CACHE_HOME", dir_.c_str(), 1);
  }
  ~SnapshotCacheHome() {
    if (old_) ::setenv("XDG_CACHE_HOME", old_->c_str(), 1);
    else ::unsetenv("XDG_CACHE_HOME");
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  std::optional<std::string> old_;
};

// Sets a variable while it lives and puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(FontListing, NamesGiveTheFacesOfTheWholeList) {
  SnapshotCacheHome cache;  // no snapshot: fontconfig lists each family asked for
  ASSERT_FALSE(cache.dir().empty());
  const auto everything = PlatformFontMgr::create(PlatformFontMgr::Listing::Everything);
  const auto by_name = PlatformFontMgr::create();
  ASSERT_NE(everything, nullptr) << "fontconfig lists no scalable font";
  ASSERT_NE(by_name, nullptr);
  EXPECT_FALSE(by_name->from_snapshot());
  ASSERT_GT(corpus_names().size(), 20u) << "the fixture list is missing";
  expect_same_answers(by_name, everything);
}

TEST(FontListing, TheKeptListGivesTheSameFaces) {
  SnapshotCacheHome cache;
  ASSERT_FALSE(cache.dir().empty());
  ASSERT_NE(PlatformFontMgr::create(), nullptr) << "fontconfig lists no scalable font";  // keeps the list
  const auto kept = PlatformFontMgr::create();
  const auto everything = PlatformFontMgr::create(PlatformFontMgr::Listing::Everything);
  ASSERT_NE(kept, nullptr);
  ASSERT_TRUE(kept->from_snapshot()) << "the list was not kept in " << pdft::snapshot_path();
  expect_same_answers(kept, everything);
  ASSERT_EQ(kept->count_families(), everything->count_families());
  for (int i = 0; i < everything->count_families(); ++i) {
    EXPECT_EQ(kept->family_name(i), everything->family_name(i));
    expect_same_set(kept->create_style_set(i), everything->create_style_set(i), everything->family_name(i));
  }
  // What needs fontconfig's matcher still has it.
  const FontStyle regular;
  EXPECT_EQ(kept->legacy_match_face("", regular), everything->legacy_match_face("", regular));
  EXPECT_NE(kept->match_family_style_character("", regular, {}, U'A'), nullptr);
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A start holds its first run's list until its first frame is on screen: until then nothing is
// written and every name finds what it finds with the whole list; told, the manager writes the
// very list one writes as it is made, while names are looked up beside it, and only once.
TEST(FontListing, AListKeptWhenToldIsTheListKeptAtOnce) {
  SnapshotCacheHome cache;
  ASSERT_FALSE(cache.dir().empty());
  const auto later = PlatformFontMgr::create(PlatformFontMgr::Listing::ByName, PlatformFontMgr::Keeping::WhenTold);
  ASSERT_NE(later, nullptr) << "fontconfig lists no scalable font";
  EXPECT_FALSE(later->from_snapshot());
  EXPECT_FALSE(std::filesystem::exists(pdft::snapshot_path())) << "written before it was told";
  const auto everything = PlatformFontMgr::create(PlatformFontMgr::Listing::Everything);
  ASSERT_NE(everything, nullptr);
  expect_same_answers(later, everything);
  EXPECT_FALSE(std::filesystem::exists(pdft::snapshot_path())) << "a lookup wrote the list";
  bool kept = false;
  std::thread keeper([&] { kept = later->keep_list(true); });
  expect_same_answers(later, everything);
  keeper.join();
  ASSERT_TRUE(kept) << "no list written in " << pdft::snapshot_path();
  EXPECT_FALSE(later->keep_list()) << "written twice";
  const std::string told = file_text(pdft::snapshot_path());
  ASSERT_TRUE(std::filesystem::remove(pdft::snapshot_path()));
  ASSERT_NE(PlatformFontMgr::create(), nullptr);
  EXPECT_EQ(file_text(pdft::snapshot_path()), told);
  const auto next = PlatformFontMgr::create();
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(next->from_snapshot());
  expect_same_answers(next, everything);
}

// Each run of a bench or a sandbox gets fresh configuration and data folders: fontconfig reads
// the same configuration from each, so the list kept by the first serves the next.
TEST(FontListing, TheKeptListServesRunsWithOtherFreshConfigurationFolders) {
  SnapshotCacheHome cache;
  ASSERT_FALSE(cache.dir().empty());
  {
    ScopedEnv config("XDG_CONFIG_HOME", cache.dir() + "/run1/config");
    ScopedEnv data("XDG_DATA_HOME", cache.dir() + "/run1/data");
    ASSERT_NE(PlatformFontMgr::create(), nullptr) << "fontconfig lists no scalable font";
  }
  struct stat kept {};
  ASSERT_EQ(::stat(pdft::snapshot_path().c_str(), &kept), 0) << "no list kept";
  {
    ScopedEnv config("XDG_CONFIG_HOME", cache.dir() + "/run2/config");
    ScopedEnv data("XDG_DATA_HOME", cache.dir() + "/run2/data");
    std::filesystem::create_directories(cache.dir() + "/run2/config/velomark");
    const auto second = PlatformFontMgr::create();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->from_snapshot());
    struct stat after {};
    ASSERT_EQ(::stat(pdft::snapshot_path().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, kept.st_ino) << "the list was written again";
  }
  {
    // A run whose configuration folder holds a fontconfig configuration reads fontconfig.
    ScopedEnv config("XDG_CONFIG_HOME", cache.dir() + "/run3/config");
    std::filesystem::create_directories(cache.dir() + "/run3/config/fontconfig");
    std::ofstream(cache.dir() + "/run3/config/fontconfig/fonts.conf") << "<fontconfig/>\n";
    const auto third = PlatformFontMgr::create();
    ASSERT_NE(third, nullptr);
    EXPECT_FALSE(third->from_snapshot());
  }
}

TEST(FontListing, EveryInstalledFamilyHasTheSameFaces) {
  SnapshotCacheHome cache;
  const auto by_name = PlatformFontMgr::create();
  const auto everything = PlatformFontMgr::create(PlatformFontMgr::Listing::Everything);
  ASSERT_NE(everything, nullptr) << "fontconfig lists no scalable font";
  ASSERT_NE(by_name, nullptr);
  const int n = everything->count_families();
  ASSERT_GT(n, 0);
  // Asked by name before anything lists the whole list, in the spellings a document may use.
  for (int i = 0; i < n; ++i) {
    const std::string family = everything->family_name(i);
    std::string upper = family, squeezed;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
    for (char c : family)
      if (c != ' ') squeezed.push_back(c);
    for (const std::string& spelling : {family, upper, squeezed}) {
      SCOPED_TRACE("family '" + spelling + "'");
      expect_same_set(by_name->match_family(spelling), everything->match_family(spelling), "match_family");
      EXPECT_EQ(by_name->installed_family(spelling), everything->installed_family(spelling));
      EXPECT_EQ(by_name->match_face(spelling, FontStyle{700, 5, Slant::Italic}),
                everything->match_face(spelling, FontStyle{700, 5, Slant::Italic}));
    }
  }
  ASSERT_EQ(by_name->count_families(), n);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(by_name->family_name(i), everything->family_name(i));
    expect_same_set(by_name->create_style_set(i), everything->create_style_set(i), everything->family_name(i));
  }
}

}  // namespace

namespace {

void put_snapshot_test_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

pdft::FontSnapshot small_snapshot(const std::string& watched) {
  pdft::FontSnapshot snap;
  pdft::ListedFont f;
  f.face.file = "/fonts/odd\tname\\with\nbreaks.ttf";
  f.face.index = 3;
  f.face.style = {700, 4, Slant::Italic};
  f.face.sfnt = true;
  f.face.style_name = "Bold Italic";
  f.face.postscript_name = "Odd-BoldItalic";
  f.families = {"Odd Sans", "Odd Sans Condensed"};
  snap.fonts.push_back(f);
  snap.other_families = {"Bitmap Only"};
  snap.watched = {watched, watched + ".absent"};
  return snap;
}

TEST(FontSnapshot, ReadsBackWhatItWrote) {
  SnapshotCacheHome cache;
  const std::string watched = cache.dir() + "/fonts.conf";
  put_snapshot_test_file(watched, "<fontconfig/>");
  const pdft::FontSnapshot snap = small_snapshot(watched);
  const auto back = pdft::parse_snapshot(pdft::snapshot_text(snap, 21401), 21401);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->fonts, snap.fonts);
  EXPECT_EQ(back->other_families, snap.other_families);
  EXPECT_EQ(back->watched, snap.watched);
  const std::string path = cache.dir() + "/velomark/installed-fonts";
  EXPECT_EQ(pdft::snapshot_path(), path);
  ASSERT_TRUE(pdft::store_snapshot(path, snap, 21401));
  ASSERT_TRUE(pdft::load_snapshot(path, 21401));
  EXPECT_EQ(pdft::load_snapshot(path, 21401)->fonts, snap.fonts);
}

// Any change to what the list was read from, or to the file itself, makes it unusable.
TEST(FontSnapshot, IsRefusedWhenAnythingItDependsOnChanged) {
  SnapshotCacheHome cache;
  const std::string watched = cache.dir() + "/fonts.conf";
  put_snapshot_test_file(watched, "<fontconfig/>");
  const std::string text = pdft::snapshot_text(small_snapshot(watched), 21401);
  ASSERT_TRUE(pdft::parse_snapshot(text, 21401));

  EXPECT_FALSE(pdft::parse_snapshot(text, 21500)) << "another fontconfig";
  {
    // The run's own setting comes back afterwards: the list above was made under it.
    const char* set = std::getenv("FONTCONFIG_FILE");
    const std::optional<std::string> before = set ? std::optional<std::string>(set) : std::nullopt;
    ::setenv("FONTCONFIG_FILE", "/elsewhere/fonts.conf", 1);
    EXPECT_FALSE(pdft::parse_snapshot(text, 21401)) << "another configuration named";
    if (before) ::setenv("FONTCONFIG_FILE", before->c_str(), 1);
    else ::unsetenv("FONTCONFIG_FILE");
  }
  put_snapshot_test_file(watched + ".absent", "");
  EXPECT_FALSE(pdft::parse_snapshot(text, 21401)) << "a file that was missing exists";
  std::filesystem::remove(watched + ".absent");
  ASSERT_TRUE(pdft::parse_snapshot(text, 21401));
  put_snapshot_test_file(watched, "<fontconfig><dir>/more</dir></fontconfig>");
  EXPECT_FALSE(pdft::parse_snapshot(text, 21401)) << "a file that was read changed";
  std::filesystem::remove(watched);
  EXPECT_FALSE(pdft::parse_snapshot(text, 21401)) << "a file that was read is gone";
}

// The variables' values do not matter, the places they name do: where fontconfig would look for
// a user's configuration, fonts and caches.
TEST(FontSnapshot, KeepsToThePlacesTheEnvironmentNamesNotToItsValues) {
  SnapshotCacheHome cache;
  const std::string watched = cache.dir() + "/fonts.conf";
  put_snapshot_test_file(watched, "<fontconfig/>");
  const std::string a = cache.dir() + "/a", b = cache.dir() + "/b";
  std::string text;
  {
    ScopedEnv config("XDG_CONFIG_HOME", a + "/config");
    ScopedEnv data("XDG_DATA_HOME", a + "/data");
    text = pdft::snapshot_text(small_snapshot(watched), 21401);
  }
  struct Case {
    const char* what;
    const char* variable;
    std::string value;
    std::string made;  // a file or folder made before the check, empty for none
    bool kept;
  };
  const Case cases[] = {
      {"another empty configuration folder", "XDG_CONFIG_HOME", b + "/config", "", true},
      {"another empty data folder", "XDG_DATA_HOME", b + "/data", "", true},
      {"a configuration folder with a fontconfig file", "XDG_CONFIG_HOME", b + "/config2",
       b + "/config2/fontconfig/fonts.conf", false},
      {"a configuration folder with a conf.d folder", "XDG_CONFIG_HOME", b + "/config3",
       b + "/config3/fontconfig/conf.d/", false},
      {"a data folder with fonts", "XDG_DATA_HOME", b + "/data2", b + "/data2/fonts/", false},
      {"data folders with fonts", "XDG_DATA_DIRS", b + "/share1:" + b + "/share2", b + "/share2/fonts/", false},
      {"another home", "HOME", b + "/home", b + "/home/.fonts/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv config("XDG_CONFIG_HOME", a + "/config");
    ScopedEnv data("XDG_DATA_HOME", a + "/data");
    ScopedEnv changed(c.variable, c.value);
    if (!c.made.empty()) {
      const std::filesystem::path made(c.made);
      if (c.made.back() == '/') {
        std::filesystem::create_directories(made);
      } else {
        std::filesystem::create_directories(made.parent_path());
        put_snapshot_test_file(c.made, "<fontconfig/>");
      }
    }
    EXPECT_EQ(pdft::parse_snapshot(text, 21401).has_value(), c.kept);
  }
}

// A process killed between making the new file and renaming it leaves the new file behind; the
// next one that reads or writes the list removes it, but not one another process is writing now.
TEST(FontSnapshot, NewFilesOfInterruptedWritesAreRemoved) {
  SnapshotCacheHome cache;
  const std::string folder = cache.dir() + "/velomark";
  const std::string path = folder + "/installed-fonts";
  std::filesystem::create_directories(folder);
  const std::string stale = folder + "/.installed-fonts.Ab3dEf", fresh = folder + "/.installed-fonts.Zz9yXw";
  const std::string other = folder + "/.installed-fonts.notours", theirs = folder + "/.settings.json.Ab3dEf";
  for (const std::string& p : {stale, fresh, other, theirs}) put_snapshot_test_file(p, "half a list");
  const auto an_hour_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (const std::string& p : {stale, other, theirs}) std::filesystem::last_write_time(p, an_hour_ago);
  const std::string watched = cache.dir() + "/fonts.conf";
  put_snapshot_test_file(watched, "<fontconfig/>");
  ASSERT_TRUE(pdft::store_snapshot(path, small_snapshot(watched), 21401));
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(fresh)) << "one being written now";
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_TRUE(std::filesystem::exists(theirs));
  EXPECT_TRUE(pdft::load_snapshot(path, 21401));
  // Reading a valid list cleans as well: a list that stays valid is never written again.
  put_snapshot_test_file(stale, "half a list");
  std::filesystem::last_write_time(stale, an_hour_ago);
  pdft::remove_stale_snapshot_temps(path);
  EXPECT_FALSE(std::filesystem::exists(stale));
}

TEST(FontSnapshot, MalformedFilesAreRefused) {
  SnapshotCacheHome cache;
  const std::string watched = cache.dir() + "/fonts.conf";
  put_snapshot_test_file(watched, "<fontconfig/>");
  const std::string text = pdft::snapshot_text(small_snapshot(watched), 21401);
  const std::size_t font_at = text.find("\nfont ") + 1;
  const std::size_t font_end = text.find('\n', font_at);
  const std::string font_line = text.substr(font_at, font_end - font_at);
  auto with_font_line = [&](const std::string& line) {
    return text.substr(0, font_at) + line + text.substr(font_end);
  };
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string line = font_line;
    line.replace(line.find(from), from.size(), to);
    return with_font_line(line);
  };
  const std::string bad[] = {
      text.substr(0, text.size() - 4),                          // cut before its end
      text.substr(0, text.size() - 1),                          // last line unfinished
      text + "font x\n",                                        // after its end
      "velomark installed fonts 2" + text.substr(text.find('\n')),  // another format
      with_font_line("font /f.ttf\t0\t400\t5\t0\t1\t\t"),       // no family
      replaced("\t700\t", "\t0\t"),                             // weight out of range
      replaced("\t700\t", "\t7e2\t"),                           // not a number
      replaced("\t4\t1\t", "\t4\t9\t"),                         // no such slant
      replaced("\\t", "\\q"),                                   // unknown escape
      with_font_line(font_line + "\t"),                         // empty family
      text.substr(0, font_at) + "mystery line\n" + text.substr(font_at),
      std::string(),
  };
  for (const auto& t : bad) EXPECT_FALSE(pdft::parse_snapshot(t, 21401)) << t.substr(0, 200);
  // A file far larger than any list is not read at all.
  const std::string path = cache.dir() + "/velomark/installed-fonts";
  std::filesystem::create_directories(cache.dir() + "/velomark");
  put_snapshot_test_file(path, text + std::string(std::size_t{17} << 20, '#'));
  EXPECT_FALSE(pdft::load_snapshot(path, 21401));
  EXPECT_FALSE(pdft::load_snapshot(cache.dir() + "/nothing-here", 21401));
  // A list others may write, or reached through a link, is not taken.
  put_snapshot_test_file(path, text);
  ::chmod(path.c_str(), 0644);
  ASSERT_TRUE(pdft::load_snapshot(path, 21401));
  ::chmod(path.c_str(), 0664);
  EXPECT_FALSE(pdft::load_snapshot(path, 21401));
  ::chmod(path.c_str(), 0644);
  const std::string link = cache.dir() + "/velomark/linked";
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  EXPECT_FALSE(pdft::load_snapshot(link, 21401));
}

}  // namespace
