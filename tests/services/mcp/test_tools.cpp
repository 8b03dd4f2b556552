// The runner's tools: their argument checks and answers against a scripted host (every host
// call they make is logged), and the document, page and file tools against the working host.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/null_document_host.h"
#include "services/mcp/files.h"
#include "services/mcp/tool_runner.h"
#include "tests/common/pdf_builder.h"
#include "tests/common/shell.h"

namespace {

using velowin::JsonValue;

// Takes a std::string, because many tests build their arguments around a temporary path. A text
// that does not parse is reported, and the test goes on.
JsonValue args_of(const std::string& text) {
  JsonValue value;
  EXPECT_TRUE(velowin::json_parse(text, &value, nullptr)) << text;
  return value;
}

// Log numbers use the runner's own format, so 0.9 reads "0.9" in a log as it does in a reply.
std::string num(double value) { return velomcp::number_text(value); }

// Answers what each test sets and logs every call that changes or reads the document's content.
class ScriptedHost final : public veloui::NullDocumentHost {
 public:
  // Each logged call adds its name and arguments, closed by a semicolon. Cases compare the whole
  // string, so an extra, missing or reordered call fails.
  std::string log;
  // Zero also means that no document is open.
  int pages = 3;
  // A positive number is the new object's, 0 a refusal, and a negative one tells how many existing
  // markups a toggle removed: -3 is answered with "Removed 3". Text insertion and deletion also
  // succeed or fail by its sign.
  std::int64_t object = 17;  // what the adding calls answer
  // Given back whatever the query or page filter was; the filter itself can be checked in the log
  // alone.
  std::vector<TextMatch> matches;
  // The same rectangles answer for each match, and reading them is not logged.
  std::vector<velo::Rect> rects;
  // The upper limit for the glyph range that restyle_text accepts.
  std::int64_t glyphs = 40;
  // Above 0 the edit was made, 0 means that there was nothing to edit, and -1 is a refusal
  // explained by `refusal`.
  int edit_result = 1;
  // Copied to the error output of the calls that can refuse. For the two form-changing calls, an
  // empty text also means success.
  std::string refusal;
  std::string forms = R"j({"acroForm":false})j";
  bool checked = true;
  // The found mark of the field record; with -1 the runner no longer reports whether a box is
  // checked.
  int found = 1;
  int watermarks = 1;
  BatchMarkResult marks;
  veloui::ConvertResult converted;
  bool placed = true;

