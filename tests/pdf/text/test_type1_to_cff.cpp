// Type 1 to CFF conversion: the assembly rules, the work budgets, and every Type 1 font
// of the system (and of the corpus) checked against FreeType and fontTools.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <qpdf/QPDF.hh>

#include "common/shell.h"
#include "pdf/text/cff_reader.h"
#include "pdf/text/font_program.h"
#include "pdf/text/type1_to_cff.h"
#include "type1_builder.h"

namespace fs = std::filesystem;
using namespace t1test;

namespace {

// Converts Type 1 fonts to CFF and has the results judged by other readers: FreeType, a fontTools
// script, and the project's own CFF reader. Real fonts come from the system directory and from
// PDFs of the corpus, while made-up ones start as a FontRecipe that is serialised to PFA bytes
// before conversion. The FreeType comparison loads the original and the CFF into the same plain
// structures and compares them by glyph name, then checks the tables returned by the converter
// against glyph ids. For fontTools the CFF must first be written to a per-process temporary
// directory, because the script reads files and answers in text lines. Tests of rejected fonts
// compare the exact error text, so rewording a converter message means changing it here too.
pdfp::Type1Conversion convert(const std::string& bytes) { return pdfp::convert_type1(bytes.data(), bytes.size()); }

using testshell::slurp;

// Returns standard output only. The exit status is dropped, and a command that cannot be started
// gives the same empty string as one that prints nothing, so callers have to judge by the text.
std::string run(const std::string& cmd) {
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {};
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The echo runs only when the import succeeds, so finding "yes" proves that both the interpreter
// and the module are there. Each call starts a new Python process.
bool have_fonttools() { return run("/usr/bin/python3 -c 'import fontTools' 2>&1 && echo yes").find("yes") != std::string::npos; }

// The process id in the name keeps test processes that run side by side apart. Calling it again is
// fine: an existing directory is kept, and one that was removed is created anew.
fs::path temp_dir() {
  fs::path d = fs::temp_directory_path() / ("velo-t1cff-" + std::to_string(::getpid()));
  fs::create_directories(d);
  return d;
}

std::string report_script() { return std::string(VELO_SOURCE_DIR) + "/tests/pdf/text/fixtures/cff_report.py"; }

// fontTools' report of several CFF files: per file, its lines.
std::map<std::string, std::vector<std::string>> fonttools_report(const std::vector<fs::path>& files) {
  // All files go to one interpreter run, which spares a Python start for each font. The quotes
  // keep paths with spaces in one piece.
  std::string cmd = "/usr/bin/python3 '" + report_script() + "'";
  for (const auto& f : files) cmd += " '" + f.string() + "'";
  std::map<std::string, std::vector<std::string>> out;
  std::istringstream in(run(cmd));
  std::string line, current;
  while (std::getline(in, line)) {
    // A "file " line names the font that the following lines belong to. Callers look reports up by
    // the path they passed in, so the script has to echo that path unchanged.
    if (line.rfind("file ", 0) == 0) {
      current = line.substr(5);
      continue;
    }
    out[current].push_back(line);
  }
  return out;
}

// A glyph that FreeType cannot load still gets an entry, with loaded false and the other fields at
// their defaults, so that a failed load can be told from a missing name.
struct FtGlyph {
  long advance = 0;
  FT_BBox box{};
  bool loaded = false;
  // The unhinted outline in font units: points with their tags, and the contour ends.
  std::vector<std::tuple<long, long, int>> points;
  // Each entry is the index in points of the last point of a contour, not a count of points.
  std::vector<int> contour_ends;
};

struct FtFont {
  bool ok = false;
  std::map<std::string, FtGlyph> glyphs;
  std::map<int, std::string> codes;  // Adobe charmap: code -> glyph name
};

// Copies what the tests compare out of FreeType. The face reads straight from bytes without
// copying them, but it is closed before the return, so the result depends on neither the buffer
// nor the library.
FtFont freetype_view(FT_Library lib, const std::string& bytes) {
  FtFont font;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(bytes.data()), static_cast<FT_Long>(bytes.size()), 0,
                         &face)) {
    return font;
  }
  font.ok = true;
  for (FT_Long g = 0; g < face->num_glyphs; ++g) {
    char name[256] = {0};
    // The buffer is zeroed first, so a glyph whose name cannot be read is filed under the empty
    // string.
    FT_Get_Glyph_Name(face, static_cast<FT_UInt>(g), name, sizeof name);
    FtGlyph fg;
    // Without scaling, coordinates stay in whole font units and no pixel size has to be set, which
    // is what allows the outlines to be compared exactly.
    if (FT_Load_Glyph(face, static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0) {
      fg.loaded = true;
      fg.advance = face->glyph->metrics.horiAdvance;
      const FT_Outline& o = face->glyph->outline;
      // The control box also covers off-curve points, so for curves it may be larger than the
      // drawn shape. For the straight-line glyphs made here the two are the same.
      FT_Outline_Get_CBox(&o, &fg.box);
      // The low two tag bits tell on-curve points from the kinds of control point. The higher bits
      // carry rasteriser hints that are not part of the shape.
      for (int i = 0; i < o.n_points; ++i) fg.points.emplace_back(o.points[i].x, o.points[i].y, o.tags[i] & 3);
      for (int i = 0; i < o.n_contours; ++i) fg.contour_ends.push_back(o.contours[i]);
    }
    // emplace keeps the first glyph when a name occurs twice.
    font.glyphs.emplace(name, fg);
  }
  // Only the first of these charmaps that can be selected is read. A font with its own encoding
  // answers to the custom one, and a StandardEncoding font falls through to the second.
  for (FT_Encoding enc : {FT_ENCODING_ADOBE_CUSTOM, FT_ENCODING_ADOBE_STANDARD}) {
    if (FT_Select_Charmap(face, enc) != 0) continue;
    for (int code = 0; code < 256; ++code) {
      const FT_UInt g = FT_Get_Char_Index(face, static_cast<FT_ULong>(code));
      // Index 0 means that the code has no glyph, so codes without one stay out of the map instead
      // of appearing as .notdef.
      if (g == 0) continue;
      char name[256] = {0};
      FT_Get_Glyph_Name(face, g, name, sizeof name);
      font.codes[code] = name;
    }
    break;
  }
  FT_Done_Face(face);
  return font;
}

// The converted font must show FreeType the same glyphs, advances, outlines and codes as
// the Type 1 original.
void expect_same_as_original(FT_Library lib, const std::string& original, const pdfp::Type1Conversion& conv,
                             const std::string& label) {
  // A failed ASSERT in this helper returns from the helper only; the calling test goes on with its
  // next font.
  const FtFont t1 = freetype_view(lib, original);
  const std::string cff(conv.cff.begin(), conv.cff.end());
  const FtFont ours = freetype_view(lib, cff);
  ASSERT_TRUE(t1.ok) << label;
  ASSERT_TRUE(ours.ok) << label << ": FreeType does not load the CFF";
  // Together with the name lookup below, equal counts also rule out extra glyphs in the CFF.
  EXPECT_EQ(t1.glyphs.size(), ours.glyphs.size()) << label;
  int mismatches = 0;
  for (const auto& [name, g] : t1.glyphs) {
    auto it = ours.glyphs.find(name);
    if (it == ours.glyphs.end()) {
      ADD_FAILURE() << label << ": glyph " << name << " missing";
      // The cap keeps a badly broken font from flooding the log: the eleventh mismatch ends the
      // comparison.
      if (++mismatches > 10) return;
      continue;
    }
    const FtGlyph& o = it->second;
    EXPECT_TRUE(o.loaded) << label << " " << name;
    // If FreeType cannot load the original glyph there is nothing to compare with, yet the
    // converted glyph must have loaded by then.
    if (!g.loaded) continue;
    // One unit of slack allows for rounding of fractional widths: 1001 2 div is 500.5, which the
    // converter reports as 501.
    EXPECT_NEAR(o.advance, g.advance, 1) << label << " advance of " << name;
    // FreeType draws both the same, point for point: flex, seac and subroutines included.
    EXPECT_TRUE(o.points == g.points) << label << " outline of " << name;
    EXPECT_EQ(o.contour_ends, g.contour_ends) << label << " contours of " << name;
    // HasFailure speaks for the whole test and not just for this glyph, so after one failure each
    // further glyph counts towards the cap.
    if (::testing::Test::HasFailure() && ++mismatches > 10) return;
  }
  EXPECT_EQ(ours.codes, t1.codes) << label;
  // The result's own tables agree with the font.
  ASSERT_EQ(static_cast<int>(conv.names_by_gid.size()), conv.glyph_count);
  // The maps above are keyed by name. This loop goes by glyph id instead, so a name and a width
  // stored at different indexes would show up here.
  for (int g = 0; g < conv.glyph_count; ++g) {
    auto it = ours.glyphs.find(conv.names_by_gid[static_cast<std::size_t>(g)]);
    ASSERT_NE(it, ours.glyphs.end());
    EXPECT_NEAR(conv.advance_widths[static_cast<std::size_t>(g)], it->second.advance, 1);
  }
  // Our own CFF reader sees the same glyph ids.
  const auto map = pdft::read_cff_glyph_map(conv.cff.data(), conv.cff.size());
  EXPECT_TRUE(map.valid) << label;
  EXPECT_EQ(map.glyph_count, conv.glyph_count);
  // Starts at 1 because the reader leaves .notdef out of its name map; OnlyNotdef expects that map
  // to be empty.
  for (int g = 1; g < conv.glyph_count; ++g) {
    auto it = map.name_to_gid.find(conv.names_by_gid[static_cast<std::size_t>(g)]);
    ASSERT_NE(it, map.name_to_gid.end());
    EXPECT_EQ(it->second, g);
  }
}

// fontTools decompiles the font, runs every charstring, and sees our glyph order and widths.
void expect_fonttools_agrees(const std::vector<std::string>& lines, const pdfp::Type1Conversion& conv,
                             const std::string& label) {
  ASSERT_FALSE(lines.empty()) << label;
  // rfind with position 0 is a starts-with test. Errors are looked for before anything else, so
  // the failure shows the script's own message and not a confusing mismatch.
  for (const auto& l : lines) ASSERT_NE(l.rfind("error", 0), 0u) << label << ": " << l;
  EXPECT_EQ(lines[0], "font " + conv.font_name + " " + std::to_string(conv.glyph_count)) << label;
  std::vector<std::string> expected, got;
  for (int g = 0; g < conv.glyph_count; ++g) {
    // Builds lines such as "glyph A 600" in glyph id order. Comparing whole vectors checks the
    // order and the count as well as the widths.
    expected.push_back("glyph " + conv.names_by_gid[static_cast<std::size_t>(g)] + " " +
                       std::to_string(conv.advance_widths[static_cast<std::size_t>(g)]));
  }
  for (const auto& l : lines) {
    if (l.rfind("glyph ", 0) == 0) got.push_back(l);
  }
  EXPECT_EQ(got, expected) << label;
}

// Gives each test a FreeType library of its own. When SetUp fails, gtest skips the test body but
// still runs TearDown, which then passes on the null handle.
class FreeTypeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(FT_Init_FreeType(&lib_), 0); }
  void TearDown() override { FT_Done_FreeType(lib_); }
  FT_Library lib_ = nullptr;
};

