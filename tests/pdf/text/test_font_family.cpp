// Font family classification and the standard alias lists.
#include <gtest/gtest.h>

#include <qpdf/QPDFObjectHandle.hh>

#include <string>
#include <vector>

#include "pdf/text/font_family.h"

namespace {

using Names = std::vector<std::string>;

// The text is PDF object syntax, so a row can also pass something that is no dictionary, such as
// "[1 2]", or an entry of the wrong type, such as "/StemV (x)".
QPDFObjectHandle descriptor(const std::string& text) { return QPDFObjectHandle::parse(text); }

// Only the name is given here, without a descriptor. A name with no weight word comes out as 400,
// and a longer word beats the "Bold" inside it: "Foo-SemiBold" is 600 and "Foo-ExtraBold" 800, not
// 700.
TEST(FontFamily, WeightAndStyleFromTheName) {
  struct Case {
    const char* name;
    int weight;
    // Rows fill these four by position, so a new row must keep this order; two swapped flags would
    // still compile.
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
  // Since nothing is cut off, the list starts with the whole name; for "ABCDEF+ArialMT" in
  // AliasLists no entry keeps the prefix.
  EXPECT_EQ(pdfp::standard_font_aliases("abcdef+Garamond").front(), "abcdef+Garamond");
}

// The descriptor adds to what the name gave. 262144 is 2^18, the ForceBold flag, and lifts "Foo"
// from 400 to 700. A FontWeight of 350 does not lower the 700 of "Foo-Bold", 950 comes out as 900,
// and 1200 leaves 400. StemV 130 makes plain "Foo" 700 but leaves the 600 that "SemiBold" already
// gave.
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
    // Most rows share the name "Foo", so the message needs the descriptor to tell them apart.
    EXPECT_EQ(fc.weight, c.weight) << c.name << " " << c.desc;
    EXPECT_EQ(fc.italic, c.italic) << c.name << " " << c.desc;
  }
  // The name alone gives serif false, because its fixed pitch clears it; the Serif flag (2) is
  // applied after that and turns it on again.
  EXPECT_TRUE(pdfp::guess_font_family("CourierTimes", descriptor("<< /Flags 2 >>")).serif);
  // 9 is 8 + 1, Script and FixedPitch together, and both must come through.
  EXPECT_TRUE(pdfp::guess_font_family("Foo", descriptor("<< /Flags 9 >>")).script);
  EXPECT_TRUE(pdfp::guess_font_family("Foo", descriptor("<< /Flags 9 >>")).fixed_pitch);
  // A value clamped to the largest int would have bit 1 set and report fixed pitch; keeping the
  // low 32 bits leaves just 64.
  EXPECT_FALSE(pdfp::guess_font_family("Foo", descriptor("<< /Flags 4294967360 >>")).fixed_pitch);
}

