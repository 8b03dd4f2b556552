// The navigation palettes in the real program under xvfb-run, driven by xdotool at the places
// their content dump gives, judged by qpdf, pdftotext, pdfinfo, pdffonts and xclip on what the
// program showed, copied and saved.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "common/page_blocks.h"
#include "common/shell.h"
#include "foundation/json.h"
#include "tools/tool_json.h"

using velowin::JsonValue;
using velotest::member;

namespace {

const std::string kNavCorpus = std::string(VELO_CORPUS_DIR);
const std::string kNavScripts = std::string(VELO_SOURCE_DIR) + "/tests/app/palettes/window";

bool nav_tools_present() {
  for (const char* tool : {"xvfb-run", "xdotool", "xclip", "qpdf", "pdftotext", "pdfinfo", "pdffonts", "/usr/bin/python3"})
    if (!testshell::tool_exists(tool)) return false;
  return true;
}

#define NAV_REQUIRE(file)                                                                                  \
  do {                                                                                                     \
    if (!nav_tools_present()) {                                                                            \
      GTEST_SKIP() << "needs xvfb-run, xdotool, xclip, qpdf and poppler-utils";                            \
    }                                                                                                      \
    if (!std::filesystem::exists(kNavCorpus + "/" + file)) {                                               \
      GTEST_SKIP() << "no ../shared/corpus/" << file;                                                      \
    }                                                                                                      \
  } while (0)

// One run of the program on a copy of a corpus file, one scenario of drive_navigation.py.
struct NavRun {
  std::string dir = testshell::temp_dir("velo-navpal-x");
  JsonValue result;
  std::string wm;  // a window manager to run under, when not empty
  int row = -1;    // the bookmark row a scenario clicks, from 0 (-1: the last)

  ~NavRun() {
    if (!::testing::Test::HasFailure()) testshell::remove_dir(dir);
  }
  std::string path(const std::string& f) const { return dir + "/" + f; }
  std::string saved() const { return path("out.pdf"); }

