// The page marks, Recognize Text and redaction in the real velomark under a virtual X server,
// driven by their scripted twins (VELO_BATCH, VELO_OCR, VELO_REDACT) and saved at quit, judged by
// pdftotext, qpdf and the program's own standard-output lines; and the dialog dumps of the three
// page-mark dialogs, Permissions and the recognition choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "common/corpus.h"
#include "common/png_image.h"
#include "xrun.h"

using opsx::at;
using opsx::JsonValue;
using opsx::read_json;
using opsx::XRun;

namespace {

const std::string kEleven = testcorpus::corpus_path("qpdf/11-pages.pdf");

#define REQUIRE_MARKS_X()                                                                          \
  do {                                                                                             \
    if (!opsx::have_x_tools()) GTEST_SKIP() << "needs xvfb-run, xdotool, poppler and qpdf (scripts/setup.sh)"; \
    VELO_REQUIRE_CORPUS();                                                                         \
  } while (0)

// A twin run on a document, saved at quit.
void run_saved(XRun& run, const std::string& doc, std::vector<std::pair<std::string, std::string>> env,
               const std::string& driver = "") {
  env.insert(env.begin(), {{"VELO_OPEN_DOC", doc},
                           {"VELO_QUIT_AFTER_MS", "800"},
                           {"VELO_SAVE_ON_QUIT", "1"},
                           {"VELO_SAVE_PATH", run.path("out.pdf")},
                           {"VELO_STATE_OUT", run.path("state.json")}});
  run.go(env, driver);
}

int count_of(const std::string& text, const std::string& word) {
  int n = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

// The words of a text: runs of letters and digits, lower-cased.
std::map<std::string, int> words_of(const std::string& text) {
  std::map<std::string, int> out;
  std::string word;
  for (char c : text + " ") {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      word.push_back(char(std::tolower(static_cast<unsigned char>(c))));
    } else if (!word.empty()) {
      ++out[word];
      word.clear();
    }
  }
  return out;
}

// The objects of page `page` (from 1) alone, streams decoded, without qpdf's comment lines.
std::string page_content(const std::string& file, int page) {
  return testshell::capture("qpdf " + testshell::q(file) + " --pages . " + std::to_string(page) +
                            " -- --qdf --object-streams=disable - 2>/dev/null | grep -a -v '^%'");
}

// Waits for a line of the program's standard output, then ends the program as a user does (the
// run saves at quit; its quit bound lies beyond the wait).
std::string quit_after_line(const XRun& run, const char* line) {
  return opsx::kXWait + " text '" + run.path("out.log") + "' '" + line + "'\n"
         "W=$(xdotool search --all --onlyvisible --pid $PROGRAM_PID --name Velomark | head -1)\n"
         "xdotool windowfocus --sync $W; sleep 0.2; xdotool key --clearmodifiers alt+F4";
}

// The lightest grey level (0 black .. 255 white, the darkest of the three channels) of a square
// of `half` pixels either side of (cx, cy), white outside the picture.
int darkest_near(const testpng::Image& img, int cx, int cy, int half) {
  int darkest = 255;
  for (int y = std::max(0, cy - half); y < std::min(img.height, cy + half); ++y)
    for (int x = std::max(0, cx - half); x < std::min(img.width, cx + half); ++x) {
      const std::uint32_t c = img.rgb(x, y);
      darkest = std::min({darkest, int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF)});
    }
  return darkest;
}

}  // namespace

