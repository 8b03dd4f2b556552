// CMaps of composite fonts: code-space splitting, overriding definitions, usecmap of a
// predefined map, notdef ranges and the writing mode, checked against the predefined files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/text/cid_cmap.h"

namespace cidcmap_test {

struct Code {
  std::size_t bytes;
  std::uint32_t code, cid;
};

std::vector<Code> split(const pdft::CidCMap& m, const std::string& s) {
  std::vector<Code> out;
  for (std::size_t i = 0; i < s.size();) {
    Code c{};
    c.bytes = m.next(s, i, &c.code, &c.cid);
    if (!c.bytes) break;
    out.push_back(c);
    i += c.bytes;
  }
  return out;
}

TEST(CidCMap, SplitsByCodeSpaceAndLaterDefinitionsWin) {
  const std::string text =
      "/WMode 1 def\n2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange\n"
      "2 begincidrange <20> <7e> 1 <8140> <817e> 633 endcidrange\n"
      "1 begincidchar <41> 900 endcidchar\n"
      "1 beginnotdefrange <00> <1f> 7 endnotdefrange\n";
  const pdft::CidCMap m = pdft::parse_cid_cmap(text.data(), text.size());
  EXPECT_TRUE(m.vertical);
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<Code> codes;
  };
  const std::vector<Case> cases = {
      {"one-byte range", "\x20\x42", {{1, 0x20, 1}, {1, 0x42, 35}}},
      {"cidchar over the range", "\x40\x41", {{1, 0x40, 33}, {1, 0x41, 900}}},
      {"two-byte range", "\x81\x41\x21", {{2, 0x8141, 634}, {1, 0x21, 2}}},
      {"notdef range", std::string("\x05\x1f", 2), {{1, 0x05, 7}, {1, 0x1f, 7}}},
      {"in no code space: as long as the space its first byte opens", "\x85\x20", {{2, 0x8520, 0}}},
      {"outside every space", "\xF0\x20", {{1, 0xF0, 0}, {1, 0x20, 1}}},
      {"a two-byte code cut short", "\x81", {{1, 0x81, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Code> got = split(m, c.bytes);
    ASSERT_EQ(got.size(), c.codes.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].bytes, c.codes[i].bytes) << i;
      EXPECT_EQ(got[i].code, c.codes[i].code) << i;
      EXPECT_EQ(got[i].cid, c.codes[i].cid) << i;
    }
  }
}

// An encoding CMap written with bf sections (bug920426.pdf's embedded one): each hex target is
// the CID, as MuPDF reads it; a bfrange of text targets in an array defines nothing.
TEST(CidCMap, BfSectionsOfAnEncodingCMapDefineCids) {
  const std::string text =
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
      "2 beginbfchar <0020> <0003> <0043> <0026> endbfchar\n"
      "1 beginbfrange <0061> <0063> <0044> endbfrange\n"
      "1 beginbfrange <0070> <0071> [<0050> <0051>] endbfrange\n"
      "1 begincidchar <0064> 9 endcidchar\n";
  const pdft::CidCMap m = pdft::parse_cid_cmap(text.data(), text.size());
  const std::vector<Code> got = split(m, std::string("\x00\x20\x00\x43\x00\x62\x00\x64\x00\x70", 10));
  const std::vector<std::uint32_t> cids = {3, 0x26, 0x45, 9, 0};
  ASSERT_EQ(got.size(), cids.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].cid, cids[i]) << i;
}

// Against the predefined file itself: 90ms-RKSJ-H maps <8140> to CID 633 and <20> to 231 (its
// proportional Latin); a map built on it overrides one code and keeps the rest.
TEST(CidCMap, PredefinedMapsAndUseCMap) {
  const auto dir = std::filesystem::path(pdft::cmap_resource_dir()) / "cMap" / "Adobe-Japan1" / "90ms-RKSJ-H";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "needs poppler-data";
  const pdft::CidCMapPtr base = pdft::predefined_cid_cmap("90ms-RKSJ-H");
  ASSERT_TRUE(base);
  EXPECT_FALSE(base->vertical);
  EXPECT_EQ(split(*base, "\x81\x40\x20").size(), 2u);
  EXPECT_EQ(base->cid_for(0x8140, 2), 633u);
  EXPECT_EQ(base->cid_for(0x20, 1), 231u);
  const pdft::CidCMapPtr v = pdft::predefined_cid_cmap("90ms-RKSJ-V");
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->vertical);
  const std::string text = "/90ms-RKSJ-H usecmap\n1 begincidchar <8140> 5 endcidchar\n";
  const pdft::CidCMap m = pdft::parse_cid_cmap(text.data(), text.size());
  EXPECT_EQ(m.cid_for(0x8140, 2), 5u);
  EXPECT_EQ(m.cid_for(0x20, 1), 231u);
  EXPECT_EQ(pdft::collection_cid_text("Adobe-Japan1", 34), "A");
  EXPECT_EQ(pdft::collection_cid_text("Adobe-Japan1", 1125), "\xE4\xBA\x9C");  // 亜
  EXPECT_FALSE(pdft::predefined_cid_cmap("../cMap/Adobe-Japan1/90ms-RKSJ-H"));
  EXPECT_FALSE(pdft::predefined_cid_cmap("NoSuchMap-H"));
}

