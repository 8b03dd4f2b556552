// Composite fonts whose /Encoding is an embedded or predefined CMap, vertical writing, a bare
// CFF program whose glyph names carry no code point, non-embedded Symbol, ZapfDingbats and CJK
// fonts, a lone sign in a TJ array and negative font sizes: each page drawn against MuPDF and
// poppler, and its page text against pdftotext.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "block_psnr.h"
#include "common/corpus.h"
#include "interp_fixture.h"
#include "mupdf_compare.h"
#include "pdf/interp/font_typeface.h"
#include "pdf/text/cff_writer.h"
#include "pdf/text/page_text.h"
#include "pdf/text/type1_builder.h"
#include "pdf/text/type1_to_cff.h"

// A named namespace: the folder's tests compile in batches, so file-local names must differ.
namespace cidtext {

using mupdf_compare::Rgb;

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kDpi = 144;

std::string hex_of(std::uint32_t v, int bytes) {
  std::string s;
  char b[3];
  for (int i = bytes - 1; i >= 0; --i) {
    std::snprintf(b, sizeof b, "%02X", (v >> (8 * i)) & 0xFF);
    s += b;
  }
  return s;
}

// Glyph of a character in DejaVu Sans (CID = glyph id through /CIDToGIDMap /Identity).
std::uint16_t dejavu_gid(char32_t c) {
  static const gfx::TypefacePtr face = gfx::Typeface::from_file(kDejaVu);
  return face ? face->glyph_for_char(c) : 0;
}

// A page showing `content` with /F1 a Type 0 font over embedded DejaVu Sans; `encoding` is the
// /Encoding value, `cmap` (when not empty) the data of object 8 it may refer to.
std::string type0_pdf(const std::string& program, const std::string& encoding, const std::string& cmap,
                      const std::string& content, const std::string& descendant_extra = "",
                      const std::string& to_unicode = "", const std::string& media_box = "[0 0 220 220]") {
  std::vector<std::string> objs = {
      "<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding " + encoding + " /DescendantFonts [6 0 R] " +
          (to_unicode.empty() ? std::string() : std::string("/ToUnicode 10 0 R ")) + ">>",
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << /Registry (Adobe) /Ordering "
      "(Identity) /Supplement 0 >> /FontDescriptor 7 0 R /CIDToGIDMap /Identity /DW 700 " +
          descendant_extra + " >>",
      "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 1232] /ItalicAngle 0 "
      "/Ascent 928 /Descent -236 /CapHeight 700 /StemV 80 /FontFile2 9 0 R >>",
      interp_test::stream_object("/Type /CMap /CMapName /Test-H /CIDSystemInfo << /Registry (Adobe) /Ordering "
                                 "(Identity) /Supplement 0 >>",
                                 cmap.empty() ? std::string("%") : cmap),
      interp_test::stream_object("/Length1 " + std::to_string(program.size()), program),
  };
  if (!to_unicode.empty()) objs.push_back(interp_test::stream_object("", to_unicode));
  interp_test::PdfSpec spec;
  spec.media_box = media_box;
  spec.resources = "<< /Font << /F1 5 0 R >> >>";
  spec.content = content;
  spec.objects = objs;
  return interp_test::make_pdf(spec);
}

// A CMap stream: one- and two-byte code spaces, and cidchar entries giving each listed code
// the CID (= DejaVu glyph) of its character.
std::string cmap_text(const std::vector<std::pair<std::string, char32_t>>& chars) {
  std::string s =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n/CMapName /Test-H def\n/CMapType 1 def\n"
      "2 begincodespacerange\n<00> <7F>\n<8140> <9FFC>\nendcodespacerange\n" +
      std::to_string(chars.size()) + " begincidchar\n";
  for (const auto& [code, c] : chars) s += "<" + code + "> " + std::to_string(dejavu_gid(c)) + "\n";
  return s + "endcidchar\nendcmap CMapName currentdict /CMap defineresource pop end end\n";
}

// A ToUnicode map giving each listed code its (ASCII) character.
std::string to_unicode_text(const std::vector<std::pair<std::string, char32_t>>& chars) {
  std::string s = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n2 begincodespacerange\n<00> <7F>\n"
                  "<8140> <9FFC>\nendcodespacerange\n" + std::to_string(chars.size()) + " beginbfchar\n";
  for (const auto& [code, c] : chars) s += "<" + code + "> <" + hex_of(static_cast<std::uint32_t>(c), 2) + ">\n";
  return s + "endbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end\n";
}

// A small bare CFF program with three glyphs named .notdef, g18 and g19 (a square and a
// triangle), none of whose names is in the Adobe glyph list.
std::string unnamed_cff() {
  using pdfp::Bytes;
  auto num = [](Bytes& b, int v) {
    b.push_back(28);
    b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  };
  Bytes notdef, square, triangle;
  num(notdef, 500);
  notdef.push_back(14);
  for (int v : {600, 100, 0}) num(square, v);
  square.push_back(21);
  num(square, 400);
  square.push_back(6);
  num(square, 500);
  square.push_back(7);
  num(square, -400);
  square.push_back(6);
  square.push_back(14);
  for (int v : {600, 100, 0}) num(triangle, v);
  triangle.push_back(21);
  for (int v : {400, 0, -200, 500}) num(triangle, v);
  triangle.push_back(5);
  triangle.push_back(14);
  const Bytes name_index = pdfp::cff_index({Bytes{'T', 'e', 's', 't'}});
  const Bytes strings = pdfp::cff_index({Bytes{'g', '1', '8'}, Bytes{'g', '1', '9'}});
  const Bytes gsubrs = pdfp::cff_index({});
  const Bytes charset = {0, 0x01, 0x87, 0x01, 0x88};  // format 0: SIDs 391, 392
  const Bytes charstrings = pdfp::cff_index({notdef, square, triangle});
  const Bytes priv = {139, 21};  // nominalWidthX 0
  // Top DICT with fixed-size offsets: charset, CharStrings, Private (size, offset).
  auto top = [&](int cs, int chars, int pv) {
    Bytes t;
    pdfp::cff_put_int32(t, cs);
    t.push_back(15);
    pdfp::cff_put_int32(t, chars);
    t.push_back(17);
    pdfp::cff_put_int32(t, static_cast<int>(priv.size()));
    pdfp::cff_put_int32(t, pv);
    t.push_back(18);
    return t;
  };
  const std::size_t top_size = pdfp::cff_index({top(0, 0, 0)}).size();
  const int charset_at = static_cast<int>(4 + name_index.size() + top_size + strings.size() + gsubrs.size());
  const int chars_at = charset_at + static_cast<int>(charset.size());
  const int priv_at = chars_at + static_cast<int>(charstrings.size());
  Bytes out = {1, 0, 4, 4};
  for (const Bytes* b : {&name_index}) out.insert(out.end(), b->begin(), b->end());
  const Bytes top_index = pdfp::cff_index({top(charset_at, chars_at, priv_at)});
  for (const Bytes* b : {&top_index, &strings, &gsubrs, &charset, &charstrings, &priv})
    out.insert(out.end(), b->begin(), b->end());
  return std::string(out.begin(), out.end());
}

struct Drawn {
  double mupdf = 1, poppler = 1;  // unexplained fractions against each referee
  double ink = 0;                 // share of our pixels with ink
};

// Ours, MuPDF's and poppler's drawings of the file at kDpi.
class CidText : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!mupdf_compare::tool_exists("mutool") || !mupdf_compare::tool_exists("pdftoppm") ||
        !mupdf_compare::tool_exists("pdftotext"))
      GTEST_SKIP() << "needs mutool, pdftoppm and pdftotext";
    if (!interp_test::have_fonts()) GTEST_SKIP() << "needs a font configuration";
    dir_ = mupdf_compare::temp_dir("velo_cid_text");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { mupdf_compare::remove_dir(dir_); }

  std::string write(const std::string& pdf) {
    const std::string path = dir_ + "/f" + std::to_string(++serial_) + ".pdf";
    std::ofstream(path, std::ios::binary) << pdf;
    return path;
  }

  Drawn draw(const std::string& pdf, bool with_mupdf = true) {
    Drawn d;
    const std::string path = write(pdf);
    auto doc = interp_test::open_pdf(pdf);
    EXPECT_TRUE(doc);
    if (!doc) return d;
    const Rgb ours = mupdf_compare::render_ours(*doc, 0, kDpi);
    long ink = 0;
    for (std::size_t i = 0; i < ours.px.size(); i += 3) ink += ours.px[i] < 128;
    d.ink = ours.ok() ? double(ink) / (double(ours.width) * ours.height) : 0;
    if (with_mupdf) {
      const Rgb mu = mupdf_compare::mutool_page(path, dir_, 0, kDpi);
      EXPECT_TRUE(mu.ok());
      if (mu.ok()) d.mupdf = mupdf_compare::compare(ours, mu, 48).unexplained;
    }
    const std::string pp = dir_ + "/pp" + std::to_string(serial_);
    const std::string cmd = "pdftoppm -r " + std::to_string(kDpi) + " -singlefile '" + path + "' '" + pp + "' 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    const Rgb pop = mupdf_compare::read_ppm(pp + ".ppm");
    EXPECT_TRUE(pop.ok());
    if (pop.ok()) d.poppler = mupdf_compare::compare(ours, pop, 48).unexplained;
    return d;
  }

  // pdftotext's text of page 1 and ours, both without white space.
  void texts(const std::string& pdf, std::string* theirs, std::string* ours) {
    const std::string path = write(pdf);
    const std::string out = path + ".txt";
    const std::string cmd = "pdftotext -enc UTF-8 '" + path + "' '" + out + "' 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::string t;
    mupdf_compare::read_file(out, &t);
    auto squeeze = [](const std::string& s) {
      std::string r;
      for (char c : s)
        if (!std::isspace(static_cast<unsigned char>(c)) && c != '\f') r += c;
      return r;
    };
    *theirs = squeeze(t);
    auto doc = interp_test::open_pdf(pdf);
    ASSERT_TRUE(doc);
    *ours = squeeze(pdft::extract_page_text(*doc, 0, nullptr).plain_text());
  }

  std::string dir_;
  int serial_ = 0;
};

