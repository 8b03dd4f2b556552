// velotool annots and the annotation edit steps, checked against mutool, qpdf, pdftotext and
// pdftoppm on real files.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/annots_util.h"

namespace {

using namespace annottest;

// Runs velotool on PDF files and compares its JSON with what independent PDF tools read from the
// same files. One group of tests lists annotations, with or without a script applied first; the
// other saves an edited copy and inspects it through mutool, qpdf, rendered pixels or a second
// listing. Scripts and outputs go into a temporary folder per test, where a later script or save
// replaces the earlier one under the same name. Tests on corpus files are skipped when the tools
// are absent, while those on the fixtures need velotool alone.
const std::string kDirect = std::string(VELO_SOURCE_DIR) + "/tests/tools/fixtures/annots-direct.pdf";

// Subtypes for which `annots` reports a class other than "annotation" and which it lists ahead of
// the rest.
const std::set<std::string> kFamilies = {"/Text",     "/Sound",     "/Stamp",    "/Square",   "/Circle", "/Line",
                                         "/Ink",      "/FreeText",  "/Highlight", "/Underline", "/StrikeOut"};

}  // namespace

TEST(VelotoolAnnots, ListsWhatMutoolLists) {
  VELO_REQUIRE_CORPUS();
  if (!tools_present()) GTEST_SKIP() << "mutool, qpdf, pdftoppm or pdftotext is not installed";
  for (const char* name : {"annotation-square-circle.pdf", "annotation-line.pdf", "freetexts.pdf",
                           "highlight_popup.pdf", "annotation-strikeout.pdf", "firefox_stamp.pdf"}) {
    SCOPED_TRACE(name);
    const std::string file = pdfjs(name);
    // Keyed by object number, which is how a listed annotation finds its counterpart whatever the
    // order of the two lists.
    std::map<int, std::pair<std::string, std::vector<double>>> referee;
    // Every annotation of the page, popups and links too: the editor's families by their class,
    // the other subtypes as "annotation", after them.
    for (int ref : refs_in(mutool_show(file, "pages/1/Annots"))) {
      // mutool ends its answer with a newline, which would spoil the exact comparison with the
      // listed subtype.
      const std::string subtype = trim(mutool_show(file, std::to_string(ref) + "/Subtype"));
      referee[ref] = {subtype, numbers_in(mutool_show(file, std::to_string(ref) + "/Rect"))};
    }
    // mutool's error output is discarded, so a failed call looks like a page without annotations;
    // this stops the test there.
    ASSERT_FALSE(referee.empty());
    const JsonValue listed = member(annots(file), "annotations");
    ASSERT_EQ(listed.items.size(), referee.size());
    bool others = false;
    for (const JsonValue& a : listed.items) {
      const int object = static_cast<int>(member(a, "object").number);
      ASSERT_TRUE(referee.count(object)) << object;
      EXPECT_EQ(member(a, "subtype").text, referee[object].first);
      const bool family = kFamilies.count(referee[object].first) != 0;
      EXPECT_EQ(member(a, "class").text == "annotation", !family) << referee[object].first;
      EXPECT_FALSE(family && others) << "the editor's families come first";
      // Stays true from the first non-family entry on, so a family entry met later fails the check
      // above.
      others = others || !family;
      const JsonValue& rect = member(a, "rect");
      // Must hold before the loop, which indexes four numbers on both sides.
      ASSERT_EQ(referee[object].second.size(), 4u);
      for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(rect.items[i].number, referee[object].second[i], 1e-3);
      // An annotation read from the file is not minted; one added by a script in the same run is,
      // as ScriptedAddsResizeAndUnmark checks.
      EXPECT_FALSE(member(a, "minted").boolean);
    }
  }
}

