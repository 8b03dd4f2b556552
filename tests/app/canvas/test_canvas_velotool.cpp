// velotool canvas as a new user drives it: real files, the shot against mutool and pdftoppm, a
// fixture of mixed page sizes laid out in every display, the hand tool, paging through a long
// file, and find against pdftotext.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "common/corpus.h"
#include "common/json_file.h"
#include "common/pdf_builder.h"
#include "common/png_image.h"
#include "common/shell.h"
#include "foundation/image_codec.h"
#include "foundation/json.h"

using velowin::JsonValue;

namespace {

using testpng::Image;
using testpng::load_png;
using testpng::psnr;

// Runs the velotool canvas command on a PDF with a JSON script of events, then checks its exit
// status, its JSON report and any screenshot it wrote. Each test makes a temporary directory,
// calls canvas() with a script and reads the results by position, because entry n of the reported
// events answers event n of the script. Expected values come from hand arithmetic on page sizes or
// from other PDF tools. A new process starts for each run, so no view state carries over and a
// script must set up its own display, zoom and scroll.
struct CanvasRun {
  // Starts at -1 so that a run which never sets a status cannot pass for exit code 0.
  int status = -1;
  JsonValue json;
};

// The script goes through a file, the report comes back on standard output. extra is pasted into
// the command unquoted so that it can hold several arguments, so callers quote the paths inside it
// themselves.
CanvasRun canvas(const std::string& dir, const std::string& pdf, const std::string& script,
                 const std::string& extra = "") {
  // Every call in one directory overwrites the same script file, so runs that share a directory
  // must follow one another.
  const std::string path = dir + "/script.json";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // script before the tool starts.
  std::ofstream(path) << script;
  CanvasRun run;
  const std::string out = testshell::capture(std::string("'") + VELOTOOL_PATH + "' canvas '" + pdf + "' '" + path +
                                                 "' " + extra + " 2>/dev/null",
                                             &run.status);
  std::string error;
  // The parse result is not checked here: a run that is meant to fail may print no report. Tests
  // that read the JSON look at the status or at the number of entries.
  velowin::json_parse(out, &run.json, &error);
  return run;
}

using testshell::at;

const std::string kTrace = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");

}  // namespace