  // `env`: more members of the run's environment, each `"NAME":"value",`.
  void go(const std::string& file, const std::string& scenario, const std::string& verbs, bool small_thumbs = false,
          const std::string& env = "") {
    std::filesystem::create_directories(path("config/velomark"));
    std::filesystem::create_directories(path("data"));
    chmod(dir.c_str(), 0700);
    // A second run in the same folder starts from the same file, with what the first left.
    std::filesystem::copy_file(file.front() == '/' ? file : kNavCorpus + "/" + file, path("in.pdf"),
                               std::filesystem::copy_options::overwrite_existing);
    if (small_thumbs)
      testshell::spit(path("config/velomark/settings.json"), R"({"version":1,"values":{"velo_pages_thumb_size":"small"}})");
    auto q = [](const std::string& s) { return "\"" + velowin::json_escape(s) + "\""; };
    std::ofstream(path("run.json")) << "{\"program\":" << q(VELOMARK_PATH) << ",\"file\":" << q(path("in.pdf"))
                                    << ",\"content\":" << q(path("content.json")) << ",\"pages\":" << q(path("pages.json")) << ",\"result\":" << q(path("result.json"))
                                    << ",\"scenario\":" << q(scenario) << ",\"status\":" << q(path("status.json"))
                                    << (wm.empty() ? std::string() : ",\"wm\":[" + q(wm) + "]")
                                    << ",\"row\":" << row
                                    << ",\"env\":{" << env
                                    << "\"XDG_CONFIG_HOME\":" << q(path("config"))
                                    << ",\"XDG_DATA_HOME\":" << q(path("data")) << ",\"XDG_RUNTIME_DIR\":" << q(dir)
                                    << ",\"VELO_PALETTE_CONTENT_DUMP\":" << q(path("content.json"))
                                    << ",\"VELO_PAGES_DUMP\":" << q(path("pages.json"))
                                    << ",\"VELO_SAVE_ON_QUIT\":\"1\",\"VELO_SAVE_PATH\":" << q(saved())
                                    << ",\"VELO_STATE_OUT\":" << q(path("state.json"))
                                    << ",\"VELO_RUN_VERBS\":" << q(verbs) << "}}";
    const std::string cmd = "'" VELO_SOURCE_DIR "/tests/common/xvfb-run' -a -s '-screen 0 1600x1000x24 -nolisten tcp' /usr/bin/python3 " +
                            testshell::q(kNavScripts + "/drive_navigation.py") + " " + testshell::q(path("run.json")) +
                            " > " + testshell::q(path("drive.log")) + " 2>&1";
    std::system(cmd.c_str());
    result = velotest::parse_json(testshell::slurp(path("result.json")));
    EXPECT_TRUE(member(result, "ok").boolean) << testshell::slurp(path("drive.log"));
    EXPECT_TRUE(member(result, "log").items.empty()) << velowin::json_dump(member(result, "log"));
  }
  const JsonValue& before() const { return member(result, "before"); }
  const JsonValue& after() const { return member(result, "after"); }
};

JsonValue referee(const std::string& what, const std::string& pdf) {
  return velotest::parse_json(
      testshell::capture("/usr/bin/python3 " + testshell::q(kNavScripts + "/nav_referee.py") + " " + what + " " + testshell::q(pdf)));
}

std::string page_text(const std::string& pdf, int page) {
  std::string t = testshell::capture("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " " +
                                     testshell::q(pdf) + " -");
  while (!t.empty() && (t.back() == '\n' || t.back() == '\f' || t.back() == ' ')) t.pop_back();
  return t;
}

// The palette's rows as (title, depth, page) against qpdf's outline in pre-order.
void expect_rows_are_the_outline(const JsonValue& rows, const JsonValue& outline) {
  ASSERT_EQ(rows.items.size(), outline.items.size()) << velowin::json_dump(outline);
  for (std::size_t i = 0; i < rows.items.size(); ++i) {
    const JsonValue& r = rows.items[i];
    const JsonValue& o = outline.items[i];
    SCOPED_TRACE(member(o, "title").text);
    EXPECT_EQ(member(r, "title").text, member(o, "title").text);
    EXPECT_EQ(member(r, "depth").number, member(o, "depth").number);
    EXPECT_EQ(member(r, "page").number, member(o, "page").number);
  }
}

std::map<std::string, std::string> pdfinfo_of(const std::string& pdf) {
  std::map<std::string, std::string> out;
  std::istringstream in(testshell::capture("pdfinfo " + testshell::q(pdf)));
  for (std::string line; std::getline(in, line);)
    if (const std::size_t c = line.find(':'); c != std::string::npos) {
      std::size_t v = line.find_first_not_of(' ', c + 1);
      out[line.substr(0, c)] = v == std::string::npos ? "" : line.substr(v);
    }
  return out;
}

std::map<std::string, std::string> doc_entries(const JsonValue& content, const std::string& section) {
  std::map<std::string, std::string> out;
  for (const JsonValue& s : member(content, "sections").items)
    if (member(s, "title").text == section)
      for (const JsonValue& e : member(s, "entries").items) out[member(e, "label").text] = member(e, "value").text;
  return out;
}

// The copy text built from the sections the palette shows.
std::string copy_text_of(const JsonValue& content) {
  std::string out;
  for (const JsonValue& s : member(content, "sections").items) {
    if (member(s, "entries").items.empty()) continue;
    std::string title = member(s, "title").text;
    for (char& c : title)
      if (c >= 'a' && c <= 'z') c = char(c - 32);
    out += title + "\n";
    for (const JsonValue& e : member(s, "entries").items) {
      const std::string& label = member(e, "label").text;
      const std::string& value = member(e, "value").text;
      out += "  " + (label.empty() ? value : label + ": " + (value.empty() ? "\xE2\x80\x94" : value)) + "\n";
    }
    out += "\n";
  }
  return out;
}

}  // namespace