TEST(VelotoolAnnots, DirectSquareListsObjectZeroAndRefusesMoveAndDelete) {
  const JsonValue listed = member(annots(kDirect), "annotations");
  ASSERT_EQ(listed.items.size(), 3u);
  // A dictionary written straight into the /Annots array has no object number, so it is reported
  // as object 0. The script below names it by that 0.
  EXPECT_EQ(member(listed.items[0], "object").number, 0);
  EXPECT_EQ(member(listed.items[0], "id").items[0].number, 0);
  EXPECT_EQ(member(listed.items[0], "class").text, "markup");
  EXPECT_EQ(member(listed.items[1], "object").number, 8);
  EXPECT_EQ(member(listed.items[2], "class").text, "annotation");
  EXPECT_EQ(member(listed.items[2], "subtype").text, "/Popup");

  const std::string dir = testshell::temp_dir("velo-annots");
  const std::string script = write_script(dir,
                                          R"([{"op":"move-annot","page":1,"annot":0,"dx":5,"dy":0},
                                              {"op":"delete-annot","page":1,"annot":0}])");
  auto r = velotest::run_velotool("edit " + q(kDirect) + " " + q(script));
  EXPECT_EQ(r.exit_code, 1);
  const JsonValue steps = member(parse_json(r.out), "steps");
  // The refused move does not end the script: the delete still runs and gets its own message.
  ASSERT_EQ(steps.items.size(), 2u);
  EXPECT_EQ(member(steps.items[0], "code").text, "refused");
  EXPECT_EQ(member(steps.items[0], "message").text,
            "pdf: the annotation is a direct /Annots entry with no object of its own to re-author");
  EXPECT_EQ(member(steps.items[1], "message").text, "pdf: the annotation has no on-disk object to delete");
  testshell::remove_dir(dir);
}

TEST(VelotoolAnnots, ScriptedAddsResizeAndUnmark) {
  const std::string dir = testshell::temp_dir("velo-annots");
  // "@1" stands for the square that the first step adds. The highlight is found although its
  // search text has two spaces and a line break, and unmarking the single word "this" then takes
  // the whole highlight away. The last two steps are meant to fail: one line has equal end points
  // and one text is not on the page.
  const std::string script = write_script(dir, R"([
      {"op":"add-square","page":1,"rect":[10,10,50,50],"color":"#ff0000","width":2},
      {"op":"resize-annot","page":1,"annot":"@1","rect":[10,10,80,90]},
      {"op":"add-highlight","page":1,"color":"#ffff00","find":"marks  this\nline"},
      {"op":"add-underline","page":1,"color":"#0000ff","find":"second line"},
      {"op":"unmark-text","page":1,"kind":"highlight","find":"this"},
      {"op":"add-line","page":1,"from":[1,1],"to":[1,1],"color":"#000000","width":1},
      {"op":"add-strikeout","page":1,"color":"#ff0000","find":"not on this page"}])");
  const JsonValue listed = member(annots(kDirect, 1, script), "annotations");
  ASSERT_EQ(listed.items.size(), 5u);  // the two stored squares, the new square, the underline, the popup
  // New annotations follow the stored squares and precede the popup, hence indexes 2 and 3 for the
  // square and the underline.
  EXPECT_EQ(member(listed.items[2], "subtype").text, "/Square");
  EXPECT_TRUE(member(listed.items[2], "minted").boolean);
  const JsonValue& rect = member(listed.items[2], "rect");
  // The upper right corner is the one given by the resize step, not the 50, 50 of the add step.
  EXPECT_EQ(rect.items[2].number, 80);
  EXPECT_EQ(rect.items[3].number, 90);
  EXPECT_EQ(member(listed.items[3], "subtype").text, "/Underline");
  EXPECT_EQ(member(listed.items[4], "subtype").text, "/Popup");

  // The same script again, now for its step results: `annots` exits with 0 in spite of the two
  // failing steps, while `edit` exits with 1.
  auto r = velotest::run_velotool("edit " + q(kDirect) + " " + q(script));
  EXPECT_EQ(r.exit_code, 1);
  const JsonValue steps = member(parse_json(r.out), "steps");
  ASSERT_EQ(steps.items.size(), 7u);
  EXPECT_EQ(member(steps.items[1], "label").text, "Resize Annotation");
  EXPECT_EQ(member(steps.items[4], "label").text, "Remove Highlight");
  EXPECT_EQ(member(steps.items[5], "message").text, "pdf: line has zero length");
  EXPECT_EQ(member(steps.items[6], "code").text, "not-found");

  // Text found across two lines gets one quad per line.
  const std::string across =
      write_script(dir, R"([{"op":"add-underline","page":1,"color":"#0000ff","find":"of text and a"}])");
  const JsonValue two_lines = member(annots(kDirect, 1, across), "annotations");
  ASSERT_EQ(two_lines.items.size(), 4u);  // the squares, the underline, the popup
  // A quad is four corner points, so 8 numbers; two lines of text give 16.
  EXPECT_EQ(member(member(two_lines.items[2], "row"), "quad_points").items.size(), 16u);
  testshell::remove_dir(dir);
}