  // The name of the step to undo; when it is empty, the reply says "the last step".
  std::string label;
  bool has_document() override { return pages > 0; }
  bool can_undo() override { return true; }
  std::string undo_label() override { return label; }
  void undo() override { log += "undo;"; }
  // Refuses each time, so the save cases test the refusal text and leave no file at the path they
  // name.
  bool save_for_signing(std::string*, std::string* error) override {
    *error = refusal;
    return false;
  }
  int page_count() override { return pages; }
  // Page 0 starts at 10,20 and page 1 at 10,820. The odd offsets make it visible in the log
  // whether a tool turned page-local points into canvas points.
  bool page_origin(int page, double* x, double* y) override {
    if (page < 0 || page >= pages) return false;
    *x = 10;
    *y = 20 + 800 * page;
    return true;
  }
  // Each page is 600 by 800, which place_image uses for centring. The positions are left at their
  // defaults.
  std::vector<PageRect> page_rects() override {
    std::vector<PageRect> out(static_cast<std::size_t>(pages));
    for (PageRect& rect : out) {
      rect.width = 600;
      rect.height = 800;
    }
    return out;
  }
  std::string notes_json(int page) override { return "[\"notes of " + std::to_string(page) + "\"]"; }
  std::string annotations_json() override { return "[\"all\"]"; }
  std::int64_t add_note(int page, double x, double y, const char* text) override {
    log += "note " + std::to_string(page) + " " + num(x) + " " + num(y) + " " + text + ";";
    return object;
  }
  // The runner does not check the page range here: page 9 of 3 still reaches the host, which has
  // to judge it.
  bool delete_annotation(int page, int obj) override {
    log += "delete " + std::to_string(page) + " " + std::to_string(obj) + ";";
    return object > 0;
  }
  // The page is logged as -1 when the search covers the whole document.
  std::vector<TextMatch> find_text(const std::string& query, int page) override {
    log += "find " + query + " " + std::to_string(page) + ";";
    return matches;
  }
  std::vector<velo::Rect> text_range_rects(int, int, int) override { return rects; }
  std::int64_t toggle_text_markup(const std::string& kind, int page, int start, int count, double r, double g,
                                  double b) override {
    log += "markup " + kind + " " + std::to_string(page) + " " + std::to_string(start) + " " + std::to_string(count) +
           " " + num(r) + "," + num(g) + "," + num(b) + ";";
    return object;
  }
  // The corners arrive in canvas points, with the page's origin already added.
  std::int64_t add_shape(const std::string& kind, int page, double x0, double y0, double x1, double y1, double r,
                         double g, double b, double width) override {
    log += "shape " + kind + " " + std::to_string(page) + " " + num(x0) + " " + num(y0) + " " + num(x1) + " " +
           num(y1) + " " + num(r) + "," + num(g) + "," + num(b) + " " + num(width) + ";";
    return object;
  }
  // The points come as one flat list, x and y in turn: [1,2],[3,4] on page 0 is logged as 11 22 13
  // 24.
  std::int64_t add_ink(int page, const std::vector<double>& xy, double r, double g, double b, double width) override {
    log += "ink " + std::to_string(page);
    for (double v : xy) log += " " + num(v);
    log += " " + num(r) + "," + num(g) + "," + num(b) + " " + num(width) + ";";
    return object;
  }
  std::int64_t add_stamp(int page, double x, double y, const std::string& name, const std::string& text, double r,
                         double g, double b) override {
    log += "stamp " + std::to_string(page) + " " + num(x) + " " + num(y) + " " + name + " " + text + " " + num(r) +
           "," + num(g) + "," + num(b) + ";";
    return object;
  }
  // On failure it gives both a reason and the character no font covers, and the runner joins them
  // as (too wide, character "€").
  bool insert_text(int page, double x, double y, const std::string& text, double size, std::string* err,
                   std::string* missing) override {
    log += "insert " + std::to_string(page) + " " + num(x) + " " + num(y) + " " + text + " " + num(size) + ";";
    if (object > 0) return true;
    *err = refusal;
    *missing = "\u20ac";
    return false;
  }
  // The error output is filled whatever the result is, so the runner must go by the returned
  // number and not by the text.
  int replace_selected_text(int page, int start, int count, const std::string& text, std::string* err) override {
    log += "replace " + std::to_string(page) + " " + std::to_string(start) + " " + std::to_string(count) + " " + text +
           ";";
    *err = refusal;
    return edit_result;
  }
  std::int64_t glyph_count(int) override { return glyphs; }
  // restyle_selected_text takes no range, so this call must come first to set it. A second call
  // with 0 0 0 clears the selection afterwards.
  void select_text_range(int page, int start, int count) override {
    log += "select " + std::to_string(page) + " " + std::to_string(start) + " " + std::to_string(count) + ";";
  }
  // The two flags say which values count. With a size alone, the colour flag is 0 and the logged
  // 0,0,0 means nothing.
  int restyle_selected_text(bool set_size, double size, bool set_colour, double r, double g, double b,
                            std::string* err) override {
    log += "restyle " + std::to_string(set_size) + " " + num(size) + " " + std::to_string(set_colour) + " " + num(r) +
           "," + num(g) + "," + num(b) + ";";
    *err = refusal;
    return edit_result;
  }
  std::string forms_json() override { return forms; }
  bool fill_text_field(const std::string& name, const std::string& text, std::string* err) override {
    log += "fill " + name + "=" + text + ";";
    *err = refusal;
    return refusal.empty();
  }
  // Gets a field record, of which just the name is logged; the test sees which box was toggled,
  // not its new state.
  bool set_checkbox(const velo::FormFieldInfo& field, std::string* err) override {
    log += "toggle " + field.name + ";";
    *err = refusal;
    return refusal.empty();
  }
  // Answers the same record for any name, so the tests choose the outcome through `found` and
  // `checked`.
  FormFieldInfo form_field_named(const std::string&) override {
    FormFieldInfo info;
    info.found = found;
    info.checked = checked;
    return info;
  }
  // The letters in the log stand for medium, rotation, opacity, anchor, font and size; first and
  // last page with the parity come before them, and the colour last.
  BatchMarkResult add_watermark(const WatermarkSpec& s) override {
    log += "watermark " + std::to_string(s.first_page) + "-" + std::to_string(s.last_page) + "/" +
           std::to_string(s.parity) + " " + s.text + " m" + std::to_string(s.medium) + " r" + num(s.rotation) + " o" +
           num(s.opacity) + " a" + std::to_string(s.anchor) + " " + num(s.margin_h) + "," + num(s.margin_v) + " f" +
           std::to_string(s.font) + " s" + num(s.size) + " " + num(s.red) + "," + num(s.green) + "," + num(s.blue) +
           ";";
    return marks;
  }
  BatchMarkResult remove_watermarks(const MarksRange& r) override {
    log += "unmark " + std::to_string(r.first_page) + "-" + std::to_string(r.last_page) + "/" +
           std::to_string(r.parity) + ";";
    return marks;
  }
  int watermark_count() override { return watermarks; }
  // Logs the byte count, not the bytes: "convert png 8" shows that the whole 8-byte file arrived.
  veloui::ConvertResult convert_to_pdf(const std::string& bytes, const std::string& kind) override {
    log += "convert " + kind + " " + std::to_string(bytes.size()) + ";";
    return converted;
  }
  // Images and graphics arrive through two calls with the same arguments, and the first word of
  // the log tells which one the runner chose.
  bool place_image(const std::string& bytes, int page, double x, double y, double w, double h) override {
    log += "image " + std::to_string(bytes.size()) + " " + std::to_string(page) + " " + num(x) + " " + num(y) + " " +
           num(w) + " " + num(h) + ";";
    return placed;
  }
  bool place_graphic(const std::string& bytes, int page, double x, double y, double w, double h) override {
    log += "graphic " + std::to_string(bytes.size()) + " " + std::to_string(page) + " " + num(x) + " " + num(y) + " " +
           num(w) + " " + num(h) + ";";
    return placed;
  }
};

struct Scripted {
  // A plain pointer to the host that `runner` owns, valid as long as the runner keeps that host.
  ScriptedHost* host;
  velomcp::ToolRunner runner;
  Scripted() : Scripted(std::make_unique<ScriptedHost>()) {}
  // Members are initialised in the order of their declaration, so `host` takes the address before
  // `made` is moved into the runner. With `runner` declared first, `host` would be null.
  explicit Scripted(std::unique_ptr<ScriptedHost> made) : host(made.get()), runner(std::move(made)) {}
  velomcp::ToolOutcome run(const std::string& tool, const std::string& args) {
    return runner.run(tool, args_of(args));
  }
};

struct Case {
  const char* tool;
  // Points at text it does not own. Where a case calls c_str() on a temporary string, that string
  // lives until the whole run_cases statement ends, so such a list must be written inside the call
  // and not stored beforehand.
  const char* args;
  bool error;
  std::string text;
  std::string log;  // the host calls made
};

// The cases share one host. The log starts empty for each, but the replies a test has set stay in
// force until it changes them.
void run_cases(Scripted& s, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    s.host->log.clear();
    const velomcp::ToolOutcome out = s.run(c.tool, c.args);
    EXPECT_EQ(out.is_error, c.error) << c.tool << " " << c.args;
    EXPECT_EQ(out.text, c.text) << c.tool << " " << c.args;
    EXPECT_EQ(s.host->log, c.log) << c.tool << " " << c.args;
  }
}

TEST(McpTools, EveryToolButOpenAndCompareNeedsADocumentFirst) {
  Scripted s;
  s.host->pages = 0;
  // The names come from the runner's own dispatch list, so a newly added tool is tested here
  // without a change.
  for (const std::string& tool : velomcp::dispatched_tool_names()) {
    // The arguments are of the wrong kind for many tools. Getting the "No PDF is open" answer even
    // so proves that the document is checked before the arguments.
    const velomcp::ToolOutcome out = s.run(tool, R"j({"page":"bad","pages":7})j");
    EXPECT_TRUE(out.is_error) << tool;
    if (tool == "open_pdf") {
      EXPECT_EQ(out.text, "open_pdf requires a `path`.");
    } else if (tool != "compare_page") {
      // compare_page is left out here because it is withheld and answers with its own reason,
      // document or not.
      EXPECT_EQ(out.text, "No PDF is open. Call open_pdf first.") << tool;
    }
  }
  // A refusal at this stage must not have reached a logged host call.
  EXPECT_EQ(s.host->log, "");
}