std::string dejavu_program() {
  std::string program;
  mupdf_compare::read_file(kDejaVu, &program);
  return program;
}

// Codes of one and two bytes through an embedded CMap: drawn as the referees draw them, and
// split into as many glyphs of page text as pdftotext finds.
TEST_F(CidText, EmbeddedCMapStreamsSplitCodesAndGiveCids) {
  const std::string program = dejavu_program();
  if (program.empty()) GTEST_SKIP() << "needs " << kDejaVu;
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, char32_t>> chars;
    std::string shown;
    int codes;
  };
  const std::vector<Case> cases = {
      {"one-byte codes", {{"41", U'W'}, {"42", U'M'}, {"43", U'Q'}}, "<414243424143>", 6},
      {"mixed one- and two-byte codes", {{"20", U'H'}, {"8140", U'K'}, {"9F41", U'Z'}}, "<2081409F41208140>", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string pdf =
        type0_pdf(program, "8 0 R", cmap_text(c.chars), "BT /F1 40 Tf 10 120 Td " + c.shown + " Tj ET", "",
                  to_unicode_text(c.chars));
    const Drawn d = draw(pdf);
    EXPECT_GT(d.ink, 0.01);
    EXPECT_LT(d.mupdf, 0.01);
    EXPECT_LT(d.poppler, 0.01);
    std::string theirs, ours;
    texts(pdf, &theirs, &ours);
    auto doc = interp_test::open_pdf(pdf);
    ASSERT_TRUE(doc);
    const pdft::PageText t = pdft::extract_page_text(*doc, 0, nullptr);
    EXPECT_EQ(t.glyphs, c.codes);
    EXPECT_EQ(t.font_failures, 0);
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(theirs.size(), static_cast<std::size_t>(c.codes));
  }
}

