// Validation and measuring of font programs for embedding, and the texts of the embedded font's
// objects: small fonts assembled table by table, and the installed DejaVu Sans.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/cpu_time.h"
#include "common/sfnt_builder.h"
#include "common/shell.h"
#include "tools/tool_json.h"
#include "pdf/text/installed_font.h"
#include "edit/objects/font_embed.h"
#include "edit/objects/font_validate.h"

namespace {

using testfont::build_font;
using testfont::FontSpec;

bool validate(const std::string& bytes, pdfw::FontProgramInfo* info, std::string* error) {
  return pdfw::validate_font_program(bytes, info, error);
}

// Returns the message for a font that must be refused. An accepted font is reported as a failure
// here, and the caller's text comparison still runs.
std::string refusal(const FontSpec& f) {
  pdfw::FontProgramInfo info;
  std::string error;
  EXPECT_FALSE(validate(build_font(f), &info, &error));
  return error;
}

// Font numbers are big-endian. The casts stop a byte such as 0xFF from becoming -1 where char is
// signed. Nothing checks the length, so `at + 1` must lie inside the string.
uint32_t u16(const std::string& s, size_t at) {
  return (static_cast<unsigned char>(s[at]) << 8) | static_cast<unsigned char>(s[at + 1]);
}
uint32_t u32(const std::string& s, size_t at) { return (u16(s, at) << 16) | u16(s, at + 2); }

}  // namespace

TEST(FontValidate, MeasuresASmallTrueTypeFont) {
  FontSpec f;
  f.units = 2048;
  // One advance per glyph, 0 to 3. The widths below show that 'A' uses glyph 1, 'B' glyph 2 and
  // the euro sign glyph 3.
  f.advances = {1024, 1, 2048, 3000};
  pdfw::FontProgramInfo info;
  std::string error;
  ASSERT_TRUE(validate(build_font(f), &info, &error)) << error;
  EXPECT_FALSE(info.is_cff);
  EXPECT_EQ(info.postscript_name, "TestFont-Regular");
  // Codes 32 to 255 make 224 widths, so a code's width is at index code - 32.
  ASSERT_EQ(info.widths.size(), 224u);
  EXPECT_EQ(info.widths['A' - 32], 0);     // advance 1 at 2048 units: 0.488 + 0.5 truncated
  EXPECT_EQ(info.widths['B' - 32], 1000);  // 2048
  EXPECT_EQ(info.widths[' ' - 32], 500);   // unmapped: glyph 0's advance 1024
  EXPECT_EQ(info.widths[128 - 32], 1465);  // the euro sign's glyph 3: 3000 * 1000 / 2048 rounded
  EXPECT_TRUE(info.has_glyph('A'));
  EXPECT_TRUE(info.has_glyph(128));
  // Code 129 has no character in Windows code page 1252. The space does have one, but this font
  // does not map it, so it has a width and still no glyph.
  EXPECT_FALSE(info.has_glyph(129));
  EXPECT_FALSE(info.has_glyph(' '));
  // The height is scaled to thousandths of the em without rounding: 700 * 1000 / 2048 =
  // 341.796875.
  EXPECT_EQ(info.cap_height, 700 * 1000.0 / 2048);
  EXPECT_NEAR(info.bbox[0], -100 * 1000.0 / 2048, 1e-9);
  // 32 is the Nonsymbolic flag of a PDF font descriptor.
  EXPECT_EQ(info.flags, 32);
  // The stem width is estimated from the weight: (400 / 65)² + 50 is about 87.87.
  EXPECT_NEAR(info.stem_v, (400 / 65.0) * (400 / 65.0) + 50, 1e-9);
}