TEST(NavigationX, BookmarksAreTheOutlineAndNewAndDeleteReachTheFile) {
  NAV_REQUIRE("pdfjs/nested_outline.pdf");
  NavRun run;
  run.go("pdfjs/nested_outline.pdf", "bookmarks", "x_toggle_bookmarks_palette");
  const JsonValue original = referee("outline", run.path("in.pdf"));
  expect_rows_are_the_outline(member(run.before(), "rows"), original);
  // Items the document marks open are expanded.
  for (std::size_t i = 0; i + 1 < original.items.size(); ++i)
    if (member(original.items[i + 1], "depth").number > member(original.items[i], "depth").number) {
      EXPECT_EQ(member(member(run.before(), "rows").items[i], "expanded").boolean, member(original.items[i], "open").boolean);
    }
  // The saved file's outline is what the palette showed at the end: Zeta after the selected
  // child, the deleted child gone.
  const JsonValue saved = referee("outline", run.saved());
  expect_rows_are_the_outline(member(run.after(), "rows"), saved);
  bool zeta = false, deleted = false;
  for (const JsonValue& o : saved.items) {
    zeta = zeta || member(o, "title").text == "Zeta";
    deleted = deleted || member(o, "title").text == member(run.result, "deleted").text;
  }
  EXPECT_TRUE(zeta);
  EXPECT_FALSE(deleted);
  EXPECT_EQ(saved.items.size(), original.items.size());
}

// A bookmark whose destination fits the page shows that page whole: the view zooms, not only
// the page changes; and the pages pane marks that page as the current one.
TEST(NavigationX, ABookmarkShowsItsDestinationsView) {
  NAV_REQUIRE("pdfjs/nested_outline.pdf");
  const std::string sample = std::string(VELO_SOURCE_DIR) + "/assets/samples/sample.pdf";
  NavRun run;
  run.go(sample, "bookmark_view", "x_toggle_bookmarks_palette");
  const JsonValue& rows = member(run.before(), "rows");
  ASSERT_FALSE(rows.items.empty());
  const JsonValue& row = rows.items.back();
  ASSERT_EQ(member(row, "mode").text, "Fit");
  const JsonValue state = velotest::parse_json(testshell::slurp(run.path("state.json")));
  EXPECT_EQ(member(state, "page").number, member(row, "page").number);
  // Fit: the zoom at which the whole page as shown (pdfinfo's size and turn) just fits the view.
  const std::string n = std::to_string(int(member(row, "page").number));
  const std::string info = testshell::capture("pdfinfo -f " + n + " -l " + n + " " + testshell::q(sample));
  double w = 0, h = 0;
  int turn = 0;
  const std::size_t size_at = info.find("size:"), rot_at = info.find("rot:");
  ASSERT_TRUE(size_at != std::string::npos && rot_at != std::string::npos) << info;
  ASSERT_EQ(std::sscanf(info.c_str() + size_at, "size: %lf x %lf", &w, &h), 2);
  ASSERT_EQ(std::sscanf(info.c_str() + rot_at, "rot: %d", &turn), 1);
  if (turn % 180) std::swap(w, h);
  // The zoom fits the page with a small margin all round: no more than the exact fit, and near it.
  const double fit = 100 * std::min(member(state, "view_w").number / w, member(state, "view_h").number / h);
  EXPECT_LE(member(state, "zoom").number, fit + 0.01) << testshell::slurp(run.path("state.json"));
  EXPECT_GE(member(state, "zoom").number, 0.95 * fit) << testshell::slurp(run.path("state.json"));
  // The whole page is in the view, its top too (within the rounding of a pixel).
  EXPECT_GE(member(state, "page_top").number, -1) << testshell::slurp(run.path("state.json"));
  EXPECT_GE(member(state, "page_left").number, -1) << testshell::slurp(run.path("state.json"));
  EXPECT_LE(member(state, "page_bottom").number, member(state, "view_h").number + 1);
  EXPECT_LE(member(state, "page_right").number, member(state, "view_w").number + 1);
  EXPECT_EQ(member(member(run.result, "pages"), "current").number, member(row, "page").number)
      << velowin::json_dump(member(run.result, "pages"));
}

