// Permissions (the security reader, the request JSON, the live validation, the runner), Recognize
// Text (the plan, the choice reader, the summaries, a run with its progress sheet, the scripted
// runner's lines) and redaction (VELO_REDACT's grammar, the summary, the confirmations and
// reports of each flow, the area tool, the scripted runner), on hosts that record their calls and
// through a scripted dialog host.
#include <gtest/gtest.h>

#include "app/dialogs/async_dialogs.h"
#include "app/operations/permissions.h"
#include "app/operations/recognize_text.h"
#include "app/operations/redaction.h"
#include "marks_fixture.h"

using optest::n;
using optest::w;

namespace {

// The pointer aims into the caller's vector, so writing through it edits that dialog field in
// place, and it holds only while the vector is neither resized nor destroyed. An id that matches
// no field gives null, and the tests dereference the result directly, so each id used must exist
// in the spec.
velowin::DlgField* field_named(std::vector<velowin::DlgField>& fields, const char* id) {
  for (velowin::DlgField& f : fields)
    if (f.id == id) return &f;
  return nullptr;
}

}  // namespace

// -- Permissions

TEST(Permissions, ReadsTheSecurityText) {
  // Everything after text is the expected outcome, and it is checked for the rows that fail to
  // parse as well.
  struct Case {
    const char* text;
    bool ok;
    bool requires_open, print, copy;
    int revision;
    const char* method;
  };
  // Only a value of the right JSON type counts. In the second row allowCopy is the string "no", R
  // the string "4" and method a number, so the state keeps copy allowed, revision 0 and an empty
  // method. An object without "encrypted" is refused even when it carries R. An R of 1e300 does
  // not fit an int and reads as 0, without failing the whole parse.
  const Case cases[] = {
      {R"({"encrypted":true,"R":6,"V":5.9,"method":"AES-256","requiresOpenPassword":true,"allowPrint":false})", true,
       true, false, true, 6, "AES-256"},
      {R"({"encrypted":false,"allowCopy":"no","R":"4","method":3})", true, false, true, true, 0, ""},
      {R"({"R":4})", false, false, true, true, 0, ""},
      {"{}", false, false, true, true, 0, ""},
      {"[true]", false, false, true, true, 0, ""},
      {"not json", false, false, true, true, 0, ""},
      {R"({"encrypted":true,"R":1e300})", true, false, true, true, 0, ""},
  };
  for (const Case& c : cases) {
    veloui::PdfSecurityState s;
    // Starting from a value that differs from the default shows that the reader resets the state
    // before filling it. Even "not json" must leave allow_print true, and the false in the first
    // row then comes from its text.
    s.allow_print = false;
    EXPECT_EQ(veloui::parse_pdf_security_state(c.text, &s), c.ok) << c.text;
    EXPECT_EQ(s.known, c.ok) << c.text;
    EXPECT_EQ(s.requires_open_password, c.requires_open) << c.text;
    EXPECT_EQ(s.allow_print, c.print) << c.text;
    EXPECT_EQ(s.allow_copy, c.copy) << c.text;
    EXPECT_EQ(s.revision, c.revision) << c.text;
    EXPECT_EQ(s.method, c.method) << c.text;
  }
  // "{}" is refused with a real state too, so what matters here is that a null output pointer is
  // accepted.
  EXPECT_FALSE(veloui::parse_pdf_security_state("{}", nullptr));
  velowin::JsonValue object;
  ASSERT_TRUE(velowin::json_parse(R"({"a":false,"b":1})", &object, nullptr));
  // A boolean that is present wins over the fallback, while an absent key, or a value that is no
  // object at all, gives the fallback.
  EXPECT_FALSE(veloui::json_bool_or(object, "a", true));
  EXPECT_TRUE(veloui::json_bool_or(object, "b", true));
  EXPECT_TRUE(veloui::json_bool_or(object, "c", true));
  EXPECT_TRUE(veloui::json_bool_or(velowin::JsonValue(false), "a", true));
}

TEST(Permissions, TheRequestJson) {
  veloui::PdfPermissionsSpec s;
  s.owner_password = std::string("a\"b\\c\td\x01") + "\xC3\xA9";
  // With require_open still off, this text must not reach the request: userPassword is sent empty.
  // The same text is sent once the flag is turned on below, so the flag decides and not whether
  // the field is filled.
  s.user_password = "typed earlier";
  s.allow_copy = false;
  EXPECT_EQ(veloui::pdf_permissions_json(s),
            "{\"encrypt\":true,\"userPassword\":\"\",\"ownerPassword\":\"a\\\"b\\\\c\\td\\u0001\xC3\xA9\","
            "\"allowPrint\":true,\"allowCopy\":false,\"allowAssemble\":true,\"allowAnnotate\":true,\"allowForms\":true}");
  s.require_open = true;
  EXPECT_NE(veloui::pdf_permissions_json(s).find("\"userPassword\":\"typed earlier\""), std::string::npos);
}

