// Embedded font programs of PDF fonts and the shared Type 1 conversion cache.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "common/deflate.h"
#include "pdf/text/font_limits.h"
#include "pdf/text/font_program.h"
#include "type1_builder.h"

namespace {

using namespace t1test;

std::string deflate(const std::string& in, int level = 9) { return testzlib::deflate(in, level); }

// Builds small font dictionaries inside an in-memory document. GoogleTest makes a new fixture
// object for each test, so every test starts with its own document.
class FontProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { pdf_.emptyPDF(); }

  // The data is stored as given and the filter is just a label, so callers must encode the bytes
  // themselves. That is also how a test can pair a filter with data that does not match it.
  QPDFObjectHandle stream(const std::string& data, const std::string& filter = "") {
    QPDFObjectHandle s = QPDFObjectHandle::newStream(&pdf_, data);
    if (!filter.empty()) s.getDict().replaceKey("/Filter", QPDFObjectHandle::newName(filter));
    // Being indirect gives the object a number, and the descendant tests compare fonts by that
    // number.
    return pdf_.makeIndirectObject(s);
  }
  QPDFObjectHandle descriptor(std::initializer_list<std::pair<std::string, QPDFObjectHandle>> programs) {
    QPDFObjectHandle d = QPDFObjectHandle::parse("<< /Type /FontDescriptor /FontName /F /Flags 32 >>");
    for (const auto& [key, s] : programs) d.replaceKey(key, s);
    return pdf_.makeIndirectObject(d);
  }
  QPDFObjectHandle font(const std::string& subtype, QPDFObjectHandle desc) {
    QPDFObjectHandle f = QPDFObjectHandle::parse("<< /Type /Font /BaseFont /F >>");
    f.replaceKey("/Subtype", QPDFObjectHandle::newName(subtype));
    f.replaceKey("/FontDescriptor", desc);
    return pdf_.makeIndirectObject(f);
  }
  QPDF pdf_;
};

TEST_F(FontProgramTest, KeysInOrderAndFlags) {
  const std::string type1 = pfa_binary(simple_font({}));
  auto d = descriptor({{"/FontFile", stream(deflate(type1), "/FlateDecode")}, {"/FontFile2", stream("\x00\x01\x00\x00ttf")}});
  auto fp = pdfp::embedded_font_program(d, true);
  EXPECT_TRUE(fp.found);
  EXPECT_TRUE(fp.loaded);
  // /FontFile is present too and is listed first, so the choice follows the reader's own key
  // order.
  EXPECT_EQ(fp.key, "/FontFile2");
  EXPECT_FALSE(fp.type1);

  fp = pdfp::font_program(font("/Type1", descriptor({{"/FontFile", stream(deflate(type1), "/FlateDecode")}})), true);
  EXPECT_EQ(fp.key, "/FontFile");
  EXPECT_TRUE(fp.type1);
  EXPECT_EQ(std::string(fp.bytes.begin(), fp.bytes.end()), type1);

  fp = pdfp::font_program(font("/Type1", descriptor({{"/FontFile3", stream("\x01\x00\x04\x04rest")}})), true);
  EXPECT_TRUE(fp.bare_cff);
  fp = pdfp::font_program(font("/Type1", descriptor({{"/FontFile3", stream("OTTO....")}})), true);
  // The same key holds an OpenType wrapper this time, so bare_cff must depend on the leading bytes
  // and not on the key.
  EXPECT_FALSE(fp.bare_cff);
  EXPECT_TRUE(fp.loaded);

  // Without bytes wanted: found and key only.
  fp = pdfp::font_program(font("/Type1", descriptor({{"/FontFile", stream(type1)}})), false);
  EXPECT_TRUE(fp.found);
  // Here loaded is false because no bytes were asked for, so it means a failure only when the
  // second argument was true.
  EXPECT_FALSE(fp.loaded);
  EXPECT_TRUE(fp.bytes.empty());
}

TEST_F(FontProgramTest, NothingFound) {
  // The descriptor does hold a program stream, so it is the /Type3 subtype that makes the lookup
  // come back empty.
  auto type3 = font("/Type3", descriptor({{"/FontFile", stream("x")}}));
  EXPECT_FALSE(pdfp::font_program(type3, true).found);
  EXPECT_FALSE(pdfp::font_program(QPDFObjectHandle::newInteger(3), true).found);
  EXPECT_FALSE(pdfp::font_program(QPDFObjectHandle(), true).found);
  EXPECT_FALSE(pdfp::embedded_font_program(QPDFObjectHandle::newNull(), true).found);
  // A program key that holds no stream.
  auto d = descriptor({});
  d.replaceKey("/FontFile", QPDFObjectHandle::newInteger(5));
  EXPECT_FALSE(pdfp::embedded_font_program(d, true).found);
}

