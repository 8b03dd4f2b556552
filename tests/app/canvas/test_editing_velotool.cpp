// velotool canvas driving the annotation, drawing, eraser, text box, link and form tools as a
// new user would: drawn shapes saved and read back by qpdf, then erased; text boxes typed and
// drawn by pdftoppm; links followed through a stand-in xdg-open; a form filled on qpdf's
// sample form.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <fstream>

#include "common/corpus.h"
#include "common/pdf_builder.h"
#include "common/shell.h"
#include "foundation/json.h"

using velowin::JsonValue;

namespace {

// A status of -1 means the command's exit code has not been filled in. The json value keeps its
// default state when the output cannot be parsed.
struct ToolRun {
  int status = -1;
  JsonValue json;
};

// Writes the script to script.json in dir, replacing that of an earlier run, then runs the tool
// through the shell. extra and env go into the command line unquoted so that they can hold several
// words or an assignment such as PATH=..., so callers must quote any paths inside them.
ToolRun velotool_canvas(const std::string& dir, const std::string& pdf, const std::string& script,
                    const std::string& extra = "", const std::string& env = "") {
  const std::string path = dir + "/script.json";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the tool reads the script.
  std::ofstream(path) << script;
  ToolRun run;
  const std::string out = testshell::capture(env + " '" + std::string(VELOTOOL_PATH) + "' canvas '" + pdf + "' '" +
                                                 path + "' " + extra + " 2>/dev/null",
                                             &run.status);
  std::string error;
  // The parse result is dropped on purpose of flow: bad output shows up later as missing members
  // in the caller's checks, next to the status it asserts.
  velowin::json_parse(out, &run.json, &error);
  return run;
}

// Looks up a member and falls back to one shared default value, so lookups can be chained through
// absent keys without null checks. The result points into v or at the static, so v must outlive
// it.
const JsonValue& get(const JsonValue& v, const char* key) {
  static const JsonValue none;
  const JsonValue* m = velowin::json_find_member(v, key);
  return m ? *m : none;
}

// Where layout point (0, 0) lands in the view at the start of a run.
void view_origin(const std::string& dir, const std::string& pdf, double* ox, double* oy) {
  // The map event is the second one, so its answer is events[1]. Its "view" list has one [x, y]
  // pair for each layout point passed in, here just (0, 0).
  const ToolRun run = velotool_canvas(dir, pdf, R"({"events":[{"ev":"state"},{"ev":"map","doc":[[0,0]]}]})");
  const JsonValue& v = get(get(run.json, "events").items.at(1), "view").items.at(0);
  *ox = v.items.at(0).number;
  *oy = v.items.at(1).number;
}

// Formats a point as a JSON array for a drag path, rounded to two decimals: pt(1.5, 2) gives
// "[1.50,2.00]".
std::string pt(double x, double y) {
  char b[64];
  std::snprintf(b, sizeof b, "[%.2f,%.2f]", x, y);
  return b;
}

// The page's annotations as qpdf reads them: "/Subtype" of each, with the object.
JsonValue qpdf_objects(const std::string& pdf) {
  // JSON version 1 is requested because its "objects" member maps each reference straight to the
  // object, which is the shape annotations_of walks. A parse failure is recorded without stopping
  // the test, and the result is then an empty value.
  JsonValue v;
  std::string error;
  if (!velowin::json_parse(testshell::capture("qpdf --json=1 --json-key=objects '" + pdf + "' 2>/dev/null"), &v, &error))
    ADD_FAILURE() << "qpdf --json: " << error;
  return get(v, "objects");
}

// Scans the whole file's objects, not one page, and keeps those whose /Subtype equals the given
// name, leading slash included. The pointers refer into objects, so they dangle once it is
// reassigned or destroyed.
std::vector<const JsonValue*> annotations_of(const JsonValue& objects, const char* subtype) {
  std::vector<const JsonValue*> out;
  for (const auto& [key, obj] : objects.members)
    if (obj.is_object() && get(obj, "/Subtype").is_string() && get(obj, "/Subtype").text == subtype)
      out.push_back(&obj);
  return out;
}

}  // namespace

