// Registration of a document's embedded fonts with the scene's font registry, the glyph maps
// that reach their glyphs, and the report of fonts used without an embedded program.
#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "common/corpus.h"
#include "common/shell.h"

#include "doc_pdf.h"
#include "document/document.h"
#include "document/font_inventory.h"
#include "pdf/text/font_program.h"
#include "pdf/text/text_font.h"
#include "scene/render/text/font_registry.h"

namespace {

using doctest_pdf::stream_obj;

const char* kToUnicode =
    "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def\n"
    "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
    "2 beginbfchar <0003> <0041> <0004> <00410042> endbfchar\n"
    "endcmap CMapName currentdict /CMap defineresource pop end end\n";

// Two pages. Objects from 7: TrueType (Liberation Sans), Type 1C (Nimbus Sans CFF), Type 0
// over a CIDFontType2 (Liberation Serif), Helvetica without program, a Type 3 font, a
// subset-named font without program, and a second Type 0 font with a CIDToGIDMap stream.
std::string inventory_pdf() {
  const std::string ttf = doctest_pdf::installed_file("Liberation Sans");
  const std::string cff = doctest_pdf::installed_cff("Nimbus Sans");
  const std::string serif = doctest_pdf::installed_file("Liberation Serif");
  std::vector<std::string> extra = {
      /* 7 */ "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+LiberationSans /FirstChar 32 /LastChar 126 "
              "/Encoding /WinAnsiEncoding /FontDescriptor 8 0 R >>",
      /* 8 */ "<< /Type /FontDescriptor /FontName /ABCDEF+LiberationSans /Flags 32 /FontBBox [0 0 1000 1000] "
              "/ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 9 0 R >>",
      /* 9 */ stream_obj("", ttf),
      /* 10 */ "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /FontDescriptor 11 0 R >>",
      /* 11 */ "<< /Type /FontDescriptor /FontName /NimbusSans-Regular /Flags 32 /FontBBox [0 0 1000 1000] "
               "/ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile3 12 0 R >>",
      /* 12 */ stream_obj("/Subtype /Type1C", cff),
      /* 13 */ "<< /Type /Font /Subtype /Type0 /BaseFont /GHIJKL+LiberationSerif /Encoding /Identity-H "
               "/DescendantFonts [14 0 R] /ToUnicode 15 0 R >>",
      /* 14 */ "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /GHIJKL+LiberationSerif /CIDSystemInfo "
               "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 16 0 R >>",
      /* 15 */ stream_obj("", kToUnicode),
      /* 16 */ "<< /Type /FontDescriptor /FontName /GHIJKL+LiberationSerif /Flags 34 /FontBBox [0 0 1000 1000] "
               "/ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 17 0 R >>",
      /* 17 */ stream_obj("", serif),
      /* 18 */ "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      /* 19 */ "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] /CharProcs << >> "
               "/Encoding << /Differences [] >> /FirstChar 0 /LastChar 0 /Widths [0] /Resources << >> >>",
      /* 20 */ "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Arial,Bold >>",
      /* 21 */ "<< /Type /Font /Subtype /Type0 /BaseFont /Other /Encoding /Identity-V "
               "/DescendantFonts [22 0 R] /ToUnicode 15 0 R >>",
      /* 22 */ "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Other /CIDToGIDMap 23 0 R >>",
      /* 23 */ stream_obj("", std::string("\0\0\0\0\0\0\0\x09", 8)),
  };
  return doctest_pdf::pages_pdf(
      {"<< /Font << /F1 7 0 R /F2 10 0 R /F3 13 0 R /H 18 0 R "
       "/H2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>",
       "<< /Font << /F1 10 0 R /H 18 0 R /T3 19 0 R /Bad 5 /S 20 0 R /O 21 0 R >> >>"},
      {"BT /F1 12 Tf 72 700 Td (Hello) Tj ET", "BT /F1 12 Tf 72 700 Td (World) Tj ET"}, extra);
}

QPDFObjectHandle page_font(velo::Document& d, int page, const std::string& name) {
  return d.engineDocument()->model.pages[std::size_t(page)].resources().font.at(name).handle;
}