// The watermark of the dialog's defaults (60 pt grey at a quarter's opacity, centred) in a window
// whose locale writes a decimal comma: the canvas shows it as faint as mutool draws the saved
// file, not at all (opacity 0.25 read as 0) and not dark.
TEST(MarksX, TheDefaultWatermarkShowsUnderADecimalCommaLocale) {
  REQUIRE_MARKS_X();
  if (!testshell::tool_exists("mutool")) GTEST_SKIP() << "needs mutool (scripts/setup.sh)";
  if (testshell::capture("locale -a 2>/dev/null | grep -i '^de_DE[.]utf'").empty())
    GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/setup.sh makes it)";
  XRun run;
  run_saved(run, kEleven,
            {{"VELO_BATCH", "watermark;DRAFT;annotation"},
             {"VELO_RUN_VERBS", "x_layout_watermark"},
             {"LC_ALL", "de_DE.UTF-8"},
             {"VELO_ZOOM", "100"},
             {"VELO_GOTO_PAGE", "1"},
             {"VELO_POINT_PT", "306,396"},
             {"VELO_CANVAS_RECT", run.path("rect.json")},
             {"VELO_CANVAS_SHOT", run.path("shot.png")}});
  ASSERT_EQ(run.status, 0) << run.log;
  ASSERT_EQ(opsx::annotations(run.path("out.pdf"), {"/Watermark"}).size(), 11u) << run.log;
  const JsonValue rect = read_json(run.path("rect.json"));
  ASSERT_EQ(at(rect, "scale").number, 1.0) << run.log;
  const testpng::Image shot = testpng::load_png(run.path("shot.png"));
  ASSERT_GT(shot.width, 0) << run.log;
  ASSERT_EQ(std::system(("mutool draw -q -r 72 -o " + testshell::q(run.path("ref.png")) + " " +
                         testshell::q(run.path("out.pdf")) + " 1 2>/dev/null").c_str()),
            0);
  const testpng::Image ref = testpng::load_png(run.path("ref.png"));
  ASSERT_EQ(ref.width, 612);
  // The page's centre lies on the word's middle letter.
  const int referee = darkest_near(ref, 306, 396, 30);
  const int shown = darkest_near(shot, int(at(rect, "px").number), int(at(rect, "py").number), 30);
  EXPECT_GT(referee, 200) << "a faint watermark";
  EXPECT_LT(referee, 240) << "a watermark at all";
  EXPECT_NEAR(shown, referee, 12) << run.log;
}

// VELO_BATCH with each command: Bates numbers each on its own page, a header line on every page,
// removable watermarks that Remove Watermarks takes off the saved file again, and a value for
// another command that changes nothing.
TEST(MarksX, PageMarksTwins) {
  REQUIRE_MARKS_X();
  {
    XRun run;
    run_saved(run, kEleven, {{"VELO_BATCH", "bates;INV-;7;5"}, {"VELO_RUN_VERBS", "x_layout_bates_numbering"}});
    ASSERT_EQ(run.status, 0) << run.log;
    for (int page = 1; page <= 11; ++page) {
      const std::string text = opsx::text_of_page(run.path("out.pdf"), page);
      char number[16];
      std::snprintf(number, sizeof number, "INV-%05d", 6 + page);
      EXPECT_EQ(count_of(text, number), 1) << text;
      EXPECT_EQ(count_of(text, "INV-"), 1) << text;
      EXPECT_EQ(count_of(text, "Original page " + std::to_string(page)), 1) << text;
    }
  }
  {
    XRun run;
    run_saved(run, kEleven,
              {{"VELO_BATCH", "header;Page {page} of {pages};tc"}, {"VELO_RUN_VERBS", "x_layout_header_footer"}});
    ASSERT_EQ(run.status, 0) << run.log;
    for (int page = 1; page <= 11; ++page) {
      const std::string text = opsx::text_of_page(run.path("out.pdf"), page);
      EXPECT_EQ(count_of(text, "Page " + std::to_string(page) + " of 11"), 1) << text;
    }
  }
  XRun marked;
  run_saved(marked, kEleven, {{"VELO_BATCH", "watermark;SAMPLE;annotation"}, {"VELO_RUN_VERBS", "x_layout_watermark"}});
  ASSERT_EQ(marked.status, 0) << marked.log;
  const std::string stamped = marked.path("out.pdf");
  std::vector<opsx::Annot> marks = opsx::annotations(stamped, {"/Watermark"});
  ASSERT_EQ(marks.size(), 11u) << marked.log;
  // One on each page: each page's /Annots names one of them.
  JsonValue json;
  velowin::json_parse(testshell::capture("qpdf --json " + testshell::q(stamped)), &json, nullptr);
  ASSERT_EQ(at(json, "pages").items.size(), 11u);
  const JsonValue& objects = at(json, "qpdf").items.at(1);
  std::vector<int> per_page;
  for (const JsonValue& p : at(json, "pages").items) {
    const std::string page_key = "obj:" + at(p, "object").text;
    int n = 0;
    for (const JsonValue& a : at(at(at(objects, page_key.c_str()), "value"), "/Annots").items)
      for (const opsx::Annot& m : marks)
        if (a.text == std::to_string(m.object) + " 0 R") ++n;
    per_page.push_back(n);
  }
  EXPECT_EQ(per_page, std::vector<int>(11, 1));
  {
    XRun run;
    run_saved(run, stamped, {{"VELO_RUN_VERBS", "x_layout_remove_watermarks"}});
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_TRUE(opsx::annotations(run.path("out.pdf"), {"/Watermark"}).empty());
    EXPECT_EQ(opsx::pdf_pages(run.path("out.pdf")), 11);
  }
  {
    XRun run;
    run_saved(run, kEleven,
              {{"VELO_BATCH", "watermark;SAMPLE;annotation"}, {"VELO_RUN_VERBS", "x_layout_bates_numbering"}});
    ASSERT_EQ(run.status, 0) << run.log;
    const JsonValue state = read_json(run.path("state.json"));
    EXPECT_FALSE(at(state, "dirty").boolean);
    EXPECT_EQ(at(state, "undo_depth").number, 0);
    EXPECT_EQ(opsx::page_text(run.path("out.pdf")), opsx::page_text(kEleven));
    EXPECT_TRUE(opsx::annotations(run.path("out.pdf"), {"/Watermark"}).empty());
  }
}

