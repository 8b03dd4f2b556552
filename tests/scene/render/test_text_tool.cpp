// velotool and scene text: scene-measure's advances against the fonts' own hmtx tables
// (fontTools as referee), spacing, size and ligature cases, family resolution and exit codes;
// scene-render's counts of text work across repeated draws.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/json.h"

namespace {

struct ToolRun {
  int code = -1;
  std::string out;
};

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

ToolRun run(const std::string& program, const std::vector<std::string>& args) {
  std::string cmd = quote(program);
  for (const auto& a : args) cmd += " " + quote(a);
  cmd += " 2>/dev/null";
  ToolRun r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

velowin::JsonValue measure(const std::vector<std::string>& args) {
  std::vector<std::string> all{"scene-measure"};
  all.insert(all.end(), args.begin(), args.end());
  const ToolRun r = run(VELOTOOL_PATH, all);
  EXPECT_EQ(r.code, 0) << r.out;
  velowin::JsonValue v;
  std::string err;
  EXPECT_TRUE(velowin::json_parse(r.out, &v, &err)) << err << ": " << r.out;
  return v;
}

double num(const velowin::JsonValue& o, const char* key) {
  const auto* m = velowin::json_find_member(o, key);
  return m && m->is_number() ? m->number : std::nan("");
}

std::string str(const velowin::JsonValue& o, const char* key) {
  const auto* m = velowin::json_find_member(o, key);
  return m ? m->text : std::string();
}

const velowin::JsonValue& graphemes(const velowin::JsonValue& o) {
  static const velowin::JsonValue none = velowin::JsonValue::array();
  const auto* m = velowin::json_find_member(o, "graphemes");
  return m ? *m : none;
}

// fontTools' hmtx sum and units per em for the text; false when the referee is unavailable.
bool hmtx_sum(const std::string& file, const std::string& text, double* sum, double* upem) {
  static const std::string script = std::filesystem::path(VELO_SOURCE_DIR) / "tests/scene/render/fixtures/text_hmtx_sum.py";
  const ToolRun r = run("/usr/bin/python3", {script, file, text});
  return r.code == 0 && std::sscanf(r.out.c_str(), "%lf %lf", sum, upem) == 2;
}

bool have_fonttools() { return run("/usr/bin/python3", {"-c", "import fontTools"}).code == 0; }

}  // namespace

TEST(SceneMeasureTool, NoKerningAdvancesEqualHmtxSums) {
  if (!have_fonttools()) GTEST_SKIP() << "python3-fonttools is the referee";
  const char* texts[] = {"Hamburgevons", "The quick brown dog jumps over a lazy box", "WAVE Tokyo 1234567890 .,;:!?"};
  int compared = 0;
  for (const char* family : {"DejaVu Sans", "DejaVu Serif", "Liberation Sans", "Liberation Serif", "Liberation Mono"}) {
    for (const char* text : texts) {
      const auto m = measure({text, "--family", family, "--size", "1000", "--no-kerning"});
      if (str(m, "family") != family) {
        ADD_FAILURE() << family << " is not installed (got " << str(m, "family") << ")";
        continue;
      }
      double sum = 0, upem = 0;
      ASSERT_TRUE(hmtx_sum(str(m, "file"), text, &sum, &upem)) << str(m, "file");
      EXPECT_NEAR(num(m, "advance"), sum * 1000 / upem, 0.01) << family << ": " << text;
      ++compared;
    }
  }
  EXPECT_EQ(compared, 15);
}

TEST(SceneMeasureTool, SpacingSizeAndLigatureCases) {
  const std::vector<std::string> dejavu{"--family", "DejaVu Sans", "--size", "50"};
  auto with = [&](std::vector<std::string> args, const char* text) {
    args.insert(args.begin(), text);
    args.insert(args.end(), dejavu.begin(), dejavu.end());
    return measure(args);
  };
  const auto ab = with({}, "ab");
  const auto a_b = with({}, "a b");
  const auto fi = with({}, "fi");
  struct Case {
    const char* name;
    velowin::JsonValue got;
    double advance;        // expected advance
    int grapheme;          // grapheme to check, -1 none
    double x0, x1;         // its expected extent
  } cases[] = {
      {"letter spacing 2 after every grapheme", with({"--letter-spacing", "2"}, "ab"), num(ab, "advance") + 4, 1,
       num(graphemes(ab).items[1], "x0") + 2, num(ab, "advance") + 4},
      {"word spacing 5 after the space", with({"--word-spacing", "5"}, "a b"), num(a_b, "advance") + 5, 1,
       num(graphemes(a_b).items[1], "x0"), num(graphemes(a_b).items[1], "x1") + 5},
      {"word spacing moves what follows", with({"--word-spacing", "5"}, "a b"), num(a_b, "advance") + 5, 2,
       num(graphemes(a_b).items[2], "x0") + 5, num(a_b, "advance") + 5},
      {"twice the size, twice the advance", with({"--size", "100"}, "ab"), 2 * num(ab, "advance"), 1,
       2 * num(graphemes(ab).items[1], "x0"), 2 * num(ab, "advance")},
      {"a ligature's inner boundary lies halfway", fi, num(fi, "advance"), 0, 0, num(fi, "advance") / 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(num(c.got, "advance"), c.advance, 1e-9);
    if (c.grapheme < 0) continue;
    const auto& g = graphemes(c.got);
    ASSERT_GT(g.items.size(), std::size_t(c.grapheme));
    EXPECT_NEAR(num(g.items[std::size_t(c.grapheme)], "x0"), c.x0, 1e-9);
    EXPECT_NEAR(num(g.items[std::size_t(c.grapheme)], "x1"), c.x1, 1e-9);
  }
  // The ligature is one glyph for two graphemes.
  const auto* runs = velowin::json_find_member(fi, "runs");
  ASSERT_TRUE(runs && runs->items.size() == 1);
  EXPECT_EQ(num(runs->items[0], "glyphs"), 1);
  EXPECT_EQ(graphemes(fi).items.size(), 2u);
}

TEST(SceneMeasureTool, FamilyResolution) {
  auto family_of = [](const std::vector<std::string>& args) { return str(measure(args), "family"); };
  auto installed = [](const char* name) {
    // velotool fontmatch: the platform manager's own answer for a name.
    const ToolRun r = run(VELOTOOL_PATH, {"fontmatch", name});
    const auto tab = r.out.find('\t');
    const auto tab2 = r.out.find('\t', tab + 1);
    return tab == std::string::npos ? std::string() : r.out.substr(tab + 1, tab2 - tab - 1);
  };
  const std::string helvetica = installed("Helvetica"), times = installed("Times"), arial = installed("Arial");
  ASSERT_FALSE(helvetica.empty());
  ASSERT_FALSE(times.empty());
  EXPECT_EQ(family_of({"x", "--family", "sans-serif"}), helvetica);  // asks for Helvetica, gets its stand-in
  EXPECT_EQ(family_of({"x", "--family", "serif, Arial"}), times);    // never reaches Arial
  EXPECT_NE(times, arial);
  EXPECT_EQ(family_of({"x", "--family", "'No Such Font', Arial"}), arial);
  EXPECT_EQ(family_of({"x", "--family", ""}), times);
  EXPECT_EQ(family_of({"x", "--family", "monospace"}), installed("Courier"));
}

TEST(SceneMeasureTool, ExitCodes) {
  struct Case {
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {{"scene-measure"}, 2},
      {{"scene-measure", "a", "b"}, 2},
      {{"scene-measure", "a", "--size", "big"}, 2},
      {{"scene-measure", "a", "--size", "0"}, 2},
      {{"scene-measure", "a", "--size", "nan"}, 2},
      {{"scene-measure", "a", "--weight", "1001"}, 2},
      {{"scene-measure", "a", "--bold"}, 2},
      {{"scene-measure", "a", "--weight", "700", "--italic"}, 0},
      {{"scene-measure", "", "--family", "serif"}, 0},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(run(VELOTOOL_PATH, c.args).code, c.code) << joined;
  }
  // Without any font the layout is not ready: a refusal.
  char dir[] = "/tmp/text-nofonts-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string conf = std::string(dir) + "/fonts.conf";
  if (FILE* f = std::fopen(conf.c_str(), "w")) {
    std::fprintf(f, "<?xml version=\"1.0\"?>\n<fontconfig><dir>%s</dir><cachedir>%s</cachedir></fontconfig>\n", dir, dir);
    std::fclose(f);
  }
  EXPECT_EQ(run("/usr/bin/env", {"FONTCONFIG_FILE=" + conf, VELOTOOL_PATH, "scene-measure", "x"}).code, 1);
  std::system(("rm -rf '" + std::string(dir) + "'").c_str());
  // Ill-formed UTF-8 in the argument is measured as replacement characters.
  const auto m = measure({std::string("a\xFF" "b", 3)});
  EXPECT_EQ(graphemes(m).items.size(), 3u);
  EXPECT_EQ(num(graphemes(m).items[2], "end"), 5);
}

TEST(SceneRenderText, SecondDrawLaysOutAndShapesNothing) {
  // A text-heavy page: plain and spaced runs, decorations, small capitals, tspans, mixed
  // scripts and text on a path.
  std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='600' height='800' font-family='DejaVu Sans'>";
  svg += "<path id='p' d='M20 760 C 200 700 400 820 580 760'/>";
  for (int i = 0; i < 60; ++i) {
    svg += "<text x='10' y='";
    svg += std::to_string(15 + i * 12);
    svg += "' font-size='10'";
    if (i % 4 == 1) svg += " letter-spacing='0.5' text-decoration='underline'";
    if (i % 4 == 2) svg += " font-variant='small-caps' word-spacing='2'";
    svg += ">Line ";
    svg += std::to_string(i);
    svg += " of text, <tspan fill='blue'>abc \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D</tspan> and more</text>";
  }
  svg += "<text font-size='12'><textPath href='#p'>Text along a path</textPath></text></svg>";
  char dir[] = "/tmp/text-repeat-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string in = std::string(dir) + "/page.svg", out = std::string(dir) + "/page.png";
  {
    FILE* f = std::fopen(in.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(svg.data(), 1, svg.size(), f);
    std::fclose(f);
  }
  const ToolRun r = run(VELOTOOL_PATH, {"scene-render", in, "-o", out, "--repeat", "2"});
  std::remove(in.c_str());
  std::remove(out.c_str());
  rmdir(dir);
  ASSERT_EQ(r.code, 0);
  velowin::JsonValue v;
  ASSERT_TRUE(velowin::json_parse(r.out, &v, nullptr)) << r.out;
  const auto* draws = velowin::json_find_member(v, "draws");
  ASSERT_TRUE(draws && draws->items.size() == 2) << r.out;
  const auto* first = velowin::json_find_member(draws->items[0], "built");
  const auto* second = velowin::json_find_member(draws->items[1], "built");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(num(*first, "texts"), 61);
  EXPECT_GT(num(*first, "shaped"), 60);
  EXPECT_EQ(num(*second, "texts"), 0);
  EXPECT_EQ(num(*second, "shaped"), 0);
}
