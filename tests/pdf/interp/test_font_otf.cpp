// OpenType assembly around bare CFF programs, character map replacement and the typeface
// routes for embedded programs. FreeType (through gfx::Typeface) is the referee: the
// assembled files must open and map code points to the glyphs asked for.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "pdf/interp/font_typeface.h"
#include "pdf/interp/otf_assembly.h"
#include "pdf/text/installed_font.h"

namespace {

using pdfi::UnicodeToGlyph;

// A path that cannot be opened gives an empty vector rather than an error; the tests rely on that
// to skip when a font is not installed.
std::vector<std::uint8_t> read_font_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// sfnt fields are big-endian. The byte is promoted to int before the shift, so its high bits are
// kept: {0x4F, 0x54} reads as 0x4F54. There is no range check, so callers make sure the bytes
// exist first.
std::uint32_t u16(const std::vector<std::uint8_t>& v, std::size_t at) { return (v[at] << 8) | v[at + 1]; }
std::uint32_t u32(const std::vector<std::uint8_t>& v, std::size_t at) { return (u16(v, at) << 16) | u16(v, at + 2); }

// The table of a given tag (offset, length) from a file's directory.
bool find_table(const std::vector<std::uint8_t>& f, const char* tag, std::size_t* off, std::size_t* len) {
  // The table count sits at byte 4 of the 12-byte header. The 16-byte records that follow hold
  // tag, checksum, offset and length, hence the reads at rec + 8 and rec + 12. When no tag
  // matches, the two outputs keep their old values.
  const std::uint32_t n = u16(f, 4);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::size_t rec = 12 + 16 * i;
    if (std::equal(tag, tag + 4, f.begin() + static_cast<long>(rec))) {
      *off = u32(f, rec + 8);
      *len = u32(f, rec + 12);
      return true;
    }
  }
  return false;
}

// The CFF table of an installed OpenType font, or empty.
std::vector<std::uint8_t> urw_cff(const char* file) {
  const auto otf = read_font_bytes(std::string("/usr/share/fonts/opentype/urw-base35/") + file);
  std::size_t off = 0, len = 0;
  // The size test comes first because find_table reads the header without checking; a file that is
  // not installed arrives here with size 0.
  if (otf.size() < 12 || !find_table(otf, "CFF ", &off, &len)) return {};
  return std::vector<std::uint8_t>(otf.begin() + static_cast<long>(off), otf.begin() + static_cast<long>(off + len));
}

// The expected numbers follow from the segment count: one segment for each run of codes plus the
// closing one. Four separate codes make 5 segments, so the search range is 2 * 4 = 8 (4 being the
// largest power of two within 5), the selector is log2(4) = 2 and the shift is 2 * 5 - 8 = 2.
// Codes above 0xFFFF do not fit this format, so the last map leaves only the closing segment.
TEST(FontOtf, CmapHeaderFieldsFollowTheSegmentCount) {
  struct Case {
    UnicodeToGlyph map;
    std::uint32_t seg, range, selector, shift;
  } cases[] = {
      {{{0x41, 3}}, 2, 4, 1, 0},
      {{{0x41, 3}, {0x43, 4}, {0x50, 9}}, 4, 8, 2, 0},
      {{{0x41, 3}, {0x43, 4}, {0x50, 9}, {0x60, 1}}, 5, 8, 2, 2},
      {{{0x10000, 3}, {0x1F600, 4}}, 1, 2, 0, 0},
  };
  for (const Case& c : cases) {
    const auto t = pdfi::build_cmap_table(c.map);
    // The last field read below is the two bytes at 24, so 26 bytes must exist before any of them
    // is touched.
    ASSERT_GE(t.size(), 26u);
    EXPECT_EQ(u16(t, 12), 4u);
    // The subtable starts at byte 12, after a 4-byte header and a single 8-byte encoding record.
    // Its length is 16 fixed bytes plus four 2-byte arrays with one entry per segment, so no
    // separate glyph array is written.
    EXPECT_EQ(u16(t, 14), 16 + 8 * c.seg);
    EXPECT_EQ(u16(t, 18), 2 * c.seg);
    EXPECT_EQ(u16(t, 20), c.range);
    EXPECT_EQ(u16(t, 22), c.selector);
    EXPECT_EQ(u16(t, 24), c.shift);
    EXPECT_EQ(t.size(), 12u + 16 + 8 * c.seg);
  }
}