// ---------------------------------------------------------------------------------------
// Real fonts

using SystemType1Fonts = FreeTypeTest;

// FreeType checks each font straight after its conversion, while fontTools gets all the files in
// one batch at the end. The vectors fonts, outputs and results share one index, so they must grow
// in step.
TEST_F(SystemType1Fonts, EveryUrwBase35FontConverts) {
  const fs::path dir = "/usr/share/fonts/type1/urw-base35";
  std::vector<fs::path> fonts;
  if (fs::is_directory(dir)) {
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().extension() == ".t1") fonts.push_back(e.path());
    }
  }
  // Directory iteration has no fixed order; sorting makes runs and their logs comparable.
  std::sort(fonts.begin(), fonts.end());
  if (fonts.empty()) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  // An EXPECT, so that a different number of installed fonts is reported while those present still
  // get checked.
  EXPECT_EQ(fonts.size(), 35u);

  const fs::path tmp = temp_dir();
  std::vector<fs::path> outputs;
  std::vector<pdfp::Type1Conversion> results;
  for (const auto& f : fonts) {
    const std::string bytes = slurp(f);
    pdfp::Type1Conversion conv = convert(bytes);
    ASSERT_TRUE(conv.ok) << f << ": " << conv.error;
    expect_same_as_original(lib_, bytes, conv, f.filename().string());
    const fs::path out = tmp / (f.stem().string() + ".cff");
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the script opens it.
    std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(conv.cff.data()),
                                               static_cast<std::streamsize>(conv.cff.size()));
    outputs.push_back(out);
    results.push_back(std::move(conv));
  }
  // The FreeType comparison is already done here, so the skip concerns the second check only.
  // Failures recorded earlier still fail the test.
  if (!have_fonttools()) {
    fs::remove_all(tmp);
    GTEST_SKIP() << "python3-fonttools not available for the second referee";
  }
  auto reports = fonttools_report(outputs);
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    // A file that the script said nothing about yields an empty list, which the helper rejects
    // first.
    expect_fonttools_agrees(reports[outputs[i].string()], results[i], fonts[i].filename().string());
  }
  fs::remove_all(tmp);
}

