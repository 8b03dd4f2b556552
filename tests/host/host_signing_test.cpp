// The working host's signing families: digital IDs of a store of the test's own (XDG_DATA_HOME
// in a temporary folder), the empty signature fields of a file, signing into one of them with
// the signing record passed through, verification rows and the signature JSON. They answer the
// same without a document.
#include <memory>
#include <string>
#include <vector>

#include "common/scoped_env.h"
#include "edit/signatures/sig_test_util.h"
#include "host_fixture.h"

namespace {

using veloui::VeloDocumentHost;

// Every test here works on an ID store under the fixture's own folder, so a count such as "one ID
// listed" depends only on what that test created.
class HostSigning : public hosttest::HostTest {
 protected:
  // The base set-up comes first because the path is built from its dir. The variable has to be in
  // place before a test makes or lists IDs.
  void SetUp() override {
    HostTest::SetUp();
    data_home = std::make_unique<testenv::ScopedEnv>("XDG_DATA_HOME", dir + "/data");
  }
  // Undoes SetUp in reverse: the override goes before the base class tears down its part.
  void TearDown() override {
    data_home.reset();
    HostTest::TearDown();
  }
  // Uses EXPECT because the ASSERT macros return without a value and can't be used in a function
  // that returns one. After a failure the test therefore goes on with a default ID.
  velo::signing::DigitalId make_id(VeloDocumentHost& host, const std::string& name) {
    velo::signing::DigitalId id;
    std::string err;
    EXPECT_TRUE(host.create_digital_id(name, "jo@example.org", "Velo", 30, &id, &err, "")) << err;
    return id;
  }
  std::unique_ptr<testenv::ScopedEnv> data_home;
};

TEST_F(HostSigning, DigitalIdsAreMadeAndListedWithoutADocument) {
  VeloDocumentHost host;
  // Three filler entries go in, so a call that only appended would leave the list non-empty.
  std::vector<velo::signing::DigitalId> ids(3);
  std::string err;
  ASSERT_TRUE(host.list_digital_ids(&ids, &err, "")) << err;
  EXPECT_TRUE(ids.empty()) << "the list is built anew";

  velo::signing::DigitalId id;
  ASSERT_TRUE(host.create_digital_id("Jo Example", "jo@example.org", "Velo", 0, &id, &err, "")) << err;
  EXPECT_EQ(id.name, "Jo Example");
  EXPECT_EQ(id.issuer, "Jo Example");
  EXPECT_EQ(id.email, "jo@example.org");
  EXPECT_EQ(id.id.size(), 64u);
  EXPECT_TRUE(id.self_signed);
  EXPECT_TRUE(id.usable) << id.note;
  // 86400 seconds is one day. With the 600 second tolerance a span from 85800 to 87000 passes,
  // while a literal 0 days would fail.
  EXPECT_NEAR(double(id.valid_until - id.valid_from), 86400.0, 600.0) << "0 days count as one";

  // The marker name shows that a refused creation leaves the caller's ID alone. The error text is
  // cleared first, so finding text afterwards proves this call set it.
  velo::signing::DigitalId untouched;
  untouched.name = "kept";
  err.clear();
  EXPECT_FALSE(host.create_digital_id("Too Long", "", "", 10951, &untouched, &err, ""));
  EXPECT_EQ(untouched.name, "kept");
  EXPECT_FALSE(err.empty());

  ASSERT_TRUE(host.list_digital_ids(&ids, &err, "")) << err;
  // Still one entry, so the refused creation above stored nothing.
  ASSERT_EQ(ids.size(), 1u) << "the empty name is the personal store";
  EXPECT_EQ(ids[0].id, id.id);
  ASSERT_TRUE(host.list_digital_ids(&ids, &err, "MY")) << err;
  EXPECT_EQ(ids.size(), 1u);
  // A store nobody has filled is listed successfully as empty; it is not an error.
  ASSERT_TRUE(host.list_digital_ids(&ids, &err, "Other")) << err;
  EXPECT_TRUE(ids.empty());

  // Store names pass to the store unchanged; it refuses a name that would leave its folder.
  ids.assign(2, {});
  err.clear();
  EXPECT_FALSE(host.list_digital_ids(&ids, &err, "../escape"));
  EXPECT_FALSE(err.empty());
  EXPECT_EQ(ids.size(), 2u) << "untouched on failure";
  EXPECT_FALSE(host.create_digital_id("Elsewhere", "", "", 5, nullptr, &err, "../escape"));
}

TEST_F(HostSigning, SigningGoesIntoAnEmptyFieldAndVerifiesIntoRows) {
  VeloDocumentHost host;
  const velo::signing::DigitalId id = make_id(host, "Jo Example");
  const std::string input = file("form.pdf", sigtest::form_fixture());
  const std::string before = hosttest::read_bytes(input);

  std::vector<velo::signing::SignatureField> fields = host.signature_fields(input);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_TRUE(host.signature_fields(dir + "/missing.pdf").empty());
  // The order of the fields isn't assumed. The reference points into the vector, so it must not be
  // used once fields is assigned again further down.
  const velo::signing::SignatureField& approver = fields[0].name == "Approver" ? fields[0] : fields[1];
  EXPECT_EQ(approver.object, 5);
  EXPECT_EQ(approver.page, 0);
  EXPECT_TRUE(approver.has_area);

  std::string err;
  velo::signing::SignOptions options;
  options.signer_name = "Jo";
  options.field_object = approver.object;
  const std::string output = dir + "/signed.pdf";
  // The field is chosen but the ID is not, so the call stops with its own message and creates no
  // output.
  EXPECT_FALSE(host.sign_document(input, output, options, &err));
  EXPECT_EQ(err, "No digital ID was chosen.");
  EXPECT_FALSE(testshell::read_file(output, &err)) << "nothing written";

  options.id = id.id;
  options.reason = "Approved";
  options.location = "Turin";
  options.contact = "jo@example.org";
  options.line1 = "Jo Example";
  options.line2 = "approver";
  ASSERT_TRUE(host.sign_document(input, output, options, &err)) << err;
  EXPECT_EQ(hosttest::read_bytes(input), before) << "the input is never changed";

  const std::vector<veloui::SignatureVerdictRow> rows = host.verify_signatures(output);
  ASSERT_EQ(rows.size(), 1u);
  // The signer is an ID the test issued to itself, which gives this status; the rest of the row is
  // filled in all the same.
  EXPECT_EQ(rows[0].status, "unknown-signer") << rows[0].summary;
  // signer comes from the ID and name from the signer_name option, which is why the two texts
  // differ.
  EXPECT_EQ(rows[0].signer, "Jo Example");
  EXPECT_EQ(rows[0].name, "Jo");
  EXPECT_EQ(rows[0].reason, "Approved");
  EXPECT_EQ(rows[0].location, "Turin");
  EXPECT_EQ(rows[0].field_name, "Approver");
  EXPECT_EQ(rows[0].page, 0);
  EXPECT_TRUE(rows[0].covers_whole_file);
  EXPECT_EQ(rows[0].bytes_after_range, 0);
  EXPECT_GT(rows[0].signing_time, 0);
  fields = host.signature_fields(output);
  ASSERT_EQ(fields.size(), 1u) << "the signed field is no longer empty";
  EXPECT_EQ(fields[0].name, "Parent.Witness");

  // Bytes appended after the signed range: the row says how many.
  const std::string appended = file("appended.pdf", hosttest::read_bytes(output) + "% trailing\n");
  const std::vector<veloui::SignatureVerdictRow> later = host.verify_signatures(appended);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_FALSE(later[0].covers_whole_file);
  // "% trailing" is 10 characters and the line break makes 11.
  EXPECT_EQ(later[0].bytes_after_range, 11);
  EXPECT_TRUE(host.verify_signatures(dir + "/missing.pdf").empty());

  // Unlike the calls that take a path, this one reports on the open document, so its answer
  // changes after open_file.
  EXPECT_EQ(host.signatures_json(), "{}") << "no document";
  ASSERT_TRUE(host.open_file(output, &err)) << err;
  const std::string json = host.signatures_json();
  EXPECT_NE(json.find("\"count\":1"), std::string::npos) << json;
}

TEST(HostSigningNoDocument, FileOperationsAnswerWithoutADocumentAndRefuseBadFiles) {
  VeloDocumentHost host;
  std::string err;
  velo::signing::SignOptions options;
  // A non-empty ID rules out the "No digital ID was chosen." refusal, leaving the unreadable input
  // as the reported cause.
  options.id = std::string(64, 'a');
  EXPECT_FALSE(host.sign_document("/nonexistent/in.pdf", "/nonexistent/out.pdf", options, &err));
  // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
  // system's wording free.
  EXPECT_EQ(err.rfind("The document could not be read: ", 0), 0u) << err;
  EXPECT_TRUE(host.signature_check_rows().empty());
}

}  // namespace