// A predefined CMap named by /Encoding (here UniGB-UCS2-H over a CJK font without a program):
// its codes reach the collection's CIDs, whose text the page text reads as pdftotext does and
// which an installed CJK face draws as poppler draws them.
TEST_F(CidText, PredefinedCMapAndProgramlessCjkFont) {
  const std::string text = "<4E2D6587 5B57>";  // 中文字
  interp_test::PdfSpec spec;
  spec.media_box = "[0 0 220 100]";
  spec.resources = "<< /Font << /F1 5 0 R >> >>";
  spec.content = "BT /F1 40 Tf 10 30 Td " + text + " Tj ET";
  spec.objects = {
      "<< /Type /Font /Subtype /Type0 /BaseFont /SimHei /Encoding /UniGB-UCS2-H /DescendantFonts [6 0 R] >>",
      "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /SimHei /CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) "
      "/Supplement 2 >> /FontDescriptor 7 0 R /DW 1000 >>",
      "<< /Type /FontDescriptor /FontName /SimHei /Flags 4 /FontBBox [0 -120 1000 880] /ItalicAngle 0 /Ascent 880 "
      "/Descent -120 /CapHeight 700 /StemV 80 >>",
  };
  const std::string pdf = interp_test::make_pdf(spec);
  std::string theirs, ours;
  texts(pdf, &theirs, &ours);
  EXPECT_EQ(theirs, "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97");
  EXPECT_EQ(ours, theirs);
  auto face = pdfi::resolve_system_typeface(pdfi::SystemFaceRequest{{"Noto Sans CJK SC"}, 400, false});
  if (!face || face->family_name().find("CJK") == std::string::npos) GTEST_SKIP() << "needs fonts-noto-cjk";
  // MuPDF draws its own built-in CJK face; poppler takes the installed Noto CJK one as we do.
  const Drawn d = draw(pdf, false);
  EXPECT_GT(d.ink, 0.01);
  EXPECT_LT(d.poppler, 0.01);
}

// Identity-V: glyphs hang below the pen, centred on it, and the pen moves down (with /W2 for
// one CID and a TJ adjustment moving it along the column).
TEST_F(CidText, VerticalWritingRunsDownThePage) {
  const std::string program = dejavu_program();
  if (program.empty()) GTEST_SKIP() << "needs " << kDejaVu;
  std::string shown;
  std::vector<std::pair<std::string, char32_t>> chars;
  for (char32_t c : {U'V', U'E', U'R', U'T'}) {
    shown += hex_of(dejavu_gid(c), 2);
    chars.emplace_back(hex_of(dejavu_gid(c), 2), c);
  }
  const std::string w2 = "/W2 [" + std::to_string(dejavu_gid(U'R')) + " [-1400 350 900]]";
  const std::string pdf = type0_pdf(program, "/Identity-V", "",
                                    "BT /F1 22 Tf 100 210 Td [<" + shown + "> 500 <" + shown + ">] TJ ET", w2,
                                    to_unicode_text(chars));
  const Drawn d = draw(pdf);
  EXPECT_GT(d.ink, 0.01);
  EXPECT_LT(d.mupdf, 0.01);
  EXPECT_LT(d.poppler, 0.01);
  // The page text reads the column top to bottom, as pdftotext reads it.
  std::string theirs, ours;
  texts(pdf, &theirs, &ours);
  EXPECT_EQ(theirs, "VERTVERT");
  EXPECT_EQ(ours, theirs);
}

// A bare CFF program whose glyphs are named g18 and g19, reached through /Differences.
TEST_F(CidText, BareCffWithUnlistedGlyphNamesIsDrawn) {
  interp_test::PdfSpec spec;
  spec.media_box = "[0 0 220 100]";
  spec.resources = "<< /Font << /F1 5 0 R >> >>";
  spec.content = "BT /F1 40 Tf 10 30 Td (ABBA) Tj ET";
  spec.objects = {
      "<< /Type /Font /Subtype /Type1 /BaseFont /Test /FirstChar 65 /LastChar 66 /Widths [600 600] /Encoding << "
      "/Differences [65 /g18 /g19] >> /FontDescriptor 6 0 R >>",
      "<< /Type /FontDescriptor /FontName /Test /Flags 4 /FontBBox [0 0 600 600] /ItalicAngle 0 /Ascent 600 "
      "/Descent 0 /CapHeight 500 /StemV 80 /FontFile3 7 0 R >>",
      interp_test::stream_object("/Subtype /Type1C", unnamed_cff()),
  };
  const Drawn d = draw(interp_test::make_pdf(spec));
  EXPECT_GT(d.ink, 0.02);
  EXPECT_LT(d.mupdf, 0.01);
  EXPECT_LT(d.poppler, 0.01);
}

// Symbol and ZapfDingbats without programs: by their built-in encodings and by /Differences
// names whose Unicode values the stand-in face does not map (mu, Omega).
TEST_F(CidText, NonEmbeddedSymbolAndDingbats) {
  struct Case {
    const char* font;
    const char* shown;
  };
  const std::vector<Case> cases = {
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>", "(abgdWp\\245)"},
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Symbol /Encoding << /Differences [1 /degree /mu /Omega /radical] "
       ">> >>",
       "<01020304>"},
      {"<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>", "(!#4Hnu\\254)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.font);
    interp_test::PdfSpec spec;
    spec.media_box = "[0 0 260 80]";
    spec.resources = "<< /Font << /F1 5 0 R >> >>";
    spec.content = std::string("BT /F1 30 Tf 10 30 Td ") + c.shown + " Tj ET";
    spec.objects = {c.font};
    const Drawn d = draw(interp_test::make_pdf(spec));
    EXPECT_GT(d.ink, 0.01);
    EXPECT_LT(d.mupdf, 0.01);
    EXPECT_LT(d.poppler, 0.01);
  }
}