TEST(FontOtf, LargeMapsMergeRunsIntoSegments) {
  UnicodeToGlyph map;
  // Code and glyph rise together, so a single delta serves the whole run. With one segment per
  // code the length would be 16 + 8 * 20001 = 160024, too much for the subtable's 16-bit length
  // field.
  for (std::uint32_t i = 0; i < 20000; ++i) map[0x4E00 + i] = static_cast<std::uint16_t>(i + 1);
  const auto t = pdfi::build_cmap_table(map);
  EXPECT_EQ(u16(t, 18), 4u);  // one merged run plus the closing segment
}

TEST(FontOtf, NameTableSpellsThePostScriptNameWithHyphens) {
  const auto t = pdfi::build_name_table("Velo Sans");
  EXPECT_EQ(u16(t, 2), 4u);
  // The strings begin after the 6-byte header and four 12-byte records: 6 + 4 * 12 = 54. Offsets
  // inside the records count from there, not from the start of the table.
  EXPECT_EQ(u16(t, 4), 54u);
  const std::size_t strings = 54;
  // Record 4 (nameID 6) at 6 + 3 * 12.
  EXPECT_EQ(u16(t, 6 + 36 + 6), 6u);
  const std::size_t off = u16(t, 6 + 36 + 10), len = u16(t, 6 + 36 + 8);
  std::string ps;
  // Names are stored as two-byte big-endian characters; for ASCII the high byte is zero, so taking
  // every second byte recovers the text.
  for (std::size_t i = 0; i < len; i += 2) ps.push_back(static_cast<char>(t[strings + off + i + 1]));
  EXPECT_EQ(ps, "Velo-Sans");
}

TEST(FontOtf, ChecksumPadsTheLastWord) {
  EXPECT_EQ(pdfi::sfnt_checksum({0, 0, 0, 1, 0, 0, 0, 2}), 3u);
  // A short last word is filled with zeros on the right, so the lone byte 1 counts as the top byte
  // of its word and not as the value 1.
  EXPECT_EQ(pdfi::sfnt_checksum({1}), 0x01000000u);
  EXPECT_EQ(pdfi::sfnt_checksum({0, 0, 0, 1, 2}), 0x02000001u);  // a whole word, then a padded one
  EXPECT_EQ(pdfi::sfnt_checksum({}), 0u);
}

// Each call spoils one argument and keeps the others valid, so an empty result can be traced to
// that argument alone. Refusal is signalled by an empty vector, not by an exception.
TEST(FontOtf, WrapperRefusesBadInput) {
  const std::vector<std::uint8_t> cff = {1, 0, 4, 4, 0};
  const UnicodeToGlyph map{{0x41, 1}};
  EXPECT_TRUE(pdfi::wrap_cff_as_opentype(nullptr, 5, 2, {}, map, 1000, "X").empty());
  // Three bytes are fewer than the four of a CFF header.
  EXPECT_TRUE(pdfi::wrap_cff_as_opentype(cff.data(), 3, 2, {}, map, 1000, "X").empty());
  EXPECT_TRUE(pdfi::wrap_cff_as_opentype(cff.data(), cff.size(), 0, {}, map, 1000, "X").empty());
  EXPECT_TRUE(pdfi::wrap_cff_as_opentype(cff.data(), cff.size(), 2, {}, {}, 1000, "X").empty());
  EXPECT_TRUE(pdfi::wrap_cff_as_opentype(cff.data(), cff.size(), 2, {}, map, 1000, "").empty());
  // Only the first byte differs from the accepted data: it is the CFF major version, which must be
  // 1.
  const std::vector<std::uint8_t> not_cff = {2, 0, 4, 4, 0};
  EXPECT_TRUE(pdfi::wrap_cff_as_opentype(not_cff.data(), 5, 2, {}, map, 1000, "X").empty());
}