TEST(FontValidate, DescriptorFlagsAndDefaults) {
  FontSpec f;
  f.os2 = false;
  // The angle in 'post' is a 16.16 fixed-point number, so -12 degrees is -12 shifted left by 16
  // bits.
  f.italic_fixed = -12 << 16;
  f.fixed_pitch = 1;
  pdfw::FontProgramInfo info;
  std::string error;
  ASSERT_TRUE(validate(build_font(f), &info, &error)) << error;
  EXPECT_EQ(info.cap_height, 700);
  // This is the result for weight 400, so a font without an OS/2 table is measured as a regular
  // one.
  EXPECT_NEAR(info.stem_v, 87.869822485, 1e-6);
  EXPECT_EQ(info.italic_angle, -12);
  // Nonsymbolic (32), FixedPitch (1) and Italic (64) add up to 97.
  EXPECT_EQ(info.flags, 32 + 1 + 64);

  FontSpec serif;
  serif.serif = true;
  // Bit 1 of macStyle in 'head' marks an italic face, which sets the Italic flag here without an
  // angle being given.
  serif.mac_style = 2;
  serif.weight = 700;
  ASSERT_TRUE(validate(build_font(serif), &info, &error)) << error;
  EXPECT_EQ(info.flags, 32 + 2 + 64);
  // Weight 700 gives (700 / 65)² + 50, about 165.98, against 87.87 for weight 400.
  EXPECT_NEAR(info.stem_v, (700 / 65.0) * (700 / 65.0) + 50, 1e-9);
}

TEST(FontValidate, Refusals) {
  struct Case {
    const char* what;
    FontSpec spec;
    std::string error;
  };
  std::vector<Case> cases;
  // Each case starts from a fresh default font and changes only what it names, so a refusal can be
  // traced to that change.
  const auto add = [&cases](const char* what, auto change, const std::string& error) {
    FontSpec f;
    change(f);
    cases.push_back({what, f, error});
  };
  add(
      "collection", [](FontSpec& f) { f.magic = "ttcf"; },
      "the font is a COLLECTION (.ttc) and one face has to be taken out of it before it can be embedded");
  add(
      "type 1", [](FontSpec& f) { f.magic = "%!PS"; },
      "the font is not a TrueType or OpenType program (a bitmap-only or PostScript-only face cannot be embedded "
      "this way)");
  add(
      "CFF2 only",
      [](FontSpec& f) {
        f.outlines = false;
        // A CFF2 table does not count as an outline program, so the font is refused as if it had
        // no outlines.
        f.cff2 = true;
      },
      "the font carries no outline program (no 'glyf' and no 'CFF ' table) — a bitmap or colour-only face has "
      "nothing to embed");
  add(
      "restricted", [](FontSpec& f) { f.fs_type = 2; },
      "the font's licence forbids embedding it in a document (OS/2 fsType = Restricted License embedding)");
  // 258 is 0x0100 + 2. The no-subsetting bit beside the restricted value must not hide it.
  add(
      "restricted, no subsetting", [](FontSpec& f) { f.fs_type = 258; },
      "the font's licence forbids embedding it in a document (OS/2 fsType = Restricted License embedding)");
  add(
      "no hhea", [](FontSpec& f) { f.drop_hhea = true; },
      "the font is missing a table PDF needs (head/hhea/hmtx/maxp)");
  add(
      "no metrics", [](FontSpec& f) { f.hmetrics = 0; }, "the font's 'hhea' table is damaged");
  add(
      "no units", [](FontSpec& f) { f.units = 0; }, "the font's 'head' table is damaged");
  add(
      "no glyphs", [](FontSpec& f) { f.glyphs = 0; }, "the font's 'maxp' table is damaged");
  // PostScriptNameAndMacintoshCmap accepts encoding 0 under platform 1, so platform and encoding
  // have to be judged as a pair.
  add(
      "symbol cmap", [](FontSpec& f) { f.cmap_encoding = 0; },
      "the font's 'cmap' table has no unicode subtable we can read");
  add(
      "no Latin",
      [](FontSpec& f) {
        // U+3042 is a Japanese kana. The table decodes, but none of its characters exists in
        // WinAnsi, which is a different refusal from an unreadable cmap.
        f.cmap = {{0x3042, 1}};
      },
      "the font has no glyph for any Latin character, so it cannot set a text box in WinAnsi encoding");
  for (const Case& c : cases) EXPECT_EQ(refusal(c.spec), c.error) << c.what;

  pdfw::FontProgramInfo info;
  std::string error;
  // Four bytes hold a valid signature and nothing else, so the length has to be checked before the
  // header is read.
  EXPECT_FALSE(validate("OTTO", &info, &error));
  EXPECT_EQ(error, "the font file is empty or truncated");
  std::string cut = build_font(FontSpec());
  // Twenty bytes keep the 12-byte header and half of the first 16-byte table record.
  cut.resize(20);
  EXPECT_FALSE(validate(cut, &info, &error));
  EXPECT_EQ(error, "the font's table directory is truncated");
  std::string outside = build_font(FontSpec());
  // The directory stays whole but the end of the table data is gone. The check looks for part of
  // the message so that it does not depend on which table was cut.
  outside.resize(outside.size() - 40);
  EXPECT_FALSE(validate(outside, &info, &error));
  EXPECT_NE(error.find("' table lies outside the file"), std::string::npos) << error;
  // 0x0208 adds the editable bit to the bitmap-only bit, and the bitmap limit still decides.
  for (uint32_t fs : {512u, 0x0208u}) {
    FontSpec f;
    f.fs_type = fs;
    EXPECT_FALSE(validate(build_font(f), &info, &error)) << fs;
    EXPECT_EQ(error,
              "the font's licence allows embedding only its bitmaps, not its outlines (OS/2 fsType = Bitmap "
              "embedding only)");
  }
  // Preview and print (4), editable (8) and no subsetting (0x0100) all permit outlines to be
  // embedded.
  for (uint32_t fs : {4u, 8u, 0x0100u}) {
    FontSpec f;
    f.fs_type = fs;
    EXPECT_TRUE(validate(build_font(f), &info, &error)) << fs << ": " << error;
  }
}

