// The dialogs of the real velomark as a new user meets them, under a virtual X server of its
// own (xvfb-run) and driven by real key presses (xdotool): a scripted dialog filled in by
// keyboard, three dialogs queued at once, the save question at close, a password-protected
// copy made by qpdf, and a save dialog. Referees: the program's own dump and result files
// (read after their atomic replacement), qpdf and pdfimages.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/corpus.h"
#include "common/json_file.h"
#include "common/shell.h"
#include "dialog_run.h"
#include "foundation/image_codec.h"
#include "foundation/json.h"
#include "foundation/translations.h"

using velowin::JsonValue;

namespace {

using testshell::at;
using testshell::read_json;

#define REQUIRE_TOOLS() VELO_REQUIRE_TOOLS("xvfb-run", "xdotool", "import", "qpdf", "pdfimages", "/usr/bin/python3")

using dialogrun::q;
using dialogrun::sample_pdf;
using dialogrun::wait;
using dialogrun::XRun;


const JsonValue* field(const JsonValue& fields, const char* id) {
  for (const JsonValue& f : fields.items)
    if (at(f, "id").text == id) return &f;
  return nullptr;
}


std::string sha(const std::string& path) { return testshell::capture("sha256sum '" + path + "' | cut -c1-64"); }

}  // namespace

// A scripted dialog filled in by keyboard: the primary button waits for the required name, the
// number box refuses letters, the combo and the slider move by keys, the password is masked in
// the dump and the result; then two save dialogs: a typed name gets ".pdf", Escape answers
// ok false with created true.
TEST(DialogsX, AScriptedDialogByKeysAndTwoSaveDialogs) {
  REQUIRE_TOOLS();
  XRun run;
  run.write("spec.json", R"([{"title":"Export settings","message":"Choose how to export","ok":"Export","require":"name",
     "fields":[{"kind":"text","id":"name","label":"File name"},
               {"kind":"password","id":"pw","label":"Password"},
               {"kind":"number","id":"copies","label":"Copies","text":"1"},
               {"kind":"combo","id":"size","label":"Page size","options":["A4","Letter","Legal"]},
               {"kind":"check","id":"open","label":"Open after export"},
               {"kind":"slider","id":"q","label":"Quality","min":0,"max":10,"index":5}]},
     {"file":{"kind":"save","title":"Save a copy","filters":[{"label":"PDF Documents","extensions":["pdf"]}],
              "default_extension":"pdf","folder":")" + run.dir + R"("}},
     {"file":{"kind":"save","title":"Save another","folder":")" + run.dir + R"("}}])");
  const std::string dump = run.path("dialog.json"), out = run.path("out.json");
  run.go({}, {{"VELO_DIALOG_SPEC", run.path("spec.json")}, {"VELO_DIALOG_RESULT", out}},
         "[" + wait(dump, "\"primary_enabled\":false") + ",{\"focus\":\"Export settings\"}," +
             "{\"type\":\"report\"},{\"key\":\"Tab\"},{\"type\":\"s3cret\"},{\"key\":\"Tab\"},{\"type\":\"12x\"}," +
             "{\"key\":\"Tab Down Tab space Tab Right Right\"}," + wait(dump, "\"primary_enabled\":true") +
             ",{\"shot\":" + q(run.path("dialog.png")) + "},{\"key\":\"Return\"}," + wait(out, "\"button\":1") +
             ",{\"focus\":\"Save a copy\"},{\"type\":\"report\"},{\"key\":\"Return\"}," + wait(out, "report.pdf") +
             ",{\"focus\":\"Save another\"},{\"key\":\"Escape\"}," + wait(out, "\"ok\":false") + ",{\"quit\":true}]");
  EXPECT_EQ(at(run.result, "exit").number, 0) << run.report();
  const JsonValue r = read_json(out);
  const JsonValue& results = at(r, "results");
  ASSERT_EQ(results.items.size(), 3u) << run.report();
  const JsonValue& fields = at(results.items[0], "fields");
  EXPECT_EQ(at(results.items[0], "button").number, 1);
  ASSERT_TRUE(field(fields, "name") && field(fields, "pw") && field(fields, "q")) << run.report();
  EXPECT_EQ(at(*field(fields, "name"), "text").text, "report");
  EXPECT_EQ(at(*field(fields, "pw"), "text").text, "******");
  EXPECT_EQ(at(*field(fields, "copies"), "text").text, "12");
  EXPECT_EQ(at(*field(fields, "size"), "text").text, "Letter");
  EXPECT_TRUE(at(*field(fields, "open"), "checked").boolean);
  EXPECT_EQ(at(*field(fields, "q"), "index").number, 7);
  EXPECT_EQ(testshell::slurp(out).find("s3cret"), std::string::npos);
  const JsonValue& saved = results.items[1];
  EXPECT_TRUE(at(saved, "ok").boolean);
  ASSERT_EQ(at(saved, "paths").items.size(), 1u);
  EXPECT_EQ(at(saved, "paths").items[0].text, run.dir + "/report.pdf");
  EXPECT_FALSE(at(results.items[2], "ok").boolean);
  EXPECT_TRUE(at(results.items[2], "created").boolean);
  // The dialog's last dump: nothing open any more.
  EXPECT_FALSE(at(read_json(dump), "open").boolean) << run.report();
}

