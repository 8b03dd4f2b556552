#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/text/reading_order.h"

namespace {

using pdft::PlacedGroup;

const double kH[2] = {1, 0};

PlacedGroup rec(const std::string& text, double x, double y, double right, double size = 10, int page = 0) {
  PlacedGroup g;
  g.page = page;
  g.x = x;
  g.y = y;
  g.right = right;
  g.size = size;
  g.text = text;
  return g;
}

std::string label(const char* prefix, int i) {
  std::string s(prefix);
  s += std::to_string(i);
  return s;
}

std::string order(const std::vector<PlacedGroup>& v) {
  std::string s;
  for (auto& g : v) s += (s.empty() ? "" : " ") + g.text;
  return s;
}

TEST(ReadingOrder, SortLinesEmptyAndTolerance) {
  std::vector<PlacedGroup> v;
  pdft::sort_lines(v, kH);
  EXPECT_TRUE(v.empty());

  v = {rec("b", 50, 100, 60, 0.1), rec("a", 10, 100.9, 20, 0.1)};
  pdft::sort_lines(v, kH);
  EXPECT_EQ(order(v), "a b");  // within 1.0: one line, left to right

  // Tolerance 6 from the line's FIRST member: 100 -> 95 joins, 94 (6.0 away from 100? no: 6.0)
  v = {rec("first", 50, 100, 60, 12), rec("second", 10, 94.5, 20, 10), rec("third", 0, 93.9, 5, 10)};
  pdft::sort_lines(v, kH);
  EXPECT_EQ(order(v), "second first third");
}

TEST(ReadingOrder, PagesNeverShareLines) {
  std::vector<PlacedGroup> v = {rec("p1", 10, 500, 20, 10, 1), rec("p0b", 50, 100, 60, 10, 0),
                                rec("p0a", 10, 100, 20, 10, 0)};
  pdft::sort_lines(v, kH);
  EXPECT_EQ(order(v), "p0a p0b p1");
}

TEST(ReadingOrder, RotatedDirection) {
  // Text running upwards: along is y, across is -x.
  const double up[2] = {0, 1};
  std::vector<PlacedGroup> v = {rec("second", 100, 50, 0), rec("first", 100, 10, 0), rec("nextcol", 120, 0, 0)};
  pdft::sort_lines(v, up);
  EXPECT_EQ(order(v), "first second nextcol");
}

// Two columns with a heading and a footer.
std::vector<PlacedGroup> two_columns(double gutter) {
  std::vector<PlacedGroup> v;
  v.push_back(rec("heading", 72, 760, 500));
  for (int i = 0; i < 5; ++i) {
    const double y = 700 - 14 * i;
    v.push_back(rec(label("R", i), 72 + 230 + gutter, y, 72 + 460 + gutter));
    v.push_back(rec(label("L", i), 72, y, 72 + 230));
  }
  v.push_back(rec("footer", 72, 40, 300));
  return v;
}

TEST(ReadingOrder, SplitsTwoColumns) {
  auto v = two_columns(60);
  ASSERT_TRUE(pdft::split_columns(v, kH));
  EXPECT_EQ(order(v), "heading L0 L1 L2 L3 L4 R0 R1 R2 R3 R4 footer");
}

TEST(ReadingOrder, DeclinesNarrowGutterAndKeepsVector) {
  auto v = two_columns(49.9);
  const auto before = order(v);
  EXPECT_FALSE(pdft::split_columns(v, kH));
  EXPECT_EQ(order(v), before);
  pdft::sort_lines(v, kH);
  EXPECT_EQ(order(v), "heading L0 R0 L1 R1 L2 R2 L3 R3 L4 R4 footer");
}

TEST(ReadingOrder, DeclinesFewRecordsAndOneBucket) {
  std::vector<PlacedGroup> v = {rec("a", 0, 0, 10), rec("b", 100, 0, 110)};
  EXPECT_FALSE(pdft::split_columns(v, kH));
  std::vector<PlacedGroup> one;
  for (int i = 0; i < 8; ++i) one.push_back(rec(std::to_string(i), 72 + (i % 2), 700 - 14 * i, 300));
  EXPECT_FALSE(pdft::split_columns(one, kH));
}

TEST(ReadingOrder, DeclinesSmallSharedBand) {
  // Left column spans 700..560, right column 580..500: they share 20 units, under 40% of 80.
  std::vector<PlacedGroup> v;
  for (int i = 0; i < 11; ++i) v.push_back(rec(label("L", i), 72, 700 - 14 * i, 300));
  for (int i = 0; i < 3; ++i) v.push_back(rec(label("R", i), 400, 580 - 40 * i, 600));
  EXPECT_FALSE(pdft::split_columns(v, kH));
}

TEST(ReadingOrder, MidpointGoesRightAndOverlapFails) {
  auto v = two_columns(60);
  // D = 302, W = 362: midpoint 332.
  v.push_back(rec("mid", 332, 672, 340));
  ASSERT_TRUE(pdft::split_columns(v, kH));
  const std::string s = order(v);
  EXPECT_LT(s.find("R1"), s.find("mid"));
  EXPECT_LT(s.find("L4"), s.find("R0"));

  auto w = two_columns(60);
  w.push_back(rec("wide", 72, 686, 380));  // a left-column line reaching past the right column's start
  EXPECT_FALSE(pdft::split_columns(w, kH));
}

}  // namespace

namespace {

TEST(ReadingOrder, ManyDistinctStartsStayCheap) {
  // Every record starts at its own x (more than 3 units apart): one bucket per record, found
  // by key rather than by scanning all earlier buckets.
  std::vector<PlacedGroup> v;
  for (int i = 0; i < 60000; ++i) v.push_back(rec("g", 4.0 * i, 700 - (i % 50) * 14, 4.0 * i + 3));
  EXPECT_FALSE(pdft::split_columns(v, kH));
  EXPECT_EQ(v.size(), 60000u);
  // Starts within 3 units of a bucket's key join it.
  std::vector<PlacedGroup> cols;
  for (int i = 0; i < 4; ++i) cols.push_back(rec(label("L", i), 72 + (i % 2) * 2.5, 700 - 14 * i, 200));
  for (int i = 0; i < 4; ++i) cols.push_back(rec(label("R", i), 300 - (i % 2) * 2.5, 700 - 14 * i, 450));
  ASSERT_TRUE(pdft::split_columns(cols, kH));
  EXPECT_EQ(order(cols), "L0 L1 L2 L3 R0 R1 R2 R3");
}

}  // namespace