TEST(FontValidate, ReducedTrueTypeKeepsTheTablesAReaderNeeds) {
  FontSpec f;
  f.extra_tables = {"kern", "GSUB", "GPOS", "DSIG", "gasp"};  // 15 tables, 7 of them kept
  const std::string font = build_font(f);
  ASSERT_EQ(u16(font, 4), 15u);
  pdfw::FontProgramInfo info;
  std::string error;
  ASSERT_TRUE(validate(font, &info, &error)) << error;
  const std::string& p = info.program;
  EXPECT_EQ(u32(p, 0), 0x00010000u);
  EXPECT_EQ(u16(p, 4), 7u);
  // The search fields must match the new table count: the largest power of two up to 7 is 4, so
  // the range is 4 * 16 = 64, the selector log2 4 = 2, and the shift 7 * 16 - 64 = 48.
  EXPECT_EQ(u16(p, 6), 64u);
  EXPECT_EQ(u16(p, 8), 2u);
  EXPECT_EQ(u16(p, 10), 48u);
  std::vector<std::string> tags;
  for (size_t i = 0; i < 7; ++i) {
    // A 12-byte header is followed by 16-byte records with the tag at byte 0 and the table's
    // offset at byte 8.
    const size_t rec = 12 + 16 * i;
    tags.push_back(p.substr(rec, 4));
    const uint32_t offset = u32(p, rec + 8);
    EXPECT_EQ(offset % 4, 0u);
    if (tags.back() == "head") {
      // This field is checkSumAdjustment, which covers the whole file. The source font's value
      // would no longer fit once tables are dropped, so it is cleared.
      EXPECT_EQ(u32(p, offset + 8), 0u);
    }
    if (tags.back() == "glyf") {
      // Matching the outline bytes shows that the rewritten offset leads to the right table.
      EXPECT_EQ(p.substr(offset, 8), std::string(8, '\x11'));
    }
  }
  // The sfnt format wants the records in ascending tag order, so the order is compared as well as
  // the set.
  EXPECT_EQ(tags, (std::vector<std::string>{"cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp"}));

  FontSpec both;
  both.cff = true;  // glyf and loca win
  ASSERT_TRUE(validate(build_font(both), &info, &error)) << error;
  EXPECT_FALSE(info.is_cff);
  FontSpec cff;
  cff.magic = "OTTO";
  cff.outlines = false;
  cff.cff = true;
  const std::string otf = build_font(cff);
  ASSERT_TRUE(validate(otf, &info, &error)) << error;
  EXPECT_TRUE(info.is_cff);
  // A CFF font is not reduced: its program is the input, byte for byte.
  EXPECT_EQ(info.program, otf);
}