// Three dialogs asked for at once open one after the other; the dump counts 2, 1, 0 waiting.
TEST(DialogsX, ThreeDialogsOpenInOrder) {
  REQUIRE_TOOLS();
  XRun run;
  run.write("spec.json", R"([{"title":"One","informative":"first"},{"title":"Two"},{"title":"Three","cancel":""}])");
  const std::string dump = run.path("dialog.json"), out = run.path("out.json");
  std::string steps = "[";
  const char* titles[] = {"One", "Two", "Three"};
  for (int i = 0; i < 3; ++i) {
    steps += wait(dump, std::string("\"title\":\"") + titles[i] + "\"") + "," +
             wait(dump, "\"queued\":" + std::to_string(2 - i)) + ",{\"focus\":\"" + titles[i] + "\"}," +
             (i == 1 ? "{\"key\":\"Escape\"}," : "{\"key\":\"Return\"},") +
             wait(out, std::string("\"button\":") + (i == 1 ? "2" : "1")) + ",";
  }
  steps += wait(dump, "\"open\":false") + ",{\"quit\":true}]";
  run.go({}, {{"VELO_DIALOG_SPEC", run.path("spec.json")}, {"VELO_DIALOG_RESULT", out}}, steps);
  EXPECT_EQ(at(run.result, "exit").number, 0) << run.report();
  const JsonValue r = read_json(out);
  const JsonValue& results = at(r, "results");
  ASSERT_EQ(results.items.size(), 3u) << run.report();
  EXPECT_EQ(at(results.items[0], "button").number, 1);
  EXPECT_EQ(at(results.items[1], "button").number, 2);
  EXPECT_EQ(at(results.items[2], "button").number, 1);
  EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report();
}

// A PNG dropped on the page makes the document modified: closing asks, Enter saves in place;
// with VELO_SAVE_CHANGES=dontsave nothing is shown and the file stays as it was.
TEST(DialogsX, TheSaveQuestionAtClose) {
  REQUIRE_TOOLS();
  for (const bool scripted : {false, true}) {
    SCOPED_TRACE(scripted ? "dontsave" : "asked");
    XRun run;
    const std::string doc = run.path("doc.pdf"), png = run.path("mark.png");
    testshell::capture("cp '" + sample_pdf() + "' '" + doc + "'");
    std::vector<std::uint8_t> blue(60 * 40 * 4);
    for (std::size_t i = 0; i < blue.size(); i += 4) {
      blue[i] = 0xC0;
      blue[i + 1] = 0x60;
      blue[i + 2] = 0x10;
      blue[i + 3] = 0xFF;
    }
    std::string png_bytes;
    ASSERT_TRUE(encode_bgra_image(blue.data(), 60, 40, true, &png_bytes));
    run.write("mark.png", png_bytes);
    const std::string before = sha(doc);
    const std::string dump = run.path("dialog.json");
    // Quit once the drop has made the document modified (Save enabled in the menu dump).
    std::string steps = "[{\"drag_file\":" + q(png) + ",\"rect\":" + q(run.path("rect.json")) + "}," +
                        "{\"wait\":" + q(run.path("menu.json")) +
                        ",\"expr\":\"any(e['selector'] == 'saveDocument:' and e['enabled'] for e in d)\"}" +
                        ",{\"quit\":true}";
    if (!scripted)
      steps += ",{\"wait\":" + q(dump) + ",\"text\":\"Do you want to save\"},{\"focus\":\"Velomark\"},{\"key\":\"Return\"}";
    steps += "]";
    std::vector<std::pair<std::string, std::string>> env = {{"VELO_CANVAS_RECT", run.path("rect.json")},
                                                            {"VELO_STATE_OUT", run.path("state.json")},
                                                            {"VELO_MENU_DUMP", run.path("menu.json")}};
    if (scripted) env.emplace_back("VELO_SAVE_CHANGES", "dontsave");
    run.go({doc}, env, steps);
    EXPECT_EQ(at(run.result, "exit").number, 0) << run.report();
    EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report();
    EXPECT_TRUE(at(read_json(run.path("state.json")), "dirty").boolean) << run.report();
    if (scripted) {
      EXPECT_EQ(sha(doc), before);
      EXPECT_EQ(testshell::slurp(dump).find("\"open\":true"), std::string::npos) << run.report();
      continue;
    }
    EXPECT_NE(sha(doc), before) << run.report();
    int status = -1;
    testshell::capture("qpdf --check '" + doc + "'", &status);
    EXPECT_EQ(status, 0);
    const std::string images = testshell::capture("pdfimages -list '" + doc + "'");
    EXPECT_NE(images.find(" 60    40 "), std::string::npos) << images;
  }
}

