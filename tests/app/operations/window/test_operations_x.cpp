// The operation commands in the real velomark under a virtual X server of their own, driven by
// the scripted-run variables (VELO_OPEN_DOC, VELO_RUN_VERBS, the twins, VELO_SAVE_ON_QUIT) and
// real X input, judged by pdfinfo, pdftotext and qpdf on what the program wrote and by its
// dialog dumps and state files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <map>

#include "common/corpus.h"
#include "common/shell.h"
#include "foundation/json.h"
#include "sound_server.h"
#include "xrun.h"

using velowin::JsonValue;

namespace {

const std::string kElevenPages = testcorpus::corpus_path("qpdf/11-pages.pdf");

bool have_tools() { return opsx::have_x_tools(); }

#define REQUIRE_X()                                                                                \
  do {                                                                                             \
    if (!have_tools()) GTEST_SKIP() << "needs xvfb-run, xdotool, poppler and qpdf (scripts/setup.sh)"; \
    VELO_REQUIRE_CORPUS();                                                                         \
  } while (0)

using opsx::Annot;
using opsx::at;
using opsx::page_text;
using opsx::pdf_pages;
using opsx::read_json;
using opsx::XRun;

// The notes and stamps of a file.
std::vector<Annot> annotations(const std::string& file) { return opsx::annotations(file, {"/Text", "/Stamp"}); }

// The CropBox of every page as pdfinfo reports it, "x0 y0 x1 y1" with whole numbers and halves.
std::vector<std::string> crop_boxes(const std::string& file) {
  const std::string out =
      testshell::capture("pdfinfo -box -f 1 -l 99 " + testshell::q(file) + " 2>/dev/null | grep CropBox");
  std::vector<std::string> boxes;
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t end = out.find('\n', start);
    const std::string line = out.substr(start, end - start);
    double a = 0, b = 0, c = 0, d = 0;
    int page = 0;
    if (std::sscanf(line.c_str(), "Page %d CropBox: %lf %lf %lf %lf", &page, &a, &b, &c, &d) == 5) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "%g %g %g %g", a, b, c, d);
      boxes.push_back(buf);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return boxes;
}

// Waits for the note bubble's window and leaves its id in $W (only the program's own windows
// named exactly so).
const std::string kFindBubble = "W=$(" + opsx::kXWait + " --pid $PROGRAM_PID window Note)\n";

// Ends the run as a user does once the driver is done: Exit (Alt+F4) in each of the program's
// main windows, the newest first.
const std::string kExitEveryWindow =
    "for M in $(xdotool search --all --onlyvisible --pid $PROGRAM_PID --name Velomark | tac); do "
    "xdotool windowfocus --sync $M key --clearmodifiers alt+F4; done\n";

}  // namespace