TEST(FontValidate, PostScriptNameAndMacintoshCmap) {
  FontSpec f;
  // With the Windows name empty the Macintosh record supplies the PostScript name. Once both are
  // filled, further down, the Windows one wins.
  f.windows_name = "";
  f.mac_name = "MacOnly";
  // Platform 1 with encoding 0 is Mac Roman, which agrees with Unicode for 'A'.
  f.cmap_platform = 1;
  f.cmap_encoding = 0;
  pdfw::FontProgramInfo info;
  std::string error;
  ASSERT_TRUE(validate(build_font(f), &info, &error)) << error;
  EXPECT_EQ(info.postscript_name, "MacOnly");
  EXPECT_TRUE(info.has_glyph('A'));
  f.windows_name = "WinName";
  ASSERT_TRUE(validate(build_font(f), &info, &error)) << error;
  EXPECT_EQ(info.postscript_name, "WinName");
}

TEST(FontValidate, CmapFormatsAndHostileTables) {
  const auto bytes = [](const sfnttest::Bytes& b) { return std::string(b.begin(), b.end()); };
  std::map<uint32_t, uint16_t> map;
  pdfw::decode_cmap_subtable(bytes(sfnttest::format0({{'A', 7}})), 0, &map);
  EXPECT_EQ(map, (std::map<uint32_t, uint16_t>{{'A', 7}}));

  map.clear();
  // The groups are first code, last code and first glyph. They give three codes, none for 5 to 1,
  // and two more, so 5 in total; 0x1F601 is one past the start and gets glyph 10 + 1.
  pdfw::decode_cmap_subtable(bytes(sfnttest::format12({{0x1F600, 0x1F602, 10}, {5, 1, 2}, {0x20, 0x21, 40}})), 0, &map);
  EXPECT_EQ(map.size(), 5u);  // the reversed group is skipped
  EXPECT_EQ(map[0x1F601], 11);

  // Groups that each span all of Unicode end the decoding instead of running for hours.
  map.clear();
  const std::vector<sfnttest::Group> all(200000, sfnttest::Group{0, 0x10FFFF, 1});
  pdfw::decode_cmap_subtable(bytes(sfnttest::format12(all)), 0, &map);
  EXPECT_LE(map.size(), 0x110000u);
  map.clear();
  // The header claims 200001 groups while one is present, and the subtable is dropped whole, even
  // that valid group. CraftedCmapClaimingEveryCodeManyTimes passes with 200000 groups, so the
  // limit lies between the two.
  pdfw::decode_cmap_subtable(bytes(sfnttest::format12({{0x41, 0x41, 3}}, 200001)), 0, &map);
  EXPECT_TRUE(map.empty());  // more groups than any font needs

  // Looking up only some code points finds what decoding everything finds for them, later
  // ranges overriding earlier ones and glyph 0 leaving a code to an earlier range.
  const std::vector<uint32_t> wanted = {0x20, 0x41, 0x42, 0x43, 0xE9, 0x20AC};
  for (const sfnttest::Bytes& sub :
       {sfnttest::format12({{0x41, 0x41, 1}, {0x41, 0x42, 2}, {0x20, 0x10FFFF, 0x10000 - 0x20}, {0xE9, 0xE9, 7}}),
        sfnttest::format4({{0x41, 0x43, 5}, {0x42, 0x42, -0x42 + 9}, {0xFFFF, 0xFFFF, 1}}),
        sfnttest::format0({{'A', 7}, {' ', 3}})}) {
    std::map<uint32_t, uint16_t> all, some;
    pdfw::decode_cmap_subtable(bytes(sub), 0, &all);
    pdfw::decode_cmap_subtable(bytes(sub), 0, &some, &wanted);
    // Cuts the full decoding down to the wanted codes. erase returns the next entry, so the loop
    // steps forward itself only when it keeps one.
    for (auto it = all.begin(); it != all.end();)
      it = std::binary_search(wanted.begin(), wanted.end(), it->first) ? std::next(it) : all.erase(it);
    EXPECT_EQ(some, all);
    // Two empty maps would also be equal, so this makes sure something was found.
    EXPECT_FALSE(some.empty());
  }

  bool err = false;
  // The read would end one byte past the two-byte string, so it yields 0 and raises the flag.
  EXPECT_EQ(pdfw::read_be("\x01\x02", 1, 2, err), 0u);
  EXPECT_TRUE(err);
  std::string w = "abcd";
  pdfw::write_be32(w, 1, 1);  // would not fit
  EXPECT_EQ(w, "abcd");
}