TEST(McpTools, AnnotationToolsCheckTheirArgumentsAndPlaceInCanvasSpace) {
  Scripted s;
  s.host->matches = {{0, 5, 4, "word"}, {2, 9, 4, "word"}};
  const std::string out3 = "page 3 is out of range (document has 3 page(s)).";
  // Notes and stamps reach the host in page-local points, with 36 for a missing x or y. Shapes and
  // ink get the page's origin added: y0 of 100 on page 1 becomes 820 + 100 = 920. Kinds are
  // lower-cased, and each markup kind has its own default colour, such as 0,0,1 for underline.
  run_cases(s, {
      {"list_notes", R"j({"page":"1"})j", false, R"(["notes of 1"])", ""},
      {"list_notes", R"j({})j", true, "list_notes requires a 0-based `page` index.", ""},
      {"add_note", R"j({"page":0})j", true, "add_note requires non-empty `text`.", ""},
      {"add_note", R"j({"page":3,"text":"hi"})j", true, out3, ""},
      {"add_note", R"j({"page":2.9,"text":"hi"})j", false, "Added note #17 on page 2.", "note 2 36 36 hi;"},
      {"add_note", R"j({"page":0,"text":"hi","x":"72.5","y":100})j", false, "Added note #17 on page 0.",
       "note 0 72.5 100 hi;"},
      {"list_annotations", "{}", false, R"(["all"])", ""},
      {"delete_annotation", R"j({"page":0})j", true,
       "delete_annotation requires a 0-based `page` and the `objNum` (see list_annotations).", ""},
      {"delete_annotation", R"j({"page":9,"objNum":12})j", false, "Deleted annotation #12 on page 9.", "delete 9 12;"},
      {"markup_text", R"j({"page":0,"location":3,"length":0})j", true,
       "markup_text requires a glyph `location` and a positive `length` (see find_text).", ""},
      {"markup_text", R"j({"page":1,"location":3,"length":2,"kind":"UNDERLINE"})j", false,
       "Added underline markup #17 on page 1.", "markup underline 1 3 2 0,0,1;"},
      {"markup_text", R"j({"page":1,"location":3,"length":2,"kind":"wavy","color":[2,-1,0.5]})j", false,
       "Added wavy markup #17 on page 1.", "markup wavy 1 3 2 1,0,0.5;"},
      {"markup_text", R"j({"page":1,"location":3,"length":2,"color":[1,1]})j", false,
       "Added highlight markup #17 on page 1.", "markup highlight 1 3 2 1,0.9,0.1;"},
      {"annotate_words", R"j({"query":""})j", true, "annotate_words requires a non-empty `query`.", ""},
      {"annotate_words", R"j({"query":"word","page":3})j", true, out3, ""},
      {"annotate_words", R"j({"query":"word","kind":"Strikeout","page":"x"})j", false,
       "Marked 2 of 2 occurrence(s) of \"word\" as strikeout.",
       "find word -1;markup strikeout 0 5 4 1,0,0;markup strikeout 2 9 4 1,0,0;"},
      {"draw_shape", R"j({"page":1,"x0":100,"y0":100,"x1":200})j", true,
       "draw_shape requires page-local `x0,y0,x1,y1` in points (top-left origin, y down).", ""},
      {"draw_shape", R"j({"page":1,"kind":"Line","x0":100,"y0":100,"x1":200,"y1":"150"})j", false,
       "Drew line #17 on page 1.", "shape line 1 110 920 210 970 1,0,0 1.5;"},
      {"draw_ink", R"j({"page":0,"points":[[1,2]]})j", true,
       "draw_ink requires `points`: an array of at least two [x,y] page-local points.", ""},
      {"draw_ink", R"j({"page":0,"points":[[1,2],{"x":3}]})j", true, "draw_ink `points` must each be [x,y] numbers.",
       ""},
      {"draw_ink", R"j({"page":0,"points":[[1,2],[3,4,9]],"width":3})j", false,
       "Drew freehand ink #17 on page 0 (2 points).", "ink 0 11 22 13 24 0,0,1 3;"},
      {"add_stamp", R"j({"page":0,"name":"/Draft"})j", false, "Added stamp #17 on page 0.",
       "stamp 0 36 36 /Draft DRAFT 0.15,0.5,0.2;"},
      {"add_stamp", R"j({"page":0,"name":"/draft","x":5})j", false, "Added stamp #17 on page 0.",
       "stamp 0 5 36 /draft APPROVED 0.15,0.5,0.2;"},
      {"add_stamp", R"j({"page":0,"name":"/Confidential","text":"Mine"})j", false, "Added stamp #17 on page 0.",
       "stamp 0 36 36 /Confidential Mine 0.15,0.5,0.2;"},
  });
  // Boxes grow the union of the match's rectangles by 2 points on every side.
  s.host->rects = {{100, 200, 30, 10}, {90, 205, 20, 12}};
  // The two rectangles span x 90..130 and y 200..217, and 2 points on each side give 88 198 132
  // 219. The numbers are the same on pages 0 and 2, so no page origin is added to them. A negative
  // page such as -4 searches the whole document, whereas page 3 was refused above.
  run_cases(s, {{"annotate_words", R"j({"query":"word","kind":"box","page":-4})j", false,
                 "Marked 2 of 2 occurrence(s) of \"word\" as box.",
                 "find word -1;shape square 0 88 198 132 219 1,0,0 1.5;shape square 2 88 198 132 219 1,0,0 1.5;"}});
  // The range was already marked and the host took the old markups off. That is a successful
  // toggle, so the reply is not an error.
  s.host->object = -3;
  s.host->matches.resize(1);
  run_cases(s, {
      {"markup_text", R"j({"page":0,"location":0,"length":4})j", false,
       "Removed 3 existing highlight markup(s) on page 0 \u2014 that range was already marked.",
       "markup highlight 0 0 4 1,0.9,0.1;"},
  });
  // With 0 the host refuses. The logs still show the calls, so these refusals come from the host
  // and not from the runner's argument checks; even a shape with both corners at one point is
  // passed on.
  s.host->object = 0;
  run_cases(s, {
      {"add_note", R"j({"page":0,"text":"hi"})j", true,
       "The note was refused (off-page point, or a page added this session).", "note 0 36 36 hi;"},
      {"markup_text", R"j({"page":0,"location":0,"length":4})j", true,
       "The markup was refused (empty/out-of-range range, or a session-added page).",
       "markup highlight 0 0 4 1,0.9,0.1;"},
      {"annotate_words", R"j({"query":"word","kind":"circle"})j", true,
       "Found 1 occurrence(s) but every markup was refused (unknown kind, or a session-added page \u2014 save & "
       "reopen).",
       "find word -1;shape circle 0 88 198 132 219 1,0,0 1.5;"},
      {"draw_shape", R"j({"page":0,"x0":1,"y0":1,"x1":1,"y1":1})j", true,
       "draw_shape was refused (degenerate geometry, or a session-added page).", "shape square 0 11 21 11 21 1,0,0 1.5;"},
      {"delete_annotation", R"j({"page":0,"objNum":"5"})j", true,
       "delete_annotation was refused (unknown/off-page annotation, or one created this session \u2014 undo "
       "instead).",
       "delete 0 5;"},
  });
  // Finding nothing is a normal answer, not an error, and no markup call follows.
  s.host->matches.clear();
  run_cases(s, {{"annotate_words", R"j({"query":"nope"})j", false, "No occurrence of \"nope\" found.",
                 "find nope -1;"}});
}