// VELO_CROP_MARGINS as a new user writes it: every page, turned pages too, inset as it is shown;
// a range and parity under a German locale; bad values change nothing.
TEST(OperationsX, CropMarginsTwin) {
  REQUIRE_X();
  struct Case {
    const char* value;
    const char* locale;
    std::vector<std::string> boxes;  // pages 1 to 6
  };
  const std::string media = "0 0 612 792";
  const Case cases[] = {
      {"10,20,30,40", "", {"20 30 572 782", "10 20 582 752", "20 30 572 782", "30 40 602 772", "20 30 572 782", "40 10 592 762"}},
      {"10.5,20,30,40;2-4;odd", "de_DE.UTF-8", {media, media, "20 30 572 781.5", media, media, media}},
      {"1,2,3", "", {media, media, media, media, media, media}},
      {"1,2,3,x", "", {media, media, media, media, media, media}},
      {"1,2,3,4;a-b", "", {media, media, media, media, media, media}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    XRun run;
    const std::string doc = run.path("turned.pdf");
    ASSERT_EQ(std::system(("qpdf " + testshell::q(kElevenPages) + " --rotate=+90:2 --rotate=+270:4 --rotate=180:6 " +
                           testshell::q(doc)).c_str()),
              0);
    run.go({{"VELO_OPEN_DOC", doc},
            {"VELO_CROP_MARGINS", c.value},
            {"VELO_RUN_VERBS", "x_layout_crop_pages"},
            {"VELO_QUIT_AFTER_MS", "400"},
            {"VELO_SAVE_ON_QUIT", "1"},
            {"VELO_SAVE_PATH", run.path("out.pdf")},
            {"VELO_STATE_OUT", run.path("state.json")},
            {"LC_ALL", *c.locale ? c.locale : "-"}});
    ASSERT_EQ(run.status, 0) << run.log;
    std::vector<std::string> boxes = crop_boxes(run.path("out.pdf"));
    ASSERT_EQ(boxes.size(), 11u) << run.log;
    boxes.resize(6);
    EXPECT_EQ(boxes, c.boxes);
    EXPECT_EQ(at(read_json(run.path("state.json")), "dirty").boolean, c.boxes[0] != media || c.boxes[2] != media);
  }
}

// VELO_EXTRACT_PAGES writes the pages over the file (written in place where it has a second
// name, which sees them too) and leaves the document as it was; a range beyond the document writes nothing.
// VELO_INSERT_FILE puts the source's pages after page 1, at the end and at the start.
TEST(OperationsX, ExtractAndInsertTwins) {
  REQUIRE_X();
  {
    XRun run;
    const std::string out = run.path("OUT.pdf"), link = run.path("link.pdf");
    testshell::spit(out, "the old bytes");
    ASSERT_EQ(::link(out.c_str(), link.c_str()), 0);
    run.go({{"VELO_OPEN_DOC", kElevenPages},
            {"VELO_EXTRACT_PAGES", "2-4;" + out},
            {"VELO_RUN_VERBS", "x_layout_extract_pages"},
            {"VELO_QUIT_AFTER_MS", "400"},
            {"VELO_STATE_OUT", run.path("state.json")}});
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(pdf_pages(out), 3);
    EXPECT_EQ(page_text(out), "Original page 2|Original page 3|Original page 4|");
    EXPECT_EQ(testshell::slurp(link), testshell::slurp(out));
    const JsonValue state = read_json(run.path("state.json"));
    EXPECT_FALSE(at(state, "dirty").boolean);
    EXPECT_EQ(at(state, "pages").number, 11);
    EXPECT_EQ(at(state, "undo_depth").number, 0);
  }
  {
    XRun run;
    run.go({{"VELO_OPEN_DOC", kElevenPages},
            {"VELO_EXTRACT_PAGES", "50-60;" + run.path("none.pdf")},
            {"VELO_RUN_VERBS", "x_layout_extract_pages"},
            {"VELO_QUIT_AFTER_MS", "400"}});
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_NE(::access(run.path("none.pdf").c_str(), F_OK), 0);
    EXPECT_NE(run.log.find("VELO_EXTRACT_PAGES: The range names no page"), std::string::npos) << run.log;
  }
  struct Insert {
    const char* suffix;
    const char* text;
  };
  for (const Insert& c :
       {Insert{";1", "Original page 5|Original page 1|Original page 2|Original page 6|Original page 7|"},
        Insert{"", "Original page 5|Original page 6|Original page 7|Original page 1|Original page 2|"},
        Insert{";0", "Original page 1|Original page 2|Original page 5|Original page 6|Original page 7|"}}) {
    SCOPED_TRACE(c.suffix);
    XRun run;
    const std::string doc = run.path("doc.pdf"), src = run.path("src.pdf");
    ASSERT_EQ(std::system(("qpdf " + testshell::q(kElevenPages) + " --pages . 5-7 -- " + testshell::q(doc)).c_str()), 0);
    ASSERT_EQ(std::system(("qpdf " + testshell::q(kElevenPages) + " --pages . 1-2 -- " + testshell::q(src)).c_str()), 0);
    run.go({{"VELO_OPEN_DOC", doc},
            {"VELO_INSERT_FILE", src + c.suffix},
            {"VELO_QUIT_AFTER_MS", "400"},
            {"VELO_SAVE_ON_QUIT", "1"},
            {"VELO_SAVE_PATH", run.path("out.pdf")}});
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(pdf_pages(run.path("out.pdf")), 5);
    EXPECT_EQ(page_text(run.path("out.pdf")), c.text);
  }
}

// x_add_note with VELO_NOTE_PASTE: one note whose text lost its carriage return; four stamps,
// each 24 points right of and below the one before.
TEST(OperationsX, NotePasteAndFourStamps) {
  REQUIRE_X();
  XRun run;
  run.go({{"VELO_OPEN_DOC", kElevenPages},
          {"VELO_NOTE_PASTE", "line one\r\nline two \xC3\xA9"},
          {"VELO_RUN_VERBS",
           "x_add_note,x_add_stamp_approved,x_add_stamp_draft,x_add_stamp_confidential,x_add_stamp_approved"},
          {"VELO_QUIT_AFTER_MS", "600"},
          {"VELO_SAVE_ON_QUIT", "1"},
          {"VELO_SAVE_PATH", run.path("out.pdf")}});
  ASSERT_EQ(run.status, 0) << run.log;
  const std::vector<Annot> annots = annotations(run.path("out.pdf"));
  std::vector<Annot> notes, stamps;
  for (const Annot& a : annots) (a.subtype == "/Text" ? notes : stamps).push_back(a);
  ASSERT_EQ(notes.size(), 1u) << run.log;
  EXPECT_EQ(notes[0].contents, "line one\nline two \xC3\xA9");
  ASSERT_EQ(stamps.size(), 4u);
  const char* names[] = {"/Approved", "/Draft", "/Confidential", "/Approved"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(stamps[i].name, names[i]);
    ASSERT_EQ(stamps[i].rect.size(), 4u);
    if (i == 0) continue;
    EXPECT_DOUBLE_EQ(stamps[i].rect[0] - stamps[i - 1].rect[0], 24);  // right
    EXPECT_DOUBLE_EQ(stamps[i].rect[3] - stamps[i - 1].rect[3], -24);  // below (PDF y grows upwards)
  }
}

// A note typed into its bubble with real X input and closed with Done.
TEST(OperationsX, ANoteTypedIntoItsBubble) {
  REQUIRE_X();
  XRun run;
  const std::string driver =
      kFindBubble +
      "xdotool windowfocus --sync $W; sleep 0.3; xdotool type --delay 20 'typed by X'; xdotool key Return; "
      "xdotool type --delay 20 'second'\n"
      "eval $(xdotool getwindowgeometry --shell $W); xdotool mousemove $((X + 13 + 350)) $((Y + 221)) click 1\n" +
      opsx::kXWait + " --pid $PROGRAM_PID gone Note\n"
      "N=$(xdotool search --all --onlyvisible --pid $PROGRAM_PID --name '^Note$' | wc -l)\n"
      "echo \"windows left: $N\" > '" + run.path("driver.txt") + "'\n" + kExitEveryWindow;
  run.go({{"VELO_OPEN_DOC", kElevenPages},
          {"VELO_RUN_VERBS", "x_add_note"},
          {"VELO_QUIT_AFTER_MS", opsx::kQuitBeyondWaits},
          {"VELO_SAVE_ON_QUIT", "1"},
          {"VELO_SAVE_PATH", run.path("out.pdf")}},
         driver);
  ASSERT_EQ(run.status, 0) << run.log;
  // No window of the program answers to the bubble's name now: it has gone.
  EXPECT_EQ(testshell::slurp(run.path("driver.txt")), "windows left: 0\n");
  const std::vector<Annot> annots = annotations(run.path("out.pdf"));
  ASSERT_EQ(annots.size(), 1u) << run.log;
  EXPECT_EQ(annots[0].subtype, "/Text");
  EXPECT_EQ(annots[0].contents, "typed by X\nsecond");
}

// A bubble typed into on an untitled document while the window is asked to open a file (a second
// launch hands it over): the text goes into the untitled document, which then is one to keep, so
// the file opens in a window of its own and stays as it was.
TEST(OperationsX, ABubbleKeepsToItsDocumentWhenAFileArrives) {
  REQUIRE_X();
  XRun run;
  const std::string driver =
      kFindBubble +
      "xdotool windowfocus --sync $W; sleep 0.3; xdotool type --delay 20 'kept here'\n"
      "timeout 180 env -u VELO_RUN_VERBS -u VELO_NEW_DOC -u VELO_QUIT_AFTER_MS '" + std::string(VELOMARK_PATH) + "' '" +
      kElevenPages + "' > '" + run.path("second.log") + "' 2>&1\n"
      // The file's window of its own: the second of the program's main windows.
      + opsx::kXWait + " --limit step --pid $PROGRAM_PID windows Velomark 2 > /dev/null\n"
      "xdotool search --all --onlyvisible --pid $PROGRAM_PID --name Velomark | wc -l > '" + run.path("windows.txt") +
      "'\n" + kExitEveryWindow;
  // A scripted run listens for second launches only when asked to.
  run.go({{"VELO_NEW_DOC", "1"},
          {"VELO_SINGLE_INSTANCE", "1"},
          {"VELO_RUN_VERBS", "x_add_note"},
          {"VELO_QUIT_AFTER_MS", opsx::kQuitBeyondWaits},
          {"VELO_SAVE_CHANGES", "dontsave"},
          {"VELO_STATE_OUT", run.path("state-{n}.json")}},
         driver);
  ASSERT_EQ(run.status, 0) << run.log;
  const JsonValue first = read_json(run.path("state-1.json")), second = read_json(run.path("state-2.json"));
  EXPECT_EQ(at(first, "doc_path").text, "");
  EXPECT_TRUE(at(first, "dirty").boolean) << testshell::slurp(run.path("state-1.json"));
  EXPECT_EQ(at(first, "undo_depth").number, 1);
  EXPECT_EQ(at(second, "doc_path").text, kElevenPages) << testshell::slurp(run.path("windows.txt")) << run.log;
  EXPECT_FALSE(at(second, "dirty").boolean);
  EXPECT_EQ(at(second, "undo_depth").number, 0);
}

// The dialog dumps of Crop Pages, Extract Pages, Custom Stamp and Record Sound: the fields' ids,
// kinds, texts, checks and enabled states in order, and whether the primary button may be pressed.
TEST(OperationsX, DialogDumps) {
  REQUIRE_X();
  START_SERVER(server);
  struct Case {
    const char* verb;
    const char* title;
    std::vector<std::string> fields;  // "id kind text checked enabled"
    bool primary;
  };
  const Case cases[] = {
      {"x_layout_crop_pages",
       "Crop Pages",
       {"crop_group_margins heading Crop Margins 0 1", "crop_top number 0 0 1", "crop_left number 0 0 1",
        "crop_preview preview  0 1", "crop_right number 0 0 1", "crop_bottom number 0 0 1",
        "crop_size note Cropped page size: 612 pt x 792 pt 0 1", "crop_set_values note Set Values: 0 1",
        "crop_set_zero action Set To Zero 0 1", "crop_sep separator  0 1", "crop_group_range heading Page Range 0 1",
        "crop_all radio All 1 1", "crop_range radio From: 0 1", "crop_from number 1 0 0", "crop_to number 1 0 0",
        "crop_parity combo Even and Odd Pages 0 1", "crop_affected note 11 pages 0 1"},
       true},
      {"x_layout_extract_pages",
       "Extract Pages",
       {"ext_group heading Pages to Extract 0 1", "ext_all radio All 0 1", "ext_range radio From: 1 1",
        "ext_from number 1 0 1", "ext_to number 1 0 1", "ext_count note 1 page 0 1",
        "ext_note note The pages are COPIED into a new document. This document is not changed \xE2\x80\x94 "
        "extracting is not cutting. 0 1"},
       true},
      {"x_add_stamp_custom", "Custom Stamp", {"text text  0 1", "color color_well  0 1"}, true},
      {"x_record_sound",
       "Record Sound",
       {"mic combo Sine source at 440 Hz 0 1", "record action Record 0 1", "stop action Stop 0 0",
        "pause action Pause 0 0", "play action Play 0 0", "status note Ready to record. 0 1", "choose action Choose\xE2\x80\xA6 0 1"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verb);
    XRun run;
    run.go({{"VELO_OPEN_DOC", kElevenPages},
            {"VELO_RUN_VERBS", c.verb},
            {"VELO_DIALOG_DUMP", run.path("dialog.json")},
            {"VELO_QUIT_AFTER_MS", "1500"},
            {"PULSE_SERVER", server.server()}});
    ASSERT_EQ(run.status, 0) << run.log;
    const JsonValue dump = read_json(run.path("dialog.json"));
    // The last dump is the one written when the run ended the dialog; the fields are those shown.
    EXPECT_EQ(at(dump, "title").text, c.title) << testshell::slurp(run.path("dialog.json"));
    std::vector<std::string> fields;
    for (const JsonValue& f : at(dump, "fields").items)
      fields.push_back(at(f, "id").text + " " + at(f, "kind").text + " " + at(f, "text").text + " " +
                       (at(f, "checked").boolean ? "1" : "0") + " " + (at(f, "enabled").boolean ? "1" : "0"));
    EXPECT_EQ(fields, c.fields);
    EXPECT_EQ(at(dump, "primary_enabled").boolean, c.primary);
  }
}
