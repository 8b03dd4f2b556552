// velotool doc: annotations, text markup and links through the document facade on real files,
// the saved files read back by mutool, pdftoppm, pdftotext and pdffonts.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "tools/annots_util.h"

namespace {

using namespace annottest;

// Gives each test its own temporary directory and drives velotool as a separate process. Nothing
// carries over in memory from one run() to the next: a later run sees an earlier one's edits only
// when it is given the file that run wrote with -o.
class DocAnnots : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tools_present()) GTEST_SKIP() << "mutool, qpdf, pdftoppm or pdftotext is not installed";
    dir_ = testshell::temp_dir("velo-doc-annots");
  }
  void TearDown() override {
    // gtest calls TearDown even when SetUp skipped the test, and then dir_ was never set, so the
    // empty path must not reach remove_dir.
    if (!dir_.empty()) testshell::remove_dir(dir_);
  }
  // Writes the bytes unchanged in binary mode, replacing a file of the same name in the test's
  // directory, and returns the full path for use on a command line.
  std::string put(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }
  // The steps' entries of `velotool doc FILE` with the steps (a JSON array text).
  JsonValue run(const std::string& file, const std::string& steps, const std::string& more = "", int expect_exit = 0) {
    // Every run reuses script.json, so runs within a test must follow one another.
    const std::string script = put("script.json", "{\"steps\":" + steps + "}");
    const auto r = velotest::run_velotool("doc " + q(file) + " " + q(script) + " " + more + " 2>/dev/null");
    // The check is EXPECT because gtest's ASSERT macros need a function returning void. Standard
    // error is dropped in the command, so r.out holds the JSON alone. Callers index the returned
    // entries by step position.
    EXPECT_EQ(r.exit_code, expect_exit) << r.out;
    return member(parse_json(r.out), "steps");
  }
  // The canvas origin of page 1.
  std::pair<double, double> origin(const std::string& file) {
    // pageLayout is needed because the calls do not share one coordinate system: shape, ink and
    // linkAtPoint coordinates are offset by this origin, while notes, stamps, text boxes and link
    // areas are given relative to the page.
    const JsonValue steps = run(file, "[{\"call\":\"pageLayout\"}]");
    const JsonValue& page = member(steps.items[0], "result").items[0];
    return {member(page, "x").number, member(page, "y").number};
  }
  std::string dir_;
};

// Page 1: media box 500 x 700, crop box [50 60 450 660], /Rotate 90, a blue square drawn.
std::string turned_page_pdf() {
  // The stream is measured rather than given a fixed /Length, so the drawing can be edited freely.
  // The file has no xref table, so a reader has to find the objects by scanning. The crop box is
  // 400 wide and 600 high, which the quarter turn shows as 600 x 400.
  const std::string content = "0 0 1 rg 200 200 100 100 re f\n";
  return "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
         "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
         "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 500 700] /CropBox [50 60 450 660] /Rotate 90 "
         "/Contents 4 0 R >> endobj\n4 0 obj << /Length " +
         std::to_string(content.size()) + " >> stream\n" + content +
         "endstream endobj\ntrailer << /Root 1 0 R /Size 5 >>\n%%EOF\n";
}