TEST(CanvasVelotool, TracemonkeyAtZoom150MatchesTheReferees) {
  VELO_REQUIRE_CORPUS();
  if (!testshell::tool_exists("mutool") || !testshell::tool_exists("pdftoppm")) GTEST_SKIP() << "no mutool or pdftoppm";
  const std::string dir = testshell::temp_dir("velo-canvas");
  const CanvasRun run = canvas(dir, kTrace, R"({"events":[{"ev":"zoom","percent":150},{"ev":"state"}]})",
                               "--shot '" + dir + "/shot.png'");
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(at(run.json, "backend").text, "bitmap");
  // Entry 0 answers the zoom event and entry 1 the state event, the one that carries the view.
  const JsonValue& view = at(at(run.json, "events").items[1], "view");
  // 612 x 792 at 150 % in a column: content 950 wide, page 1 at (16, 16), centred in 1200.
  EXPECT_EQ(at(view, "content").items[0].number, 950);
  // (1200 - 950) / 2 = 125, so the page's left edge is at 125 + 16 = 141 in the window. At 918
  // wide it ends at 1059. The pixel probes below rest on these two numbers.
  EXPECT_EQ(at(view, "origin").items[0].number, 125);
  const Image shot = load_png(dir + "/shot.png");
  ASSERT_EQ(shot.width, 1200);
  ASSERT_EQ(shot.height, 900);
  EXPECT_EQ(shot.rgb(5, 5), 0xF0F0F0u);
  EXPECT_EQ(shot.rgb(138, 500), 0xF0F0F0u);
  // The border may fall on either side of the edge at 141, so the darker of the two pixels counts.
  EXPECT_EQ(std::min(shot.rgb(140, 500), shot.rgb(141, 500)), 0x000000u);  // border on the left edge
  EXPECT_EQ(shot.rgb(1060, 500), 0xD4D4D4u);  // shadow right of the page
  EXPECT_EQ(shot.rgb(1060, 17), 0xF0F0F0u);   // the shadow starts 2 lower
  EXPECT_EQ(shot.rgb(500, 8), 0xF0F0F0u);
  EXPECT_EQ(shot.rgb(500, 20), 0xFFFFFFu);

  // 108 dpi is 72 * 1.5, the scale of 150 % zoom, so the references come out 612 * 1.5 = 918 wide
  // and can be compared pixel for pixel.
  ASSERT_EQ(std::system(("mutool draw -q -r 108 -o '" + dir + "/mu.png' '" + kTrace + "' 1 2>/dev/null").c_str()), 0);
  ASSERT_EQ(std::system(("pdftoppm -png -r 108 -f 1 -l 1 -singlefile '" + kTrace + "' '" + dir + "/pp'").c_str()), 0);
  const Image mu = load_png(dir + "/mu.png"), pp = load_png(dir + "/pp.png");
  ASSERT_EQ(mu.width, 918);
  ASSERT_EQ(pp.width, 918);
  // The part of the page in the viewport, inside the border: page pixels (2..916, 2..882).
  const double peers = psnr(mu, 2, 2, pp, 2, 2, 914, 880);
  // The page starts at (141, 16) in the shot, hence the offsets. The area is 880 high because the
  // last row, 16 + 882 = 898, must stay inside the 900 high window.
  const double ours = psnr(shot, 141 + 2, 16 + 2, pp, 2, 2, 914, 880);
  std::printf("PSNR against pdftoppm: velotool canvas %.2f dB, mutool %.2f dB\n", ours, peers);
  // The yardstick is how well two independent renderers agree with each other on this page, since
  // no two match exactly. The canvas may fall at most 3 dB below that.
  EXPECT_GT(ours, peers - 3) << "ours " << ours << " dB, mutool " << peers << " dB against pdftoppm";

  // With rulers the page moves right and down by half the strips, and no page lies under them.
  const CanvasRun ruled = canvas(dir, kTrace, R"({"events":[{"ev":"zoom","percent":150},{"ev":"view","rulers":true}]})",
                                 "--shot '" + dir + "/ruled.png'");
  ASSERT_EQ(ruled.status, 0);
  const Image r = load_png(dir + "/ruled.png");
  ASSERT_EQ(r.width, 1200);
  // The strips take 16 pixels, leaving 1184 in width: 16 + (1184 - 950) / 2 + 16 = 149 is the new
  // left edge, against 141 without rulers.
  EXPECT_EQ(std::min(r.rgb(148, 500), r.rgb(149, 500)), 0x000000u);
  EXPECT_EQ(r.rgb(146, 500), 0xF0F0F0u);
  EXPECT_EQ(r.rgb(600, 30), 0xF0F0F0u);
  EXPECT_EQ(r.rgb(600, 34), 0xFFFFFFu);
  for (int y = 0; y < 900; ++y)
    for (int x = 0; x < 1200; ++x)
      if (x < 16 || y < 16) {
        // White is the paper colour, so a white pixel in the strips would be page showing through.
        // The fatal form stops at the first one instead of reporting thousands.
        ASSERT_NE(r.rgb(x, y), 0xFFFFFFu) << x << "," << y;
      }
  testshell::remove_dir(dir);
}

