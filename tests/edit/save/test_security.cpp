/*
 * Checks how a document's encryption is requested, reported and undone, without saving it.
 * set_security either records a journal step and pending settings in doc.model.security or refuses
 * and changes nothing. describe_security and weak_encryption_note then answer from the pending
 * settings if there are any, and otherwise from the file. Documents come from a generated one-page
 * PDF or from encrypted corpus files, and the password given on opening decides whether a change
 * is allowed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/pdf_builder.h"
#include "edit/save/security.h"
#include "pdf/model/doc.h"

namespace {

std::string corpus_file(const char* name) { return std::string(VELO_CORPUS_DIR) + "/qpdf/" + name; }

bool open_doc(pdfm::Doc& doc, std::string bytes, const std::string& password = "") {
  pdfm::OpenResult r;
  doc.open(&r, std::move(bytes), password);
  return r.ok;
}

// False means either that the file is absent or that it did not open. Callers choose what that
// means: some skip the test, others assert.
bool open_corpus(pdfm::Doc& doc, const char* name, const std::string& password = "") {
  const std::string path = corpus_file(name);
  if (!std::filesystem::exists(path)) return false;
  return open_doc(doc, testpdf::read_file(path), password);
}

// Leaves encrypt and the permission flags at their defaults, which ask for encryption with
// everything allowed.
pdfm::SecurityRequest encrypt_request(const std::string& user, const std::string& owner) {
  pdfm::SecurityRequest r;
  r.user_password = user;
  r.owner_password = owner;
  return r;
}

pdfm::SecurityRequest removal() {
  pdfm::SecurityRequest r;
  r.encrypt = false;
  return r;
}

const std::string kPlain = testpdf::one_page_pdf("<< >>", "0 0 m 10 10 l S");

// The label depends on the state just before the request, pending settings included. The file is
// plain throughout, yet the second request reads as a change and the third as a removal, because
// the first one left encryption pending.
TEST(SetSecurity, LabelsFollowWhatIsEffectivelyEncrypted) {
  pdfm::Doc doc;
  ASSERT_TRUE(open_doc(doc, kPlain));
  pdfm::SecurityResult r = pdfm::set_security(doc, encrypt_request("u", "o"));
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.label, "Encrypt Document");
  EXPECT_TRUE(doc.model.security.changed);
  EXPECT_EQ(doc.model.security.user_password, "u");

  r = pdfm::set_security(doc, encrypt_request("", "o2"));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.label, "Change Permissions");
  r = pdfm::set_security(doc, removal());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.label, "Remove Encryption");
  // A removal is itself a pending setting, so changed stays true although the file was plain to
  // begin with; only undoing all three steps clears it.
  EXPECT_TRUE(doc.model.security.changed);
  EXPECT_FALSE(doc.model.security.encrypt);
  EXPECT_TRUE(doc.model.security.owner_password.empty());
  EXPECT_EQ(doc.journal().steps.size(), 3u);

  // Undo walks back through the settings; the first undo restores the untouched document.
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  EXPECT_EQ(doc.model.security.owner_password, "o2");
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  EXPECT_FALSE(doc.model.security.changed);
  EXPECT_TRUE(doc.undo_empty());
}

TEST(SetSecurity, RefusalsLeaveDocumentAndJournalAlone) {
  pdfm::Doc doc;
  ASSERT_TRUE(open_doc(doc, kPlain));
  struct Case {
    pdfm::SecurityRequest request;
    const char* message;
  };
  // The limit counts bytes, not characters: the last request has 64 + 64 = 128 bytes, one too
  // many, and tests the owner password where the one before it tests the user password.
  const Case cases[] = {
      {removal(), "the document is not encrypted"},
      {encrypt_request("u", ""), "an owner password is required to set permissions"},
      {encrypt_request(std::string(128, 'a'), "o"), "a password is longer than 127 bytes of UTF-8"},
      {encrypt_request("u", std::string(64, '\xC3') + std::string(64, '\xA9')),
       "a password is longer than 127 bytes of UTF-8"},
  };
  // All cases share one document, so anything a refused request left behind would show up in the
  // checks of this case or the next.
  for (const Case& c : cases) {
    const pdfm::SecurityResult r = pdfm::set_security(doc, c.request);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, c.message);
    EXPECT_TRUE(r.label.empty());
    EXPECT_TRUE(doc.undo_empty());
    EXPECT_FALSE(doc.model.security.changed);
  }
  // 127 bytes is the longest password kept whole.
  EXPECT_TRUE(pdfm::set_security(doc, encrypt_request(std::string(127, 'a'), "o")).ok);
  // With encryption pending, its removal is accepted.
  EXPECT_TRUE(pdfm::set_security(doc, removal()).ok);
}

TEST(SetSecurity, EncryptedFileNeedsItsOwnerPassword) {
  pdfm::Doc doc;
  if (!open_corpus(doc, "enc-R2,V1,O=master.pdf")) GTEST_SKIP() << "corpus file enc-R2,V1,O=master.pdf absent";
  // Without the owner password both directions are refused, removing the encryption as well as
  // replacing it.
  for (const pdfm::SecurityRequest& req : {removal(), encrypt_request("", "new")}) {
    const pdfm::SecurityResult r = pdfm::set_security(doc, req);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "the owner password is needed to change this document's security");
    EXPECT_TRUE(doc.undo_empty());
  }

  pdfm::Doc owner;
  ASSERT_TRUE(open_corpus(owner, "enc-R2,V1,O=master.pdf", "master"));
  const pdfm::SecurityResult r = pdfm::set_security(owner, removal());
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.label, "Remove Encryption");

  pdfm::Doc change;
  // A fresh document is needed: owner now has a removal pending, so it no longer counts as
  // encrypted and the label would differ.
  ASSERT_TRUE(open_corpus(change, "enc-R2,V1,O=master.pdf", "master"));
  EXPECT_EQ(pdfm::set_security(change, encrypt_request("", "x")).label, "Change Permissions");
}

TEST(DescribeSecurity, FileEncryptionAndItsPermissions) {
  struct Case {
    const char* file;
    // The expected revision and version numbers from the file's encryption dictionary.
    int r, v;
    const char* method;
  };
  const Case cases[] = {
      {"enc-R2,V1,O=master.pdf", 2, 1, "RC4"},
      {"enc-XI-R6,V5,O=master.pdf", 6, 5, "AES-256"},
      {"minimal-signed-restricted.pdf", 4, 4, "AES-128"},
  };
  for (const Case& c : cases) {
    pdfm::Doc doc;
    if (!open_corpus(doc, c.file)) GTEST_SKIP() << "corpus file " << c.file << " absent";
    const pdfm::SecurityInfo i = pdfm::describe_security(doc);
    SCOPED_TRACE(c.file);
    EXPECT_TRUE(i.encrypted);
    // authored is false while the answer comes from the file and turns true once set_security has
    // been accepted.
    EXPECT_FALSE(i.authored);
    EXPECT_EQ(i.r, c.r);
    EXPECT_EQ(i.v, c.v);
    EXPECT_EQ(i.method, c.method);
    // These files were opened without a password, so no open password may be reported.
    EXPECT_FALSE(i.requires_open_password);
    // Cross-check the permissions against QPDF's own reading.
    EXPECT_EQ(i.allow_print, doc.qpdf->allowPrintLowRes());
    EXPECT_EQ(i.allow_copy, doc.qpdf->allowExtractAll());
    EXPECT_EQ(i.allow_assemble, doc.qpdf->allowModifyAssembly());
    EXPECT_EQ(i.allow_annotate, doc.qpdf->allowModifyAnnotation());
    EXPECT_EQ(i.allow_forms, doc.qpdf->allowModifyForm());
  }
  // /P -64 clears every permission bit of revision 2.
  pdfm::Doc r2;
  ASSERT_TRUE(open_corpus(r2, "enc-R2,V1,O=master.pdf"));
  const pdfm::SecurityInfo i = pdfm::describe_security(r2);
  EXPECT_FALSE(i.allow_print || i.allow_copy || i.allow_assemble || i.allow_annotate || i.allow_forms);
}

TEST(DescribeSecurity, PendingSettingsWinOverTheFile) {
  pdfm::Doc doc;
  ASSERT_TRUE(open_doc(doc, kPlain));
  pdfm::SecurityInfo i = pdfm::describe_security(doc);
  EXPECT_FALSE(i.encrypted);
  EXPECT_FALSE(i.authored);
  // Without encryption there is no revision or method to report, and nothing is restricted.
  EXPECT_EQ(i.r, 0);
  EXPECT_TRUE(i.method.empty());
  EXPECT_TRUE(i.allow_print && i.allow_copy && i.allow_assemble && i.allow_annotate && i.allow_forms);

  pdfm::SecurityRequest req = encrypt_request("", "o");
  req.allow_print = false;
  req.allow_forms = false;
  ASSERT_TRUE(pdfm::set_security(doc, req).ok);
  i = pdfm::describe_security(doc);
  EXPECT_TRUE(i.encrypted);
  EXPECT_TRUE(i.authored);
  // The answer already describes what a save would write, revision 6 and version 5, although the
  // file on hand is still plain.
  EXPECT_EQ(i.r, 6);
  EXPECT_EQ(i.v, 5);
  EXPECT_EQ(i.method, "AES-256");
  EXPECT_FALSE(i.allow_print);
  EXPECT_TRUE(i.allow_copy);
  EXPECT_FALSE(i.allow_forms);
  EXPECT_FALSE(i.requires_open_password);

  // A user password is what makes a reader ask before opening; an owner password alone did not set
  // the flag above.
  ASSERT_TRUE(pdfm::set_security(doc, encrypt_request("u", "o")).ok);
  EXPECT_TRUE(pdfm::describe_security(doc).requires_open_password);

  ASSERT_TRUE(pdfm::set_security(doc, removal()).ok);
  i = pdfm::describe_security(doc);
  EXPECT_FALSE(i.encrypted);
  // Still authored: the user asked for no encryption, which is different from a file that never
  // had any.
  EXPECT_TRUE(i.authored);
  EXPECT_EQ(i.r, 0);
  EXPECT_TRUE(i.allow_print && i.allow_copy && i.allow_assemble && i.allow_annotate && i.allow_forms);
}

// The note is about encryption carried over from the file. Only methods weaker than AES-256 get
// one, and it goes away once new settings replace the old method.
TEST(WeakEncryptionNote, NamesTheKeptMethodUntilSecurityIsSet) {
  struct Case {
    const char* file;
    const char* note;
  };
  const Case cases[] = {
      {"enc-R2,V1,O=master.pdf", "kept RC4 encryption; set security to upgrade"},
      {"minimal-signed-restricted.pdf", "kept AES-128 encryption; set security to upgrade"},
      {"enc-XI-R6,V5,O=master.pdf", ""},
  };
  for (const Case& c : cases) {
    pdfm::Doc doc;
    // The owner password is tried first and then no password, as not every file in the table has
    // to accept "master".
    if (!open_corpus(doc, c.file, "master")) {
      if (!open_corpus(doc, c.file)) GTEST_SKIP() << "corpus file " << c.file << " absent";
    }
    EXPECT_EQ(pdfm::weak_encryption_note(doc), c.note) << c.file;
  }
  pdfm::Doc doc;
  ASSERT_TRUE(open_corpus(doc, "enc-R2,V1,O=master.pdf", "master"));
  // A save would now write the new settings, so the RC4 method is no longer kept and there is
  // nothing to report.
  ASSERT_TRUE(pdfm::set_security(doc, encrypt_request("", "o")).ok);
  EXPECT_EQ(pdfm::weak_encryption_note(doc), "");
  pdfm::Doc plain;
  ASSERT_TRUE(open_doc(plain, kPlain));
  EXPECT_EQ(pdfm::weak_encryption_note(plain), "");
}

}  // namespace