TEST(McpTools, PlaceImageSizesFromTheFileAndCentres) {
  const std::string dir = testshell::temp_dir("velomcp-place");
  // These eight bytes lack the PNG signature, so the kind "png" passed to the converter comes from
  // the file's name.
  std::ofstream(dir + "/pic.png", std::ios::binary) << "PNGBYTES";
  std::ofstream(dir + "/pic.gif", std::ios::binary) << "GIF89a";
  std::ofstream(dir + "/empty.png", std::ios::binary) << "";
  Scripted s;
  // A source of 200 by 100 fixes the proportions: width 50 gives height 25, and height 50 gives
  // width 100.
  s.host->converted.ok = true;
  s.host->converted.page_width = 200;
  s.host->converted.page_height = 100;
  const std::string png = dir + "/pic.png";
  // Without x and y the image is centred on the 600 by 800 page: (600 - 50) / 2 = 275 and (800 -
  // 25) / 2 = 387.5. The host gets 387.5, while the reply shows 388. Missing, empty and
  // unsupported files are refused before the converter is called.
  run_cases(s, {
      {"place_image", R"j({"page":0})j", true, "place_image requires the `path` of a PNG, JPEG or PDF file.", ""},
      {"place_image", (R"j({"page":0,"path":")j" + dir + R"j(/gone.png"})j").c_str(), true,
       "Could not read " + dir + "/gone.png.", ""},
      {"place_image", (R"j({"page":0,"path":")j" + dir + R"j(/empty.png"})j").c_str(), true,
       "Could not read " + dir + "/empty.png.", ""},
      {"place_image", (R"j({"page":0,"path":")j" + dir + R"j(/pic.gif"})j").c_str(), true,
       "place_image takes a PNG, JPEG or PDF (the write-back's own encodings); pic.gif is none of those.", ""},
      {"place_image", (R"j({"page":1,"path":")j" + png + R"j(","width":50})j").c_str(), false,
       "Placed pic.png on page 1 at [275, 388, 50\u00d725] pt \u2014 one labelled step.",
       "convert png 8;image 8 1 275 387.5 50 25;"},
      {"place_image", (R"j({"page":1,"path":")j" + png + R"j(","height":50,"x":-3,"y":4})j").c_str(), false,
       "Placed pic.png on page 1 at [-2, 4, 100\u00d750] pt \u2014 one labelled step.",
       "convert png 8;image 8 1 -3 4 100 50;"},
  });
  // Without a size there is nothing to place, so the log ends at the conversion and the
  // converter's message goes into the reply.
  s.host->converted.ok = false;
  s.host->converted.error = "Bad pixels";
  run_cases(s, {{"place_image", (R"j({"page":1,"path":")j" + png + R"j("})j").c_str(), true,
                 "The pixel size of pic.png could not be read: Bad pixels.", "convert png 8;"}});
  testshell::remove_dir(dir);
}

TEST(McpTools, TextToolsReportRangesAndNumbersAsGiven) {
  Scripted s;
  // Ranges are half-open: location 4 with length 3 is [4, 7), and without a length the edit is an
  // insertion. edit_text leaves the range check to the host, so -2 goes through, while
  // restyle_text checks it first: 39 + 2 = 41 is over the 40 glyphs. A colour that cannot be read
  // still counts as given and becomes black.
  run_cases(s, {
      {"add_text", R"j({"page":0,"text":"Hi","x":72.5})j", true,
       "add_text requires page-local `x`,`y` in points (top-left origin, y down) \u2014 the BASELINE origin of the "
       "first glyph.",
       ""},
      {"add_text", R"j({"page":0,"text":"Hi","x":1,"y":2,"size":0})j", true, "add_text `size` must be positive points.",
       ""},
      {"add_text", R"j({"page":1,"text":"Hi","x":"72.5","y":"100"})j", false,
       "Inserted \"Hi\" on page 1 at [72.5, 100] (12 pt) \u2014 one labelled step.", "insert 1 82.5 920 Hi 12;"},
      {"edit_text", R"j({"page":0,"text":"x"})j", true,
       "edit_text requires a glyph `location` (see find_text); `length` 0 inserts.", ""},
      {"edit_text", R"j({"page":0,"location":4,"text":5})j", true,
       "edit_text requires `text` (may be empty to delete a range).", ""},
      {"edit_text", R"j({"page":0,"location":4,"length":3,"text":""})j", false, "Replaced glyphs [4, 7) on page 0.",
       "replace 0 4 3 ;"},
      {"edit_text", R"j({"page":0,"location":-2,"text":"a"})j", false, "Replaced glyphs [-2, -2) on page 0.",
       "replace 0 -2 0 a;"},
      {"restyle_text", R"j({"page":0,"location":1,"length":2})j", true,
       "restyle_text needs `size` and/or `color` \u2014 nothing to change otherwise.", ""},
      {"restyle_text", R"j({"page":0,"location":1,"length":2,"size":-1})j", true,
       "restyle_text `size` must be positive points.", ""},
      {"restyle_text", R"j({"page":0,"location":39,"length":2,"size":10})j", true,
       "glyph range [39, 41) is out of range (page 0 has 40 glyph(s)).", ""},
      {"restyle_text", R"j({"page":0,"location":1,"length":2,"color":[1,0,0.25]})j", false,
       "Restyled glyphs [1, 3) on page 0: colour [1, 0, 0.25] \u2014 one labelled step.",
       "select 0 1 2;restyle 0 0 1 1,0,0.25;select 0 0 0;"},
      {"restyle_text", R"j({"page":0,"location":1,"length":2,"size":10.5,"color":"red"})j", false,
       "Restyled glyphs [1, 3) on page 0: size 10.5 pt, colour [0, 0, 0] \u2014 one labelled step.",
       "select 0 1 2;restyle 1 10.5 1 0,0,0;select 0 0 0;"},
  });
  // A stale selection is reported without an error, and the selection is cleared in this case too.
  s.host->edit_result = 0;
  run_cases(s, {
      {"edit_text", R"j({"page":0,"location":4,"text":"a"})j", false, "Nothing to edit (stale or empty selection).",
       "replace 0 4 0 a;"},
      {"restyle_text", R"j({"page":0,"location":1,"length":2,"size":9})j", false,
       "Nothing to restyle (stale or empty selection).", "select 0 1 2;restyle 1 9 0 0,0,0;select 0 0 0;"},
  });
  // Three settings for one table: edit_result refuses the edit and the restyle, object 0 refuses
  // the insertion, and the reason is shared.
  s.host->edit_result = -1;
  s.host->object = 0;
  s.host->refusal = "too wide";
  run_cases(s, {
      {"add_text", R"j({"page":0,"text":"\u20ac","x":1,"y":2})j", true,
       "The insert was refused (too wide, character \"\u20ac\") \u2014 no page font nor a mintable standard face "
       "covers that text. The document is untouched.",
       "insert 0 11 22 \u20ac 12;"},
      {"edit_text", R"j({"page":0,"location":4,"text":"a"})j", true,
       "The edit was refused \u2014 out of replace_text's scope, or a glyph no font can encode. The document is "
       "untouched. (too wide)",
       "replace 0 4 0 a;"},
      {"restyle_text", R"j({"page":0,"location":1,"length":2,"size":9})j", true,
       "The restyle was refused (too wide) \u2014 the selection spans blocks/pages, crosses an interior font or "
       "colour change, sits in a form or undecoded text, or a bigger size would make the text overlap (a baked "
       "page has no paragraph model to reflow). The document is untouched.",
       "select 0 1 2;restyle 1 9 0 0,0,0;select 0 0 0;"},
  });
}

