// Compressed-export presets, their settings text, and typed page ranges.
#include <gtest/gtest.h>

#include "convert/export_settings.h"

// Checks the compression presets by index, the settings text built from them, and the parsers for
// typed page ranges and integers. A preset is filled into a CompressionSettings and then turned
// into text, while the parser cases feed their strings straight in. Where a call writes through a
// pointer, the target often starts with a value that the call must replace or must leave alone, so
// a missing or unwanted write shows up. The tests share no state and can run in any order.
TEST(CompressionPresets, FourPresetsAndACustomChoice) {
  const char* texts[] = {"s=recompress;o=generate;img=false;dpi=0.0;q=0.75",
                         "s=recompress;o=generate;img=true;dpi=300.0;q=0.9",
                         "s=recompress;o=generate;img=true;dpi=150.0;q=0.75",
                         "s=recompress;o=generate;img=true;dpi=96.0;q=0.5"};
  for (int n = 0; n < 4; ++n) {
    velo::CompressionSettings s;
    ASSERT_TRUE(velo::compression_preset(n, &s));
    EXPECT_EQ(velo::compression_settings_string(s), texts[n]);
    EXPECT_FALSE(velo::compression_preset_name(n).empty());
    EXPECT_FALSE(velo::compression_preset_description(n).empty());
  }
  EXPECT_EQ(velo::compression_preset_name(1), "Print \u2014 300 dpi, JPEG 90%");
  EXPECT_EQ(velo::compression_preset_name(4), "Custom\u2026");
  EXPECT_EQ(velo::compression_preset_description(0).substr(0, 16), "Structure only: ");
  EXPECT_NE(velo::compression_preset_description(3).find("MAD 0.95 on a photo page \u2014 visible"), std::string::npos);
  EXPECT_NE(velo::compression_preset_description(0).find("\u22125.7%"), std::string::npos);
  EXPECT_FALSE(velo::compression_preset_description(4).empty());
  EXPECT_EQ(velo::compression_preset_name(5), "");
  EXPECT_EQ(velo::compression_preset_description(-1), "");

  // Index 4 has a name and a description but no settings, so the call returns false and leaves the
  // caller's struct alone: dpi stays 123.
  velo::CompressionSettings custom{true, 123, 0.42};
  EXPECT_FALSE(velo::compression_preset(4, &custom));
  EXPECT_FALSE(velo::compression_preset(-1, &custom));
  EXPECT_EQ(custom.dpi, 123);
  // A null target is allowed and only asks whether the preset exists.
  EXPECT_TRUE(velo::compression_preset(2, nullptr));
}

TEST(CompressionPresets, SettingsNumbersReadBackExactly) {
  // Whole numbers keep ".0", and 2.5e15 is still written out in full. A value gets enough digits
  // to read back as the same double.
  struct Case {
    double value;
    const char* text;
  } cases[] = {{300, "300.0"}, {-2, "-2.0"}, {0.9, "0.9"}, {0.125, "0.125"}, {0.1 + 0.2, "0.30000000000000004"},
               {2.5e15, "2500000000000000.0"}, {1e-20, "9.9999999999999995e-21"}};
  for (const Case& c : cases) EXPECT_EQ(velo::settings_number(c.value), c.text) << c.text;
  // 0.3 and 0.1 + 0.2 are neighbouring doubles. Rounding to fewer digits would give two different
  // settings the same text.
  velo::CompressionSettings a{true, 150, 0.3}, b{true, 150, 0.1 + 0.2};
  EXPECT_NE(velo::compression_settings_string(a), velo::compression_settings_string(b));
}

TEST(PageRanges, TextsSelectPagesInOrderOfFirstMention) {
  // Typed pages count from 1, results from 0. A repeated page keeps its first place, so "2,2,1-2"
  // gives 1, 0. Numbers outside the document are dropped ("8-20" of 10 gives 7, 8, 9), but one
  // malformed piece such as "1,x" refuses the whole text. A tab is trimmed at the start but does
  // not separate pages.
  struct Case {
    const char* text;
    std::int32_t count;
    std::vector<std::int32_t> pages;
  } cases[] = {
      {"1-3, 5", 10, {0, 1, 2, 4}}, {"5,1-3", 10, {4, 0, 1, 2}}, {"3-1", 10, {0, 1, 2}}, {"2,2,1-2", 10, {1, 0}},
      {"0", 10, {}},  {"11", 10, {}}, {"8-20", 10, {7, 8, 9}},  {"1-2-3", 10, {}},         {"5-", 10, {}},
      {"-5", 10, {}}, {"a", 10, {}},  {"1,x", 10, {}},          {"+4", 10, {3}},           {"1\t2", 10, {}},
      {"\t2", 10, {1}}, {"", 10, {}}, {" ,;; ", 10, {}},         {"1-3", 0, {}},            {"1", -5, {}},
      {"1-3;;5  8 10-12", 12, {0, 1, 2, 4, 7, 9, 10, 11}},      {"0,11,2", 10, {1}},
      {"99999999999", 10, {}},
  };
  for (const Case& c : cases) {
    bool ok = c.pages.empty();  // the opposite of the answer: the call must set it
    EXPECT_EQ(velo::parse_page_ranges(c.text, c.count, &ok), c.pages) << c.text;
    // Success means at least one page was selected, so well-formed text that selects nothing, such
    // as "11" of 10 pages, also fails.
    EXPECT_EQ(ok, !c.pages.empty()) << c.text;
  }
}

TEST(PageRanges, Int32ReadingIsStrict) {
  struct Case {
    const char* text;
    bool ok;
    std::int32_t value;
  } cases[] = {{" 42 ", true, 42},   {"-7", true, -7},          {"+0", true, 0},     {"2147483647", true, 2147483647},
               {"-2147483648", true, -2147483647 - 1},          {"2147483648", false, 0}, {"", false, 0},
               {" \f\v", false, 0},  {"+", false, 0},           {"1 2", false, 0},   {"0x10", false, 0},
               {"00000000000000000012", true, 12},              {"1.0", false, 0}};
  for (const Case& c : cases) {
    // No case expects -99, so finding it after a failure proves the target was not written.
    std::int32_t v = -99;
    EXPECT_EQ(velo::parse_int32(c.text, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : -99) << c.text;
  }
}
