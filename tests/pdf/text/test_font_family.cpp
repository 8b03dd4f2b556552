// Font family classification and the standard alias lists.
#include <gtest/gtest.h>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/text/font_family.h"

namespace {

using Names = std::vector<std::string>;

QPDFObjectHandle descriptor(const std::string& text) { return QPDFObjectHandle::parse(text); }

TEST(FontFamily, WeightAndStyleFromTheName) {
  struct Case {
    const char* name;
    int weight;
    bool italic, serif, fixed, script;
  } cases[] = {
      {"Arial,Bold", 700, false, false, false, false},
      {"Calibri-Light", 300, false, false, false, false},
      {"Foo-SemiBold", 600, false, false, false, false},
      {"Foo-Thin", 100, false, false, false, false},
      {"Foo-Black", 900, false, false, false, false},
      {"Foo-ExtraBold", 800, false, false, false, false},
      {"Times-BoldItalic", 700, true, true, false, false},
      {"ABCDEF+Helvetica-Oblique", 400, true, false, false, false},
      {"Courier-Bold", 700, false, false, true, false},
      {"CourierTimes", 400, false, false, true, false},  // fixed pitch clears serif
      {"BrushScriptMT", 400, false, false, false, true},
      {"Minion-It", 400, true, true, false, false},
  };
  for (const auto& c : cases) {
    const auto fc = pdfp::guess_font_family(c.name);
    EXPECT_EQ(fc.weight, c.weight) << c.name;
    EXPECT_EQ(fc.italic, c.italic) << c.name;
    EXPECT_EQ(fc.serif, c.serif) << c.name;
    EXPECT_EQ(fc.fixed_pitch, c.fixed) << c.name;
    EXPECT_EQ(fc.script, c.script) << c.name;
  }
  // Small letters in the prefix: no subset prefix, so "abcdef+" stays part of the name.
  EXPECT_TRUE(pdfp::guess_font_family("abcdef+Garamond").serif);
  EXPECT_EQ(pdfp::standard_font_aliases("abcdef+Garamond").front(), "abcdef+Garamond");
}

TEST(FontFamily, DescriptorRaisesAndSets) {
  struct Case {
    const char* name;
    const char* desc;
    int weight;
    bool italic;
  } cases[] = {
      {"Foo", "<< /Flags 262144 >>", 700, false},
      {"Foo-Bold", "<< /FontWeight 350 >>", 700, false},
      {"Foo", "<< /FontWeight 1200 >>", 400, false},
      {"Foo", "<< /FontWeight 950 >>", 900, false},
      {"Foo", "<< /StemV 130 >>", 700, false},
      {"Foo-SemiBold", "<< /StemV 130 >>", 600, false},
      {"Foo", "<< /Flags 64 /StemV (x) >>", 400, true},
      {"Foo", "<< /Flags 2.5 >>", 400, false},
      {"Foo", "[1 2]", 400, false},
      {"Foo", "<< /Flags 4294967360 >>", 400, true},  // 2^32 + 64: Italic, not every bit
  };
  for (const auto& c : cases) {
    const auto fc = pdfp::guess_font_family(c.name, descriptor(c.desc));
    EXPECT_EQ(fc.weight, c.weight) << c.name << " " << c.desc;
    EXPECT_EQ(fc.italic, c.italic) << c.name << " " << c.desc;
  }
  EXPECT_TRUE(pdfp::guess_font_family("CourierTimes", descriptor("<< /Flags 2 >>")).serif);
  EXPECT_TRUE(pdfp::guess_font_family("Foo", descriptor("<< /Flags 9 >>")).script);
  EXPECT_TRUE(pdfp::guess_font_family("Foo", descriptor("<< /Flags 9 >>")).fixed_pitch);
  EXPECT_FALSE(pdfp::guess_font_family("Foo", descriptor("<< /Flags 4294967360 >>")).fixed_pitch);
}

TEST(FontFamily, AliasLists) {
  struct Case {
    const char* name;
    Names aliases;
  } cases[] = {
      {"Times-Bold", {"Times New Roman", "Times"}},
      {"ABCDEF+ArialMT", {"Helvetica", "ArialMT", "Arial MT", "Arial"}},
      {"Helvetica-Condensed-Bold", {"Arial Narrow", "Helvetica"}},
      {"TimesNewRomanPS-BoldItalicMT", {"Times New Roman", "TimesNewRomanPS", "Times New Roman PS", "Times New", "Times"}},
      {"CourierNewPSMT", {"CourierNewPSMT", "Courier New PSMT", "Courier New", "Courier"}},
      {"MyriadPro-Regular", {"MyriadPro", "Myriad Pro", "Myriad", "Helvetica"}},
      {"BrushScriptMT", {"BrushScriptMT", "Brush Script MT", "Brush Script", "Brush", "Snell Roundhand"}},
      {"ZapfDingbats", {"Zapf Dingbats", "ZapfDingbats", "Zapf", "Helvetica"}},
      {"Arial,Bold", {"Helvetica", "Arial"}},
      {"Symbol", {"Symbol", "Helvetica"}},
      {"Dingbats", {"Zapf Dingbats", "Dingbats", "Helvetica"}},
      {"/Weird", {"Helvetica"}},
  };
  for (const auto& c : cases) EXPECT_EQ(pdfp::standard_font_aliases(c.name), c.aliases) << c.name;
}

TEST(FontFamily, NameHelpers) {
  EXPECT_EQ(pdfp::normalize_font_name("Font+123"), "Font");
  EXPECT_EQ(pdfp::normalize_font_name("Font+12a"), "Font+12a");
  EXPECT_EQ(pdfp::normalize_font_name("ABCDEF+Font+7"), "Font");
  EXPECT_EQ(pdfp::normalize_font_name("Font+"), "Font+");
  EXPECT_EQ(pdfp::split_font_words("TimesNewRomanPS"), "Times New Roman PS");
  EXPECT_EQ(pdfp::split_font_words("ArialMT"), "Arial MT");
  EXPECT_EQ(pdfp::split_font_words("ABCDef"), "ABC Def");
  EXPECT_EQ(pdfp::split_font_words("Font2Go"), "Font2 Go");
}

}  // namespace