TEST_F(SystemType1Fonts, PfbFormOfARealFont) {
  // The same program cut into PFB segments converts to the same CFF.
  const fs::path f = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
  if (!fs::exists(f)) GTEST_SKIP();
  const std::string pfa = slurp(f);
  // Five letters plus the one line-end byte after them, so the cut falls on the first byte of the
  // encrypted part.
  const std::size_t cut = pfa.find("eexec") + 6;
  // The zeros and cleartomark after the encrypted part stay in the second segment here, unlike in
  // pfb(), which gives them a segment of their own.
  const std::string bytes = pfb_segment(1, pfa.substr(0, cut)) + pfb_segment(2, pfa.substr(cut)) + "\x80\x03";
  const auto a = convert(pfa), b = convert(bytes);
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(a.cff, b.cff);
}

TEST_F(SystemType1Fonts, EmbeddedType1FontsOfTheCorpus) {
  // Every /FontFile stream of the corpus PDFs.
  const fs::path dir = fs::path(VELO_CORPUS_DIR) / "qpdf";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no corpus";
  int found = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() != ".pdf") continue;
    const std::string pdf = slurp(e.path());
    // A cheap text search that avoids parsing most unsuitable files. A font descriptor may sit in
    // a compressed object stream where its keys cannot be seen, so files with /ObjStm are opened
    // as well.
    if (pdf.find("/FontFile") == std::string::npos && pdf.find("/ObjStm") == std::string::npos) continue;
    QPDF q;
    q.setSuppressWarnings(true);
    try {
      // QPDF reads from this buffer without copying it, so pdf must outlive q. Files that QPDF
      // refuses are passed over.
      q.processMemoryFile(e.path().string().c_str(), pdf.data(), pdf.size());
    } catch (const std::exception&) {
      continue;
    }
    std::vector<QPDFObjectHandle> objects;
    try {
      objects = q.getAllObjects();
    } catch (const std::exception&) {
      continue;
    }
    for (auto& obj : objects) {
      // An object that throws is passed over, and the remaining objects of the file still get
      // their turn.
      try {
        if (!obj.isDictionary() || !obj.getKey("/Type").isNameAndEquals("/FontDescriptor")) continue;
        pdfp::FontProgram fp = pdfp::embedded_font_program(obj, true);
        if (!fp.type1) continue;
        ++found;
        const auto conv = pdfp::convert_type1_cached(fp.bytes);
        const std::string label = e.path().filename().string() + " " + obj.unparse();
        ASSERT_TRUE(conv->ok) << label << ": " << conv->error;
        expect_same_as_original(lib_, std::string(fp.bytes.begin(), fp.bytes.end()), *conv, label);
        if (have_fonttools()) {
          const fs::path tmp = temp_dir();
          const fs::path out = tmp / "embedded.cff";
          std::ofstream(out, std::ios::binary)
              .write(reinterpret_cast<const char*>(conv->cff.data()), static_cast<std::streamsize>(conv->cff.size()));
          expect_fonttools_agrees(fonttools_report({out})[out.string()], *conv, label);
          // Removed after each font; temp_dir() creates the directory again for the next one, so
          // the fixed file name can be reused.
          fs::remove_all(tmp);
        }
      } catch (const std::exception&) {
      }
    }
  }
  // Without this count the test would pass when no font at all was found, for example after a
  // change in how descriptors are recognised.
  EXPECT_GE(found, 1) << "the corpus holds at least one embedded Type 1 program (warn-replace.pdf)";
}