TEST(McpTools, WatermarksAndFormsFillTheirRecordsAndAnswer) {
  Scripted s;
  s.host->marks.applied = 1;
  s.host->marks.count = 3;
  // Watermark pages are counted from 1, unlike the 0-based `page` elsewhere: left out, the range
  // is 1-3 for three pages. Medium 3, anchor 7, font 8 and opacity 0 are each just outside their
  // range, while opacity 1 is accepted. A form value may be empty, which clears the field, but not
  // a number.
  run_cases(s, {
      {"apply_watermark", R"j({"text":""})j", true, "apply_watermark requires non-empty `text`.", ""},
      {"apply_watermark", R"j({"text":"A","medium":3})j", true,
       "`medium` is 0 = page content ABOVE, 1 = page content BELOW, 2 = a removable /Watermark annotation (the "
       "default).",
       ""},
      {"apply_watermark", R"j({"text":"A","anchor":7})j", true,
       "`anchor` is 0..6: top-left, top-centre, top-right, bottom-left, bottom-centre, bottom-right, centre.", ""},
      {"apply_watermark", R"j({"text":"A","font":8})j", true,
       "`font` is 0..7 over the base-14 aliases (Helvetica, -Bold, -Oblique, Times, -Bold, -Italic, Courier, "
       "-Bold).",
       ""},
      {"apply_watermark", R"j({"text":"A","opacity":0})j", true, "`opacity` must be in (0, 1].", ""},
      {"apply_watermark", R"j({"text":"DRAFT"})j", false, "Watermark applied to 3 page(s) \u2014 one labelled step.",
       "watermark 1-3/0 DRAFT m2 r45 o0.25 a6 36,24 f0 s60 0.5,0.5,0.5;"},
      {"apply_watermark",
       R"j({"text":"X","medium":0,"anchor":0,"font":7,"opacity":1,"color":[0,0,1],"from":2,"to":"3","parity":2,)j"
       R"j("rotation":-30,"marginH":5,"marginV":6,"size":12})j",
       false, "Watermark applied to 3 page(s) \u2014 one labelled step.", "watermark 2-3/2 X m0 r-30 o1 a0 5,6 f7 s12 0,0,1;"},
      {"remove_watermarks", R"j({"parity":1})j", false,
       "Remove Watermarks applied to 3 page(s) \u2014 one labelled step.", "unmark 1-3/1;"},
      {"form_fields", "{}", false, R"j({"acroForm":false})j", ""},
      {"fill_form_text", R"j({"name":"a.b"})j", true,
       "fill_form_text requires `value` (may be empty to clear the field).", ""},
      {"fill_form_text", R"j({"name":"a.b","value":5})j", true,
       "fill_form_text requires `value` (may be empty to clear the field).", ""},
      {"fill_form_text", R"j({"value":"x"})j", true,
       "fill_form_text requires the fully qualified field `name` (see form_fields).", ""},
      {"fill_form_text", R"j({"name":"a.b","value":""})j", false,
       "Filled text field \"a.b\" \u2014 one labelled step. Call save to persist it.", "fill a.b=;"},
      {"toggle_form_checkbox", R"j({"name":""})j", true,
       "toggle_form_checkbox requires the fully qualified field `name` (see form_fields).", ""},
      {"toggle_form_checkbox", R"j({"name":"ok"})j", false,
       "Checkbox \"ok\" is now checked \u2014 one labelled step. Call save to persist it.", "toggle ok;"},
  });
  // Resetting the whole record clears `applied`, which turns it into a refusal; the reason is then
  // set on its own.
  s.host->marks = {};
  s.host->marks.reason = "Every page is locked";
  s.host->found = -1;
  s.host->refusal = "No such field.";
  // An empty answer from the host means that the form could not be read, which differs from the
  // valid JSON saying that there is no form.
  s.host->forms = "";
  run_cases(s, {
      {"apply_watermark", R"j({"text":"A"})j", true,
       "Watermark was refused: Every page is locked. The document is unchanged.",
       "watermark 1-3/0 A m2 r45 o0.25 a6 36,24 f0 s60 0.5,0.5,0.5;"},
      {"form_fields", "{}", true, "The form of this document could not be read.", ""},
      {"fill_form_text", R"j({"name":"zz","value":"1"})j", true,
       "The fill was refused: No such field. The document is unchanged.", "fill zz=1;"},
      {"toggle_form_checkbox", R"j({"name":"zz"})j", true,
       "The toggle was refused: No such field. The document is unchanged.", "toggle zz;"},
  });
  // The toggle now succeeds, but `found` is still -1, so the new state cannot be read back and the
  // reply says "toggled" instead of "checked".
  s.host->refusal.clear();
  // The count is asked first; at zero the tool answers by itself, and the log stays empty.
  s.host->watermarks = 0;
  run_cases(s, {
      {"toggle_form_checkbox", R"j({"name":"gone"})j", false,
       "Checkbox \"gone\" is now toggled \u2014 one labelled step. Call save to persist it.", "toggle gone;"},
      {"remove_watermarks", "{}", true,
       "There is no removable watermark in this document. Only watermarks written as /Watermark ANNOTATIONS by this "
       "feature (medium 2) can come off \u2014 one written into the page content (medium 0/1) is permanent by "
       "declared design.",
       ""},
  });
}