TEST(CanvasVelotool, MixedPageSizesInEveryDisplay) {
  const std::string dir = testshell::temp_dir("velo-canvas");
  // Five page sizes, the fourth turned by /Rotate 90.
  const struct {
    double w, h;
    int rotate;
  } sizes[] = {{612, 792, 0}, {300, 400, 0}, {842, 595, 0}, {612, 792, 90}, {200, 300, 0}};
  // Object numbers are positions in this list plus one. The second entry is a placeholder for the
  // page tree, object 2, which can be written only when the list of kids is complete.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (int i = 0; i < 5; ++i) {
    // Each page takes two objects, the page and then its content stream: page index 3 is object 9
    // with its contents in object 10.
    const int obj = 3 + 2 * i;
    kids += std::to_string(obj) + " 0 R ";
    char box[160];
    std::snprintf(box, sizeof box, "[0 0 %g %g] /Rotate %d", sizes[i].w, sizes[i].h, sizes[i].rotate);
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox " + std::string(box) + " /Contents " +
                      std::to_string(obj + 1) + " 0 R /Resources << >> >>");
    objects.push_back(testpdf::stream_obj("", "0 0 1 rg 10 10 50 50 re f"));
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count 5 >>";
  const std::string pdf = dir + "/sizes.pdf";
  std::ofstream(pdf, std::ios::binary) << testpdf::make_pdf(objects);

  for (const char* mode : {"continuous", "facing"}) {
    for (bool cover : {false, true}) {
      // The cover setting is tried only with facing pages, which leaves six combinations of mode,
      // cover and zoom.
      if (std::string(mode) == "continuous" && cover) continue;
      for (double zoom : {50.0, 175.0}) {
        SCOPED_TRACE(testing::Message() << mode << (cover ? " cover " : " ") << zoom);
        char script[512];
        std::snprintf(script, sizeof script,
                      R"({"events":[{"ev":"display","mode":"%s","cover":%s},{"ev":"zoom","percent":%g},)"
                      R"({"ev":"scroll","to":[20,30]},{"ev":"state"}]})",
                      mode, cover ? "true" : "false", zoom);
        const CanvasRun run = canvas(dir, pdf, script);
        ASSERT_EQ(run.status, 0);
        const JsonValue& view = at(at(run.json, "events").items[3], "view");
        const auto& placements = at(view, "placements").items;
        const auto& bands = at(view, "bands").items;
        // Fatal, because the loops below index five placements without further checks.
        ASSERT_EQ(placements.size(), 5u);
        // The rules by hand: 16 margin, rows 12 apart, facing pages 6 apart, rotation swaps.
        const double s = zoom / 100;
        // Expected page rectangles as left, top, right, bottom in content pixels, before the
        // origin is added.
        std::vector<std::array<double, 4>> want;
        const bool facing = std::string(mode) == "facing";
        double top = 16, widest = 0;
        std::vector<std::array<double, 2>> dims;
        // A quarter turn swaps width and height: the fourth page at 50 % is 396 x 306, not 306 x
        // 396.
        for (const auto& p : sizes) dims.push_back(p.rotate ? std::array<double, 2>{p.h * s, p.w * s}
                                                            : std::array<double, 2>{p.w * s, p.h * s});
        if (!facing) {
          // The widest page must be known before any page can be centred, so this takes a pass of
          // its own.
          for (const auto& d : dims) widest = std::max(widest, d[0]);
          for (const auto& d : dims) {
            // The content is the widest page plus a margin on both sides. At 50 % the widest is
            // 421, so the 150 wide second page starts at (421 + 32 - 150) / 2 = 151.5.
            const double x0 = (widest + 32 - d[0]) / 2;
            want.push_back({x0, top, x0 + d[0], top + d[1]});
            top += d[1] + 12;
          }
        } else {
          size_t i = 0;
          // With a cover, page 1 has a row to itself and the pairs are 2-3 and 4-5. Without one
          // they are 1-2 and 3-4, and page 5 is left alone.
          if (cover) {
            want.push_back({16, top, 16 + dims[0][0], top + dims[0][1]});
            top += dims[0][1] + 12;
            i = 1;
          }
          for (; i < dims.size(); i += 2) {
            double h = dims[i][1];
            want.push_back({16, top, 16 + dims[i][0], top + dims[i][1]});
            if (i + 1 < dims.size()) {
              // The right page begins after the left page's own width, not at a common spine: at
              // 50 % page 2 starts at 16 + 306 + 6 = 328.
              const double x = 16 + dims[i][0] + 6;
              want.push_back({x, top, x + dims[i + 1][0], top + dims[i + 1][1]});
              // The taller page sets the row height. Pages 1 and 2 at 50 % are 396 and 200 high,
              // so the next row starts at 16 + 396 + 12 = 424.
              h = std::max(h, dims[i + 1][1]);
            }
            top += h + 12;
          }
        }
        std::vector<std::string> map_points;
        for (size_t i = 0; i < 5; ++i) {
          const auto& rect = at(placements[i], "rect").items;
          for (int k = 0; k < 4; ++k) EXPECT_NEAR(rect[size_t(k)].number, want[i][size_t(k)], 1e-3) << "page " << i + 1;
          // Bands measure the pages in points (as rotated).
          const auto& band = at(bands[i], "rect").items;
          // A band holds width and height in its last two places, while a placement holds its
          // right and bottom edges. Dividing by the scale takes the zoom back out.
          EXPECT_NEAR(band[2].number, dims[i][0] / s, 1e-6);
          EXPECT_NEAR(band[3].number, dims[i][1] / s, 1e-6);
          // The origin shifts content pixels to view pixels, which is what the map event takes. It
          // is read from the run because it depends on the scroll.
          const double ox = at(view, "origin").items[0].number, oy = at(view, "origin").items[1].number;
          // Inside the page: the document lays facing pages edge to edge, so an edge point is on
          // both bands and maps to the first.
          for (double f : {0.02, 0.37, 0.98}) {
            // Three points on each page's diagonal, 15 in all. The fractions stay clear of 0 and 1
            // so that no point sits on a page edge.
            char point[96];
            std::snprintf(point, sizeof point, "[%.6f,%.6f]", rect[0].number + ox + f * (rect[2].number - rect[0].number),
                          rect[1].number + oy + f * (rect[3].number - rect[1].number));
            map_points.push_back(point);
          }
        }
        // View -> document -> view returns every point on a page.
        std::string view_list = "[";
        for (size_t i = 0; i < map_points.size(); ++i) view_list += (i ? "," : "") + map_points[i];
        view_list += "]";
        char map_script[4096];
        std::snprintf(map_script, sizeof map_script,
                      R"({"events":[{"ev":"display","mode":"%s","cover":%s},{"ev":"zoom","percent":%g},)"
                      R"({"ev":"scroll","to":[20,30]},{"ev":"map","view":%s}]})",
                      mode, cover ? "true" : "false", zoom, view_list.c_str());
        // The display, zoom and scroll events are the same as in the first run, as the points were
        // computed from that view.
        const CanvasRun mapped = canvas(dir, pdf, map_script);
        ASSERT_EQ(mapped.status, 0);
        const auto& docs = at(at(mapped.json, "events").items[3], "doc").items;
        ASSERT_EQ(docs.size(), map_points.size());
        std::string doc_list = "[";
        for (size_t i = 0; i < docs.size(); ++i) {
          char point[96];
          // Nine decimals keep the rounding of the text far below the 1e-3 allowed after the way
          // back.
          std::snprintf(point, sizeof point, "%s[%.9f,%.9f]", i ? "," : "", docs[i].items[0].number, docs[i].items[1].number);
          doc_list += point;
        }
        doc_list += "]";
        std::snprintf(map_script, sizeof map_script,
                      R"({"events":[{"ev":"display","mode":"%s","cover":%s},{"ev":"zoom","percent":%g},)"
                      R"({"ev":"scroll","to":[20,30]},{"ev":"map","doc":%s}]})",
                      mode, cover ? "true" : "false", zoom, doc_list.c_str());
        const CanvasRun back = canvas(dir, pdf, map_script);
        const auto& views = at(at(back.json, "events").items[3], "view").items;
        ASSERT_EQ(views.size(), map_points.size());
        JsonValue original;
        std::string error;
        // The points are read back from the text that was sent, so the comparison uses the same
        // rounded values the tool received.
        velowin::json_parse(view_list, &original, &error);
        for (size_t i = 0; i < views.size(); ++i) {
          EXPECT_NEAR(views[i].items[0].number, original.items[i].items[0].number, 1e-3) << i;
          EXPECT_NEAR(views[i].items[1].number, original.items[i].items[1].number, 1e-3) << i;
        }
      }
    }
  }
  testshell::remove_dir(dir);
}

