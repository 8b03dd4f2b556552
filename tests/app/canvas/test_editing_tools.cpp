// The controller's annotation, drawing, eraser, text box, link and form tools on small made
// documents: the link opener's address filter and its stand-in xdg-open, strokes and pen
// settings, the eraser, annotation moves and the note menu, the text box model and keys, and
// the form field editor.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "app/canvas/controller/controller.h"
#include "common/pdf_builder.h"
#include "common/shell.h"
#include "foundation/clipboard.h"
#include "foundation/settings.h"
#include "foundation/translations.h"
#include "foundation/utf.h"

#include "canvas_fixture.h"

namespace {

using canvastest::blank_doc;

// A controller over the document with a settable tool; alerts collected.
struct Rig {
  // Declared before the controller, so it is destroyed after it: members go in reverse order, and
  // the document hook hands out this raw pointer for as long as the controller lives.
  std::unique_ptr<velo::Document> doc;
  // The current_tool hook reads this on each call. A test that assigns it directly switches tools
  // without telling the controller; set_tool also sends the change notice, which matters where
  // leaving a tool has effects.
  std::string tool = "select";
  bool fill_sign = false;
  std::vector<std::string> alerts;
  std::vector<TextBoxCommit> commits;
  std::vector<std::string> hooks_called;
  // Last member, so it is destroyed first, while the strings and vectors that its hooks write to
  // still exist.
  std::unique_ptr<PdfCanvasController> c;

