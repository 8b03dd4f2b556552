// velotool fontmatch and fonts: font names resolved to installed faces, and a document's
// font inventory checked against pdffonts.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>

#include "common/corpus.h"
#include "foundation/json.h"
#include "tools/run_tool.h"

namespace {

using velotest::run_velotool;

// Compares font names resolved by fontmatch with a fixed table, and the inventory printed by fonts
// with pdffonts' own. Both outputs are text taken apart here: tab-separated lines for the first,
// JSON for the second. split gives no empty piece after a final separator, so "a\nb\n" yields two
// lines, and nine requested names must yield exactly nine.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  std::istringstream in(s);
  while (std::getline(in, cur, sep)) out.push_back(cur);
  return out;
}

TEST(VelotoolSysfonts, FontmatchResolvesStandardAndWindowsNames) {
  const auto r = run_velotool(
      "fontmatch Arial 'Times New Roman' 'Courier New' Helvetica-BoldOblique Symbol ZapfDingbats "
      "Times-Italic Courier-Bold NoSuchFamilyAnywhere");
  // The run succeeds although the last name is unknown; a miss is reported in its own line, not in
  // the exit code.
  ASSERT_EQ(r.exit_code, 0);
  const auto lines = split(r.out, '\n');
  ASSERT_EQ(lines.size(), 9u) << r.out;
  struct Expect {
    const char* name;
    const char* family;
    const char* weight;
    const char* slant;
  };
  // The table holds for a system with the Liberation and URW base fonts installed. Style words in
  // a name become weight and slant: Helvetica-BoldOblique has to give family Nimbus Sans, weight
  // 700 and slant italic.
  const Expect expect[] = {
      {"Arial", "Liberation Sans", "400", "upright"},
      {"Times New Roman", "Liberation Serif", "400", "upright"},
      {"Courier New", "Liberation Mono", "400", "upright"},
      {"Helvetica-BoldOblique", "Nimbus Sans", "700", "italic"},
      {"Symbol", "Standard Symbols PS", "400", "upright"},
      {"ZapfDingbats", "D050000L", "400", "upright"},
      {"Times-Italic", "Nimbus Roman", "400", "italic"},
      {"Courier-Bold", "Nimbus Mono PS", "700", "upright"},
  };
  // Only the first eight lines have five fields. The ninth, for the unknown name, has two and is
  // checked after the loop.
  for (std::size_t i = 0; i < 8; ++i) {
    const auto f = split(lines[i], '\t');
    ASSERT_EQ(f.size(), 5u) << lines[i];
    EXPECT_EQ(f[0], expect[i].name);
    EXPECT_EQ(f[1], expect[i].family);
    EXPECT_EQ(f[2], expect[i].weight);
    EXPECT_EQ(f[3], expect[i].slant);
    // The last field is the font's file, given as an absolute path.
    EXPECT_EQ(f[4].front(), '/');
  }
  EXPECT_EQ(lines[8], "NoSuchFamilyAnywhere\tnot found");
  EXPECT_EQ(run_velotool("fontmatch").exit_code, 2);
}

TEST(VelotoolSysfonts, FontsAgreesWithPdffonts) {
  VELO_REQUIRE_CORPUS();
  const std::string file = std::string(VELO_CORPUS_DIR) + "/qpdf/form-errors.pdf";
  const auto r = run_velotool("fonts '" + file + "'");
  ASSERT_EQ(r.exit_code, 0);
  velowin::JsonValue v;
  std::string err;
  ASSERT_TRUE(velowin::json_parse(r.out, &v, &err)) << err;
  // pdffonts: name and "emb" column of every font.
  std::set<std::string> ref_embedded, ref_plain;
  if (FILE* p = popen(("pdffonts '" + file + "' 2>/dev/null").c_str(), "r")) {
    char line[1024];
    int n = 0;
    while (fgets(line, sizeof line, p)) {
      // The first two lines are the column titles and a row of dashes.
      if (++n <= 2) continue;
      std::istringstream in(line);
      std::vector<std::string> cols;
      for (std::string c; in >> c;) cols.push_back(c);
      // The "emb" column is counted from the right, because a font type such as "Type 1" takes two
      // words. Five words end a row: emb, sub, uni, object number and generation. For "F Type 1
      // Custom yes yes no 8 0" there are nine words, and index 9 - 5 = 4 is the first "yes".
      if (cols.size() < 7) continue;
      (cols[cols.size() - 5] == "yes" ? ref_embedded : ref_plain).insert(cols[0]);
    }
    pclose(p);
  }
  // If pdffonts is absent both reference sets are empty; stopping here keeps that from being
  // compared as a real result.
  ASSERT_FALSE(ref_embedded.empty());
  // Sets are used because a font is listed again for each page that uses it, while the comparison
  // needs each name once.
  std::set<std::string> embedded, plain;
  for (const auto& page : velowin::json_find_member(v, "pages")->items)
    for (const auto& f : velowin::json_find_member(page, "fonts")->items)
      (velowin::json_find_member(f, "embedded")->boolean ? embedded : plain)
          .insert(velowin::json_find_member(f, "base_font")->text);
  EXPECT_EQ(embedded, ref_embedded);
  EXPECT_EQ(plain, ref_plain);
  // Every embedded font object and its resource name is registered; substitutions name
  // installed families.
  const auto& families = velowin::json_find_member(v, "families")->items;
  EXPECT_EQ(families.size(), 4u);
  EXPECT_EQ(velowin::json_find_member(v, "registered")->number, 4);
  for (const auto& s : velowin::json_find_member(v, "substitutions")->items)
    EXPECT_FALSE(velowin::json_find_member(s, "resolved")->text.empty());
  EXPECT_NE(run_velotool("fonts /nonexistent.pdf").exit_code, 0);
}

}  // namespace