TEST(CanvasVelotool, HandToolWheelZoomAndPaging) {
  VELO_REQUIRE_CORPUS();
  const std::string dir = testshell::temp_dir("velo-canvas");
  // The checks below address events by index: states at 1, 3, 5, 9, 11, 13, 16 and 19, maps at 6
  // and 8. An event added in the middle shifts all that follow.
  const CanvasRun run = canvas(dir, kTrace,
                               R"({"events":[{"ev":"view","width":1000,"height":800},{"ev":"state"},)"
                               R"({"ev":"drag","path":[[500,600],[500,300]]},{"ev":"state"},)"
                               R"({"ev":"wheel","x":500,"y":400,"delta":-120},{"ev":"state"},)"
                               R"({"ev":"map","view":[[500,400]]},)"
                               R"({"ev":"wheel","x":500,"y":400,"delta":120,"mods":["ctrl"]},{"ev":"map","view":[[500,400]]},{"ev":"state"},)"
                               R"({"ev":"wheel","x":500,"y":400,"delta":-120,"mods":["ctrl"]},{"ev":"state"},)"
                               R"({"ev":"key","key":"PageDown"},{"ev":"state"},)"
                               R"({"ev":"display","mode":"continuous"},{"ev":"go","page":5},{"ev":"state"},)"
                               R"({"ev":"key","key":"PageDown"},{"ev":"key","key":"PageDown"},{"ev":"state"}]})");
  ASSERT_EQ(run.status, 0);
  const auto& ev = at(run.json, "events").items;
  // These three helpers work only for indices of state events, which carry a view.
  auto scroll_y = [&](size_t i) { return at(at(ev[i], "view"), "scroll").items[1].number; };
  auto zoom = [&](size_t i) { return at(at(ev[i], "view"), "zoom").number; };
  auto page = [&](size_t i) { return at(at(ev[i], "view"), "page").number; };
  EXPECT_FALSE(at(ev[2], "taken").boolean);  // the hand tool leaves the press to the canvas
  // The pointer moves up from 600 to 300, so the content follows it and the scroll position grows
  // by 300.
  EXPECT_DOUBLE_EQ(scroll_y(3) - scroll_y(1), 300);  // the drag pans by its length
  EXPECT_DOUBLE_EQ(scroll_y(5) - scroll_y(3), 48);   // one notch: three lines of 16
  EXPECT_NEAR(zoom(9), 110, 1e-9);
  const auto& before = at(ev[6], "doc").items[0].items;
  const auto& after = at(ev[8], "doc").items[0].items;
  EXPECT_NEAR(after[0].number, before[0].number, 1e-3);  // the document point stays under the pointer
  EXPECT_NEAR(after[1].number, before[1].number, 1e-3);
  // One notch back undoes one notch forward, 110 to 100, so the paging below is measured at 100 %.
  EXPECT_NEAR(zoom(11), 100, 1e-9);
  EXPECT_NEAR(scroll_y(13) - scroll_y(11), 720, 1e-9);  // 90 % of 800
  EXPECT_EQ(page(16), 5);
  // Two presses of 720 each.
  EXPECT_NEAR(scroll_y(19) - scroll_y(16), 1440, 1e-9);
  // At 100 % the pages repeat every 792 + 12 = 804 pixels, so page 7 runs from 16 + 6 * 804 = 4840
  // to 5632. The middle of the view, 5056, falls inside it.
  EXPECT_EQ(page(19), 7);  // the current page follows: 3216 + 1440 + 400 lies nearest page 7
  EXPECT_TRUE(at(run.json, "alerts").items.empty());
  testshell::remove_dir(dir);
}

