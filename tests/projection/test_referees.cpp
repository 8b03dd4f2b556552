// The projection tried as a new user would, through velotool, against independent referees:
// xmllint on every page SVG, the id and link rules of the scene vocabulary, rsvg-convert drawing
// the SVG against pdftoppm drawing the PDF, and the sizes of baked pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>

#include "common/shell.h"
#include "foundation/json.h"
#include "projection/proxy.h"
#include "projection_test_util.h"
#include "tools/run_tool.h"

namespace {

using projtest::attr_values;
using projtest::corpus;

const char* const kMoreFiles[] = {
    "annotation-border-styles.pdf", "annotation-square-circle.pdf", "annotation-text-widget.pdf",
    "asciihexdecode.pdf",           "bigboundingbox.pdf",           "ShowText-ShadingPattern.pdf",
    "extgstate.pdf",                "firefox_logo.pdf",             "freetexts.pdf",
    "function_based_shading_cmyk.pdf", "hello_world_rotated.pdf",   "knockout_blend_multiply.pdf",
    "nonisolated_blend_smask.pdf",  "pattern_text_embedded_font.pdf", "prefilled_f1040.pdf",
    "rotated_freetexts.pdf",        "smask_alpha_bc.pdf",           "standard_fonts.pdf",
    "tiling-pattern-box.pdf",       "xobject-image.pdf",
};

bool digits(const std::string& s, size_t* i) {
  const size_t start = *i;
  while (*i < s.size() && s[*i] >= '0' && s[*i] <= '9') ++*i;
  return *i > start;
}

// ^p\d+((/f\d+_\d+)*/\d+|/a\d+)$
bool oid_well_formed(const std::string& s) {
  size_t i = 0;
  if (s.empty() || s[i++] != 'p' || !digits(s, &i)) return false;
  if (s.compare(i, 2, "/a") == 0) {
    i += 2;
    return digits(s, &i) && i == s.size();
  }
  while (s.compare(i, 2, "/f") == 0) {
    i += 2;
    if (!digits(s, &i) || i >= s.size() || s[i++] != '_' || !digits(s, &i)) return false;
  }
  if (i >= s.size() || s[i++] != '/') return false;
  return digits(s, &i) && i == s.size();
}

int page_count(const std::string& pdf) {
  FILE* p = popen(("pdfinfo '" + pdf + "' 2>/dev/null").c_str(), "r");
  if (!p) return 0;
  char line[512];
  int pages = 0;
  while (fgets(line, sizeof line, p))
    if (std::string(line).rfind("Pages:", 0) == 0) pages = std::atoi(line + 6);
  pclose(p);
  return pages;
}

class Referees : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"xmllint", "rsvg-convert", "pdftoppm", "pdfinfo", "qpdf"})
      if (!testshell::tool_exists(tool)) GTEST_SKIP() << tool << " is not installed";
    dir_ = testshell::temp_dir("projection-referees");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { testshell::remove_dir(dir_); }

  // The standalone SVG of one page (counted from 1); empty on failure.
  std::string project(const std::string& pdf, int page, const std::string& options, const std::string& out) {
    const auto r = velotest::run_velotool("project '" + pdf + "' --page " + std::to_string(page) + " " + options +
                                          " -o '" + out + "'");
    std::string svg;
    if (r.exit_code != 0 || !testshell::read_file(out, &svg)) return {};
    return svg;
  }

  // Every rule of the vocabulary that a page SVG must keep.
  void check_page_svg(const std::string& label, const std::string& path, const std::string& svg) {
    SCOPED_TRACE(label);
    EXPECT_TRUE(projtest::run("xmllint --noout '" + path + "'"));
    std::set<std::string> nids;
    for (const std::string& nid : attr_values(svg, "data-lumo-nid")) EXPECT_TRUE(nids.insert(nid).second) << nid;
    const size_t defs_end = svg.find("</defs>");
    ASSERT_NE(defs_end, std::string::npos);
    std::set<std::string> clips;
    const std::string defs = svg.substr(0, defs_end);
    for (size_t at = defs.find("<clipPath id=\""); at != std::string::npos; at = defs.find("<clipPath id=\"", at + 1)) {
      const size_t start = at + 14;
      clips.insert(defs.substr(start, defs.find('"', start) - start));
    }
    for (size_t at = svg.find("url(#"); at != std::string::npos; at = svg.find("url(#", at + 1)) {
      const std::string id = svg.substr(at + 5, svg.find(')', at) - at - 5);
      EXPECT_TRUE(clips.count(id)) << id;
    }
    for (const std::string& oid : attr_values(svg, "data-pdf-oid")) EXPECT_TRUE(oid_well_formed(oid)) << oid;
  }

  std::string dir_;
};

}  // namespace

