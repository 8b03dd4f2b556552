// Digital signing in the real velomark under a virtual X server, driven by x_sign_document with
// VELO_SIGN_CREATE_ID and VELO_SIGN, the certificate store in the run's own XDG_DATA_HOME: the
// signed files judged by pdfsig and openssl, the open document left as it was, the ID's files
// private, no staged copy left behind; and the Digitally Sign card's dialog dump in both modes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/operations/window/xrun.h"
#include "common/signature_form.h"

using opsx::at;
using opsx::JsonValue;
using opsx::XRun;

namespace {

// Runs the program as a child process and judges what it leaves on disk: signed PDFs, state and
// dialog dumps, the certificate store. run_sign turns a scenario into environment variables and
// starts the run; the tests then read its status, log and files through XRun. Runs are chained by
// pointing a later one at the data folder of an earlier one, so the run that creates the ID has to
// come first. pdfsig and openssl_verdict give two separate readings of a signature. The name has a
// two-byte UTF-8 letter, so it also checks that non-ASCII text survives from the variable to the
// certificate.
const std::string kAna = "Ana P\xC3\xA9rez";

// GTEST_SKIP returns from the function it is expanded in, so this is a macro used in the test
// body: inside a helper function it would leave only the helper and the test would carry on. The
// do/while wrapper makes it one statement.
#define REQUIRE_SIGN_X()                                                                           \
  do {                                                                                             \
    for (const char* tool : {"xvfb-run", "pdfsig", "openssl", "python3"})                                     \
      if (!testshell::tool_exists(tool)) GTEST_SKIP() << "needs " << tool << " (scripts/setup.sh)"; \
  } while (0)

// A run of x_sign_document on `doc` with the store of `data` (the run's own when empty).
void run_sign(XRun& run, const std::string& doc, const std::string& data,
              std::vector<std::pair<std::string, std::string>> env) {
  // env is a copy, so the caller's list is not changed. The common variables go in front of the
  // caller's own, and the data folder, if given, comes last.
  env.insert(env.begin(), {{"VELO_OPEN_DOC", doc},
                           {"VELO_RUN_VERBS", "x_sign_document"},
                           {"VELO_QUIT_AFTER_MS", "1500"},
                           {"VELO_STATE_OUT", run.path("state.json")}});
  // A later run finds the ID an earlier one created only through this variable; its runtime
  // folder, dumps and log remain its own.
  if (!data.empty()) env.push_back({"XDG_DATA_HOME", data});
  run.go(env);
}

// The staged copies left in a run's runtime folder.
int staged_copies(const XRun& run) {
  int n = 0;
  // Looks at the top level of the run's folder only. rfind with position 0 can match only at the
  // start of the name, so it is a prefix test.
  for (const auto& e : std::filesystem::directory_iterator(run.dir))
    if (e.path().filename().string().rfind("velo-sign-", 0) == 0) ++n;
  return n;
}

// stderr is merged in, so when pdfsig cannot read the file its complaint is in the report the
// failed expectation prints.
std::string pdfsig(const std::string& file) { return testshell::capture("pdfsig " + testshell::q(file) + " 2>&1"); }

// openssl's judgement of a file's last signature, apart from poppler: the signed byte ranges
// verified against the PKCS#7 bytes, and the signer certificate's subject.
std::string openssl_verdict(const XRun& run, const std::string& file) {
  // Both files have fixed names in the run's folder, so another call for the same run overwrites
  // them.
  const std::string der = run.path("sig.der"), data = run.path("signed.bin");
  // ByteRange holds two offset and length pairs, and the gap between them is the hex signature in
  // angle brackets. With [0 1000 9000 500] the signed bytes are 0 to 999 and 9000 to 9499; bytes
  // 1000 to 8999 are the brackets and 7998 hex digits, which decode to 3999 bytes. Taking the last
  // match picks the ByteRange that stands last in the file.
  const std::string split =
      "import re,sys,binascii\n"
      "d=open(sys.argv[1],'rb').read()\n"
      "a,b,c,e=map(int,[m for m in re.finditer(rb'/ByteRange\\s*\\[\\s*(\\d+)\\s+(\\d+)\\s+(\\d+)\\s+(\\d+)',d)][-1].groups())\n"
      "open(sys.argv[3],'wb').write(d[a:a+b]+d[c:c+e])\n"
      "open(sys.argv[2],'wb').write(binascii.unhexlify(d[a+b:c].strip(b'<>')))\n";
  testshell::spit(run.path("split.py"), split);
  // The script's arguments are the PDF, then the signature's output, then the signed bytes.
  // -noverify leaves out the certificate chain, which a self-signed ID could not pass, while the
  // signature itself is still checked; -binary keeps openssl from converting line ends in the
  // content. The semicolon lets the subject be printed even when verification fails. The nameopt
  // flags keep the accented letter as UTF-8 and put a bare comma between the parts, the form the
  // test compares with.
  return testshell::capture("python3 " + testshell::q(run.path("split.py")) + " " + testshell::q(file) + " " +
                            testshell::q(der) + " " + testshell::q(data) + " && openssl cms -verify -binary -noverify " +
                            "-inform DER -in " + testshell::q(der) + " -content " + testshell::q(data) +
                            " -out /dev/null 2>&1; openssl pkcs7 -inform DER -in " + testshell::q(der) +
                            " -print_certs | openssl x509 -noout -subject -nameopt utf8,sep_comma_plus 2>&1");
}

}  // namespace