// An AES-256 copy made by qpdf opens after a wrong password and then the right one.
TEST(DialogsX, APasswordProtectedCopyOpensAfterAWrongTry) {
  REQUIRE_TOOLS();
  XRun run;
  const std::string locked = run.path("locked.pdf");
  int status = -1;
  testshell::capture("qpdf --encrypt open-sesame owner-pw 256 -- '" + sample_pdf() + "' '" + locked + "'", &status);
  ASSERT_EQ(status, 0);
  run.go({locked}, {{"VELO_STATE_OUT", run.path("state.json")}},
         // The prompt asked again is a window of its own; the main window takes the file's name
         // once the document is open.
         "[{\"focus\":\"Velomark\"},{\"type\":\"wrong\"},{\"key\":\"Return\"},"
         "{\"focus\":\"Velomark\",\"new\":true},{\"shot\":" + q(run.path("second.png")) + "},{\"type\":\"open-sesame\"},"
         "{\"key\":\"Return\"},{\"wait_window\":\"locked.pdf\"},{\"quit\":true}]");
  EXPECT_EQ(at(run.result, "exit").number, 0) << run.report();
  const JsonValue state = read_json(run.path("state.json"));
  EXPECT_TRUE(at(state, "has_document").boolean) << run.report();
  EXPECT_EQ(at(state, "doc_path").text, locked);
  EXPECT_GE(at(state, "pages").number, 1);
  EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report();
}

namespace {

std::vector<std::string> texts(const JsonValue& list) {
  std::vector<std::string> out;
  for (const JsonValue& item : list.items) out.push_back(item.text);
  return out;
}

// What the dump showed of one window: its title, texts, buttons and the dialogs waiting.
void expect_shown(const JsonValue& dump, const std::string& title, const std::string& message,
                  const std::string& informative_part, const std::vector<std::string>& buttons) {
  EXPECT_TRUE(at(dump, "open").boolean) << velowin::json_dump(dump);
  EXPECT_EQ(at(dump, "title").text, title);
  EXPECT_EQ(at(dump, "message").text, message);
  EXPECT_NE(at(dump, "informative").text.find(informative_part), std::string::npos) << at(dump, "informative").text;
  EXPECT_EQ(texts(at(dump, "buttons")), buttons);
  EXPECT_EQ(at(dump, "queued").number, 0);
}

}  // namespace