TEST(Permissions, TheDialogAndItsLiveValidation) {
  veloui::PdfSecurityState state;
  ASSERT_TRUE(veloui::parse_pdf_security_state(R"({"encrypted":true,"requiresOpenPassword":true,"allowPrint":false})",
                                               &state));
  velowin::DlgSpec spec = veloui::pdf_permissions_spec(state);
  // One string pins the ids, the kinds and the order of the fields together, so moving or retyping
  // a field shows up here. The ids are also what the update and the runner tests use to find their
  // fields.
  std::string ids;
  for (const velowin::DlgField& f : spec.fields) ids += f.id + ":" + velowin::dialog_field_kind_name(f.kind) + " ";
  EXPECT_EQ(ids,
            "require_open:check user_pw:password user_verify:password open_error:error div1:separator "
            "perm_title:heading perm_note:note allow_print:check allow_copy:check allow_assemble:check "
            "allow_annotate:check allow_forms:check div2:separator owner_title:heading owner_pw:password "
            "owner_verify:password owner_line:note error:error ");
  EXPECT_EQ(n(spec.title), "Permissions");
  EXPECT_EQ(n(spec.ok_label), "Apply");
  EXPECT_TRUE(field_named(spec.fields, "require_open")->checked);
  EXPECT_TRUE(field_named(spec.fields, "user_pw")->enabled);
  EXPECT_FALSE(field_named(spec.fields, "allow_print")->checked);
  EXPECT_TRUE(field_named(spec.fields, "allow_forms")->checked);

  // The strings from user to owner_verify are typed into the dialog, and the rest is what the
  // update must answer: whether Apply is enabled, and the labels of the two message fields.
  struct Case {
    bool require;
    const char16_t *user, *user_verify, *owner, *owner_verify;
    bool apply;
    const char* open_error;
    const char* owner_line;
  };
  // A mismatch is reported only once the second field has text: "secret" with an empty
  // verification disables Apply but keeps the neutral owner line, while "secreT" brings the
  // mismatch text, as case counts. With require off, "old" against "x" is ignored and Apply is
  // enabled. With require on, two empty open passwords agree with each other, yet Apply stays off
  // and no error is shown.
  const Case cases[] = {
      {false, u"", u"", u"secret", u"", false, "", "An owner password is required"},
      {false, u"", u"", u"secret", u"secreT", false, "", "The owner passwords do not match."},
      {false, u"old", u"x", u"secret", u"secret", true, "", "An owner password is required"},
      {true, u"", u"", u"secret", u"secret", false, "", "An owner password is required"},
      {true, u"open", u"opem", u"secret", u"secret", false, "The open passwords do not match.",
       "An owner password is required"},
      {true, u"open", u"open", u"secret", u"secret", true, "", "An owner password is required"},
      {false, u"", u"", u"", u"", false, "", "An owner password is required"},
  };
  for (const Case& c : cases) {
    // Each row edits its own copy, so text typed for one row cannot leak into the next, and
    // spec.fields keeps the state the dialog opened with.
    std::vector<velowin::DlgField> fields = spec.fields;
    field_named(fields, "require_open")->checked = c.require;
    field_named(fields, "user_pw")->text = c.user;
    field_named(fields, "user_verify")->text = c.user_verify;
    field_named(fields, "owner_pw")->text = c.owner;
    field_named(fields, "owner_verify")->text = c.owner_verify;
    // Beginning with the opposite of the expected answer means an update that left the flag alone
    // would fail in every row.
    bool apply = !c.apply;
    spec.update(fields, &apply);
    const std::string trace = n(c.user) + "/" + n(c.owner) + "/" + n(c.owner_verify);
    EXPECT_EQ(apply, c.apply) << trace;
    EXPECT_EQ(n(field_named(fields, "open_error")->label), c.open_error) << trace;
    EXPECT_EQ(n(field_named(fields, "owner_line")->label), c.owner_line) << trace;
    EXPECT_EQ(field_named(fields, "user_pw")->enabled, c.require) << trace;
    EXPECT_EQ(field_named(fields, "user_verify")->enabled, c.require) << trace;
    // The live messages go to open_error and owner_line, and the general error field at the bottom
    // must stay empty.
    EXPECT_EQ(n(field_named(fields, "error")->label), "") << trace;
  }
  // An unknown state opens with every permission allowed and no open password.
  velowin::DlgSpec unknown = veloui::pdf_permissions_spec(veloui::PdfSecurityState{});
  EXPECT_FALSE(field_named(unknown.fields, "require_open")->checked);
  EXPECT_FALSE(field_named(unknown.fields, "user_pw")->enabled);
  EXPECT_TRUE(field_named(unknown.fields, "allow_print")->checked);
}

