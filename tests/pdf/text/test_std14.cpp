/*
 * Checks the width tables of the standard fonts, the choice of a table from a font name, and the
 * lookup of a width by Unicode code point. A table is read either directly, at the code point
 * minus 32, or through standard14_width, which answers -1 where it has no width. Name selection is
 * checked by pointer, so a name passes only if it yields the very same array.
 */
#include <gtest/gtest.h>

#include "pdf/text/std14_widths.h"

namespace {

using pdft::standard14_for;
namespace t = pdft::tables;

TEST(Std14, TellingRows) {
  struct Row {
    const std::int16_t* table;
    int space, A, i, times;
  } rows[] = {
      {t::kHelvetica, 278, 667, 222, 584},   {t::kHelveticaBold, 278, 722, 278, 584},
      {t::kTimesRoman, 250, 722, 278, 564},  {t::kTimesBold, 250, 722, 278, 570},
      {t::kTimesItalic, 250, 611, 278, 675}, {t::kTimesBoldItalic, 250, 667, 278, 570},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.table[0x20 - 32], r.space);
    EXPECT_EQ(r.table[0x41 - 32], r.A);
    EXPECT_EQ(r.table[0x69 - 32], r.i);
    EXPECT_EQ(r.table[0xD7 - 32], r.times);
    EXPECT_EQ(r.table[0xA0 - 32], r.space);  // no-break space takes the width of space
    EXPECT_EQ(r.table[0xAD - 32], r.table['-' - 32]);
    // The control range is stored as zeros rather than left out, so the plain "minus 32" index
    // still holds after it: 0xA0 sits at 128.
    for (int cp = 0x7F; cp <= 0x9F; ++cp) EXPECT_EQ(r.table[cp - 32], 0);
  }
  const std::int16_t* courier = standard14_for("Courier");
  ASSERT_NE(courier, nullptr);
  EXPECT_EQ(courier[0x20 - 32], 600);
  EXPECT_EQ(courier[0x80 - 32], 0);
  // The stored entry is 0, but the lookup turns it into -1, so callers can tell "no width" from a
  // real one.
  EXPECT_EQ(pdft::standard14_width(courier, 0x80), -1);
  EXPECT_EQ(pdft::standard14_width(courier, 0x100), -1);
}

TEST(Std14, NameSelection) {
  const std::int16_t* courier = standard14_for("Courier");
  // Helvetica has no slanted table here, so its oblique and italic names share the upright widths.
  // Case matters for "Italic" but not for the "bold" of "Times-boldItalic".
  struct Case {
    const char* name;
    const std::int16_t* table;
  } cases[] = {
      {"Helvetica", t::kHelvetica},
      {"ArialMT", t::kHelvetica},
      {"Arial,Bold", t::kHelveticaBold},
      {"Arial-BoldItalicMT", t::kHelveticaBold},
      {"Helvetica-Oblique", t::kHelvetica},
      {"Helvetica-Narrow", t::kHelvetica},
      {"ABCDEF+TimesNewRomanPS-ItalicMT", t::kTimesItalic},
      {"abcdef+Times-Bold", t::kTimesBold},  // any subset prefix is dropped
      {"TimesNewRoman,BoldItalic", t::kTimesBoldItalic},
      {"Times-boldItalic", t::kTimesBoldItalic},
      {"Times-italic", t::kTimesRoman},
      {"Times-Roman", t::kTimesRoman},
      {"Courier-Oblique", courier},
      {"CourierNewPSMT", courier},
      {"Symbol", nullptr},
      {"ZapfDingbats", nullptr},
      {"Calibri", nullptr},
      {"Ari", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(standard14_for(c.name), c.table) << c.name;
}

}  // namespace

namespace {

// The lookup takes Unicode values, not WinAnsi byte codes: the bullet is asked for as 0x2022, not
// as 149.
TEST(Std14, WinAnsiCharactersBeyondLatin1) {
  EXPECT_EQ(pdft::standard14_width(t::kTimesRoman, 0x2022), 350);  // bullet
  EXPECT_EQ(pdft::standard14_width(t::kHelvetica, 0x2014), 1000);  // em dash
  EXPECT_EQ(pdft::standard14_width(t::kHelvetica, 0x2013), 556);   // en dash
  EXPECT_EQ(pdft::standard14_width(t::kTimesRoman, 0x2122), 980);  // trademark
  EXPECT_EQ(pdft::standard14_width(t::kHelveticaBold, 0xFB01), 611);
  EXPECT_EQ(pdft::standard14_width(standard14_for("Courier"), 0x20AC), 600);
  EXPECT_EQ(pdft::standard14_width(t::kHelvetica, 0x0394), -1);  // not a WinAnsi character
  EXPECT_EQ(pdft::standard14_width(nullptr, 0x41), -1);
}

}  // namespace