// A digital ID created by the script signs invisibly and into a field of the form given by its
// object number; a name the store does not have writes nothing. The open document stays
// unmodified and nothing staged remains.
TEST(DigitalSignX, ScriptedIdAndSignatures) {
  REQUIRE_SIGN_X();
  XRun first;
  const std::string form = first.path("form.pdf");
  testshell::spit(form, testpdf::signature_form());
  // Read before the program first opens the form, as the reference for the byte comparisons after
  // the runs.
  const std::string original = testshell::slurp(form);
  const std::string invisible = first.path("invisible.pdf");
  // One run both creates the ID and signs with it. The pieces of VELO_SIGN used here are the ID's
  // name, "invisible" or a field's object number, a text, and the path of the signed copy.
  run_sign(first, form, "",
           {{"VELO_SIGN_CREATE_ID", ";" + kAna + ";ana@example.org;30"},
            {"VELO_SIGN", ";" + kAna + ";invisible;Review;" + invisible}});
  // An assertion rather than an expectation, since the checks below read files that only a
  // completed run leaves.
  ASSERT_EQ(first.status, 0) << first.log;
  std::string report = pdfsig(invisible);
  EXPECT_NE(report.find("Signature is Valid."), std::string::npos) << report << first.log;
  EXPECT_NE(report.find("Signer Certificate Common Name: " + kAna), std::string::npos) << report;
  EXPECT_NE(report.find("Signature Field Name:"), std::string::npos) << report;
  const std::string verdict = openssl_verdict(first, invisible);
  EXPECT_NE(verdict.find("CMS Verification successful"), std::string::npos) << verdict;
  EXPECT_NE(verdict.find("subject=CN=" + kAna + ",emailAddress=ana@example.org"), std::string::npos) << verdict;
  const JsonValue state = opsx::read_json(first.path("state.json"));
  EXPECT_FALSE(at(state, "dirty").boolean);
  EXPECT_EQ(testshell::slurp(form), original);
  EXPECT_EQ(staged_copies(first), 0);
  const std::string store = first.path("data/velomark/certificates");
  // Counted so that a store without files cannot pass the permission check by giving the loop
  // nothing to look at.
  int id_files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(store)) {
    if (!e.is_regular_file()) continue;
    ++id_files;
    // The mode has to be exactly 0600: the mask keeps the owner, group and other bits, so 0640
    // fails as surely as 0644.
    EXPECT_EQ(e.status().permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << e.path();
  }
  EXPECT_GE(id_files, 2);  // the certificate and its key at least

  // The form's visible field "Signer" is object 5.
  XRun field;
  // The form and the certificate store both still lie in the first run's folder; only the signed
  // copy goes to this run's.
  run_sign(field, form, first.path("data"), {{"VELO_SIGN", ";" + kAna + ";5;Approval;" + field.path("field.pdf")}});
  ASSERT_EQ(field.status, 0) << field.log;
  report = pdfsig(field.path("field.pdf"));
  EXPECT_NE(report.find("Signature Field Name: Signer"), std::string::npos) << report;
  EXPECT_NE(report.find("Signature is Valid."), std::string::npos) << report;
  EXPECT_EQ(staged_copies(field), 0);

  // The program is expected to exit with 0 here too, so the refusal shows only in the absent
  // output file.
  XRun unknown;
  run_sign(unknown, form, first.path("data"), {{"VELO_SIGN", ";Nobody;invisible;;" + unknown.path("none.pdf")}});
  ASSERT_EQ(unknown.status, 0) << unknown.log;
  EXPECT_FALSE(std::filesystem::exists(unknown.path("none.pdf")));
  EXPECT_EQ(staged_copies(unknown), 0);
  // By now three runs have opened this same file, two of them signing from it.
  EXPECT_EQ(testshell::slurp(form), original);
}