// A lone "-" in a TJ array is the number 0: the strings after it are still drawn.
TEST_F(CidText, LoneSignInTextArrayKeepsTheText) {
  interp_test::PdfSpec spec;
  spec.media_box = "[0 0 260 60]";
  spec.resources = "<< /Font << /F1 5 0 R >> >>";
  spec.content = "BT /F1 24 Tf 10 20 Td [(e)-4(x)12(t)-(e)-4(n)-(s)] TJ ET";
  spec.objects = {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"};
  const Drawn d = draw(interp_test::make_pdf(spec));
  EXPECT_GT(d.ink, 0.01);
  EXPECT_LT(d.mupdf, 0.01);
  EXPECT_LT(d.poppler, 0.01);
}

// A negative font size turns the glyphs half a turn and runs the text backwards, whatever the
// font kind and render mode.
TEST_F(CidText, NegativeSizeTurnsGlyphs) {
  const std::vector<std::string> contents = {
      "BT /F1 -30 Tf 200 40 Td (Right) Tj ET",
      "BT /F1 -30 Tf 2 Tr 1 w 200 40 Td [(Ri) -200 (ght)] TJ ET",
  };
  for (const std::string& content : contents) {
    SCOPED_TRACE(content);
    interp_test::PdfSpec spec;
    spec.media_box = "[0 0 220 80]";
    spec.resources = "<< /Font << /F1 5 0 R >> >>";
    spec.content = content;
    spec.objects = {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"};
    const Drawn d = draw(interp_test::make_pdf(spec));
    EXPECT_GT(d.ink, 0.01);
    EXPECT_LT(d.mupdf, 0.01);
    EXPECT_LT(d.poppler, 0.01);
  }
}

// The standard Times and Courier names without programs are drawn in the faces the referees
// draw them in (the URW clones), not in the clones of Times New Roman and Courier New.
TEST_F(CidText, StandardTimesAndCourierFaces) {
  for (const char* name : {"Times-Roman", "Times-Italic", "Courier", "Courier-Bold"}) {
    SCOPED_TRACE(name);
    interp_test::PdfSpec spec;
    spec.media_box = "[0 0 260 60]";
    spec.resources = "<< /Font << /F1 5 0 R >> >>";
    spec.content = "BT /F1 24 Tf 10 20 Td (Rag grit 0123) Tj ET";
    spec.objects = {std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + name + " /Encoding /WinAnsiEncoding >>"};
    const Drawn d = draw(interp_test::make_pdf(spec));
    EXPECT_GT(d.ink, 0.01);
    EXPECT_LT(d.mupdf, 0.01);
    EXPECT_LT(d.poppler, 0.01);
  }
}

// An embedded Type 1 program as a PDF font: its three lengths in the stream dictionary.
std::string type1_font_file(const t1test::FontRecipe& f) {
  const std::string program = t1test::pfa_binary(f);
  const std::size_t clear = t1test::cleartext(f).size(), tail = t1test::trailer().size();
  return interp_test::stream_object("/Length1 " + std::to_string(clear) + " /Length2 " +
                                        std::to_string(program.size() - clear - tail) + " /Length3 " +
                                        std::to_string(tail),
                                    program);
}

// A page showing `content` in /F1, a Type 1 font over the program of `f` (codes 65 and 66,
// 700 wide); `flags` of its descriptor.
std::string type1_page(const t1test::FontRecipe& f, int flags, const std::string& media_box, const std::string& content) {
  interp_test::PdfSpec spec;
  spec.media_box = media_box;
  spec.resources = "<< /Font << /F1 5 0 R >> >>";
  spec.content = content;
  spec.objects = {
      "<< /Type /Font /Subtype /Type1 /BaseFont /TestFont /FirstChar 65 /LastChar 66 /Widths [700 700] "
      "/FontDescriptor 6 0 R >>",
      "<< /Type /FontDescriptor /FontName /TestFont /Flags " + std::to_string(flags) +
          " /FontBBox [0 -200 1000 800] /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 650 /StemV 80 "
          "/FontFile 7 0 R >>",
      type1_font_file(f),
  };
  return interp_test::make_pdf(spec);
}

// A symbolic embedded Type 1 font without /Encoding: a code its built-in encoding leaves
// empty draws nothing, even where the program has a glyph whose name means that code's
// Unicode value (0xE0 and agrave).
TEST_F(CidText, Type1BuiltInEncodingGapDrawsNothing) {
  using namespace t1test;
  FontRecipe f = simple_font({{"A", box_glyph(50, 700, 600, 650)}, {"agrave", box_glyph(50, 700, 600, 600)}});
  const Drawn d = draw(type1_page(f, 4, "[0 0 220 80]", "BT /F1 40 Tf 10 20 Td (AA) Tj 100 0 Td (\\340) Tj ET"));
  EXPECT_GT(d.ink, 0.05);
  EXPECT_LT(d.mupdf, 0.01);
  EXPECT_LT(d.poppler, 0.01);
}

// An embedded Type 1 program whose charstrings use the obsolete operator 15 is drawn, not
// replaced by an installed face.
TEST_F(CidText, Type1WithObsoleteOperatorIsDrawn) {
  using namespace t1test;
  FontRecipe f = simple_font({{"A", charstring({N(50), N(700), kHsbw, N(0), N(0), Op(15), N(0), N(0), kRmoveto,
                                                 N(600), kHlineto, N(650), kVlineto, N(-600), kHlineto, kClosepath,
                                                 kEndchar})},
                              {"B", charstring({N(50), N(700), kHsbw, N(0), N(0), kRmoveto, N(600), N(0), kRlineto,
                                                 N(-300), N(650), kRlineto, kClosepath, kEndchar})}});
  const std::string pdf = type1_page(f, 32, "[0 0 220 80]", "BT /F1 40 Tf 10 20 Td (ABBA) Tj ET");
  auto doc = interp_test::open_pdf(pdf);
  ASSERT_TRUE(doc);
  pdfi::RenderInfo info;
  mupdf_compare::render_ours(*doc, 0, kDpi, &info);
  EXPECT_EQ(info.fonts_embedded, 1);
  const Drawn d = draw(pdf);
  EXPECT_GT(d.ink, 0.05);
  EXPECT_LT(d.mupdf, 0.01);
  EXPECT_LT(d.poppler, 0.01);
}

// Embedded Type 1 programs whose /FontMatrix skews, mirrors or stretches their glyphs.
TEST_F(CidText, Type1FontMatrixBeyondAUniformScale) {
  using namespace t1test;
  for (const char* matrix : {"[0.001 0.002 0.003 -0.004 0 0]", "[0.001 0 0.0004 0.001 0 0]", "[0.001 0 0 0.0015 0 0]",
                             "[0.0015 0 0 0.001 0 0]"}) {
    SCOPED_TRACE(matrix);
    FontRecipe f = simple_font({{"A", box_glyph(50, 700, 500, 650)},
                                {"B", charstring({N(50), N(700), kHsbw, N(0), N(0), kRmoveto, N(600), N(0), kRlineto,
                                                  N(-300), N(650), kRlineto, kClosepath, kEndchar})}});
    f.matrix = matrix;
    const Drawn d = draw(type1_page(f, 32, "[0 0 260 140]", "BT /F1 30 Tf 20 60 Td (ABBA) Tj ET"));
    EXPECT_GT(d.ink, 0.02);
    EXPECT_LT(d.mupdf, 0.01);
    EXPECT_LT(d.poppler, 0.01);
  }
}

// An uncoloured (d1) Type 3 glyph shown with a tiling pattern as the fill shows the page's
// tiles. Compared with MuPDF only: poppler 22 tiles the pattern beyond the glyphs.
TEST_F(CidText, Type3GlyphsFilledWithATilingPattern) {
  interp_test::PdfSpec spec;
  spec.media_box = "[0 0 200 80]";
  spec.resources = "<< /Font << /F1 5 0 R >> /Pattern << /P1 7 0 R >> >>";
  spec.content = "/Pattern cs /P1 scn BT /F1 60 Tf 10 15 Td (AA) Tj ET";
  spec.objects = {
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 800 800] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /a 6 "
      "0 R >> /Encoding << /Differences [65 /a] >> /FirstChar 65 /LastChar 65 /Widths [1000] /Resources << >> >>",
      interp_test::stream_object("", "1000 0 0 0 800 800 d1 0 0 800 800 re f"),
      interp_test::stream_object("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 "
                                 "/YStep 10 /Resources << >>",
                                 "0 0 1 rg 0 0 5 5 re f 1 0 0 rg 5 5 5 5 re f"),
  };
  const Drawn d = draw(interp_test::make_pdf(spec));
  EXPECT_GT(d.ink, 0.05);
  EXPECT_LT(d.mupdf, 0.01);
}

// Type 3 glyphs that take the text's tiling pattern (fixtures/make_pattern_glyphs.py): glyphs
// begun with d1 show the page's tiles inside their outline and the paper around them; glyphs
// begun with d0 that set no colour run their procedure with the pattern in glyph space, as
// MuPDF draws them, where its cells shrink below a pixel to their average colour (no fallback
// colour). Poppler is no referee here: it tiles the pattern over the whole line at another
// phase and draws no d0 glyph; its scores are printed for the record.
class PatternGlyphs : public mupdf_compare::ScriptedPdfTest {};

TEST_F(PatternGlyphs, TextPatternFillsType3Glyphs) {
  if (!mupdf_compare::tool_exists("python3") || !mupdf_compare::tool_exists("mutool") ||
      !mupdf_compare::tool_exists("pdftoppm"))
    GTEST_SKIP() << "needs python3, mutool and pdftoppm";
  ASSERT_EQ(write_fixture("velo-pattern-glyphs", "make_pattern_glyphs.py", "pattern_glyphs.pdf"), 0);
  open_fixture();
  pdfi::RenderInfo info;
  const Rgb ours = mupdf_compare::render_ours(*doc_, 0, 72, &info);
  const Rgb mu = mupdf_compare::mutool_page(pdf_, dir_, 0, 72), pp = block_psnr::pdftoppm_page(pdf_, dir_, 0, 72);
  ASSERT_TRUE(ours.ok() && mu.ok() && pp.ok());
  EXPECT_EQ(info.errors, 0);
  EXPECT_EQ(info.patterns_fallback, 0);
  const struct {
    const char* what;
    block_psnr::Region region;  // pixels at 72 dpi from the top left
    double worst, mean;
  } kRegions[] = {
      {"d1 glyphs and the paper around them", {4, 59, 88, 99}, 30, 45},
      {"inside the d0 glyphs", {12, 15, 40, 43}, 20, 20},
      {"the paper around the d0 glyphs", {44, 9, 100, 49}, 20, 50},
  };
  for (const auto& r : kRegions) {
    const block_psnr::Score m = block_psnr::score(ours, mu, r.region), p = block_psnr::score(ours, pp, r.region);
    EXPECT_GT(m.worst, r.worst) << r.what << " (mean " << m.mean << ")";
    EXPECT_GT(m.mean, r.mean) << r.what << " (worst " << m.worst << ")";
    std::printf("  %s: mutool %.1f/%.1f, pdftoppm %.1f/%.1f dB (worst/mean)\n", r.what, m.worst, m.mean, p.worst,
                p.mean);
  }
}

// A symbolic TrueType program whose only character map, (3,0), lacks a code: the glyph its
// encoding names is found in the program's post table (as poppler finds it; MuPDF draws
// nothing there), not taken from an installed face. The program is made by a fixture script
// with fontTools.
TEST_F(CidText, SymbolicTrueTypeCodeMissingFromItsCmap) {
  const std::string python = "/usr/bin/python3";
  if (std::system((python + " -c 'import fontTools' 2>/dev/null").c_str()) != 0) GTEST_SKIP() << "needs fontTools";
  const std::string ttf = dir_ + "/symbolic.ttf";
  ASSERT_EQ(std::system((python + " '" + VELO_SOURCE_DIR + "/tests/pdf/interp/fixtures/make_symbolic_truetype.py' '" +
                         ttf + "'")
                            .c_str()),
            0);
  std::string program;
  ASSERT_TRUE(mupdf_compare::read_file(ttf, &program));
  for (const char* encoding : {"", "/Encoding << /Differences [66 /B] >>", "/Encoding /WinAnsiEncoding"}) {
    SCOPED_TRACE(encoding);
    interp_test::PdfSpec spec;
    spec.media_box = "[0 0 220 80]";
    spec.resources = "<< /Font << /F1 5 0 R >> >>";
    spec.content = "BT /F1 40 Tf 10 20 Td (ABBA) Tj ET";
    spec.objects = {
        std::string("<< /Type /Font /Subtype /TrueType /BaseFont /SymTest /FirstChar 65 /LastChar 66 /Widths [700 700] ") +
            encoding + " /FontDescriptor 6 0 R >>",
        "<< /Type /FontDescriptor /FontName /SymTest /Flags 4 /FontBBox [0 -200 1000 800] /ItalicAngle 0 "
        "/Ascent 800 /Descent -200 /CapHeight 650 /StemV 80 /FontFile2 7 0 R >>",
        interp_test::stream_object("/Length1 " + std::to_string(program.size()), program),
    };
    const Drawn d = draw(interp_test::make_pdf(spec));
    EXPECT_GT(d.ink, 0.05);
    EXPECT_LT(d.poppler, 0.01);
  }
}

// /W ranges that nest: a range ends where a later-starting one begins, so the CIDs after a
// nested range take /DW, as both referees space them (where a nested range is written after
// its outer one, the referees differ: not compared).
TEST_F(CidText, NestedWidthRanges) {
  const std::string program = dejavu_program();
  if (program.empty()) GTEST_SKIP() << "needs " << kDejaVu;
  std::string shown;
  for (char32_t c : {U'I', U'S', U'S', U'U', U'E', U'9', U'1'}) shown += hex_of(dejavu_gid(c), 2);
  const std::string space = std::to_string(dejavu_gid(U' '));
  for (const std::string& w : std::vector<std::string>{"/W [" + space + " [719] 0 1000 500 1001 [878] 1002 65534 719]",
                                                         "/W [5 [600 600] 0 2000 450]"}) {
    SCOPED_TRACE(w);
    const std::string pdf = type0_pdf(program, "/Identity-H", "",
                                      "BT /F1 18 Tf 5 10 Td <" + hex_of(dejavu_gid(U' '), 2) + shown + "> Tj ET", w,
                                      "", "[0 0 160 36]");
    const Drawn d = draw(pdf);
    EXPECT_GT(d.ink, 0.03);
    EXPECT_LT(d.mupdf, 0.01);
    EXPECT_LT(d.poppler, 0.01);
  }
}

}  // namespace cidtext