  // The hooks capture this, so a Rig has to stay where it was built. A document that failed to
  // load arrives here as null, which is why the tests assert rig.doc before they use the
  // controller.
  explicit Rig(std::unique_ptr<velo::Document> d) : doc(std::move(d)) {
    PdfCanvasController::Hooks h;
    h.document = [this] { return doc.get(); };
    h.current_tool = [this] { return tool; };
    h.text_insert_mode = [this] { return fill_sign; };
    // Title and message are joined with a colon, so an expected alert reads "title: message" as
    // one string.
    h.show_alert = [this](const std::string& t, const std::string& m) { alerts.push_back(t + ": " + m); };
    // Commits are only recorded and never written to the document, so after a commit the page
    // still holds the old text box.
    h.commit_text_box = [this](const TextBoxCommit& commit) { commits.push_back(commit); };
    h.open_note = [this](int, std::int64_t, const CanvasRect&) { hooks_called.push_back("open_note"); };
    h.create_at = [this](const std::string& id, double, double, double, double) { hooks_called.push_back(id); };
    c = std::make_unique<PdfCanvasController>(std::move(h));
  }
  // The tool is stored before the notice goes out, so a current_tool call made while the
  // controller reacts already gets the new tool. The old name has to be copied first because the
  // assignment overwrites it.
  void set_tool(const std::string& next) {
    const std::string previous = tool;
    tool = next;
    c->tool_changed(previous, next);
  }
  // View and document positions get the same numbers, so the tests can work in page layout
  // coordinates alone.
  CanvasPointerEvent at(double x, double y, int clicks = 1, int mods = 0) {
    CanvasPointerEvent e;
    e.view_x = e.doc_x = x;
    e.view_y = e.doc_y = y;
    e.click_count = clicks;
    e.modifiers = mods;
    return e;
  }
  void click(double x, double y) {
    c->pointer_down(at(x, y));
    c->pointer_up(at(x, y));
  }
  // The path needs at least one point. The first is the press, each later one a drag event, and
  // the last is repeated as the release; with a single point this is a plain click.
  void drag(std::vector<velo::Point> path, int mods = 0) {
    c->pointer_down(at(path[0].x, path[0].y, 1, mods));
    for (size_t i = 1; i < path.size(); ++i) c->pointer_drag(at(path[i].x, path[i].y, 1, mods));
    c->pointer_up(at(path.back().x, path.back().y, 1, mods));
  }
  // Goes through key_down and returns whether the controller took the key. Typed characters take
  // the other route, char_input, which type() uses.
  bool key(int code, int mods = 0, const std::string& text = "") {
    CanvasKeyEvent k;
    k.key = code;
    k.modifiers = mods;
    k.text = text;
    return c->key_down(k);
  }
  // Sends one event per byte, so it suits ASCII only: a character of several UTF-8 bytes would
  // arrive in pieces.
  void type(const std::string& text) {
    for (char ch : text) {
      CanvasKeyEvent k;
      k.text = std::string(1, ch);
      c->char_input(k);
    }
  }
};

// -- Links

TEST(CanvasLinks, OnlyWebAndMailAddressesMayBeOpened) {
  struct Case {
    const char* address;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.com/a?b=1#c", true},
      {"HtTpS://example.com", true},
      {"http://user@host:8080/x", true},
      {"http://[::1]/", true},
      {"mailto:someone@example.com", true},
      {"MAILTO:x@y", true},
      {"", false},
      {"http://", false},
      {"https:///etc/passwd", false},
      {"http:example.com", false},
      {"https://exa mple.com", false},
      {"https://example.com/\x01", false},
      {"https://example.com/\x7F", false},
      {"file:///etc/passwd", false},
      {"/usr/bin/xterm", false},
      {"\\\\server\\share\\tool.exe", false},
      {"smb://server/share", false},
      {"javascript:alert(1)", false},
      {"mailto:", false},
      {"1http://x", false},
  };
  // A refusal is a reason in words, so an empty string means the address may be opened.
  for (const Case& c : cases) EXPECT_EQ(web_address_refusal(c.address).empty(), c.allowed) << c.address;
}

// A stand-in xdg-open first on PATH that writes its argument count and arguments to a file.
struct StandInOpener {
  std::string dir, log, old_path;
  explicit StandInOpener(int exit_code = 0) {
    dir = testshell::temp_dir("velo-xdg");
    log = dir + "/calls";
    const std::string script = dir + "/xdg-open";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" << log << "'\nexit " << exit_code
                          << "\n";
    // Without the execute bit the search along PATH would pass over the script and could start a
    // real xdg-open.
    chmod(script.c_str(), 0755);
    const char* p = std::getenv("PATH");
    // Copied into a string before setenv, which may invalidate the pointer that getenv returned.
    old_path = p ? p : "";
    setenv("PATH", (dir + ":" + old_path).c_str(), 1);
  }
  // PATH belongs to the whole process, so it is put back for the tests that follow, and before the
  // directory it names is removed.
  ~StandInOpener() {
    setenv("PATH", old_path.c_str(), 1);
    testshell::remove_dir(dir);
  }
  // Before the script has run there is no log file, so the read fails and the result is empty. The
  // tests take an empty string as proof that nothing was started.
  std::string calls() const {
    std::string s;
    testshell::read_file(log, &s);
    return s;
  }
};

TEST(CanvasLinks, TheOpenerRunsXdgOpenOnlyAfterAYesWithTheAddressAsItsOnlyArgument) {
  StandInOpener opener;
  // A reference to hooks that outlive the test, so the copy taken next is assigned back at the
  // end.
  CanvasLinkHooks& hooks = canvas_link_hooks();
  const CanvasLinkHooks saved = hooks;
  std::vector<std::string> asked;
  bool answer = false;
  // Captures answer by reference, so the test can change the reply later without installing the
  // hook again.
  hooks.confirm_open = [&](const std::string& a) {
    asked.push_back(a);
    return answer;
  };
  // Holds a command substitution, backticks, an ampersand, a semicolon and both kinds of quote,
  // yet passes the address filter because %20 stands where a space would be refused. Had a shell
  // read the address, the logged text would no longer equal it byte for byte.
  const std::string tricky = "https://example.com/?q=$(touch%20" + opener.dir + "/pwned)&x=`id`;'\"";
  std::string why;
  EXPECT_FALSE(open_url_with_shell(tricky, &why));
  EXPECT_EQ(why, "declined");
  EXPECT_EQ(opener.calls(), "");
  answer = true;
  EXPECT_TRUE(open_url_with_shell(tricky, &why)) << why;
  EXPECT_TRUE(open_url_with_shell("mailto:a@b.example", &why)) << why;
  // The log shows two runs in order, each with a count of 1: the address was not split, and no
  // option was put beside it.
  EXPECT_EQ(opener.calls(), "1|" + tricky + "\n1|mailto:a@b.example\n");
  EXPECT_FALSE(testshell::read_file(opener.dir + "/pwned", &why));
  // Refused kinds never reach the question nor the opener.
  asked.clear();
  for (const char* bad : {"file:///etc/passwd", "/usr/bin/xterm", "\\\\host\\share\\x.exe", "smb://host/share",
                          "javascript:alert(1)"}) {
    EXPECT_FALSE(open_url_with_shell(bad, &why)) << bad;
    EXPECT_FALSE(why.empty());
  }
  EXPECT_TRUE(asked.empty());
  // The log still holds just the two earlier lines, so none of the refused addresses added a run.
  EXPECT_EQ(opener.calls(), "1|" + tricky + "\n1|mailto:a@b.example\n");
  // No question installed: no.
  hooks.confirm_open = nullptr;
  EXPECT_FALSE(open_url_with_shell("https://example.com", &why));
  hooks = saved;
}

TEST(CanvasLinks, AFailingOpenerIsReportedAndTooltipsNameTheTarget) {
  // The script exits with 3. A non-zero status has to come back as false with a reason, although
  // the opener was found and started.
  StandInOpener opener(3);
  CanvasLinkHooks& hooks = canvas_link_hooks();
  const CanvasLinkHooks saved = hooks;
  // Says yes to everything, so the result depends on the opener and the address filter alone.
  hooks.confirm_open = [](const std::string&) { return true; };
  std::string why;
  EXPECT_FALSE(open_url_with_shell("https://example.com", &why));
  EXPECT_EQ(why, "xdg-open reported a failure");

  Rig rig(blank_doc(400));
  ASSERT_TRUE(rig.doc);
  // The hit is filled in by hand; the blank page has no link of its own.
  velo::LinkHit web;
  web.kind = "web";
  web.uri = "https://example.com";
  web.found = true;
  rig.c->activate_link(web);
  ASSERT_EQ(rig.alerts.size(), 1u);
  EXPECT_EQ(rig.alerts[0], "Link cannot be opened: The system could not open this address:\nhttps://example.com");
  web.uri = "file:///etc/passwd";
  rig.c->activate_link(web);
  ASSERT_EQ(rig.alerts.size(), 2u);
  // This address fails in the filter, not in the opener, so the alert names the accepted schemes
  // instead of reporting a system failure.
  EXPECT_NE(rig.alerts[1].find("(http, https)"), std::string::npos);
  EXPECT_NE(rig.alerts[1].find("(mailto)"), std::string::npos);
  hooks = saved;

  // destPage counts from 0 while the tooltip counts from 1, so 0 reads as page 1.
  velo::LinkHit go;
  go.kind = "goto";
  go.destPage = 0;
  EXPECT_EQ(link_tooltip_text(go), "Go to page 1");
  // The tooltip shows the target as it is, even for an address that activate_link has just
  // refused.
  EXPECT_EQ(link_tooltip_text(web), "file:///etc/passwd");
  go.kind = "other";
  EXPECT_EQ(link_tooltip_text(go), "");
  EXPECT_FALSE(rig.c->link_is_followable(go));
  // A web link without an address has nowhere to go, so it does not count as followable.
  web.uri.clear();
  EXPECT_FALSE(rig.c->link_is_followable(web));
}

TEST(CanvasLinks, AClickFollowsAPageLinkButADragOrAnotherToolDoesNot) {
  velo::Error err;
  const auto bytes = velo::make_blank_pdf(400, 400, 2, &err);
  ASSERT_TRUE(bytes);
  Rig rig(velo::Document::initWithBytes(*bytes, &err));
  ASSERT_TRUE(rig.doc);
  velo::LinkRequest request;
  // This page number counts from 1, while the hit's destPage counts from 0: the link made with 2
  // comes back as 1 in go_to and as "Go to page 2" in the tooltip.
  request.page = 2;
  ASSERT_GT(rig.doc->addLinkOnPage(0, velo::Rect{50, 50, 100, 30}, request), 0);
  CanvasLinkHooks& hooks = canvas_link_hooks();
  const CanvasLinkHooks saved = hooks;
  std::vector<std::int64_t> went;
  hooks.go_to = [&](const velo::LinkHit& hit) { went.push_back(hit.destPage); };
  std::vector<std::string> tips;
  rig.c->hooks.show_tooltip = [&](const std::string& t) { tips.push_back(t); };
  const velo::LayoutPage page = rig.doc->pageLayout().at(0);
  // The link covers x 50..150 and y 50..80 on the page, so its middle is at 100 and 65. The page's
  // place in the layout is added because events use layout coordinates.
  const double x = page.x + 100, y = page.y + 65;
  rig.tool = "select";
  rig.drag({{x, y}, {x + 3, y}});  // moved more than 2 units: not followed
  EXPECT_TRUE(went.empty());
  // Moves 2 units on each axis, about 2.83 in a straight line, and is still followed: the limit of
  // 2 applies to each axis by itself.
  rig.drag({{x, y}, {x + 2, y + 2}});
  ASSERT_EQ(went.size(), 1u);
  EXPECT_EQ(went[0], 1);
  EXPECT_EQ(rig.c->cursor_at(x, y, 0), kCursorHand);
  rig.c->pointer_hover(rig.at(x, y));
  rig.c->pointer_hover(rig.at(x, y + 1));
  rig.c->pointer_hover(rig.at(page.x + 300, page.y + 300));
  // Three hovers give two calls. Moving within the same link does not announce it again, and
  // leaving it sends an empty text to take the tooltip away.
  EXPECT_EQ(tips, (std::vector<std::string>{"Go to page 2", ""}));
  // With the text box tool chosen, the same point finds no link, so a press there is left to the
  // tool.
  rig.tool = "pdftextbox";
  EXPECT_FALSE(rig.c->link_under_point(velo::Point{x, y}).found);
  hooks = saved;
}

// -- Drawing

TEST(CanvasDrawing, SmoothingCutsCornersAndKeepsTheEnds) {
  // Two points form no corner, so the stroke comes back as it was.
  EXPECT_EQ(smooth_stroke({{0, 0}, {4, 0}}).size(), 2u);
  // Each segment gives the points at one and three quarters of its length, and the two ends are
  // kept: 2 + 2 * 2 = 6. The corner at (4, 0) disappears between (3, 0) and (4, 1).
  const auto s = smooth_stroke({{0, 0}, {4, 0}, {4, 4}});
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ(s[0], (velo::Point{0, 0}));
  EXPECT_EQ(s[1], (velo::Point{1, 0}));
  EXPECT_EQ(s[2], (velo::Point{3, 0}));
  EXPECT_EQ(s[3], (velo::Point{4, 1}));
  EXPECT_EQ(s[5], (velo::Point{4, 4}));
}

TEST(CanvasDrawing, PenSettingsFallBackToTheirDefaults) {
  // A temporary settings home keeps the user's own pen settings out of the test and untouched by
  // it.
  const std::string home = testshell::temp_dir("velo-pen");
  settings_set_config_home_for_testing(home);
  struct Case {
    const char* colour;
    const char* width;
    float r, g, b;
    double w;
  };
  // Colour and width fall back separately: "#000000" with "2x" stays black but gets width 1.5. A
  // colour needs the # and six hex digits, so "00ff80", "#0f8" and "#GG0000" all give the default.
  // A width of 0.06 is taken, while 0.05, 100, an empty text and trailing letters are not.
  const Case cases[] = {
      {"#00ff80", "0.06", 0, 1, 128 / 255.f, 0.06}, {"00ff80", "0.05", 0.1f, 0.24f, 0.82f, 1.5},
      {"#0f8", "100", 0.1f, 0.24f, 0.82f, 1.5},     {"#ABCDEF", "3", 0xAB / 255.f, 0xCD / 255.f, 0xEF / 255.f, 3},
      {"#GG0000", "", 0.1f, 0.24f, 0.82f, 1.5},     {"#000000", "2x", 0, 0, 0, 1.5},
  };
  for (const Case& c : cases) {
    settings_write_string(std::string_view("LUMOPdfPenColor"), c.colour);
    settings_write_string(std::string_view("LUMOPdfPenWidth"), c.width);
    double w = 0;
    const PenColor p = read_pen_settings(&w);
    // One step of a colour channel is 1/255, about 0.004, so this tolerance forgives float
    // rounding but still catches a value that is one step off.
    EXPECT_NEAR(p.red, c.r, 1e-3) << c.colour;
    EXPECT_NEAR(p.green, c.g, 1e-3) << c.colour;
    EXPECT_NEAR(p.blue, c.b, 1e-3) << c.colour;
    EXPECT_DOUBLE_EQ(w, c.w) << c.width;
  }
  // The settings are pointed away from the temporary home before the directory is deleted.
  settings_set_config_home_for_testing({});
  testshell::remove_dir(home);
}

TEST(CanvasDrawing, ShapesInkAndTheEraser) {
  Rig rig(blank_doc(400));
  ASSERT_TRUE(rig.doc);
  const velo::LayoutPage page = rig.doc->pageLayout().at(0);
  const double ox = page.x, oy = page.y;
  // Uses set_tool, so the controller is told about each switch just as in the running program.
  rig.set_tool("pdfpencil");
  rig.drag({{ox + 50, oy + 50}, {ox + 50.5, oy + 50}, {ox + 60, oy + 55}, {ox + 80, oy + 60}});
  rig.set_tool("pdfsquare");
  rig.drag({{ox + 100, oy + 100}, {ox + 150, oy + 140}});
  rig.set_tool("pdfcircle");
  rig.drag({{ox + 200, oy + 200}, {ox + 260, oy + 250}});
  rig.set_tool("pdfline");
  rig.drag({{ox + 50, oy + 300}, {ox + 150, oy + 320}});
  const std::string json = rig.doc->shapeAnnotationsJSON(0);
  for (const char* kind : {"Ink", "Square", "Circle", "Line"})
    EXPECT_NE(json.find(kind), std::string::npos) << kind << " in " << json;
  // The eraser over all four, in one drag each.
  rig.set_tool("pdferaser");
  // Retraces the ink stroke from its first to its last point.
  rig.drag({{ox + 50, oy + 50}, {ox + 80, oy + 60}});
  // Runs along the square's top edge from the corner to the middle, so it touches the outline and
  // not just the inside.
  rig.drag({{ox + 100, oy + 100}, {ox + 125, oy + 100}});
  // The circle's box is x 200..260 and y 200..250, so its leftmost point is at (200, 225), where
  // this drag starts.
  rig.drag({{ox + 200, oy + 225}, {ox + 202, oy + 225}});
  // The middle of the line from (50, 300) to (150, 320). The drag does not move at all, so a mere
  // press with the eraser must be enough.
  rig.drag({{ox + 100, oy + 310}, {ox + 100, oy + 310}});
  for (const char* kind : {"Ink", "Square", "Circle", "Line"})
    EXPECT_EQ(rig.doc->shapeAnnotationsJSON(0).find(kind), std::string::npos) << kind;
}

TEST(CanvasDrawing, AreaModeHandsTheRectangleOverAndEndsItself) {
  Rig rig(blank_doc(400));
  ASSERT_TRUE(rig.doc);
  std::vector<CanvasRect> areas;
  rig.c->hooks.area_dragged = [&](std::int64_t, const CanvasRect& r) { areas.push_back(r); };
  const velo::LayoutPage page = rig.doc->pageLayout().at(0);
  rig.tool = "select";
  rig.c->set_area_mode(true);
  rig.drag({{page.x + 10, page.y + 10}, {page.x + 11, page.y + 40}});  // 1 unit wide: nothing
  // Area mode lasts for one drag and ends even when the rectangle was too thin to hand over, so it
  // has to be set again before each try.
  EXPECT_FALSE(rig.c->area_mode);
  EXPECT_TRUE(areas.empty());
  rig.c->set_area_mode(true);
  // Drawn from the bottom right to the top left. The rectangle is still handed over with positive
  // sizes: 40 - 10 = 30 wide and 30 - 10 = 20 high.
  rig.drag({{page.x + 40, page.y + 30}, {page.x + 10, page.y + 10}});
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_DOUBLE_EQ(areas[0].width, 30);
  EXPECT_DOUBLE_EQ(areas[0].height, 20);
  rig.c->set_area_mode(true);
  // No release follows: Escape comes in the middle of the drag and has to end both the mode and
  // the stroke that is under way.
  rig.c->pointer_down(rig.at(page.x + 5, page.y + 5));
  EXPECT_TRUE(rig.key(27));
  EXPECT_FALSE(rig.c->area_mode);
  EXPECT_FALSE(rig.c->stroke.active);
}

// -- Annotations

// A thin border is taken from a few screen pixels outside it, the same few at any zoom; farther
// out the press finds nothing.
TEST(CanvasAnnotations, AThinBorderIsTakenWithinAFewScreenPixels) {
  struct Case {
    double zoom, outside;  // view pixels left of the box's left edge
    bool taken;
  };
  // The limit lies between 5 and 9 screen pixels at each zoom. At zoom 4, 9 pixels are only 2.25
  // document units and still miss; at zoom 0.5, 4 pixels are 8 units and still hit. The -20 row
  // presses inside the box, which also takes it.
  for (const Case& c : {Case{1, 3, true}, Case{1, 5, true}, Case{1, 9, false}, Case{4, 3, true}, Case{4, 9, false},
                        Case{0.5, 4, true}, Case{0.5, 9, false}, Case{1, -20, true}}) {
    Rig rig(blank_doc(400));
    ASSERT_TRUE(rig.doc);
    // The two conversions must be exact inverses of each other. The zoom is copied into each, so
    // they do not depend on the loop variable.
    rig.c->hooks.doc_to_view = [z = c.zoom](velo::Point p) { return velo::Point{p.x * z, p.y * z}; };
    rig.c->hooks.view_to_doc = [z = c.zoom](velo::Point p) { return velo::Point{p.x / z, p.y / z}; };
    const velo::LayoutPage page = rig.doc->pageLayout().at(0);
    const double ox = page.x, oy = page.y;
    const std::int64_t square = rig.doc->addSquareOnPage(0, ox + 100, oy + 100, ox + 150, oy + 150, 1, 0, 0, 0.5);
    ASSERT_GT(square, 0);
    // The edge is measured from the rectangle the document reports, which need not equal the
    // corners given when the square was added.
    const auto inside = rig.doc->annotationAtPoint(ox + 125, oy + 125);
    ASSERT_TRUE(inside);
    rig.tool = "pdfannotselect";
    // Dividing by the zoom turns screen pixels into document units, because at() takes document
    // positions.
    rig.click(inside->rect.x - c.outside / c.zoom, oy + 125);
    EXPECT_EQ(rig.c->annot_selection.selected, c.taken) << c.zoom << " " << c.outside;
    if (c.taken) {
      EXPECT_EQ(rig.c->annot_selection.object, square);
    }
  }
}

TEST(CanvasAnnotations, MoveResizeDeleteAndTheNoteMenu) {
  Rig rig(blank_doc(400));
  ASSERT_TRUE(rig.doc);
  const velo::LayoutPage page = rig.doc->pageLayout().at(0);
  const double ox = page.x, oy = page.y;
  const std::int64_t square = rig.doc->addSquareOnPage(0, ox + 100, oy + 100, ox + 150, oy + 150, 1, 0, 0, 2);
  ASSERT_GT(square, 0);
  rig.tool = "pdfannotselect";
  // A drag of exactly 2 units is no move.
  rig.drag({{ox + 125, oy + 101}, {ox + 127, oy + 103}});
  ASSERT_TRUE(rig.c->annot_selection.selected);
  // The press of the short drag selected the square without moving it, so this is the starting
  // point for the sums below.
  const velo::Rect before = rig.c->annot_selection.rect;
  rig.drag({{ox + 125, oy + 101}, {ox + 145, oy + 111}});
  EXPECT_NEAR(rig.c->annot_selection.rect.x, before.x + 20, 1e-6);
  // Looks for the square in the document at the centre of its new place, moved by 20 and 10, so
  // the change is seen to have reached the page and not only the selection.
  const auto moved = rig.doc->annotationAtPoint(before.x + 20 + before.width / 2, before.y + 10 + before.height / 2);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->objNum, square);
  // The bottom-right corner drags the box larger; a sliver is not sent.
  const velo::Rect r = rig.c->annot_selection.rect;
  rig.drag({{r.x + r.width, r.y + r.height}, {r.x + r.width + 30, r.y + r.height + 20}});
  EXPECT_NEAR(rig.c->annot_selection.rect.width, r.width + 30, 1e-6);
  const velo::Rect grown = rig.c->annot_selection.rect;
  // Pulls the right edge to half a unit from the left one. The selection goes back to the size it
  // had, and no alert is shown.
  rig.drag({{grown.x + grown.width, grown.y + grown.height}, {grown.x + 0.5, grown.y + grown.height + 5}});
  EXPECT_NEAR(rig.c->annot_selection.rect.width, grown.width, 1e-6);
  EXPECT_TRUE(rig.alerts.empty());
  // Delete removes it.
  EXPECT_TRUE(rig.key(46));
  EXPECT_FALSE(rig.c->annot_selection.selected);
  EXPECT_FALSE(rig.doc->annotationAtPoint(grown.x + 5, grown.y + 5));

