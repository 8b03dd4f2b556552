// Colour and paint values.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

#include "common/shell.h"
#include "render_fixture.h"
#include "scene/model/parser.h"
#include "scene/render/colour.h"
#include "scene/render/values.h"

namespace {

using svgscene::PaintSpec;
using svgscene::parse_color;
using svgscene::parse_paint;

// Each row gives a text, whether it is accepted and the 0xAARRGGBB result. CSS hex puts alpha
// last, so it moves to the front: #f008 doubles its digits to ff 00 00 88 and reads as 0x88FF0000.
TEST(Colour, Table) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t colour;
  };
  // A wrong number of components or a missing bracket rejects the whole text, while an unreadable
  // component just counts as 0. Out-of-range values are clamped, so rgb(300,-5,0) is plain red.
  // Halves round up: 50% of 255 is 127.5, which gives 0x80.
  const Case cases[] = {
      {"#F00", true, 0xFFFF0000},
      {"#f008", true, 0x88FF0000},
      {"#00ff0080", true, 0x8000FF00},
      {"#00FF0080", true, 0x8000FF00},
      {"#AbCdEf", true, 0xFFABCDEF},
      {"#12345", false, 0},
      {"#12g", false, 0},
      {"#", false, 0},
      {"RED", true, 0xFFFF0000},
      {"  red \t", true, 0xFFFF0000},
      {"Transparent", true, 0x00000000},
      {"rebeccapurple", false, 0},
      {"grey", true, 0xFF808080},
      {"darkslategrey", true, 0xFF2F4F4F},
      {"yellowgreen", true, 0xFF9ACD32},
      {"rgb(255,0,0)", true, 0xFFFF0000},
      {"RGB(100%, 50%, 0%)", true, 0xFFFF8000},
      {"rgba(0,0,255,0.5)", true, 0x800000FF},
      {"rgba(0,0,255,50%)", true, 0x800000FF},
      {"rgb(300,-5,0)", true, 0xFFFF0000},
      {"rgb(255 0 0)", false, 0},
      {"rgb(1,2)", false, 0},
      {"rgb(a,b,c)", true, 0xFF000000},
      {"rgb(0, 127.5, 0)", true, 0xFF008000},
      {"rgb(255,0,0", false, 0},
      {"hsl(120, 100%, 50%)", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      // Numbers are the scene's own syntax: no infinities, NaN or hexadecimal.
      {"rgb(inf,0,0)", true, 0xFF000000},
      {"rgb(nan,0,0)", true, 0xFF000000},
      {"rgb(1e999,0,0)", true, 0xFF000000},
      {"rgb(0x10,0,0)", true, 0xFF000000},
  };
  for (const Case& c : cases) {
    // The filler value shows that rejected text leaves the output untouched. Zero would not do, as
    // it is also the valid result for "Transparent".
    uint32_t out = 0x12345678;
    EXPECT_EQ(parse_color(c.text, out), c.ok) << c.text;
    EXPECT_EQ(out, c.ok ? c.colour : 0x12345678u) << c.text;
  }
}

TEST(Colour, NamedTableHasTheSvgKeywords) {
  const auto& t = svgscene::named_colors();
  // Entries are 24-bit RGB without alpha. "transparent" is absent here although parse_color
  // accepts it, so it cannot come from this table.
  EXPECT_EQ(t.size(), 147u);
  EXPECT_EQ(t.at("aliceblue"), 0xF0F8FFu);
  EXPECT_EQ(t.at("cornflowerblue"), 0x6495EDu);
  EXPECT_EQ(t.at("darkgoldenrod"), 0xB8860Bu);
  EXPECT_EQ(t.at("green"), 0x008000u);
  EXPECT_EQ(t.at("lime"), 0x00FF00u);
  EXPECT_EQ(t.count("transparent"), 0u);
  EXPECT_EQ(t.count("rebeccapurple"), 0u);
}

// Switches LC_NUMERIC to a German locale (decimal comma) for its lifetime. Where none is
// installed it is compiled from the system's locale sources into a scratch folder.
class GermanNumbers {
 public:
  GermanNumbers() {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied into a string because a later setlocale call may overwrite the buffer behind the
    // returned pointer.
    saved_ = old ? old : "C";
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
      active_ = true;
      return;
    }
    if (!testshell::tool_exists("localedef")) return;
    dir_ = testshell::temp_dir("locale");
    const std::string cmd = "localedef -i de_DE -f UTF-8 '" + dir_ + "/de_DE.UTF-8' >/dev/null 2>&1";
    // An empty folder name means no scratch folder was made, and the command is then not run.
    if (dir_.empty() || std::system(cmd.c_str()) != 0) return;
    // The C library looks for locales in this folder, so it must be set before the next setlocale
    // call.
    setenv("LOCPATH", dir_.c_str(), 1);
    active_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  }
  // The saved locale comes back before the folder holding the compiled one is removed. An empty
  // dir_ means an installed locale was used or nothing was built, so there is nothing more to
  // undo.
  ~GermanNumbers() {
    std::setlocale(LC_NUMERIC, saved_.c_str());
    if (dir_.empty()) return;
    unsetenv("LOCPATH");
    testshell::remove_dir(dir_);
  }
  bool active() const { return active_; }

 private:
  std::string saved_, dir_;
  // True only while the German locale is really in force; tests must check it, since the
  // constructor reports failure in no other way.
  bool active_ = false;
};