// bug920426.pdf: a Type 0 font whose embedded encoding CMap gives its pairs in bfchar sections,
// the CIDs as hex targets; MuPDF reads them so and draws "Checkliste Service" (poppler reads
// only cidchar and cidrange sections, so it is no referee here). Before, no glyph was drawn.
TEST(CidTextCorpus, EncodingCMapInBfSectionsDrawsAsMupdfDrawsIt) {
  VELO_REQUIRE_CORPUS();
  if (!mupdf_compare::tool_exists("mutool")) GTEST_SKIP() << "mutool is not installed";
  const std::string path = testcorpus::corpus_path("pdfjs/bug920426.pdf");
  std::string bytes;
  ASSERT_TRUE(mupdf_compare::read_file(path, &bytes));
  auto doc = interp_test::open_pdf(bytes);
  ASSERT_TRUE(doc);
  pdfi::RenderInfo info;
  const mupdf_compare::Rgb ours = mupdf_compare::render_ours(*doc, 0, 72, &info);
  EXPECT_EQ(info.glyphs_missing, 0);
  EXPECT_GT(info.glyphs_drawn, 0);
  const std::string dir = mupdf_compare::temp_dir("velo-bf-cmap");
  ASSERT_FALSE(dir.empty());
  const mupdf_compare::Rgb mu = mupdf_compare::mutool_page(path, dir, 0, 72);
  ASSERT_TRUE(ours.ok() && mu.ok());
  const block_psnr::Score s = block_psnr::score(ours, mu);
  EXPECT_GT(s.worst, 30);
  EXPECT_GT(s.mean, 70);
  mupdf_compare::remove_dir(dir);
}