// ---------------------------------------------------------------------------------------
// Assembly rules on made-up fonts

pdfp::Type1Conversion convert_recipe(const FontRecipe& f) { return convert(pfa_binary(f)); }

TEST(Type1ToCff, OnlyNotdef) {
  FontRecipe f = simple_font({});
  auto r = convert_recipe(f);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.glyph_count, 1);
  EXPECT_EQ(r.font_name, "TestFont");
  EXPECT_EQ(r.names_by_gid, (std::vector<std::string>{".notdef"}));
  EXPECT_EQ(r.advance_widths, (std::vector<std::uint16_t>{250}));
  // Header, then the Name INDEX; the String INDEX is empty and the charset is the byte 0.
  ASSERT_GE(r.cff.size(), 4u);
  // The four header bytes are major version 1, minor version 0, a header length of 4 and an offset
  // size of 4.
  EXPECT_EQ(std::vector<std::uint8_t>(r.cff.begin(), r.cff.begin() + 4), (std::vector<std::uint8_t>{1, 0, 4, 4}));
  const auto map = pdft::read_cff_glyph_map(r.cff.data(), r.cff.size());
  EXPECT_TRUE(map.valid);
  EXPECT_EQ(map.glyph_count, 1);
  EXPECT_TRUE(map.name_to_gid.empty());
}