// All the runs share one callback, so calls and result carry over from one run to the next. The
// first run has to come before the ScriptedDialogs object is created, because that object is what
// lets a dialog be shown.
TEST(Permissions, TheRunner) {
  optest::MarksHost host;
  optest::HostScope scope(&host);
  int calls = 0;
  bool result = true;
  const auto done = [&](bool ok) {
    ++calls;
    result = ok;
  };
  {
    // No dialog host: false at once, nothing shown.
    veloui::run_pdf_permissions_async(0, done);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(result);
  }
  optest::ScriptedDialogs dialogs;
  // The dialog opens from the host's security text. The script never touches allow_forms, so the
  // false in the final request shows that the existing restriction survives an edit of the
  // passwords alone.
  host.security = R"({"encrypted":false,"allowPrint":true,"allowForms":false})";
  veloui::run_pdf_permissions_async(0, done);
  EXPECT_FALSE(dialogs.field("allow_forms")->checked);
  // The quote in the password must come out escaped in the request. Both owner fields need the
  // same text before the primary button is enabled.
  dialogs.set_text("owner_pw", "o\"wn");
  dialogs.set_text("owner_verify", "o\"wn");
  EXPECT_TRUE(dialogs.top().primary_enabled);
  dialogs.answer(velowin::DlgButton::primary);
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(result);
  EXPECT_EQ(host.last_security_request,
            "{\"encrypt\":true,\"userPassword\":\"\",\"ownerPassword\":\"o\\\"wn\",\"allowPrint\":true,"
            "\"allowCopy\":true,\"allowAssemble\":true,\"allowAnnotate\":true,\"allowForms\":false}");
  // A refusal: the one text, whatever the host's reason.
  host.security_accepted = false;
  veloui::run_pdf_permissions_async(0, done);
  dialogs.set_text("owner_pw", "x");
  dialogs.set_text("owner_verify", "x");
  dialogs.answer(velowin::DlgButton::primary);
  // The callback has already reported false while the alert is still on screen, so a caller is not
  // kept waiting until the user dismisses the message.
  EXPECT_FALSE(result);
  EXPECT_EQ(optest::shown_text(dialogs.top()),
            "Permissions||The permissions could not be set \xE2\x80\x94 an owner password is required.");
  dialogs.answer(velowin::DlgButton::primary);
  // Cancel applies nothing.
  host.log.clear();
  veloui::run_pdf_permissions_async(0, done);
  dialogs.answer(velowin::DlgButton::close);
  EXPECT_FALSE(result);
  // Opening the dialog reads the security text without leaving an entry in the log, so an empty
  // log means that nothing was sent to the host.
  EXPECT_TRUE(host.log.empty());
  EXPECT_TRUE(dialogs.shown.empty());
}

// -- Recognize Text

TEST(RecognizeText, PlansChoicesAndCountPhrases) {
  using veloui::OcrChoice;
  struct Case {
    OcrChoice choice;
    int pages, current;
    bool valid;
    int first, last, count;
  };
  // For this_page the current page is clamped into the document: 9 of 5 becomes 5, and 0 becomes
  // 1. For all_pages it is ignored. A plan that is not valid still has first and last set to 1, so
  // page_count 0 or the valid flag must be used to recognize it, not the range.
  const Case cases[] = {{OcrChoice::all_pages, 1, 1, true, 1, 1, 1}, {OcrChoice::this_page, 5, 9, true, 5, 5, 1},
                        {OcrChoice::this_page, 5, 0, true, 1, 1, 1},  {OcrChoice::all_pages, 5, 3, true, 1, 5, 5},
                        {OcrChoice::none, 5, 3, false, 1, 1, 0},      {OcrChoice::all_pages, 0, 1, false, 1, 1, 0}};
  for (const Case& c : cases) {
    const veloui::OcrRunPlan p = veloui::make_ocr_plan(c.choice, c.pages, c.current);
    EXPECT_EQ(p.valid, c.valid);
    EXPECT_EQ(p.first_page, c.first);
    EXPECT_EQ(p.last_page, c.last);
    EXPECT_EQ(p.page_count, c.count);
  }
  struct Parse {
    const char* text;
    bool ok;
    OcrChoice choice;
  };
  // Surrounding blanks and letter case do not matter, and "this" is accepted as a short form of
  // "this-page". An unknown or empty word is refused and leaves the choice at none.
  for (const Parse& c : {Parse{" All-Pages ", true, OcrChoice::all_pages}, Parse{"THIS", true, OcrChoice::this_page},
                         Parse{"this-page", true, OcrChoice::this_page}, Parse{"every", false, OcrChoice::none},
                         Parse{"", false, OcrChoice::none}}) {
    OcrChoice choice = OcrChoice::none;
    EXPECT_EQ(veloui::parse_ocr_choice(c.text, &choice), c.ok) << c.text;
    EXPECT_EQ(choice, c.choice) << c.text;
  }
  // The primary button stands for the single page and the secondary one for the whole document.
  // Swapping them would silently change how much of the document a run covers.
  EXPECT_EQ(veloui::ocr_choice_from_button(velowin::DlgButton::primary), OcrChoice::this_page);
  EXPECT_EQ(veloui::ocr_choice_from_button(velowin::DlgButton::secondary), OcrChoice::all_pages);
  EXPECT_EQ(veloui::ocr_choice_from_button(velowin::DlgButton::close), OcrChoice::none);
  EXPECT_EQ(veloui::count_noun(1, "page"), "1 page");
  EXPECT_EQ(veloui::count_noun(0, "page"), "0 pages");
  EXPECT_EQ(veloui::count_noun(2, "word"), "2 words");
}