// VELO_OCR over a page scanned at 300 dpi: the line it prints, and the saved text holding at
// least 80% of the page's words; on a page with text: the notice and no change.
TEST(MarksX, RecognizeTextTwin) {
  REQUIRE_MARKS_X();
  for (const char* tool : {"pdftoppm", "img2pdf"})
    if (!testshell::tool_exists(tool)) GTEST_SKIP() << "needs " << tool << " (scripts/setup.sh)";
  const std::string source = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  XRun run;
  ASSERT_EQ(std::system(("pdftoppm -r 300 -f 1 -l 1 -png " + testshell::q(source) + " " +
                         testshell::q(run.path("scan")) + " && img2pdf " + testshell::q(run.path("scan-01.png")) +
                         " -o " + testshell::q(run.path("scan.pdf")) + " 2>/dev/null")
                            .c_str()),
            0);
  ASSERT_TRUE(opsx::text_of_page(run.path("scan.pdf"), 1).find_first_not_of(" \n\f") == std::string::npos);
  run_saved(run, run.path("scan.pdf"),
            {{"VELO_OCR", "all"}, {"VELO_RUN_VERBS", "x_layout_recognize_text"}, {"VELO_QUIT_AFTER_MS", opsx::kQuitBeyondWaits}},
            quit_after_line(run, "VELO_OCR:"));
  ASSERT_EQ(run.status, 0) << run.log;
  const std::size_t line = run.log.find("VELO_OCR: Recognized ");
  ASSERT_NE(line, std::string::npos) << run.log;
  EXPECT_NE(run.log.find(" words on 1 page\nThe text is invisible", line), std::string::npos) << run.log;
  const std::map<std::string, int> want = words_of(opsx::text_of_page(source, 1));
  const std::map<std::string, int> got = words_of(opsx::text_of_page(run.path("out.pdf"), 1));
  int total = 0, found = 0;
  for (const auto& [word, count] : want) {
    total += count;
    const auto it = got.find(word);
    found += std::min(count, it == got.end() ? 0 : it->second);
  }
  EXPECT_GT(total, 500);
  EXPECT_GE(found * 100, total * 80) << found << " of " << total << " words";

  XRun text;
  run_saved(text, kEleven,
            {{"VELO_OCR", " This "}, {"VELO_RUN_VERBS", "x_layout_recognize_text"}, {"VELO_QUIT_AFTER_MS", opsx::kQuitBeyondWaits}},
            quit_after_line(text, "VELO_OCR:"));
  ASSERT_EQ(text.status, 0) << text.log;
  EXPECT_NE(text.log.find("VELO_OCR: This page already contains text\nThe page already has an extractable text layer"),
            std::string::npos)
      << text.log;
  const JsonValue state = read_json(text.path("state.json"));
  EXPECT_FALSE(at(state, "dirty").boolean);
  EXPECT_EQ(at(state, "undo_depth").number, 0);
}