TEST(FontInventory, RegistersEmbeddedFontsAndRemovesThemWithTheDocument) {
  const std::string pdf = inventory_pdf();
  std::string prefix;
  {
    velo::Error err;
    auto d_owner = velo::Document::initWithBytes(pdf, &err);
    ASSERT_TRUE(d_owner) << err.hint;
    velo::Document& d = *d_owner;
    const std::string tok = std::to_string(d.token());
    prefix = pdfm::font_family_name(tok, "");
    EXPECT_EQ(prefix, "pdf:" + tok + "/");
    // /F1, /F2, /F3 and the objects 7, 10, 13; page 2's /F1 (object 10) adds nothing.
    EXPECT_EQ(d.registeredFamilies(), 6);
    auto f1 = svgscene::find_registered_typeface(prefix + "/F1");
    ASSERT_NE(f1, nullptr);
    EXPECT_EQ(f1, svgscene::find_registered_typeface(prefix + "#7_0"));  // first page's font wins
    EXPECT_NE(svgscene::find_registered_typeface(prefix + "#10_0"), nullptr);
    EXPECT_EQ(svgscene::find_registered_typeface(prefix + "#10_0"), svgscene::find_registered_typeface(prefix + "/F2"));
    EXPECT_NE(f1->glyph_for_char('H'), 0);
    // The Type 0 font's glyphs are reached through its ToUnicode map: A is CID (= glyph) 3.
    auto f3 = svgscene::find_registered_typeface(prefix + "#13_0, serif");
    ASSERT_NE(f3, nullptr);
    EXPECT_EQ(f3->glyph_for_char('A'), 3);
    EXPECT_EQ(svgscene::find_registered_typeface(prefix + "/H"), nullptr);
    // Registering again under the same token keeps no stale family and counts the same.
    EXPECT_EQ(pdfm::register_document_fonts(*d.engineDocument(), d.token()), 6);
  }
  for (const char* n : {"/F1", "/F2", "/F3", "#7_0", "#10_0", "#13_0"})
    EXPECT_EQ(svgscene::find_registered_typeface(prefix + n), nullptr) << n;
  EXPECT_EQ(pdfm::unregister_document_fonts(987654), 0);
}

TEST(FontInventory, Type0GlyphMaps) {
  velo::Error err;
  auto d_owner = velo::Document::initWithBytes(inventory_pdf(), &err);
  ASSERT_TRUE(d_owner) << err.hint;
  velo::Document& d = *d_owner;
  std::lock_guard<std::mutex> lock(d.mutex());
  // No CIDToGIDMap: glyph = CID; the two-code-point entry adds nothing.
  const pdfm::UnicodeToGid identity = pdfm::type0_unicode_to_gid(page_font(d, 0, "/F3"));
  EXPECT_EQ(identity, (pdfm::UnicodeToGid{{65u, std::uint16_t(3)}}));
  // A CIDToGIDMap stream: CID 3 is glyph 9 (Identity-V works the same).
  const pdfm::UnicodeToGid mapped = pdfm::type0_unicode_to_gid(page_font(d, 1, "/O"));
  EXPECT_EQ(mapped, (pdfm::UnicodeToGid{{65u, std::uint16_t(9)}}));
  EXPECT_TRUE(pdfm::type0_unicode_to_gid(page_font(d, 0, "/F1")).empty());
  EXPECT_FALSE(pdfm::is_symbolic_truetype(page_font(d, 0, "/F1")));  // Nonsymbolic flag
  EXPECT_FALSE(pdfm::is_symbolic_truetype(page_font(d, 0, "/F2")));
}