TEST(RefereeRules, ObjectIdPattern) {
  for (const char* good : {"p0/12", "p3/a0", "p0/f34_0/5", "p0/f34_0/f51_0/2"}) EXPECT_TRUE(oid_well_formed(good)) << good;
  for (const char* bad : {"p0", "p0/", "p0/a", "q0/1", "p0/f34/5", "p0/f34_0", "p0/1/2", "p0/a1/2", "p/1", "p0/1x"})
    EXPECT_FALSE(oid_well_formed(bad)) << bad;
}

TEST_F(Referees, EveryPageOfTheCorpusFilesKeepsTheVocabulary) {
  if (!projtest::corpus_present()) GTEST_SKIP() << "the shared corpus is absent";
  std::vector<std::string> files = {"tracemonkey.pdf"};
  files.insert(files.end(), std::begin(kMoreFiles), std::end(kMoreFiles));
  int pages_checked = 0;
  for (const std::string& name : files) {
    const int pages = page_count(corpus(name));
    ASSERT_GT(pages, 0) << name;
    for (int page = 1; page <= pages; ++page) {
      const std::string out = dir_ + "/page.svg";
      const std::string svg = project(corpus(name), page, "", out);
      ASSERT_FALSE(svg.empty()) << name << " page " << page;
      check_page_svg(name + " page " + std::to_string(page), out, svg);
      ++pages_checked;
    }
  }
  EXPECT_GE(pages_checked, 40);
}

// rsvg-convert at zoom 2 of the page with its pictures inlined at scale 2, against pdftoppm at
// 144 dpi: at most 3/255 per channel on average.
TEST_F(Referees, DrawnSvgMatchesThePdf) {
  const std::string fixture = dir_ + "/vector.pdf";
  ASSERT_TRUE(projtest::run("python3 '" VELO_SOURCE_DIR "/tests/projection/fixtures/make_vector_pages.py' '" +
                            fixture + "'"));
  std::vector<std::pair<std::string, int>> pages;
  for (int p = 1; p <= 4; ++p) pages.emplace_back(fixture, p);
  if (projtest::corpus_present()) {
    for (const char* name : {"hello_world_rotated.pdf", "smask_alpha_bc.pdf", "xobject-image.pdf"})
      for (int p = 1; p <= page_count(corpus(name)); ++p) pages.emplace_back(corpus(name), p);
  }
  for (const auto& [pdf, page] : pages) {
    const std::string name = pdf.substr(pdf.rfind('/') + 1), label = name + " page " + std::to_string(page);
    const std::string n = std::to_string(page);
    SCOPED_TRACE(label);
    const std::string svg_path = dir_ + "/p.svg";
    ASSERT_FALSE(project(pdf, page, "--live-text off --inline-pictures 2", svg_path).empty());
    ASSERT_TRUE(projtest::run("rsvg-convert -z 2 '" + svg_path + "' -o '" + dir_ + "/svg.png'"));
    ASSERT_TRUE(projtest::run("pdftoppm -r 144 -png -singlefile -f " + n + " -l " + n + " '" + pdf + "' '" + dir_ +
                              "/pdf' 2>/dev/null"));
    projtest::Picture svg, referee;
    ASSERT_TRUE(projtest::load_picture(dir_ + "/svg.png", &svg));
    ASSERT_TRUE(projtest::load_picture(dir_ + "/pdf.png", &referee));
    if (name == "xobject-image.pdf") {
      // Its JPEG holds one pixel for a 200 x 100 image: pdftoppm draws nothing, MuPDF black, the
      // interpreter stretches the pixel (red). The pictures are the interpreter's; the SVG must
      // draw what the interpreter draws, and the interpreter's disagreement with pdftoppm is shown.
      ASSERT_EQ(velotest::run_velotool("render '" + pdf + "' --page " + n + " --dpi 144 -o '" + dir_ + "/engine.png'")
                    .exit_code,
                0);
      projtest::Picture engine;
      ASSERT_TRUE(projtest::load_picture(dir_ + "/engine.png", &engine));
      EXPECT_GT(projtest::mean_difference(engine, referee), 3.0);
      referee = engine;
    }
    if (name == "smask_alpha_bc.pdf" && testshell::tool_exists("mutool")) {
      // Its soft mask is /Alpha with a /BC: pdftoppm paints the backdrop colour into the mask and
      // shows the whole square, MuPDF (and the interpreter) only the group's square.
      ASSERT_TRUE(projtest::run("mutool draw -q -r 144 -o '" + dir_ + "/mu.png' '" + pdf + "' " + n + " 2>/dev/null"));
      ASSERT_TRUE(projtest::load_picture(dir_ + "/mu.png", &referee));
    }
    const double diff = projtest::mean_difference(svg, referee);
    EXPECT_GE(diff, 0) << svg.width << "x" << svg.height << " against " << referee.width << "x" << referee.height;
    EXPECT_LE(diff, 3.0);
    std::printf("  %s: mean difference %.3f / 255\n", label.c_str(), diff);
  }
}