// A /Fit bookmark under a window manager, in every page layout: its page is wholly in the view
// (the state dump's page rectangle inside the view, whichever scroll bar the zoom brought), at
// about the largest zoom that does so, and it is the current page, also where it is the right
// page of a spread.
TEST(NavigationX, AFitBookmarkShowsItsPageWholeInEveryLayout) {
  NAV_REQUIRE("pdfjs/nested_outline.pdf");
  if (!testshell::tool_exists("openbox") || !testshell::tool_exists("xprop")) GTEST_SKIP() << "needs openbox and xprop";
  const std::string sample = std::string(VELO_SOURCE_DIR) + "/assets/samples/sample.pdf";
  const struct {
    const char* verbs;
    int row;  // sample.pdf's bookmarks: pages 1, 2 and 3 (turned), each /Fit
  } cases[] = {
      {"x_toggle_bookmarks_palette,x_set_page_display:single", 2},
      {"x_toggle_bookmarks_palette,x_set_page_display:continuous", 2},
      {"x_toggle_bookmarks_palette,x_set_page_display:facing", 1},  // the right page of 1-2
      {"x_toggle_bookmarks_palette,x_set_page_display:facing,x_toggle_facing_cover", 2},  // the right of 2-3
      {"x_toggle_bookmarks_palette,x_set_page_display:facing,x_toggle_facing_cover", 1},  // the left of 2-3
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.verbs) + " row " + std::to_string(c.row));
    NavRun run;
    run.wm = "openbox";
    run.row = c.row;
    run.go(sample, "bookmark_fit", c.verbs);
    const JsonValue& rows = member(run.before(), "rows");
    ASSERT_GT(rows.items.size(), std::size_t(c.row));
    const JsonValue& row = rows.items[std::size_t(c.row)];
    ASSERT_EQ(member(row, "mode").text, "Fit");
    const std::string dump = testshell::slurp(run.path("state.json"));
    const JsonValue state = velotest::parse_json(dump);
    EXPECT_EQ(member(state, "page").number, member(row, "page").number) << dump;
    const double left = member(state, "page_left").number, top = member(state, "page_top").number;
    const double right = member(state, "page_right").number, bottom = member(state, "page_bottom").number;
    const double view_w = member(state, "view_w").number, view_h = member(state, "view_h").number;
    EXPECT_GE(left, 0) << dump;
    EXPECT_GE(top, 0) << dump;
    EXPECT_LE(right, view_w) << dump;
    EXPECT_LE(bottom, view_h) << dump;
    // As large as fits: the page meets the view's width or height but for the margin.
    EXPECT_TRUE(right - left >= 0.95 * view_w || bottom - top >= 0.95 * view_h) << dump;
  }
}

TEST(NavigationX, DraggingPagesInThePagesPaletteAndTheOrganizeGridReordersTheFile) {
  NAV_REQUIRE("qpdf/11-pages.pdf");
  {
    NavRun run;
    run.go("qpdf/11-pages.pdf", "pages", "x_toggle_pages_palette", true);
    EXPECT_EQ(member(run.before(), "pages").number, 11);
    EXPECT_EQ(member(run.before(), "thumb_size").text, "small");
    const char* order[] = {"Original page 2", "Original page 3", "Original page 1", "Original page 4"};
    for (int p = 1; p <= 4; ++p) EXPECT_EQ(page_text(run.saved(), p), order[p - 1]) << p;
  }
  {
    NavRun run;
    run.go("qpdf/11-pages.pdf", "organize", "x_toggle_pages_palette,x_layout_organize_pages");
    EXPECT_TRUE(member(run.before(), "open").boolean);
    EXPECT_EQ(member(run.after(), "status").text, "11 pages \xC2\xB7 1 selected");
    const char* order[] = {"Original page 2", "Original page 1", "Original page 3"};
    for (int p = 1; p <= 3; ++p) EXPECT_EQ(page_text(run.saved(), p), order[p - 1]) << p;
  }
}