TEST(Colour, ReadingIgnoresTheLocale) {
  // A locale with a decimal comma must not change how "0.5" reads.
  GermanNumbers german;
  if (!german.active()) GTEST_SKIP() << "no de_DE.UTF-8 locale installed or buildable";
  // Proves that the C library now writes a decimal comma; without this the checks below could pass
  // in an ordinary locale and show nothing.
  char written[16];
  std::snprintf(written, sizeof written, "%.1f", 0.5);
  ASSERT_STREQ(written, "0,5") << "the locale is not in force";
  uint32_t out = 0;
  EXPECT_TRUE(parse_color("rgba(0,0,255,0.5)", out));
  EXPECT_EQ(out, 0x800000FFu);
  EXPECT_DOUBLE_EQ(svgscene::parse_number("2.25px", 0), 2.25);
  EXPECT_DOUBLE_EQ(svgscene::parse_opacity("0.25", 1), 0.25);
  EXPECT_DOUBLE_EQ(svgscene::number_or_percent("12.5%", 0), 0.125);
  // The comma must still separate two numbers here rather than act as a decimal sign.
  EXPECT_EQ(svgscene::lenient_number_list("1.5,2.5"), (std::vector<double>{1.5, 2.5}));
}

TEST(Colour, HexDigits) {
  EXPECT_EQ(svgscene::hex_digit_value('0'), 0);
  EXPECT_EQ(svgscene::hex_digit_value('a'), 10);
  EXPECT_EQ(svgscene::hex_digit_value('F'), 15);
  EXPECT_EQ(svgscene::hex_digit_value('g'), -1);
}

TEST(Paint, References) {
  // The hash, the quotes and the surrounding spaces are all optional and never become part of the
  // name.
  for (const char* t : {"url(#g)", "url(g)", "url('#g')", "url(\"g\")", " url( #g ) "}) {
    const PaintSpec p = parse_paint(t);
    EXPECT_EQ(p.server, "g") << t;
    EXPECT_FALSE(p.none) << t;
    EXPECT_FALSE(p.has_color) << t;
  }
  PaintSpec p = parse_paint("url(#g) red");
  EXPECT_EQ(p.server, "g");
  EXPECT_TRUE(p.has_color);
  EXPECT_EQ(p.color, 0xFFFF0000u);
  // A missing closing bracket still yields the name.
  p = parse_paint("url(#g");
  EXPECT_EQ(p.server, "g");
  EXPECT_FALSE(p.has_color);
  // As a fallback after a reference, currentcolor sets no flag, unlike the keyword on its own.
  p = parse_paint("url(#g) currentcolor");
  EXPECT_EQ(p.server, "g");
  EXPECT_FALSE(p.has_color);
  EXPECT_FALSE(p.current_color);
  // Both fields are set here, so none being true does not mean that there is no server to look up.
  p = parse_paint("url(#g) NONE");
  EXPECT_EQ(p.server, "g");
  EXPECT_TRUE(p.none);
  // An empty reference leaves the server empty, which looks the same as no reference at all.
  p = parse_paint("url()");
  EXPECT_EQ(p.server, "");
  p = parse_paint("url(#)");
  EXPECT_EQ(p.server, "");
}

TEST(Paint, Keywords) {
  EXPECT_TRUE(parse_paint("CurrentColor").current_color);
  EXPECT_TRUE(parse_paint(" none ").none);
  // "inherit" and empty text give a spec with nothing set, so callers cannot tell the two apart
  // from the result.
  const PaintSpec inherit = parse_paint("inherit");
  EXPECT_FALSE(inherit.none || inherit.current_color || inherit.has_color || !inherit.server.empty());
  const PaintSpec empty = parse_paint("");
  EXPECT_FALSE(empty.none || empty.current_color || empty.has_color || !empty.server.empty());
  const PaintSpec blue = parse_paint("#00f");
  EXPECT_TRUE(blue.has_color);
  EXPECT_EQ(blue.color, 0xFF0000FFu);
}

// Each node is used up within its own statement, because first_element replaces the parsed tree on
// the next call. A url in a style's clip-path counts too, not only one in fill, but the match is
// case-sensitive: "URL(" is not seen as a reference.
TEST(Paint, UsesPaintServer) {
  EXPECT_TRUE(svgscene::uses_paint_server(scenetest::first_element("<rect fill='url(#a)'/>")));
  EXPECT_TRUE(svgscene::uses_paint_server(scenetest::first_element("<rect style='clip-path:url(#c)'/>")));
  EXPECT_FALSE(svgscene::uses_paint_server(scenetest::first_element("<rect fill='URL(#a)'/>")));
  EXPECT_FALSE(svgscene::uses_paint_server(scenetest::first_element("<rect fill='red'/>")));
}

}  // namespace