TEST(CanvasEditingVelotool, ShapesDrawnOnTracemonkeySaveAndTheEraserRemovesThem) {
  VELO_REQUIRE_CORPUS();
  if (!testshell::tool_exists("qpdf")) GTEST_SKIP() << "no qpdf";
  const std::string trace = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  const std::string dir = testshell::temp_dir("velo-draw");
  double ox = 0, oy = 0;
  view_origin(dir, trace, &ox, &oy);
  // Turns top-down page points into view positions by adding the origin alone. The later checks
  // against PDF coordinates therefore rely on one view unit being one point.
  auto v = [&](double x, double y) { return pt(ox + x, oy + y); };
  // The pencil path is a shallow V through (100,100), (150,120) and (200,100). The square, circle
  // and line are each dragged from one corner or end to the other, well apart so that each can be
  // erased separately.
  const std::string script = R"({"events":[{"ev":"tool","id":"pdfpencil"},{"ev":"drag","path":[)" + v(100, 100) +
                             "," + v(150, 120) + "," + v(200, 100) + R"(],"steps":20},
      {"ev":"tool","id":"pdfsquare"},{"ev":"drag","path":[)" + v(100, 200) + "," + v(200, 260) + R"(]},
      {"ev":"tool","id":"pdfcircle"},{"ev":"drag","path":[)" + v(300, 200) + "," + v(400, 280) + R"(]},
      {"ev":"tool","id":"pdfline"},{"ev":"drag","path":[)" + v(100, 400) + "," + v(300, 450) + R"(]}]})";
  const std::string drawn = dir + "/drawn.pdf";
  const ToolRun run = velotool_canvas(dir, trace, script, "-o '" + drawn + "'");
  ASSERT_EQ(run.status, 0);
  JsonValue objects = qpdf_objects(drawn);
  const auto inks = annotations_of(objects, "/Ink");
  ASSERT_EQ(inks.size(), 1u);
  const JsonValue& strokes = get(*inks[0], "/InkList");
  ASSERT_EQ(strokes.items.size(), 1u);
  // An ink stroke is a flat list x0, y0, x1, y1, and so on, so six numbers mean at least three
  // points, and the loop below steps by two.
  const auto& xy = strokes.items[0].items;
  ASSERT_GE(xy.size(), 6u);
  // Every point lies on the dragged path (PDF y = 792 - top-down y), within 1 pt.
  for (size_t i = 0; i + 1 < xy.size(); i += 2) {
    const double x = xy[i].number, y = 792 - xy[i + 1].number;
    ASSERT_TRUE(x >= 99 && x <= 201) << x;
    // The expected y on each leg of the V: x = 125 gives 100 + 25 * 20 / 50 = 110, and x = 175
    // gives 120 - 25 * 20 / 50 = 110. x is a double, so nothing is truncated.
    const double want = x <= 150 ? 100 + (x - 100) * 20 / 50 : 120 - (x - 150) * 20 / 50;
    EXPECT_NEAR(y, want, 1.0) << x;
  }
  EXPECT_NEAR(xy.front().number, 100, 1);
  // The last pair starts at size - 2, so this is the final x. With the check above it shows that
  // the stroke spans the full drag from left to right.
  EXPECT_NEAR(xy[xy.size() - 2].number, 200, 1);
  for (const char* kind : {"/Square", "/Circle", "/Line"}) EXPECT_EQ(annotations_of(objects, kind).size(), 1u) << kind;
  const auto squares = annotations_of(objects, "/Square");
  const auto& rect = get(*squares[0], "/Rect").items;
  // min and max make the check independent of which corners /Rect lists first. The top edge, 200
  // down the page, is 792 - 200 = 592 in PDF coordinates.
  EXPECT_NEAR(std::min(rect[0].number, rect[2].number), 100, 2);
  EXPECT_NEAR(std::max(rect[1].number, rect[3].number), 792 - 200, 2);

  // Each eraser drag touches its shape's outline: the ink's two ends, the middle of the square's
  // top edge, the circle's leftmost point (box 300 to 400 by 200 to 280, so mid-height is 240),
  // and the line's midpoint, (100 + 300) / 2 = 200 and (400 + 450) / 2 = 425.
  const std::string erase = R"({"events":[{"ev":"tool","id":"pdferaser"},{"ev":"drag","path":[)" + v(100, 100) + "," +
                            v(200, 100) + R"(]},{"ev":"drag","path":[)" + v(150, 200) + "," + v(150, 201) +
                            R"(]},{"ev":"drag","path":[)" + v(300, 240) + "," + v(301, 240) +
                            R"(]},{"ev":"drag","path":[)" + v(200, 425) + "," + v(200, 425) + R"(]}]})";
  const std::string erased = dir + "/erased.pdf";
  // The input is the saved drawn.pdf, not the original, so the eraser has to work on annotations
  // that were read back from a file.
  ASSERT_EQ(velotool_canvas(dir, drawn, erase, "-o '" + erased + "'").status, 0);
  objects = qpdf_objects(erased);
  for (const char* kind : {"/Ink", "/Square", "/Circle", "/Line"})
    EXPECT_TRUE(annotations_of(objects, kind).empty()) << kind;
  int status = -1;
  // qpdf exits with a non-zero status for warnings as well as errors, so the erased file must pass
  // without either.
  testshell::capture("qpdf --check '" + erased + "' 2>&1", &status);
  EXPECT_EQ(status, 0);
  testshell::remove_dir(dir);
}

