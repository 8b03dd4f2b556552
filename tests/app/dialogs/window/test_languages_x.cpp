// The real velomark in German and Japanese (LANGUAGE) under openbox, driven by real key presses
// (xdotool): the open errors name their file inside the sentence in that language's quotation
// marks, the Undo item names a typed word's step and an added text box in the language, and the
// Organize grid counts its pages in it. Handshakes: the dialog, menu and palette dumps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "common/json_file.h"
#include "common/pdf_builder.h"
#include "common/shell.h"
#include "dialog_run.h"
#include "foundation/json.h"
#include "foundation/translations.h"

using velowin::JsonValue;

namespace {

using testshell::at;
using testshell::read_json;

#define REQUIRE_TOOLS() VELO_REQUIRE_TOOLS("xvfb-run", "xdotool", "openbox", "/usr/bin/python3")

using dialogrun::q;

// One run of the program in a language, under openbox.
struct XRun : dialogrun::XRun {
  XRun() : dialogrun::XRun("velo-languages") {
    wm = "openbox";
    screen = "1600x1000x24";
  }
  void go(const std::string& language, const std::vector<std::string>& args,
          std::vector<std::pair<std::string, std::string>> env, const std::string& steps) {
    env.emplace_back("VELO_NO_SINGLE_INSTANCE", "1");
    env.emplace_back("LANGUAGE", language);
    dialogrun::XRun::go(args, std::move(env), steps);
  }
};

std::string wait_expr(const std::string& file, const std::string& expr) { return dialogrun::expr_wait(file, expr); }

// A Python string literal of UTF-8 text, for the driver's expressions.
std::string py(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// The catalogue's text in a language.
std::string in(const std::string& language, const char* english) {
  veloui::set_ui_language(language);
  std::string t = veloui::tr(english);
  veloui::set_ui_language("en");
  return t;
}

struct Language {
  const char* code;
  // The file's name inside each open error's sentence, as the language writes it.
  const char* empty_sentence;
  const char* unreadable_sentence;
};

const Language kLanguages[] = {
    {"de", "Die Datei \xE2\x80\x9E" "empty.pdf\xE2\x80\x9C konnte nicht gelesen werden.",
     "\xE2\x80\x9E" "text.pdf\xE2\x80\x9C konnte nicht ge\xC3\xB6" "ffnet werden."},
    {"ja",
     "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x80\x8C" "empty.pdf\xE3\x80\x8D\xE3\x82\x92\xE8\xAA\xAD\xE3\x81\xBF"
     "\xE8\xBE\xBC\xE3\x82\x81\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93\xE3\x81\xA7\xE3\x81\x97\xE3\x81\x9F\xE3\x80\x82",
     "\xE3\x80\x8C" "text.pdf\xE3\x80\x8D\xE3\x82\x92\xE9\x96\x8B\xE3\x81\x91\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93\xE3\x81\xA7"
     "\xE3\x81\x97\xE3\x81\x9F\xE3\x80\x82"},
};

const std::string kOpen = "d.get('open')";
const std::string kClosed = "not d.get('open')";


// An empty file and a file with no PDF data in it: each alert names the file inside its
// sentence, with the language's quotation marks, and gives the reason in the language.
void open_errors_name_the_file(const Language& l) {
  for (const char* name : {"empty.pdf", "text.pdf"}) {
    SCOPED_TRACE(name);
    XRun run;
    const std::string doc = run.path(name), dump = run.path("dialog.json");
    testshell::spit(doc, std::string(name) == "empty.pdf" ? "" : "not a pdf at all");
    run.go(l.code, {doc}, {},
           "[" + wait_expr(dump, kOpen) + ",{\"record\":" + q(dump) + ",\"as\":\"alert\"},{\"shot\":" +
               q(run.path("alert.png")) + "},{\"key\":\"Return\"}," + wait_expr(dump, kClosed) + ",{\"quit\":true}]");
    EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report();
    const JsonValue& alert = run.record("alert");
    EXPECT_EQ(at(alert, "title").text, in(l.code, "Could not open this file")) << run.report();
    // The dump writes each line break of a text as a space.
    const auto flat = [](std::string t) {
      for (char& ch : t)
        if (ch == '\n') ch = ' ';
      return t;
    };
    const std::string& text = at(alert, "informative").text;
    if (std::string(name) == "empty.pdf") {
      EXPECT_EQ(text, flat(std::string(l.empty_sentence) + "\n" + in(l.code, "The file is empty."))) << run.report();
    } else {
      EXPECT_EQ(text, flat(std::string(l.unreadable_sentence) + "\n\n" +
                           in(l.code, "The document carries no readable PDF data.") + "\n\n" +
                           in(l.code, "The file may not be a PDF, or it may be too damaged to open.")))
          << run.report();
    }
    EXPECT_EQ(text.find("\xE2\x80\x9C" "empty.pdf\xE2\x80\x9D"), std::string::npos) << "English quotation marks";
  }
}

// A word typed over a selected one with the Edit Text tool, and a text box added with its tool:
// the Undo item names each step in the language.
void the_undo_item_names_the_step(const Language& l) {
  struct Case {
    const char* gesture;
    const char* typed;
    const char* label;
  } cases[] = {
      {"tool_text;101,85;144,85", "Howdy", "Typing"},
      // Escape ends the box's typing: what was typed stays as the box.
      {"tool_pdf_textbox;100,300;300,360", "Hi", "Add Text Box"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    XRun run;
    const std::string doc = run.path("doc.pdf"), menu = run.path("menu.json");
    testshell::spit(doc, testpdf::one_page_pdf("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                               "/Encoding /WinAnsiEncoding >> >> >>",
                                               "BT /F1 20 Tf 100 700 Td (Hello world) Tj ET"));
    const std::string title = in(l.code, "Undo ") + in(l.code, c.label);
    // The item once it names the whole step (a word's first key alone is a step of another name).
    const std::string has_undo = "any(e.get('selector') == 'undo:' and e.get('enabled') and e.get('title') == " +
                                 py(title) + " for e in d)";
    std::string steps = "[{\"wait_window\":\"doc.pdf\"}," + wait_expr(menu, "d is not None");
    steps += ",{\"focus\":\"doc.pdf \xE2\x80\x94 Velomark\"},{\"type\":" + q(c.typed) + "}";
    if (std::string(c.label) == "Add Text Box") steps += ",{\"key\":\"Escape\"}";
    steps += "," + wait_expr(menu, has_undo) + ",{\"record\":" + q(menu) + ",\"as\":\"menu\"},{\"quit\":true}]";
    // The scripted gesture runs once the named document is in.
    run.go(l.code, {},
           {{"VELO_OPEN_DOC", doc}, {"VELO_TOOL_GESTURE", c.gesture}, {"VELO_MENU_DUMP", menu},
            {"VELO_SAVE_CHANGES", "dontsave"}},
           steps);
    EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report();
    std::string shown;
    for (const JsonValue& e : run.record("menu").items)
      if (at(e, "selector").text == "undo:") shown = at(e, "title").text;
    EXPECT_EQ(shown, title) << run.report();
    EXPECT_NE(shown.find(in(l.code, c.label)), std::string::npos);
    EXPECT_NE(in(l.code, c.label), c.label) << "the label has a translation";
  }
}

// Organize Pages over three pages with one selected: its status counts both in the language.
void the_organize_status_counts(const Language& l) {
  XRun run;
  const std::string doc = run.path("three.pdf"), palettes = run.path("palettes.json");
  testshell::spit(doc, testpdf::pages_pdf({"<< >>", "<< >>", "<< >>"}, {"", "", ""}));
  run.go(l.code, {doc}, {{"VELO_RUN_VERBS", "x_layout_organize_pages"}, {"VELO_PALETTE_CONTENT_DUMP", palettes}},
         "[{\"wait_window\":\"three.pdf\"}," +
             wait_expr(palettes, "d.get('organize', {}).get('open') and d['organize'].get('status')") +
             ",{\"record\":" + q(palettes) + ",\"as\":\"palettes\"},{\"quit\":true}]");
  EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report();
  const JsonValue& organize = at(run.record("palettes"), "organize");
  veloui::set_ui_language(l.code);
  std::string want = veloui::tr_count("%d page", "%d pages", 3);
  if (!at(organize, "selection").items.empty())
    want += " \xC2\xB7 " + veloui::tr_count("%d selected", "%d selected",
                                             static_cast<long long>(at(organize, "selection").items.size()));
  veloui::set_ui_language("en");
  EXPECT_EQ(at(organize, "status").text, want) << run.report();
  EXPECT_EQ(at(organize, "status").text.find("pages"), std::string::npos) << run.report();
}

}  // namespace

TEST(LanguagesX, OpenErrorsNameTheFileInsideTheSentenceInGerman) {
  REQUIRE_TOOLS();
  open_errors_name_the_file(kLanguages[0]);
}

TEST(LanguagesX, OpenErrorsNameTheFileInsideTheSentenceInJapanese) {
  REQUIRE_TOOLS();
  open_errors_name_the_file(kLanguages[1]);
}

TEST(LanguagesX, TheUndoItemNamesTheStepInGerman) {
  REQUIRE_TOOLS();
  the_undo_item_names_the_step(kLanguages[0]);
}

TEST(LanguagesX, TheUndoItemNamesTheStepInJapanese) {
  REQUIRE_TOOLS();
  the_undo_item_names_the_step(kLanguages[1]);
}

TEST(LanguagesX, TheOrganizeStatusCountsInGerman) {
  REQUIRE_TOOLS();
  the_organize_status_counts(kLanguages[0]);
}

TEST(LanguagesX, TheOrganizeStatusCountsInJapanese) {
  REQUIRE_TOOLS();
  the_organize_status_counts(kLanguages[1]);
}
