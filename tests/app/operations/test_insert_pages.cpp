// Insert Pages and the source probe: the dialog's fields and rules, the summary and notices, the twin's
// grammar, the password loops (through the hook and through a dialog), and insertions on the
// real host judged by the pages' text.
#include "app/operations/insert_pages.h"
#include "app/operations/page_range.h"
#include "ops_fixture.h"

using optest::n;
using optest::w;

namespace {

// A source the host refuses until it gets the right password. The ok flag is not set here, and the
// message is what the prompt shows.
veloui::DocumentHost::ImportSource needs_password(const std::string& message) {
  veloui::DocumentHost::ImportSource s;
  s.needs_password = true;
  s.message = message;
  return s;
}

// A source that opened after its password was given. No real file is behind it, only a page count.
veloui::DocumentHost::ImportSource opened(int pages) {
  veloui::DocumentHost::ImportSource s;
  s.ok = true;
  s.page_count = pages;
  s.encrypted = true;
  return s;
}

// A hook answering with `answers` in turn, then cancelling; it keeps the messages it was shown.
struct PasswordAnswers {
  std::vector<std::string> answers;
  std::vector<std::string> messages;
  PasswordAnswers() {
    // The hook keeps a pointer to this object, so the object must stay where it is for as long as
    // the hook is set.
    veloui::set_source_password_hook([this](velowinui::WindowId, const std::string& name, const std::string& message,
                                            std::string* password) {
      // Recorded before the answer is chosen, so the size of the list is the number of the
      // question. With two answers the third question is the first to be cancelled, and its
      // message is kept too.
      messages.push_back(name + ": " + message);
      if (messages.size() > answers.size()) return false;
      *password = answers[messages.size() - 1];
      return true;
    });
  }
  // Without a hook the probe reports that it cannot ask. Tests depend on this, because they check
  // that very message outside the lifetime of this object.
  ~PasswordAnswers() { veloui::set_source_password_hook(nullptr); }
};

// A three-page document open on the real host, next to a two-page source on disk. Each object has
// a directory and a host of its own, so an insertion in one case cannot reach another.
struct Doc {
  std::string dir = testshell::temp_dir("velo-insert");
  veloui::VeloDocumentHost host;
  std::string source;
  Doc() {
    testshell::spit(dir + "/doc.pdf", optest::numbered_pages(3, "Doc"));
    source = dir + "/src.pdf";
    testshell::spit(source, optest::numbered_pages(2, "Src"));
    std::string error;
    // A failed open is recorded but does not stop the test, because the fatal form of the check
    // cannot be used in a constructor.
    EXPECT_TRUE(host.open_file(dir + "/doc.pdf", &error)) << error;
  }
  ~Doc() { testshell::remove_dir(dir); }
  // Joins the text of the pages with bars, cutting blanks and line ends after each one. A single
  // comparison such as "Doc 1|Src 1|Src 2" then checks both the order and the number of pages.
  std::string text() {
    std::string all;
    for (int p = 0; p < host.page_count(); ++p) {
      std::string t;
      host.page_text(p, &t);
      while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
      all += (all.empty() ? "" : "|") + t;
    }
    return all;
  }
};

}  // namespace

TEST(InsertPages, SummaryIndexAndNotice) {
  veloui::InsertPagesInfo info;
  info.source_pages = 6;
  info.document_pages = 10;
  veloui::InsertPagesParams p;
  p.all = false;
  // One page placed after page 4 (placement 1) becomes page 5. With placement 0 and anchor 1,
  // further down, all six pages go before page 1 and become pages 1 to 6.
  p.from = p.to = 2;
  p.placement = 1;
  p.anchor = 4;
  EXPECT_EQ(veloui::insert_pages_summary(info, p),
            "1 page will become page 5 of this document, as one undoable step.");
  p.all = true;
  p.placement = 0;
  p.anchor = 1;
  EXPECT_EQ(veloui::insert_pages_summary(info, p),
            "6 pages will become pages 1\xE2\x80\x93" "6 of this document, as one undoable step.");
  p.all = false;
  // From 5 to 3 runs backwards. It is read as an empty range; the ends are not swapped.
  p.from = 5;
  p.to = 3;
  EXPECT_EQ(veloui::insert_pages_summary(info, p), "This range names no page.");
  struct Index {
    int pages, placement, anchor, index;
  };
  // The index is the number of pages that stay in front: before page 4 is 3, after page 10 is 10.
  // Placement 2 means the end, and so does an unknown one such as 7. The result is what gets
  // clamped, not the anchor: before page 99 of 10 gives 98 and then 10, where a clamped anchor
  // would give 9.
  for (const Index& c : {Index{10, 0, 1, 0}, Index{10, 0, 4, 3}, Index{10, 1, 10, 10}, Index{10, 2, 3, 10},
                         Index{10, 7, 3, 10}, Index{10, 0, 99, 10}, Index{0, 1, 1, 0}, Index{10, 1, -5, 0}})
    EXPECT_EQ(veloui::insert_index(c.pages, c.placement, c.anchor), c.index) << c.placement << " " << c.anchor;
  EXPECT_EQ(veloui::form_field_collision_notice(0), "");
  // Searching backwards from position 0 can match only at the very start, so just the opening
  // words are checked, with their singular and plural.
  EXPECT_EQ(veloui::form_field_collision_notice(1).rfind("1 form field came with the pages", 0), 0u);
  EXPECT_EQ(veloui::form_field_collision_notice(3).rfind("3 form fields came with the pages", 0), 0u);
}