// A composite font whose /Encoding is an embedded CMap: ToUnicode is keyed by code, and the
// CMap takes each code to its CID (the glyph without a CIDToGIDMap), one-byte and two-byte
// codes alike.
TEST(FontInventory, Type0GlyphMapsThroughAnEmbeddedCMap) {
  struct Case {
    const char* space;
    const char* cids;
    const char* unicode;
    pdfm::UnicodeToGid want;
  };
  const Case cases[] = {
      {"<00> <FF>", "1 begincidrange <41> <43> 100", "1 beginbfrange <41> <43> <0041>",
       {{65u, 100}, {66u, 101}, {67u, 102}}},
      {"<0000> <FFFF>", "2 begincidrange <0102> <0103> 7 <0200> <0200> 40",
       "2 beginbfrange <0102> <0103> <0061> <0200> <0200> <007A>", {{97u, 7}, {98u, 8}, {122u, 40}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.space);
    QPDF q;
    q.emptyPDF();
    const std::string cmap = std::string("/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                                         "/CMapName /Embedded def 1 begincodespacerange ") +
                             c.space + " endcodespacerange\n" + c.cids +
                             " endcidrange\nendcmap CMapName currentdict /CMap defineresource pop end end\n";
    const std::string tounicode = std::string("/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                                              "1 begincodespacerange ") +
                                  c.space + " endcodespacerange\n" + c.unicode +
                                  " endbfrange\nendcmap end end\n";
    QPDFObjectHandle font = QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type0 /BaseFont /Embedded /DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 "
        "/BaseFont /Embedded /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>] >>");
    font.replaceKey("/Encoding", QPDFObjectHandle::newStream(&q, cmap));
    font.replaceKey("/ToUnicode", QPDFObjectHandle::newStream(&q, tounicode));
    EXPECT_EQ(pdfm::type0_unicode_to_gid(font), c.want);
  }
}

TEST(FontInventory, SymbolicTrueTypeAndParsedObjects) {
  auto sym = QPDFObjectHandle::parse(
      "<< /Subtype /TrueType /FontDescriptor << /Flags 4 >> >>");
  EXPECT_TRUE(pdfm::is_symbolic_truetype(sym));
  EXPECT_FALSE(pdfm::is_symbolic_truetype(QPDFObjectHandle::parse("<< /Subtype /TrueType /FontDescriptor << /Flags 36 >> >>")));
  EXPECT_FALSE(pdfm::is_symbolic_truetype(QPDFObjectHandle::parse("<< /Subtype /TrueType /FontDescriptor << /Flags 4.0 >> >>")));
  EXPECT_FALSE(pdfm::is_symbolic_truetype(QPDFObjectHandle::parse("<< /Subtype /Type1 /FontDescriptor << /Flags 4 >> >>")));
  EXPECT_FALSE(pdfm::is_symbolic_truetype(QPDFObjectHandle::parse("7")));
  EXPECT_TRUE(pdfm::type0_unicode_to_gid(QPDFObjectHandle::parse(
                  "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /Subtype /CIDFontType2 "
                  "/CIDToGIDMap /Custom >>] >>"))
                  .empty());
  pdfm::TypefaceCache cache;
  EXPECT_EQ(pdfm::typeface_for_font(QPDFObjectHandle::parse("<< /Subtype /Type3 >>"), nullptr, cache), nullptr);
  EXPECT_EQ(pdfm::typeface_for_font(QPDFObjectHandle::parse("(not a font)"), nullptr, cache), nullptr);
}

TEST(FontInventory, SingleCodePoint) {
  struct Case {
    std::string text;
    unsigned cp;
  };
  const Case cases[] = {
      {"A", 65},          {"\xC3\xA9", 0xE9},  {"\xE2\x82\xAC", 0x20AC}, {"\xF0\x9F\x98\x80", 0x1F600},
      {"", 0},            {"AB", 0},           {"\xC3", 0},              {"\xC3\x28", 0},
      {"\xFF", 0},        {"\xE2\x82", 0},     {"\x80", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(pdfm::single_code_point(c.text), c.cp) << c.text;
}

TEST(FontInventory, SubstitutionReport) {
  velo::Error err;
  auto d_owner = velo::Document::initWithBytes(inventory_pdf(), &err);
  ASSERT_TRUE(d_owner) << err.hint;
  velo::Document& d = *d_owner;
  std::lock_guard<std::mutex> lock(d.mutex());
  const auto report = pdfm::unembedded_fonts(*d.engineDocument());
  ASSERT_EQ(report.size(), 5u);
  EXPECT_EQ(report[0].requested, "/Bad");
  EXPECT_TRUE(report[0].unreadable);
  EXPECT_EQ(report[0].resolved, "");
  EXPECT_EQ(report[1].requested, "/T3");
  EXPECT_TRUE(report[1].type3);
  EXPECT_EQ(report[1].resolved, "");
  EXPECT_EQ(report[2].requested, "Arial,Bold");  // subset prefix removed
  EXPECT_EQ(report[2].pages, 1);
  // Arial's candidates begin with Helvetica or Arial; both resolve to a metric clone.
  EXPECT_TRUE(report[2].resolved == "Liberation Sans" || report[2].resolved == "Nimbus Sans") << report[2].resolved;
  EXPECT_EQ(report[3].requested, "Helvetica");
  EXPECT_EQ(report[3].pages, 2);  // twice on page 1, once on page 2
  EXPECT_FALSE(report[3].resolved.empty());
  EXPECT_EQ(report[4].requested, "Other");  // a Type 0 font whose descendant has no program

  // A document whose fonts are all embedded reports nothing.
  const std::string ttf = doctest_pdf::installed_file("Liberation Sans");
  const std::string all_embedded = doctest_pdf::pages_pdf(
      {"<< /Font << /F1 5 0 R >> >>"}, {"BT /F1 12 Tf (x) Tj ET"},
      {"<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /FontDescriptor 6 0 R >>",
       "<< /Type /FontDescriptor /Flags 32 /FontFile2 7 0 R >>", stream_obj("", ttf)});
  pdfm::Doc doc;
  pdfm::OpenResult r;
  doc.open(&r, all_embedded, "");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_TRUE(pdfm::unembedded_fonts(doc).empty());
}

TEST(FontInventory, FormsAreFollowedOnceAndWithinBudget) {
  // A form that draws itself: its fonts are listed once, and the walk ends.
  const std::string pdf = doctest_pdf::pages_pdf(
      {"<< /XObject << /X 5 0 R /Y 5 0 R >> >>"}, {"/X Do"},
      {stream_obj("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /Font << /G << /Type /Font "
                  "/Subtype /Type1 /BaseFont /Courier >> >> /XObject << /Self 5 0 R >> >>",
                  "/Self Do")});
  pdfm::Doc doc;
  pdfm::OpenResult r;
  doc.open(&r, pdf, "");
  ASSERT_TRUE(r.ok) << r.message;
  const auto uses = pdfm::page_font_uses(doc, 0).fonts;
  ASSERT_EQ(uses.size(), 1u);
  EXPECT_EQ(uses[0].name, "/X>/G");
  EXPECT_EQ(uses[0].base_font, "Courier");
  EXPECT_TRUE(pdfm::page_font_uses(doc, 7).fonts.empty());
  EXPECT_TRUE(pdfm::page_font_uses(doc, -1).fonts.empty());
  const auto report = pdfm::unembedded_fonts(doc);
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].resolved, "Liberation Mono");  // Courier's first candidate is Courier New
}

TEST(FontInventory, EmbeddedProgramCmapRebuild) {
  const pdfm::UnicodeToGid map = {{65, 3}, {66, 4}, {67, 5}, {90, 9}};
  const std::string t = pdfm::unicode_cmap_table(map);
  // Two groups: A-C -> 3-5, Z -> 9.
  ASSERT_EQ(t.size(), 12u + 16u + 2u * 12u);
  EXPECT_EQ(std::uint8_t(t[12 + 15]), 2);
  const std::string ttf = doctest_pdf::installed_file("Liberation Mono");
  std::vector<std::uint8_t> program(ttf.begin(), ttf.end());
  auto tf = pdfm::typeface_from_embedded_program(program, &map, false);
  ASSERT_NE(tf, nullptr);
  EXPECT_EQ(tf->glyph_for_char('A'), 3);
  EXPECT_EQ(tf->glyph_for_char('Z'), 9);
  EXPECT_EQ(tf->glyph_for_char('Q'), 0);
  EXPECT_EQ(pdfm::typeface_from_embedded_program({}, nullptr, false), nullptr);
  std::vector<std::uint8_t> junk(100, 0x41);
  EXPECT_EQ(pdfm::typeface_from_embedded_program(junk, &map, true), nullptr);
}

}  // namespace

namespace {

// Fonts without /Widths take their advances from the typeface the renderer draws them with,
// once any document has been opened.
TEST(DocumentOpen, InstallsTheRenderersWidthProvider) {
  velo::Error error;
  auto doc = velo::Document::initWithBytes(inventory_pdf(), &error);
  ASSERT_TRUE(doc) << error.hint;
  const auto& provider = pdft::width_provider();
  ASSERT_TRUE(provider);
  const double a = provider("Helvetica", 'A');
  EXPECT_GT(a, 500);
  EXPECT_LT(a, 800);
  EXPECT_LT(provider("Helvetica", 0x10FFFD), 0);
}

}  // namespace

namespace {

// One page using an embedded Type 0 font whose descendant carries a /W array, a Type 0 font
// without program whose descendant has one too, an embedded TrueType font with /Widths, an
// image and a form with a Courier font of its own. Each width array, and the image's width,
// starts with a number found nowhere else in the file.
std::string widths_pdf() {
  const std::string serif = doctest_pdf::installed_file("Liberation Serif");
  const std::string sans = doctest_pdf::installed_file("Liberation Sans");
  return doctest_pdf::pages_pdf(
      {"<< /Font << /C 5 0 R /M 9 0 R /T 12 0 R >> /XObject << /Im 15 0 R /Fm 16 0 R >> >>"},
      {"BT /C 12 Tf (x) Tj ET /Im Do /Fm Do"},
      {/* 5 */ "<< /Type /Font /Subtype /Type0 /BaseFont /LiberationSerif /Encoding /Identity-H "
               "/DescendantFonts [ 6 0 R ] >>",
       /* 6 */ "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /LiberationSerif /CIDSystemInfo << /Registry "
               "(Adobe) /Ordering (Identity) /Supplement 0 >> /W [ 1 [ 98701 500 500 ] 10 20 333 ] "
               "/FontDescriptor 7 0 R >>",
       /* 7 */ "<< /Type /FontDescriptor /FontName /LiberationSerif /Flags 34 /FontFile2 8 0 R >>",
       /* 8 */ stream_obj("", serif),
       /* 9 */ "<< /Type /Font /Subtype /Type0 /BaseFont /MS-Mincho /Encoding /Identity-H "
               "/DescendantFonts [ 10 0 R ] >>",
       /* 10 */ "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /MS-Mincho /CIDSystemInfo << /Registry (Adobe) "
                "/Ordering (Japan1) /Supplement 2 >> /W [ 1 [ 98702 ] ] /FontDescriptor 11 0 R >>",
       /* 11 */ "<< /Type /FontDescriptor /FontName /MS-Mincho /Flags 4 /FontBBox [ 0 0 1000 1000 ] >>",
       /* 12 */ "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /FirstChar 32 /LastChar 32 "
                "/Widths [ 98703 ] /FontDescriptor 13 0 R >>",
       /* 13 */ "<< /Type /FontDescriptor /FontName /LiberationSans /Flags 32 /FontFile2 14 0 R >>",
       /* 14 */ stream_obj("", sans),
       /* 15 */ stream_obj("/Type /XObject /Subtype /Image /Width 98704 /Height 1 /ColorSpace /DeviceGray "
                           "/BitsPerComponent 8", std::string(64, '\x80')),
       /* 16 */ stream_obj("/Type /XObject /Subtype /Form /BBox [ 0 0 10 10 ] /Resources << /Font << /G << /Type "
                           "/Font /Subtype /Type1 /BaseFont /Courier >> >> >>", "BT /G 9 Tf (y) Tj ET")});
}

// What a page's font listing says of each font, in order.
using UseFields = std::tuple<std::string, std::string, std::string, bool, std::string, bool, bool, bool, bool, int, int>;
std::vector<UseFields> use_fields(const pdfm::PageFonts& fonts) {
  std::vector<UseFields> out;
  for (const pdfm::PageFontUse& u : fonts.fonts)
    out.emplace_back(u.name, u.base_font, u.subtype, u.embedded, u.program_key, u.type3, u.in_form, u.not_dictionary,
                     u.type1_unusable, u.object, u.generation);
  return out;
}

// The first width of object (n 0)'s array `key`, read through QPDF.
long long first_width(pdfm::Doc& doc, int n, const char* key) {
  QPDFObjectHandle w = doc.qpdf->getObjectByID(n, 0).getKey(key);
  if (!w.isArray() || w.getArrayNItems() < 1) return -1;
  QPDFObjectHandle first = w.getArrayItem(0);
  if (first.isArray()) first = first.getArrayItem(0);
  else if (w.getArrayNItems() > 1 && w.getArrayItem(1).isArray()) first = w.getArrayItem(1).getArrayItem(0);
  return first.isInteger() ? first.getIntValue() : -1;
}

}  // namespace

// The report names the font without program and nothing else, and QPDF parses none of the width
// arrays for it: rewritten in the bytes QPDF reads after the report, each array reads as rewritten.
TEST(FontInventory, TheReportLeavesWidthArraysUnparsed) {
  pdfm::Doc doc;
  pdfm::OpenResult r;
  doc.open(&r, widths_pdf(), "");
  ASSERT_TRUE(r.ok) << r.message;
  const auto report = pdfm::unembedded_fonts(doc);
  ASSERT_EQ(report.size(), 2u);
  EXPECT_EQ(report[0].requested, "Courier");
  EXPECT_EQ(report[1].requested, "MS-Mincho");
  EXPECT_EQ(report[1].pages, 1);

  const auto reader = pdfm::font_dict_reader();
  const pdfm::PageFonts through_reader = pdfm::page_font_uses(doc, 0, reader.get());
  ASSERT_EQ(through_reader.fonts.size(), 4u);
  EXPECT_EQ(through_reader.fonts.back().name, "/Fm>/G");
  for (const pdfm::PageFontUse& use : through_reader.fonts) {
    SCOPED_TRACE(use.name);
    if (use.in_form) continue;  // a direct font
    QPDFObjectHandle dict = use.dict;
    ASSERT_TRUE(dict.isDictionary());
    EXPECT_FALSE(dict.isIndirect());
    EXPECT_FALSE(dict.hasKey("/Widths"));
    QPDFObjectHandle descendant = pdfp::descendant_font(dict);
    EXPECT_FALSE(descendant.hasKey("/W"));
    EXPECT_TRUE(descendant.getKey("/FontDescriptor").isIndirect());
  }
  EXPECT_EQ(through_reader.embedded_count, 2);
  EXPECT_EQ(through_reader.unembedded_count, 2);

  // Same length, so every offset holds. The bytes are the test's own, not a mapped file.
  char* const writable = doc.bytes.owned_data();
  ASSERT_NE(writable, nullptr);
  for (const char* number : {"98701", "98702", "98703", "98704"}) {
    const std::size_t at = doc.bytes.view().find(number);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(doc.bytes.view().find(number, at + 1), std::string::npos);
    writable[at] = '1';
  }
  EXPECT_EQ(first_width(doc, 6, "/W"), 18701);
  EXPECT_EQ(first_width(doc, 10, "/W"), 18702);
  EXPECT_EQ(first_width(doc, 12, "/Widths"), 18703);
  EXPECT_EQ(doc.qpdf->getObjectByID(15, 0).getDict().getKey("/Width").getIntValue(), 18704);
  // Read by QPDF now, the fonts list as they did.
  EXPECT_EQ(use_fields(pdfm::page_font_uses(doc, 0)), use_fields(through_reader));
}

// Where the bytes do not tell what QPDF reads (objects packed in object streams, encrypted
// strings, a file QPDF repairs) the reader leaves the font to QPDF, and the listing and the
// report stay those of the plain file.
TEST(FontInventory, TheReaderStepsAsideWhereTheBytesDoNotTell) {
  if (!testshell::tool_exists("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const std::string dir = testshell::temp_dir("velo-font-reader");
  ASSERT_FALSE(dir.empty());
  const std::string plain = dir + "/plain.pdf";
  testshell::spit(plain, widths_pdf());
  std::string shifted = widths_pdf();
  shifted.insert(shifted.find('\n') + 1, "% moved every object\n");  // the table's offsets miss
  testshell::spit(dir + "/shifted.pdf", shifted);
  struct Case {
    const char* name;
    const char* qpdf_args;  // made from the plain file by qpdf; null: written above
    const char* password;
  };
  const Case cases[] = {
      {"packed.pdf", "--object-streams=generate", ""},
      {"encrypted.pdf", "--encrypt user owner 256 --", "user"},
      {"shifted.pdf", nullptr, ""},
  };
  pdfm::Doc base;
  pdfm::OpenResult r;
  base.open(&r, testshell::slurp(plain), "");
  ASSERT_TRUE(r.ok) << r.message;
  const auto expected_uses = use_fields(pdfm::page_font_uses(base, 0));
  const auto expected_report = pdfm::unembedded_fonts(base);
  ASSERT_EQ(expected_report.size(), 2u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name;
    if (c.qpdf_args) {
      int status = -1;
      testshell::capture("qpdf " + std::string(c.qpdf_args) + " " + testshell::q(plain) + " " + testshell::q(path), &status);
      ASSERT_EQ(status, 0);
    }
    pdfm::Doc doc;
    doc.open(&r, testshell::slurp(path), c.password);
    ASSERT_TRUE(r.ok) << r.message;
    const auto reader = pdfm::font_dict_reader();
    const pdfm::PageFonts uses = pdfm::page_font_uses(doc, 0, reader.get());
    std::vector<UseFields> got = use_fields(uses);
    // Object numbers are the file's own; qpdf renumbers what it writes.
    for (auto& g : got) std::get<9>(g) = 0;
    std::vector<UseFields> want = expected_uses;
    for (auto& w : want) std::get<9>(w) = 0;
    EXPECT_EQ(got, want);
    for (const pdfm::PageFontUse& use : uses.fonts) EXPECT_EQ(use.dict.isIndirect(), use.font.isIndirect()) << use.name;
    EXPECT_EQ(pdfm::unembedded_fonts(doc), expected_report);
  }
  testshell::remove_dir(dir);
}

// On the real files of the corpus, the fonts read through the reader list exactly as QPDF's
// reading lists them.
TEST(FontInventory, TheReaderListsTheCorpusAsQpdfDoes) {
  VELO_REQUIRE_CORPUS();
  int files = 0, read_from_bytes = 0;
  std::vector<std::filesystem::path> paths;
  for (const auto& e : std::filesystem::directory_iterator(testcorpus::corpus_path("pdfjs")))
    if (e.path().extension() == ".pdf") paths.push_back(e.path());
  std::sort(paths.begin(), paths.end());
  for (const auto& path : paths) {
    SCOPED_TRACE(path.filename().string());
    const std::string bytes = testshell::slurp(path.string());
    // Each file opened twice: QPDF's reading must not have parsed what the reader is to read.
    pdfm::Doc by_qpdf, by_reader;
    pdfm::OpenResult r1, r2;
    by_qpdf.open(&r1, bytes, "");
    by_reader.open(&r2, bytes, "");
    if (!r1.ok || !r2.ok) continue;
    ++files;
    const auto reader = pdfm::font_dict_reader();
    const int pages = std::min<int>(int(by_qpdf.model.pages.size()), 8);
    for (int page = 0; page < pages; ++page) {
      const pdfm::PageFonts read = pdfm::page_font_uses(by_reader, page, reader.get());
      EXPECT_EQ(use_fields(read), use_fields(pdfm::page_font_uses(by_qpdf, page))) << "page " << page + 1;
      for (const pdfm::PageFontUse& use : read.fonts) read_from_bytes += !use.dict.isIndirect() && use.font.isIndirect();
    }
  }
  EXPECT_GT(files, 100);
  EXPECT_GT(read_from_bytes, 100);  // the reader did read most fonts
}
