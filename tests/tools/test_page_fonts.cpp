// velotool fonts --page: one page's fonts with their programs, on a scripted page and against
// pdffonts on corpus files.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "common/corpus.h"
#include "common/pdf_builder.h"
#include "common/shell.h"
#include "foundation/json.h"
#include "tools/run_tool.h"

namespace {

using velotest::run_velotool;
using velowin::json_find_member;

// A parse error marks the test failed but does not stop it: this helper returns a value, and
// gtest's ASSERT macros work only in functions that return void.
velowin::JsonValue parse(const std::string& text) {
  velowin::JsonValue v;
  std::string err;
  EXPECT_TRUE(velowin::json_parse(text, &v, &err)) << err << "\n" << text;
  return v;
}

// The resources argument must be a whole dictionary with its own << and >>. The content stream is
// empty, so a form's font can be found only through its /Resources.
std::string form(const std::string& resources) {
  return testpdf::stream_obj("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources " + resources, "");
}

}  // namespace

TEST(VelotoolPageFonts, ScriptedPage) {
  const std::string dir = testshell::temp_dir("velotool-page-fonts");
  // With an empty name the file below would be written to the root folder, as "/fonts.pdf".
  ASSERT_FALSE(dir.empty());
  // /F1 (object 5) also appears as /F2 in form /Fm0; /D1 and /D2 are direct; /Bad's /FontFile
  // does not decrypt; forms nest nine deep, each with its own font.
  std::vector<std::string> extra = {
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      testpdf::stream_obj("/Length1 10 /Length2 40 /Length3 0",
                          "%!FontType1-1.0: Bad\n/FontName /Bad def\ncurrentfile eexec\n" + std::string(64, '\x9a')),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Bad /FontDescriptor 8 0 R >>",
      "<< /Type /FontDescriptor /Flags 32 /FontFile 6 0 R >>",
  };
  // The extra objects are numbered from 5, so the four above are 5 to 8 and form k is object 9 +
  // k. Form 0 is object 9, which the page names /Fm, and its own /Fm is object 10, form 1.
  for (int k = 0; k < 9; ++k) {
    std::string res = "<< /Font << /L << /Type /Font /Subtype /Type1 /BaseFont /Courier >>";
    if (k == 0) res += " /F2 5 0 R";
    res += " >>";
    // Form 8, object 17, ends the chain, as there is no object 18 to name.
    if (k < 8) res += " /XObject << /Fm " + std::to_string(10 + k) + " 0 R >>";
    extra.push_back(form(res + " >>"));
  }
  const std::string pdf = testpdf::one_page_pdf(
      "<< /Font << /F1 5 0 R /Bad 7 0 R /D1 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >> "
      "/D2 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >> >> /XObject << /Fm 9 0 R >> >>",
      "/Fm Do", extra);
  const std::string file = dir + "/fonts.pdf";
  std::ofstream(file, std::ios::binary) << pdf;

  const auto r = run_velotool("fonts '" + file + "' --page 1");
  ASSERT_EQ(r.exit_code, 0);
  const velowin::JsonValue v = parse(r.out);
  EXPECT_EQ(json_find_member(v, "page")->number, 1);
  std::string names;
  for (const auto& f : json_find_member(v, "fonts")->items) names += json_find_member(f, "name")->text + " ";
  // F1's object is listed once, under the page's name, so no /Fm>/F2 appears. The equal but direct
  // /D1 and /D2 are both listed. The page's fonts come first, then the forms' by depth, down to
  // eight /Fm steps: the ninth form's /L is not reported.
  EXPECT_EQ(names,
            "/Bad /D1 /D2 /F1 /Fm>/L /Fm>/Fm>/L /Fm>/Fm>/Fm>/L /Fm>/Fm>/Fm>/Fm>/L /Fm>/Fm>/Fm>/Fm>/Fm>/L "
            "/Fm>/Fm>/Fm>/Fm>/Fm>/Fm>/L /Fm>/Fm>/Fm>/Fm>/Fm>/Fm>/Fm>/L /Fm>/Fm>/Fm>/Fm>/Fm>/Fm>/Fm>/Fm>/L ");
  const auto& bad = json_find_member(v, "fonts")->items.at(0);
  EXPECT_FALSE(json_find_member(bad, "embedded")->boolean);
  EXPECT_TRUE(json_find_member(bad, "type1_unusable")->boolean);
  EXPECT_EQ(json_find_member(bad, "program_key")->text, "/FontFile");
  const auto& object = json_find_member(bad, "object")->items;
  ASSERT_EQ(object.size(), 2u);
  EXPECT_EQ(object[0].number, 7);
  // Entries 0 to 3 are the page's own fonts, so entry 4 is /Fm>/L, the first one found in a form.
  EXPECT_TRUE(json_find_member(json_find_member(v, "fonts")->items.at(4), "in_form")->boolean);
  // Four page fonts and eight form fonts make 12. /Bad is counted twice over, among the unembedded
  // and as the one unusable Type 1.
  const std::map<std::string, double> counts = {{"embedded_count", 0},    {"unembedded_count", 12},
                                                 {"type3_count", 0},       {"invalid_count", 0},
                                                 {"type1_unusable_count", 1}};
  for (const auto& [key, n] : counts) EXPECT_EQ(json_find_member(v, key.c_str())->number, n) << key;

  // A well-formed number past the last page exits with 1; a value that is no page number at all
  // exits with 2.
  EXPECT_EQ(run_velotool("fonts '" + file + "' --page 2").exit_code, 1);
  EXPECT_EQ(run_velotool("fonts '" + file + "' --page 0").exit_code, 2);
  EXPECT_EQ(run_velotool("fonts '" + file + "' --page x").exit_code, 2);
  // Without --page: the document's report as before.
  EXPECT_NE(json_find_member(parse(run_velotool("fonts '" + file + "'").out), "substitutions"), nullptr);
  testshell::remove_dir(dir);
}