TEST(InsertPages, TheSpecAndItsRules) {
  veloui::InsertPagesInfo info;
  info.name = "src.pdf";
  info.source_pages = 4;
  info.encrypted = true;
  info.repaired = true;
  info.document_pages = 7;
  // Deliberately past the seven pages of the document, to show that the dialog pulls it back.
  info.anchor = 9;
  optest::ScriptedDialogs dialogs;
  // The completion is null. This test looks at the dialog and its rules and never answers it.
  veloui::insert_pages_dialog_async(velowinui::kNoWindow, info, nullptr);
  ASSERT_EQ(dialogs.shown.size(), 1u);
  std::string kinds;
  for (const velowin::DlgField& f : dialogs.top().spec.fields)
    kinds += f.id + ":" + velowin::dialog_field_kind_name(f.kind) + (f.same_row ? "+ " : " ");
  EXPECT_EQ(kinds,
            "ins_group_file:heading ins_name:heading ins_subtitle:note ins_sep1:separator ins_group_pages:heading "
            "ins_all:radio ins_range:radio ins_from:number+ ins_to:number+ ins_sep2:separator "
            "ins_group_location:heading ins_placement:combo ins_anchor:number+ ins_summary:note ");
  EXPECT_EQ(n(dialogs.top().spec.title), "Insert Pages");
  EXPECT_EQ(n(dialogs.top().spec.ok_label), "Insert");
  EXPECT_EQ(n(dialogs.field("ins_name")->label), "src.pdf");
  EXPECT_EQ(n(dialogs.field("ins_subtitle")->label),
            "4 pages \xC2\xB7 encrypted (opened with its password) \xC2\xB7 damaged and repaired to be read");
  EXPECT_TRUE(dialogs.field("ins_all")->checked);
  EXPECT_EQ(n(dialogs.field("ins_to")->text), "4");
  // Opens on "after", so with anchor 7 the four pages become 8 to 11.
  EXPECT_EQ(dialogs.field("ins_placement")->index, 1);
  EXPECT_EQ(n(dialogs.field("ins_anchor")->text), "7");  // clamped to the document
  EXPECT_EQ(n(dialogs.field("ins_anchor")->suffix), "of 7");
  EXPECT_EQ(n(dialogs.field("ins_summary")->label),
            "4 pages will become pages 8\xE2\x80\x93" "11 of this document, as one undoable step.");
  EXPECT_FALSE(dialogs.field("ins_from")->enabled);
  // Changing a field through the scripted host also runs the dialog's update, so the next line can
  // check the result at once. At the end of the document the anchor has no meaning and is switched
  // off.
  dialogs.set_index("ins_placement", 2);
  EXPECT_FALSE(dialogs.field("ins_anchor")->enabled);
  dialogs.set_index("ins_placement", 0);
  // Text that is no number falls to the low limit, page 1, while 40 falls to the last page, 7.
  dialogs.set_text("ins_anchor", "x");
  EXPECT_EQ(veloui::insert_pages_params_from_values(dialogs.top().spec.fields, info).anchor, 1);
  dialogs.set_text("ins_anchor", "40");
  EXPECT_EQ(veloui::insert_pages_params_from_values(dialogs.top().spec.fields, info).anchor, 7);
  dialogs.check("ins_range");
  EXPECT_TRUE(dialogs.field("ins_from")->enabled);
  dialogs.set_text("ins_from", "3");
  dialogs.set_text("ins_to", "2");
  EXPECT_EQ(n(dialogs.field("ins_summary")->label), "This range names no page.");
  // With no page in the range, the rule that changes the summary also turns Insert off.
  EXPECT_FALSE(dialogs.top().primary_enabled);
  // Drops the dialog without an answer, as it was opened with no completion to receive one.
  dialogs.shown.clear();
}

