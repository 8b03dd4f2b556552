// The Digitally Sign card (its two modes, the rules of what shows and what is enabled, the
// texts, the parameters it reports, an ID created in it) and the signing runner and scripted
// twins: the staged copy (private, exclusive, gone afterwards), the file names and reports, the
// parsers, and real signing into files judged by pdfsig and by the host's own verification, with
// a certificate store in a folder of the test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "host/host_marks.h"
#include "app/signatures/ui/digital_sign.h"
#include "app/signatures/ui/sign_card.h"
#include "common/scoped_env.h"
#include "common/signature_form.h"
#include "tests/app/operations/ops_fixture.h"

using optest::n;
using velo::signing::DigitalId;

namespace {

// Follows a signature from the card's form to a signed file. The card tests build a spec from
// shared sheet state, change its fields, let the update callback work out what shows, and turn the
// values into signing parameters. Other tests answer dialogs by script, or feed text settings
// through the parsers into signing without dialogs. Tests that need a real document use a rig that
// points the data and runtime folders into its own directory before it opens the file, so the
// store and the staged copies can be inspected there. Field changes take effect on visibility only
// after an update.
DigitalId make_id(const std::string& name, bool usable, bool self_signed, std::int64_t until = 0,
                  const std::string& note = "") {
  DigitalId id;
  // The id is the first character repeated 64 times, so "Test ID" becomes 64 times T. Names with
  // the same first character would share an id; the empty name gets zeros.
  id.id = std::string(64, name.empty() ? '0' : name[0]);
  id.name = name;
  id.usable = usable;
  id.self_signed = self_signed;
  id.valid_until = until;
  id.note = note;
  return id;
}

// The pointer leads into the vector itself, so tests can fill in a field through it. It stops
// being valid if the vector reallocates. An unknown id gives null, which the callers dereference
// unchecked, so a renamed field ends the test run.
velowin::DlgField* card_field(std::vector<velowin::DlgField>& fields, const char* id) {
  for (velowin::DlgField& f : fields)
    if (f.id == id) return &f;
  return nullptr;
}

// The ids of the fields that show.
std::string shown_ids(const std::vector<velowin::DlgField>& fields) {
  // Ids come in field order, each followed by a blank, which is why the expected strings end in
  // one. Comparing them checks the order on the card as well as what shows.
  std::string out;
  for (const velowin::DlgField& f : fields)
    if (!f.hidden) out += f.id + " ";
  return out;
}

std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> out;
  // With an error code a folder that cannot be read gives an empty list instead of an exception.
  // The names come in no fixed order.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  return out;
}

// A working host over a file, a certificate store and a staging folder of the test's own.
struct SigningRig {
  // The members are initialised in this order and depend on it: the folder's name first, then the
  // two variables built from it, and only then the host, which starts with both in place.
  std::string dir = testshell::temp_dir("velo-digsign");
  testenv::ScopedEnv data{"XDG_DATA_HOME", dir + "/data"};
  testenv::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir + "/run"};
  veloui::VeloDocumentHost host;
  // Declared after the host whose address it holds, so it is destroyed before the host is.
  optest::HostScope scope{&host};
  std::string path = dir + "/form.pdf";
  // The runtime folder has to exist before anything is staged, since staging into a missing folder
  // is an error. Open failures are reported with EXPECT because the fatal ASSERT forms cannot be
  // used in a constructor.
  explicit SigningRig(const std::string& bytes = testpdf::signature_form()) {
    ::mkdir((dir + "/run").c_str(), 0700);
    testshell::spit(path, bytes);
    std::string error;
    EXPECT_TRUE(host.open_file(path, &error)) << error;
  }
  // After a failure the folder stays on disk, so the files the test wrote can be looked at. This
  // body runs before the members are destroyed, so the host still exists while the folder goes.
  ~SigningRig() {
    if (!::testing::Test::HasFailure()) testshell::remove_dir(dir);
  }
  std::string pdfsig(const std::string& file) const {
    // Error output is joined to the report, so a failed check prints pdfsig's own complaint too.
    return testshell::capture("pdfsig " + testshell::q(file) + " 2>&1");
  }
};

}  // namespace