// With a custom encoding, .notdef comes first, then the encoded glyphs by rising code, then the
// rest. A (65) precedes B (66) although the encoding lists B first, and z, defined first but not
// encoded, ends up last.
TEST(Type1ToCff, GlyphOrderPutsEncodedGlyphsFirst) {
  FontRecipe f = simple_font({{"z", box_glyph(0, 300, 10, 10)},
                            {"A", box_glyph(0, 600, 10, 10)},
                            {"B", box_glyph(0, 650, 10, 10)}});
  // A has two codes. A CFF encoding gives a glyph one code directly, so the second has to be
  // stored as a supplement.
  f.encoding = {{66, "B"}, {65, "A"}, {97, "A"}};
  auto r = convert_recipe(f);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.names_by_gid, (std::vector<std::string>{".notdef", "A", "B", "z"}));
  EXPECT_EQ(r.advance_widths, (std::vector<std::uint16_t>{250, 600, 650, 300}));
  // Code 65 is the code of A; 97 is a supplement naming A; FreeType and our reader agree.
  const auto map = pdft::read_cff_glyph_map(r.cff.data(), r.cff.size());
  ASSERT_TRUE(map.valid);
  EXPECT_EQ(map.code_to_gid.at(65), 1);
  EXPECT_EQ(map.code_to_gid.at(66), 2);
  EXPECT_EQ(map.code_to_gid.at(97), 1);
  EXPECT_EQ(map.code_to_gid.count(98), 0u);
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  const FtFont ft = freetype_view(lib, std::string(r.cff.begin(), r.cff.end()));
  FT_Done_FreeType(lib);
  EXPECT_EQ(ft.codes, (std::map<int, std::string>{{65, "A"}, {66, "B"}, {97, "A"}}));
}

// The units per em are the reciprocal of the first matrix entry: 1 / 0.00048828125 = 2048. A
// missing sixth number and a slant of 0.2 are accepted, while a scale of 0.1 (10 units per em), an
// x offset of 5 and a mirrored x axis are refused.
TEST(Type1ToCff, FontMatrixRules) {
  struct Case {
    const char* matrix;
    bool ok;
    int upem;
    const char* error;
  } cases[] = {
      {"[0.00048828125 0 0 0.00048828125 0 0]", true, 2048, ""},
      {"[0.001 0 0 0.001 0 0]", true, 1000, ""},
      {"[0.001 0 0 0.001 0]", true, 1000, ""},
      {"[0.001 0 0.2 0.001 0 0]", true, 1000, ""},
      {"[0.1 0 0 0.1 0 0]", false, 0, "unsupported /FontMatrix scale"},
      {"[0.001 0 0 0.001 5 0]", false, 0, "unsupported /FontMatrix"},
      {"[-0.001 0 0 0.001 0 0]", false, 0, "unsupported /FontMatrix"},
  };
  for (const auto& c : cases) {
    FontRecipe f = simple_font({});
    f.matrix = c.matrix;
    auto r = convert_recipe(f);
    EXPECT_EQ(r.ok, c.ok) << c.matrix << " " << r.error;
    if (c.ok) {
      EXPECT_EQ(r.units_per_em, c.upem) << c.matrix;
    } else {
      EXPECT_EQ(r.error, c.error) << c.matrix;
    }
  }
}