// Every baked object of the fixture and the named files bakes to its rectangle at scale 2, and
// the margin around what it paints stays transparent.
TEST_F(Referees, BakedPicturesHaveTheirRectangleSize) {
  const std::string fixture = dir_ + "/vector.pdf";
  ASSERT_TRUE(projtest::run("python3 '" VELO_SOURCE_DIR "/tests/projection/fixtures/make_vector_pages.py' '" +
                            fixture + "'"));
  std::vector<std::string> pdfs = {fixture};
  if (projtest::corpus_present())
    for (const char* name : {"hello_world_rotated.pdf", "smask_alpha_bc.pdf", "xobject-image.pdf", "tracemonkey.pdf"})
      pdfs.push_back(corpus(name));
  int baked = 0, bordered = 0;
  for (const std::string& pdf : pdfs) {
    for (int page = 1, pages = page_count(pdf); page <= pages; ++page) {
      const auto listing = velotest::run_velotool("project '" + pdf + "' --page " + std::to_string(page) + " --objects");
      ASSERT_EQ(listing.exit_code, 0);
      velowin::JsonValue root;
      ASSERT_TRUE(velowin::json_parse(listing.out, &root, nullptr)) << listing.out;
      const velowin::JsonValue* objects = velowin::json_find_member(root, "objects");
      ASSERT_TRUE(objects && objects->is_array());
      std::string svg;
      ASSERT_FALSE((svg = project(pdf, page, "", dir_ + "/page.svg")).empty());
      const double page_w = std::stod(attr_values(svg, "width")[0]), page_h = std::stod(attr_values(svg, "height")[0]);
      for (const velowin::JsonValue& o : objects->items) {
        if (velowin::json_find_member(o, "element")->text != "baked") continue;
        const std::string oid = velowin::json_find_member(o, "oid")->text;
        const auto& box = velowin::json_find_member(o, "box")->items;
        SCOPED_TRACE(pdf + " " + oid);
        const auto r = velotest::run_velotool("bake '" + pdf + "' --oid " + oid + " --scale 2 -o '" + dir_ + "/b.png'");
        ASSERT_EQ(r.exit_code, 0);
        projtest::Picture pic;
        ASSERT_TRUE(projtest::load_picture(dir_ + "/b.png", &pic));
        EXPECT_EQ(pic.width, static_cast<int>(std::ceil(box[2].number * 2)));
        EXPECT_EQ(pic.height, static_cast<int>(std::ceil(box[3].number * 2)));
        ++baked;
        // A rectangle clear of the page's edges has its margin of 4 units left transparent.
        const double x = box[0].number, y = box[1].number, w = box[2].number, h = box[3].number;
        if (x > 0 && y > 0 && x + w < page_w && y + h < page_h) {
          ++bordered;
          bool clear = true;
          for (int i = 0; i < pic.width && clear; ++i)
            clear = pic.bgra[i * 4 + 3] == 0 && pic.bgra[((pic.height - 1) * pic.width + i) * 4 + 3] == 0;
          for (int j = 0; j < pic.height && clear; ++j)
            clear = pic.bgra[j * pic.width * 4 + 3] == 0 && pic.bgra[(j * pic.width + pic.width - 1) * 4 + 3] == 0;
          EXPECT_TRUE(clear);
        }
      }
    }
  }
  // The scripted fixture alone bakes two; the corpus files add more.
  EXPECT_GT(baked, projtest::corpus_present() ? 5 : 1);
  EXPECT_GT(bordered, 0);
  std::printf("  %d baked pictures, %d with a clear margin checked\n", baked, bordered);
}