TEST(FontEmbed, FontObjectTexts) {
  pdfw::FontProgramInfo info;
  info.program = "0123456789";
  info.flags = 32;
  info.bbox = {-166, -225, 1000, 931};
  info.ascent = 905;
  // The two halves check the rounding, which goes away from zero: -212.5 becomes -213 and 715.5
  // becomes 716.
  info.descent = -212.5;
  info.cap_height = 715.5;
  info.stem_v = 80;
  info.widths = {278, 500};
  std::string pdict, pbytes, desc, font;
  // 41 is the object number of the font program, which the descriptor refers to, and 42 that of
  // the descriptor, which the font dictionary refers to.
  pdfw::write_font_objects(info, "MyFace", 41, 42, &pdict, &pbytes, &desc, &font);
  EXPECT_EQ(pdict, "<< /Length 10 /Length1 10 >>");
  EXPECT_EQ(pbytes, info.program);
  EXPECT_EQ(desc,
            "<< /Type /FontDescriptor /FontName /MyFace /Flags 32 /FontBBox [ -166 -225 1000 931 ] /ItalicAngle 0 "
            "/Ascent 905 /Descent -213 /CapHeight 716 /StemV 80 /FontFile2 41 0 R >>");
  EXPECT_EQ(font,
            "<< /Type /Font /Subtype /TrueType /BaseFont /MyFace /FirstChar 32 /LastChar 255 /Widths [ 278 500 ] "
            "/Encoding /WinAnsiEncoding /FontDescriptor 42 0 R >>");
  info.is_cff = true;
  pdfw::write_font_objects(info, "MyFace", 41, 42, &pdict, &pbytes, &desc, &font);
  // An OpenType program carries a /Subtype in place of /Length1 and hangs on /FontFile3, while the
  // font dictionary itself stays /TrueType.
  EXPECT_EQ(pdict, "<< /Length 10 /Subtype /OpenType >>");
  EXPECT_NE(desc.find("/FontFile3 41 0 R"), std::string::npos);
  EXPECT_NE(font.find("/Subtype /TrueType"), std::string::npos);
}