TEST(Type1ToCff, TopAndPrivateDictAsFontToolsReadsThem) {
  if (!have_fonttools()) GTEST_SKIP() << "python3-fonttools not available";
  const fs::path tmp = temp_dir();
  struct Case {
    std::string matrix, bbox, priv;
    // Each entry must equal a whole report line. "private StdHW 50" comes from [50 60], so only
    // the first number of that array is kept.
    std::vector<std::string> expect;
    // These are prefixes that no report line may start with. In the first case the all-zero box
    // must give no bbox line, and the five BlueValues, an odd count where zones come in pairs,
    // must be left out.
    std::vector<std::string> absent;
  } cases[] = {
      // Reals are written with six significant digits.
      {"[0.00048828125 0 0 0.00048828125 0 0]", "{0 0 0 0}",
       "/BlueValues [-20 0 700 720 800] def /StemSnapH [80 90 120] def /BlueScale 0.039625 def /ForceBold true def",
       {"matrix 0.000488281 0 0 0.000488281 0 0", "private StemSnapH 80 90 120", "private BlueScale 0.039625",
        "private ForceBold 1"},
       {"bbox", "private BlueValues"}},
      {"[0.001 0 0.2 0.001 0 0]", "{-10 -250 1000 900}",
       "/BlueValues [-20 0 700 720] def /OtherBlues [-250 -240] def /StdHW [50 60] def /BlueShift 7 def "
       "/ExpansionFactor 0.06 def /LanguageGroup 1 def",
       {"matrix 0.001 0 0.2 0.001 0 0", "bbox -10 -250 1000 900", "private BlueValues -20 0 700 720",
        "private OtherBlues -250 -240", "private StdHW 50", "private BlueShift 7", "private ExpansionFactor 0.06",
        "private LanguageGroup 1"},
       {}},
  };
  std::vector<fs::path> files;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    FontRecipe f = simple_font({{"A", box_glyph(10, 600, 500, 700)}});
    f.matrix = cases[i].matrix;
    f.bbox = cases[i].bbox;
    // Replaces the recipe's default entries and does not add to them, so the report shows only
    // what the case itself sets.
    f.private_extra = cases[i].priv + "\n";
    auto r = convert_recipe(f);
    ASSERT_TRUE(r.ok) << r.error;
    files.push_back(tmp / ("case" + std::to_string(i) + ".cff"));
    std::ofstream(files.back(), std::ios::binary)
        .write(reinterpret_cast<const char*>(r.cff.data()), static_cast<std::streamsize>(r.cff.size()));
  }
  auto reports = fonttools_report(files);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& lines = reports[files[i].string()];
    for (const auto& want : cases[i].expect) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << "case " << i << " wants " << want;
    }
    for (const auto& prefix : cases[i].absent) {
      for (const auto& l : lines) EXPECT_NE(l.rfind(prefix, 0), 0u) << "case " << i << ": " << l;
    }
  }
  fs::remove_all(tmp);
}

TEST(Type1ToCff, AccentedGlyphsAreFlattened) {
  // The seac operands below are the accent's side bearing 50, its offset 200 750, and the codes 65
  // and 194, which StandardEncoding maps to A and acute.
  FontRecipe f = simple_font({{"A", box_glyph(10, 600, 500, 700)},
                            {"acute", box_glyph(50, 300, 100, 100)},
                            {"Aacute", charstring({N(10), N(610), kHsbw, N(50), N(200), N(750), N(65), N(194), kSeac})}});
  auto r = convert_recipe(f);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.seac_count, 1);
  // An absent name gives the glyph count, one past the last valid id.
  const auto gid = [&](const std::string& n) {
    return static_cast<int>(std::find(r.names_by_gid.begin(), r.names_by_gid.end(), n) - r.names_by_gid.begin());
  };
  EXPECT_EQ(r.seac_parts.at(gid("Aacute")), (std::pair<int, int>{gid("A"), gid("acute")}));
  // 610 is the width from the composite's own hsbw; the base glyph A has 600.
  EXPECT_EQ(r.advance_widths[static_cast<std::size_t>(gid("Aacute"))], 610);
  // FreeType composes the seac of the original; the flattened outline must match it.
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  expect_same_as_original(lib, pfa_binary(f), r, "Aacute");
  FT_Done_FreeType(lib);
}