// The eight kinds on tracemonkey.pdf page 1: each saved with a /Rect and an /AP /N, drawn inside
// its rectangle and nowhere else, and listed with its class.
TEST_F(DocAnnots, EightKindsAreSavedDrawnAndListed) {
  VELO_REQUIRE_CORPUS();
  const std::string input = pdfjs("tracemonkey.pdf");
  const auto [ox, oy] = origin(input);
  // The sound step names this file without a directory; it lies beside script.json.
  put("samples.raw", std::string(400, '\x40'));
  // c and c2 write the start and end corners of a shape, moved from page to canvas coordinates by
  // adding the origin. The test can then give places on the page, such as (20, 700) to (80, 760)
  // for the square.
  auto c = [&](double x, double y) { return "\"x1\":" + std::to_string(ox + x) + ",\"y1\":" + std::to_string(oy + y); };
  auto c2 = [&](double x, double y) {
    return "\"x2\":" + std::to_string(ox + x) + ",\"y2\":" + std::to_string(oy + y);
  };
  // The order of the steps is relied on below: /Annots, the rectangles and the class list are all
  // compared by position. The five shapes of the lower row keep gaps of at least 20 points between
  // the coordinates given for them.
  const std::string steps =
      "[{\"call\":\"addNoteOnPage\",\"page\":1,\"x\":20,\"y\":20,\"text\":\"note\"},"
      "{\"call\":\"addSoundOnPage\",\"page\":1,\"x\":60,\"y\":20,\"samplesFile\":\"samples.raw\",\"rate\":8000},"
      "{\"call\":\"addStampOnPage\",\"page\":1,\"x\":420,\"y\":10,\"name\":\"Approved\",\"label\":\"Approved\","
      "\"r\":0.8},"
      "{\"call\":\"addSquareOnPage\",\"page\":1," +
      c(20, 700) + "," + c2(80, 760) + ",\"r\":1,\"width\":2},{\"call\":\"addCircleOnPage\",\"page\":1," + c(100, 700) +
      "," + c2(160, 760) + ",\"b\":1,\"width\":2},{\"call\":\"addLineOnPage\",\"page\":1," + c(180, 730) + "," +
      c2(260, 730) + ",\"g\":0.6,\"width\":3},{\"call\":\"addInkOnPage\",\"page\":1,\"points\":[[" +
      std::to_string(ox + 280) + "," + std::to_string(oy + 700) + "],[" + std::to_string(ox + 320) + "," +
      std::to_string(oy + 760) + "],[" + std::to_string(ox + 360) + "," + std::to_string(oy + 700) +
      "]],\"r\":1,\"width\":2},"
      "{\"call\":\"addTextBoxOnPage\",\"page\":1,\"box\":{\"x\":400,\"y\":700,\"width\":180,\"height\":60},"
      "\"text\":\"Hello box\",\"size\":14,\"outlined\":true,\"outlineB\":1},"
      "{\"call\":\"annotationsJSON\"}]";
  const std::string out = dir_ + "/out.pdf";
  const JsonValue entries = run(input, steps, "-o " + q(out));
  // Eight additions and the final list make nine entries. The count is asserted first because the
  // code below indexes up to entry 8.
  ASSERT_EQ(entries.items.size(), 9u);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_GT(member(entries.items[i], "result").number, 0) << i;

  // The note's popup is listed beside it.
  EXPECT_EQ(mutool_show(out, "pages/1/Annots/*/Subtype"),
            "/Text\n/Popup\n/Sound\n/Stamp\n/Square\n/Circle\n/Line\n/Ink\n/FreeText\n");
  std::vector<int> refs = refs_in(mutool_show(out, "pages/1/Annots"));
  ASSERT_EQ(refs.size(), 9u);
  // The popup stands second, right after its note, and is not among the eight listed annotations.
  // With it removed, refs[i], rects[i] and list entry i all mean the same annotation.
  refs.erase(refs.begin() + 1);
  Rects rects;
  for (int ref : refs) {
    const std::vector<double> r = numbers_in(mutool_show(out, std::to_string(ref) + "/Rect"));
    ASSERT_EQ(r.size(), 4u) << ref;
    // Kept as saved: left, bottom, right, top, with y growing upwards from the page's foot.
    rects.push_back({r[0], r[1], r[2], r[3]});
    EXPECT_NE(mutool_show(out, std::to_string(ref) + "/AP/N").find("stream"), std::string::npos) << ref;
  }
  expect_pixels_only_inside(input, out, rects, dir_, 4);

  // The list: classes in order, minted, top-down rectangles (tracemonkey's pages are 612 x 792).
  const JsonValue& items = member(entries.items[8], "result");
  ASSERT_EQ(items.items.size(), 8u);
  // Square, circle, line and ink share the class markup, so four of the eight entries are equal;
  // the /Subtype check above is what tells them apart.
  const char* classes[] = {"note", "sound", "stamp", "markup", "markup", "markup", "markup", "textBox"};
  for (std::size_t i = 0; i < 8; ++i) {
    const JsonValue& a = items.items[i];
    EXPECT_EQ(member(a, "cls").text, classes[i]);
    EXPECT_TRUE(member(a, "minted").boolean);
    const JsonValue& r = member(a, "rect");
    EXPECT_NEAR(member(r, "x").number, rects[i][0], 1e-6);
    // The list measures y down from the page's top to the rectangle's upper edge, hence 792 minus
    // the saved top.
    EXPECT_NEAR(member(r, "y").number, 792 - rects[i][3], 1e-6);
  }
  // The note was asked for at x 20, y 20 from the top, so its left edge is 20 and its saved top is
  // 792 - 20 = 772.
  EXPECT_NEAR(rects[0][0], 20, 1e-9);
  EXPECT_NEAR(rects[0][3], 772, 1e-9);
}

