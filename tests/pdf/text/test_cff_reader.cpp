// The CFF glyph map reader: charsets, encodings, CID-keyed fonts, damage, and the CFF
// tables of the system's OpenType fonts checked against FreeType.
#include <gtest/gtest.h>

#include <stdexcept>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>

#include "pdf/text/cff_reader.h"
#include "pdf/text/font_program.h"
#include "pdf/text/cff_writer.h"
#include "sfnt_builder.h"

namespace fs = std::filesystem;
using sfnttest::Bytes;

namespace {

// A one-font CFF with the given strings, glyph count, charset and encoding data.
struct CffRecipe {
  std::vector<std::string> strings;
  int glyphs = 3;
  Bytes charset;           // placed in the file when charset_off < 0
  Bytes encoding;          // placed in the file when encoding_off < 0 and not empty
  long charset_off = -1;   // fixed offset instead (0, 1, 2 for the predefined ones)
  long encoding_off = -1;  // fixed offset instead; -2: no Encoding operator
  bool ros = false;
  bool real_charstrings = false;
};

Bytes build(const CffRecipe& s) {
  using pdfp::cff_index;
  const Bytes name = cff_index({Bytes{'F'}});
  std::vector<Bytes> strs;
  for (const auto& t : s.strings) strs.emplace_back(t.begin(), t.end());
  const Bytes strings = cff_index(strs);
  std::vector<Bytes> cs(static_cast<std::size_t>(s.glyphs), Bytes{14});
  const Bytes charstrings = cff_index(cs);
  // Top DICT with fixed-size operands so the layout is known before the offsets.
  auto top_dict = [&](long charset_at, long encoding_at, long charstrings_at) {
    Bytes d;
    if (s.ros) {
      pdfp::cff_put_int32(d, 391);
      pdfp::cff_put_int32(d, 392);
      pdfp::cff_put_int32(d, 0);
      d.insert(d.end(), {12, 30});
    }
    pdfp::cff_put_int32(d, static_cast<std::int32_t>(charset_at));
    d.push_back(15);
    if (s.encoding_off != -2) {
      pdfp::cff_put_int32(d, static_cast<std::int32_t>(encoding_at));
      d.push_back(16);
    }
    if (s.real_charstrings) {
      d.insert(d.end(), {30, 0x1A, 0x5F});  // 1.5
    } else {
      pdfp::cff_put_int32(d, static_cast<std::int32_t>(charstrings_at));
    }
    d.push_back(17);
    return cff_index({d});
  };
  const std::size_t head = 4 + name.size() + top_dict(0, 0, 0).size() + strings.size() + 2;
  std::size_t at = head;
  const long charset_at = s.charset_off >= 0 ? s.charset_off : static_cast<long>(at);
  if (s.charset_off < 0) at += s.charset.size();
  long encoding_at = s.encoding_off >= 0 ? s.encoding_off : 0;
  if (s.encoding_off == -1 && !s.encoding.empty()) {
    encoding_at = static_cast<long>(at);
    at += s.encoding.size();
  }
  const long charstrings_at = static_cast<long>(at);
  Bytes out{1, 0, 4, 4};
  for (const Bytes& part : {name, top_dict(charset_at, encoding_at, charstrings_at), strings, Bytes{0, 0}}) {
    out.insert(out.end(), part.begin(), part.end());
  }
  if (s.charset_off < 0) out.insert(out.end(), s.charset.begin(), s.charset.end());
  if (s.encoding_off == -1) out.insert(out.end(), s.encoding.begin(), s.encoding.end());
  out.insert(out.end(), charstrings.begin(), charstrings.end());
  return out;
}

pdft::CffGlyphMap read_cff(const Bytes& b) { return pdft::read_cff_glyph_map(b.data(), b.size()); }

TEST(CffGlyphMap, SubsetFontWithFormat0Charset) {
  CffRecipe s;
  s.strings = {"Foo-Bold"};
  s.charset = {0, 0, 34, 0, 35};  // A, B
  auto m = read_cff(build(s));
  EXPECT_TRUE(m.valid);
  EXPECT_FALSE(m.cid_keyed);
  EXPECT_EQ(m.glyph_count, 3);
  EXPECT_EQ(m.name_to_gid, (std::unordered_map<std::string, std::uint16_t>{{"A", 1}, {"B", 2}}));
  // A custom string through the String INDEX.
  s.charset = {0, 0x01, 0x87, 0, 35};  // SID 391 = "Foo-Bold"
  m = read_cff(build(s));
  EXPECT_EQ(m.name_to_gid.at("Foo-Bold"), 1);
}

TEST(CffGlyphMap, CidKeyedFormat2Charset) {
  CffRecipe s;
  s.glyphs = 501;
  s.strings = {"Adobe", "Identity"};
  s.ros = true;
  s.charset = {2, 0, 1, 0x01, 0xF3};  // CIDs 1..500
  s.encoding = {0, 1, 65};            // must not be read for a CID font
  auto m = read_cff(build(s));
  EXPECT_TRUE(m.valid);
  EXPECT_TRUE(m.cid_keyed);
  EXPECT_EQ(m.cid_to_gid.size(), 500u);
  EXPECT_EQ(m.cid_to_gid.at(500), 500);
  EXPECT_TRUE(m.code_to_gid.empty());
  EXPECT_TRUE(m.name_to_gid.empty());
}

TEST(CffGlyphMap, CidKeyedCharsetOutOfOrderKeepsTheFirstGlyphOfACid) {
  CffRecipe s;
  s.glyphs = 5;
  s.strings = {"Adobe", "Identity"};
  s.ros = true;
  s.charset = {0, 0, 9, 0, 3, 0, 9, 0, 1};  // glyphs 1-4: CIDs 9, 3, 9 again, 1
  auto m = read_cff(build(s));
  EXPECT_TRUE(m.valid);
  ASSERT_TRUE(m.cid_keyed);
  EXPECT_EQ(m.cid_to_gid.size(), 3u);
  EXPECT_EQ(m.cid_to_gid.at(9), 1);
  EXPECT_EQ(m.cid_to_gid.at(3), 2);
  EXPECT_EQ(m.cid_to_gid.at(1), 4);
  EXPECT_EQ(m.cid_to_gid.find(2), m.cid_to_gid.end());
  EXPECT_THROW(m.cid_to_gid.at(4), std::out_of_range);
}

TEST(CffGlyphMap, PredefinedCharsets) {
  CffRecipe s;
  s.glyphs = 1000;
  s.charset_off = 0;  // ISOAdobe
  auto m = read_cff(build(s));
  EXPECT_TRUE(m.valid);
  EXPECT_EQ(m.name_to_gid.size(), 228u);
  EXPECT_EQ(m.name_to_gid.at("space"), 1);
  // The Expert charsets name small capitals, old-style figures and fractions, glyph 1 onwards.
  const struct {
    long off;
    std::size_t names;
    const char* name;
    int gid;
  } kExpert[] = {{1, 165, "Asmall", 55}, {1, 165, "Ydieresissmall", 165}, {2, 86, "onequarter", 54}};
  for (const auto& c : kExpert) {
    s.charset_off = c.off;
    m = read_cff(build(s));
    EXPECT_TRUE(m.valid) << c.off;
    EXPECT_EQ(m.name_to_gid.size(), c.names) << c.off;
    EXPECT_EQ(m.name_to_gid.at("space"), 1) << c.off;
    EXPECT_EQ(m.name_to_gid.at(c.name), c.gid) << c.name;
  }
  // With the predefined Expert encoding, codes 97 and 255 reach Asmall and Ydieresissmall; the
  // predefined Standard encoding adds no codes (the glyph names already give them).
  s.charset_off = 1;
  s.encoding_off = 1;
  m = read_cff(build(s));
  EXPECT_EQ(m.code_to_gid.at(97), 55);
  EXPECT_EQ(m.code_to_gid.at(255), 165);
  EXPECT_EQ(m.code_to_gid.count(64), 0u);  // no glyph there
  s.encoding_off = 0;
  EXPECT_TRUE(read_cff(build(s)).code_to_gid.empty());
}

TEST(CffGlyphMap, EncodingFormatsAndSupplements) {
  CffRecipe s;
  s.glyphs = 4;
  s.charset = {0, 0, 1, 0, 34, 0, 35};  // space, A, B
  // Format 1 with supplements: codes 65-66 for glyphs 1-2, 32 for glyph 3; 0xA0 -> space.
  s.encoding = {0x81, 2, 65, 1, 32, 0, 1, 0xA0, 0, 1};
  auto m = read_cff(build(s));
  ASSERT_TRUE(m.valid);
  EXPECT_EQ(m.code_to_gid.at(65), 1);
  EXPECT_EQ(m.code_to_gid.at(66), 2);
  EXPECT_EQ(m.code_to_gid.at(32), 3);
  EXPECT_EQ(m.code_to_gid.at(0xA0), m.name_to_gid.at("space"));
  // Format 0; a supplement overwrites an earlier code.
  s.encoding = {0x80, 3, 70, 71, 72, 1, 70, 0, 35};
  m = read_cff(build(s));
  ASSERT_TRUE(m.valid);
  EXPECT_EQ(m.code_to_gid.at(71), 2);
  EXPECT_EQ(m.code_to_gid.at(70), 3);
  // Predefined encodings add nothing.
  s.encoding_off = 0;
  EXPECT_TRUE(read_cff(build(s)).code_to_gid.empty());
  // An encoding cut off by the end of the data makes the map invalid.
  s.encoding_off = -1;
  s.encoding = {0x80, 3, 70, 71, 72, 9};
  Bytes b = build(s);
  s.encoding = {};
  s.encoding_off = static_cast<long>(b.size()) - 2;
  EXPECT_FALSE(read_cff(build(s)).valid);
}

TEST(CffGlyphMap, Damage) {
  CffRecipe s;
  s.charset = {0, 0, 34, 0, 35};
  s.real_charstrings = true;
  EXPECT_FALSE(read_cff(build(s)).valid);  // CharStrings offset 0
  CffRecipe plain;
  plain.charset = {0, 0, 34, 0, 35};
  const Bytes good = build(plain);
  Bytes cff2 = good;
  cff2[0] = 2;
  EXPECT_FALSE(read_cff(cff2).valid);
  EXPECT_EQ(read_cff(cff2).glyph_count, 0);
  EXPECT_FALSE(read_cff(Bytes{1, 0, 4}).valid);
  // A charset running past the data.
  CffRecipe c;
  c.glyphs = 3;
  c.charset_off = 100000;
  EXPECT_FALSE(read_cff(build(c)).valid);
  // Every prefix and a few corruptions are read without harm.
  for (std::size_t n = 0; n <= good.size(); ++n) (void)read_cff(Bytes(good.begin(), good.begin() + static_cast<long>(n)));
  std::uint32_t seed = 7;
  for (int round = 0; round < 2000; ++round) {
    Bytes m = good;
    seed = seed * 1103515245u + 12345u;
    m[seed % m.size()] = static_cast<std::uint8_t>(seed >> 16);
    (void)read_cff(m);
  }
}

TEST(CffGlyphMap, OpenTypeCffTablesMatchFreeType) {
  const fs::path dir = "/usr/share/fonts/opentype/urw-base35";
  if (!fs::is_directory(dir)) GTEST_SKIP();
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  int fonts = 0, with_encoding = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() != ".otf") continue;
    std::ifstream in(e.path(), std::ios::binary);
    const Bytes otf((std::istreambuf_iterator<char>(in)), {});
    const Bytes cff = sfnttest::table(otf, "CFF ");
    ASSERT_FALSE(cff.empty()) << e.path();
    const auto map = pdft::read_cff_glyph_map(cff.data(), cff.size());
    ASSERT_TRUE(map.valid) << e.path();
    // FreeType on the bare CFF table: glyph names and the font's own encoding.
    FT_Face face;
    ASSERT_EQ(FT_New_Memory_Face(lib, cff.data(), static_cast<FT_Long>(cff.size()), 0, &face), 0);
    EXPECT_EQ(map.glyph_count, face->num_glyphs);
    std::size_t named = 0;
    for (FT_Long g = 1; g < face->num_glyphs; ++g) {
      char name[128] = {0};
      FT_Get_Glyph_Name(face, static_cast<FT_UInt>(g), name, sizeof name);
      auto it = map.name_to_gid.find(name);
      ASSERT_NE(it, map.name_to_gid.end()) << e.path() << " " << name;
      if (it->second == g) ++named;
    }
    EXPECT_EQ(named, map.name_to_gid.size()) << e.path();
    if (FT_Select_Charmap(face, FT_ENCODING_ADOBE_CUSTOM) == 0) {
      ++with_encoding;
      for (int code = 0; code < 256; ++code) {
        const FT_UInt g = FT_Get_Char_Index(face, static_cast<FT_ULong>(code));
        auto it = map.code_to_gid.find(static_cast<std::uint16_t>(code));
        EXPECT_EQ(it == map.code_to_gid.end() ? 0u : it->second, g) << e.path() << " code " << code;
      }
    }
    FT_Done_Face(face);
    ++fonts;
  }
  FT_Done_FreeType(lib);
  EXPECT_EQ(fonts, 35);
  EXPECT_GE(with_encoding, 1);  // the symbol and dingbat fonts carry their own encoding
}