namespace {

// Whether the drawn cells are `page`'s (from 1) of the file as pdftoppm draws it: about as near
// to it as to any other page (small cells of two pages of text are much alike), near it, and
// about as inked (only that for a cell tinted as selected). A white sheet is none of these.
void expect_page_of(const testblocks::Blocks& shown, const std::string& pdf, int page, int pages, int width, int height,
                    const std::string& dir, bool tinted = false) {
  std::vector<testblocks::Blocks> refs;
  for (int p = 1; p <= pages; ++p) refs.push_back(testblocks::referee_page(pdf, p, width, height, dir));
  const testblocks::Blocks& own = refs[size_t(page - 1)];
  EXPECT_GE(shown.ink, 0.6 * own.ink);
  if (tinted) return;
  const double d = testblocks::distance(shown, own);
  for (int p = 1; p <= pages; ++p)
    if (p != page) {
      EXPECT_LT(d, testblocks::distance(shown, refs[size_t(p - 1)]) + 2) << "looks like page " << p;
    }
  EXPECT_LT(d, 12);
}

// The inside of the sheet the shot shows most of: between the two dark columns of its border
// (at least `width` apart), over the longest run of rows whose left margin is the page's white.
// {x, y, width, height}; width 0 when there is none.
std::array<int, 4> shown_sheet(const testpng::Image& img, int width) {
  std::vector<int> edges;
  for (int x = 0; x < img.width; ++x) {
    int dark = 0;
    for (int y = 0; y < img.height; ++y) dark += testblocks::gray_of(img.rgb(x, y)) < 80 ? 1 : 0;
    if (dark > img.height / 2) edges.push_back(x);
  }
  for (size_t i = 0; i < edges.size(); ++i)
    for (size_t j = i + 1; j < edges.size(); ++j) {
      if (edges[j] - edges[i] < width) continue;
      const int x0 = edges[i] + 2, x1 = edges[j] - 2;
      int best = 0, best_y = 0, run = 0;
      for (int y = 0; y < img.height; ++y) {
        run = testblocks::gray_of(img.rgb(x0 + 2, y)) > 250 ? run + 1 : 0;
        if (run > best) {
          best = run;
          best_y = y - run + 1;
        }
      }
      return {x0, best_y + 2, x1 - x0, best - 4};
    }
  return {0, 0, 0, 0};
}

// The page of the file (from 1) and the distance of the best place of its pdftoppm drawing, at
// `width` pixels wide, under the shown cells of `rows` pixel rows.
std::pair<int, double> nearest_page(const testblocks::Blocks& shown, int rows, const std::string& pdf, int pages,
                                    int width, const std::string& dir) {
  std::pair<int, double> best{0, 1e9};
  const int height = int(std::lround(792.0 * width / 612));
  for (int p = 1; p <= pages; ++p) {
    testblocks::referee_page(pdf, p, width, height, dir);
    const testpng::Image ref = testpng::load_png(dir + "/referee.png");
    for (int oy = 0; oy + rows <= ref.height; ++oy) {
      const double d = testblocks::distance(shown, testblocks::png_blocks(ref, 0, oy, ref.width, rows));
      if (d < best.second) best = {p, d};
    }
  }
  return best;
}

}  // namespace