  // The menu: a note gets its items, a click on it opens it.
  const std::int64_t note = rig.doc->addNoteOnPage(0, 200, 200, "hi");
  ASSERT_GT(note, 0);
  const auto hit = rig.doc->annotationAtPoint(ox + 205, oy + 205);
  ASSERT_TRUE(hit);
  AnnotationMenu menu = rig.c->annotation_menu_at(velo::Point{ox + 205, oy + 205});
  // Only the landmarks are checked by position: the colours run from index 2 to 9, with Delete
  // Note, a separator and Create Note after them.
  ASSERT_EQ(menu.items.size(), 13u);
  EXPECT_EQ(menu.items[0].label, "Open Note");
  EXPECT_TRUE(menu.items[0].enabled);
  EXPECT_EQ(menu.items[2].label, "Yellow");
  EXPECT_TRUE(menu.items[2].swatch);
  EXPECT_EQ(menu.items[9].label, "Gray");
  EXPECT_EQ(menu.items[10].label, "Delete Note");
  EXPECT_TRUE(menu.items[11].separator);
  EXPECT_EQ(menu.items[12].label, "Create Note");
  // In every other language each item, the colours' names too, is the catalogue's.
  for (int language = 1; language < veloui::kUiLanguageCount; ++language) {
    // The menu takes its labels from the language set when it is built, so it is asked for again
    // in each round, while the English one made above supplies the keys.
    veloui::set_ui_language(veloui::kUiLanguageCodes[language]);
    const AnnotationMenu shown = rig.c->annotation_menu_at(velo::Point{ox + 205, oy + 205});
    ASSERT_EQ(shown.items.size(), menu.items.size());
    for (std::size_t i = 0; i < menu.items.size(); ++i) {
      if (menu.items[i].separator) continue;
      // A null result means that the catalogue lacks this label; the assertion stops there, before
      // the null pointer is used as text.
      const char* entry = veloui::tr_lookup(menu.items[i].label.c_str());
      ASSERT_NE(entry, nullptr) << veloui::kUiLanguageCodes[language] << " " << menu.items[i].label;
      EXPECT_EQ(shown.items[i].label, entry) << veloui::kUiLanguageCodes[language];
      // Ids stay the same in every language, and commands are chosen by id, so a translated menu
      // behaves like the English one.
      EXPECT_EQ(shown.items[i].id, menu.items[i].id);
    }
  }
  // The language applies to the whole process, and the alert text compared below is English.
  veloui::set_ui_language("en");
  EXPECT_TRUE(rig.c->run_annotation_menu_command(menu, 104));
  EXPECT_FALSE(rig.c->run_annotation_menu_command(menu, 2));
  EXPECT_TRUE(rig.c->run_annotation_menu_command(menu, 4));
  // Creating a note is left to the shell: the controller calls create_at with the tool's name,
  // which the Rig records.
  EXPECT_EQ(rig.hooks_called.back(), "pdfnote");
  rig.c->pointer_down(rig.at(ox + 205, oy + 205));
  rig.c->pointer_up(rig.at(ox + 205, oy + 205));
  EXPECT_EQ(rig.hooks_called.back(), "open_note");
  // Command 3 deletes the note, as the empty lookup after it confirms.
  EXPECT_TRUE(rig.c->run_annotation_menu_command(menu, 3));
  EXPECT_FALSE(rig.doc->annotationAtPoint(ox + 205, oy + 205));
  // Off any annotation only "Create Note" is left.
  menu = rig.c->annotation_menu_at(velo::Point{ox + 5, oy + 390});
  ASSERT_EQ(menu.items.size(), 1u);
  EXPECT_EQ(menu.items[0].id, 4);
  // A refused recolour shows its alert.
  menu.object = 999999;
  // The menu is edited by hand to name an object that this session never added, so the recolour is
  // refused and the document's reason reaches the alert.
  menu.page = 0;
  EXPECT_FALSE(rig.c->run_annotation_menu_command(menu, 100));
  ASSERT_EQ(rig.alerts.size(), 1u);
  EXPECT_EQ(rig.alerts[0], "Note cannot be recoloured: Only a note added in this session can be recoloured.");
}