// A close whose save must ask, answered on the screen as a new user would (no answer variable),
// under a window manager. Save at the save-changes question leads to a second question: the file
// replaced under the window by another program, or made read-only (the failed save's Save As
// offer). Each question comes up alone and over the main window, takes the keys, and is in the
// dialog dump with its title, texts and buttons while it shows; Save As then writes the turned
// page and the program ends. Over a file that exists, the program's own question asks first.
TEST(DialogsX, AClosesSaveThatMustAskEndsSavedWithEveryQuestionOnTop) {
  REQUIRE_TOOLS();
  VELO_REQUIRE_CORPUS();
  VELO_REQUIRE_TOOLS("openbox", "xprop", "pdfinfo");
  const std::string kDash = " \xE2\x80\x94 Velomark", kEllipsis = "\xE2\x80\xA6";
  struct Case {
    const char* name;
    bool read_only;     // else replaced by another file
    const char* saved;  // the Save As name; "taken.pdf" exists
  };
  for (const Case& c : {Case{"replaced under the window", false, "saved.pdf"}, Case{"read-only", true, "taken.pdf"}}) {
    SCOPED_TRACE(c.name);
    XRun run;
    run.wm = "openbox";
    const std::string doc = run.path("doc.pdf"), other = run.path("other.pdf"), dump = run.path("dialog.json");
    const std::string saved = run.path(c.saved);
    testshell::spit(doc, testshell::slurp(testcorpus::corpus_path("pdfjs/tracemonkey.pdf")));
    testshell::spit(other, testshell::slurp(sample_pdf()));
    testshell::spit(run.path("taken.pdf"), testshell::slurp(sample_pdf()));
    const std::string before = sha(doc);
    const std::string main = "\xE2\x80\xA2 doc.pdf" + kDash;
    const std::string change = c.read_only ? "[\"chmod\",\"0444\"," + q(doc) + "]" : "[\"cp\"," + q(other) + "," + q(doc) + "]";
    std::string steps = "[{\"wait_window\":" + q(main) + "},{\"run\":" + change + "},{\"quit\":true}," +
                        wait(dump, "Do you want to save") + ",{\"record\":" + q(dump) + ",\"as\":\"asked\"}," +
                        "{\"focus\":\"Velomark\"},{\"key\":\"Return\"}," +
                        wait(dump, c.read_only ? "is read-only" : "has changed on disk") + ",{\"record\":" + q(dump) +
                        ",\"as\":\"then\"},{\"above\":[\"Velomark\"],\"over\":" + q(main) + ",\"as\":\"stack\"}," +
                        "{\"shot\":" + q(run.path("then.png")) + "},{\"focus\":\"Velomark\",\"new\":true},{\"key\":\"Return\"}," +
                        "{\"focus\":\"Save As\"},{\"key\":\"ctrl+a\"},{\"type\":" + q(c.saved) + "},{\"key\":\"Return\"}";
    // Over the file that exists: the question before replacing it, over the file dialog; Tab
    // goes from Cancel, the default, to Replace.
    if (std::string(c.saved) == "taken.pdf")
      steps += "," + wait(dump, "already exists") + ",{\"record\":" + q(dump) + ",\"as\":\"replace\"}," +
               "{\"focus\":\"Save As\",\"new\":true},{\"key\":\"Tab space\"}";
    steps += "]";
    run.go({doc}, {{"VELO_ROTATE_PAGE", "1"}}, steps);
    EXPECT_EQ(at(run.result, "exit").number, 0) << run.report();
    EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report();

    expect_shown(run.record("asked"), "Velomark",
                 "Do you want to save the changes made to the document \xE2\x80\x9C" "doc.pdf\xE2\x80\x9D?",
                 "Your changes will be lost", {"Save", "Don\xE2\x80\x99t Save", "Cancel"});
    if (c.read_only)
      expect_shown(run.record("then"), "Velomark",
                   "\xE2\x80\x9C" "doc.pdf\xE2\x80\x9D is read-only: its permissions do not let you change it.",
                   "Your edits are still open", {"Save As" + kEllipsis, "Cancel"});
    else
      expect_shown(run.record("then"), "Velomark",
                   "\xE2\x80\x9C" "doc.pdf\xE2\x80\x9D has changed on disk since you opened or last saved it.",
                   "Another program or window has changed", {"Overwrite", "Save As" + kEllipsis});
    if (std::string(c.saved) == "taken.pdf")
      expect_shown(run.record("replace"), "Save As",
                   "\xE2\x80\x9C" "taken.pdf\xE2\x80\x9D already exists. Do you want to replace it?",
                   "Replacing it writes over", {"Replace", "Cancel"});
    // The save-changes question went before the next one came: one question, over the window.
    const std::vector<std::string> stack = texts(run.record("stack"));
    EXPECT_EQ(std::count(stack.begin(), stack.end(), "Velomark"), 1) << run.report();
    EXPECT_EQ(stack.empty() ? "" : stack.back(), "Velomark") << run.report();
    EXPECT_FALSE(at(read_json(dump), "open").boolean) << run.report();

    // The turned page is in the file Save As wrote; the file on disk was not written over.
    int status = -1;
    testshell::capture("qpdf --check " + testshell::q(saved), &status);
    EXPECT_EQ(status, 0) << run.report();
    EXPECT_EQ(testshell::rotations(saved, 2), std::vector<int>({90, 0})) << run.report();
    EXPECT_EQ(sha(doc), c.read_only ? before : sha(other));
  }
}

namespace {

enum class Outcome { saved, unchanged, kept, overwritten };

using dialogrun::expr_wait;

std::string mode_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? std::to_string(st.st_mode & 07777) + "/" + std::to_string(st.st_uid) : "";
}

}  // namespace