TEST_F(FontProgramTest, DescendantFonts) {
  auto cid = font("/CIDFontType2", descriptor({{"/FontFile2", stream("\x00\x01\x00\x00")}}));
  auto type0 = font("/Type0", descriptor({}));
  type0.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({cid}));
  EXPECT_EQ(pdfp::descendant_font(type0).getObjGen(), cid.getObjGen());
  // The Type0 font's own descriptor has no program, so this key can only have come from the
  // descendant.
  EXPECT_EQ(pdfp::font_program(type0, false).key, "/FontFile2");
  // A Type0 font without /DescendantFonts is its own descendant.
  auto lone = font("/Type0", descriptor({{"/FontFile3", stream("\x01")}}));
  EXPECT_EQ(pdfp::descendant_font(lone).getObjGen(), lone.getObjGen());
  EXPECT_EQ(pdfp::font_program(lone, false).key, "/FontFile3");
  // An empty array counts like a missing one: the font stands in for its own descendant.
  type0.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray());
  EXPECT_EQ(pdfp::descendant_font(type0).getObjGen(), type0.getObjGen());
}

TEST_F(FontProgramTest, DecodingFailuresAndBombs) {
  // Corrupt Flate data: found, not loaded.
  auto fp = pdfp::embedded_font_program(descriptor({{"/FontFile", stream("not deflate data", "/FlateDecode")}}), true);
  EXPECT_TRUE(fp.found);
  EXPECT_EQ(fp.key, "/FontFile");
  EXPECT_FALSE(fp.loaded);
  EXPECT_TRUE(fp.bytes.empty());
  // An unknown filter cannot be decoded either.
  fp = pdfp::embedded_font_program(descriptor({{"/FontFile", stream("abc", "/NoSuchDecode")}}), true);
  EXPECT_FALSE(fp.loaded);
  // A small stream that inflates past the budget.
  const std::string bomb = deflate(std::string(pdft::limits::kMaxFontProgramBytes + 4096, '\0'), 1);
  fp = pdfp::embedded_font_program(descriptor({{"/FontFile2", stream(bomb, "/FlateDecode")}}), true);
  EXPECT_TRUE(fp.found);
  EXPECT_FALSE(fp.loaded);
  EXPECT_TRUE(fp.bytes.empty());
}

// ---------------------------------------------------------------------------------------
// The conversion cache

std::string program(int i) {
  // The number goes into both the advance width and the font name, so a result can be traced to
  // its program: program(5) gives width 105 and CacheFont5. The cache outlives a single test, and
  // the tests therefore use separate number ranges to avoid hitting each other's entries.
  FontRecipe f = simple_font({{"A", box_glyph(0, 100 + i, 10, 10)}});
  f.name = "CacheFont" + std::to_string(i);
  return pfa_binary(f);
}

TEST(Type1Cache, HitsShareTheResult) {
  const std::string p = program(1000);
  auto a = pdfp::convert_type1_cached(p.data(), p.size());
  auto b = pdfp::convert_type1_cached(p.data(), p.size());
  ASSERT_TRUE(a->ok) << a->error;
  // Equal pointers show that the second call returned the stored result and did not convert again.
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(a->font_name, "CacheFont1000");
}

TEST(Type1Cache, EmptyProgramsDoNotTouchTheCache) {
  // Earlier tests may have left entries behind, so the size is compared with this value and not
  // with zero.
  const std::size_t before = pdfp::type1_cache_size();
  auto r = pdfp::convert_type1_cached(nullptr, 0);
  EXPECT_FALSE(r->ok);
  EXPECT_TRUE(r->cff.empty());
  EXPECT_EQ(r.get(), pdfp::convert_type1_cached(std::vector<std::uint8_t>{}).get());
  EXPECT_EQ(pdfp::type1_cache_size(), before);
}

TEST(Type1Cache, FailuresAreCachedToo) {
  const std::string bad = std::string(20, 'x') + "eexec" + std::string(40, '\x01');
  auto a = pdfp::convert_type1_cached(bad.data(), bad.size());
  EXPECT_FALSE(a->ok);
  EXPECT_EQ(a->error, "eexec block did not decrypt");
  // The same pointer comes back, so a broken program is not parsed again on each use.
  EXPECT_EQ(a.get(), pdfp::convert_type1_cached(bad.data(), bad.size()).get());
}

TEST(Type1Cache, OldestInsertedIsEvictedAndResultsOutliveIt) {
  const std::string first = program(0);
  auto kept = pdfp::convert_type1_cached(first.data(), first.size());
  const auto cff_before = kept->cff;
  // The first program and 1..31 make 32 entries, and inserting number 32 pushes the first one out.
  // The lookup of the first program must come before the insertion in the loop body; the other way
  // round, a further pass could put it back as the newest entry.
  for (int i = 1; i <= 32; ++i) {
    // Using the first one again does not protect it: eviction is by insertion order.
    (void)pdfp::convert_type1_cached(first.data(), first.size());
    const std::string p = program(i);
    (void)pdfp::convert_type1_cached(p.data(), p.size());
  }
  EXPECT_EQ(pdfp::type1_cache_size(), pdft::limits::kType1CacheEntries);
  auto again = pdfp::convert_type1_cached(first.data(), first.size());
  // Comparing addresses is sound because kept still owns the old result, so its memory cannot have
  // been reused for the new one.
  EXPECT_NE(again.get(), kept.get());  // converted anew
  // The evicted result is still whole for whoever holds it.
  EXPECT_TRUE(kept->ok);
  EXPECT_EQ(kept->cff, cff_before);
  EXPECT_EQ(again->cff, cff_before);
}