TEST(SignCard, AnEmptyStoreOpensInCreateMode) {
  veloui::SignSheetState state;
  state.info.document_name = "Contract.pdf";
  // The card shares this state with the caller; here it is a copy, so the local one plays no
  // further part.
  auto shared = std::make_shared<veloui::SignSheetState>(state);
  velowin::DlgSpec spec = veloui::pdf_sign_spec(shared);
  EXPECT_EQ(n(spec.title), "Digitally Sign");
  EXPECT_EQ(n(spec.ok_label), "Sign\u2026");
  EXPECT_EQ(n(spec.cancel_label), "Cancel");
  EXPECT_TRUE(spec.other_label.empty());
  // Preset to the opposite of what is expected, so the check below proves that update wrote it.
  bool primary = true;
  spec.update(spec.fields, &primary);
  EXPECT_FALSE(primary);
  EXPECT_EQ(shown_ids(spec.fields),
            "sign_title sign_no_identity sign_self_signed sign_new_name sign_new_email sign_new_org sign_create "
            "sign_error sign_divider sign_permanence ");
  // The literal is split after the quotation mark's bytes because a hex escape takes in every hex
  // digit that follows, and the C of Contract is one.
  EXPECT_EQ(n(card_field(spec.fields, "sign_title")->label), "Digitally Sign \xE2\x80\x9C" "Contract.pdf\xE2\x80\x9D");
  EXPECT_FALSE(card_field(spec.fields, "sign_create")->enabled);
  // Blanks alone do not make a name, so the button stays off until a real character is typed.
  card_field(spec.fields, "sign_new_name")->text = u" \t ";
  spec.update(spec.fields, &primary);
  EXPECT_FALSE(card_field(spec.fields, "sign_create")->enabled);
  card_field(spec.fields, "sign_new_name")->text = u"Ana";
  spec.update(spec.fields, &primary);
  EXPECT_TRUE(card_field(spec.fields, "sign_create")->enabled);
  // Back cannot leave create mode while there is no ID.
  spec.on_change("sign_back", spec.fields);
  // The press only changes the mode, if it may; the hidden flags are worked out by this update, so
  // checking before it would show the old state.
  spec.update(spec.fields, &primary);
  EXPECT_TRUE(card_field(spec.fields, "sign_back")->hidden);
  EXPECT_FALSE(card_field(spec.fields, "sign_new_name")->hidden);
}