TEST(VelotoolAnnots, HighlightQuadsCoverTheWordPdftotextFinds) {
  VELO_REQUIRE_CORPUS();
  if (!tools_present()) GTEST_SKIP() << "mutool, qpdf, pdftoppm or pdftotext is not installed";
  const std::string file = pdfjs("tracemonkey.pdf");
  const std::string dir = testshell::temp_dir("velo-annots");
  // pdftotext's word boxes run top-down on the 792-point page.
  const std::string html = capture("pdftotext -f 1 -l 1 -bbox " + q(file) + " - 2>/dev/null");
  for (const char* word : {"Specialization", "Languages", "Brendan"}) {
    SCOPED_TRACE(word);
    const std::string tag = std::string(">") + word + "</word>";
    const size_t at = html.find(tag);
    ASSERT_NE(at, std::string::npos);
    // The tag's attributes hold the left, top, right and bottom edges in that order. Searching
    // backwards from the word's text finds its own opening tag and not an earlier word's.
    const std::vector<double> box = numbers_in(html.substr(html.rfind("<word", at), at - html.rfind("<word", at)));
    ASSERT_EQ(box.size(), 4u);
    const std::string script = write_script(
        dir, std::string(R"([{"op":"add-highlight","page":1,"color":"#ffff00","find":")") + word + "\"}]");
    const JsonValue listed = member(annots(file, 1, script), "annotations");
    // The page has no annotations of its own, so the highlight is the whole list.
    ASSERT_EQ(listed.items.size(), 1u);
    const JsonValue& quads = member(member(listed.items[0], "row"), "quad_points");
    ASSERT_EQ(quads.items.size(), 8u);
    // The extremes are gathered over the four corners, so the test does not depend on the order in
    // which a quad names them.
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
    for (size_t i = 0; i < 8; i += 2) {
      x0 = std::min(x0, quads.items[i].number);
      x1 = std::max(x1, quads.items[i].number);
      y0 = std::min(y0, quads.items[i + 1].number);
      y1 = std::max(y1, quads.items[i + 1].number);
    }
    EXPECT_LE(x0, box[0] + 0.5);
    EXPECT_GE(x1, box[2] - 0.5);
    // PDF coordinates grow upwards, so the box's bottom edge becomes the lower y. A box from 100
    // to 112 below the top covers 680 to 692 here. Half a point of slack is allowed on each side.
    EXPECT_LE(y0, 792 - box[3] + 0.5);
    EXPECT_GE(y1, 792 - box[1] - 0.5);
    // And not much more: no neighbouring word.
    EXPECT_LT(x1 - x0, box[2] - box[0] + 2);
  }
  testshell::remove_dir(dir);
}

// -- Saved files

TEST(VelotoolAnnotsSaved, ShapesAndMarkupsOnTracemonkey) {
  VELO_REQUIRE_CORPUS();
  if (!tools_present()) GTEST_SKIP() << "mutool, qpdf, pdftoppm or pdftotext is not installed";
  const std::string input = pdfjs("tracemonkey.pdf");
  const std::string dir = testshell::temp_dir("velo-annots");
  const std::string out = dir + "/out.pdf";
  const JsonValue result = edit_and_save(input, dir, R"([
      {"op":"add-square","page":1,"rect":[60,300,160,380],"color":"#ff0000","width":2},
      {"op":"add-circle","page":1,"rect":[200,300,300,380],"color":"#00aa00","width":3},
      {"op":"add-line","page":1,"from":[320,300],"to":[420,380],"color":"#0000ff","width":2},
      {"op":"add-ink","page":1,"points":[[440,300],[470,380],[500,310],[540,370]],"color":"#aa00aa","width":2},
      {"op":"add-highlight","page":1,"color":"#ffff00","find":"Specialization"},
      {"op":"add-underline","page":1,"color":"#0000ff","find":"Languages"},
      {"op":"add-strikeout","page":1,"color":"#ff0000","find":"Brendan"}])",
                                         out);
  EXPECT_EQ(saved_tier(result), 2);

  // The /Annots array keeps the order of the script's steps.
  EXPECT_EQ(mutool_show(out, "pages/1/Annots/*/Subtype"),
            "/Square\n/Circle\n/Line\n/Ink\n/Highlight\n/Underline\n/StrikeOut\n");
  int status = -1;
  // qpdf's error output is folded into the captured text, so that warnings can be searched for and
  // shown on failure.
  const std::string check = capture("qpdf --check " + q(out) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << check;
  EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
  // Each normal appearance is a stream object.
  const std::string ap = mutool_show(out, "pages/1/Annots/*/AP/N");
  size_t streams = 0;
  for (size_t at = ap.find(" stream\n"); at != std::string::npos; at = ap.find(" stream\n", at + 1)) ++streams;
  EXPECT_EQ(streams, 7u) << ap;

  // pdftoppm: pixels change inside each new /Rect and nowhere else.
  Rects rects;
  // The rectangles come from the saved file because the three text markups are scripted by search
  // text and have none in the script.
  const JsonValue listed = member(annots(out), "annotations");
  for (const JsonValue& a : listed.items) {
    const JsonValue& r = member(a, "rect");
    rects.push_back({r.items[0].number, r.items[1].number, r.items[2].number, r.items[3].number});
  }
  ASSERT_EQ(rects.size(), 7u);
  // More than 10 pixels must change in each rectangle. At 72 dpi a pixel is a point, so the
  // rectangles need no scaling.
  expect_pixels_only_inside(input, out, rects, dir, 10);
  testshell::remove_dir(dir);
}

TEST(VelotoolAnnotsSaved, MovingAStoredSquareKeepsItsObject) {
  VELO_REQUIRE_CORPUS();
  if (!tools_present()) GTEST_SKIP() << "mutool, qpdf, pdftoppm or pdftotext is not installed";
  const std::string input = pdfjs("annotation-square-circle.pdf");
  const std::string dir = testshell::temp_dir("velo-annots");
  const std::string out = dir + "/out.pdf";
  // Read from the input, as the reference for the shift measured in the output below.
  const std::vector<double> before = numbers_in(mutool_show(input, "24/Rect"));
  const JsonValue result =
      edit_and_save(input, dir, R"([{"op":"move-annot","page":1,"annot":24,"dx":5,"dy":0}])", out);
  EXPECT_EQ(saved_tier(result), 2);
  // An unchanged array means that the square is still reached through object 24 and was not
  // replaced by a new object.
  EXPECT_EQ(mutool_show(out, "pages/1/Annots"), mutool_show(input, "pages/1/Annots"));
  EXPECT_EQ(trim(mutool_show(out, "24/Subtype")), "/Square");
  const std::vector<double> after = numbers_in(mutool_show(out, "24/Rect"));
  ASSERT_EQ(before.size(), 4u);
  ASSERT_EQ(after.size(), 4u);
  // Both x values grow by dx = 5 and both y values stay, so the square keeps its size.
  EXPECT_NEAR(after[0], before[0] + 5, 1e-4);
  EXPECT_NEAR(after[1], before[1], 1e-4);
  EXPECT_NEAR(after[2], before[2] + 5, 1e-4);
  EXPECT_NEAR(after[3], before[3], 1e-4);
  // The input's own qpdf warning (an object at offset 0) is all qpdf has to say.
  int status = -1;
  // The exit status of this pipeline is grep's and not qpdf's, so the verdict rests on the text
  // that is left.
  const std::string check = capture("qpdf --check " + q(out) + " 2>&1 | grep -v 'object 31 0' ", &status);
  EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
  EXPECT_EQ(check.find("ERROR"), std::string::npos) << check;
  testshell::remove_dir(dir);
}

TEST(VelotoolAnnotsSaved, StoredHighlightDoesNotMoveAndDeletesWithItsPopup) {
  VELO_REQUIRE_CORPUS();
  if (!tools_present()) GTEST_SKIP() << "mutool, qpdf, pdftoppm or pdftotext is not installed";
  const std::string input = pdfjs("highlight_popup.pdf");
  const std::string dir = testshell::temp_dir("velo-annots");
  const std::string out = dir + "/out.pdf";
  // Fixes the starting point: object 24 is the highlight the scripts name, and 25 is the page's
  // other annotation.
  ASSERT_EQ(refs_in(mutool_show(input, "pages/1/Annots")), (std::vector<int>{24, 25}));

  // The last argument is the expected exit code: the step is refused, yet an output file is still
  // written.
  JsonValue result = edit_and_save(input, dir, R"([{"op":"move-annot","page":1,"annot":24,"dx":5,"dy":0}])", out, 1);
  EXPECT_EQ(member(member(result, "steps").items[0], "message").text,
            "pdf: a text markup is anchored to its glyphs and cannot be moved");
  // With no change to store, the save reports tier 1 and the output equals the input byte for
  // byte. Saves that do change the page report tier 2 in these tests.
  EXPECT_EQ(saved_tier(result), 1);
  EXPECT_TRUE(same_file(out, input));

  result = edit_and_save(input, dir, R"([{"op":"delete-annot","page":1,"annot":24}])", out);
  EXPECT_EQ(saved_tier(result), 2);
  // The script names 24 alone, but 25 has to leave the array as well for it to be empty.
  EXPECT_TRUE(refs_in(mutool_show(out, "pages/1/Annots")).empty()) << mutool_show(out, "pages/1/Annots");
  EXPECT_TRUE(member(annots(out), "annotations").items.empty());
  int status = -1;
  capture("qpdf --check " + q(out) + " >/dev/null 2>&1", &status);
  EXPECT_EQ(status, 0);

  // An edit that is undone must leave no trace in the saved file, whether it removed a stored
  // annotation or added a new one.
  for (const char* undone : {R"([{"op":"delete-annot","page":1,"annot":24},{"op":"undo"}])",
                             R"([{"op":"add-square","page":1,"rect":[10,10,50,50],"color":"#ff0000","width":2},
                                 {"op":"undo"}])"}) {
    // Before the first of these saves the output still holds the deletion, so equality with the
    // input shows that the file was written anew.
    result = edit_and_save(input, dir, undone, out);
    EXPECT_EQ(saved_tier(result), 1) << undone;
    EXPECT_TRUE(same_file(out, input)) << undone;
  }
  testshell::remove_dir(dir);
}

