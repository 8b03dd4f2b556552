// The family part of PDF font names.
#include <gtest/gtest.h>

#include "document/font_family_name.h"

// Strips a tag of six capitals and a plus, then a style after a comma or hyphen, but neither cut
// may leave the family empty.
TEST(FontFamilyName, SubsetPrefixAndStyleSuffixGo) {
  struct Case {
    const char* name;
    const char* family;
  } cases[] = {
      {"ABCDEF+Helvetica-BoldOblique", "Helvetica"}, {"Arial,Bold", "Arial"},      {"Times-Roman", "Times"},
      {"ABCDEF+", "ABCDEF+"},                        {"ABCDEF+X", "X"},            {"AbCDEF+Sans-Bold", "AbCDEF+Sans"},
      {"-Leading", "-Leading"},                      {",Comma", ",Comma"},         {"ABCDEF+-Odd", "-Odd"},
      {"", ""},                                      {"Palatino", "Palatino"},
  };
  // "ABCDEF+-Odd" gives "-Odd": once the tag goes, the hyphen leads and stays.
  for (const Case& c : cases) EXPECT_EQ(velo::font_family_from_name(c.name), c.family) << c.name;
}