TEST(InsertPages, TheTwinsGrammar) {
  struct Case {
    const char* value;
    bool ok;
    const char* path;
    int gap;
  };
  // A semicolon starts the gap only when a whole number follows it; otherwise it belongs to the
  // path, as in "/a/b;c.pdf" and "/a/b;2x". A missing gap is -1, which the twin takes as the end
  // of the document. Blanks around both parts are dropped.
  const Case cases[] = {{"/a/src.pdf;0", true, "/a/src.pdf", 0},   {"/a/src.pdf", true, "/a/src.pdf", -1},
                        {" /a/src.pdf ;  3 ", true, "/a/src.pdf", 3}, {"/a/b;c.pdf", true, "/a/b;c.pdf", -1},
                        {"/a/b;2x", true, "/a/b;2x", -1},            {";3", false, "", 0},
                        {"  ", false, "", 0}};
  for (const Case& c : cases) {
    // The starting values "stale" and 99 appear in no expected result, so a parser that left an
    // output untouched would be caught.
    std::string path = "stale", error;
    int gap = 99;
    EXPECT_EQ(veloui::parse_insert_file_spec(c.value, &path, &gap, &error), c.ok) << c.value;
    if (c.ok) {
      EXPECT_EQ(path, c.path);
      EXPECT_EQ(gap, c.gap);
    } else {
      EXPECT_EQ(error, "VELO_INSERT_FILE wants a path: 'path[;gap]'.");
    }
  }
}

// The synchronous probe asks the hook as often as the host refuses; a cancel ends it silently.
TEST(SourceProbe, ThePasswordLoopThroughTheHook) {
  optest::RecordingHost host;
  // Stands in for opening the file: the bytes are ignored and only the password decides. The empty
  // one is what the probe tries first.
  host.probe = [](const std::string& password) {
    return password == "right" ? opened(4) : needs_password(password.empty() ? "It is protected." : "Wrong password.");
  };
  veloui::DocumentHost::ImportSource source;
  std::string password, error;
  {
    PasswordAnswers answers;
    // The empty second answer is tried as a password and not taken for a cancel, so the host
    // repeats its first message. That makes three questions before "right" opens the source.
    answers.answers = {"wrong", "", "right"};
    EXPECT_TRUE(veloui::import_source_probe(host, velowinui::kNoWindow, "bytes", "src.pdf", &source, &password, &error));
    EXPECT_EQ(password, "right");
    EXPECT_EQ(source.page_count, 4);
    EXPECT_EQ(answers.messages, (std::vector<std::string>{"src.pdf: It is protected.", "src.pdf: Wrong password.",
                                                          "src.pdf: It is protected."}));
  }
  {
    // With no answers prepared, the very first question is cancelled.
    PasswordAnswers answers;
    error = "stale";
    EXPECT_FALSE(veloui::import_source_probe(host, velowinui::kNoWindow, "bytes", "src.pdf", &source, &password, &error));
    // The old text is cleared, so false with an empty error means that the user cancelled, and a
    // caller has nothing to show.
    EXPECT_EQ(error, "");
  }
  // The hook went away with the block above. A protected source is now a plain failure, and the
  // host's message stands in front of the explanation.
  EXPECT_FALSE(veloui::import_source_probe(host, velowinui::kNoWindow, "bytes", "src.pdf", &source, &password, &error));
  EXPECT_EQ(error,
            "It is protected. This build cannot ask for a source PDF's password yet, so its pages cannot be inserted "
            "here. Open the file, save a copy without its password, and insert that.");
  // Neither opened nor waiting for a password, so asking would not help: the probe ends at once
  // and puts the file's name before the reason.
  host.probe = [](const std::string&) {
    veloui::DocumentHost::ImportSource s;
    s.message = "The file could not be read.";
    return s;
  };
  EXPECT_FALSE(veloui::import_source_probe(host, velowinui::kNoWindow, "bytes", "src.pdf", &source, &password, &error));
  EXPECT_EQ(error, "src.pdf cannot be used: The file could not be read.");
}