// The questions before a close, answered by the keyboard alone as a new user would, under a window
// manager and with no answer variable: Tab to a button and Return (or keypad Enter, or Space)
// presses that button, whatever its place and its words; Escape cancels. In English the dialog
// dump says which button has the focus before each key; in German (no dump, so the user's
// language applies) the same keys give the same answers. Referees: the file's bytes, pdfinfo's
// rotations, qpdf, and the window still there with its edit after Cancel.
TEST(DialogsX, EveryButtonOfTheQuestionsAtCloseAnswersByTabAndReturnInEnglishAndGerman) {
  REQUIRE_TOOLS();
  VELO_REQUIRE_CORPUS();
  VELO_REQUIRE_TOOLS("openbox", "xprop", "pdfinfo");
  struct Case {
    const char* name;
    const char* language;  // "" for English with the dialog dump
    bool changed_on_disk;  // Save is pressed first, then the changed-on-disk question is answered
    const char* tabs;      // keys that move the focus from the default button
    const char* focus;     // the button that then has it
    const char* key;       // the key that answers
    Outcome outcome;
  };
  const Case cases[] = {
      {"Save", "", false, "", "primary", "Return", Outcome::saved},
      {"Don't Save", "", false, "Tab", "secondary", "Return", Outcome::unchanged},
      {"Cancel", "", false, "Tab Tab", "close", "Return", Outcome::kept},
      {"Escape", "", false, "", "primary", "Escape", Outcome::kept},
      {"Space on Don't Save", "", false, "Tab", "secondary", "space", Outcome::unchanged},
      {"back to Cancel, keypad Enter", "", false, "shift+Tab", "close", "KP_Enter", Outcome::kept},
      {"Overwrite", "", true, "Tab", "primary", "Return", Outcome::overwritten},
      {"Save", "de", false, "", "primary", "Return", Outcome::saved},
      {"Don't Save", "de", false, "Tab", "secondary", "Return", Outcome::unchanged},
      {"Cancel", "de", false, "Tab Tab", "close", "Return", Outcome::kept},
      {"Overwrite", "de", true, "Tab", "primary", "Return", Outcome::overwritten},
  };
  const std::string original = testshell::slurp(testcorpus::corpus_path("pdfjs/tracemonkey.pdf"));
  for (const Case& c : cases) {
    const bool english = !*c.language;
    SCOPED_TRACE(std::string(c.name) + (english ? "" : std::string(" in ") + c.language));
    XRun run;
    run.wm = "openbox";
    run.dialog_dump = english;
    const std::string doc = run.path("doc.pdf"), other = run.path("other.pdf"), dump = run.path("dialog.json");
    testshell::spit(doc, original);
    testshell::spit(other, testshell::slurp(sample_pdf()));
    const std::string main = "\xE2\x80\xA2 doc.pdf \xE2\x80\x94 Velomark";
    // One question answered: wait until it shows with the focus on `first` (in English), give
    // its window the keyboard, move the focus by `tabs` and, once it is on `focus`, press `key`.
    auto answer = [&](const char* question, const char* first, const std::string& tabs, const char* focus,
                      const char* key) {
      std::string out;
      if (english)
        out += "," + expr_wait(dump, std::string("d['open'] and '") + question + "' in d['message'] and d['focus'] == '" +
                                         first + "'");
      out += ",{\"focus\":\"Velomark\",\"new\":true}";
      if (!tabs.empty()) out += ",{\"key\":" + q(tabs) + "}";
      if (english) out += "," + expr_wait(dump, std::string("d['open'] and d['focus'] == '") + focus + "'");
      return out + ",{\"key\":" + q(key) + "}";
    };
    std::string steps = "[{\"wait_window\":" + q(main) + "}";
    if (c.changed_on_disk) steps += ",{\"run\":[\"cp\"," + q(other) + "," + q(doc) + "]}";
    steps += ",{\"focus\":" + q(main) + "},{\"key\":\"ctrl+w\"}";
    if (c.changed_on_disk) {
      steps += answer("Do you want to save", "primary", "", "primary", "Return");
      // Save As is the default of the changed-on-disk question; Tab goes to Overwrite.
      steps += answer("has changed on disk", "close", c.tabs, c.focus, c.key);
    } else {
      steps += answer("Do you want to save", "primary", c.tabs, c.focus, c.key);
    }
    if (c.outcome == Outcome::kept) {
      steps += english ? "," + expr_wait(dump, "not d['open']") : std::string(",{\"wait_gone\":\"Velomark\"}");
      steps += ",{\"geometry\":" + q(main) + ",\"as\":\"kept\"},{\"quit\":true}";
      // Asked again at the end; Don't Save lets the program go.
      steps += answer("Do you want to save", "primary", "Tab", "secondary", "Return");
    } else {
      steps += ",{\"wait_gone\":" + q(main) + "},{\"quit\":true}";
    }
    steps += "]";
    std::vector<std::pair<std::string, std::string>> env = {{"VELO_ROTATE_PAGE", "1"}};
    if (!english) env.emplace_back("LANGUAGE", c.language);
    run.go({doc}, env, steps);
    EXPECT_EQ(at(run.result, "exit").number, 0) << run.report();
    EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report();
    if (c.changed_on_disk && !english) {
      // The run was in German: the question's own words, as the program logged them.
      veloui::set_ui_language(c.language);
      std::string heading = veloui::tr("%s has changed on disk since you opened or last saved it.");
      veloui::set_ui_language("en");
      heading.replace(heading.find("%s"), 2, "\xE2\x80\x9C" "doc.pdf\xE2\x80\x9D");
      EXPECT_NE(at(run.result, "stderr").text.find(heading), std::string::npos) << heading << "\n" << run.report();
    }
    int status = -1;
    switch (c.outcome) {
      case Outcome::saved:
      case Outcome::overwritten:
        testshell::capture("qpdf --check " + testshell::q(doc), &status);
        EXPECT_EQ(status, 0) << run.report();
        EXPECT_EQ(testshell::rotations(doc, 14), [] {
          std::vector<int> r(14, 0);
          r[0] = 90;
          return r;
        }()) << run.report();
        break;
      case Outcome::unchanged:
        EXPECT_TRUE(testshell::slurp(doc) == original) << run.report();
        break;
      case Outcome::kept:
        // The window stayed with its edit (the dot of its title), and the file as it was.
        EXPECT_TRUE(at(run.record("kept"), "w").is_number()) << run.report();
        EXPECT_TRUE(testshell::slurp(doc) == original) << run.report();
        break;
    }
  }
}