// -- Text boxes

TEST(CanvasTextBox, WordClassesStepsAndRanges) {
  Rig rig(blank_doc(400));
  ASSERT_TRUE(rig.doc);
  // The text is set directly, without opening a box: steps and ranges need nothing but the text.
  TextBoxEditorState& t = rig.c->text_box;
  t.text = velo::utf8_decode_to_utf16("  word other!!! x");
  EXPECT_EQ(rig.c->text_box_step(0, true, true), 6);  // Alt+Right from the start: end of the first word
  // Back from 12, the first exclamation mark, to the start of "other" at 7, which ends right
  // there.
  EXPECT_EQ(rig.c->text_box_step(12, false, true), 7);
  // Ranges are a start and a length. Position 6 is the space after "word", yet the word before it
  // is chosen: it starts at 2 and is 4 long.
  EXPECT_EQ(rig.c->text_box_word_range(6), (std::pair<std::int64_t, std::int64_t>{2, 4}));  // just after a word
  // Punctuation forms a class of its own, so a run of it is selected as one piece, apart from the
  // words and spaces around it.
  EXPECT_EQ(rig.c->text_box_word_range(13), (std::pair<std::int64_t, std::int64_t>{12, 3}));  // "!!!"
  EXPECT_EQ(rig.c->text_box_word_range(0), (std::pair<std::int64_t, std::int64_t>{0, 2}));
  t.text = u"ab\ncd\nef";
  // Position 4 lies in "cd", which starts at 3. The line break is not part of the range.
  EXPECT_EQ(rig.c->text_box_paragraph_range(4), (std::pair<std::int64_t, std::int64_t>{3, 2}));
  // A position beyond the end is brought back to the end, so the last paragraph, "ef", is found.
  EXPECT_EQ(rig.c->text_box_paragraph_range(99), (std::pair<std::int64_t, std::int64_t>{6, 2}));
  EXPECT_TRUE(is_unicode_space(0x3000));
  EXPECT_FALSE(is_word_char(0x2014));
  EXPECT_TRUE(is_word_char(0x00E9));
  EXPECT_EQ(first_code_point("\xF0\x9F\x98\x80"), char32_t(0x1F600));
  // The same four-byte sequence with its last byte cut off gives the replacement character, while
  // an empty string gives 0, so the two cases can be told apart.
  EXPECT_EQ(first_code_point("\xF0\x9F\x98"), char32_t(0xFFFD));
  EXPECT_EQ(first_code_point(""), char32_t(0));
}