TEST(FontEmbed, LoadThroughTheLookupSlot) {
  // The slot is one shared setting returned by reference. This test overwrites it several times
  // and puts the first value back on its last line.
  pdfw::InstalledFontLookup saved = pdfw::installed_font_lookup();
  pdfw::installed_font_lookup() = nullptr;
  pdfw::EmbeddedFace face;
  int32_t reason = -1;
  std::string error;
  EXPECT_FALSE(pdfw::load_system_face("Any", &face, &reason, &error));
  EXPECT_EQ(reason, pdfw::kNoFontLookup);
  EXPECT_EQ(error, "this build cannot read the font programs installed on the machine, so it cannot be embedded");

  // A lookup that is present but returns false gives a different reason from having no lookup at
  // all.
  pdfw::installed_font_lookup() = [](const std::string&, std::string*, std::string*, std::string*) { return false; };
  EXPECT_FALSE(pdfw::load_system_face("Any", &face, &reason, &error));
  EXPECT_EQ(reason, pdfw::kNoFontProgram);
  EXPECT_EQ(error, "the system did not hand over a font program for that family");

  // Here the lookup succeeds, but its bytes start like a collection, so the failure comes from
  // validating the program.
  pdfw::installed_font_lookup() = [](const std::string&, std::string* program, std::string*, std::string*) {
    *program = "ttcf and more bytes";
    return true;
  };
  EXPECT_FALSE(pdfw::load_system_face("Any", &face, &reason, &error));
  EXPECT_EQ(reason, pdfw::kFontProgramInvalid);

  // No PostScript name: the lookup's face name, reduced to what a base font name may hold.
  pdfw::installed_font_lookup() = [](const std::string&, std::string* program, std::string* face_name, std::string*) {
    FontSpec f;
    f.windows_name = "";
    *program = build_font(f);
    *face_name = "My Face (Book)";
    return true;
  };
  ASSERT_TRUE(pdfw::load_system_face("Any", &face, &reason, &error)) << error;
  EXPECT_EQ(reason, pdfw::kFaceLoaded);
  // Spaces and parentheses separate tokens in PDF syntax, so they are dropped from the name. The
  // cleaned name also replaces the empty PostScript name in `info`.
  EXPECT_EQ(face.name, "MyFaceBook");
  EXPECT_EQ(face.info.postscript_name, "MyFaceBook");
  pdfw::installed_font_lookup() = saved;
}

TEST(FontValidate, InstalledDejaVuSans) {
  const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  std::ifstream in(path, std::ios::binary);
  if (!in) GTEST_SKIP() << "DejaVu Sans is not installed";
  std::stringstream bytes;
  bytes << in.rdbuf();
  pdfw::FontProgramInfo info;
  std::string error;
  ASSERT_TRUE(validate(bytes.str(), &info, &error)) << error;
  EXPECT_EQ(info.postscript_name, "DejaVuSans");
  EXPECT_FALSE(info.is_cff);
  // Codes 0xFC and 0xDF equal their Unicode values, while 128 (euro sign) and 133 (ellipsis) do
  // not, so both kinds of mapping are covered.
  for (int code : {0x41, 0xFC, 0xDF, 128, 133}) EXPECT_TRUE(info.has_glyph(code)) << code;
  EXPECT_EQ(info.widths['A' - 32], 684);
  EXPECT_GE(info.cap_height, 700);
  EXPECT_GT(info.ascent, 700);
  // The embedded program leaves out tables that the installed file has, so it must be smaller.
  EXPECT_LT(info.program.size(), bytes.str().size());
}

namespace {

// The font of `f` with its cmap replaced by one (3, 10) subtable.
std::string with_cmap(const FontSpec& f, const sfnttest::Bytes& subtable) {
  const std::string font = build_font(f);
  std::vector<pdft::SfntTable> tables =
      pdft::read_sfnt_tables(reinterpret_cast<const uint8_t*>(font.data()), font.size(), 0);
  std::string cmap;
  // Version 0, one subtable, platform 3 with encoding 10 (full Unicode), then its offset: 4 header
  // bytes and an 8-byte record put it at 12.
  testfont::be16(cmap, 0);
  testfont::be16(cmap, 1);
  testfont::be16(cmap, 3);
  testfont::be16(cmap, 10);
  testfont::be32(cmap, 12);
  cmap.append(subtable.begin(), subtable.end());
  for (pdft::SfntTable& t : tables)
    if (t.tag == 0x636D6170) t.data = cmap;  // 'cmap'
  return pdft::assemble_sfnt(std::move(tables));
}

}  // namespace