TEST(CffGlyphMap, EmbeddedCffProgramsOfTheCorpus) {
  // Every bare CFF /FontFile3 of the corpus: no harm on damaged ones, and FreeType's glyph
  // names wherever FreeType takes the program.
  const fs::path dir = fs::path(VELO_CORPUS_DIR) / "qpdf";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no corpus";
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  int programs = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() != ".pdf") continue;
    std::ifstream in(e.path(), std::ios::binary);
    const std::string pdf((std::istreambuf_iterator<char>(in)), {});
    QPDF q;
    q.setSuppressWarnings(true);
    std::vector<QPDFObjectHandle> objects;
    try {
      q.processMemoryFile(e.path().string().c_str(), pdf.data(), pdf.size());
      objects = q.getAllObjects();
    } catch (const std::exception&) {
      continue;
    }
    for (auto& obj : objects) {
      pdfp::FontProgram fp;
      try {
        if (!obj.isDictionary() || !obj.getKey("/Type").isNameAndEquals("/FontDescriptor")) continue;
        fp = pdfp::embedded_font_program(obj, true);
      } catch (const std::exception&) {
        continue;
      }
      if (!fp.bare_cff) continue;
      ++programs;
      const auto map = pdft::read_cff_glyph_map(fp.bytes.data(), fp.bytes.size());
      FT_Face face;
      if (FT_New_Memory_Face(lib, fp.bytes.data(), static_cast<FT_Long>(fp.bytes.size()), 0, &face) != 0) continue;
      if (map.valid && !map.cid_keyed) {
        EXPECT_EQ(map.glyph_count, face->num_glyphs) << e.path();
        for (FT_Long g = 1; g < face->num_glyphs; ++g) {
          char name[128] = {0};
          FT_Get_Glyph_Name(face, static_cast<FT_UInt>(g), name, sizeof name);
          auto it = map.name_to_gid.find(name);
          EXPECT_TRUE(it != map.name_to_gid.end() && it->second == g) << e.path() << " " << name;
        }
      }
      FT_Done_Face(face);
    }
  }
  FT_Done_FreeType(lib);
  EXPECT_GE(programs, 1);
}

}  // namespace