TEST(Type1ToCff, WidthsAndDuplicates) {
  // Covers the odd widths: -50 becomes 0, 1001 / 2 = 500.5 rounds up to 501, and a glyph without
  // hsbw gets 0. Of the two definitions of A the first one wins.
  FontRecipe f = simple_font({{"neg", charstring({N(0), N(-50), kHsbw, kEndchar})},
                            {"A", box_glyph(0, 600, 100, 100)},
                            {"A", box_glyph(0, 900, 300, 300)},
                            {"frac", charstring({N(0), N(1001), N(2), kDiv, kHsbw, kEndchar})},
                            {"draws", charstring({N(10), N(20), kRlineto, N(5), kHlineto})}});
  auto r = convert_recipe(f);
  ASSERT_TRUE(r.ok) << r.error;
  // This font uses StandardEncoding, and its glyphs keep their order of definition: A stays behind
  // neg although it has a code.
  EXPECT_EQ(r.names_by_gid, (std::vector<std::string>{".notdef", "neg", "A", "frac", "draws"}));
  EXPECT_EQ(r.advance_widths, (std::vector<std::uint16_t>{250, 0, 600, 501, 0}));
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  const FtFont ft = freetype_view(lib, std::string(r.cff.begin(), r.cff.end()));
  FT_Done_FreeType(lib);
  ASSERT_TRUE(ft.ok);
  EXPECT_EQ(ft.glyphs.at("A").box.xMax, 100);  // the first definition's outline
  // A glyph that draws before it moves still loads: it gets a move to carry its width.
  EXPECT_TRUE(ft.glyphs.at("draws").loaded);
  // With no hsbw the pen starts at the origin: the first line ends at x = 10 and the second adds
  // 5.
  EXPECT_EQ(ft.glyphs.at("draws").box.xMax, 15);
}

TEST(Type1ToCff, AssemblyFailures) {
  struct Case {
    const char* what;
    FontRecipe font;
    std::string error;
  };
  std::vector<Case> cases;
  {
    // Built without simple_font(), which would add the .notdef that must be absent here.
    FontRecipe f;
    f.glyphs = {{"A", box_glyph(0, 600, 10, 10)}};
    cases.push_back({"no notdef", f, "no /.notdef charstring"});
  }
  // Code 2 is not an operator of Type 1 charstrings.
  cases.push_back({"bad charstring", simple_font({{"bad", charstring({Op(2)})}}), "charstring /bad does not interpret"});
  cases.push_back({"seac without its parts",
                   simple_font({{"Aacute", charstring({N(0), N(600), kHsbw, N(0), N(0), N(0), N(65), N(194), kSeac})}}),
                   "seac /Aacute names a glyph this font does not define"});
  // Code 65 finds A, so the failure can only come from 176, which StandardEncoding leaves
  // unassigned.
  cases.push_back({"seac code outside StandardEncoding",
                   simple_font({{"A", box_glyph(0, 600, 10, 10)},
                                {"X", charstring({N(0), N(600), kHsbw, N(0), N(0), N(0), N(65), N(176), kSeac})}}),
                   "seac /X names a glyph this font does not define"});
  // A is itself a seac of B and acute, so Aacute would need two levels of composition. The
  // expected error names the outer glyph.
  cases.push_back(
      {"nested seac",
       simple_font({{"A", charstring({N(0), N(600), kHsbw, N(0), N(0), N(0), N(66), N(194), kSeac})},
                    {"B", box_glyph(0, 600, 10, 10)},
                    {"acute", box_glyph(0, 300, 10, 10)},
                    {"Aacute", charstring({N(0), N(600), kHsbw, N(0), N(0), N(0), N(65), N(194), kSeac})}}),
       "seac /Aacute is nested"});
  // The base exists but its charstring has no bytes, and the error names the accented glyph rather
  // than A.
  cases.push_back({"empty base",
                   simple_font({{"A", std::string()},
                                {"acute", box_glyph(0, 300, 10, 10)},
                                {"Aacute", charstring({N(0), N(600), kHsbw, N(0), N(0), N(0), N(65), N(194), kSeac})}}),
                   "seac /Aacute has an empty base glyph"});
  for (const auto& c : cases) {
    auto r = convert_recipe(c.font);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.error, c.error) << c.what;
    // A failed conversion must not hand out a partly built font.
    EXPECT_TRUE(r.cff.empty()) << c.what;
  }
}