TEST(RecognizeText, Summaries) {
  using R = veloui::DocumentHost::OcrResult;
  // ok, pages recognized, lines, words, lines skipped, pages with text, words on the first, note, error
  struct Case {
    R result;
    int pages;
    const char* title;
    const char* message_start;
    bool failed;
  };
  // The title depends first on ok, then on whether pages were recognized, and then on how the
  // pages that already had text compare with the range: 0 of 2 gives "No text found", 5 of 5
  // "These pages already contain text" and 2 of 5 "Some pages already contain text". Finding
  // nothing does not set failed. An empty error falls back to a fixed sentence, and a word count
  // of 0 leaves out the "(3 words)" part.
  const Case cases[] = {
      {R{false, 0, 0, 0, 0, 0, 0, "", "no page in range"}, 1, "Recognize Text was not applied", "no page in range", true},
      {R{false, 0, 0, 0, 0, 0, 0, "", ""}, 1, "Recognize Text was not applied",
       "The text layer could not be written, so the document is unchanged.", true},
      {R{true, 3, 40, 120, 0, 0, 0, "", ""}, 3, "Recognized 120 words on 3 pages", "The text is invisible", false},
      {R{true, 1, 5, 1, 1, 1, 0, "U+2603 cannot be encoded", ""}, 2, "Recognized 1 word on 1 page",
       "The text is invisible: the pages look the same and are now searchable (Ctrl+F) and copyable. Undo (Ctrl+Z) "
       "removes the layer.\n\n1 line was skipped: U+2603 cannot be encoded.\n\n1 page already had an extractable text "
       "layer and was skipped \xE2\x80\x94 OCR never writes over real text.",
       false},
      {R{true, 0, 0, 0, 0, 0, 0, "", ""}, 2, "No text found",
       "Text recognition did not recognize any text on the pages that were scanned. The document is unchanged.", false},
      {R{true, 0, 0, 0, 0, 1, 3, "", ""}, 1, "This page already contains text",
       "The page already has an extractable text layer (3 words): search (Ctrl+F) and copy (Ctrl+C) work on it as it "
       "is.",
       false},
      {R{true, 0, 0, 0, 0, 5, 0, "", ""}, 5, "These pages already contain text",
       "All 5 pages in the range already have an extractable text layer: search", false},
      {R{true, 0, 0, 0, 0, 2, 9, "", ""}, 5, "Some pages already contain text",
       "2 of 5 pages already have an extractable text layer and were skipped; text recognition found no text on the "
       "remaining ones: search (Ctrl+F) and copy (Ctrl+C) work on real text as it is.",
       false},
  };
  for (const Case& c : cases) {
    const veloui::OcrSummary s = veloui::ocr_summary(c.result, c.pages);
    EXPECT_EQ(s.title, c.title);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The expected texts may therefore stop before the message ends.
    EXPECT_EQ(s.message.rfind(c.message_start, 0), 0u) << s.message;
    EXPECT_EQ(s.failed, c.failed);
  }
  // Two skipped lines without a note.
  const veloui::OcrSummary two = veloui::ocr_summary(R{true, 1, 3, 9, 2, 0, 0, "", ""}, 1);
  // Without a note the sentence ends right after "skipped", with no colon left over, and two lines
  // take the plural verb.
  EXPECT_NE(two.message.find("\n\n2 lines were skipped."), std::string::npos) << two.message;
}