TEST(CanvasVelotool, PagingThroughSixtyPagesKeepsAtMost32Pictures) {
  const std::string dir = testshell::temp_dir("velo-canvas");
  std::vector<std::string> resources, contents;
  for (int i = 0; i < 60; ++i) {
    resources.push_back("<< >>");
    // Each page gets a rectangle of a different width, so no two pages have the same contents.
    contents.push_back("0 0 0 rg 100 100 " + std::to_string(100 + i * 5) + " 200 re f");
  }
  const std::string pdf = dir + "/sixty.pdf";
  std::ofstream(pdf, std::ios::binary) << testpdf::pages_pdf(resources, contents);
  std::string script = R"({"events":[{"ev":"display","mode":"continuous"},{"ev":"zoom","percent":50})";
  for (int i = 0; i < 45; ++i) script += R"(,{"ev":"key","key":"PageDown"})";
  script += R"(,{"ev":"state"}]})";
  const CanvasRun run = canvas(dir, pdf, script);
  ASSERT_EQ(run.status, 0);
  const JsonValue& cache = at(run.json, "cache");
  // The limit means something only together with the next check: at least 40 recordings show that
  // the run handled more pages than the 32 pictures it may hold.
  EXPECT_LE(at(cache, "pictures").number, 32);
  EXPECT_GE(at(cache, "recordings").number, 40);
  EXPECT_GE(at(at(at(run.json, "events").items.back(), "view"), "page").number, 59);  // the end of the file
  testshell::remove_dir(dir);
}