TEST(Type1ToCff, WorkIsBoundedPerFont) {
  // Every glyph stays under its own budget, but together they exceed the font's.
  FontRecipe f = simple_font({});
  std::string body;
  for (int i = 0; i < 200; ++i) body += charstring({N(1), N(2), N(3), kHstem});
  // Subroutines 0 to 6 each call the next one twice, so one call of subroutine 0 runs subroutine 7
  // 2^7 = 128 times. With 200 stems of four items each, that makes about 102,400 items per glyph
  // and over 20 million for the 200 glyphs.
  f.subrs.push_back({0, charstring({N(1), kCallsubr, N(1), kCallsubr, kReturn})});
  for (int i = 1; i < 7; ++i) f.subrs.push_back({i, charstring({N(i + 1), kCallsubr, N(i + 1), kCallsubr, kReturn})});
  f.subrs.push_back({7, body + charstring({kReturn})});
  for (int g = 0; g < 200; ++g) f.glyphs.push_back({std::string("g").append(std::to_string(g)), charstring({N(0), N(500), kHsbw, N(0), kCallsubr, kEndchar})});
  auto r = convert_recipe(f);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "the charstrings of this font need more work than a font may take");

  // One glyph over its own budget.
  FontRecipe g = simple_font({});
  g.subrs = f.subrs;
  g.subrs.insert(g.subrs.begin(), {0, charstring({N(1), kCallsubr, N(1), kCallsubr, kReturn})});
  for (std::size_t i = 1; i < g.subrs.size(); ++i) g.subrs[i].first = static_cast<int>(i);
  g.glyphs.push_back({"heavy", charstring({N(0), N(500), kHsbw, N(0), kCallsubr, kEndchar})});
  auto s = convert_recipe(g);
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(s.error, "charstring /heavy does not interpret");
}

TEST(Type1ToCff, GlyphNamesMustFitSixteenBitSids) {
  // 65,200 custom names need SIDs up to 65,590, which a charset cannot hold.
  FontRecipe f = simple_font({});
  const std::string cs = charstring({N(0), N(500), kHsbw, kEndchar});
  // Custom names get SIDs from 391 on, after the standard strings, so the last one here would be
  // 391 + 65,199 = 65,590. Adding 100000 gives the names equal length and keeps them distinct.
  for (int i = 0; i < 65200; ++i) f.glyphs.push_back({std::string("u").append(std::to_string(100000 + i)), cs});
  auto r = convert_recipe(f);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "too many glyph names for one CFF font");
  // More glyphs than a CFF font can hold.
  for (int i = 65200; i < 65600; ++i) f.glyphs.push_back({std::string("u").append(std::to_string(100000 + i)), cs});
  // This font breaks the name limit too, so the expected text also fixes that the glyph count is
  // checked first.
  EXPECT_EQ(convert_recipe(f).error, "glyph count out of range");
  // 65,000 still fit.
  f.glyphs.resize(65001);
  r = convert_recipe(f);
  ASSERT_TRUE(r.ok) << r.error;
  const auto map = pdft::read_cff_glyph_map(r.cff.data(), r.cff.size());
  EXPECT_TRUE(map.valid);
  EXPECT_EQ(map.name_to_gid.at("u164999"), 65000);
}

TEST(Type1ToCff, AccentedGlyphsCannotMultiplyABigOutline) {
  // One large base glyph named by many accented glyphs: flattening would copy it each time.
  FontRecipe f = simple_font({});
  std::string big = charstring({N(0), N(600), kHsbw});
  // Adds 20,000 short lines to A. Copied into 60 accented glyphs they would make 1.2 million lines
  // from a font file that stays small.
  for (int i = 0; i < 20000; ++i) big += charstring({N(1), kHlineto});
  f.glyphs.push_back({"A", big});
  f.glyphs.push_back({"acute", box_glyph(0, 300, 10, 10)});
  for (int i = 0; i < 60; ++i) {
    f.glyphs.push_back({std::string("A").append(std::to_string(i)), charstring({N(0), N(600), kHsbw, N(0), N(0), N(0), N(65), N(194), kSeac})});
  }
  auto r = convert_recipe(f);
  EXPECT_FALSE(r.ok);
  // The same message as for nested subroutines: outlines copied by flattening have to count
  // towards the font's budget as well.
  EXPECT_EQ(r.error, "the charstrings of this font need more work than a font may take");
}

}  // namespace