// A note asked for (0, 0) on a /Rotate 90 page with an offset crop box shows at the shown page's
// top-left corner; a drag of (10, 0) moves it +10 in PDF y.
TEST_F(DocAnnots, TurnedPageNoteShowsAtTheShownCorner) {
  // A clockwise quarter turn brings the crop box's lower-left PDF corner, (50, 60), to the top
  // left of the shown page. Moving right on the shown page is therefore moving up in PDF space.
  const std::string input = put("turned.pdf", turned_page_pdf());
  const std::string out = dir_ + "/turned-out.pdf";
  const JsonValue entries = run(input,
                                "[{\"call\":\"addNoteOnPage\",\"page\":1,\"x\":0,\"y\":0,\"text\":\"corner\"},"
                                "{\"call\":\"annotationsJSON\"}]",
                                "-o " + q(out));
  const int note = static_cast<int>(member(entries.items[0], "result").number);
  ASSERT_GT(note, 0);
  // mutool shows the crop box turned: 600 x 400 pixels at 72 dpi, the icon in the top-left 20 x 20.
  // (pdftoppm draws every note icon unturned from its rectangle's upper-left PDF corner.)
  const std::string draw = "mutool draw -q -r 72 -o ";
  // The input and the saved file are drawn by the same command, so a pixel that differs comes from
  // the added note. At 72 dpi one pixel is one point.
  ASSERT_EQ(std::system((draw + q(dir_ + "/tb.ppm") + " " + q(input) + " 1 2>/dev/null").c_str()), 0);
  ASSERT_EQ(std::system((draw + q(dir_ + "/ta.ppm") + " " + q(out) + " 1 2>/dev/null").c_str()), 0);
  const Ppm before = read_ppm(dir_ + "/tb.ppm"), after = read_ppm(dir_ + "/ta.ppm");
  ASSERT_EQ(after.width, 600);
  ASSERT_EQ(after.height, 400);
  int inside = 0, outside = 0;
  for (int y = 0; y < after.height; ++y)
    for (int x = 0; x < after.width; ++x) {
      // Three bytes per pixel, rows from the top: pixel (2, 1) in a 600 wide image starts at (600
      // + 2) * 3 = 1806.
      const std::size_t i = (std::size_t(y) * std::size_t(after.width) + std::size_t(x)) * 3;
      // Equal pixels are passed over. The changed ones count as inside for columns and rows 0 to
      // 20, one more than the icon's 20 pixels.
      if (before.rgb.compare(i, 3, after.rgb, i, 3) == 0) continue;
      (x < 21 && y < 21 ? inside : outside)++;
    }
  // The lower bound proves the icon was really drawn, since an unchanged page would also give zero
  // pixels outside.
  EXPECT_GT(inside, 50);
  EXPECT_EQ(outside, 0);

  // Saving numbers objects afresh: the saved note is named by the list of the saved file.
  const JsonValue saved = run(out, "[{\"call\":\"notesJSON\",\"page\":1}]");
  const int savedNote = static_cast<int>(member(member(saved.items[0], "result").items.at(0), "objNum").number);
  // The move runs on the saved file, not on the input, so it must use the number found in that
  // file's own list.
  const JsonValue moved = run(
      out, "[{\"call\":\"moveAnnotation\",\"page\":1,\"objNum\":" + std::to_string(savedNote) + ",\"dx\":10,\"dy\":0}]",
      "-o " + q(dir_ + "/moved.pdf"));
  EXPECT_TRUE(member(moved.items[0], "result").boolean);
  const std::vector<double> a = numbers_in(mutool_show(out, std::to_string(savedNote) + "/Rect"));
  // This save may number objects afresh again, so the rectangle is reached through the page's
  // /Annots and not by savedNote. The pattern can print the popup's rectangle as well, so at least
  // four numbers are expected and the first four, the note's, are used.
  const std::vector<double> b = numbers_in(mutool_show(dir_ + "/moved.pdf", "pages/1/Annots/*/Rect"));
  ASSERT_EQ(a.size(), 4u);
  ASSERT_GE(b.size(), 4u);
  EXPECT_NEAR(b[0], a[0], 1e-6);
  // The drag to the right leaves x alone and raises y by 10, as the page is turned by 90 degrees.
  EXPECT_NEAR(b[1], a[1] + 10, 1e-6);
}