TEST(McpTools, SaveAndUndoAnswerTheHostsRefusalsAndLabels) {
  Scripted s;
  s.host->label = "Add Note";
  // This document did not come through open_pdf, so there is no known path to fall back on when
  // `path` is empty. The scripted host gives no reason yet, and a stock clause takes its place.
  run_cases(s, {
      {"save", R"j({"path":""})j", true, "save needs a `path` (no document path is known).", ""},
      {"save", R"j({"path":"/tmp/x.pdf"})j", true,
       "Save was refused by the validator: the document could not be assembled", ""},
      {"undo", "{}", false, "Undid \"Add Note\".", "undo;"},
  });
  // A reason from the host replaces the stock clause and is shown as it is, with its own full
  // stop.
  s.host->refusal = "The page tree is broken.";
  s.host->label.clear();
  run_cases(s, {
      {"save", R"j({"path":"/tmp/x.pdf"})j", true, "Save was refused by the validator: The page tree is broken.", ""},
      {"undo", "{}", false, "Undid the last step.", "undo;"},
  });
}

TEST(McpTools, FindTextAnswersCompactJsonAndChecksItsFilter) {
  Scripted s;
  s.host->matches = {{1, 12, 5, "caf\u00e9s"}};
  run_cases(s, {
      {"find_text", R"j({"query":""})j", true, "find_text requires a non-empty `query`.", ""},
      {"find_text", R"j({"query":"x","page":3})j", true, "page 3 is out of range (document has 3 page(s)).", ""},
      {"find_text", R"j({"query":"caf\u00e9","page":1})j", false,
       R"j({"count":1,"matches":[{"page":1,"location":12,"length":5,"text":"cafés"}]})j", "find café 1;"},
  });
  s.host->matches.clear();
  // The filter -1 means the whole document, and an empty result still has its `matches` array, so
  // a client can read both answers in the same way.
  run_cases(s, {{"find_text", R"j({"query":"x","page":-1})j", false, R"j({"count":0,"matches":[]})j", "find x -1;"}});
}

// The working host on files the test writes.
class McpToolsOnFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testshell::temp_dir("velomcp-tools");
    ASSERT_FALSE(dir_.empty());
    const std::string font = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
    // Three pages told apart by their widths: 601, 602 and 603 points.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 3 >>"};
    // The list order gives the object numbers: page i is object 3 + 2i and its content 4 + 2i, so
    // page 1 is object 5 with content 6. /Kids names 3, 5 and 7, so the two pushes must stay in
    // this order.
    for (int i = 0; i < 3; ++i) {
      objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(601 + i) +
                        " 792] /Resources " + font + " /Contents " + std::to_string(4 + 2 * i) + " 0 R >>");
      objects.push_back(testpdf::stream_obj("", "BT /F1 24 Tf 72 700 Td (Page " + std::to_string(i) + ") Tj ET"));
    }
    std::ofstream(dir_ + "/three.pdf", std::ios::binary) << testpdf::make_pdf(objects);
    // The page is 72 points square, which is one inch, so its side in pixels equals the dpi value.
    std::ofstream(dir_ + "/square.pdf", std::ios::binary)
        << testpdf::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] >>"});
  }
  void TearDown() override { testshell::remove_dir(dir_); }
  velomcp::ToolOutcome run(const std::string& tool, const std::string& args) {
    return runner_.run(tool, args_of(args));
  }
  // The path is put into the JSON without escaping, so folder and file names must not hold quotes
  // or backslashes.
  std::string open(const std::string& name) { return run("open_pdf", R"j({"path":")j" + dir_ + "/" + name + "\"}").text; }
  // `more` goes in just before the closing brace and must begin with its own comma.
  std::string path_args(const std::string& name, const std::string& more = "") {
    return R"j({"path":")j" + dir_ + "/" + name + "\"" + more + "}";
  }
  // Gives the page order as one text, such as "601 602 603 " for the untouched file. The space
  // after the last number belongs to it.
  std::string widths() {
    std::string out;
    for (int i = 0; i < runner_.host().page_count(); ++i) out += num(runner_.host().page_layout(i).width) + " ";
    return out;
  }
  std::string dir_;
  velomcp::ToolRunner runner_;
};

TEST_F(McpToolsOnFiles, OpenTakesRegularFilesAndKeepsTheDocumentOnFailure) {
  EXPECT_EQ(run("open_pdf", R"j({"path":7})j").text, "open_pdf requires a `path`.");
  EXPECT_EQ(open("three.pdf"), "Opened " + dir_ + "/three.pdf \u2014 3 page(s).");
  ASSERT_EQ(::mkfifo((dir_ + "/fifo.pdf").c_str(), 0600), 0);
  // Reading the FIFO could wait for ever and the device has no end, so both must be refused by
  // their type before they are read. The folder gets the same answer.
  for (const std::string& bad : {dir_ + "/fifo.pdf", dir_, std::string("/dev/zero")}) {
    const velomcp::ToolOutcome out = run("open_pdf", "{\"path\":\"" + bad + "\"}");
    EXPECT_TRUE(out.is_error) << bad;
    EXPECT_EQ(out.text, "The file could not be read.") << bad;
  }
  EXPECT_TRUE(run("open_pdf", path_args("missing.pdf")).is_error);
  // The failed opens must leave the first document in use: its path is still the known one, and
  // its third page is still 603 wide.
  EXPECT_EQ(runner_.document_path(), dir_ + "/three.pdf");
  EXPECT_EQ(runner_.host().page_layout(2).width, 603);
  // Opening a file is not a step that can be undone, and neither are the failed attempts.
  EXPECT_EQ(run("undo", "{}").text, "Nothing to undo.");
  EXPECT_EQ(run("redo", "{}").text, "Nothing to redo.");
}