// Groups claiming all of Unicode, 200000 times over: only the WinAnsi characters are looked up.
TEST(FontValidate, CraftedCmapClaimingEveryCodeManyTimes) {
  // 'A' (0x41) gets glyph 1, 'B' 2, 'C' 3 and 'D' 4, which is why 'D' is the first one without a
  // glyph below.
  const std::vector<sfnttest::Group> groups(200000, sfnttest::Group{0x41, 0x10FFFF, 1});
  pdfw::FontProgramInfo info;
  std::string error;
  const std::string font = with_cmap(FontSpec(), sfnttest::format12(groups));
  // Processor time is measured so that other load on the machine counts less than it would on a
  // wall clock.
  const double start = testcpu::user_seconds();
  ASSERT_TRUE(validate(font, &info, &error)) << error;
  const double cpu = testcpu::user_seconds() - start;
  std::printf("200000 groups validated in %.4f s of processor time\n", cpu);
  // Expanding the groups would take about 2·10¹¹ steps, comparing each group with every other
  // 2·10¹⁰; looking up the WinAnsi characters is bounded by the subtable's size. The bound is
  // about ten times that cost alone.
  EXPECT_LT(cpu, 1.0 * testcpu::kBuildSlowdown);
  EXPECT_TRUE(info.has_glyph('A'));
  EXPECT_TRUE(info.has_glyph('C'));
  EXPECT_FALSE(info.has_glyph('D'));  // glyph 4 is beyond the font's four glyphs
  EXPECT_EQ(info.widths['B' - 32], 700);

  // A subtable that maps nothing Latin still counts as decoded.
  EXPECT_FALSE(validate(with_cmap(FontSpec(), sfnttest::format12({{0x3042, 0x3042, 1}})), &info, &error));
  EXPECT_EQ(error, "the font has no glyph for any Latin character, so it cannot set a text box in WinAnsi encoding");
  // Mapping to glyph 0 means no glyph, so this subtable yields nothing and is reported as
  // undecodable. The one above maps the same character to glyph 1 and gets the message about
  // Latin.
  EXPECT_FALSE(validate(with_cmap(FontSpec(), sfnttest::format12({{0x3042, 0x3042, 0}})), &info, &error));
  EXPECT_EQ(error, "the font's 'cmap' table could not be decoded");
}