// The card's dump: create mode over an empty store, sign mode with one ID; the staged copy goes
// away with the program even while the card is open.
TEST(DigitalSignX, TheCardsDialogDump) {
  REQUIRE_SIGN_X();
  XRun empty;
  // The file's name matters: the card's heading quotes it, and the expected title below spells out
  // form.pdf.
  const std::string form = empty.path("form.pdf");
  testshell::spit(form, testpdf::signature_form());
  // No signing variable is set, so the card is still open when the quit timer from run_sign ends
  // the program.
  run_sign(empty, form, "", {{"VELO_DIALOG_DUMP", empty.path("dialog.json")}});
  ASSERT_EQ(empty.status, 0) << empty.log;
  const JsonValue create = opsx::read_json(empty.path("dialog.json"));
  const std::vector<std::string> create_fields = opsx::dump_fields(create);
  const std::vector<std::string> create_buttons = opsx::dump_buttons(create);
  EXPECT_EQ(staged_copies(empty), 0);

  // This run only fills a store; the next one opens the card over it, with a runtime folder of its
  // own.
  XRun one;
  run_sign(one, form, one.path("data"),
           {{"VELO_SIGN_CREATE_ID", ";" + kAna + ";ana@example.org;30"}});
  ASSERT_EQ(one.status, 0) << one.log;
  XRun sign;
  run_sign(sign, form, one.path("data"), {{"VELO_DIALOG_DUMP", sign.path("dialog.json")}});
  ASSERT_EQ(sign.status, 0) << sign.log;
  const JsonValue signing = opsx::read_json(sign.path("dialog.json"));
  std::vector<std::string> sign_fields = opsx::dump_fields(signing);
  EXPECT_EQ(staged_copies(sign), 0);

  // Each field: id, kind, text, checked, enabled, hidden.
  const std::string title = "sign_title heading Digitally Sign \xE2\x80\x9C" "form.pdf\xE2\x80\x9D 0 1 0";
  // The last flag is 1 in both modes, because the form does declare a field. Hidden fields stay in
  // the dump with their text.
  const std::string no_field =
      "sign_no_field note This document declares no signature field, so the signature will be invisible: it signs "
      "the whole document without drawing on the page. 0 1 1";
  // This text and the next stop before the hidden flag, which the two lists append: "0" (shown) in
  // create mode, "1" (hidden) in sign mode.
  const std::string no_identity =
      "sign_no_identity note There is no digital ID in your certificate store. Create one to sign with \xE2\x80\x94 it "
      "is stored in your certificate store and never leaves this computer. 0 1 ";
  const std::string self_signed =
      "sign_self_signed note A digital ID you create yourself is SELF-SIGNED. The signature it makes is "
      "cryptographically sound and will show that the document has not changed, but Adobe Reader and Preview will "
      "say the signer's identity is unknown until the person receiving the file chooses to trust it. That is exactly "
      "what Acrobat's own self-signed digital IDs do. For a signature that is trusted automatically, you need a "
      "certificate from a certificate authority. 0 1 ";
  // These three close the list the same way in both modes. An empty text leaves two spaces in a
  // row, as in "sign_error error  0 1 0": no text, unchecked, enabled, shown.
  const std::vector<std::string> tail = {
      "sign_error error  0 1 0", "sign_divider separator  0 1 0",
      "sign_permanence note Signing writes a SIGNED COPY to a file you choose. This document is not changed, and "
      "Ctrl+Z does not undo a signature \xE2\x80\x94 the signed file is a file. 0 1 0"};
  // With an empty store the signing fields are hidden and the creation fields shown. Reading one
  // entry, "sign_create action Create Digital ID 0 0 0" is unchecked, disabled and shown. The
  // order of entries counts, since whole vectors are compared.
  std::vector<std::string> want_create = {title,
                                          "sign_identity combo  0 1 1",
                                          "sign_notice note  0 1 1",
                                          "sign_reason text  0 1 1",
                                          "sign_location text  0 1 1",
                                          "sign_field combo Invisibly (sign the document only) 0 1 1",
                                          no_field,
                                          "sign_ink combo No picture (name and date only) 0 0 1",
                                          "sign_draw_name check Name 1 0 1",
                                          "sign_draw_date check Date 1 0 1",
                                          "sign_create_link action Create a New Digital ID\xE2\x80\xA6 0 1 1",
                                          no_identity + "0",
                                          self_signed + "0",
                                          "sign_new_name text  0 1 0",
                                          "sign_new_email text  0 1 0",
                                          "sign_new_org text  0 1 0",
                                          "sign_back action Back 0 1 1",
                                          "sign_create action Create Digital ID 0 0 0"};
  want_create.insert(want_create.end(), tail.begin(), tail.end());
  EXPECT_EQ(at(create, "title").text, "Digitally Sign");
  EXPECT_EQ(create_fields, want_create);
  EXPECT_EQ(create_buttons, (std::vector<std::string>{"Sign\xE2\x80\xA6", "Cancel"}));
  EXPECT_FALSE(at(create, "primary_enabled").boolean);

  // Both modes dump the same fields and differ in flags and texts, so the sizes must agree.
  // Asserting it first also keeps the index 1 below in range.
  ASSERT_EQ(sign_fields.size(), want_create.size());
  // The ID's label ends with its expiry date in the short date form of the run's locale.
  EXPECT_EQ(sign_fields[1].rfind("sign_identity combo " + kAna + " (self-signed) \xC2\xB7 until ", 0), 0u) << sign_fields[1];
  // The expiry date changes from day to day, so once the label's start is checked the entry is
  // replaced by a fixed one that the whole-vector comparison can match.
  sign_fields[1] = "sign_identity combo ID 0 1 0";
  // The mirror of the create list: the signing fields are shown and the creation fields hidden.
  // Back is hidden in both, and the ink and drawing choices stay disabled in both, where the field
  // choice is the invisible one.
  std::vector<std::string> want_sign = {title,
                                        "sign_identity combo ID 0 1 0",
                                        "sign_notice note This is a self-signed digital ID. The signature will be "
                                        "cryptographically sound, but Adobe Reader and Preview will say the signer's "
                                        "identity is unknown until the person receiving the file chooses to trust "
                                        "it. Acrobat's own self-signed IDs behave the same way. 0 1 0",
                                        "sign_reason text  0 1 0",
                                        "sign_location text  0 1 0",
                                        "sign_field combo Invisibly (sign the document only) 0 1 0",
                                        no_field,
                                        "sign_ink combo No picture (name and date only) 0 0 0",
                                        "sign_draw_name check Name 1 0 0",
                                        "sign_draw_date check Date 1 0 0",
                                        "sign_create_link action Create a New Digital ID\xE2\x80\xA6 0 1 0",
                                        no_identity + "1",
                                        self_signed + "1",
                                        "sign_new_name text  0 1 1",
                                        "sign_new_email text  0 1 1",
                                        "sign_new_org text  0 1 1",
                                        "sign_back action Back 0 1 1",
                                        "sign_create action Create Digital ID 0 0 1"};
  want_sign.insert(want_sign.end(), tail.begin(), tail.end());
  EXPECT_EQ(sign_fields, want_sign);
  // The counterpart of the create-mode check: with an ID in the store the Sign button can be
  // pressed, over an empty one it cannot.
  EXPECT_TRUE(at(signing, "primary_enabled").boolean);
}