TEST_F(McpToolsOnFiles, PageToolsChangeThePagesAndUndoStepsBack) {
  open("three.pdf");
  const std::string fixed = "page 3 is out of range (document has 3 page(s)).";
  // The cases run in order on one document, so each starts from what the earlier ones left. Two
  // additions, one at the end and one at the front, give 5 pages; deleting 0 and 4 takes both off
  // again. Copying page 1 gives 601 602 602 603, and moving page 0 to 3 gives 602 602 603 601,
  // `to` being the page's final index.
  const struct {
    const char* tool;
    const char* args;
    bool error;
    std::string text;
  } cases[] = {
      {"page_delete", R"j({"pages":[]})j", true, "pages must be a non-empty array of 0-based page indexes."},
      {"page_delete", R"j({"pages":[0,true]})j", true, "pages must contain integers."},
      {"page_delete", R"j({"pages":[0,99]})j", true, "page 99 is out of range (document has 3 page(s))."},
      {"page_delete", R"j({"pages":[0,1,2]})j", true,
       "page_delete was refused (empty set, or it would delete every page)."},
      {"page_add", R"j({"after":3})j", true, "page_add was refused (bad index)."},
      {"page_add", R"j({})j", false, "Added a page after index 2. Document now has 4 page(s)."},
      {"page_add", R"j({"after":-1,"width":100,"height":200})j", false,
       "Added a page after index -1. Document now has 5 page(s)."},
      {"page_delete", R"j({"pages":[0,"4"]})j", false, "Deleted 2 page(s). Document now has 3 page(s)."},
      {"page_duplicate", R"j({})j", true, "page_duplicate requires a 0-based `page`."},
      {"page_duplicate", R"j({"page":3})j", true, fixed},
      {"page_duplicate", R"j({"page":1})j", false, "Duplicated page 1. Document now has 4 page(s)."},
      {"page_move", R"j({"from":0})j", true, "page_move requires 0-based `from` and `to`."},
      {"page_move", R"j({"from":4,"to":0})j", true, "page 4 is out of range (document has 4 page(s))."},
      {"page_move", R"j({"from":0,"to":4})j", true, "`to` 4 is out of range (document has 4 page(s))."},
      {"page_move", R"j({"from":1,"to":1})j", true, "page_move was refused (source == destination?)."},
      {"page_move", R"j({"from":0,"to":3})j", false, "Moved page 0 to 3."},
      {"page_rotate", R"j({"pages":[0]})j", true,
       "page_rotate requires `degrees`: a delta in multiples of 90 (+90 = a quarter turn clockwise, -90 the other "
       "way, 180 either)."},
      {"page_rotate", R"j({"pages":[0],"degrees":45})j", true,
       "page_rotate was refused (the delta must be a non-zero multiple of 90 that actually changes something). "
       "Nothing was recorded."},
      {"page_rotate", R"j({"pages":[0,2,2],"degrees":"90"})j", false,
       "Rotated 3 page(s) by 90\u00b0 \u2014 one labelled step. Current rotation \u2014 0: 90\u00b0, 2: 90\u00b0, 2: "
       "90\u00b0."},
  };
  for (const auto& c : cases) {
    const velomcp::ToolOutcome out = run(c.tool, c.args);
    EXPECT_EQ(out.is_error, c.error) << c.tool << " " << c.args;
    EXPECT_EQ(out.text, c.text) << c.tool << " " << c.args;
  }
  // Pages now: the second (turned, so laid out 792 wide), its copy, the third (turned), the first.
  EXPECT_EQ(widths(), "792 602 792 601 ");
  // Page 2 was listed twice in the rotation but stands at 90, not 180: a repeated index turns the
  // page once, though the reply counts 3 pages.
  EXPECT_EQ(runner_.host().crop_margins(2).rotation, 90);
  const velomcp::ToolOutcome undo = run("undo", "{}");
  EXPECT_FALSE(undo.is_error);
  // rfind with position 0 can match at the start alone, so this tests a prefix and leaves the
  // step's name open.
  EXPECT_EQ(undo.text.rfind("Undid \"", 0), 0u) << undo.text;
  EXPECT_FALSE(run("redo", "{}").is_error);
  // Six cases changed the document: two additions, a deletion, a copy, a move and a rotation. The
  // undo and redo just before cancel out, so six undos reach the start, and the refused cases left
  // no step of their own.
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(run("undo", "{}").is_error) << i;
  EXPECT_EQ(run("undo", "{}").text, "Nothing to undo.");
  EXPECT_EQ(widths(), "601 602 603 ");
}

TEST_F(McpToolsOnFiles, SaveAndExtractReplaceOnlyPdfsAndNeverHalfWrite) {
  open("three.pdf");
  const std::string original = testpdf::read_file(dir_ + "/three.pdf");
  // A hard link gives the same file a second name. A save that put a new file in place of the old
  // one would leave this name on the old content.
  ASSERT_EQ(::link((dir_ + "/three.pdf").c_str(), (dir_ + "/linked.pdf").c_str()), 0);
  // An unsaved change is needed, so that is_modified can tell failed saves from successful ones.
  ASSERT_FALSE(run("page_delete", R"j({"pages":[1]})j").is_error);
  std::ofstream(dir_ + "/notes.txt") << "my notes";
  const velomcp::ToolOutcome refused = run("save", path_args("notes.txt"));
  EXPECT_TRUE(refused.is_error);
  EXPECT_EQ(refused.text, dir_ + "/notes.txt exists and is not a PDF file; choose another path.");
  EXPECT_EQ(testpdf::read_file(dir_ + "/notes.txt"), "my notes");
  // A refused save must leave the document marked as changed, or the user could lose the edit
  // without a warning.
  EXPECT_TRUE(runner_.host().is_modified());
  const std::string missing = dir_ + "/no/folder/out.pdf";
  EXPECT_EQ(run("save", "{\"path\":\"" + missing + "\"}").text,
            "Could not write " + missing + ": No such file or directory.");
  // Saving elsewhere leaves the opened path as the default target.
  const velomcp::ToolOutcome other = run("save", path_args("other.pdf"));
  EXPECT_FALSE(other.is_error) << other.text;
  const std::string saved_other = testpdf::read_file(dir_ + "/other.pdf");
  EXPECT_EQ(other.text, "Saved " + std::to_string(saved_other.size()) + " byte(s) to " + dir_ + "/other.pdf.");
  const velomcp::ToolOutcome plain = run("save", "{}");
  // The reply's byte count is not known beforehand, so just its end is compared: the folder's
  // length plus the 11 characters of "/three.pdf.".
  EXPECT_EQ(plain.text.substr(plain.text.size() - (dir_.size() + 11)), dir_ + "/three.pdf.") << plain.text;
  EXPECT_NE(testpdf::read_file(dir_ + "/three.pdf"), original);
  // Written in place: the file's other name sees the new version.
  EXPECT_EQ(testpdf::read_file(dir_ + "/linked.pdf"), testpdf::read_file(dir_ + "/three.pdf"));
  EXPECT_FALSE(runner_.host().is_modified());

  EXPECT_EQ(run("extract_pages", R"j({"pages":[0]})j").text, "extract_pages requires an output `path` (.pdf).");
  // An extraction reads the open document and writes a new file, with neither a step nor a change
  // mark in the source.
  const velomcp::ToolOutcome extracted = run("extract_pages", R"j({"pages":[1,0],"path":")j" + dir_ + "/x.pdf\"}");
  ASSERT_FALSE(extracted.is_error) << extracted.text;
  EXPECT_EQ(extracted.text, "Extracted 2 page(s) \u2192 " + dir_ + "/x.pdf (" +
                                std::to_string(testpdf::read_file(dir_ + "/x.pdf").size()) +
                                " bytes). The open document is untouched.");
  EXPECT_EQ(run("extract_pages", R"j({"pages":[0],"path":")j" + dir_ + "/notes.txt\"}").text,
            dir_ + "/notes.txt exists and is not a PDF file; choose another path.");
  // A second runner has a host of its own, so opening the extracted file does not replace the
  // document in `runner_`.
  velomcp::ToolRunner reader;
  ASSERT_FALSE(reader.run("open_pdf", args_of("{\"path\":\"" + dir_ + "/x.pdf\"}")).is_error);
  EXPECT_EQ(reader.host().page_count(), 2);
  EXPECT_EQ(runner_.host().page_count(), 2);
  EXPECT_FALSE(runner_.host().is_modified());
}