TEST(CanvasVelotool, FindTintsItsBoxesOnlyAndCountsAsPdftotext) {
  VELO_REQUIRE_CORPUS();
  if (!testshell::tool_exists("pdftotext")) GTEST_SKIP() << "no pdftotext";
  const std::string dir = testshell::temp_dir("velo-canvas");
  // Must equal the query in the script below, which is spelled out there a second time.
  const std::string word = "trace";
  // The baseline without a search: same file, window and zoom, so the two shots should differ only
  // by what the search draws.
  const CanvasRun plain = canvas(dir, kTrace, R"({"events":[{"ev":"frame"}]})", "--shot '" + dir + "/a.png'");
  const CanvasRun found = canvas(dir, kTrace, R"({"events":[{"ev":"find","query":"trace"}]})", "--shot '" + dir + "/b.png'");
  ASSERT_EQ(found.status, 0);
  const JsonValue& ev = at(found.json, "events").items[0];
  const std::string text = testshell::capture("pdftotext -enc UTF-8 '" + kTrace + "' -");
  int expected = 0;
  // Counts exact bytes, so "traces" counts and "Trace" does not. The reported hits have to follow
  // the same rule to be equal.
  for (size_t at_byte = text.find(word); at_byte != std::string::npos; at_byte = text.find(word, at_byte + 1)) ++expected;
  EXPECT_EQ(at(ev, "hits").number, expected);
  // Pixels that changed lie in a box of a hit on page 1 (zoom 100, page at view x 294, y 16).
  const Image a = load_png(dir + "/a.png"), b = load_png(dir + "/b.png");
  ASSERT_EQ(a.width, b.width);
  std::vector<std::array<double, 4>> boxes;
  // A box lists page, x, y, width and height. At 100 % one point is one pixel, so adding the
  // page's place in the window is enough; 294 is (1200 - 612) / 2.
  for (const JsonValue& box : at(ev, "boxes").items)
    if (box.items[0].number == 1)
      boxes.push_back({box.items[1].number + 294, box.items[2].number + 16, box.items[3].number, box.items[4].number});
  // With no boxes on page 1 the pixel check below would have nothing to compare with.
  ASSERT_FALSE(boxes.empty());
  int changed = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      if (a.rgb(x, y) == b.rgb(x, y)) continue;
      ++changed;
      bool inside = false;
      // One pixel of slack on each side allows for boxes whose edges fall between pixels.
      for (const auto& r : boxes)
        inside = inside || (x >= r[0] - 1 && x <= r[0] + r[2] + 1 && y >= r[1] - 1 && y <= r[1] + r[3] + 1);
      ASSERT_TRUE(inside) << x << "," << y;
    }
  // Two identical shots would pass the loop above, so this makes sure that a tint was really
  // drawn.
  EXPECT_GT(changed, 100);
  testshell::remove_dir(dir);
}