TEST(CanvasEditingVelotool, TextBoxesTypedOnThePageAreSavedAndDrawn) {
  VELO_REQUIRE_CORPUS();
  if (!testshell::tool_exists("qpdf") || !testshell::tool_exists("pdftoppm")) GTEST_SKIP() << "no qpdf or pdftoppm";
  const std::string trace = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  const std::string dir = testshell::temp_dir("velo-tbox");
  double ox = 0, oy = 0;
  view_origin(dir, trace, &ox, &oy);
  // The first box comes from a plain click at (300, 20) and the second from a drag over 200 by 60.
  // "Hellx", Backspace and "o" must end as "Hello", which shows that editing keys act on the typed
  // text.
  const std::string script = R"({"events":[{"ev":"tool","id":"pdftextbox"},{"ev":"click","x":)" +
                             std::to_string(ox + 300) + R"(,"y":)" + std::to_string(oy + 20) +
                             R"(},{"ev":"text","text":"Hellx"},{"ev":"key","key":"Backspace"},{"ev":"text","text":"o"},
      {"ev":"key","key":13,"mods":["ctrl"]},
      {"ev":"drag","path":[)" + pt(ox + 300, oy + 700) + "," + pt(ox + 500, oy + 760) +
                             R"(]},{"ev":"text","text":"Grüße"},{"ev":"key","key":13,"mods":["ctrl"]}]})";
  const std::string out = dir + "/boxes.pdf";
  const ToolRun run = velotool_canvas(dir, trace, script, "-o '" + out + "'");
  ASSERT_EQ(run.status, 0);
  const JsonValue objects = qpdf_objects(out);
  const auto boxes = annotations_of(objects, "/FreeText");
  ASSERT_EQ(boxes.size(), 2u);
  bool hello = false, gruss = false;
  for (const JsonValue* b : boxes) {
    const std::string contents = get(*b, "/Contents").text;
    const auto& r = get(*b, "/Rect").items;
    const double w = std::fabs(r[2].number - r[0].number), h = std::fabs(r[3].number - r[1].number);
    if (contents == "Hello") {
      hello = true;
      // A click gives no size, so 220 by 60 is the tool's default box, with its top left corner at
      // the clicked point.
      EXPECT_NEAR(w, 220, 0.5);
      EXPECT_NEAR(h, 60, 0.5);
      EXPECT_NEAR(std::min(r[0].number, r[2].number), 300, 0.5);
      EXPECT_NEAR(std::max(r[1].number, r[3].number), 792 - 20, 0.5);
    } else if (contents.find("Gr") != std::string::npos) {
      // Only the ASCII start of the word is matched, so this branch does not check how the
      // accented letters were stored.
      gruss = true;
      EXPECT_NEAR(w, 200, 0.5);
      EXPECT_NEAR(h, 60, 0.5);
    }
  }
  EXPECT_TRUE(hello);
  EXPECT_TRUE(gruss);
  // pdftoppm draws the text: dark pixels inside the first box.
  int status = -1;
  // At 72 dpi one pixel is one point, so page coordinates can be used directly as pixel positions.
  // -gray gives one byte per pixel.
  testshell::capture("pdftoppm -r 72 -f 1 -l 1 -gray '" + out + "' '" + dir + "/p' 2>&1", &status);
  ASSERT_EQ(status, 0);
  std::string pgm;
  // pdftoppm pads the page number according to the document's page count, so both spellings of the
  // file name are tried.
  ASSERT_TRUE(testshell::read_file(dir + "/p-01.pgm", &pgm) || testshell::read_file(dir + "/p-1.pgm", &pgm));
  // P5 header: "P5\n612 792\n255\n".
  const size_t header = pgm.find("255\n") + 4;
  // Counts dark pixels in a 36 by 16 patch just inside the box's top left corner. The pixel at
  // (304, 24) lies 24 * 612 + 304 = 14992 bytes after the header. The unsigned cast matters
  // because light values above 127 would be negative in a signed char and count as dark.
  int dark = 0;
  for (int y = 24; y < 40; ++y)
    for (int x = 304; x < 340; ++x)
      if (static_cast<unsigned char>(pgm[header + size_t(y) * 612 + size_t(x)]) < 128) ++dark;
  EXPECT_GT(dark, 10);
  testshell::remove_dir(dir);
}

TEST(CanvasEditingVelotool, ANotePlacedByClickIsRecolouredAndOpenedFromTheMenu) {
  VELO_REQUIRE_CORPUS();
  if (!testshell::tool_exists("qpdf")) GTEST_SKIP() << "no qpdf";
  const std::string trace = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  const std::string dir = testshell::temp_dir("velo-note");
  double ox = 0, oy = 0;
  view_origin(dir, trace, &ox, &oy);
  auto at = [&](double x, double y) {
    return R"("x":)" + std::to_string(ox + x) + R"(,"y":)" + std::to_string(oy + y);
  };
  // The note is placed at (100, 100), then the tool is switched so that the menu and the last
  // click at (105, 105) act on the existing note instead of placing another; the test later
  // expects exactly one.
  const std::string script = R"({"events":[{"ev":"tool","id":"pdfnote"},{"ev":"click",)" + at(100, 100) +
                             R"(},{"ev":"tool","id":"pdfannotselect"},{"ev":"menu",)" + at(105, 105) +
                             R"(},{"ev":"pick","id":104},{"ev":"click",)" + at(105, 105) + "}]}";
  const std::string out = dir + "/note.pdf";
  const ToolRun run = velotool_canvas(dir, trace, script, "-o '" + out + "'");
  ASSERT_EQ(run.status, 0);
  const auto& events = get(run.json, "events").items;
  // There is one result per scripted event, in script order, so index 3 is the menu and index 4
  // the pick. Adding an event to the script shifts these.
  ASSERT_EQ(events.size(), 6u);
  EXPECT_TRUE(get(events[3], "taken").boolean);
  EXPECT_EQ(get(events[3], "menu").text, "annotation");
  EXPECT_EQ(get(get(events[3], "items").items.at(0), "label").text, "Open Note");
  EXPECT_TRUE(get(events[4], "taken").boolean);
  bool opened = false;
  // Any open_note entry satisfies this; the check does not tie it to a particular event.
  for (const JsonValue& h : get(run.json, "hooks").items) opened = opened || get(h, "hook").text == "open_note";
  EXPECT_TRUE(opened);
  const JsonValue objects = qpdf_objects(out);
  const auto notes = annotations_of(objects, "/Text");
  ASSERT_EQ(notes.size(), 1u);
  const auto& c = get(*notes[0], "/C").items;  // "Purple"
  ASSERT_EQ(c.size(), 3u);
  EXPECT_NEAR(c[0].number, 0.6, 1e-3);
  EXPECT_NEAR(c[1].number, 0.4, 1e-3);
  EXPECT_NEAR(c[2].number, 0.9, 1e-3);
  testshell::remove_dir(dir);
}

namespace {

// Wraps text as a PDF literal string, with a backslash before parentheses and backslashes: $(id)
// becomes $\(id\). Without this, the backslashes in the share path would be read as escapes.
std::string pdf_literal(const std::string& s) {
  std::string out = "(";
  for (char c : s) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out + ")";
}

// Order matters: the first two entries are the ones expected to open, and the test refers to them
// by index, while all later ones must be refused. The $(id) in the first would be expanded if the
// address ever reached a shell unquoted.
const char* const kLinkTargets[] = {
    "https://example.com/a?b=1&c=$(id)",  "mailto:someone@example.com", "file:///etc/passwd", "/usr/bin/xterm",
    "\\\\host\\share\\tool.exe", "smb://host/share", "javascript:app.alert(1)",
};

// Two pages; page 1 holds a URI link per target in rows 40 units apart from y 72 (top-down),
// then a link to page 2.
std::string links_pdf() {
  // The object at index i has number i + 1, so the two pages are objects 3 and 4 and the links
  // start at 5. The empty strings hold the pages' places until the annotation list is known.
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", "", ""};
  std::string annots;
  const int n = int(std::size(kLinkTargets));
  // Runs one step past the targets; that extra step makes the page link.
  for (int i = 0; i <= n; ++i) {
    // PDF y grows upwards: row 0 has its top at 720 and its bottom at 700, which is 72 to 92 from
    // the page top, and row 1 starts at 680.
    const int top = 792 - 72 - 40 * i;
    const std::string rect = "/Rect [50 " + std::to_string(top - 20) + " 300 " + std::to_string(top) + "]";
    const std::string action = i < n ? "/A << /S /URI /URI " + pdf_literal(kLinkTargets[i]) + " >>"
                                     : "/Dest [4 0 R /XYZ 0 792 0]";
    objs.push_back("<< /Type /Annot /Subtype /Link " + rect + " /Border [0 0 0] " + action + " >>");
    annots += std::to_string(5 + i) + " 0 R ";
  }
  objs[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>";
  objs[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>";
  return testpdf::make_pdf(objs);
}

}  // namespace

TEST(CanvasEditingVelotool, LinksOpenOnlyWebAndMailAddressesAfterAYes) {
  const std::string dir = testshell::temp_dir("velo-links");
  const std::string pdf = dir + "/links.pdf";
  std::ofstream(pdf, std::ios::binary) << links_pdf();
  // The stand-in opener records its argument count and arguments.
  const std::string calls = dir + "/calls";
  std::ofstream(dir + "/xdg-open") << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" << calls << "'\n";
  chmod((dir + "/xdg-open").c_str(), 0755);
  double ox = 0, oy = 0;
  view_origin(dir, pdf, &ox, &oy);
  const int n = int(std::size(kLinkTargets));
  // The first target is clicked once before the confirm answer is set and again in the loop, so it
  // appears twice in the results. Rows are 20 high, so 82 + 40 * i is the middle of row i.
  std::string events = R"({"ev":"tool","id":"select"},{"ev":"click","x":)" + std::to_string(ox + 100) +
                       R"(,"y":)" + std::to_string(oy + 82) + R"(},{"ev":"confirm","answer":true})";
  // The page link has to be the last row clicked: it moves the view, and the positions worked out
  // from the starting origin would no longer fit the rows.
  for (int i = 0; i <= n; ++i)
    events += R"(,{"ev":"move","x":)" + std::to_string(ox + 100) + R"(,"y":)" + std::to_string(oy + 82 + 40 * i) +
              R"(},{"ev":"click","x":)" + std::to_string(ox + 100) + R"(,"y":)" + std::to_string(oy + 82 + 40 * i) +
              "}";
  // The test directory goes first on PATH so that its xdg-open is found ahead of an installed one.
  const ToolRun run = velotool_canvas(dir, pdf, "{\"events\":[" + events + "]}", "", "PATH='" + dir + "':\"$PATH\"");
  ASSERT_EQ(run.status, 0);
  std::string called;
  testshell::read_file(calls, &called);
  // Exact equality also catches an extra call, a changed address or a split argument. If the
  // opener was not run at all, the string stays empty and the check fails.
  EXPECT_EQ(called, std::string("1|") + kLinkTargets[0] + "\n1|" + kLinkTargets[1] + "\n");
  const auto& urls = get(run.json, "urls").items;
  // The first click came before the yes: asked, declined, not opened.
  ASSERT_GE(urls.size(), 3u);
  EXPECT_EQ(get(urls[0], "url").text, kLinkTargets[0]);
  EXPECT_FALSE(get(urls[0], "opened").boolean);
  EXPECT_EQ(get(urls[0], "why").text, "declined");
  EXPECT_TRUE(get(urls[1], "opened").boolean);
  EXPECT_TRUE(get(urls[2], "opened").boolean);
  // From index 3 on are the refused targets. A reason other than "declined" separates a refusal by
  // kind from a question answered with no.
  for (size_t i = 3; i < urls.size(); ++i) {
    EXPECT_FALSE(get(urls[i], "opened").boolean) << get(urls[i], "url").text;
    EXPECT_NE(get(urls[i], "why").text, "declined");
  }
  EXPECT_EQ(get(run.json, "confirms").items.size(), 3u);  // only the http and mail clicks asked
  // Refused kinds alert; the page link moves the view to page 2.
  bool refused_alert = false;
  for (const JsonValue& a : get(run.json, "alerts").items)
    refused_alert = refused_alert || get(a, "title").text == "Link cannot be opened";
  EXPECT_TRUE(refused_alert);
  bool went = false, tooltip = false;
  for (const JsonValue& h : get(run.json, "hooks").items) {
    // args differs by hook: a page number for go_to and a string for show_tooltip, hence the
    // different members read.
    went = went || (get(h, "hook").text == "go_to" && get(h, "args").number == 2);
    tooltip = tooltip || (get(h, "hook").text == "show_tooltip" && get(h, "args").text == "Go to page 2");
  }
  EXPECT_TRUE(went);
  EXPECT_TRUE(tooltip);
  EXPECT_EQ(get(get(run.json, "view"), "page").number, 2);
  testshell::remove_dir(dir);
}

TEST(CanvasEditingVelotool, TheSampleFormIsFilledTabbedAndEscaped) {
  VELO_REQUIRE_CORPUS();
  if (!testshell::tool_exists("qpdf")) GTEST_SKIP() << "no qpdf";
  const std::string form = testcorpus::corpus_path("qpdf/sample-form.pdf");
  const std::string dir = testshell::temp_dir("velo-form");
  double ox = 0, oy = 0;
  view_origin(dir, form, &ox, &oy);
  // Field centres, top-down on the 842-high page.
  auto at = [&](double x, double pdf_y) {
    return R"("x":)" + std::to_string(ox + x) + R"(,"y":)" + std::to_string(oy + 842 - pdf_y);
  };
  // Covers three ways of leaving a field: Enter keeps the typed text, Escape drops it, and Tab
  // keeps it and moves on. The final "7" is left in the open editor, with no key to end it.
  const std::string script = R"({"events":[{"ev":"tool","id":"pdffillselect"},
      {"ev":"click",)" + at(240, 460.8) + R"(},{"ev":"text","text":"Zed"},{"ev":"key","key":"Enter"},
      {"ev":"click",)" + at(240, 428.3) + R"(},{"ev":"text","text":"XX"},{"ev":"key","key":"Escape"},
      {"ev":"click",)" + at(240, 395.4) + R"(},{"ev":"text","text":"Main St"},{"ev":"key","key":"Tab"},
      {"ev":"text","text":"7"}]})";
  const std::string out = dir + "/filled.pdf";
  const ToolRun run = velotool_canvas(dir, form, script, "-o '" + out + "'");
  ASSERT_EQ(run.status, 0);
  // The editor still open when the script ends tells which field Tab reached.
  const JsonValue& field = get(get(run.json, "editors"), "field");
  const std::string next = get(field, "name").text;
  EXPECT_EQ(get(field, "text").text, "7");
  JsonValue v;
  std::string error;
  // No JSON version is given here, unlike in qpdf_objects, and the "u:" prefix expected below
  // depends on the format qpdf picks by default.
  velowin::json_parse(testshell::capture("qpdf --json --json-key=acroform '" + out + "' 2>/dev/null"), &v, &error);
  std::map<std::string, std::string> values;
  // Kept beside the map because the map sorts by name, which would lose the field order needed for
  // the Tab check.
  std::vector<std::string> names;
  for (const JsonValue& f : get(get(v, "acroform"), "fields").items) {
    values[get(f, "fullname").text] = get(f, "value").text;
    names.push_back(get(f, "fullname").text);
  }
  // "Zed" is added after the field's existing "ABC", while the next field still holds its old
  // "DEF" because Escape threw away "XX". A missing field would read as an empty string and fail
  // the comparison.
  EXPECT_EQ(values["Given Name Text Box"], "u:ABCZed");  // qpdf marks text strings "u:"
  EXPECT_EQ(values["Family Name Text Box"], "u:DEF");
  EXPECT_EQ(values["Address 1 Text Box"], "u:Main St");
  // Tab went to the field after Address 1 in the page's order.
  const auto it = std::find(names.begin(), names.end(), "Address 1 Text Box");
  ASSERT_NE(it, names.end());
  // Both end checks must stop the test, since the next line dereferences the element after the
  // match.
  ASSERT_NE(it + 1, names.end());
  EXPECT_EQ(next, *(it + 1));
  testshell::remove_dir(dir);
}