// Highlight over one word: the quads cover pdftotext's box of the word; the same toggle removes it.
TEST_F(DocAnnots, HighlightCoversTheWordAndTogglesOff) {
  VELO_REQUIRE_CORPUS();
  const std::string input = pdfjs("tracemonkey.pdf");
  // The first word of the page's text model and its glyph count.
  const JsonValue probe = run(input,
                              "[{\"call\":\"wordRangeAt\",\"page\":1,\"glyph\":0},"
                              "{\"call\":\"textOfRange\",\"page\":1,\"range\":{\"start\":0,\"count\":40}}]");
  const JsonValue& range = member(probe.items[0], "result");
  const int count = static_cast<int>(member(range, "count").number);
  ASSERT_GT(count, 1);
  // The word is cut from the first 40 glyphs of text by its glyph count, which works for a word of
  // at most 40 glyphs with one byte each.
  const std::string word = member(probe.items[1], "result").text.substr(0, std::size_t(count));
  // Kept as one string because removal depends on repeating the same kind, page and range.
  const std::string toggle =
      "{\"call\":\"toggleTextMarkup\",\"kind\":0,\"page\":1,\"range\":{\"start\":0,\"count\":" + std::to_string(count) +
      "}}";
  const std::string out = dir_ + "/hl.pdf";
  const JsonValue entries = run(input, "[" + toggle + "]", "-o " + q(out));
  const int hl = static_cast<int>(member(entries.items[0], "result").number);
  ASSERT_GT(hl, 0);
  const std::vector<double> quads = numbers_in(mutool_show(out, std::to_string(hl) + "/QuadPoints"));
  // One quad of four corners, thus eight numbers, is expected for each glyph: a five-letter word
  // gives 40.
  ASSERT_EQ(quads.size(), std::size_t(8 * count));
  // The limits start far outside the page so that the first corner replaces them. Taking the
  // smallest and largest values makes the result independent of the order in which a quad lists
  // its corners.
  double qx0 = 1e9, qx1 = -1e9, qy0 = 1e9, qy1 = -1e9;
  for (std::size_t i = 0; i < quads.size(); i += 2) {
    qx0 = std::min(qx0, quads[i]);
    qx1 = std::max(qx1, quads[i]);
    qy0 = std::min(qy0, quads[i + 1]);
    qy1 = std::max(qy1, quads[i + 1]);
  }
  // pdftotext -bbox: the word's box, top-down.
  const std::string bbox = capture("pdftotext -f 1 -l 1 -bbox " + q(input) + " - 2>/dev/null");
  // Matching the closing bracket before the word and the end tag after it finds a whole word, not
  // a part of a longer one. The backward search then reaches the opening tag, whose attributes
  // give left, top, right and bottom; the word's own text is left out.
  const std::size_t at = bbox.find(">" + word + "</word>");
  ASSERT_NE(at, std::string::npos) << word;
  const std::size_t open = bbox.rfind("<word", at);
  const std::vector<double> box = numbers_in(bbox.substr(open, at - open));
  ASSERT_EQ(box.size(), 4u);
  // The quads must reach each edge of the word's box to within one point; they may be larger. The
  // box's y values run downwards, so its bottom edge box[3] becomes 792 - box[3] in PDF space.
  EXPECT_LE(qx0, box[0] + 1);
  EXPECT_GE(qx1, box[2] - 1);
  EXPECT_LE(qy0, 792 - box[3] + 1);
  EXPECT_GE(qy1, 792 - box[1] - 1);

  const std::string twice = dir_ + "/twice.pdf";
  // Both toggles run in one process on the untouched input. The second finds the first one's
  // highlight, answers -1 in place of an object number, and the saved page has no highlight left.
  const JsonValue again = run(input, "[" + toggle + "," + toggle + "]", "-o " + q(twice));
  EXPECT_EQ(member(again.items[1], "result").number, -1);
  EXPECT_EQ(mutool_show(twice, "pages/1/Annots/*/Subtype").find("/Highlight"), std::string::npos);
}