TEST(CanvasTextBox, AClickTypingAndControlEnterCommitAHelloBox) {
  Rig rig(blank_doc(400));
  ASSERT_TRUE(rig.doc);
  std::vector<std::string> focus;
  rig.c->hooks.edit_focus_entered = [&](const std::string& id, std::int64_t) { focus.push_back("+" + id); };
  rig.c->hooks.edit_focus_left = [&](const std::string& id) { focus.push_back("-" + id); };
  const velo::LayoutPage page = rig.doc->pageLayout().at(0);
  rig.set_tool("pdftextbox");
  rig.c->pointer_down(rig.at(page.x + 30, page.y + 40));
  rig.c->pointer_up(rig.at(page.x + 30, page.y + 40));
  ASSERT_TRUE(rig.c->text_box.editing);
  // A click without a drag gives a box of the default size at the pressed point.
  EXPECT_DOUBLE_EQ(rig.c->text_box.box.width, 220);
  EXPECT_DOUBLE_EQ(rig.c->text_box.box.height, 60);
  rig.type("Hellx");
  rig.key(8);
  rig.type("o");
  // Backspace removes a whole cluster: e and a combining acute, an emoji's surrogate pair.
  rig.c->replace_text_box_selection(u"e\u0301\U0001F600");
  // The first Backspace takes the emoji, two UTF-16 units, and the second takes the letter with
  // its accent, again two units. That leaves "Hello" as it was.
  rig.key(8);
  rig.key(8);
  // Ctrl+A, Ctrl+C, then a paste with a tab keeps the tab; typing a tab does not.
  rig.key(65, kModCtrl);
  rig.key(67, kModCtrl);
  // Reads the real clipboard functions back, so the copy is seen to hold the selected text in
  // full.
  EXPECT_EQ(read_clipboard_text(), u"Hello");
  rig.key(35);
  rig.type("\t");
  EXPECT_EQ(rig.c->text_box.text, u"Hello");
  rig.key(13, kModCtrl);
  EXPECT_FALSE(rig.c->text_box.editing);
  ASSERT_EQ(rig.commits.size(), 1u);
  EXPECT_EQ(rig.commits[0].text, "Hello");
  // Object 0 marks a new box; a change to an existing one carries that annotation's number.
  EXPECT_EQ(rig.commits[0].object, 0);
  EXPECT_DOUBLE_EQ(rig.commits[0].box.x, page.x + 30);
  EXPECT_DOUBLE_EQ(rig.commits[0].box.width, 220);
  EXPECT_EQ(rig.commits[0].color, "#1A1A1A");
  // Focus is entered and left exactly once, under the same name, for the whole edit. A box that is
  // not in the document yet has -1 in that name.
  EXPECT_EQ(focus, (std::vector<std::string>{"+pdf-textbox--1", "-pdf-textbox--1"}));
  // A box drawn 4 x 100 is too thin: a 220 x 60 box opens at the press point; empty, it commits nothing.
  rig.drag({{page.x + 50, page.y + 200}, {page.x + 54, page.y + 300}});
  ASSERT_TRUE(rig.c->text_box.editing);
  EXPECT_DOUBLE_EQ(rig.c->text_box.box.width, 220);
  EXPECT_DOUBLE_EQ(rig.c->text_box.box.y, page.y + 200);
  rig.key(27);
  EXPECT_FALSE(rig.c->text_box.editing);
  EXPECT_EQ(rig.commits.size(), 1u);
  // Escape after typing keeps what was typed, as Ctrl+Enter does.
  rig.drag({{page.x + 50, page.y + 200}, {page.x + 54, page.y + 300}});
  ASSERT_TRUE(rig.c->text_box.editing);
  rig.type("Reviewed by QA");
  EXPECT_TRUE(rig.key(27));
  EXPECT_FALSE(rig.c->text_box.editing);
  ASSERT_EQ(rig.commits.size(), 2u);
  EXPECT_EQ(rig.commits[1].text, "Reviewed by QA");
  EXPECT_DOUBLE_EQ(rig.commits[1].box.y, page.y + 200);
}