TEST(FontOtf, WrapperMetricsAndWholeFileChecksum) {
  // Seven bytes are not a multiple of four, so the tables laid out after this one depend on
  // padding.
  const std::vector<std::uint8_t> cff = {1, 0, 4, 4, 0, 0, 0};
  // Zero units per em is accepted and treated as 1000, which is why half an em reads as 500 below.
  const auto f = pdfi::wrap_cff_as_opentype(cff.data(), cff.size(), 3, {}, {{0x41, 1}}, 0, "X");
  ASSERT_FALSE(f.empty());
  EXPECT_EQ(u32(f, 0), 0x4F54544Fu);
  // Nine tables put the first one at 12 + 9 * 16 = 156, straight after the directory.
  EXPECT_EQ(u16(f, 4), 9u);
  EXPECT_EQ(u32(f, 12 + 8), 156u);  // first table offset
  // An sfnt file sums to this constant once the adjustment field in head is set, so that field has
  // to be computed after every other byte is final.
  EXPECT_EQ(pdfi::sfnt_checksum(f), 0xB1B0AFBAu);
  std::size_t off = 0, len = 0;
  ASSERT_TRUE(find_table(f, "hhea", &off, &len));
  EXPECT_EQ(u16(f, off + 10), 500u);  // advanceWidthMax: every glyph half an em
  ASSERT_TRUE(find_table(f, "OS/2", &off, &len));
  EXPECT_EQ(len, 96u);
  EXPECT_EQ(u16(f, off + 2), 500u);   // xAvgCharWidth
  EXPECT_EQ(u16(f, off + 64), 0x41u);  // usFirstCharIndex
  // With 2048 units the metrics scale with the em and are cut toward zero: 0.8 * 2048 = 1638.4
  // gives 1638, and -0.2 * 2048 = -409.6 gives -409.
  const auto g = pdfi::wrap_cff_as_opentype(cff.data(), cff.size(), 3, {}, {{0x41, 1}}, 2048, "X");
  ASSERT_TRUE(find_table(g, "head", &off, &len));
  // u16 returns an unsigned value, so negative metrics need the cast: -512 is read as 65024
  // without it.
  EXPECT_EQ(static_cast<std::int16_t>(u16(g, off + 36)), -512);
  ASSERT_TRUE(find_table(g, "hhea", &off, &len));
  EXPECT_EQ(static_cast<std::int16_t>(u16(g, off + 4)), 1638);
  EXPECT_EQ(static_cast<std::int16_t>(u16(g, off + 6)), -409);
  ASSERT_TRUE(find_table(g, "post", &off, &len));
  EXPECT_EQ(static_cast<std::int16_t>(u16(g, off + 8)), -204);
  // The first and last character fields hold 16 bits. A map with nothing below 0x10000 reports a
  // space in both, not 0x10041 cut down to 0x41.
  const auto h = pdfi::wrap_cff_as_opentype(cff.data(), cff.size(), 3, {}, {{0x10041, 1}}, 0, "X");
  ASSERT_TRUE(find_table(h, "OS/2", &off, &len));
  EXPECT_EQ(u16(h, off + 64), 0x20u);
  EXPECT_EQ(u16(h, off + 66), 0x20u);
}