// Links: a web link saves its /URI; a go-to link to page 3 with fitPage saves a /Fit destination
// on the third page; linkAtPoint reports both; deleteLink takes the entry off /Annots.
TEST_F(DocAnnots, LinksSaveTheirTargets) {
  VELO_REQUIRE_CORPUS();
  const std::string input = pdfjs("tracemonkey.pdf");
  const auto [ox, oy] = origin(input);
  // The areas are relative to the page, but the two queries take canvas points. Each aims at the
  // middle of its link: (150, 110) for the area from (100, 100) to (200, 120), and (150, 210) for
  // the one below it.
  const std::string steps =
      "[{\"call\":\"addLinkOnPage\",\"page\":1,\"area\":{\"x\":100,\"y\":100,\"width\":100,\"height\":20},"
      "\"request\":{\"action\":\"web\",\"uri\":\"https://example.org/x\"}},"
      "{\"call\":\"addLinkOnPage\",\"page\":1,\"area\":{\"x\":100,\"y\":200,\"width\":100,\"height\":20},"
      "\"request\":{\"action\":\"goto\",\"page\":3,\"fit\":\"fitPage\"}},"
      "{\"call\":\"linkAtPoint\",\"x\":" +
      std::to_string(ox + 150) + ",\"y\":" + std::to_string(oy + 110) +
      "},{\"call\":\"linkAtPoint\",\"x\":" + std::to_string(ox + 150) + ",\"y\":" + std::to_string(oy + 210) + "}]";
  const std::string out = dir_ + "/links.pdf";
  const JsonValue entries = run(input, steps, "-o " + q(out));
  const int web = static_cast<int>(member(entries.items[0], "result").number);
  const int go = static_cast<int>(member(entries.items[1], "result").number);
  ASSERT_GT(web, 0);
  ASSERT_GT(go, 0);
  EXPECT_EQ(trim(mutool_show(out, std::to_string(web) + "/A/URI")), "(https://example.org/x)");
  const std::string dest = mutool_show(out, std::to_string(go) + "/Dest");
  // "page 3 = N 0 R" names the third page's object.
  const std::string pages = capture("mutool show " + q(out) + " pages 2>/dev/null");
  const std::size_t third = pages.find("page 3 = ");
  ASSERT_NE(third, std::string::npos);
  // The 9 skips the length of "page 3 = ", leaving the rest of that line, for example "12 0 R".
  // The destination must hold just that one reference.
  EXPECT_EQ(refs_in("[" + pages.substr(third + 9, pages.find('\n', third) - third - 9)), refs_in(dest)) << dest;
  // The closing bracket is part of the search so that /Fit has to be the last item of the array; a
  // mode such as /FitH would not match.
  EXPECT_NE(dest.find("/Fit]"), std::string::npos) << dest;
  const JsonValue& hitWeb = member(entries.items[2], "result");
  EXPECT_EQ(member(hitWeb, "kind").text, "web");
  EXPECT_EQ(member(hitWeb, "uri").text, "https://example.org/x");
  const JsonValue& hitGo = member(entries.items[3], "result");
  EXPECT_EQ(member(hitGo, "kind").text, "goto");
  EXPECT_EQ(member(hitGo, "destPage").number, 3);
  EXPECT_EQ(member(hitGo, "destMode").text, "Fit");

  const std::string gone = dir_ + "/gone.pdf";
  const JsonValue savedLinks = run(out, "[{\"call\":\"linksJSON\",\"page\":1}]");
  // Zero stands for no web link found, which the assertion after the loop turns into a failure
  // before anything is deleted.
  int savedWeb = 0;
  for (const JsonValue& l : member(savedLinks.items[0], "result").items)
    if (member(l, "action").text == "web") savedWeb = static_cast<int>(member(l, "objNum").number);
  ASSERT_GT(savedWeb, 0);
  const JsonValue del =
      run(out, "[{\"call\":\"deleteLink\",\"page\":1,\"objNum\":" + std::to_string(savedWeb) + "}]", "-o " + q(gone));
  EXPECT_TRUE(member(del.items[0], "result").boolean);
  const std::vector<int> left = refs_in(mutool_show(gone, "pages/1/Annots"));
  EXPECT_EQ(std::count(left.begin(), left.end(), savedWeb), 0);
  // Comparing the counts shows that exactly one entry went and the go-to link stayed, whatever
  // numbers the objects have after saving.
  EXPECT_EQ(left.size(), refs_in(mutool_show(out, "pages/1/Annots")).size() - 1);
}