// The asynchronous probe prompts through the dialog host; an unprotected source never asks.
TEST(SourceProbe, ThePromptThroughTheDialogHost) {
  optest::RecordingHost host;
  host.probe = [](const std::string& password) { return password == "pw" ? opened(2) : needs_password("Locked."); };
  optest::ScriptedDialogs dialogs;
  int calls = 0;
  std::string got_password, got_error;
  bool got_ok = false;
  // The callback writes to locals of this test by reference. Each answer below is handled before
  // answer() returns, so the results can be read directly after it.
  veloui::import_source_probe_async(host, velowinui::kNoWindow, "bytes", "lock.pdf",
                                    [&](bool ok, const veloui::DocumentHost::ImportSource&, std::string pw,
                                        std::string error) {
                                      ++calls;
                                      got_ok = ok;
                                      got_password = pw;
                                      got_error = error;
                                    });
  ASSERT_EQ(dialogs.shown.size(), 1u);
  // Refers into the dialog now on top, so it is used only before that dialog is answered.
  const velowin::DlgSpec& spec = dialogs.top().spec;
  EXPECT_EQ(n(spec.title), "Velomark");
  EXPECT_EQ(n(spec.message), "Enter the password for \xE2\x80\x9Clock.pdf\xE2\x80\x9D.");
  EXPECT_EQ(n(spec.informative), "Locked.");
  EXPECT_EQ(n(spec.ok_label), "Open");
  ASSERT_EQ(spec.fields.size(), 1u);
  EXPECT_EQ(spec.fields[0].id, "pwd_password");
  EXPECT_EQ(spec.fields[0].kind, velowin::kDlgPassword);
  dialogs.set_text("pwd_password", "nope");
  dialogs.answer(velowin::DlgButton::primary);
  // Still one dialog: the wrong password closed the first prompt and opened another. The single
  // call counted below shows that the wrong attempt did not reach the callback.
  ASSERT_EQ(dialogs.shown.size(), 1u);  // asked again
  dialogs.set_text("pwd_password", "pw");
  dialogs.answer(velowin::DlgButton::primary);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(got_ok);
  EXPECT_EQ(got_password, "pw");
  veloui::import_source_probe_async(host, velowinui::kNoWindow, "bytes", "lock.pdf",
                                    [&](bool ok, const veloui::DocumentHost::ImportSource&, std::string, std::string error) {
                                      ++calls;
                                      got_ok = ok;
                                      got_error = error;
                                    });
  // Closing the prompt ends the probe as a cancel does with the hook: one call, false and no error
  // text.
  dialogs.answer(velowin::DlgButton::close);
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(got_ok);
  EXPECT_EQ(got_error, "");
  // Without a scripted probe the recording host gives its own answer, a source that opens with no
  // password. The empty password checked below replaces the "pw" left from the first run.
  host.probe = nullptr;
  veloui::import_source_probe_async(host, velowinui::kNoWindow, "bytes", "open.pdf",
                                    [&](bool ok, const veloui::DocumentHost::ImportSource&, std::string pw, std::string) {
                                      ++calls;
                                      got_ok = ok;
                                      got_password = pw;
                                    });
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_TRUE(got_ok);
  EXPECT_EQ(got_password, "");
}