TEST(RecognizeText, ARunWithItsProgressSheet) {
  optest::ScriptedDialogs dialogs;
  optest::MarksHost host;
  optest::HostScope scope(&host);
  std::vector<std::string> summaries;
  int calls = 0;
  bool result = false;
  // All pages of five through the choice dialog: the sheet opens over the run.
  veloui::run_recognize_text_async(0, 2, [&](bool ok) {
    ++calls;
    result = ok;
  });
  ASSERT_EQ(dialogs.shown.size(), 1u);
  // Only the first 30 characters are compared, enough to pin the title and the heading without the
  // body text.
  EXPECT_EQ(optest::shown_text(dialogs.top()).substr(0, 30), "Velomark|Recognize Text (OCR)|");
  EXPECT_EQ(n(dialogs.top().spec.other_label), "All Pages");
  dialogs.answer(velowin::DlgButton::secondary);
  EXPECT_EQ(host.last(), "recognize 1-5");
  // Answering the choice dialog removes it, so the single dialog now shown is the progress sheet.
  ASSERT_EQ(dialogs.shown.size(), 1u);
  auto sheet = dialogs.shown.back();
  EXPECT_EQ(n(sheet->spec.message), "Recognizing text\u2026");
  // The sheet has no buttons with labels, but it can still be closed, as happens further down.
  // Closing it does not stop the run, whose end still arrives and is summarized.
  EXPECT_TRUE(sheet->spec.ok_label.empty() && sheet->spec.cancel_label.empty());
  EXPECT_EQ(n(field_named(sheet->spec.fields, "ocr_progress_line")->label), "Page 0 of 5");
  EXPECT_EQ(field_named(sheet->spec.fields, "ocr_progress")->max, 5);
  host.ocr_progress(3, 5, 10);
  // The host's progress report reaches the fields through the sheet's update, which the test runs
  // by hand. Until the first report the line reads "Page 0 of 5".
  optest::ScriptedDialogs::run_update(*sheet);
  EXPECT_EQ(field_named(sheet->spec.fields, "ocr_progress")->index, 3);
  EXPECT_EQ(n(field_named(sheet->spec.fields, "ocr_progress_line")->label), "Page 3 of 5");
  // The user closes the sheet; another dialog opens meanwhile; the end dismisses neither.
  dialogs.answer(velowin::DlgButton::close);
  // With another dialog on top, a run that dismissed whatever is topmost at its end would take
  // this one away.
  velowin::dialog_alert_async(0, std::string("Other"), std::string("stays"));
  int dismissed = 0;
  // The second hook counts the requests to dismiss a dialog. It refers to a local variable, so the
  // hooks have to be removed again before the test returns.
  velowin::set_dialog_refresh_dismiss_hooks([] {}, [&] { ++dismissed; });
  host.ocr_done(veloui::DocumentHost::OcrResult{true, 2, 7, 30, 0, 3, 4, "", ""});
  EXPECT_EQ(dismissed, 0);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(result);
  // The unrelated alert is still there and the summary has opened above it.
  ASSERT_EQ(dialogs.shown.size(), 2u);
  EXPECT_EQ(optest::shown_text(dialogs.top()).substr(0, 34), "Recognized 30 words on 2 pages||Th");

  // A sheet still open at the end is dismissed; a one-page plan shows none.
  veloui::ocr_run_async(0, veloui::make_ocr_plan(veloui::OcrChoice::all_pages, 5, 1), true, {}, {});
  host.ocr_done(veloui::DocumentHost::OcrResult{true, 0, 0, 0, 0, 0, 0, "", ""});
  EXPECT_EQ(dismissed, 1);
  // Dialogs from the earlier steps are still in the list, so the count is compared with itself
  // rather than with zero.
  const std::size_t before = dialogs.shown.size();
  veloui::ocr_run_async(0, veloui::make_ocr_plan(veloui::OcrChoice::this_page, 5, 1), false, {}, {});
  EXPECT_EQ(dialogs.shown.size(), before);
  velowin::set_dialog_refresh_dismiss_hooks(nullptr, nullptr);

  // The host refuses to start: the failed summary, done false.
  host.recognition_starts = false;
  // With a summary callback the text goes to the caller. The host gives no reason, so the fixed
  // sentence stands in. The result was last set to true by the first run, so the false below comes
  // from this call.
  veloui::ocr_run_async(0, veloui::make_ocr_plan(veloui::OcrChoice::this_page, 5, 1), false,
                        [&](const veloui::OcrSummary& s) { summaries.push_back(s.title + "|" + s.message); },
                        [&](bool ok) { result = ok; });
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0], "Recognize Text was not applied|The text layer could not be written, so the document is unchanged.");
  EXPECT_FALSE(result);
}

TEST(RecognizeText, TheScriptedRunnerPrints) {
  optest::MarksHost host;
  optest::HostScope scope(&host);
  host.pages = 1;
  bool result = true;
  testing::internal::CaptureStdout();
  veloui::run_recognize_text_headless_async(veloui::OcrChoice::all_pages, 0, [&](bool ok) { result = ok; });
  host.ocr_done(veloui::DocumentHost::OcrResult{true, 0, 0, 0, 0, 1, 0, "", ""});
  const std::string out = testing::internal::GetCapturedStdout();
  // The run itself succeeded, but no page was recognized, and the outcome reported to a script is
  // then false. In the progress test, where two pages were recognized, it is true.
  EXPECT_FALSE(result);
  EXPECT_EQ(out.rfind("VELO_OCR: This page already contains text\nThe page already has an extractable text layer: search",
                      0),
            0u)
      << out;
  EXPECT_EQ(out.back(), '\n');
  host.open = false;
  host.log.clear();
  veloui::run_recognize_text_headless_async(veloui::OcrChoice::all_pages, 0, [&](bool ok) { result = ok; });
  // With the document closed, the runner gives up before it asks the host for anything.
  EXPECT_TRUE(host.log.empty());
}