TEST(SignCard, SignModeTextsRulesAndParameters) {
  testenv::ScopedEnv tz("TZ", "UTC");
  testenv::ScopedEnv locale("LC_ALL", "de_DE.UTF-8");
  // The C library keeps the time zone it has read, so it is told to take up the new TZ before the
  // card formats any date.
  tzset();
  veloui::SignSheetInfo info;
  info.document_name = "x.pdf";
  // One ID for each case: usable and self-signed, unusable with a reason, and usable without being
  // self-signed or named. Only the first has an end date, so only its label carries one.
  info.ids = {make_id("Test ID", true, true, 1924948800 /* 2030-12-31 12:00 UTC */),
              make_id("Old", false, false, 0, "this certificate expired"), make_id("", true, false)};
  veloui::SigField approval;
  approval.object = 41;
  approval.name = "Approval";
  // A named field is labelled by its name, so this page number does not appear in the text.
  approval.page = -1;
  veloui::SigField unnamed;
  unnamed.object = 57;
  // Pages count from 0 here and from 1 in the label, so 2 is shown as page 3.
  unnamed.page = 2;
  info.fields = {approval, unnamed};
  // Names and paths run in parallel. The card puts a choice without a picture ahead of them, so
  // choice 1 stands for entry 0.
  info.picture_names = {"Mine"};
  info.picture_paths = {"/lib/mine.png"};
  auto state = std::make_shared<veloui::SignSheetState>();
  state->info = info;
  // With IDs in the state the card opens in sign mode, without any press.
  velowin::DlgSpec spec = veloui::pdf_sign_spec(state);
  const velowin::DlgField* identity = card_field(spec.fields, "sign_identity");
  // An ID that cannot sign is still listed, so its reason can be shown when it is chosen.
  ASSERT_EQ(identity->options.size(), 3u);
  EXPECT_EQ(n(identity->options[0]), "Test ID (self-signed) \xC2\xB7 until 31.12.2030");
  EXPECT_EQ(n(identity->options[1]), "Old \xE2\x80\x94 cannot sign");
  EXPECT_EQ(n(identity->options[2]), "(unnamed)");
  const velowin::DlgField* where = card_field(spec.fields, "sign_field");
  // The invisible signature comes first, so choice k stands for entry k - 1 of the field list.
  ASSERT_EQ(where->options.size(), 3u);
  EXPECT_EQ(n(where->options[1]), "In \xE2\x80\x9C" "Approval\xE2\x80\x9D");
  EXPECT_EQ(n(where->options[2]), "In the document\xE2\x80\x99s signature field, page 3");
  bool primary = false;
  spec.update(spec.fields, &primary);
  EXPECT_TRUE(primary);
  EXPECT_EQ(shown_ids(spec.fields),
            "sign_title sign_identity sign_notice sign_reason sign_location sign_field sign_ink sign_draw_name "
            "sign_draw_date sign_create_link sign_error sign_divider sign_permanence ");
  // For a usable self-signed ID the notice is information only and leaves the main button on.
  EXPECT_FALSE(card_field(spec.fields, "sign_notice")->alert);
  // These choices show but stay off while the signature is invisible, as there is nowhere to draw
  // them.
  EXPECT_FALSE(card_field(spec.fields, "sign_ink")->enabled);
  EXPECT_FALSE(card_field(spec.fields, "sign_draw_name")->enabled);
  // The ID that cannot sign: its reason in the alert style, Sign… off.
  card_field(spec.fields, "sign_identity")->index = 1;
  spec.update(spec.fields, &primary);
  EXPECT_FALSE(primary);
  EXPECT_TRUE(card_field(spec.fields, "sign_notice")->alert);
  // The note is set into the sentence and the full stop added there, so notes are written without
  // one.
  EXPECT_EQ(n(card_field(spec.fields, "sign_notice")->label), "This digital ID cannot sign: this certificate expired.");
  // An ID that is neither: no notice at all.
  card_field(spec.fields, "sign_identity")->index = 2;
  spec.update(spec.fields, &primary);
  EXPECT_TRUE(card_field(spec.fields, "sign_notice")->hidden);
  // A field chosen: the picture and both lines can be used.
  card_field(spec.fields, "sign_field")->index = 2;
  // Choice 2 is the field with object 57, which the parameters below must report.
  spec.update(spec.fields, &primary);
  EXPECT_TRUE(card_field(spec.fields, "sign_ink")->enabled);
  EXPECT_TRUE(card_field(spec.fields, "sign_draw_date")->enabled);

  velowin::DlgValues values;
  // A copy of the fields: the changes below stay in the values and leave the card's own fields
  // alone.
  values.fields = spec.fields;
  // Back to the first ID, since the notice checks above left the unnamed one chosen.
  card_field(values.fields, "sign_identity")->index = 0;
  card_field(values.fields, "sign_reason")->text = u"  Review\n";
  card_field(values.fields, "sign_location")->text = u"\tRome ";
  card_field(values.fields, "sign_ink")->index = 1;
  card_field(values.fields, "sign_draw_name")->checked = false;
  veloui::SignParams p = veloui::sign_params_from_values(values, info);
  EXPECT_EQ(p.identity, info.ids[0].id);
  EXPECT_EQ(p.reason, "Review");
  EXPECT_EQ(p.location, "Rome");
  // Choice 2 leads to entry 1 of the list, and what is reported is that entry's object number, not
  // its position.
  EXPECT_EQ(p.field_object, 57);
  EXPECT_EQ(p.picture, "/lib/mine.png");
  EXPECT_FALSE(p.draw_name);
  EXPECT_TRUE(p.draw_date);
  // Invisibly again: the field's choices are ignored.
  card_field(values.fields, "sign_field")->index = 0;
  p = veloui::sign_params_from_values(values, info);
  EXPECT_EQ(p.field_object, 0);
  EXPECT_TRUE(p.picture.empty());
  // The name box is still unchecked in the values, yet both lines come back on: for an invisible
  // signature the defaults are reported, not the boxes.
  EXPECT_TRUE(p.draw_name && p.draw_date);
  // Out-of-range choices.
  p = veloui::make_sign_params(info, 7, 9, 1, "", "", false, false);
  // Three IDs and three places were on offer, so 7 and 9 point past both lists. They give no
  // identity and the invisible signature instead of reading beyond the end.
  EXPECT_TRUE(p.identity.empty());
  EXPECT_EQ(p.field_object, 0);

  // Without fields: "Show it" offers only the invisible signature, and says why.
  state->info.fields.clear();
  // The options are filled in when the spec is built, so a new one is needed to see the emptied
  // list. No update is run, which means the explanation already shows as the card opens.
  velowin::DlgSpec bare = veloui::pdf_sign_spec(state);
  EXPECT_FALSE(card_field(bare.fields, "sign_field")->enabled);
  EXPECT_FALSE(card_field(bare.fields, "sign_no_field")->hidden);
  EXPECT_EQ(card_field(bare.fields, "sign_field")->options.size(), 1u);
  // A time of 0 stands for no date and gives no text, which keeps the "until" part out of such
  // labels.
  EXPECT_EQ(veloui::short_date_of(0), "");
}