TEST(VelotoolAnnotsSaved, AddedAndResizedSquareReadsBack) {
  const std::string dir = testshell::temp_dir("velo-annots");
  const std::string out = dir + "/out.pdf";
  // The resize rectangle is given with its corners swapped, the upper right one first.
  edit_and_save(kDirect, dir, R"([
      {"op":"add-square","page":1,"rect":[10,10,50,50],"color":"#ff0000","width":2},
      {"op":"resize-annot","page":1,"annot":"@1","rect":[80,90,10,10]}])",
                out);
  const JsonValue listed = member(annots(out), "annotations");
  ASSERT_EQ(listed.items.size(), 4u);  // the squares, then the popup
  const JsonValue& square = listed.items[2];
  // Once saved and read again, the square counts as an ordinary stored annotation.
  EXPECT_FALSE(member(square, "minted").boolean);
  const JsonValue& rect = member(square, "rect");
  // The corners come back in order, lower left first: [80,90,10,10] has become [10,10,80,90].
  EXPECT_EQ(rect.items[0].number, 10);
  EXPECT_EQ(rect.items[1].number, 10);
  EXPECT_EQ(rect.items[2].number, 80);
  EXPECT_EQ(rect.items[3].number, 90);
  testshell::remove_dir(dir);
}

// Every annotation `annots` marks as listed is named by its object number to delete-annot, as the
// editor's list names it; a popup (its annotation's window) is not listed and not deleted alone.
TEST(VelotoolAnnots, DeleteAnnotTakesEveryListedSubtypeByItsNumber) {
  const std::string file = std::string(VELO_SOURCE_DIR) + "/tests/tools/fixtures/every-subtype.pdf";
  const JsonValue listed = member(annots(file), "annotations");
  // Seventeen deletable annotations and one popup; the count of deleted subtypes at the end relies
  // on this.
  ASSERT_EQ(listed.items.size(), 18u);
  const std::string dir = testshell::temp_dir("velo-annots");
  std::set<std::string> deleted;
  for (const JsonValue& a : listed.items) {
    const std::string subtype = member(a, "subtype").text;
    SCOPED_TRACE(subtype);
    const int object = static_cast<int>(member(a, "object").number);
    EXPECT_EQ(member(a, "listed").boolean, subtype != "/Popup");
    const std::string script =
        write_script(dir, R"([{"op":"delete-annot","page":1,"annot":)" + std::to_string(object) + "}]");
    // Every round starts from the untouched fixture, so deletions do not add up. The tool is run
    // directly because the expected exit code depends on the subtype.
    auto r = velotest::run_velotool("edit " + q(file) + " " + q(script) + " -o " + q(dir + "/out.pdf"));
    const JsonValue steps = member(parse_json(r.out), "steps");
    ASSERT_EQ(steps.items.size(), 1u) << r.out;
    if (subtype == "/Popup") {
      EXPECT_EQ(r.exit_code, 1);
      // The popup is answered as if no such annotation existed, unlike the "refused" that a direct
      // entry gets.
      EXPECT_EQ(member(steps.items[0], "code").text, "no-annot");
      continue;
    }
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(member(steps.items[0], "object").number, object);
    // The saved page no longer holds it; a note takes its popup along.
    const JsonValue after = member(annots(dir + "/out.pdf"), "annotations");
    // From 18 annotations, deleting the note leaves 16 and deleting another one leaves 17.
    EXPECT_EQ(after.items.size(), listed.items.size() - (subtype == "/Text" ? 2 : 1));
    // No entry of this subtype may remain, which works because the fixture holds a single
    // annotation of each.
    for (const JsonValue& b : after.items) EXPECT_NE(member(b, "subtype").text, subtype);
    deleted.insert(subtype);
  }
  // A set counts a subtype once, so 17 shows that the deleted annotations all differ in subtype
  // and that a single entry took the popup branch.
  EXPECT_EQ(deleted.size(), 17u);
  testshell::remove_dir(dir);
}