// Every font of every page is embedded exactly when pdffonts says so.
TEST(VelotoolPageFonts, EmbeddedAgreesWithPdffonts) {
  VELO_REQUIRE_CORPUS();
  if (!testshell::tool_exists("pdffonts")) GTEST_SKIP() << "pdffonts is not installed";
  const struct {
    const char* file;
    int pages;
  } cases[] = {{"tracemonkey.pdf", 14}, {"sizes.pdf", 1}};
  for (const auto& c : cases) {
    const std::string path = std::string(VELO_CORPUS_DIR) + "/pdfjs/" + c.file;
    for (int page = 1; page <= c.pages; ++page) {
      // pdffonts: "<object> <generation>" -> emb column.
      std::map<std::string, bool> referee;
      std::istringstream lines(testshell::capture("pdffonts -f " + std::to_string(page) + " -l " +
                                                  std::to_string(page) + " '" + path + "' 2>/dev/null"));
      std::string line;
      for (int n = 0; std::getline(lines, line); ++n) {
        std::istringstream in(line);
        std::vector<std::string> cols;
        for (std::string col; in >> col;) cols.push_back(col);
        // The first two lines are the column titles and a rule of dashes. Columns are counted from
        // the right because a type such as "Type 1C" splits in two: in "Foo Type 1C WinAnsi yes
        // yes no 12 0" there are 9 words, emb is word 9 - 5 = 4 counting from 0, and the key is
        // "12 0". The size test also keeps the unsigned subtractions from wrapping.
        if (n < 2 || cols.size() < 7) continue;
        referee[cols[cols.size() - 2] + " " + cols.back()] = cols[cols.size() - 5] == "yes";
      }
      const auto r = run_velotool("fonts '" + path + "' --page " + std::to_string(page));
      ASSERT_EQ(r.exit_code, 0);
      std::map<std::string, bool> ours;
      const velowin::JsonValue v = parse(r.out);
      for (const auto& f : json_find_member(v, "fonts")->items) {
        const auto& o = json_find_member(f, "object")->items;
        // The cast to int matters: to_string of the double 12 gives "12.000000", which would match
        // no pdffonts key.
        ours[std::to_string(int(o.at(0).number)) + " " + std::to_string(int(o.at(1).number))] =
            json_find_member(f, "embedded")->boolean;
      }
      // Two empty maps would compare equal, so a page without fonts must fail here.
      EXPECT_FALSE(ours.empty()) << c.file << " page " << page;
      // Map equality also fails when a font is listed on one side only.
      EXPECT_EQ(ours, referee) << c.file << " page " << page;
    }
  }
}