// A CJK font without its program is drawn in the Noto CJK face of its collection, serif first
// for Mincho, Ming, Song and Myeongjo designs (by name, else by the descriptor's serif flag).
TEST(FontFamily, CjkFacesByCollectionAndDesign) {
  struct Case {
    const char* name;
    // Flags 6 is 4 + 2 and holds the Serif bit, 4 does not. Many rows set it against the name on
    // purpose: "HeiseiKakuGo-W5" has it and is still Sans, "HeiseiMin-W3" lacks it and is still
    // Serif. For "Foo-W3", whose name tells nothing, the flag decides.
    const char* desc;
    // Chooses the region of the face. Adobe-Korea1 and Adobe-KR both lead to KR; Adobe-Identity
    // and an empty collection give no faces, even for a name known as Mincho.
    const char* collection;
    const char* first;  // nullptr: no CJK face
  } cases[] = {
      {"Ryumin-Light", "<< /Flags 4 >>", "Adobe-Japan1", "Noto Serif CJK JP"},
      {"HeiseiMin-W3", "<< /Flags 4 >>", "Adobe-Japan1", "Noto Serif CJK JP"},
      {"KozMinPr6N-Regular", "<< /Flags 4 >>", "Adobe-Japan1", "Noto Serif CJK JP"},
      {"HeiseiKakuGo-W5", "<< /Flags 6 >>", "Adobe-Japan1", "Noto Sans CJK JP"},
      {"KozGoPr6N-Medium", "<< /Flags 6 >>", "Adobe-Japan1", "Noto Sans CJK JP"},
      {"MS-Mincho", "<< /Flags 4 >>", "Adobe-Japan1", "Noto Serif CJK JP"},
      {"MS-PGothic", "<< /Flags 6 >>", "Adobe-Japan1", "Noto Sans CJK JP"},
      {"Foo-W3", "<< /Flags 6 >>", "Adobe-Japan1", "Noto Serif CJK JP"},  // the serif flag
      {"Foo-W3", "<< /Flags 4 >>", "Adobe-Japan1", "Noto Sans CJK JP"},
      {"STSong-Light", "<< /Flags 4 >>", "Adobe-GB1", "Noto Serif CJK SC"},
      {"SimSun", "<< /Flags 4 >>", "Adobe-GB1", "Noto Serif CJK SC"},
      {"SimHei", "<< /Flags 6 >>", "Adobe-GB1", "Noto Sans CJK SC"},
      {"STHeiti-Regular", "<< /Flags 6 >>", "Adobe-GB1", "Noto Sans CJK SC"},
      {"MSung-Light", "<< /Flags 4 >>", "Adobe-CNS1", "Noto Serif CJK TC"},
      {"MingLiU", "<< /Flags 4 >>", "Adobe-CNS1", "Noto Serif CJK TC"},
      {"MicrosoftJhengHei", "<< /Flags 6 >>", "Adobe-CNS1", "Noto Sans CJK TC"},
      {"HYSMyeongJo-Medium", "<< /Flags 4 >>", "Adobe-Korea1", "Noto Serif CJK KR"},
      {"Batang", "<< /Flags 4 >>", "Adobe-Korea1", "Noto Serif CJK KR"},
      {"HYGoThic-Medium", "<< /Flags 6 >>", "Adobe-Korea1", "Noto Sans CJK KR"},
      {"Dotum", "<< /Flags 6 >>", "Adobe-KR", "Noto Sans CJK KR"},
      {"Ryumin-Light", "<< /Flags 6 >>", "Adobe-Identity", nullptr},
      {"Ryumin-Light", "<< /Flags 6 >>", "", nullptr},
  };
  for (const auto& c : cases) {
    const Names faces = pdfp::cjk_font_families(c.name, descriptor(c.desc), c.collection);
    // "Ryumin-Light" and "Foo-W3" occur in several rows, so the trace carries all three inputs.
    SCOPED_TRACE(std::string(c.name) + " " + c.desc + " " + c.collection);
    if (!c.first) {
      EXPECT_TRUE(faces.empty());
      continue;
    }
    // Has to stop the test on a mismatch, as the lines below index both entries.
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ(faces[0], c.first);
    EXPECT_NE(faces[1], faces[0]);  // the other design of the same region
    // The last two characters are the region, such as "JP", and must agree between the two faces.
    EXPECT_EQ(faces[1].substr(faces[1].size() - 2), faces[0].substr(faces[0].size() - 2));
  }
}

// Lists are compared whole, so order and repeats count. "TimesNewRomanPS-BoldItalicMT" loses its
// style part, is split into words, then sheds words from the end: "Times New Roman PS", "Times
// New", "Times". "Times New Roman" already stands first and is not listed again.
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
  // A tail of "+" and digits is dropped only if at least one digit follows and nothing else does,
  // so "Font+" and "Font+12a" stay as they are. A subset prefix and such a tail can both go from
  // one name.
  EXPECT_EQ(pdfp::normalize_font_name("Font+123"), "Font");
  EXPECT_EQ(pdfp::normalize_font_name("Font+12a"), "Font+12a");
  EXPECT_EQ(pdfp::normalize_font_name("ABCDEF+Font+7"), "Font");
  EXPECT_EQ(pdfp::normalize_font_name("Font+"), "Font+");
  // A capital after a small letter or digit starts a word, while a run of capitals stays together,
  // as "PS" does. The last capital of a run goes with the small letters after it: "ABCDef" gives
  // "ABC Def".
  EXPECT_EQ(pdfp::split_font_words("TimesNewRomanPS"), "Times New Roman PS");
  EXPECT_EQ(pdfp::split_font_words("ArialMT"), "Arial MT");
  EXPECT_EQ(pdfp::split_font_words("ABCDef"), "ABC Def");
  EXPECT_EQ(pdfp::split_font_words("Font2Go"), "Font2 Go");
}

}  // namespace