TEST(CanvasTextBox, AnExistingBoxOpensOnDoubleClickOrEnterAndChangesInPlace) {
  Rig rig(blank_doc(400));
  ASSERT_TRUE(rig.doc);
  const velo::LayoutPage page = rig.doc->pageLayout().at(0);
  std::optional<std::string> error;
  // The rectangle is in page coordinates, so the presses below add the page's place in the layout
  // to hit it.
  const std::int64_t box = rig.doc->addTextBoxOnPage(0, velo::Rect{40, 40, 200, 60}, "one two\nthree", 14, 0, 0,
                                                     0.5, false, 0, 0, 0, "", 0, &error);
  ASSERT_GT(box, 0) << error.value_or("");
  rig.tool = "select";
  // A double click opens it; a drag from there selects by character.
  rig.c->pointer_down(rig.at(page.x + 60, page.y + 50, 2));
  // The editor opens on the press itself. The button is still down, so the next drag can select
  // text within the same gesture.
  ASSERT_TRUE(rig.c->text_box.editing);
  EXPECT_EQ(rig.c->text_box.object, box);
  EXPECT_EQ(rig.c->text_box.text, u"one two\nthree");
  EXPECT_DOUBLE_EQ(rig.c->text_box.font_size, 14);
  rig.c->pointer_drag(rig.at(page.x + 200, page.y + 50));
  rig.c->pointer_up(rig.at(page.x + 200, page.y + 50));
  // How many characters are selected depends on the font that is installed, so the test asks only
  // that there are some.
  EXPECT_GT(rig.c->text_box_selection().second, 0);
  // A triple click selects the paragraph; typing replaces it; a press outside commits the change.
  const velo::Rect b = rig.c->text_box.box;
  rig.c->pointer_down(rig.at(b.x + 10, b.y + 6, 3));
  rig.c->pointer_up(rig.at(b.x + 10, b.y + 6, 3));
  // The paragraph "one two" has 7 characters. The line break stays outside the selection, so
  // typing over it keeps "three" on its own line.
  EXPECT_EQ(rig.c->text_box_selection(), (std::pair<std::int64_t, std::int64_t>{0, 7}));
  rig.type("1 2");
  // The press alone commits and closes the editor; nothing has to be said to the tool.
  rig.c->pointer_down(rig.at(page.x + 300, page.y + 300));
  rig.c->pointer_up(rig.at(page.x + 300, page.y + 300));
  EXPECT_FALSE(rig.c->text_box.editing);
  ASSERT_EQ(rig.commits.size(), 1u);
  EXPECT_EQ(rig.commits[0].text, "1 2\nthree");
  EXPECT_EQ(rig.commits[0].object, box);
  EXPECT_EQ(rig.commits[0].page, 0);
  // Selected with the annotation tool, Enter opens it with the caret at the end.
  rig.tool = "pdfannotselect";
  // The Rig did not apply the commit, so the box is still at its old place and can be pressed
  // again.
  rig.c->pointer_down(rig.at(page.x + 60, page.y + 50));
  rig.c->pointer_up(rig.at(page.x + 60, page.y + 50));
  ASSERT_TRUE(rig.c->annot_selection.selected);
  EXPECT_TRUE(rig.c->annot_selection.is_text_box);
  EXPECT_TRUE(rig.key(13));
  ASSERT_TRUE(rig.c->text_box.editing);
  EXPECT_EQ(rig.c->text_box.caret, std::int64_t(rig.c->text_box.text.size()));
  // Opening the editor gives up the annotation selection, so keys such as Delete act on the text
  // and not on the whole box.
  EXPECT_FALSE(rig.c->annot_selection.selected);
}