// Every installed font against fontTools: widths of the WinAnsi codes, licences, collections and
// non-sfnt programs.
TEST(FontValidate, InstalledFontsAgainstFontTools) {
  const std::string python = "/usr/bin/python3";
  if (!testshell::tool_exists("fc-list") || std::system((python + " -c 'import fontTools' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "fc-list or fontTools is not installed";
  const std::string script = std::string(VELO_SOURCE_DIR) + "/tests/edit/objects/fixtures/font_widths.py";
  const std::string dir = testshell::temp_dir("font-widths");
  const std::string sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  const std::string serif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
  std::vector<std::string> made;
  if (std::ifstream(sans) && std::ifstream(serif)) {
    // Each pair holds an option with the output path, then the input font and any value. fsType 2
    // and 0x0200 must be refused, 8 must be accepted, and the collection must be refused as one.
    const std::vector<std::pair<std::string, std::string>> variants = {
        {"--collection " + dir + "/pair.ttc", sans + " " + serif},
        {"--fstype " + dir + "/restricted.ttf", sans + " 2"},
        {"--fstype " + dir + "/bitmaps.ttf", sans + " 0x0200"},
        {"--fstype " + dir + "/editable.ttf", sans + " 8"}};
    for (const auto& [args, inputs] : variants) {
      ASSERT_EQ(std::system((python + " '" + script + "' " + args + " " + inputs).c_str()), 0) << args;
      // The output path is whatever follows the first space of the option text.
      made.push_back(args.substr(args.find(' ') + 1));
    }
  }
  std::string list = testshell::capture("fc-list : file | sed 's/: *$//' | sort");
  for (const std::string& m : made) list += m + "\n";
  std::string quoted;
  std::vector<std::string> files;
  // Splits the list at newlines. Text after the last newline would be lost, so the made files are
  // appended above with one each.
  for (size_t at = 0, nl; (nl = list.find('\n', at)) != std::string::npos; at = nl + 1) {
    if (nl == at) continue;
    files.push_back(list.substr(at, nl - at));
    quoted += " '" + files.back() + "'";
  }
  ASSERT_FALSE(files.empty());
  // One run of the script reads all the files, and its answer is keyed by the path as passed.
  const velowin::JsonValue ref = velotest::parse_json(testshell::capture(python + " '" + script + "'" + quoted));
  int compared = 0, widths = 0, collections = 0, licences = 0, foreign = 0;
  // The files made here are known; installed collections and restricted fonts vary by machine.
  int made_collections = 0, made_licences = 0;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const bool is_made = std::find(made.begin(), made.end(), file) != made.end();
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    pdfw::FontProgramInfo info;
    std::string error;
    const bool ok = validate(bytes.str(), &info, &error);
    const velowin::JsonValue* found = velowin::json_find_member(ref, file);
    ASSERT_NE(found, nullptr);
    const velowin::JsonValue& r = *found;
    if (velotest::member(r, "collection").boolean) {
      EXPECT_EQ(error,
                "the font is a COLLECTION (.ttc) and one face has to be taken out of it before it can be embedded");
      ++collections;
      made_collections += is_made;
      continue;
    }
    // Not an sfnt program (to fontTools or as the file's wrapper says): refused as one.
    const std::string& read_error = velotest::member(r, "error").text;
    // This comes before the general read error, because here the kind of refusal is known and its
    // message can be checked.
    if (!velotest::member(r, "foreign").text.empty() || read_error.find("bad sfntVersion") != std::string::npos) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error.rfind("the font is not a TrueType or OpenType program", 0), 0u) << error;
      ++foreign;
      continue;
    }
    // fontTools could not read the file for another reason, so a refusal is required but its
    // wording is left open.
    if (!read_error.empty()) {
      EXPECT_FALSE(ok);
      continue;
    }
    const int fs_type = static_cast<int>(velotest::member(r, "fsType").number);
    // The low four bits must equal 2 exactly: 258 & 0xF is 2 and expects a refusal, while 6 stays
    // 6 and does not. The bitmap-only bit counts whatever else is set.
    if ((fs_type & 0xF) == 2 || (fs_type & 0x200) != 0) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error.rfind("the font's licence", 0), 0u) << error;
      ++licences;
      made_licences += is_made;
      continue;
    }
    // Fonts without outlines are passed over with no check of the result.
    if (!velotest::member(r, "outlines").boolean) continue;
    ASSERT_TRUE(ok) << error;
    ++compared;
    for (const auto& [code_text, width] : velotest::member(r, "widths").members) {
      const int code = std::stoi(code_text);
      EXPECT_TRUE(info.has_glyph(code)) << code;
      // The reference lists widths by character code, so 32 is taken off to reach the index.
      EXPECT_EQ(info.widths[static_cast<size_t>(code - 32)], static_cast<int32_t>(width.number)) << code;
      ++widths;
    }
  }
  std::printf("fonts compared with fontTools: %d (%d widths), collections %d, licences refused %d, non-sfnt %d\n",
              compared, widths, collections, licences, foreign);
  // Without this the test could pass with each font skipped or refused and no width compared.
  EXPECT_GT(compared, 0);
  if (!made.empty()) {
    EXPECT_EQ(made_collections, 1);
    // Two of the made fonts have refusing licences, fsType 2 and 0x0200; the editable one is among
    // those compared.
    EXPECT_EQ(made_licences, 2);
  }
  testshell::remove_dir(dir);
}