// On pdf.js's annotation files the list agrees with mutool on subtype and /Rect, and the box
// query at each rectangle's centre answers the last listed annotation holding that point.
TEST_F(DocAnnots, CorpusListsAgreeWithMutool) {
  VELO_REQUIRE_CORPUS();
  for (const char* name : {"annotation-square-circle.pdf", "annotation-line.pdf", "annotation-underline.pdf",
                           "annotation-text-without-popup.pdf", "annotation-tx2.pdf"}) {
    const std::string file = pdfjs(name);
    const JsonValue entries = run(file, "[{\"call\":\"annotationsJSON\"},{\"call\":\"pageLayout\"}]");
    const JsonValue& list = member(entries.items[0], "result");
    const JsonValue& page = member(entries.items[1], "result").items[0];
    // The shown box's top-left corner in PDF space (these pages are not turned).
    std::vector<double> shown = numbers_in(mutool_show(file, "pages/1/CropBox"));
    // A page without its own crop box does not yield four numbers, and the media box is then what
    // is shown.
    if (shown.size() != 4) shown = numbers_in(mutool_show(file, "pages/1/MediaBox"));
    ASSERT_EQ(shown.size(), 4u) << name;
    // A PDF rectangle may name any two opposite corners, so the left and top edges are worked out
    // with min and max. The same is done for each /Rect below.
    const double left = std::min(shown[0], shown[2]), top = std::max(shown[1], shown[3]);
    // Keyed by object number, so the tool's list need not follow the order of /Annots.
    std::map<int, std::pair<std::string, std::vector<double>>> referee;
    for (int ref : refs_in(mutool_show(file, "pages/1/Annots")))
      referee[ref] = {trim(mutool_show(file, std::to_string(ref) + "/Subtype")),
                      numbers_in(mutool_show(file, std::to_string(ref) + "/Rect"))};
    std::string steps = "[";
    std::vector<std::array<double, 4>> boxes;
    for (const JsonValue& a : list.items) {
      // The reference data covers the first page alone. pageIndex counts from 0, while the page
      // argument of the calls counts from 1.
      if (member(a, "pageIndex").number != 0) continue;
      const int num = static_cast<int>(member(a, "objNum").number);
      ASSERT_TRUE(referee.count(num)) << name << " " << num;
      EXPECT_EQ(member(a, "subtype").text, referee[num].first) << name;
      const std::vector<double>& r = referee[num].second;
      ASSERT_EQ(r.size(), 4u);
      const JsonValue& rect = member(a, "rect");
      // mutool prints five decimals.
      EXPECT_NEAR(member(rect, "x").number, std::min(r[0], r[2]) - left, 1e-4) << name;
      // With a shown box of [0 0 612 792], a /Rect of [100 700 200 720] must be listed at x 100, y
      // 72.
      EXPECT_NEAR(member(rect, "y").number, top - std::max(r[1], r[3]), 1e-4) << name;
      // annotationAtPoint takes canvas coordinates, so the page's origin is added to the centre.
      // The boxes kept for the comparison below stay relative to the page.
      const double cx = member(page, "x").number + member(rect, "x").number + member(rect, "w").number / 2;
      const double cy = member(page, "y").number + member(rect, "y").number + member(rect, "h").number / 2;
      boxes.push_back(
          {member(rect, "x").number, member(rect, "y").number, member(rect, "w").number, member(rect, "h").number});
      // The string holds only the opening bracket before the first query, so no comma is put
      // there. One query goes out per box, which keeps hits.items[i] in step with boxes[i].
      steps += std::string(steps.size() > 1 ? "," : "") +
               "{\"call\":\"annotationAtPoint\",\"x\":" + std::to_string(cx) + ",\"y\":" + std::to_string(cy) +
               ",\"includeTextMarkups\":true}";
    }
    if (boxes.empty()) continue;
    const JsonValue hits = run(file, steps + "]");
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      // The last listed annotation whose box holds this centre.
      const double cx = boxes[i][0] + boxes[i][2] / 2, cy = boxes[i][1] + boxes[i][3] / 2;
      // Each match overwrites want, so the last one listed wins. With boxes (0, 0, 100, 100) and
      // (40, 40, 20, 20) the first one's centre, (50, 50), also lies in the second, and the second
      // is expected for both. Using want as an index into the list needs the first page's entries
      // to lead it.
      std::size_t want = i;
      for (std::size_t k = 0; k < boxes.size(); ++k)
        if (boxes[k][2] > 0 && boxes[k][3] > 0 && cx >= boxes[k][0] && cx <= boxes[k][0] + boxes[k][2] &&
            cy >= boxes[k][1] && cy <= boxes[k][1] + boxes[k][3])
          want = k;
      // A box without width or height cannot be expected to hold its own centre, so its answer is
      // not compared. Its query was still sent, and the later indexes stay right.
      if (!(boxes[i][2] > 0 && boxes[i][3] > 0)) continue;
      EXPECT_EQ(member(member(hits.items[i], "result"), "objNum").number, member(list.items[want], "objNum").number)
          << name << " " << i;
    }
  }
}