// -- Redaction

TEST(Redaction, ReadsVeloRedact) {
  struct Case {
    const char* value;
    bool ok;
    int command, page;
    double x, w;
  };
  // Commands 0 to 3 are mark-area, apply, unmark-all and area-now. The two without a rectangle
  // ignore extra parts and get page 1. The area commands need exactly a page and four numbers: the
  // page counts from 1 and drops its fraction, so 1.9 is page 1 and 0 is refused, as is a width of
  // 0. Exponents such as 1e1 are read, but nan, "0x" and a page of 1e12 are not.
  const Case cases[] = {{" APPLY ", true, 1, 1, 0, 0},
                        {"unmark-all;9;9", true, 2, 1, 0, 0},
                        {"area-now;0;10;10;50;50", false, 0, 0, 0, 0},
                        {"mark-area;2;72;72;0;10", false, 0, 0, 0, 0},
                        {"mark-area;1;0;0;100", false, 0, 0, 0, 0},
                        {"area-now;1.9;0;0;10;10", true, 3, 1, 0, 10},
                        {"Mark-Area; 3 ;72.5;1e1;20;30", true, 0, 3, 72.5, 20},
                        {"area-now;1;nan;0;10;10", false, 0, 0, 0, 0},
                        {"area-now;1;0;0;10;10;7", false, 0, 0, 0, 0},
                        {"area-now;1;0x;0;10;10", false, 0, 0, 0, 0},
                        {"area-now;1e12;0;0;10;10", false, 0, 0, 0, 0},
                        {"redact", false, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    veloui::RedactSpec spec;
    // A page that no input can produce shows whether the spec was written. A refused value must
    // leave it at -7, so callers never see a half-filled spec.
    spec.page = -7;
    EXPECT_EQ(veloui::parse_redact_spec(c.value, &spec), c.ok) << c.value;
    if (!c.ok) {
      EXPECT_EQ(spec.page, -7) << c.value;
      continue;
    }
    EXPECT_EQ(spec.command, c.command) << c.value;
    EXPECT_EQ(spec.page, c.page) << c.value;
    EXPECT_DOUBLE_EQ(spec.x, c.x) << c.value;
    EXPECT_DOUBLE_EQ(spec.w, c.w) << c.value;
  }
  // Empty pieces are kept, the one after the last separator included, so the number of parts tells
  // a short list from one with blanks.
  EXPECT_EQ(veloui::split_on("a;;b;", ';'), (std::vector<std::string>{"a", "", "b", ""}));
  // Blanks and control characters below the space are trimmed, but 0x7F is not, and it shields the
  // space in front of it.
  EXPECT_EQ(veloui::trim_ascii("\x01 x \x7f"), "x \x7f");
  double v = 0;
  EXPECT_FALSE(veloui::parse_redact_number("", &v));
  EXPECT_TRUE(veloui::parse_redact_number(" -2.5 ", &v));
  EXPECT_DOUBLE_EQ(v, -2.5);
  int page = 0;
  double x = 0, y = 0, wd = 0, h = 0;
  EXPECT_TRUE(veloui::parse_dragged_area("2;10.5000;20;30;40", &page, &x, &y, &wd, &h));
  EXPECT_EQ(page, 2);
  EXPECT_DOUBLE_EQ(x, 10.5);
  // A decimal comma makes the whole area invalid, so the text must be written with a point
  // whatever the user's locale.
  EXPECT_FALSE(veloui::parse_dragged_area("2;10,5;20;30;40", &page, &x, &y, &wd, &h));
}

TEST(Redaction, TheSummary) {
  veloui::DocumentHost::RedactSummary s;
  // The images in the sentence are a sum: one image and one inline image give "2 images", and
  // further down a single removed form gives "1 image". The part about kept paths appears only
  // when there are some.
  s.glyphs_removed = 12;
  s.images_removed = 1;
  s.inline_images_removed = 1;
  s.paths_kept = 2;
  EXPECT_EQ(veloui::redaction_summary(s),
            "Redacted: 12 glyphs, 0 paths, 2 images, 0 annotations removed \xE2\x80\x94 2 vector paths crossing the box "
            "were kept");
  s = {};
  s.glyphs_removed = 1;
  s.paths_removed = 1;
  s.forms_removed = 1;
  s.annotations_removed = 1;
  s.paths_kept = 1;
  EXPECT_EQ(veloui::redaction_summary(s),
            "Redacted: 1 glyph, 1 path, 1 image, 1 annotation removed \xE2\x80\x94 1 vector path crossing the box was "
            "kept");
}

TEST(Redaction, ConfirmationsAndReports) {
  optest::MarksHost host;
  std::vector<std::string> said;
  bool answer = true;
  veloui::RedactUi ui;
  // The answer is given inside the call, so each flow has finished by the time its function
  // returns and can be checked on the next line.
  ui.confirm = [&](const std::string& m, const std::string& i, std::function<void(bool)> a) {
    said.push_back("confirm " + m + "|" + i.substr(0, 30));
    a(answer);
  };
  ui.report = [&](const std::string& t, const std::string& m, bool refused) {
    said.push_back(std::string(refused ? "refused " : "notice ") + t + "|" + m);
  };
  optest::HostScope scope(&host);
  // The value -1 means that the callback has not run, which keeps a missing call apart from a
  // reported false.
  int result = -1;
  const auto done = [&](bool ok) { result = ok; };

  veloui::redact_apply_marks(host, ui, done);
  // Having no marks is a notice rather than a refusal, and no confirmation is asked before it.
  EXPECT_EQ(said.back(), "notice No redaction marks|Mark text or areas for redaction first.");
  EXPECT_EQ(result, 0);
  host.marks = 1;
  host.summary.glyphs_removed = 4;
  veloui::redact_apply_marks(host, ui, done);
  EXPECT_EQ(said[1], "confirm Apply 1 redaction?|This permanently removes the c");
  EXPECT_EQ(said[2], "notice Redaction complete|Redacted: 4 glyphs, 0 paths, 0 images, 0 annotations removed");
  EXPECT_EQ(host.last(), "apply -1");
  EXPECT_EQ(result, 1);
  host.marks = 3;
  answer = false;
  said.clear();
  host.log.clear();
  veloui::redact_apply_marks(host, ui, done);
  // Declining leaves the question as the only message: there is no report, the host is not called,
  // and the callback still gets false.
  EXPECT_EQ(said, std::vector<std::string>{"confirm Apply 3 redactions?|This permanently removes the c"});
  EXPECT_TRUE(host.log.empty());
  EXPECT_EQ(result, 0);

  answer = true;
  said.clear();
  host.redaction_ok = false;
  // Pages count from 0 in these calls and from 1 in the texts, so page 0 is asked about as "page
  // 1".
  veloui::redact_area_now(host, ui, 0, 10, 20, 30, 40, done);
  EXPECT_EQ(said[0], "confirm Redact this area on page 1?|Redaction permanently removes ");
  EXPECT_EQ(said[1], "refused Nothing was redacted|the model refused the redaction");
  EXPECT_EQ(host.last(), "redact area 0 10,20 30x40 0");
  EXPECT_EQ(result, 0);
  host.redaction_ok = true;

  said.clear();
  veloui::redact_selection_now(host, ui, done);
  // The selection is checked before the question, so the user is not asked to confirm something
  // that cannot be done.
  EXPECT_EQ(said, std::vector<std::string>{"refused Nothing was redacted|Redact Selected Text needs a live text selection"});
  host.selection = true;
  veloui::redact_selection_now(host, ui, done);
  EXPECT_EQ(said[1], "confirm Redact the selected text?|Redaction permanently removes ");
  EXPECT_EQ(host.last(), "redact selection 0");
  // Without a confirmation nothing is redacted.
  host.log.clear();
  // Both callbacks are empty. An absent confirm counts as a no, so a caller that forgets to set it
  // cannot remove content.
  veloui::RedactUi silent;
  veloui::redact_selection_now(host, silent, done);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(host.log.empty());

  // Marks: a refusal with and without a reason; a success is not reported.
  said.clear();
  host.selection = false;
  EXPECT_FALSE(veloui::redact_mark_selection(host, ui));
  EXPECT_EQ(said.back(), "refused Nothing was marked|Mark Selected Text needs a live text selection");
  host.mark_answer = {false, -1, -1, 0, "no text is selected"};
  EXPECT_FALSE(veloui::redact_mark_area(host, ui, 1, 1, 2, 3, 4));
  EXPECT_EQ(said.back(), "refused Nothing was marked|no text is selected");
  host.mark_answer = {true, 9, 1, 1, ""};
  said.clear();
  EXPECT_TRUE(veloui::redact_mark_area(host, ui, 1, 1, 2, 3, 4));
  EXPECT_TRUE(said.empty());

  // The answer is the number of marks removed, here the three set before the declined apply.
  EXPECT_EQ(veloui::remove_all_redaction_marks(host), 3);
  EXPECT_EQ(host.last(), "unmark -1");
  host.open = false;
  EXPECT_EQ(veloui::remove_all_redaction_marks(host), 0);
  EXPECT_FALSE(veloui::has_redaction_marks(host));
  EXPECT_FALSE(veloui::page_redactable(host, 0));
  EXPECT_FALSE(veloui::has_live_text_selection(host));
  host.open = true;
  host.marks = 2;
  host.selection = true;
  EXPECT_TRUE(veloui::has_redaction_marks(host));
  EXPECT_TRUE(veloui::page_redactable(host, 0));
  EXPECT_TRUE(veloui::has_live_text_selection(host));
}

TEST(Redaction, TheAreaToolAndTheScriptedRunner) {
  optest::ScriptedDialogs dialogs;
  optest::MarksHost host;
  optest::HostScope scope(&host);
  // No canvas to drag on: the alert, and the mode is back to none.
  veloui::set_redact_area_starter(nullptr);
  veloui::begin_redact_area(0, 1);
  // The mode must fall back to 0 when no drag can start, or a later drag would still be taken for
  // this command.
  EXPECT_EQ(veloui::redact_area_mode(), 0);
  EXPECT_EQ(optest::shown_text(dialogs.top()),
            "Velomark||Redact Area needs the page canvas: this build has no interaction controller, so there is "
            "nothing to drag a rectangle on.");
  dialogs.answer(velowin::DlgButton::primary);
  host.open = false;
  veloui::begin_redact_area(0, 2);
  EXPECT_EQ(optest::shown_text(dialogs.top()), "Velomark||Redact Area needs an open PDF document");
  dialogs.answer(velowin::DlgButton::primary);
  host.open = true;

  // With a canvas: one drag serves one command.
  int started = 0;
  // The starter counts its calls and always says that the drag began. It refers to a local
  // counter, so it is cleared again once the drags are done.
  veloui::set_redact_area_starter([&](bool) { return ++started > 0; });
  veloui::begin_redact_area(0, 1);
  EXPECT_EQ(started, 1);
  EXPECT_EQ(veloui::redact_area_mode(), 1);
  int result = -1;
  const veloui::RedactUi ui = veloui::redact_shell_ui(0);
  // Mode 1 turns the drag into a mark, which needs no confirmation, so the result is known at
  // once.
  veloui::redact_area_dragged(host, ui, 2, 10, 20, 30, 40, [&](bool ok) { result = ok; });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(host.last(), "mark area 2 10,20 30x40");
  // The first drag used up the mode, so the same rectangle does nothing now and reports false.
  veloui::redact_area_dragged(host, ui, 2, 10, 20, 30, 40, [&](bool ok) { result = ok; });
  EXPECT_EQ(result, 0);
  veloui::begin_redact_area(0, 2);
  // Mode 2 redacts directly, so this drag only opens the question, and the host is called after
  // Apply is pressed.
  veloui::redact_area_dragged(host, ui, 0, 1, 2, 3, 4, [&](bool ok) { result = ok; });
  EXPECT_EQ(optest::shown_text(dialogs.top()).substr(0, 46), "Velomark|Redact this area on page 1?|Redaction");
  EXPECT_EQ(n(dialogs.top().spec.ok_label), "Apply");
  dialogs.answer(velowin::DlgButton::primary);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(host.last(), "redact area 0 1,2 3x4 0");
  EXPECT_EQ(optest::shown_text(dialogs.top()), "Redaction complete||Redacted: 0 glyphs, 0 paths, 0 images, 0 annotations removed");
  veloui::set_redact_area_starter(nullptr);

  // The scripted runner: its lines on standard output, the outcome known at once.
  testing::internal::CaptureStdout();
  veloui::RedactSpec apply;
  apply.command = 1;
  // The apply command without marks prints its notice and returns false, so a script can tell it
  // from a real redaction.
  EXPECT_FALSE(veloui::run_redact_headless(apply));
  host.marks = 2;
  // The confirmation is printed and taken as given, since a scripted run has nobody to answer it.
  EXPECT_TRUE(veloui::run_redact_headless(apply));
  veloui::RedactSpec unmark;
  unmark.command = 2;
  host.marks = 0;
  // Removing marks when there are none returns false and prints nothing, so the expected output
  // below ends with the apply run.
  EXPECT_FALSE(veloui::run_redact_headless(unmark));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "VELO_REDACT notice: No redaction marks\nMark text or areas for redaction first.\n"
            "VELO_REDACT confirm: Apply 2 redactions?\nThis permanently removes the content under every redaction "
            "mark (text, images and drawings) and replaces it with a filled box. Metadata and file attachments are "
            "not touched. This cannot be undone after saving.\n"
            "VELO_REDACT notice: Redaction complete\nRedacted: 0 glyphs, 0 paths, 0 images, 0 annotations removed\n");
}