// fixtures/make_cid_glyph0.py: a /CIDToGIDMap that sends a CID to glyph 0, where the program
// keeps its .notdef box, draws that box as both referees do; nothing was drawn (no ToUnicode
// text for a fallback either).
TEST(CidTextCorpus, CidMappedToGlyphZeroDrawsTheProgramsOutline) {
  const std::string missing = testshell::missing_tools({"mutool", "pdftoppm"});
  if (!missing.empty()) GTEST_SKIP() << "both referees are needed: " << missing;
  const std::string path = std::string(VELO_SOURCE_DIR) + "/tests/pdf/interp/fixtures/cid_glyph0.pdf";
  std::string bytes;
  ASSERT_TRUE(mupdf_compare::read_file(path, &bytes));
  auto doc = interp_test::open_pdf(bytes);
  ASSERT_TRUE(doc);
  pdfi::RenderInfo info;
  const mupdf_compare::Rgb ours = mupdf_compare::render_ours(*doc, 0, 144, &info);
  EXPECT_EQ(info.glyphs_missing, 0);
  EXPECT_EQ(info.glyphs_drawn, 7);
  const std::string dir = mupdf_compare::temp_dir("velo-cid-glyph0");
  ASSERT_FALSE(dir.empty());
  const mupdf_compare::Rgb refs[2] = {mupdf_compare::mutool_page(path, dir, 0, 144),
                                      block_psnr::pdftoppm_page(path, dir, 0, 144)};
  for (const mupdf_compare::Rgb& ref : refs) {
    ASSERT_TRUE(ours.ok() && ref.ok());
    const block_psnr::Score s = block_psnr::score(ours, ref, block_psnr::Region{0, 10, 400, 90});
    EXPECT_GT(s.worst, 8) << (&ref == &refs[0] ? "mutool" : "pdftoppm");  // 1 dB with the box missing
    EXPECT_GT(s.mean, 40) << (&ref == &refs[0] ? "mutool" : "pdftoppm");
  }
  mupdf_compare::remove_dir(dir);
}

