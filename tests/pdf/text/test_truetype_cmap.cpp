// The sfnt cmap reader: subtable choice, the four formats, the work bounds, and every
// TrueType/OpenType font of the system checked against FreeType's own cmap.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "pdf/text/font_limits.h"
#include "pdf/text/truetype_cmap.h"
#include "sfnt_builder.h"

namespace fs = std::filesystem;
using namespace sfnttest;

namespace {

pdft::SfntCmap read_cmap(const Bytes& font, int mode = 0) { return pdft::read_sfnt_cmap(font.data(), font.size(), mode); }

TEST(SfntCmap, SubtableChoiceByMode) {
  const Bytes font = sfnt_with_cmap({{1, 0, format0({{65, 7}})}, {3, 1, format4({{65, 65, 10 - 65}, {0xFFFF, 0xFFFF, 1}})}});
  EXPECT_EQ(read_cmap(font, 0).glyph_for(65), 10);  // (3,1) beats (1,0)
  EXPECT_EQ(read_cmap(font, 1).glyph_for(65), 7);   // mode 1 refuses (3,1)
  EXPECT_FALSE(read_cmap(font, 0).symbol_cmap);
  // Equal scores: the earlier record stays.
  const Bytes tie = sfnt_with_cmap({{0, 3, format0({{65, 1}})}, {3, 1, format0({{65, 2}})}});
  EXPECT_EQ(read_cmap(tie).glyph_for(65), 1);
  // Nothing acceptable.
  EXPECT_FALSE(read_cmap(sfnt_with_cmap({{3, 5, format0({{65, 1}})}, {2, 0, format0({{65, 1}})}})).valid);
  EXPECT_FALSE(read_cmap(sfnt_with_cmap({{3, 1, format0({{65, 1}})}}), 1).valid);
}

TEST(SfntCmap, SymbolFont) {
  const Bytes font = sfnt_with_cmap({{3, 0, format4({{0xF041, 0xF041, 5 - 0xF041}, {0xFFFF, 0xFFFF, 1}})}});
  for (int mode : {0, 1}) {
    auto c = read_cmap(font, mode);
    ASSERT_TRUE(c.valid);
    EXPECT_TRUE(c.symbol_cmap);
    EXPECT_EQ(c.glyph_for(0xF041), 5);
    EXPECT_EQ(c.glyph_for(0x41), 0);
  }
}

TEST(SfntCmap, Format4Details) {
  // Segment 1 maps through the glyph array, segment 2 points past the data, then the
  // 0xFFFF terminator with a delta that would map it.
  // idRangeOffset is relative to its own entry: entry i sits at ranges + 2i.
  const std::uint32_t segs = 3;
  std::vector<Segment> s = {{0x41, 0x43, 0, 0}, {0x61, 0x62, 0, 0}, {0xFFFF, 0xFFFF, 1, 0}};
  s[0].range_offset = 2 * segs;                // glyph array starts right after the ranges
  s[1].range_offset = 0x7000;                  // far beyond the data
  auto c = read_cmap(sfnt_with_cmap({{3, 1, format4(s, {7, 0, 9})}}));
  ASSERT_TRUE(c.valid);
  EXPECT_EQ(c.cmap, (std::map<std::uint32_t, std::uint16_t>{{0x41, 7}, {0x43, 9}}));
  // A delta applies to non-zero glyph array values, in 16-bit arithmetic.
  s[0].delta = -5;
  c = read_cmap(sfnt_with_cmap({{3, 1, format4(s, {7, 0, 9})}}));
  EXPECT_EQ(c.glyph_for(0x41), 2);
  // segCountX2 odd or zero fails.
  Bytes bad = format4({{0x41, 0x41, 1}});
  bad[7] = 3;
  EXPECT_FALSE(read_cmap(sfnt_with_cmap({{3, 1, bad}})).valid);
  // Arrays cut off by the end of the data fail.
  Bytes cut = format4({{0x41, 0x41, 1}, {0xFFFF, 0xFFFF, 1}});
  cut.resize(cut.size() - 3);
  EXPECT_FALSE(read_cmap(sfnt_with_cmap({{3, 1, cut}})).valid);
}

TEST(SfntCmap, Format6And0) {
  auto c = read_cmap(sfnt_with_cmap({{3, 1, format6(0x30, {4, 0, 6})}}));
  EXPECT_EQ(c.cmap, (std::map<std::uint32_t, std::uint16_t>{{0x30, 4}, {0x32, 6}}));
  Bytes cut = format6(0x30, {4, 0, 6});
  cut.resize(cut.size() - 1);
  EXPECT_FALSE(read_cmap(sfnt_with_cmap({{3, 1, cut}})).valid);
  Bytes f0 = format0({{1, 2}});
  f0.resize(100);
  EXPECT_FALSE(read_cmap(sfnt_with_cmap({{1, 0, f0}})).valid);
}

TEST(SfntCmap, Format12Bounds) {
  // A group spanning 0x10000..0x2FFFF keeps only its first 65536 codes.
  auto c = read_cmap(sfnt_with_cmap({{3, 10, format12({{0x10000, 0x2FFFF, 1}})}}));
  ASSERT_TRUE(c.valid);
  EXPECT_EQ(c.cmap.size(), 65535u);  // glyph 1 + 65535 wraps to 0 at the last code
  EXPECT_EQ(c.glyph_for(0x10000), 1);
  EXPECT_EQ(c.glyph_for(0x20000), 0);
  // Too many groups declared: the subtable fails.
  EXPECT_FALSE(read_cmap(sfnt_with_cmap({{3, 10, format12({{0x41, 0x41, 1}}, 200000)}})).valid);
  // Declared groups that are not there fail.
  EXPECT_FALSE(read_cmap(sfnt_with_cmap({{3, 10, format12({{0x41, 0x41, 1}}, 2)}})).valid);
}

TEST(SfntCmap, TotalEntriesAndWorkAreBounded) {
  // 100,000 groups of 65,536 codes each would be 6.5 billion mappings.
  std::vector<Group> groups;
  for (std::uint32_t i = 0; i < 100000; ++i) groups.push_back({i * 65536u, i * 65536u + 65535u, 1});
  auto c = read_cmap(sfnt_with_cmap({{3, 10, format12(groups)}}));
  EXPECT_TRUE(c.valid);
  EXPECT_LE(c.cmap.size(), pdft::limits::kMaxCmapEntries);
  // The same range repeated makes no new entries but must not run for ever either.
  std::vector<Group> same(100000, Group{0x20, 0x2001F, 3});
  c = read_cmap(sfnt_with_cmap({{3, 10, format12(same)}}));
  EXPECT_TRUE(c.valid);
  EXPECT_LE(c.cmap.size(), 65536u);
  // Overlapping format 4 segments, each the whole plane.
  std::vector<Segment> segs(16000, Segment{0, 0xFFFE, 1});
  segs.push_back({0xFFFF, 0xFFFF, 1});
  c = read_cmap(sfnt_with_cmap({{3, 1, format4(segs)}}));
  EXPECT_TRUE(c.valid);
  EXPECT_EQ(c.cmap.size(), 0xFFFFu);
}

TEST(SfntCmap, ReverseLookup) {
  auto c = read_cmap(sfnt_with_cmap({{3, 1, format4({{0x20AC, 0x20AC, 7 - 0x20AC}, {0xF041, 0xF042, 7 - 0xF041},
                                                 {0x10, 0x10, 9 - 0x10}, {0xFFFF, 0xFFFF, 1}})}}));
  ASSERT_TRUE(c.valid);
  EXPECT_EQ(c.code_for_glyph(7), 0x20ACu);
  EXPECT_EQ(c.code_for_glyph(8), 0u);  // only 0xF042
  EXPECT_EQ(c.code_for_glyph(9), 0u);  // only a control code
  EXPECT_EQ(c.code_for_glyph(0), 0u);
}

TEST(SfntCmap, NotAnSfnt) {
  const Bytes good = sfnt_with_cmap({{3, 1, format0({{65, 1}})}});
  EXPECT_TRUE(read_cmap(good).valid);
  for (std::uint32_t tag : {0x4F54544Fu, 0x74727565u}) EXPECT_TRUE(read_cmap(sfnt_with_cmap({{3, 1, format0({{65, 1}})}}, tag)).valid);
  EXPECT_FALSE(read_cmap(sfnt_with_cmap({{3, 1, format0({{65, 1}})}}, 0x74746366 /* ttcf */)).valid);
  EXPECT_FALSE(read_cmap(Bytes{0, 1, 0}).valid);
  Bytes no_cmap = good;
  no_cmap[12] = 'x';
  EXPECT_FALSE(read_cmap(no_cmap).valid);
  // Every prefix of a font is read without harm.
  for (std::size_t n = 0; n < good.size(); ++n) {
    Bytes part(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    (void)read_cmap(part);
  }
}

// ---------------------------------------------------------------------------------------
// System fonts against FreeType

Bytes read_font_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

int score(int platform, int encoding, int mode) {
  if (platform == 3 && encoding == 0) return mode == 1 ? 3 : 2;
  if (platform == 3 && (encoding == 1 || encoding == 10)) return mode == 1 ? 0 : 3;
  if (platform == 0) return mode == 1 ? 0 : 3;
  if (platform == 1 && encoding == 0) return mode == 1 ? 2 : 1;
  return 0;
}

TEST(SfntCmap, SystemFontsMatchFreeType) {
  std::vector<fs::path> fonts;
  for (const char* dir : {"/usr/share/fonts/truetype/liberation2", "/usr/share/fonts/truetype/dejavu",
                          "/usr/share/fonts/opentype/urw-base35"}) {
    if (!fs::is_directory(dir)) continue;
    for (const auto& e : fs::directory_iterator(dir)) {
      const auto ext = e.path().extension();
      if (ext == ".ttf" || ext == ".otf") fonts.push_back(e.path());
    }
  }
  if (fonts.empty()) GTEST_SKIP() << "no system fonts";
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  int compared = 0;
  for (const auto& path : fonts) {
    const Bytes bytes = read_font_file(path);
    FT_Face face;
    ASSERT_EQ(FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face), 0) << path;
    for (int mode : {0, 1}) {
      // The same subtable FreeType has: the first charmap with the best score.
      int best = 0;
      FT_CharMap chosen = nullptr;
      for (int i = 0; i < face->num_charmaps; ++i) {
        const int s = score(face->charmaps[i]->platform_id, face->charmaps[i]->encoding_id, mode);
        if (s > best) best = s, chosen = face->charmaps[i];
      }
      const auto ours = pdft::read_sfnt_cmap(bytes.data(), bytes.size(), mode);
      if (!chosen) {
        EXPECT_FALSE(ours.valid) << path << " mode " << mode;
        continue;
      }
      ASSERT_EQ(FT_Set_Charmap(face, chosen), 0);
      std::map<std::uint32_t, std::uint16_t> ft;
      FT_UInt gid = 0;
      for (FT_ULong code = FT_Get_First_Char(face, &gid); gid != 0; code = FT_Get_Next_Char(face, code, &gid)) {
        ft.emplace(static_cast<std::uint32_t>(code), static_cast<std::uint16_t>(gid));
      }
      EXPECT_TRUE(ours.valid) << path;
      EXPECT_EQ(ours.symbol_cmap, chosen->platform_id == 3 && chosen->encoding_id == 0);
      EXPECT_EQ(ours.cmap.size(), ft.size()) << path << " mode " << mode;
      EXPECT_TRUE(ours.cmap == ft) << path << " mode " << mode;
      ++compared;
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  EXPECT_GT(compared, 40);
}

// The blank glyphs of a 'glyf' program: those FreeType loads without a point, and among them the
// space; a program whose tables are cut short or run backwards has none.
TEST(SfntBlankGlyphs, SystemFontsAgainstFreeTypeAndDamagedTables) {
  std::vector<fs::path> fonts;
  for (const char* dir : {"/usr/share/fonts/truetype/liberation2", "/usr/share/fonts/truetype/dejavu"}) {
    if (!fs::is_directory(dir)) continue;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".ttf") fonts.push_back(e.path());
  }
  if (fonts.empty()) GTEST_SKIP() << "no TrueType system fonts";
  std::sort(fonts.begin(), fonts.end());
  if (fonts.size() > 6) fonts.resize(6);
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  for (const auto& path : fonts) {
    SCOPED_TRACE(path.string());
    const Bytes bytes = read_font_file(path);
    const std::vector<std::uint16_t> blank = pdft::read_sfnt_blank_glyphs(bytes.data(), bytes.size());
    FT_Face face;
    ASSERT_EQ(FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face), 0);
    for (std::uint16_t g : blank) {
      ASSERT_EQ(FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0) << g;
      EXPECT_EQ(face->glyph->outline.n_points, 0) << "glyph " << g << " has points";
    }
    const FT_UInt space = FT_Get_Char_Index(face, ' ');
    EXPECT_TRUE(std::binary_search(blank.begin(), blank.end(), std::uint16_t(space))) << "the space, glyph " << space;
    EXPECT_FALSE(std::binary_search(blank.begin(), blank.end(), std::uint16_t(FT_Get_Char_Index(face, 'a'))));
    FT_Done_Face(face);
    // Cut inside 'loca' or 'glyf', or a 'loca' that runs backwards: nothing is blank.
    const Bytes loca = table(bytes, "loca");
    ASSERT_FALSE(loca.empty());
    std::size_t loca_at = 0;
    for (std::size_t i = 0; i + loca.size() <= bytes.size(); ++i)
      if (std::equal(loca.begin(), loca.end(), bytes.begin() + std::ptrdiff_t(i))) {
        loca_at = i;
        break;
      }
    Bytes backwards = bytes;
    for (std::size_t k = 0; k < 8 && loca_at + 8 + k < backwards.size(); ++k) backwards[loca_at + 8 + k] = 0xFF;
    EXPECT_TRUE(pdft::read_sfnt_blank_glyphs(backwards.data(), backwards.size()).empty());
    EXPECT_TRUE(pdft::read_sfnt_blank_glyphs(bytes.data(), loca_at + loca.size() / 2).empty());
    EXPECT_TRUE(pdft::read_sfnt_blank_glyphs(bytes.data(), 11).empty());
  }
  FT_Done_FreeType(lib);
}

}  // namespace