// An ID made in the card is selected, signs with its name, and is in the list the card hands
// back; a failed creation stays in create mode with its reason until the next attempt.
TEST(SignCard, CreatingADigitalIdInTheCard) {
  SigningRig rig;
  veloui::SignSheetInfo info;
  std::string error;
  DigitalId first;
  ASSERT_TRUE(rig.host.create_digital_id("First", "", "", 30, &first, &error, "")) << error;
  // Read back through the host, so the card starts with the list as the store really holds it.
  ASSERT_TRUE(rig.host.list_digital_ids(&info.ids, &error, ""));
  optest::ScriptedDialogs dialogs;
  int calls = 0;
  veloui::SignParams got;
  std::vector<DigitalId> final_ids;
  // The callback keeps references to the locals above, so they have to outlive the card. Counting
  // its calls shows both a missing answer and a double one.
  veloui::pdf_sign_dialog_async(0, info, [&](bool ok, const veloui::SignParams& p, const std::vector<DigitalId>& ids) {
    ++calls;
    EXPECT_TRUE(ok);
    got = p;
    final_ids = ids;
  });
  // Back shows this time, unlike on an empty store, because there is an ID to return to.
  dialogs.press("sign_create_link");
  EXPECT_FALSE(dialogs.field("sign_back")->hidden);
  EXPECT_FALSE(dialogs.top().primary_enabled);
  // The name is still empty here. The press reaches the creation step, which does its own check
  // for a name rather than counting on the button's state.
  dialogs.press("sign_create");
  EXPECT_EQ(n(dialogs.field("sign_error")->label), "A digital ID needs a name.");
  dialogs.set_text("sign_new_name", "  Bea Rossi ");
  dialogs.set_text("sign_new_email", "bea@example.org");
  dialogs.press("sign_create");
  EXPECT_EQ(n(dialogs.field("sign_error")->label), "");
  EXPECT_TRUE(dialogs.field("sign_new_name")->hidden);
  const velowin::DlgField* identity = dialogs.field("sign_identity");
  ASSERT_EQ(identity->options.size(), 2u);
  // Searching backwards from position 0 makes this a test of the beginning only; the rest of the
  // label holds a date that changes with the day.
  EXPECT_EQ(n(identity->options[std::size_t(identity->index)]).rfind("Bea Rossi (self-signed)", 0), 0u);
  EXPECT_NE(n(dialogs.field("sign_notice")->label).find("self-signed digital ID"), std::string::npos);
  EXPECT_TRUE(dialogs.top().primary_enabled);
  dialogs.answer(velowin::DlgButton::primary);
  ASSERT_EQ(calls, 1);
  // The list from before the card lacks the new ID. The signer's name is looked up by identity in
  // this list, so the one handed back has to replace it first.
  info.ids = final_ids;
  EXPECT_EQ(veloui::signer_name_of(info, got), "Bea Rossi");

  // A store the host refuses: the reason in the error line, create mode kept, Back keeps it.
  info.store = "../elsewhere";
  veloui::pdf_sign_dialog_async(0, info, [&](bool ok, const veloui::SignParams&, const std::vector<DigitalId>&) {
    ++calls;
    EXPECT_FALSE(ok);
  });
  dialogs.press("sign_create_link");
  dialogs.set_text("sign_new_name", "Cleo");
  dialogs.press("sign_create");
  // Only kept and compared, since the wording belongs to the host.
  const std::string reason = n(dialogs.field("sign_error")->label);
  EXPECT_FALSE(reason.empty());
  EXPECT_FALSE(dialogs.field("sign_new_name")->hidden);
  dialogs.press("sign_back");
  EXPECT_TRUE(dialogs.field("sign_new_name")->hidden);
  // Leaving create mode does not clear the reason; a later attempt does, as the first card showed.
  EXPECT_EQ(n(dialogs.field("sign_error")->label), reason);
  // Closing still calls back, with false, so whoever opened the card learns that it is gone.
  dialogs.answer(velowin::DlgButton::close);
  EXPECT_EQ(calls, 2);
}