TEST(CanvasTextBox, LinesBreakAtSpacesAndCaretsFollowThem) {
  Rig rig(blank_doc(400));
  ASSERT_TRUE(rig.doc);
  TextBoxEditorState& t = rig.c->text_box;
  gfx::TypefacePtr face;
  double size = 0;
  ASSERT_TRUE(rig.c->text_box_editor_font(&face, &size)) << "no font at all";
  rig.c->begin_new_text_box(CanvasRect{0, 0, 60, 100});
  // "bbbb" starts at 5 and the run of c at 10. In a box 60 wide each word gets its own line, and
  // the spaces at the breaks are left out of the line texts.
  t.text = u"aaaa bbbb cccccccccccccccccccccc";
  std::vector<TextBoxLine> lines;
  rig.c->layout_text_box(lines, face, size);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "aaaa");
  EXPECT_EQ(lines[1].text, "bbbb");
  EXPECT_EQ(lines[2].start, 10);  // the long word stays whole on its own line
  // There is one stop before each of the four letters and one after the last, so a caret can be
  // placed at either end of the line.
  EXPECT_EQ(lines[0].stops.size(), 5u);
  t.text = u"a\n";
  // The same vector is passed again and comes back with only the new lines, so the layout replaces
  // what was in it.
  rig.c->layout_text_box(lines, face, size);
  ASSERT_EQ(lines.size(), 2u);
  // A break at the end of the text makes an empty last line, which gives the caret at position 2
  // somewhere to stand.
  EXPECT_EQ(lines[1].length, 0);
  t.caret = 2;
  CanvasRect caret;
  ASSERT_TRUE(rig.c->text_box_caret_rect(&caret));
  EXPECT_DOUBLE_EQ(caret.x, 4);
  // The text starts 4 units inside the box, and one line is 1.2 times the font size of 12, so the
  // second line begins at 4 + 14.4 = 18.4.
  EXPECT_DOUBLE_EQ(caret.y, 4 + 1.2 * 12);
  // Up from the first line goes to 0, Down from the last to the end.
  t.text = u"aaaa bbbb";
  EXPECT_EQ(rig.c->text_box_line_move(2, -1), 0);
  EXPECT_EQ(rig.c->text_box_line_move(7, 1), 9);
  // The caret keeps its place across the line: it is 2 letters into "aaaa", and "bbbb" starts at
  // 5, so it lands on 7.
  EXPECT_EQ(rig.c->text_box_line_move(2, 1), 7);
}

TEST(CanvasTextBox, FontsAreTheFamilyAskedForOrTheFallbacks) {
  Rig rig(blank_doc(400));
  ASSERT_TRUE(rig.doc);
  gfx::TypefacePtr face;
  rig.c->text_box.font_family = "NoSuchFamilyAnywhere";
  ASSERT_TRUE(rig.c->text_box_editor_font(&face, nullptr));
  // An unknown family still yields a face, so text can be typed and measured whatever name a
  // document asks for.
  EXPECT_NE(face->family_name(), "NoSuchFamilyAnywhere");
  rig.c->text_box.font_family = "DejaVu Sans";
  ASSERT_TRUE(rig.c->text_box_editor_font(&face, nullptr));
  // The exact family can be checked only on a machine that has it; elsewhere the fallback found
  // above is enough.
  if (installed_typeface("DejaVu Sans")) {
    EXPECT_EQ(face->family_name(), "DejaVu Sans");
  }
  EXPECT_EQ(installed_typeface(""), nullptr);
}

// -- Forms

// Two text fields, at y 70..100 and 170..200 from the page's top, with these entries of their own.
std::string form_pdf(const std::string& first = "/T (first) /V (old)", const std::string& second = "/T (second) /V ()") {
  // The order of this list sets the object numbers that the references use: 4 and 5 are the fields
  // and 6 is the font, so an object added in between would break them. PDF measures y from the
  // bottom, so on a page 400 high the first field's top is at 400 - 330 = 70.
  return testpdf::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] /DA (/Helv 12 Tf 0 g) /DR << /Font << "
      "/Helv 6 0 R >> >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [4 0 R 5 0 R] >>",
      "<< /FT /Tx " + first + " /Type /Annot /Subtype /Widget /Rect [50 300 250 330] /P 3 0 R /F 4 >>",
      "<< /FT /Tx " + second + " /Type /Annot /Subtype /Widget /Rect [50 200 250 230] /P 3 0 R /F 4 >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  });
}