TEST(CidCMap, IdentityMapsTakeTwoBytes) {
  const pdft::CidCMapPtr h = pdft::predefined_cid_cmap("Identity-H");
  const pdft::CidCMapPtr v = pdft::predefined_cid_cmap("Identity-V");
  ASSERT_TRUE(h && v);
  EXPECT_FALSE(h->vertical);
  EXPECT_TRUE(v->vertical);
  const std::vector<Code> got = split(*h, std::string("\x01\x02\x03", 3));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].cid, 0x0102u);
  EXPECT_EQ(got[1].bytes, 1u);
}

TEST(CidCMap, WidthRangesEndWhereALaterStartingRangeBegins) {
  struct Case {
    const char* w;
    std::vector<std::pair<std::uint32_t, double>> widths;  // CID, width
    std::vector<std::uint32_t> absent;
  };
  const std::vector<Case> cases = {
      {"[1 [500 600] 10 12 700]", {{1, 500}, {2, 600}, {10, 700}, {12, 700}}, {0, 3, 13}},
      {"[32 [719] 0 180 719 181 [878]]", {{0, 719}, {31, 719}, {32, 719}, {181, 878}}, {33, 180}},
      {"[5 9 300 5 6 400]", {{5, 400}, {6, 400}}, {7, 9}},  // equal starts: the later holds
      {"[3 1 500 4 [(x) 700]]", {{5, 700}}, {1, 3, 4}},     // a backwards range, a non-number
      {"[1 [100] /Oops 7 [200]]", {{1, 100}}, {7}},         // a damaged entry ends the reading
      {"[4294967295 [50]]", {{4294967295u, 50}}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    const pdft::CidWidths m = pdft::read_cid_widths(QPDFObjectHandle::parse(c.w));
    for (const auto& [cid, w] : c.widths) {
      ASSERT_TRUE(m.has(cid)) << cid;
      EXPECT_EQ(m.width_or(cid, -1), w) << cid;
    }
    for (std::uint32_t cid : c.absent) EXPECT_FALSE(m.has(cid)) << cid;
  }
}

// Definitions in any order, overlapping or not, against a reference painted code by code: each
// code keeps the CID of the last definition holding it. The orders are the ones maps come in
// (ascending, single codes apart from ranges, descending, nested overrides) and fixed mixes.
TEST(CidCMap, LaterDefinitionsWinCodeByCodeInAnyOrder) {
  struct Def {
    bool range, notdef;
    std::uint32_t lo, hi, cid;
  };
  auto hex = [](std::uint32_t v, int bytes) {
    static const char* digits = "0123456789abcdef";
    std::string s = "<";
    for (int i = bytes * 2 - 1; i >= 0; --i) s.push_back(digits[(v >> (4 * i)) & 15]);
    return s + ">";
  };
  auto text_of = [&](const std::vector<Def>& defs, int bytes) {
    std::string t = "1 begincodespacerange " + hex(0, bytes) + " " + hex(bytes == 1 ? 0xff : 0xffff, bytes) +
                    " endcodespacerange\n";
    for (const Def& d : defs) {
      const char* kind = d.notdef ? (d.range ? "notdefrange" : "notdefchar") : (d.range ? "cidrange" : "cidchar");
      t += std::string("1 begin") + kind + " " + hex(d.lo, bytes);
      if (d.range) t += " " + hex(d.hi, bytes);
      t += " " + std::to_string(d.cid) + " end" + kind + "\n";
    }
    return t;
  };
  std::vector<std::pair<const char*, std::vector<Def>>> cases = {
      {"ascending", {{true, false, 0, 9, 100}, {false, false, 10, 10, 5}, {true, false, 20, 30, 200}}},
      {"single codes apart from the ranges",
       {{false, false, 3, 3, 1}, {false, false, 40, 40, 2}, {true, false, 0, 2, 10}, {true, false, 10, 39, 20}}},
      {"descending", {{true, false, 50, 60, 1}, {true, false, 30, 40, 2}, {false, false, 7, 7, 3}}},
      {"nested overrides",
       {{true, false, 0, 99, 1000}, {true, false, 10, 89, 2000}, {true, false, 20, 79, 3000}, {false, false, 50, 50, 7}}},
      {"partial overlaps at both ends", {{true, false, 10, 20, 1}, {true, false, 5, 12, 100}, {true, false, 18, 25, 200}}},
      {"a code redefined, then its range again",
       {{false, false, 5, 5, 1}, {false, false, 5, 5, 2}, {true, false, 0, 9, 30}, {false, false, 9, 9, 4}}},
      {"equal starts", {{true, false, 4, 9, 1}, {true, false, 4, 6, 50}, {true, false, 4, 4, 70}}},
      {"notdefs overlapping", {{true, true, 0, 31, 1}, {true, true, 8, 15, 2}, {true, false, 10, 12, 90}}},
  };
  // Fixed mixes: a linear congruential sequence, the same on every run.
  for (int mix = 0; mix < 3; ++mix) {
    std::uint32_t x = 12345u + 977u * static_cast<std::uint32_t>(mix);
    auto next = [&x](std::uint32_t n) {
      x = x * 1103515245u + 12345u;
      return (x >> 16) % n;
    };
    std::vector<Def> defs;
    for (int i = 0; i < 150; ++i) {
      const std::uint32_t lo = next(240), len = next(4) == 0 ? 0 : next(30);
      defs.push_back({len > 0, next(8) == 0, lo, std::min<std::uint32_t>(255, lo + len), next(5000)});
    }
    cases.emplace_back("a fixed mix", defs);
  }
  for (int bytes = 1; bytes <= 2; ++bytes) {
    for (const auto& [what, defs] : cases) {
      SCOPED_TRACE(std::string(what) + ", " + std::to_string(bytes) + "-byte codes");
      std::map<std::uint32_t, std::uint32_t> cids, notdefs;
      for (const Def& d : defs)
        for (std::uint32_t c = d.lo; c <= d.hi; ++c) (d.notdef ? notdefs : cids)[c] = d.notdef ? d.cid : d.cid + (c - d.lo);
      const std::string text = text_of(defs, bytes);
      const pdft::CidCMap m = pdft::parse_cid_cmap(text.data(), text.size());
      for (std::uint32_t c = 0; c < 256; ++c) {
        auto it = cids.find(c);
        auto nd = notdefs.find(c);
        const std::uint32_t want = it != cids.end() ? it->second : nd != notdefs.end() ? nd->second : 0;
        ASSERT_EQ(m.cid_for(c, bytes), want) << c;
      }
    }
  }
}

// Predefined maps whose definitions come in several ascending runs (single codes, then ranges)
// and a vertical map overriding a few codes of its base, against the files' own lines.
TEST(CidCMap, PredefinedMapsOutOfOrderAndOverridden) {
  const auto dir = std::filesystem::path(pdft::cmap_resource_dir()) / "cMap" / "Adobe-GB1" / "UniGB-UTF16-V";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "needs poppler-data";
  const pdft::CidCMapPtr h = pdft::predefined_cid_cmap("UniGB-UTF16-H");
  const pdft::CidCMapPtr v = pdft::predefined_cid_cmap("UniGB-UTF16-V");
  ASSERT_TRUE(h && v);
  struct Case {
    std::uint32_t code, h, v;
  };
  // <4e00> 4162 (a single code); <0020> <007e> 1, <3000> <3002> 96, <ff05> <ff5d> 266 (ranges
  // after the single codes); V: <3001> 575, <3002> 574, <ff0c> 573.
  for (const Case& c : std::vector<Case>{{0x4e00, 4162, 4162},
                                         {0x0020, 1, 1},
                                         {0x007e, 95, 95},
                                         {0x3000, 96, 96},
                                         {0x3001, 97, 575},
                                         {0x3002, 98, 574},
                                         {0xff0b, 272, 272},
                                         {0xff0c, 273, 573},
                                         {0xff0d, 274, 274}}) {
    EXPECT_EQ(h->cid_for(c.code, 2), c.h) << std::hex << c.code;
    EXPECT_EQ(v->cid_for(c.code, 2), c.v) << std::hex << c.code;
  }
}

}  // namespace cidcmap_test