TEST(FontOtf, WrappedInstalledCffOpensAndMapsItsGlyphNames) {
  const auto cff = urw_cff("NimbusSans-Regular.otf");
  if (cff.empty()) GTEST_SKIP() << "URW OpenType fonts are not installed";
  // Bare CFF is refused as it stands: the wrapper is the route.
  EXPECT_EQ(pdfi::typeface_from_sfnt(cff), nullptr);
  // No map and no name are passed, so the code points have to come from the CFF itself and the
  // family falls back to a fixed name.
  auto face = pdfi::typeface_from_cff(cff, "", nullptr);
  ASSERT_TRUE(face);
  EXPECT_EQ(face->family_name(), "EmbeddedCFF");
  const std::uint16_t a = face->glyph_for_char('A');
  EXPECT_NE(a, 0);
  gfx::Path p;
  EXPECT_TRUE(face->outline(a, &p));
  EXPECT_NEAR(pdfi::glyph_advance_1000(face, a), 667, 1);  // Helvetica's A
  // The same bytes now go through the general entry point, where bare_cff marks them as needing
  // the wrapper.
  pdfp::FontProgram program;
  program.loaded = true;
  program.bare_cff = true;
  program.bytes = cff;
  EXPECT_TRUE(pdfi::typeface_from_program(program, "Named", nullptr, false, nullptr));
}

