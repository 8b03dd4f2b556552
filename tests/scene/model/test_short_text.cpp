// The 16- and 8-byte texts of the short node and attribute fields: every length either side of
// what fits in place reads back, copies, moves and assigns (from itself too) as a std::string does.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "scene/model/short_text.h"

namespace {

using svgscene::ShortText;
using svgscene::TinyText;

std::string text_of(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>(i % 7 == 3 ? '\0' : 'a' + i % 26);
  return s;
}

template <typename Text>
void expect_reads_as_a_string() {
  for (size_t n : {0u, 1u, 2u, 6u, 7u, 8u, 9u, 14u, 15u, 16u, 17u, 31u, 200u, 70000u}) {
    SCOPED_TRACE(n);
    const std::string s = text_of(n);
    const Text t(s);
    EXPECT_EQ(t.size(), n);
    EXPECT_EQ(t.empty(), n == 0);
    EXPECT_EQ(t.view(), s);
    EXPECT_TRUE(t == s);

    Text copy = t;
    EXPECT_EQ(copy.view(), s);
    Text moved = std::move(copy);
    EXPECT_EQ(moved.view(), s);
    EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from text is empty
    copy = moved;
    EXPECT_EQ(copy.view(), s);

    // Over texts of every other length, in place and on the heap alike.
    for (size_t m : {0u, 3u, 7u, 8u, 15u, 16u, 40u}) {
      Text u(text_of(m));
      u = t;
      EXPECT_EQ(u.view(), s) << m;
      Text w(text_of(m));
      w = std::move(u);
      EXPECT_EQ(w.view(), s) << m;
      w = Text(text_of(m));
      EXPECT_EQ(w.view(), text_of(m));
    }

    // From a part of itself, as the parser's assign from the source text may.
    Text self = t;
    if (n >= 2) {
      self.assign(self.data() + 1, n - 1);
      EXPECT_EQ(self.view(), s.substr(1)) << "a shorter part";
      Text same = t;
      same.assign(same.data(), n);
      EXPECT_EQ(same.view(), s) << "the whole";
    }
    self.assign(s, n / 2, std::string::npos);
    EXPECT_EQ(self.view(), s.substr(n / 2));

    std::string out = "<";
    out += t;
    EXPECT_EQ(out, "<" + s);
  }
  Text c;
  c.assign(1, ' ');
  EXPECT_TRUE(c == " ");
  EXPECT_FALSE(c == "  ");
  EXPECT_TRUE(c != "");
  c.clear();
  EXPECT_TRUE(c == "");
}

TEST(ShortText, EveryLengthReadsCopiesMovesAndAssignsAsAString) { expect_reads_as_a_string<ShortText>(); }

TEST(TinyText, EveryLengthReadsCopiesMovesAndAssignsAsAString) {
  static_assert(sizeof(TinyText) == 8);
  expect_reads_as_a_string<TinyText>();
}

}  // namespace