// Under openbox, which keeps Ctrl+Alt+Left and Right for its desktops, Ctrl+Right and Ctrl+Left
// turn the page as well; Ctrl+S saves the turn. The menu and the Keyboard Shortcuts window show
// both keys of each rotation. Referees: pdfinfo's rotations, qpdf, the menu and window dumps.
TEST(DialogsX, TheRotationsSecondKeysTurnThePageUnderOpenboxAndAreListed) {
  REQUIRE_TOOLS();
  VELO_REQUIRE_CORPUS();
  VELO_REQUIRE_TOOLS("openbox", "xprop", "pdfinfo");
  XRun run;
  run.wm = "openbox";
  const std::string doc = run.path("doc.pdf"), info = run.path("info.json"), menu = run.path("menu.json");
  testshell::spit(doc, testshell::slurp(testcorpus::corpus_path("pdfjs/tracemonkey.pdf")));
  const std::string title = "doc.pdf \xE2\x80\x94 Velomark";
  run.go({doc}, {{"VELO_INFO_DUMP", info}, {"VELO_MENU_DUMP", menu}},
         "[{\"wait_window\":" + q(title) + "},{\"focus\":" + q(title) + "}," +
             // Clockwise twice and back once: a quarter turn, in the title's dot once it is an edit.
             "{\"key\":\"ctrl+Right ctrl+Right ctrl+Left\"},{\"wait_window\":" + q("\xE2\x80\xA2 " + title) + "}," +
             "{\"key\":\"ctrl+s\"},{\"wait_window\":" + q(title) + "}," +
             "{\"key\":\"ctrl+alt+shift+k\"}," + expr_wait(info, "d['keys']['open'] and len(d['keys']['groups']) > 0") +
             ",{\"record\":" + q(info) + ",\"as\":\"info\"},{\"focus\":\"Keyboard Shortcuts\"},{\"key\":\"Escape\"}," +
             expr_wait(info, "not d['keys']['open']") + ",{\"quit\":true}]");
  EXPECT_EQ(at(run.result, "exit").number, 0) << run.report();
  EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report();
  int status = -1;
  testshell::capture("qpdf --check " + testshell::q(doc), &status);
  EXPECT_EQ(status, 0) << run.report();
  std::vector<int> turned(14, 0);
  turned[0] = 90;
  EXPECT_EQ(testshell::rotations(doc, 14), turned) << run.report();

  const std::map<std::string, std::string> both = {
      {"Rotate Pages Clockwise", "Ctrl+Alt+\xE2\x86\x92 / Ctrl+\xE2\x86\x92"},
      {"Rotate Pages Counterclockwise", "Ctrl+Alt+\xE2\x86\x90 / Ctrl+\xE2\x86\x90"}};
  std::map<std::string, std::string> listed, in_menu;
  for (const JsonValue& g : at(at(run.record("info"), "keys"), "groups").items)
    for (const JsonValue& r : at(g, "rows").items)
      if (at(g, "title").text == "Layout" && both.count(r.items[0].text)) listed[r.items[0].text] = r.items[1].text;
  EXPECT_EQ(listed, both) << run.report();
  for (const JsonValue& e : read_json(menu).items)
    if (both.count(at(e, "title").text)) in_menu[at(e, "title").text] = at(e, "accel").text;
  EXPECT_EQ(in_menu, both);
}