// The twin on the real host: after page 1, at the end, at the start, and a gap beyond the end.
TEST(InsertPages, TheTwinOnTheRealHost) {
  struct Case {
    const char* suffix;
    const char* text;
  };
  // The gap counts the document's pages in front of the insertion: 1 puts the source after page 1
  // and 0 at the very start. No gap at all and a gap beyond the end both append.
  const Case cases[] = {
      {";1", "Doc 1|Src 1|Src 2|Doc 2|Doc 3"},
      {"", "Doc 1|Doc 2|Doc 3|Src 1|Src 2"},
      {";0", "Src 1|Src 2|Doc 1|Doc 2|Doc 3"},
      {"; 99 ", "Doc 1|Doc 2|Doc 3|Src 1|Src 2"},
  };
  for (const Case& c : cases) {
    Doc doc;
    std::string error;
    ASSERT_TRUE(veloui::run_insert_file_twin(doc.host, velowinui::kNoWindow, 0, doc.source + c.suffix, &error))
        << c.suffix << ": " << error;
    EXPECT_EQ(doc.text(), c.text) << c.suffix;
    // Two pages came in, yet a single undo takes them out again.
    EXPECT_EQ(doc.host.undo_depth(), 1);
  }
  Doc doc;
  std::string error;
  EXPECT_FALSE(veloui::run_insert_file_twin(doc.host, velowinui::kNoWindow, 0, doc.dir + "/none.pdf;0", &error));
  EXPECT_EQ(error, "That file could not be read.");
  // The file can be read but is no PDF, so the refusal comes from opening it and carries the full
  // path. The missing file above fails earlier, with a message of its own.
  testshell::spit(doc.dir + "/junk.pdf", "not a pdf at all");
  EXPECT_FALSE(veloui::run_insert_file_twin(doc.host, velowinui::kNoWindow, 0, doc.dir + "/junk.pdf", &error));
  EXPECT_EQ(error.rfind(doc.dir + "/junk.pdf cannot be used: ", 0), 0u) << error;
  // Neither failure touched the document.
  EXPECT_EQ(doc.host.page_count(), 3);
}

// A protected source through the twin: the hook's password opens it.
TEST(InsertPages, AProtectedSourceThroughTheTwin) {
  if (!testshell::tool_exists("qpdf")) GTEST_SKIP() << "needs qpdf";
  Doc doc;
  const std::string locked = doc.dir + "/locked.pdf";
  // The first "secret" is the user password, needed just to open the file, the second is the owner
  // password, and 256 is the key length in bits.
  ASSERT_EQ(std::system(("qpdf --encrypt secret secret 256 -- " + testshell::q(doc.source) + " " + testshell::q(locked)).c_str()), 0);
  std::string error;
  // No hook is set yet, so the twin has no way to ask and gives up with the reason.
  EXPECT_FALSE(veloui::run_insert_file_twin(doc.host, velowinui::kNoWindow, 0, locked + ";0", &error));
  EXPECT_NE(error.find("This build cannot ask for a source PDF's password yet"), std::string::npos) << error;
  PasswordAnswers answers;
  answers.answers = {"guess", "secret"};
  ASSERT_TRUE(veloui::run_insert_file_twin(doc.host, velowinui::kNoWindow, 0, locked + ";0", &error)) << error;
  // The attempt without a password asks nothing by itself; its refusal leads to the first
  // question, and the wrong "guess" to the second.
  EXPECT_EQ(answers.messages.size(), 2u);
  EXPECT_EQ(doc.text(), "Src 1|Src 2|Doc 1|Doc 2|Doc 3");
}

// The interactive command's last steps: the dialog's choice goes to the host with the password
// that opened the source; a refusal says why.
TEST(InsertPages, ApplyingTheChoice) {
  optest::RecordingHost host;
  veloui::InsertPagesInfo info;
  info.source_pages = 5;
  info.document_pages = 8;
  // Starts from the defaults and then overrides each choice that the checks below depend on.
  veloui::InsertPagesParams p = veloui::default_insert_pages_params(info);
  p.all = false;
  p.from = 2;
  p.to = 4;
  p.placement = 0;
  p.anchor = 3;
  veloui::DocumentHost::InsertOutcome outcome;
  std::string error;
  ASSERT_TRUE(veloui::apply_insert_pages(host, "bytes", info, p, "pw", &outcome, &error));
  // Before page 3 means two pages in front, so the index is 2. The range 2 to 4 is written out as
  // single page numbers counted from 1, and the password goes along because the host opens the
  // source bytes again.
  EXPECT_EQ(host.last(), "insert at 2 [pw] 2 3 4");
  EXPECT_EQ(outcome.widget_count, 2);
  host.refuse_edits = true;
  // The outcome may be null when the caller does not want it. The words after the colon are the
  // host's own reason.
  EXPECT_FALSE(veloui::apply_insert_pages(host, "bytes", info, p, "", nullptr, &error));
  EXPECT_EQ(error, "The pages could not be inserted: it collides");
  // Page 9 lies past the five pages of the source. The host still refuses edits, yet the message
  // is about the range, so the range is checked before the host is asked.
  p.from = 9;
  p.to = 9;
  EXPECT_FALSE(veloui::apply_insert_pages(host, "bytes", info, p, "", nullptr, &error));
  EXPECT_EQ(error, "The range names no page \xE2\x80\x94 nothing done.");
}