TEST(DigitalSign, NamesReportsAndMessages) {
  struct Name {
    const char* document;
    const char* want;
  };
  // The .pdf ending goes before the suffix is added, while an inner .tar stays. A leading dot
  // starts no extension, so .hidden is kept whole, and a document without a name gets Untitled.
  for (const Name& c : {Name{"Contract.pdf", "Contract (signed).pdf"}, Name{"archive.tar.pdf", "archive.tar (signed).pdf"},
                        Name{".hidden", ".hidden (signed).pdf"}, Name{"", "Untitled (signed).pdf"},
                        Name{"plain", "plain (signed).pdf"}})
    EXPECT_EQ(veloui::signed_copy_name(c.document), c.want) << c.document;

  veloui::SignatureVerdictRow valid, unknown, modified;
  valid.status = "valid";
  valid.summary = "The signature is valid.";
  unknown.status = "unknown-signer";
  unknown.summary = "The document is unchanged; the signer is not trusted here.";
  // Left without a summary; only the status decides between the two headings.
  modified.status = "modified";
  veloui::SignResultText t = veloui::describe_signing_result("a.pdf", {valid});
  EXPECT_EQ(t.heading, "Signed \xE2\x80\x9C" "a.pdf\xE2\x80\x9D");
  EXPECT_EQ(t.body, "Checked back on the file just written: The signature is valid.");
  EXPECT_TRUE(t.checked_out) << "reported without the warning sign";
  // A signer unknown on this machine still counts as checked out, with a paragraph to explain it,
  // because a self-signed ID has nobody to vouch for it. The second paragraph comes from there
  // being two rows.
  t = veloui::describe_signing_result("a.pdf", {valid, unknown});
  EXPECT_EQ(t.heading, "Signed \xE2\x80\x9C" "a.pdf\xE2\x80\x9D");
  EXPECT_TRUE(t.checked_out);
  EXPECT_NE(t.body.find("\n\nThat is the expected result for a self-signed digital ID"), std::string::npos);
  EXPECT_NE(t.body.find("\n\nThis document now carries 2 signatures; the earlier ones still cover the bytes they signed."),
            std::string::npos);
  // No rows at all count as a failed check, so a file in which no signature can be found again is
  // not reported as signed.
  t = veloui::describe_signing_result("a.pdf", {});
  EXPECT_EQ(t.heading, "\xE2\x80\x9C" "a.pdf\xE2\x80\x9D was written, but its signature did not check out");
  EXPECT_EQ(t.body, "The signature was written and read back.");
  EXPECT_FALSE(t.checked_out);
  t = veloui::describe_signing_result("a.pdf", {modified});
  EXPECT_NE(t.heading.find("did not check out"), std::string::npos);
  EXPECT_FALSE(t.checked_out);

  EXPECT_EQ(veloui::not_prepared_message("why"),
            "This document could not be prepared for signing, so nothing was signed. why");
  EXPECT_EQ(veloui::not_signed_message("out.pdf", "why"),
            "The document was NOT signed, and \xE2\x80\x9C" "out.pdf\xE2\x80\x9D was not changed. why");
  const std::string date = veloui::signature_date_text();
  // Only the beginning is fixed; the next check asks for something after the date without saying
  // what.
  EXPECT_EQ(date.rfind(veloui::today_short_date(), 0), 0u) << date;
  EXPECT_GT(date.size(), veloui::today_short_date().size()) << date;
}

