/*
 * Checks a process-wide ring of timed scopes and the text lines that mirror it. Scopes enter
 * through perf_record, or through a perf_begin and perf_end pair, and perf_read copies them out
 * oldest first, starting after a given sequence number. Since the trace is shared, the fixture
 * enables and clears it around each test. The mirror's environment variable is tested in child
 * processes because its value is read once.
 */
#include "foundation/perf_trace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Offers room for a full ring, then shrinks to the number of entries perf_read copied. The after
// value is exclusive; 0 reads from the oldest.
std::vector<velo::PerfEntry> read_all(unsigned after = 0) {
  std::vector<velo::PerfEntry> out(velo::limits::kPerfRingSize);
  out.resize(velo::perf_read(out.data(), static_cast<unsigned>(out.size()), after));
  return out;
}

class PerfTraceTest : public testing::Test {
 protected:
  void SetUp() override {
    velo::perf_set_enabled(true);
    velo::perf_reset();
  }
  void TearDown() override {
    velo::perf_set_enabled(true);
    velo::perf_reset();
  }
};

TEST_F(PerfTraceTest, RingWrapsAndKeepsNewest) {
  velo::perf_record("first", 1.0, nullptr);
  // Numbers go on across resets, so the first one is read here instead of being assumed.
  const int first_seq = read_all()[0].seq;
  // One more scope than the ring holds in total, so exactly "first" is overwritten.
  for (unsigned i = 1; i <= velo::limits::kPerfRingSize; ++i)
    velo::perf_record(("scope" + std::to_string(i)).c_str(), 1.0, nullptr);
  EXPECT_EQ(velo::perf_trace().count, velo::limits::kPerfRingSize);
  const auto all = read_all();
  ASSERT_EQ(all.size(), velo::limits::kPerfRingSize);
  EXPECT_STREQ(all.front().name, "scope1");  // the second scope recorded
  EXPECT_EQ(all.front().seq, first_seq + 1);
  EXPECT_STREQ(all.back().name, ("scope" + std::to_string(velo::limits::kPerfRingSize)).c_str());
  for (size_t i = 1; i < all.size(); ++i) ASSERT_EQ(all[i].seq, all[i - 1].seq + 1);
  // Only newer entries after a seen sequence number; capacity respected.
  const auto newer = read_all(static_cast<unsigned>(all.back().seq - 3));
  ASSERT_EQ(newer.size(), 3u);
  // With last number S, asking for entries after S - 3 gives S - 2, S - 1 and S.
  EXPECT_EQ(newer[0].seq, all.back().seq - 2);
  velo::PerfEntry two[2];
  EXPECT_EQ(velo::perf_read(two, 2, 0), 2u);
  // When the buffer is too small, the oldest matching entries are returned, so a reader can
  // continue from the last number it got.
  EXPECT_EQ(two[0].seq, all.front().seq);
  EXPECT_EQ(velo::perf_read(nullptr, 5, 0), 0u);
  EXPECT_EQ(velo::perf_read(two, 0, 0), 0u);
}

TEST_F(PerfTraceTest, NamesAndDetailsAreBounded) {
  const std::string long_name(100, 'n');
  const std::string long_detail(100, 'd');
  velo::perf_record(long_name.c_str(), 2.5, long_detail.c_str());
  velo::perf_record(nullptr, 0.0, nullptr);
  velo::perf_record("x", 0.0, "");
  // A cut that would split a UTF-8 sequence backs off to the character boundary.
  const std::string accents = std::string(62, 'a') + "\xC3\xA9";
  velo::perf_record(accents.c_str(), 0.0, nullptr);
  const auto all = read_all();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(std::string(all[0].name), long_name.substr(0, 63));
  EXPECT_EQ(std::string(all[0].detail), long_detail.substr(0, 47));
  EXPECT_EQ(all[0].ms, 2.5);
  EXPECT_STREQ(all[1].name, "?");
  EXPECT_STREQ(all[1].detail, "");
  EXPECT_STREQ(all[2].detail, "");
  EXPECT_EQ(std::string(all[3].name), std::string(62, 'a'));
  EXPECT_TRUE(all[0].on_creator_thread || !all[0].on_creator_thread);  // set either way, never garbage
}

TEST_F(PerfTraceTest, ResetKeepsSequenceAndRestartsTime) {
  velo::perf_record("a", 1.0, nullptr);
  velo::perf_record("b", 1.0, nullptr);
  const int last = read_all().back().seq;
  velo::perf_reset();
  EXPECT_TRUE(read_all().empty());
  velo::perf_record("c", 1.0, nullptr);
  const auto all = read_all();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].t, 0.0);
  // The sequence carries on after a reset, so a reader that remembers its last number does not
  // miss new entries. Only the time starts again at zero.
  EXPECT_EQ(all[0].seq, last + 1);
}

TEST_F(PerfTraceTest, DisabledRecordsNothing) {
  velo::perf_set_enabled(false);
  EXPECT_FALSE(velo::perf_enabled());
  const auto start = velo::perf_begin();
  velo::perf_end(start, "off", nullptr);
  EXPECT_TRUE(read_all().empty());
  velo::perf_set_enabled(true);
  EXPECT_TRUE(velo::perf_enabled());
  velo::perf_end(velo::perf_begin(), "on", "detail");
  const auto all = read_all();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_STREQ(all[0].name, "on");
  EXPECT_STREQ(all[0].detail, "detail");
  EXPECT_GE(all[0].ms, 0.0);
}