// Editing a text box to an installed family embeds it.
TEST_F(DocAnnots, TextBoxFamilyIsEmbedded) {
  // pdffonts is used by this test alone and is checked here, so its absence does not skip the
  // others.
  if (!testshell::tool_exists("pdffonts")) GTEST_SKIP() << "pdffonts is not installed";
  const std::string input = put("turned.pdf", turned_page_pdf());
  const JsonValue probe = run(input, "[{\"call\":\"resolve_text_box_font\",\"family\":\"DejaVu Sans\"}]");
  // A string result is taken as the reason the family could not be resolved and becomes the skip
  // message, so a machine without the font does not fail the test.
  if (member(probe.items[0], "result").is_string()) GTEST_SKIP() << member(probe.items[0], "result").text;
  const std::string out = dir_ + "/box.pdf";
  // The box is first saved without naming a family, so the family is introduced by the edit and
  // not by the creation.
  const JsonValue entries =
      run(input,
          "[{\"call\":\"addTextBoxOnPage\",\"page\":1,\"box\":{\"x\":20,\"y\":20,\"width\":200,\"height\":50},"
          "\"text\":\"Boxed\"}]",
          "-o " + q(out));
  ASSERT_GT(member(entries.items[0], "result").number, 0);
  const JsonValue listed = run(out, "[{\"call\":\"annotationsJSON\"}]");
  // The edit works on the saved file, so the number comes from that file's list; the box is its
  // first annotation, as the generated page has none.
  const int box = static_cast<int>(member(member(listed.items[0], "result").items.at(0), "objNum").number);
  const std::string edited = dir_ + "/edited.pdf";
  const JsonValue edit = run(out,
                             "[{\"call\":\"editTextBox\",\"page\":1,\"objNum\":" + std::to_string(box) +
                                 ",\"text\":\"Boxed again\",\"family\":\"DejaVu Sans\"}]",
                             "-o " + q(edited));
  EXPECT_TRUE(member(edit.items[0], "result").boolean);
  const std::string fonts = capture("pdffonts " + q(edited) + " 2>/dev/null");
  // The name is searched for as a substring because an embedded subset carries a prefix of letters
  // and a plus sign before it.
  EXPECT_NE(fonts.find("DejaVuSans"), std::string::npos) << fonts;
  EXPECT_NE(fonts.find(" yes "), std::string::npos) << fonts;
}

}  // namespace