// VELO_REDACT over the box pdftotext gives the word "page" on page 1: at once (the confirmation
// and the notice on standard output, the word gone from the text and the page's bytes, its
// neighbours kept); as a mark (kept under a /Redact annotation in the saved file); and applying
// that mark in a later run.
TEST(MarksX, RedactionTwins) {
  REQUIRE_MARKS_X();
  // Page 1 lies at the layout's origin: its page points are the canvas's.
  const std::string bbox = testshell::capture("pdftotext -bbox -f 1 -l 1 " + testshell::q(kEleven) + " - | grep '>page<'");
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ASSERT_EQ(std::sscanf(bbox.c_str(), " <word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &x0, &y0, &x1, &y1), 4)
      << bbox;
  char area[160];
  std::snprintf(area, sizeof area, "1;%.3f;%.3f;%.3f;%.3f", x0 - 0.5, y0 - 0.5, x1 - x0 + 1, y1 - y0 + 1);
  {
    XRun run;
    run_saved(run, kEleven, {{"VELO_REDACT", std::string("area-now;") + area}, {"VELO_RUN_VERBS", "x_edit_redact_area"}});
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_NE(run.log.find("VELO_REDACT confirm: Redact this area on page 1?\nRedaction permanently removes"),
              std::string::npos)
        << run.log;
    EXPECT_NE(run.log.find("VELO_REDACT notice: Redaction complete\nRedacted: 4 glyphs, 0 paths, 0 images, 0 "
                           "annotations removed\n"),
              std::string::npos)
        << run.log;
    const std::string text = opsx::text_of_page(run.path("out.pdf"), 1);
    EXPECT_EQ(count_of(text, "page"), 0) << text;
    EXPECT_EQ(count_of(text, "Original"), 1) << text;
    EXPECT_EQ(count_of(text, "1"), 1) << text;
    const std::string bytes = page_content(run.path("out.pdf"), 1);
    EXPECT_EQ(count_of(bytes, "(Original"), 1) << bytes;
    EXPECT_EQ(count_of(bytes, "page"), 0) << bytes;
    EXPECT_EQ(count_of(opsx::text_of_page(run.path("out.pdf"), 2), "Original page 2"), 1);
  }
  XRun mark;
  run_saved(mark, kEleven, {{"VELO_REDACT", std::string("mark-area;") + area}, {"VELO_RUN_VERBS", "x_edit_redact_mark_area"}});
  ASSERT_EQ(mark.status, 0) << mark.log;
  EXPECT_EQ(count_of(opsx::text_of_page(mark.path("out.pdf"), 1), "Original page 1"), 1);
  ASSERT_EQ(opsx::annotations(mark.path("out.pdf"), {"/Redact"}).size(), 1u) << mark.log;
  {
    XRun run;
    run_saved(run, mark.path("out.pdf"), {{"VELO_REDACT", "apply"}, {"VELO_RUN_VERBS", "x_edit_redact_apply"}});
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_NE(run.log.find("VELO_REDACT confirm: Apply 1 redaction?\n"), std::string::npos) << run.log;
    const std::string text = opsx::text_of_page(run.path("out.pdf"), 1);
    EXPECT_EQ(count_of(text, "page"), 0) << text;
    EXPECT_EQ(count_of(text, "Original"), 1) << text;
    EXPECT_TRUE(opsx::annotations(run.path("out.pdf"), {"/Redact"}).empty());
  }
  {
    // Another kind than the command's: nothing happens.
    XRun run;
    run_saved(run, mark.path("out.pdf"), {{"VELO_REDACT", "apply"}, {"VELO_RUN_VERBS", "x_edit_redact_unmark_all"}});
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(run.log.find("VELO_REDACT confirm"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("VELO_REDACT notice"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("VELO_REDACT refused"), std::string::npos) << run.log;
    EXPECT_EQ(opsx::annotations(run.path("out.pdf"), {"/Redact"}).size(), 1u);
  }
}

// The dialog dumps: every field's id, kind, text, check, enabled and hidden state in order, the
// buttons, and whether the primary one may be pressed.
TEST(MarksX, DialogDumps) {
  REQUIRE_MARKS_X();
  const std::vector<std::string> common = {
      "batch_margin_h number 36 0 1 0",
      "batch_margin_v number 24 0 1 0",
      "batch_sep2 separator  0 1 0",
      "batch_group_appearance heading Appearance 0 1 0",
      "batch_font combo Helvetica 0 1 0",
      "batch_size number SIZE 0 1 0",
      "batch_color color_well  0 1 0",
      "batch_sep3 separator  0 1 0",
      "batch_group_range heading Page Range 0 1 0",
      "batch_all radio All 1 1 0",
      "batch_range radio From: 0 1 0",
      "batch_from number 1 0 0 0",
      "batch_to number 11 0 0 0",
      "batch_parity combo Even and Odd Pages 0 1 0",
      "batch_affected note 11 pages 0 1 0",
  };
  const std::string content_note =
      "batch_permanence note This is written into the page content: it prints, it is part of the extracted text, and "
      "after saving it cannot be removed \xE2\x80\x94 only undone with Ctrl+Z before you save. 0 1 0";
  const auto with_tail = [&](std::vector<std::string> head, const char* size, const std::string& last) {
    for (std::string line : common) {
      if (const std::size_t at = line.find("SIZE"); at != std::string::npos) line.replace(at, 4, size);
      head.push_back(line);
    }
    head.push_back(last);
    return head;
  };
  struct Case {
    const char* verb;
    const char* title;
    std::vector<std::string> fields;
    std::vector<std::string> buttons;
    bool primary;
  };
  const std::vector<Case> cases = {
      {"x_layout_bates_numbering", "Bates Numbering",
       with_tail({"batch_group heading Numbering 0 1 0", "batch_prefix text  0 1 0", "batch_suffix text  0 1 0",
                  "batch_start number 1 0 1 0", "batch_digits combo 6 0 1 0",
                  "batch_preview note 000001 \xE2\x80\xA6 000011 0 1 0", "batch_sep1 separator  0 1 0",
                  "batch_anchor combo Bottom Right 0 1 0"},
                 "10", content_note),
       {"Apply", "Cancel"}, true},
      {"x_layout_header_footer", "Header and Footer",
       with_tail({"batch_group heading Header and Footer 0 1 0", "batch_top_left text  0 1 0",
                  "batch_top_center text  0 1 0", "batch_top_right text  0 1 0", "batch_bottom_left text  0 1 0",
                  "batch_bottom_center text  0 1 0", "batch_bottom_right text {page} / {pages} 0 1 0",
                  "batch_date text DATE 0 1 0", "batch_placeholders note Placeholders: {page}, {pages}, {date} 0 1 0",
                  "batch_preview note Page 1: 1 / 11 0 1 0", "batch_sep1 separator  0 1 0"},
                 "9", content_note),
       {"Apply", "Cancel"}, true},
      {"x_layout_watermark", "Watermark",
       with_tail({"batch_group heading Watermark 0 1 0", "batch_text text DRAFT 0 1 0",
                  "batch_rotation number 45 0 1 0", "batch_opacity slider 25 0 1 0",
                  "batch_opacity_pct note 25% 0 1 0",
                  "batch_medium combo Annotation (removable, over the page) 0 1 0", "batch_sep1 separator  0 1 0",
                  "batch_anchor combo Centre 0 1 0"},
                 "60",
                 "batch_permanence note This is written as a Watermark annotation: it prints, and it can be taken off "
                 "later with Layout \xE2\x96\xB8 Remove Watermarks. 0 1 0"),
       {"Apply", "Cancel"}, true},
      {"x_document_permissions", "Permissions",
       {"require_open check Require Password To Open Document 0 1 0", "user_pw password  0 0 0",
        "user_verify password  0 0 0", "open_error error  0 1 0", "div1 separator  0 1 0",
        "perm_title heading Permissions 0 1 0",
        "perm_note note Allow the following changes to be made without entering the owner password. 0 1 0",
        "allow_print check Printing 1 1 0", "allow_copy check Copying Text or Graphics 1 1 0",
        "allow_assemble check Inserting, Deleting or Rotating Pages 1 1 0",
        "allow_annotate check Adding Annotations or Signatures 1 1 0",
        "allow_forms check Filling Existing Form Fields 1 1 0", "div2 separator  0 1 0",
        "owner_title heading Owner Password 0 1 0", "owner_pw password  0 1 0", "owner_verify password  0 1 0",
        "owner_line note An owner password is required 0 1 0", "error error  0 1 0"},
       {"Apply", "Cancel"}, false},
      {"x_layout_recognize_text", "Velomark", {}, {"This Page", "All Pages", "Cancel"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verb);
    XRun run;
    run.go({{"VELO_OPEN_DOC", kEleven},
            {"VELO_RUN_VERBS", c.verb},
            {"VELO_DIALOG_DUMP", run.path("dialog.json")},
            {"VELO_QUIT_AFTER_MS", "1200"}});
    ASSERT_EQ(run.status, 0) << run.log;
    const JsonValue dump = read_json(run.path("dialog.json"));
    EXPECT_EQ(at(dump, "title").text, c.title) << testshell::slurp(run.path("dialog.json"));
    std::vector<std::string> fields = opsx::dump_fields(dump);
    // Today's date in the environment's short form stands where the header dialog shows it.
    for (std::string& f : fields)
      if (f.rfind("batch_date text ", 0) == 0) f = "batch_date text DATE 0 1 0";
    EXPECT_EQ(fields, c.fields);
    EXPECT_EQ(opsx::dump_buttons(dump), c.buttons);
    EXPECT_EQ(at(dump, "primary_enabled").boolean, c.primary);
    if (std::string(c.verb) == "x_layout_recognize_text") {
      EXPECT_EQ(at(dump, "message").text, "Recognize Text (OCR)");
      EXPECT_EQ(at(dump, "informative").text.rfind("Text found on the page is written as an INVISIBLE layer", 0), 0u);
    }
  }
}