// As reported: a rectangle drawn on page 1 (the editable scene is made), Organize Pages, page 14
// dragged to the front. With the grid still open, the canvas shot taken on quit (every picture
// asked landed first) shows each cell as pdftoppm draws that page of the saved file; after Done
// and five pages down, the sheet shown is the current page's, drawn from the scene.
TEST(NavigationX, AfterAMarkupAndAReorderTheGridAndThePagesAreDrawn) {
  NAV_REQUIRE("pdfjs/tracemonkey.pdf");
  if (!testshell::tool_exists("pdftoppm")) GTEST_SKIP() << "needs pdftoppm";
  auto q = [](const std::string& s) { return "\"" + velowin::json_escape(s) + "\""; };
  for (const bool grid_open : {true, false}) {
    SCOPED_TRACE(grid_open ? "the grid open" : "paged down after Done");
    NavRun run;
    run.go("pdfjs/tracemonkey.pdf", grid_open ? "reorder_grid" : "reorder", "x_layout_organize_pages", false,
           "\"VELO_TOOL_GESTURE\":\"tool_pdf_square;150,200;350,400\",\"VELO_STATUS_DUMP\":" +
               q(run.path("status.json")) + ",\"VELO_CANVAS_SHOT\":" + q(run.path("shot.png")) +
               ",\"VELO_CANVAS_SHOT_ON_QUIT\":\"1\",\"VELO_CANVAS_RECT\":" + q(run.path("canvas.json")) + ",");
    ASSERT_EQ(page_text(run.saved(), 1), page_text(run.path("in.pdf"), 14));
    const testpng::Image shot = testpng::load_png(run.path("shot.png"));
    ASSERT_GT(shot.width, 0);
    if (grid_open) {
      // The cells after the drop (on the screen in the dump) on the canvas: page 1 selected,
      // tinted.
      const JsonValue canvas = velotest::parse_json(testshell::slurp(run.path("canvas.json")));
      const int ox = int(member(canvas, "x").number), oy = int(member(canvas, "y").number);
      const JsonValue& cells = member(run.after(), "cells");
      ASSERT_EQ(cells.items.size(), 14u);
      for (size_t k = 0; k < 14; ++k) {
        SCOPED_TRACE("cell " + std::to_string(k + 1));
        const JsonValue& c = cells.items[k];
        const int x = int(c.items[0].number) - ox + 2, y = int(c.items[1].number) - oy + 2;
        const int w = int(c.items[2].number) - 4, h = int(c.items[3].number) - 4;
        ASSERT_TRUE(x >= 0 && y >= 0 && x + w <= shot.width && y + h <= shot.height);
        expect_page_of(testblocks::png_blocks(shot, x, y, w, h), run.saved(), int(k) + 1, 14, w, h, run.dir, k == 0);
      }
      continue;
    }
    // Five pages down at 100 %: pages drawn from the scene again (the grid drew the document's
    // rasters), and the sheet the canvas shows most of is the current page or the next, drawn as
    // pdftoppm draws that page of the saved file.
    EXPECT_GT(member(member(run.result, "status_after"), "scenePictures").number,
              member(member(run.result, "status_before"), "scenePictures").number);
    const int current = int(member(velotest::parse_json(testshell::slurp(run.path("state.json"))), "page").number);
    EXPECT_GE(current, 5);
    const std::array<int, 4> sheet = shown_sheet(shot, 550);
    ASSERT_GT(sheet[2], 0) << "no sheet in the shot";
    ASSERT_GT(sheet[3], 200);
    const testblocks::Blocks shown = testblocks::png_blocks(shot, sheet[0], sheet[1], sheet[2], sheet[3]);
    const auto [page, d] = nearest_page(shown, sheet[3], run.saved(), 14, sheet[2], run.dir);
    EXPECT_TRUE(page == current || page == current + 1) << "page " << page << " shown, page " << current << " current";
    EXPECT_LT(d, 12);
    EXPECT_GT(shown.ink, 0.2);
  }
}