TEST(FontOtf, ReplacedCmapSendsCodePointsToTheGivenGlyphs) {
  const auto ttf = read_font_bytes("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
  if (ttf.empty()) GTEST_SKIP() << "Liberation fonts are not installed";
  auto direct = pdfi::typeface_from_sfnt(ttf);
  ASSERT_TRUE(direct);
  const std::uint16_t b = direct->glyph_for_char('B');
  // Sending 'A' to the glyph of 'B' is a mapping the original file cannot give, so a face that
  // still used the old table would be noticed. 0xF041 is the private-use alias under which symbol
  // fonts list code 0x41.
  const UnicodeToGlyph map{{'A', b}, {0xF041, b}};
  const auto rebuilt = pdfi::replace_cmap_table(ttf.data(), ttf.size(), map);
  ASSERT_FALSE(rebuilt.empty());
  EXPECT_EQ(pdfi::sfnt_checksum(rebuilt), 0xB1B0AFBAu);
  auto face = pdfi::typeface_from_sfnt(rebuilt);
  ASSERT_TRUE(face);
  EXPECT_EQ(face->glyph_for_char('A'), b);
  EXPECT_EQ(face->glyph_for_char(0xF041), b);
  EXPECT_EQ(face->glyph_for_char('C'), 0);  // nothing of the old map survives

  // Strict expectations that disagree force the rebuild; lenient ones keep the program.
  pdfp::FontProgram program;
  program.loaded = true;
  program.bytes = ttf;
  auto strict = pdfi::typeface_from_program(program, "X", &map, true, nullptr);
  ASSERT_TRUE(strict);
  EXPECT_EQ(strict->glyph_for_char('A'), b);
  // The same map disagrees with the file here too, but without strictness it is ignored and 'A'
  // keeps its own glyph.
  auto lenient = pdfi::typeface_from_program(program, "X", &map, false, nullptr);
  ASSERT_TRUE(lenient);
  EXPECT_NE(lenient->glyph_for_char('A'), b);

  // A table reaching past the end gives nothing.
  auto cut = ttf;
  // Half the file still holds the whole directory, so the refusal has to come from checking each
  // table's offset and length against the size. The 11-byte call after it ends inside the header.
  cut.resize(cut.size() / 2);
  EXPECT_TRUE(pdfi::replace_cmap_table(cut.data(), cut.size(), map).empty());
  EXPECT_TRUE(pdfi::replace_cmap_table(ttf.data(), 11, map).empty());
}

TEST(FontOtf, Type1ProgramsAreConvertedAndWrapped) {
  const auto t1 = read_font_bytes("/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.t1");
  if (t1.empty()) GTEST_SKIP() << "URW Type 1 fonts are not installed";
  EXPECT_EQ(pdfi::typeface_from_sfnt(t1), nullptr);  // never opened as it stands
  std::vector<std::uint8_t> cff;
  // The last argument receives the converted CFF. With an empty name the family is taken from the
  // program's own font name, unlike the bare CFF route above.
  auto face = pdfi::typeface_from_type1(t1, "", nullptr, &cff);
  ASSERT_TRUE(face);
  EXPECT_FALSE(cff.empty());
  EXPECT_EQ(face->family_name(), "NimbusRoman-Regular");
  const std::uint16_t a = face->glyph_for_char('a');
  ASSERT_NE(a, 0);
  EXPECT_NEAR(pdfi::glyph_advance_1000(face, a), 444, 1);  // Times' a
}

TEST(FontOtf, SystemTypefacesAndWidths) {
  if (!pdfi::interp_font_manager()) GTEST_SKIP() << "no fonts";
  // The empty object handle supplies no font dictionary, so weight and slant can come only from
  // the name.
  auto bold_italic = pdfi::resolve_system_typeface("Helvetica-BoldOblique", QPDFObjectHandle());
  ASSERT_TRUE(bold_italic);
  EXPECT_GE(pdft::typeface_style(*bold_italic).weight, 600);
  EXPECT_TRUE(pdfi::resolve_system_typeface("NoSuchFontAnywhere-Qwerty", QPDFObjectHandle()));
  EXPECT_EQ(pdfi::cached_system_typeface("Helvetica"), pdfi::cached_system_typeface("Helvetica"));
  EXPECT_NEAR(pdfi::system_char_width("Helvetica", 'A'), 667, 1);
  // This private-use code point has no glyph; -1 keeps "cannot be measured" apart from a real
  // width of zero.
  EXPECT_EQ(pdfi::system_char_width("Helvetica", 0x10FFFD), -1.0);
  EXPECT_EQ(pdfi::measure_code_point("Helvetica", 'A'), pdfi::system_char_width("Helvetica", 'A'));
  auto regular = pdfi::resolve_system_typeface("Helvetica", QPDFObjectHandle());
  EXPECT_TRUE(pdfi::needs_synthetic_bold(700, regular));
  // The threshold includes 600, and a null face never asks for emboldening.
  EXPECT_TRUE(pdfi::needs_synthetic_bold(600, regular));
  EXPECT_FALSE(pdfi::needs_synthetic_bold(599, regular));
  EXPECT_FALSE(pdfi::needs_synthetic_bold(700, nullptr));
}

// The standard fonts are found by their URW files without the font list; the face must be
// the one the manager (fontconfig's answer) gives for the same request.
TEST(FontOtf, StandardFontsFoundWithoutTheListAreTheManagersFaces) {
  const pdfi::FontMgrPtr manager = pdfi::interp_font_manager();
  if (!manager || !pdft::standard_installed_face("Helvetica", pdft::FontStyle{}))
    GTEST_SKIP() << "URW OpenType fonts are not installed";
  for (const char* name : {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique", "Times-Roman",
                           "Times-Bold", "Times-Italic", "Times-BoldItalic", "Courier", "Courier-Bold",
                           "Courier-Oblique", "Courier-BoldOblique", "Symbol", "ZapfDingbats"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(pdfi::system_face_needs_manager(name, QPDFObjectHandle()));
    const pdfi::SystemFaceRequest request = pdfi::system_face_request(name, QPDFObjectHandle());
    pdft::FontStyle style;
    style.weight = request.weight;
    style.slant = request.italic ? pdft::FontStyle::Slant::Italic : pdft::FontStyle::Slant::Upright;
    gfx::TypefacePtr managers;
    // Families are tried in order of preference and the first match ends the search; if none
    // matches, the pointer stays null and the assertion below reports it.
    for (const std::string& family : request.families)
      if ((managers = manager->match_family_style(family, style))) break;
    ASSERT_TRUE(managers);
    const gfx::TypefacePtr quick = pdfi::resolve_system_typeface(request);
    ASSERT_TRUE(quick);
    EXPECT_EQ(pdft::typeface_postscript_name(*quick), pdft::typeface_postscript_name(*managers));
    EXPECT_EQ(quick, managers);  // the same file and face, so the same cached typeface
  }
  // A weight the URW families lack and a family outside them go to the manager.
  EXPECT_TRUE(pdfi::system_face_needs_manager("Helvetica-Light", QPDFObjectHandle()));
  EXPECT_TRUE(pdfi::system_face_needs_manager("LucidaSans-Demi", QPDFObjectHandle()));
  // A composite Arial is drawn in the Helvetica clone, or in the Noto CJK face its collection
  // asks for; a family outside the table needs the manager.
  struct Case {
    // The expected answer for the Japan1 case is worked out at run time, since it depends on
    // whether the Noto face is installed. The last case has no descendant font, and so no
    // collection to choose a face by.
    const char* font;
    bool needs;
  } cases[] = {
      {"<< /Type /Font /Subtype /TrueType /BaseFont /Times-Bold >>", false},
      {"<< /Type /Font /Subtype /Type0 /BaseFont /Arial /DescendantFonts [ << /Subtype /CIDFontType2 "
       "/BaseFont /Arial /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >> ] >>",
       false},
      {"<< /Type /Font /Subtype /Type0 /BaseFont /Arial /DescendantFonts [ << /Subtype /CIDFontType2 "
       "/BaseFont /Arial /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> >> ] >>",
       !pdft::standard_installed_face("Noto Sans CJK JP", pdft::FontStyle{})},
      {"<< /Type /Font /Subtype /Type0 /BaseFont /LucidaSans-Demi /DescendantFonts [ << /Subtype /CIDFontType2 "
       "/BaseFont /LucidaSans-Demi /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >> ] >>",
       true},
      {"<< /Type /Font /Subtype /Type0 /BaseFont /Arial >>", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.font);
    EXPECT_EQ(pdfi::substitute_needs_manager(QPDFObjectHandle::parse(c.font)), c.needs);
  }
}

// The Noto CJK faces of a composite font without its program: the collection file and the
// face inside it must be the manager's.
TEST(FontOtf, CjkFacesFoundWithoutTheListAreTheManagersFaces) {
  const pdfi::FontMgrPtr manager = pdfi::interp_font_manager();
  if (!manager || !pdft::standard_installed_face("Noto Sans CJK JP", pdft::FontStyle{}))
    GTEST_SKIP() << "Noto CJK fonts are not installed";
  for (const char* collection : {"Adobe-Japan1", "Adobe-GB1", "Adobe-CNS1", "Adobe-Korea1"}) {
    // Every name is paired with every collection, including pairs that do not belong together,
    // such as SimSun with Adobe-Japan1. That makes 16 requests, some of them with a weight or
    // style suffix.
    for (const char* name : {"HeiseiMin-W3", "AdobeHeitiStd-Regular", "MSGothic,Bold", "SimSun"}) {
      SCOPED_TRACE(std::string(collection) + " " + name);
      const pdfi::SystemFaceRequest request = pdfi::composite_face_request(name, QPDFObjectHandle(), collection);
      pdft::FontStyle style;
      style.weight = request.weight;
      style.slant = request.italic ? pdft::FontStyle::Slant::Italic : pdft::FontStyle::Slant::Upright;
      std::optional<pdft::FaceInfo> managers;
      for (const std::string& family : request.families)
        if ((managers = manager->match_face(family, style))) break;
      ASSERT_TRUE(managers);
      // Only the first family is asked here, while the manager may walk the whole list, so the two
      // agree only if the preferred family comes first.
      const auto quick = pdft::standard_installed_face(request.families.front(), style);
      ASSERT_TRUE(quick);
      EXPECT_EQ(quick->file, managers->file);
      // A collection file holds several faces, so the right file with a wrong index would still
      // draw with another face.
      EXPECT_EQ(quick->index, managers->index);
    }
  }
}

}  // namespace