TEST(DigitalSign, TheScriptedGrammars) {
  struct Create {
    const char* value;
    bool ok;
    const char* store;
    const char* name;
    int days;
    const char* error;
  };
  const char* four = "VELO_SIGN_CREATE_ID wants four fields: store;CN;email;days";
  const char* days = "VELO_SIGN_CREATE_ID: 'days' must be a positive number of days";
  // Empty days mean 1825, five years of 365. A plus sign is accepted, but zero, negative numbers,
  // trailing letters and hex are not. The last row is too large for a 32-bit int and must be
  // refused, not wrapped round.
  const Create creates[] = {{";Test ID;;", true, "", "Test ID", 1825, ""},
                            {"MY; Ana P\xC3\xA9rez ;ana@example.org;+30", true, "MY", "Ana P\xC3\xA9rez", 30, ""},
                            {";a;b", false, "", "", 0, four},
                            {"; \t;;", false, "", "", 0, "A digital ID needs a name."},
                            {";a;;0", false, "", "", 0, days},
                            {";a;;-3", false, "", "", 0, days},
                            {";a;;12x", false, "", "", 0, days},
                            {";a;;0x10", false, "", "", 0, days},
                            {";a;;99999999999", false, "", "", 0, days}};
  for (const Create& c : creates) {
    veloui::ScriptedDigitalId r;
    // Set to a value no parse can produce, so a failed parse that had already written the days
    // would be noticed.
    r.days = -1;
    // Success has to clear the message, so it starts out filled; the rows that parse expect it
    // empty.
    std::string error = "unset";
    EXPECT_EQ(veloui::parse_sign_create_id_env(c.value, &r, &error), c.ok) << c.value;
    EXPECT_EQ(error, c.error) << c.value;
    if (!c.ok) {
      EXPECT_EQ(r.days, -1) << "filled on failure: " << c.value;
      continue;
    }
    EXPECT_EQ(r.store, c.store);
    EXPECT_EQ(r.common_name, c.name);
    EXPECT_EQ(r.days, c.days);
  }
  struct Sign {
    const char* value;
    bool ok;
    int field;
    const char* out;
    const char* error;
  };
  const char* third = "VELO_SIGN: the third field is 'invisible' or a positive /Sig object number";
  // An empty third field means the same as invisible, and the word is matched with its case. The
  // output path loses the blanks around it. The row with four fields shows that the count is
  // checked, so an empty reason still needs its semicolon.
  const Sign signs[] = {{";Ana;invisible;Review;OUT", true, 0, "OUT", ""},
                        {";Ana;;;/tmp/o.pdf ", true, 0, "/tmp/o.pdf", ""},
                        {";Ana;12;;o.pdf", true, 12, "o.pdf", ""},
                        {";Ana;Invisible;;o.pdf", false, 0, "", third},
                        {";Ana;-4;;o.pdf", false, 0, "", third},
                        {";Ana;invisible;/tmp/o.pdf", false, 0, "",
                         "VELO_SIGN wants five fields: store;identityCN;fieldObject|invisible;reason;out"},
                        {"; ;invisible;;o.pdf", false, 0, "", "VELO_SIGN: the identity's common name is required"},
                        {";Ana;invisible;;", false, 0, "", "VELO_SIGN: the output path is required"}};
  for (const Sign& c : signs) {
    veloui::ScriptedSign r;
    std::string error = "unset";
    EXPECT_EQ(veloui::parse_sign_env(c.value, &r, &error), c.ok) << c.value;
    EXPECT_EQ(error, c.error) << c.value;
    if (!c.ok) continue;
    EXPECT_EQ(r.field_object, c.field) << c.value;
    EXPECT_EQ(r.out, c.out) << c.value;
  }
  // The number of parts is one more than the number of semicolons, even for an empty text. The
  // parsers rely on this to count fields whose last one is empty.
  EXPECT_EQ(veloui::split_semicolons(""), std::vector<std::string>{""});
  EXPECT_EQ(veloui::split_semicolons("a;"), (std::vector<std::string>{"a", ""}));
}