TEST(NavigationX, DocumentInfoAgreesWithPdfinfoAndPdffontsAndCopiesItsText) {
  NAV_REQUIRE("pdfjs/tracemonkey.pdf");
  NavRun run;
  run.go("pdfjs/tracemonkey.pdf", "doc_info", "x_toggle_doc_info_palette");
  const JsonValue& content = run.before();
  const auto info = pdfinfo_of(run.path("in.pdf"));
  const auto doc = doc_entries(content, "Document");
  EXPECT_EQ(doc.at("Pages"), info.at("Pages"));
  EXPECT_EQ(doc.at("Version"), "PDF " + info.at("PDF version"));
  EXPECT_EQ(doc.at("Fast Web View").substr(0, 2) == "No", info.at("Optimized") == "no");
  EXPECT_EQ(doc.at("Tagged PDF") == "Yes", info.at("Tagged") == "yes");
  // "612 x 792 pts (letter)" against "612 × 792 pt  (...)".
  const std::string size = info.at("Page size");
  EXPECT_EQ(doc.at("Page Size").substr(0, doc.at("Page Size").find(" pt")),
            size.substr(0, size.find(" x ")) + " \xC3\x97 " + size.substr(size.find(" x ") + 3, size.find(" pts") - size.find(" x ") - 3));
  const double bytes = std::stod(info.at("File size"));
  EXPECT_EQ(doc.at("File Size"), std::to_string(long(bytes / 1024 + 0.5)) + " KB");
  EXPECT_EQ(doc_entries(content, "SECURITY").at("Encrypted"), info.at("Encrypted") == "no" ? "No" : "Yes");
  // Every font pdffonts lists for the page resources, with its emb and sub flags.
  std::set<std::string> shown;
  for (const JsonValue& f : member(content, "fonts").items)
    shown.insert(member(f, "name").text + (member(f, "embedded").boolean ? " yes" : " no") +
                 (member(f, "subset").boolean ? " yes" : " no"));
  std::istringstream fonts(testshell::capture("pdffonts " + testshell::q(run.path("in.pdf"))));
  std::string line;
  std::getline(fonts, line);
  std::getline(fonts, line);
  int listed = 0;
  for (; std::getline(fonts, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    if (w.size() < 6) continue;
    ++listed;
    const std::string key = w[0] + " " + w[w.size() - 5] + " " + w[w.size() - 4];
    EXPECT_TRUE(shown.count(key)) << key;
  }
  EXPECT_GT(listed, 0);
  EXPECT_EQ(member(run.result, "clipboard").text, copy_text_of(content));
}

TEST(NavigationX, DocumentInfoShowsEncryptionAndPermissionsAsPdfinfoDoes) {
  NAV_REQUIRE("qpdf/enc-R3,V2,O=master.pdf");
  NavRun run;
  run.go("qpdf/enc-R3,V2,O=master.pdf", "doc_info", "x_toggle_doc_info_palette");
  const auto info = pdfinfo_of(run.path("in.pdf"));
  const auto security = doc_entries(run.before(), "SECURITY");
  ASSERT_EQ(info.at("Encrypted").substr(0, 3), "yes");
  EXPECT_EQ(security.at("Encrypted").substr(0, 3), "Yes");
  const std::string flags = info.at("Encrypted");
  auto granted = [&flags](const std::string& key) { return flags.find(key + ":yes") != std::string::npos; };
  EXPECT_EQ(security.at("Printing") == "allowed", granted("print"));
  EXPECT_EQ(security.at("Copying Text or Graphics") == "allowed", granted("copy"));
  EXPECT_EQ(security.at("Adding Annotations or Signatures") == "allowed", granted("addNotes"));
  EXPECT_EQ(doc_entries(run.before(), "Document").at("Pages"), info.at("Pages"));
}

TEST(NavigationX, TagsAreTheStructureTreeAndAlternativeTextReachesTheFile) {
  NAV_REQUIRE("pdfjs/issue21346.pdf");
  NavRun run;
  run.go("pdfjs/issue21346.pdf", "tags", "x_toggle_tags_palette");
  const JsonValue tree = referee("struct", run.path("in.pdf"));
  const int count = int(member(tree, "count").number), leaves = int(member(tree, "leaves").number);
  EXPECT_EQ(member(run.before(), "summary").text,
            count == 1 ? "1 tag, " + std::to_string(leaves) + " content item(s)."
                       : std::to_string(count) + " tags, " + std::to_string(leaves) + " content items.");
  const JsonValue& marked = member(tree, "marked");
  EXPECT_EQ(member(run.before(), "tagged_line").text,
            marked.is_bool() ? (marked.boolean ? "Tagged: Yes" : "Tagged: No") : "Tagged: the file does not say");
  EXPECT_EQ(member(run.before(), "lang").text, member(tree, "lang").text);
  const JsonValue saved = referee("struct", run.saved());
  const JsonValue& alts = member(member(saved, "alts"), "/Figure");
  ASSERT_EQ(alts.items.size(), 1u) << velowin::json_dump(saved);
  EXPECT_EQ(alts.items[0].text, "Sales by region");
}

// The palettes shown when the program last ended come back at the next start with the file named
// on the command line: each shows that document (as pdfinfo and qpdf read it, and as the same
// palettes opened by hand showed it) and is checked in the Window menu.
TEST(NavigationX, PalettesShownAtTheLastEndComeBackShowingTheDocument) {
  NAV_REQUIRE("pdfjs/nested_outline.pdf");
  auto q = [](const std::string& s) { return "\"" + velowin::json_escape(s) + "\""; };
  NavRun run;
  const std::string dumps =
      "\"VELO_MENU_DUMP\":" + q(run.path("menu.json")) + ",\"VELO_PALETTES_DUMP\":" + q(run.path("palettes.json")) + ",";
  run.go("pdfjs/nested_outline.pdf", "restored", "x_toggle_doc_info_palette,x_toggle_pages_palette,x_toggle_bookmarks_palette",
         false, dumps);
  const JsonValue by_hand = run.before();
  const std::string ini = testshell::slurp(run.path("data/velomark/palettes.ini"));
  for (const char* key : {"[doc_info]", "[pages]", "[bookmarks]"}) ASSERT_NE(ini.find(key), std::string::npos) << ini;
  // The second start: no verbs, the palettes come back from palettes.ini.
  run.go("pdfjs/nested_outline.pdf", "restored", "", false, dumps);
  const JsonValue& restored = run.before();
  const auto info = pdfinfo_of(run.path("in.pdf"));
  const JsonValue outline = referee("outline", run.path("in.pdf"));
  for (const JsonValue* shown : {&by_hand, &restored}) {
    SCOPED_TRACE(shown == &restored ? "restored" : "opened by hand");
    EXPECT_EQ(doc_entries(member(*shown, "doc_info"), "Document")["Pages"], info.at("Pages"));
    EXPECT_EQ(std::to_string(int(member(member(*shown, "pages"), "pages").number)), info.at("Pages"));
    expect_rows_are_the_outline(member(member(*shown, "bookmarks"), "rows"), outline);
  }
  EXPECT_EQ(velowin::json_dump(member(member(restored, "doc_info"), "sections")),
            velowin::json_dump(member(member(by_hand, "doc_info"), "sections")));
  for (const char* toggle : {"x_toggle_doc_info_palette", "x_toggle_pages_palette", "x_toggle_bookmarks_palette"})
    EXPECT_TRUE(member(member(run.result, "checked"), toggle).boolean) << toggle;
  for (const char* key : {"doc_info", "pages", "bookmarks"})
    EXPECT_TRUE(member(member(run.result, "palettes"), key).boolean) << key;
}