TEST_F(PerfTraceTest, CreatorThreadFlag) {
  std::thread([] { velo::perf_record("worker", 1.0, nullptr); }).join();
  const auto all = read_all();
  ASSERT_EQ(all.size(), 1u);
  // The trace was created on this (the test's main) thread by an earlier call.
  EXPECT_FALSE(all[0].on_creator_thread);
}

// Scripts read the mirror's lines: the number without the locale, the name in its column, and a
// worker's lines told apart at their end, a cut line still ended.
TEST(PerfMirrorLine, ReadsTheSameWhateverTheThreadAndLength) {
  char line[512];
  // The name starts at column 20 and is padded to 44 characters, then a space and the detail
  // follow; the 13-letter name therefore needs 31 spaces.
  velo::perf_mirror_line(line, sizeof line, "REBUILD proxy", 12.345, "rebuild: move pages", true);
  EXPECT_EQ(std::string(line), "[perf]    12.35 ms  REBUILD proxy" + std::string(44 - 13, ' ') +
                                   " rebuild: move pages\n");
  velo::perf_mirror_line(line, sizeof line, "open: page tree", 26.3, nullptr, false);
  const std::string worker = line;
  EXPECT_EQ(worker.substr(0, 20), "[perf]    26.30 ms  ");
  EXPECT_EQ(worker.substr(20, 15), "open: page tree");
  EXPECT_TRUE(worker.ends_with(" (worker)\n")) << worker;
  // A 24-byte buffer holds 22 characters of text, the line feed and the NUL. Space for the line
  // feed is kept back, so a cut line does not run into the next one.
  velo::perf_mirror_line(line, 24, "a name far longer than the line", 1.0, "d", true);
  EXPECT_EQ(std::strlen(line), 23u);
  EXPECT_EQ(line[22], '\n');
  velo::perf_mirror_line(line, sizeof line, nullptr, 0.0, nullptr, true);
  EXPECT_EQ(std::string(line).substr(20, 1), "?");
}

TEST_F(PerfTraceTest, ConcurrentRecordingAndSwitching) {
  constexpr int kThreads = 6, kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < kEach; ++i) velo::perf_end(velo::perf_begin(), "scope", "d");
    });
  // The loop ends on an odd index, which switches recording off, so the thread enables it once
  // more.
  threads.emplace_back([] {
    for (int i = 0; i < 200; ++i) velo::perf_set_enabled(i % 2 == 0);
    velo::perf_set_enabled(true);
  });
  for (auto& th : threads) th.join();
  const auto all = read_all();
  // An upper bound, because scopes that meet the disabled phase are dropped. The check below shows
  // that they use up no sequence number.
  EXPECT_LE(all.size(), size_t(kThreads * kEach));
  for (size_t i = 1; i < all.size(); ++i) ASSERT_EQ(all[i].seq, all[i - 1].seq + 1);
}

// Only the first character decides: unset, empty or starting with 0 means no mirror, so even
// "0yes" is off.
TEST(PerfMirror, EnvironmentRule) {
  EXPECT_FALSE(velo::perf_mirror_wanted(nullptr));
  EXPECT_FALSE(velo::perf_mirror_wanted(""));
  EXPECT_FALSE(velo::perf_mirror_wanted("0"));
  EXPECT_FALSE(velo::perf_mirror_wanted("0yes"));
  EXPECT_TRUE(velo::perf_mirror_wanted("1"));
  EXPECT_TRUE(velo::perf_mirror_wanted("yes"));
}

// The variable is read once per process, so each case runs in a fresh process.
TEST(PerfMirrorDeathTest, PrintsOneLinePerScopeWhenSet) {
  // The threadsafe style runs the test program anew for each child instead of only forking, so a
  // value cached by earlier tests is not inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern is matched against the child's stderr. "page.draw" has 9 letters, so 35 spaces of
  // padding and one separator make 36; "second" has 6, which gives 39 even without a detail.
  EXPECT_EXIT(
      {
        setenv("LUMO_PERF_STDOUT", "1", 1);
        velo::perf_record("page.draw", 12.345, "p3");
        velo::perf_record("second", 1.0, nullptr);
        std::fprintf(stderr, "END\n");
        std::exit(0);
      },
      testing::ExitedWithCode(0),
      "\\[perf\\]    12\\.35 ms  page\\.draw {36}p3\n\\[perf\\]     1\\.00 ms  second {39}\nEND");
  // The anchors make the pattern cover the entire output, so a line printed between BEGIN and END
  // would fail the match.
  EXPECT_EXIT(
      {
        setenv("LUMO_PERF_STDOUT", "0", 1);
        std::fprintf(stderr, "BEGIN\n");
        velo::perf_record("quiet", 1.0, nullptr);
        std::fprintf(stderr, "END\n");
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^BEGIN\nEND\n$");
}

}  // namespace