// The staged copy: in the runtime folder (the temporary folder without one), a new file of a
// random name readable by its owner alone, holding the document as it stands, gone with its
// record; a folder that cannot take it is a reason, not a file elsewhere.
TEST(DigitalSign, TheStagedCopyIsPrivateAndGoesAway) {
  SigningRig rig;
  const std::string run = rig.dir + "/run";
  std::string error;
  std::string a = veloui::stage_document_for_signing(&error);
  // Staged a second time while the first copy exists, so a name built from the document alone
  // would clash.
  std::string b = veloui::stage_document_for_signing(&error);
  ASSERT_FALSE(a.empty()) << error;
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind(run + "/velo-sign-", 0), 0u) << a;
  EXPECT_EQ(a.substr(a.size() - 4), ".pdf");
  struct stat st {};
  // Unlike stat, lstat does not follow links, so a symbolic link in the file's place would fail
  // the next check.
  ASSERT_EQ(::lstat(a.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string bytes;
  // Compared with what the host produces for signing, not with the file on disk.
  ASSERT_TRUE(rig.host.save_for_signing(&bytes, &error));
  EXPECT_EQ(testshell::slurp(a), bytes);
  { veloui::StagedCopy gone(a); }
  { veloui::StagedCopy gone(b); }
  // Each copy was handed to a record in a block of its own, and the end of that block removed the
  // file.
  EXPECT_TRUE(files_in(run).empty());
  {
    testenv::ScopedEnv no_runtime("XDG_RUNTIME_DIR", std::nullopt);
    // With no runtime folder set, TMPDIR decides; it points at the rig's folder so the copy can be
    // found there.
    testenv::ScopedEnv tmp("TMPDIR", rig.dir);
    const std::string c = veloui::stage_document_for_signing(&error);
    EXPECT_EQ(c.rfind(rig.dir + "/velo-sign-", 0), 0u) << c;
    // It needs a name to live until the end of the block; an unnamed record would be destroyed on
    // the spot.
    veloui::StagedCopy gone(c);
  }
  {
    // A runtime folder that is set but missing does not lead to the temporary folder; that is used
    // only when the variable is absent.
    testenv::ScopedEnv missing("XDG_RUNTIME_DIR", rig.dir + "/no-such-folder");
    EXPECT_TRUE(veloui::stage_document_for_signing(&error).empty());
    EXPECT_EQ(error, "the staged file could not be written");
  }
  rig.host.close_document();
  EXPECT_TRUE(veloui::stage_document_for_signing(&error).empty());
  EXPECT_FALSE(error.empty());
}

// Scripted signing on a form with two signature fields: invisibly, into the field of an object
// number, a field that is not there and a name that is not in the store write nothing; the open
// document stays as it was and no staged copy is left.
TEST(DigitalSign, SigningWithoutDialogs) {
  if (!testshell::tool_exists("pdfsig")) GTEST_SKIP() << "needs pdfsig (poppler-utils)";
  SigningRig rig;
  std::string error;
  veloui::ScriptedDigitalId id;
  ASSERT_TRUE(veloui::parse_sign_create_id_env(";Ana P\xC3\xA9rez;ana@example.org;30", &id, &error));
  // The store is created under XDG_DATA_HOME, which the rig has pointed into its own folder, so
  // the walk below finds the files there.
  ASSERT_TRUE(veloui::create_digital_id_headless(id, &error)) << error;
  int id_files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(rig.dir + "/data")) {
    if (!entry.is_regular_file()) continue;
    ++id_files;
    // The type bits are already left out of permissions; the mask keeps the nine access bits,
    // which must be read and write for the owner and nothing more.
    EXPECT_EQ(std::filesystem::status(entry.path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << entry.path();
  }
  // Without this count the loop would pass on a folder with no files in it.
  EXPECT_GE(id_files, 1);
  const std::vector<veloui::SigField> fields = rig.host.signature_fields(rig.path);
  ASSERT_FALSE(fields.empty());
  // Taken before any signing, for the comparison at the end.
  const std::string original = testshell::slurp(rig.path);

  veloui::ScriptedSign sign;
  ASSERT_TRUE(veloui::parse_sign_env(";Ana P\xC3\xA9rez;invisible;Review;" + rig.dir + "/inv.pdf", &sign, &error));
  ASSERT_TRUE(veloui::run_sign_headless(sign, &error)) << error;
  std::string report = rig.pdfsig(rig.dir + "/inv.pdf");
  EXPECT_NE(report.find("Signature is Valid."), std::string::npos) << report;
  EXPECT_NE(report.find("Common Name: Ana P\xC3\xA9rez"), std::string::npos) << report;

  // The number is taken from the document itself, so the test does not depend on how the form
  // numbers its objects.
  sign.field_object = fields[0].object;
  sign.out = rig.dir + "/field.pdf";
  ASSERT_TRUE(veloui::run_sign_headless(sign, &error)) << error;
  const std::vector<veloui::SignatureVerdictRow> rows = rig.host.verify_signatures(sign.out);
  // One row and not two, because each run starts from the open document; the signature in the
  // earlier output is not carried over.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].field_name, fields[0].name);
  EXPECT_EQ(rows[0].signer, "Ana P\xC3\xA9rez");
  report = rig.pdfsig(sign.out);
  EXPECT_NE(report.find("Signature Field Name: " + fields[0].name), std::string::npos) << report;

  sign.field_object = 12;
  sign.out = rig.dir + "/none.pdf";
  EXPECT_FALSE(veloui::run_sign_headless(sign, &error));
  EXPECT_EQ(error, "VELO_SIGN: this document declares no empty /Sig field with object 12");
  // Set back to invisible, so that the name is the only thing left to refuse.
  sign.field_object = 0;
  // The same name in lower case: identities are matched with their case, unlike font families.
  sign.identity_cn = "ana p\xC3\xA9rez";
  EXPECT_FALSE(veloui::run_sign_headless(sign, &error));
  EXPECT_EQ(error, "VELO_SIGN: no identity named \"ana p\xC3\xA9rez\" in that certificate store");
  // The output path is the same for both refusals, so one look covers them.
  EXPECT_NE(::access(sign.out.c_str(), F_OK), 0);

  EXPECT_FALSE(rig.host.is_modified());
  EXPECT_EQ(testshell::slurp(rig.path), original);
  EXPECT_TRUE(files_in(rig.dir + "/run").empty());
}

// The interactive runner up to the Save dialog, which a program without a window layer cannot
// show: the card lists the store's IDs, the file's fields and the library's pictures, and the
// staged copy is gone once the card is done with, whichever way it closes.
TEST(DigitalSign, TheRunnerGathersAndCleansUp) {
  SigningRig rig;
  optest::ScriptedDialogs dialogs;
  std::string error;
  DigitalId made;
  ASSERT_TRUE(rig.host.create_digital_id("Dora", "", "", 30, &made, &error, "")) << error;
  // Closing gives up at the card; the main button goes on to the Save dialog, which cannot appear
  // here. Both must end in false, with the same cleaning up.
  for (const velowin::DlgButton button : {velowin::DlgButton::close, velowin::DlgButton::primary}) {
    int calls = 0;
    // Starts as true so that the expected false has to come from the callback.
    bool result = true;
    veloui::run_sign_document_async(0, [&](bool ok) {
      ++calls;
      result = ok;
    });
    // It also shows on the second pass that the first card left the list when it was answered.
    ASSERT_EQ(dialogs.shown.size(), 1u);
    // The copy is made before the card is answered and has to stay while the card is open.
    EXPECT_EQ(files_in(rig.dir + "/run").size(), 1u);
    const velowin::DlgField* identity = dialogs.field("sign_identity");
    ASSERT_EQ(identity->options.size(), 1u);
    EXPECT_EQ(n(identity->options[0]).rfind("Dora (self-signed)", 0), 0u);
    // One more than the form's fields, for the invisible signature at the top.
    EXPECT_EQ(dialogs.field("sign_field")->options.size(), rig.host.signature_fields(rig.path).size() + 1);
    EXPECT_EQ(n(dialogs.field("sign_title")->label), "Digitally Sign \xE2\x80\x9C" "form.pdf\xE2\x80\x9D");
    dialogs.answer(button);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(result);
    EXPECT_TRUE(files_in(rig.dir + "/run").empty());
  }
  // No document: the alert, nothing staged.
  rig.host.close_document();
  // No callback is passed, so the alert is the only place where the outcome can be seen.
  veloui::run_sign_document_async(0, {});
  EXPECT_EQ(n(dialogs.top().spec.informative), "This PDF document is not open, so there is nothing to sign.");
  EXPECT_EQ(n(dialogs.top().spec.title), "The document was not signed");
}