TEST_F(McpToolsOnFiles, WordsSetWithLigaturesAreFoundAndMarked) {
  // A paper whose font has no /ToUnicode: its ffi glyph reads as U+FB03, and pdftotext, which
  // spells it out, says how often the word stands there.
  if (!testshell::tool_exists("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  const std::string pdf = dir_ + "/paper.pdf";
  const int rc = std::system(("python3 '" VELO_SOURCE_DIR "/tools/gen/make_ligature_paper.py' '" + pdf + "'").c_str());
  // Exit status 3 is the script's sign that the fonts are missing, which skips the test; another
  // non-zero result fails it.
  if (WEXITSTATUS(rc) == 3) GTEST_SKIP() << "the URW fonts are not installed";
  ASSERT_EQ(rc, 0);
  std::string referee = testshell::capture("pdftotext '" + pdf + "' -");
  int count = 0;
  // Searches for the word without its first letter, so that "Efficient" and "efficient" are both
  // counted, as the tool's search ignores case.
  for (std::size_t at = referee.find("fficient"); at != std::string::npos; at = referee.find("fficient", at + 1)) ++count;
  // More than one occurrence is required, so the counts compared below cannot agree on nothing or
  // on a single hit.
  ASSERT_GT(count, 1) << referee;
  open("paper.pdf");
  const std::string n = std::to_string(count);
  // The comma after the number is part of the prefix; without it, a count of 1 would also match
  // 12.
  EXPECT_EQ(run("find_text", R"j({"query":"efficient"})j").text.rfind("{\"count\":" + n + ",", 0), 0u);
  EXPECT_EQ(run("annotate_words", R"j({"query":"EFFICIENT","kind":"underline"})j").text,
            "Marked " + n + " of " + n + " occurrence(s) of \"EFFICIENT\" as underline.");
}

TEST_F(McpToolsOnFiles, RenderRefusesOversizedPagesBeforeDrawing) {
  open("square.pdf");
  const std::string png = dir_ + "/page.png";
  const std::string refusal = "The page did not render (degenerate/oversized page, or an encode failure).";
  // Since the side in pixels equals the dpi, 10008 is just over the limit of 10000 a side. Zero
  // and negative values have no usable size, so their refusal names none.
  const struct {
    const char* args;
    std::string text;
  } refusals[] = {
      {R"j({"page":0,"dpi":20000})j", refusal + " (20000\u00d720000 px is over the limit of 10000 px a side and 64 "
                                                 "million pixels)"},
      {R"j({"page":0,"dpi":10008})j", refusal + " (10008\u00d710008 px is over the limit of 10000 px a side and 64 "
                                                 "million pixels)"},
      {R"j({"page":0,"dpi":0})j", refusal},
      {R"j({"page":0,"dpi":-72})j", refusal},
      {R"j({"dpi":72})j", "render_page requires a 0-based `page`."},
  };
  for (const auto& c : refusals) {
    // Inserts the path right after the opening brace, so each text must begin with "{" and have at
    // least one more member after it.
    const velomcp::ToolOutcome out = run("render_page", std::string(c.args).insert(1, "\"path\":\"" + png + "\","));
    EXPECT_TRUE(out.is_error) << c.args;
    EXPECT_EQ(out.text, c.text) << c.args;
  }
  EXPECT_EQ(run("render_page", R"j({"page":0})j").text, "render_page requires an output `path` (.png).");
  // stat must fail, which shows that none of the refusals above left a file behind.
  struct stat st{};
  EXPECT_NE(::stat(png.c_str(), &st), 0);
  // A 601 by 792 point page at 900 dpi is 7513x9900: each side within bounds, the whole over 64 million.
  open("three.pdf");
  // The product is 7513 × 9900 = 74,378,700 pixels, so the limit on the total refuses a page that
  // the limit on the sides would let through.
  EXPECT_EQ(run("render_page", "{\"page\":0,\"dpi\":900,\"path\":\"" + png + "\"}").text,
            refusal + " (7513\u00d79900 px is over the limit of 10000 px a side and 64 million pixels)");
  // The image is drawn at the full 72.9 dpi, though the reply shows 72: 601 × 72.9 / 72 is about
  // 608.5, given as 609, and 792 gives 801.9, or 802.
  const velomcp::ToolOutcome letter = run("render_page", "{\"page\":0,\"dpi\":72.9,\"path\":\"" + png + "\"}");
  EXPECT_EQ(letter.text, "Rendered page 0 at 72 dpi \u2192 " + png + " (609\u00d7802 px, " +
                             std::to_string(testpdf::read_file(png).size()) + " bytes).");
  // The writer compares the old file's kind with the new bytes. A rendered page is a PNG, so an
  // existing PDF is kept.
  std::ofstream(dir_ + "/doc.pdf") << "%PDF-1.4\n";
  EXPECT_EQ(run("render_page", "{\"page\":0,\"dpi\":72,\"path\":\"" + dir_ + "/doc.pdf\"}").text,
            dir_ + "/doc.pdf exists and is not a PNG file; choose another path.");
}

}  // namespace