// Fonts whose glyphs reach the page by roads the referees both take: each fixture page is
// drawn at 144 dpi and scored block by block against mutool and pdftoppm on the lines that
// show it.
namespace fontroads {

struct RefereeScores {
  block_psnr::Score mutool, poppler;
};

// A committed fixture's page as we draw it; empty when it cannot be opened.
mupdf_compare::Rgb our_page(const std::string& path, int page, pdfi::RenderInfo* info) {
  std::string bytes;
  EXPECT_TRUE(mupdf_compare::read_file(path, &bytes)) << path;
  auto doc = interp_test::open_pdf(bytes);
  EXPECT_TRUE(doc);
  return doc ? mupdf_compare::render_ours(*doc, page, 144, info) : mupdf_compare::Rgb{};
}

// Draws page 1 of a committed fixture and scores it in `region` against both referees' drawing
// of page `ref_page` (counted from 0).
RefereeScores score_fixture(const std::string& name, block_psnr::Region region, pdfi::RenderInfo* info,
                            int block = 4, int ref_page = 0) {
  RefereeScores out;
  const std::string path = std::string(VELO_SOURCE_DIR) + "/tests/pdf/interp/fixtures/" + name;
  const mupdf_compare::Rgb ours = our_page(path, 0, info);
  const std::string dir = mupdf_compare::temp_dir("velo-font-roads");
  EXPECT_FALSE(dir.empty());
  const mupdf_compare::Rgb mu = mupdf_compare::mutool_page(path, dir, ref_page, 144);
  const mupdf_compare::Rgb pp = block_psnr::pdftoppm_page(path, dir, ref_page, 144);
  EXPECT_TRUE(ours.ok() && mu.ok() && pp.ok());
  if (ours.ok() && mu.ok()) out.mutool = block_psnr::score(ours, mu, region, block);
  if (ours.ok() && pp.ok()) out.poppler = block_psnr::score(ours, pp, region, block);
  mupdf_compare::remove_dir(dir);
  char line[96];
  std::snprintf(line, sizeof line, "mutool %.1f/%.1f, pdftoppm %.1f/%.1f", out.mutool.worst, out.mutool.mean,
                out.poppler.worst, out.poppler.mean);
  ::testing::Test::RecordProperty(name + " worst/mean dB", line);
  return out;
}

// Both referees' scores above the worst-block and mean floors.
void expect_both_above(const RefereeScores& s, double worst, double mean) {
  EXPECT_GT(s.mutool.worst, worst) << "mutool";
  EXPECT_GT(s.poppler.worst, worst) << "pdftoppm";
  EXPECT_GT(s.mutool.mean, mean) << "mutool";
  EXPECT_GT(s.poppler.mean, mean) << "pdftoppm";
}

// fixtures/make_type1_flex.py: an embedded Type 1 program (converted to CFF for drawing) whose
// charstrings bend edges by flex through Subrs 0-2 and through callothersubr written out, with
// hmoveto, vmoveto and div among the points, replace hints through Subrs 4 before, between and
// inside contours, and give counter hints (othersubrs 12 and 13) that leave nothing behind.
TEST(FontRoads, Type1FlexAndHintReplacementDrawAsTheRefereesDrawThem) {
  VELO_REQUIRE_TOOLS("mutool", "pdftoppm");
  pdfi::RenderInfo info;
  const RefereeScores s = score_fixture("type1_flex.pdf", block_psnr::Region{16, 40, 664, 220}, &info);
  EXPECT_EQ(info.glyphs_drawn, 4);
  EXPECT_EQ(info.glyphs_fallback, 0);
  // A flex lost (the edge drawn as its chord) leaves 0 dB blocks on the bulges.
  expect_both_above(s, 20, 50);
}

// The converted program's outlines are those fontTools draws from the Type 1 charstrings, point
// for point (glyph D is left to the referees: fontTools keeps the counter hints' operands for
// the next move, where FreeType drops them).
TEST(FontRoads, Type1FlexConvertsToTheOutlinesFontToolsDraws) {
  const std::string python = "/usr/bin/python3";
  if (std::system((python + " -c 'import fontTools' 2>/dev/null").c_str()) != 0) GTEST_SKIP() << "needs fontTools";
  const std::string dir = mupdf_compare::temp_dir("velo-t1-flex");
  ASSERT_FALSE(dir.empty());
  const std::string fixtures = std::string(VELO_SOURCE_DIR) + "/tests/pdf/interp/fixtures/";
  ASSERT_EQ(std::system((python + " '" + fixtures + "make_type1_flex.py' '" + dir + "/f.pdf' '" + dir + "/f.pfa'").c_str()),
            0);
  std::string program;
  ASSERT_TRUE(mupdf_compare::read_file(dir + "/f.pfa", &program));
  const pdfp::Type1Conversion conv = pdfp::convert_type1(program.data(), program.size());
  ASSERT_TRUE(conv.ok) << conv.error;
  {
    std::ofstream f(dir + "/f.cff", std::ios::binary);
    f.write(reinterpret_cast<const char*>(conv.cff.data()), static_cast<std::streamsize>(conv.cff.size()));
  }
  auto report = [&](const std::string& font) {
    std::string text;
    FILE* p = popen((python + " '" + fixtures + "outline_report.py' '" + font + "' A B C 2>&1").c_str(), "r");
    if (!p) return text;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    pclose(p);
    return text;
  };
  const std::string from_type1 = report(dir + "/f.pfa");
  EXPECT_NE(from_type1.find("curveTo(550,580 450,580 350,580)"), std::string::npos) << from_type1;
  EXPECT_EQ(report(dir + "/f.cff"), from_type1);
  mupdf_compare::remove_dir(dir);
}

// fixtures/make_cid_unembedded_ce.py: Czech and Polish text in a CIDFontType2 font without its
// program, Identity-H, CIDs that are the producer's glyph numbers and a ToUnicode map: the
// letters are found through their text in the installed stand-in, as both referees find them,
// never by taking a CID for the stand-in's glyph number.
TEST(FontRoads, UnembeddedCidTrueTypeDrawsItsTextInTheStandIn) {
  VELO_REQUIRE_TOOLS("mutool", "pdftoppm");
  pdfi::RenderInfo info;
  // The referees' stand-ins differ in shape (Nimbus Sans, Liberation Sans): 4-pixel blocks
  // differ at every stem whoever draws, so the letters are scored in 16-pixel blocks, where
  // the right letters score 60-64 dB on average and letters taken by their CIDs 49-51.
  const RefereeScores s = score_fixture("cid_unembedded_ce.pdf", block_psnr::Region{0, 0, 480, 160}, &info, 16);
  EXPECT_EQ(info.glyphs_fallback, 30);
  EXPECT_EQ(info.glyphs_missing, 0);
  EXPECT_GT(s.mutool.mean, 56);
  EXPECT_GT(s.poppler.mean, 56);
}

// fixtures/make_symbolic_cmaps.py: symbolic TrueType programs whose codes reach their glyphs
// through a (1,0) cmap, a (3,0) cmap of the codes themselves or of 0xF000 + code, the post
// table's names, or a (3,1) cmap: lines 1-6 draw their three glyphs, as poppler draws them
// (MuPDF misses the codes its (3,0) cmap lacks: lines 3 and 4 are compared with poppler only).
// Line 7's program, without names or /Encoding, holds only its first glyph: the other two codes
// stay blank as both referees leave them (an installed face drew "BC" there, 0.3 dB).
TEST(FontRoads, SymbolicTrueTypeCodesReachTheirGlyphs) {
  VELO_REQUIRE_TOOLS("mutool", "pdftoppm");
  pdfi::RenderInfo info;
  const RefereeScores s = score_fixture("symbolic_cmaps.pdf", block_psnr::Region{0, 0, 200, 352}, &info);
  EXPECT_EQ(info.glyphs_drawn, 19);
  EXPECT_EQ(info.glyphs_fallback, 0);
  EXPECT_GT(s.poppler.worst, 25);
  EXPECT_GT(s.poppler.mean, 50);
  for (const block_psnr::Region& lines : {block_psnr::Region{0, 0, 200, 96}, block_psnr::Region{0, 192, 200, 352}}) {
    const RefereeScores m = score_fixture("symbolic_cmaps.pdf", lines, nullptr);
    EXPECT_GT(m.mutool.worst, 25);
    EXPECT_GT(m.mutool.mean, 50);
  }
}

// fixtures/make_small_caps.py: expert-set small capitals (/Esmall ...) named by /Differences of
// a standard font without its program are drawn as the stand-in's capitals at its x-height over
// cap height, as page 2 sets them with real capitals at a size fontTools measured: MuPDF draws
// lower-case letters there and poppler nothing (0.0 dB in the worst block before). The last
// line's embedded program draws its own /Asmall and /Bsmall, on both pages alike.
TEST(FontRoads, ExpertSmallCapitalsDrawAsScaledCapitals) {
  VELO_REQUIRE_TOOLS("mutool", "pdftoppm");
  pdfi::RenderInfo info;
  const RefereeScores s = score_fixture("small_caps.pdf", block_psnr::Region{}, &info, 4, 1);
  EXPECT_EQ(info.glyphs_missing, 0);
  EXPECT_EQ(info.glyphs_drawn, 12);
  expect_both_above(s, 6, 93);
  // And as we draw the capitals of page 2 ourselves, pixel for pixel.
  const std::string path = std::string(VELO_SOURCE_DIR) + "/tests/pdf/interp/fixtures/small_caps.pdf";
  const mupdf_compare::Rgb ours = our_page(path, 0, nullptr), set_in_capitals = our_page(path, 1, nullptr);
  ASSERT_TRUE(ours.ok() && set_in_capitals.ok());
  EXPECT_GT(block_psnr::score(ours, set_in_capitals).worst, 40);
}

// Embedded programs whose glyphs the referees reach where a code's name alone did not, both
// referees drawing each page alike:
// - fixtures/make_expert_cff.py: bare CFF programs whose glyphs the predefined Expert and Expert
//   Subset charsets name, reached by /Differences (Asmall, onequarter) and by the predefined
//   Expert encoding (the program was taken for unusable and an installed face drew "A B", "ab"
//   and "1/4 1/2", 0 dB);
// - fixtures/make_own_encoding.py: CFF and Type 1 programs whose own encoding gives the codes of
//   a and b (A and B) to the small capitals they hold beside those letters: without a base
//   encoding in the font dictionary the program's encoding is the base (its letters were drawn,
//   0 dB); a named base or /Differences still names the letters.
TEST(FontRoads, ProgramsReachTheGlyphsTheRefereesDraw) {
  VELO_REQUIRE_TOOLS("mutool", "pdftoppm");
  const struct {
    const char* fixture;
    int embedded, drawn, builtin;  // fonts, glyphs, glyphs through the program's own encoding
  } kCases[] = {{"expert_cff.pdf", 4, 8, 2}, {"own_encoding.pdf", 6, 12, 8}};
  for (const auto& c : kCases) {
    pdfi::RenderInfo info;
    const RefereeScores s = score_fixture(c.fixture, block_psnr::Region{}, &info);
    EXPECT_EQ(info.fonts_embedded, c.embedded) << c.fixture;
    EXPECT_EQ(info.glyphs_drawn, c.drawn) << c.fixture;
    EXPECT_EQ(info.glyphs_fallback, 0) << c.fixture;
    EXPECT_EQ(info.glyphs_builtin_encoding, c.builtin) << c.fixture;
    SCOPED_TRACE(c.fixture);
    expect_both_above(s, 25, 50);
  }
}

}  // namespace fontroads