// The table expects 2 for a script that cannot be read or holds an unknown value, and 1 for a file
// that cannot be opened or written. The script is judged first: a bad one with a missing PDF still
// gives 2.
TEST(CanvasVelotool, ExitCodesAndSavingThroughTheHost) {
  const std::string dir = testshell::temp_dir("velo-canvas");
  const std::string pdf = dir + "/one.pdf";
  std::ofstream(pdf, std::ios::binary) << testpdf::pages_pdf({"<< >>"}, {"0 0 1 rg 100 100 200 200 re f"});
  std::ofstream(dir + "/junk.pdf") << "not a pdf";
  const struct {
    const char* file;
    std::string script;
    std::string extra;
    int status;
  } cases[] = {
      {"one.pdf", R"({"events":[{"ev":"state"}]})", "", 0},
      {"one.pdf", R"({"events":[{"ev":"fly"}]})", "", 2},                        // unknown kind
      {"one.pdf", R"({"events":[{"ev":"zoom","fit":"wide"}]})", "", 2},
      {"one.pdf", R"({"events":[{"ev":"key","key":"F13"}]})", "", 2},
      {"one.pdf", R"({"events":[{"ev":"click","x":1,"y":2,"mods":["meta"]}]})", "", 2},
      {"one.pdf", R"({"events":)", "", 2},                                       // not JSON
      {"missing.pdf", R"({"events":[{"ev":"fly"}]})", "", 2},                    // the script first
      {"missing.pdf", R"({"events":[]})", "", 1},
      {"junk.pdf", R"({"events":[]})", "", 1},
      {"one.pdf", R"({"events":[]})", "--shot '" + dir + "/no/such/dir/x.png'", 1},
      {"one.pdf", R"({"events":[{"ev":"shot","path":")" + dir + R"(/no/x.png"}]})", "", 1},
  };
  for (const auto& c : cases) {
    // The brackets make the right side a std::string first. Without them this would add two
    // character pointers, which does not compile.
    SCOPED_TRACE(c.file + (" " + c.script));
    EXPECT_EQ(canvas(dir, dir + "/" + c.file, c.script, c.extra).status, c.status);
  }
  // The script only zooms, so this covers writing a file out with no edit to the document.
  const CanvasRun saved = canvas(dir, pdf, R"({"events":[{"ev":"zoom","percent":200}]})", "-o '" + dir + "/out.pdf'");
  ASSERT_EQ(saved.status, 0);
  const JsonValue& save = at(saved.json, "save");
  EXPECT_GE(at(save, "tier").number, 1);
  EXPECT_GT(at(save, "bytes").number, 100);
  // Only this last check depends on qpdf; the rest of the test runs without it.
  if (testshell::tool_exists("qpdf")) {
    int status = -1;
    testshell::capture("qpdf --check '" + dir + "/out.pdf' > /dev/null 2>&1", &status);
    // qpdf exits with 0 only if it finds neither errors nor warnings, so its text output can be
    // thrown away.
    EXPECT_EQ(status, 0);
  }
  testshell::remove_dir(dir);
}