TEST(Type1Cache, CountsTheBytesItHolds) {
  // After 32 new programs the cache holds exactly those.
  std::size_t expected = 0;
  for (int i = 0; i < 32; ++i) {
    // These numbers must be new to the cache. A hit would insert nothing, an older entry would
    // stay, and both totals below would be off.
    const std::string p = program(3000 + i);
    auto r = pdfp::convert_type1_cached(p.data(), p.size());
    // An entry is charged for the Type 1 program as well as for the converted CFF.
    expected += p.size() + r->cff.size();
  }
  EXPECT_EQ(pdfp::type1_cache_size(), 32u);
  EXPECT_EQ(pdfp::type1_cache_bytes(), expected);
  EXPECT_LE(pdfp::type1_cache_bytes(), pdft::limits::kType1CacheBytes);
}

TEST(Type1Cache, SameKeyDifferentBytesNeverShareAResult) {
  // Two programs of the same length forced onto one hash.
  const std::string a = program(500), b = program(501);
  // With hash and length both equal, only a comparison of the bytes themselves can tell the two
  // programs apart.
  ASSERT_EQ(a.size(), b.size());
  auto ra = pdfp::detail::convert_type1_cached_with_hash(42, a.data(), a.size());
  auto rb = pdfp::detail::convert_type1_cached_with_hash(42, b.data(), b.size());
  ASSERT_TRUE(ra->ok);
  ASSERT_TRUE(rb->ok);
  EXPECT_EQ(ra->font_name, "CacheFont500");
  EXPECT_EQ(rb->font_name, "CacheFont501");
  // Asked again after the other program has used the same hash, each must still get its own font,
  // whether it is found or converted anew.
  EXPECT_EQ(pdfp::detail::convert_type1_cached_with_hash(42, a.data(), a.size())->font_name, "CacheFont500");
  EXPECT_EQ(pdfp::detail::convert_type1_cached_with_hash(42, b.data(), b.size())->font_name, "CacheFont501");
}

TEST(Type1Cache, ManyThreadsAtOnce) {
  std::vector<std::string> programs;
  // 48 programs do not fit into 32 entries, so hits, insertions and evictions keep mixing while
  // the threads run.
  for (int i = 0; i < 48; ++i) programs.push_back(program(2000 + i));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 60; ++round) {
        // 5 and 48 share no factor, so a thread visits all 48 programs in its first 48 rounds and
        // repeats 12 of them. The offset of 7 per thread makes them start at different programs.
        const int i = (t * 7 + round * 5) % 48;
        auto r = pdfp::convert_type1_cached(programs[static_cast<std::size_t>(i)].data(),
                                            programs[static_cast<std::size_t>(i)].size());
        // A result that belongs to another program shows up here: for i = 3 the name must be
        // CacheFont2003 and the width 2103. Testing ok first keeps at(1) away from failed results.
        if (!r->ok || r->font_name != "CacheFont" + std::to_string(2000 + i) ||
            r->advance_widths.at(1) != 100 + 2000 + i) {
          ++wrong;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(Type1Cache, HashIsFnvStyleOverEveryByte) {
  EXPECT_EQ(pdfp::type1_program_hash("", 0), 0x14650fb0739d0383ULL);
  EXPECT_NE(pdfp::type1_program_hash("ab", 2), pdfp::type1_program_hash("ba", 2));
  // Any one byte changed, in a whole step or in the tail, or two steps swapped, change it.
  std::string program(43, '\0');
  // Multiplying by an odd number keeps all 43 byte values distinct, so the swap further down
  // really changes the data.
  for (std::size_t i = 0; i < program.size(); ++i) program[i] = char(i * 37 + 11);
  const std::uint64_t base = pdfp::type1_program_hash(program.data(), program.size());
  for (std::size_t i = 0; i < program.size(); ++i) {
    std::string changed = program;
    changed[i] = char(changed[i] ^ 0x80);
    EXPECT_NE(pdfp::type1_program_hash(changed.data(), changed.size()), base) << "byte " << i;
  }
  // Exchanges the first two blocks of eight bytes. Length and byte values stay the same, so only a
  // hash that depends on the order of its steps can notice.
  std::string swapped = program.substr(8, 8) + program.substr(0, 8) + program.substr(16);
  EXPECT_NE(pdfp::type1_program_hash(swapped.data(), swapped.size()), base);
}

}  // namespace