// Export PDF, Export with Compression, Extract Pages and Save As, each over a file the user may
// not write (read-only, or another user's), as a new user meets them under a window manager: the
// chooser opens in the document's folder (not the working folder), the name typed alone is
// refused over the chooser before any question about replacing it, the chooser stays open, and
// another name is written. The Export PDF chooser bears a short title.
TEST(DialogsX, AChooserRefusesAFileTheUserMayNotWriteBeforeAskingToReplaceIt) {
  REQUIRE_TOOLS();
  VELO_REQUIRE_TOOLS("openbox", "xprop", "pdfinfo");
  const std::string kDash = " \xE2\x80\x94 Velomark";
  struct Case {
    const char* name;
    const char* verb;    // started from the run's verbs; empty: by its key in the main window
    const char* key;     // the main window's key for it
    const char* before;  // the dump's mark of a dialog before the chooser, answered with Return
    const char* chooser;
    bool other_owner;  // else read-only
  };
  const Case cases[] = {
      {"Export PDF", "", "ctrl+e", "", "Export PDF", false},
      {"Export with Compression", "x_export_compressed", "", "\"primary_enabled\":true",
       "Export a compressed copy of this PDF", true},
      {"Extract Pages", "x_layout_extract_pages", "", "Pages to Extract", "Save the extracted pages as a new PDF", false},
      {"Save As", "", "ctrl+shift+s", "", "Save As", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XRun run;
    run.wm = "openbox";
    const std::string docs = run.path("docs"), elsewhere = run.path("elsewhere");
    ASSERT_EQ(::mkdir(docs.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
    run.cwd = elsewhere;
    const std::string doc = docs + "/doc.pdf", locked = docs + "/locked.pdf", fresh = docs + "/fresh.pdf";
    testshell::spit(doc, testshell::slurp(sample_pdf()));
    testshell::spit(locked, testshell::slurp(sample_pdf()));
    if (c.other_owner) {
      ASSERT_EQ(::chown(locked.c_str(), 65534, 65534), 0);
    } else {
      ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
    }
    const std::string before = sha(locked), locked_mode = mode_of(locked);
    const std::string dump = run.path("dialog.json");
    std::string steps = "[{\"wait_window\":" + q("doc.pdf" + kDash) + "}";
    if (*c.key) steps += ",{\"focus\":" + q("doc.pdf" + kDash) + "},{\"key\":" + q(c.key) + "}";
    if (*c.before) steps += "," + wait(dump, c.before) + ",{\"key\":\"Return\"}";
    const std::string refusal = c.other_owner ? "belongs to another user" : "is read-only";
    // The name alone: found only in the document's folder.
    steps += ",{\"focus\":" + q(c.chooser) + "},{\"key\":\"ctrl+a\"},{\"type\":\"locked.pdf\"},{\"key\":\"Return\"}," +
             wait(dump, refusal) + ",{\"record\":" + q(dump) + ",\"as\":\"refused\"},{\"shot\":" +
             q(run.path("refused.png")) + "},{\"focus\":" + q(c.chooser) + ",\"new\":true},{\"key\":\"Return\"}," +
             wait(dump, "\"open\":false") + ",{\"focus\":" + q(c.chooser) +
             "},{\"key\":\"ctrl+a\"},{\"type\":\"fresh.pdf\"},{\"key\":\"Return\"},{\"wait_gone\":" + q(c.chooser) +
             "},{\"quit\":true}]";
    run.go({doc}, c.verb[0] ? std::vector<std::pair<std::string, std::string>>{{"VELO_RUN_VERBS", c.verb}}
                            : std::vector<std::pair<std::string, std::string>>{},
           steps);
    EXPECT_EQ(at(run.result, "exit").number, 0) << run.report();
    EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report();
    const std::string quoted = "\xE2\x80\x9C" "locked.pdf\xE2\x80\x9D ";
    expect_shown(run.record("refused"), c.chooser,
                 quoted + (c.other_owner ? "belongs to another user: saving over it would make the file yours."
                                         : "is read-only: its permissions do not let you change it."),
                 "Choose another name or folder.", {"OK"});
    EXPECT_EQ(sha(locked), before);
    EXPECT_EQ(mode_of(locked), locked_mode);
    int status = -1;
    testshell::capture("qpdf --check " + testshell::q(fresh), &status);
    EXPECT_EQ(status, 0) << run.report();
    // The whole document, or the one page Extract Pages offers first.
    const std::string pages = testshell::capture("pdfinfo " + testshell::q(fresh) + " | grep '^Pages:'");
    EXPECT_NE(pages.find(std::string(c.verb) == "x_layout_extract_pages" ? " 1\n" : " 3\n"), std::string::npos) << pages;
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << run.report();
  }
}

// A Save As whose write fails after the chooser closed (a named pipe where the file was) says
// why and offers what its text ends with: Save As… opens the chooser again, and the other name
// is written.
TEST(DialogsX, AFailedSaveAsOffersSaveAsAgain) {
  REQUIRE_TOOLS();
  VELO_REQUIRE_TOOLS("openbox", "xprop", "mkfifo");
  const std::string kDash = " \xE2\x80\x94 Velomark", kEllipsis = "\xE2\x80\xA6";
  XRun run;
  run.wm = "openbox";
  const std::string doc = run.path("doc.pdf"), pipe = run.path("pipe.pdf"), saved = run.path("saved.pdf");
  testshell::spit(doc, testshell::slurp(sample_pdf()));
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  const std::string dump = run.path("dialog.json"), main = "\xE2\x80\xA2 doc.pdf" + kDash;
  const std::string steps = "[{\"wait_window\":" + q(main) + "},{\"focus\":" + q(main) +
                            "},{\"key\":\"ctrl+shift+s\"},{\"focus\":\"Save As\"},{\"key\":\"ctrl+a\"},{\"type\":\"pipe.pdf\"},"
                            "{\"key\":\"Return\"}," + wait(dump, "already exists") +
                            ",{\"focus\":\"Save As\",\"new\":true},{\"key\":\"Tab space\"}," +
                            wait(dump, "Your edits are still open") + ",{\"record\":" + q(dump) +
                            ",\"as\":\"failed\"},{\"shot\":" + q(run.path("failed.png")) +
                            "},{\"focus\":\"Velomark\"},{\"key\":\"Return\"},{\"focus\":\"Save As\",\"new\":true},"
                            "{\"key\":\"ctrl+a\"},{\"type\":\"saved.pdf\"},{\"key\":\"Return\"},{\"wait_window\":" +
                            q("saved.pdf" + kDash) + "},{\"quit\":true}]";
  run.go({doc}, {{"VELO_ROTATE_PAGE", "1"}}, steps);
  EXPECT_EQ(at(run.result, "exit").number, 0) << run.report();
  EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report();
  const JsonValue& failed = run.record("failed");
  EXPECT_EQ(at(failed, "title").text, "Velomark");
  EXPECT_NE(at(failed, "informative").text.find("use Save As to save them"), std::string::npos) << run.report();
  EXPECT_EQ(texts(at(failed, "buttons")), std::vector<std::string>({"Save As" + kEllipsis, "Cancel"}));
  int status = -1;
  testshell::capture("qpdf --check " + testshell::q(saved), &status);
  EXPECT_EQ(status, 0) << run.report();
  EXPECT_EQ(testshell::rotations(saved, 1), std::vector<int>({90}));
}

// A change of the file's mode behind the window is no change of its contents: Save asks nothing.
// An Export PDF over the document's own file (asked before replacing it) is the program's own
// write: the next Save asks nothing either, and the file keeps the mode it was given.
TEST(DialogsX, ASaveAfterAChmodOrAnExportOverItsOwnFileAsksNothing) {
  REQUIRE_TOOLS();
  VELO_REQUIRE_TOOLS("openbox", "xprop");
  const std::string kDash = " \xE2\x80\x94 Velomark";
  XRun run;
  run.wm = "openbox";
  const std::string doc = run.path("doc.pdf"), dump = run.path("dialog.json");
  testshell::spit(doc, testshell::slurp(sample_pdf()));
  ASSERT_EQ(::chmod(doc.c_str(), 0644), 0);
  const std::string changed = "\xE2\x80\xA2 doc.pdf" + kDash, unchanged = "doc.pdf" + kDash;
  // The turned page exported over the file itself (replacing it), a chmod, Save; then the turn
  // undone, a chmod, Save.
  const std::string steps =
      "[{\"wait_window\":" + q(changed) + "},{\"focus\":" + q(changed) +
      "},{\"key\":\"ctrl+e\"},{\"focus\":\"Export PDF\"},{\"key\":\"ctrl+a\"},{\"type\":\"doc.pdf\"},{\"key\":\"Return\"}," +
      wait(dump, "already exists") + ",{\"focus\":\"Export PDF\",\"new\":true},{\"key\":\"Tab space\"}," +
      "{\"wait_gone\":\"Export PDF\"},{\"run\":[\"chmod\",\"0600\"," + q(doc) + "]},{\"focus\":" + q(changed) +
      "},{\"key\":\"ctrl+s\"},{\"wait_window\":" + q(unchanged) + "},{\"focus\":" + q(unchanged) +
      "},{\"key\":\"ctrl+z\"},{\"wait_window\":" + q(changed) + "},{\"run\":[\"chmod\",\"0640\"," + q(doc) +
      "]},{\"focus\":" + q(changed) + "},{\"key\":\"ctrl+s\"},{\"wait_window\":" + q(unchanged) +
      "},{\"quit\":true}]";
  run.go({doc}, {{"VELO_ROTATE_PAGE", "1"}}, steps);
  EXPECT_EQ(at(run.result, "exit").number, 0) << run.report();
  EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report();
  EXPECT_EQ(mode_of(doc), "416/0");  // 0640, root's
  int status = -1;
  testshell::capture("qpdf --check " + testshell::q(doc), &status);
  EXPECT_EQ(status, 0) << run.report();
  // The turn undone: the last save wrote the file's own bytes again.
  EXPECT_EQ(sha(doc), sha(sample_pdf())) << run.report();
}