// A 28-page document materialised page by page with a budget of 24 keeps the last 24 pages in
// full; a layout change keeps each resident page's text apart from its opening tag.
TEST_F(Referees, TwentyEightPagesWithABudgetOfTwentyFour) {
  if (!projtest::corpus_present()) GTEST_SKIP() << "the shared corpus is absent";
  const std::string joined = dir_ + "/joined.pdf";
  ASSERT_TRUE(projtest::run("qpdf --empty --pages '" + corpus("tracemonkey.pdf") + "' '" + corpus("tracemonkey.pdf") +
                            "' -- '" + joined + "'"));
  std::string list;
  for (int p = 1; p <= 25; ++p) list += (p > 1 ? "," : "") + std::to_string(p);
  auto svg_of = [&](const std::string& layout) {
    const auto r = velotest::run_velotool("project '" + joined + "' --document --budget 24 --materialize " + list +
                                          " --layout " + layout + " -o '" + dir_ + "/doc.svg'");
    std::string svg;
    EXPECT_EQ(r.exit_code, 0);
    testshell::read_file(dir_ + "/doc.svg", &svg);
    return svg;
  };
  const std::string column = svg_of("column");
  auto group = [](const std::string& svg, int page) {
    const size_t at = svg.find("data-pdf-page=\"p" + std::to_string(page) + "\"");
    const size_t start = svg.rfind("  <g", at);
    return svg.substr(start, svg.find("\n  </g>\n", start) + 8 - start);
  };
  auto in_full = [&](const std::string& svg, int page) {
    const std::string g = group(svg, page);
    return g.find("<path") != std::string::npos || g.find("<text ") != std::string::npos;
  };
  EXPECT_EQ(projtest::count_of(column, "class=\"lumo-pdf-page\""), 28u);
  EXPECT_FALSE(in_full(column, 0));
  for (int p = 1; p <= 24; ++p) EXPECT_TRUE(in_full(column, p)) << p;
  for (int p = 25; p < 28; ++p) EXPECT_FALSE(in_full(column, p)) << p;
  const std::string facing = svg_of("facing");
  for (int p = 1; p <= 24; ++p) {
    const std::string a = group(column, p), b = group(facing, p);
    EXPECT_EQ(a.substr(a.find(">\n")), b.substr(b.find(">\n"))) << p;
  }
  // Adoption: the resident pages of the column move into a facing layout without projecting.
  std::string bytes;
  ASSERT_TRUE(testshell::read_file(joined, &bytes));
  auto doc = projtest::open_bytes(bytes);
  auto col = pdfp::make_proxy(*doc, 1, 24, pdfp::kLayoutColumn, 6);
  std::vector<int32_t> first25;
  for (int p = 0; p < 25; ++p) first25.push_back(p);
  pdfp::reproject_pages(*col, first25);
  EXPECT_EQ(pdfp::proxy_svg(*col), column);
  auto face = pdfp::make_proxy(*doc, 1, 24, pdfp::kLayoutFacing, 6);
  pdfp::adopt_resident(*face, *col);
  EXPECT_EQ(pdfp::proxy_svg(*face), facing);
}