TEST(CanvasForms, TypingTabEscapeAndATypedValueKeptAcrossAToolSwitch) {
  velo::Error err;
  Rig rig(velo::Document::initWithBytes(form_pdf(), &err));
  ASSERT_TRUE(rig.doc);
  const velo::LayoutPage page = rig.doc->pageLayout().at(0);
  const double ox = page.x, oy = page.y;
  rig.tool = "pdffillselect";
  // The first field is at y 70..100 from the top.
  rig.click(ox + 100, oy + 85);
  ASSERT_TRUE(rig.c->field_editor.active);
  EXPECT_EQ(rig.c->field_editor.name, "first");
  rig.type("er");
  rig.key(8);
  // The caret starts behind the old value: "old" becomes "older", and Backspace leaves "olde".
  EXPECT_EQ(rig.c->field_editor.buffer, u"olde");
  // A press on the same field keeps the editor.
  EXPECT_TRUE(rig.c->pointer_down(rig.at(ox + 120, oy + 85)));
  rig.c->pointer_up(rig.at(ox + 120, oy + 85));
  EXPECT_TRUE(rig.c->field_editor.active);
  // Tab commits and moves on; Escape there drops what was typed.
  EXPECT_TRUE(rig.key(9));
  // The value is read from the document, not from the editor, so the commit is seen to have
  // happened before the editor moved to the next field.
  EXPECT_EQ(rig.doc->formFieldNamed("first").value, "olde");
  EXPECT_EQ(rig.c->field_editor.name, "second");
  rig.type("zz");
  EXPECT_TRUE(rig.key(27));
  EXPECT_EQ(rig.doc->formFieldNamed("second").value, "");
  // A character of the private use area is left to the shell.
  rig.c->pointer_down(rig.at(ox + 100, oy + 185));
  rig.c->pointer_up(rig.at(ox + 100, oy + 185));
  EXPECT_FALSE(rig.c->field_editor_char("\xEF\x9C\x80"));  // U+F700
  // Typed, then the tool switched to a drawing tool: the value is written, not dropped.
  rig.type("kept");
  // Has to be set_tool: it is the change notice that makes the controller write the value, and
  // assigning the tool by itself would send none.
  rig.set_tool("pdfpencil");
  EXPECT_FALSE(rig.c->field_editor.active);
  EXPECT_EQ(rig.doc->formFieldNamed("second").value, "kept");
  // Shift+Tab from the first field goes round to the last.
  rig.tool = "pdffillselect";
  rig.c->pointer_down(rig.at(ox + 100, oy + 85));
  rig.c->pointer_up(rig.at(ox + 100, oy + 85));
  rig.key(9, kModShift);
  EXPECT_EQ(rig.c->field_editor.name, "second");
  // Leaving fields by Tab, Escape or a tool switch, changed or not, raised no alert.
  EXPECT_TRUE(rig.alerts.empty());
}

// A click on a field that refuses input shows the form engine's reason, translated and as a
// sentence, and the characters typed right after it are taken, so that no letter chooses a tool,
// until the next press or Escape.
TEST(CanvasForms, ARefusedFieldSaysWhyAndHoldsTheKeysTypedAfter) {
  velo::Error err;
  // Two ways to be refused: the first field sets the ReadOnly flag, and the second names a font
  // that the form's resources do not contain.
  Rig rig(velo::Document::initWithBytes(
      form_pdf("/T (locked) /Ff 1 /V (x)", "/T (nofont) /DA (/NoSuchFont 10 Tf 0 g) /V ()"), &err));
  ASSERT_TRUE(rig.doc);
  const velo::LayoutPage page = rig.doc->pageLayout().at(0);
  const double ox = page.x, oy = page.y;
  rig.tool = "pdffillselect";
  rig.click(ox + 100, oy + 85);
  EXPECT_FALSE(rig.c->field_editor.active);
  ASSERT_EQ(rig.alerts.size(), 1u);
  // The form engine's reason begins in lower case and has no full stop; the alert adds both.
  EXPECT_EQ(rig.alerts[0], "Field cannot be filled: The field is /Ff ReadOnly.");
  CanvasKeyEvent v;
  v.text = "v";
  EXPECT_TRUE(rig.c->char_input(v)) << "taken, so that the shell's V chooses no tool";
  // Escape is itself taken while keys are being held, so it does not reach the shell as well.
  EXPECT_TRUE(rig.key(27));
  EXPECT_FALSE(rig.c->char_input(v)) << "Escape lets the keys go";

  rig.click(ox + 100, oy + 185);
  ASSERT_EQ(rig.alerts.size(), 2u);
  EXPECT_EQ(rig.alerts[1],
            "Field cannot be filled: The /DA font /NoSuchFont is in neither /AcroForm /DR /Font nor the widget's current "
            "appearance resources.");
  EXPECT_TRUE(rig.c->char_input(v));
  rig.click(ox + 300, oy + 380);  // a press elsewhere lets them go too
  EXPECT_FALSE(rig.c->char_input(v));

  veloui::set_ui_language("de");
  // Needs no controller, as the function is static: it takes the engine's reason and gives the
  // sentence in the current language.
  EXPECT_EQ(PdfCanvasController::field_refusal_text("the field is /Ff ReadOnly"),
            "Das Feld ist schreibgeschützt (/Ff ReadOnly).");
  // The font name is the part that varies. When there is none, the words standing in for it are
  // translated too.
  EXPECT_EQ(PdfCanvasController::field_refusal_text("the /DA font (none named) is in neither /AcroForm /DR /Font nor "
                                                    "the widget's current appearance resources"),
            "Die /DA-Schrift (keine genannt) steht weder in /AcroForm /DR /Font noch in den Ressourcen der aktuellen "
            "Darstellung des Widgets.");
  // The field type is carried over into the translated sentence unchanged.
  EXPECT_EQ(PdfCanvasController::field_refusal_text("Choice fields cannot be filled (unrecognised /FT)"),
            "Choice-Felder können nicht ausgefüllt werden (unbekanntes /FT).");
  veloui::set_ui_language("en");
  // A sentence the catalogue does not know yet is shown as the engine wrote it.
  EXPECT_EQ(PdfCanvasController::field_refusal_text("a reason still to come"), "A reason still to come.");
}

TEST(CanvasForms, SignatureChooserAndSpotBookkeeping) {
  Rig rig(blank_doc(400));
  ASSERT_TRUE(rig.doc);
  int dismissed = 0, redraws = 0;
  rig.c->hooks.chooser_dismissed = [&] { ++dismissed; };
  rig.c->hooks.request_redraw = [&] { ++redraws; };
  // A spot without width cannot hold a signature, so the chooser stays closed.
  rig.c->open_signature_chooser(1, 1, 0, 5);
  EXPECT_FALSE(rig.c->fill.chooser_open);
  // With nothing open there is nothing to clear, so no redraw is asked for.
  rig.c->clear_signature_spots();
  EXPECT_EQ(redraws, 0);
  rig.c->open_signature_chooser(10.2, 10.7, 50, 20);
  EXPECT_TRUE(rig.c->fill.chooser_open);
  rig.c->clear_signature_spots();
  // The second call finds the chooser closed already, so the shell is told only once that it went
  // away.
  rig.c->clear_signature_spots();
  EXPECT_EQ(dismissed, 1);
  EXPECT_FALSE(rig.c->fill.chooser_open);
}

}  // namespace
