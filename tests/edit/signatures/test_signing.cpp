// Signing with digital IDs of the store and the verdicts on signed files, as velotool runs
// them, judged by pdfsig (with an NSS database that trusts only a test root) and openssl. The
// IDs and a root, intermediate and leaves are made once for the suite in its own data home.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "cert_test_util.h"
#include "common/corpus.h"
#include "common/unwritable.h"
#include "edit/signatures/cms_sign.h"
#include "edit/signatures/cms_verify.h"
#include "edit/signatures/sig_read.h"
#include "edit/signatures/signing.h"
#include "sig_test_util.h"

namespace {

using certtest::q;
using certtest::slurp;
using certtest::spit;
using certtest::ToolRun;
using velotest::member;
using velowin::JsonValue;
namespace fs = std::filesystem;

// The directory, the data home and the IDs are static and shared by the tests, so files and store
// entries outlive the test that made them. A test that puts a certificate in ROOT therefore has to
// call clear_root, or later tests would find signers trusted that they expect to be unknown. The
// helpers also reuse stderr.txt and sig.der, which hold only the result of the latest call.
class Signing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = testshell::temp_dir("signing");
    // Set before the first velotool call, so the IDs are created in the suite's own data home and
    // not in that of the user running the tests.
    home_ = new testenv::ScopedEnv("XDG_DATA_HOME", dir_ + "/data");
    for (const char* tool : {"openssl", "pdfsig", "certutil"}) {
      // An empty missing_ means that the suite can run; if several tools are absent, the last one
      // is named.
      if (!testshell::tool_exists(tool)) missing_ = tool;
    }
    // The IDs stay empty after this return, which does no harm because SetUp then skips each test.
    if (!missing_.empty()) return;
    // The escapes are the two UTF-8 bytes of the u with umlaut. They end at the first l because
    // that is not a hex digit.
    ToolRun r = velotool("ids --create --name 'Jane M\xC3\xBCller' --email jane@example.org --org Velo");
    jane_ = member(member(r.json, "created"), "thumbprint").text;
    // The tests read this file again to unlock the ID, so its contents have to stay as they are
    // here.
    spit(dir_ + "/pass.txt", "open sesame\n");
    r = velotool("ids --create --name Locked --passphrase-file " + q(dir_ + "/pass.txt"));
    locked_ = member(member(r.json, "created"), "thumbprint").text;
    // A root, an intermediate and two leaves: one for signing, one for web servers only.
    const std::string sh =
        "cd " + q(dir_) +
        " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Velo Test Root' -keyout root.key -out "
        "root.pem -addext 'basicConstraints=critical,CA:TRUE' -addext 'keyUsage=critical,keyCertSign,cRLSign'"
        " && openssl req -newkey rsa:2048 -nodes -subj '/CN=Velo Test Intermediate' -keyout int.key -out int.csr"
        " && printf 'basicConstraints=critical,CA:TRUE\\nkeyUsage=critical,keyCertSign,cRLSign\\n' > int.ext"
        " && openssl x509 -req -in int.csr -CA root.pem -CAkey root.key -CAcreateserial -days 2 -extfile int.ext "
        "-out int.pem"
        " && printf 'keyUsage=critical,digitalSignature,nonRepudiation\\nextendedKeyUsage=emailProtection\\n' > "
        "leaf.ext && printf 'keyUsage=critical,digitalSignature\\nextendedKeyUsage=serverAuth\\n' > web.ext"
        " && for n in leaf web; do openssl req -newkey rsa:2048 -nodes -subj \"/CN=Velo Test $n\" -keyout $n.key "
        "-out $n.csr && openssl x509 -req -in $n.csr -CA int.pem -CAkey int.key -CAcreateserial -days 2 "
        "-extfile $n.ext -out $n.pem && openssl pkcs12 -export -inkey $n.key -in $n.pem -passout pass: -out $n.p12;"
        " done"
        " && mkdir nss && certutil -N -d sql:nss --empty-password && certutil -A -d sql:nss -n root -t CT,C,C -i "
        "root.pem";
    int status = -1;
    // The parentheses send the output of the whole chain to /dev/null. A failing status makes the
    // suite skip with a reason instead of reporting failures in the code under test.
    testshell::capture("(" + sh + ") >/dev/null 2>&1", &status);
    if (status != 0) {
      missing_ = "a test certification authority";
      return;
    }
    // The PKCS#12 files were exported with an empty password, so none is passed. Both leaves go to
    // a store named Leaf, and signing with them later has to name that store.
    leaf_ = member(member(velotool("ids --import " + q(dir_ + "/leaf.p12") + " --store Leaf").json, "imported"),
                   "thumbprint").text;
    web_ = member(member(velotool("ids --import " + q(dir_ + "/web.p12") + " --store Leaf").json, "imported"),
                  "thumbprint").text;
    // The PKCS#12 files hold only their leaf, so the intermediate has to come from this store when
    // a signature embeds its chain.
    velotool("ids --import " + q(dir_ + "/int.pem") + " --store CA");
  }
  // Also works after an early return from the setup, since home_ and dir_ are set before the tools
  // are looked for.
  static void TearDownTestSuite() {
    delete home_;
    home_ = nullptr;
    testshell::remove_dir(dir_);
  }
  // A skip in SetUp keeps the test body from running, so the tests need not check for the tools
  // themselves.
  void SetUp() override {
    if (!missing_.empty()) GTEST_SKIP() << missing_ << " is not available";
  }

  // Standard error goes to a file and is read back, which keeps it out of the JSON on standard
  // output. The JSON is parsed only after exit code 0; after a failure run.json keeps its default
  // value and the reason is in run.err.
  static ToolRun velotool(const std::string& args) {
    const std::string err_path = dir_ + "/stderr.txt";
    const auto r = velotest::run_velotool(args + " 2>" + q(err_path));
    ToolRun run;
    run.code = r.exit_code;
    run.out = r.out;
    run.err = slurp(err_path);
    if (r.exit_code == 0) run.json = velotest::parse_json(r.out);
    return run;
  }
  // The paths are quoted here, but id and extra go into the shell command as they are, so callers
  // have to quote any value in extra that contains spaces.
  static ToolRun sign(const std::string& in, const std::string& out, const std::string& id, const std::string& extra = "") {
    return velotool("sign " + q(in) + " -o " + q(out) + " --id " + id + " " + extra);
  }
  // Both output streams end up in the returned text and the exit status is dropped, so callers
  // judge by the sentences that pdfsig prints.
  static std::string pdfsig(const std::string& file, const std::string& extra = "") {
    return testshell::capture("pdfsig " + extra + " " + q(file) + " 2>&1");
  }
  // The reference points into r and becomes stale once r is assigned again, so use it before the
  // next velotool call stored in the same variable. A row that does not exist gives an empty
  // static value, and the expectations then fail instead of reading past the list.
  static const JsonValue& row(const ToolRun& r, size_t i = 0) {
    static const JsonValue none;
    const JsonValue& list = member(r.json, "signatures");
    return i < list.items.size() ? list.items[i] : none;
  }
  // The CMS object of the first signature, written to a file for openssl.
  static std::string der_file(const std::string& pdf) {
    std::string error;
    // The read error is not reported here. Without a signature the file is written empty, and
    // openssl's complaint then shows up in the text of the failing expectation.
    const std::vector<pdfsig::SigInfo> sigs = pdfsig::read(slurp(pdf), &error);
    const std::string path = dir_ + "/sig.der";
    spit(path, sigs.empty() ? "" : sigs[0].der);
    return path;
  }
  static int embedded_certificates(const std::string& pdf, std::string* subjects) {
    *subjects = testshell::capture("openssl pkcs7 -inform DER -print_certs -noout -in " + q(der_file(pdf)) + " 2>&1");
    // Openssl prints one subject= for each certificate, so counting these counts the certificates.
    // The whole output stays in subjects for failure messages and for checks on names.
    int n = 0;
    for (size_t at = subjects->find("subject="); at != std::string::npos; at = subjects->find("subject=", at + 1)) ++n;
    return n;
  }
  // Trust is looked up in the store at verification time, so this changes the verdict on files
  // that are already signed.
  static void add_root(const std::string& pem) { velotool("ids --import " + q(pem) + " --store ROOT"); }
  // Removes the whole store directory and not just one certificate. Calling it when the directory
  // does not exist is no error.
  static void clear_root() { fs::remove_all(dir_ + "/data/velomark/certificates/ROOT"); }

  static std::string dir_, missing_, jane_, locked_, leaf_, web_;
  static testenv::ScopedEnv* home_;
};

std::string Signing::dir_, Signing::missing_, Signing::jane_, Signing::locked_, Signing::leaf_, Signing::web_;
testenv::ScopedEnv* Signing::home_ = nullptr;

TEST_F(Signing, SelfSignedIdOnACorpusFile) {
  VELO_REQUIRE_CORPUS();
  const std::string in = testcorpus::corpus_path("pdfjs/tracemonkey.pdf"), out = dir_ + "/jane.pdf";
  ToolRun r = sign(in, out, jane_, "--reason Review --location Rome");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(member(r.json, "field").text, "Signature1");
  // Signing appends to the file, so the complete input has to be the beginning of the output, byte
  // for byte.
  EXPECT_EQ(slurp(out).compare(0, slurp(in).size(), slurp(in)), 0);
  std::string verdict = pdfsig(out);
  // Pdfsig judges integrity and trust separately: the digest is right, while nobody vouches for a
  // self-signed certificate.
  EXPECT_NE(verdict.find("Signature is Valid."), std::string::npos) << verdict;
  EXPECT_NE(verdict.find("Certificate issuer is unknown."), std::string::npos) << verdict;

  r = velotool("verify " + q(out));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(member(r.json, "overall").text, "unknown-signer");
  const JsonValue& s = row(r);
  EXPECT_EQ(member(s, "status").text, "unknown-signer");
  EXPECT_EQ(member(s, "message").text,
            "Signed by Jane M\xC3\xBCller. The document has not changed since it was signed, but this computer cannot "
            "confirm who the signer is.");
  // rfind with position 0 tests for a prefix; the error number after 0x is left open.
  EXPECT_EQ(member(s, "detail").text.rfind("checking the signer's certificate: self-signed certificate (0x", 0), 0u);
  EXPECT_EQ(member(s, "signer").text, "Jane M\xC3\xBCller");
  EXPECT_EQ(member(s, "issuer").text, "Jane M\xC3\xBCller");
  EXPECT_EQ(member(s, "reason").text, "Review");
  EXPECT_EQ(member(s, "location").text, "Rome");
  EXPECT_EQ(member(s, "page").number, 0);
  EXPECT_TRUE(member(s, "covers_whole_file").boolean);
  // The time is in seconds since the epoch; two minutes leave room for a slow run.
  EXPECT_NEAR(member(s, "signing_time").number, static_cast<double>(std::time(nullptr)), 120);
  EXPECT_FALSE(member(s, "signer_trusted").boolean);

  std::string subjects;
  // A self-signed certificate has no issuer above it, so it is the only one embedded.
  EXPECT_EQ(embedded_certificates(out, &subjects), 1) << subjects;
  const std::string cms = testshell::capture("openssl cms -cmsout -print -inform DER -in " + q(der_file(out)) + " 2>&1");
  EXPECT_NE(cms.find("signingTime"), std::string::npos) << cms;
  // The attribute and the digest name are looked for in openssl's own printout, so this does not
  // rely on the reader under test.
  EXPECT_NE(cms.find("sha256"), std::string::npos) << cms;

  // One flipped byte inside the signed range.
  std::string flipped = slurp(out);
  // The XOR changes a single bit. Offset 5000 lies in the part copied from the input, ahead of the
  // appended signature, so the signature can still be read and only the digest differs.
  flipped[5000] = static_cast<char>(flipped[5000] ^ 1);
  spit(dir_ + "/flipped.pdf", flipped);
  r = velotool("verify " + q(dir_ + "/flipped.pdf"));
  EXPECT_EQ(member(r.json, "overall").text, "modified");
  // Once the digest fails, the message names no signer.
  EXPECT_EQ(member(row(r), "message").text, "This document has changed since it was signed.");
  verdict = pdfsig(dir_ + "/flipped.pdf");
  EXPECT_NE(verdict.find("Digest Mismatch."), std::string::npos) << verdict;

  // Trusted once the user puts the certificate in ROOT.
  velotool("ids --import " + q(dir_ + "/data/velomark/certificates/MY/" + jane_ + ".crt") + " --store ROOT");
  r = velotool("verify " + q(out));
  // Cleared after the verdict is taken but before it is checked, so the other tests find no
  // trusted root whatever the result.
  clear_root();
  EXPECT_EQ(member(r.json, "overall").text, "valid");
  EXPECT_TRUE(member(row(r), "signer_trusted").boolean);
  EXPECT_EQ(member(row(r), "message").text,
            "Signed by Jane M\xC3\xBCller. The document has not changed since it was signed.");
}

TEST_F(Signing, CertificationAuthorityChain) {
  const std::string in = dir_ + "/form.pdf", out = dir_ + "/leaf.pdf";
  spit(in, sigtest::form_fixture());
  // The root must be in ROOT before verify runs; signing itself does not need it, as the
  // self-signed case shows.
  add_root(dir_ + "/root.pem");
  // 5 is the object number of the fixture's field named Approver, and the signature goes into that
  // field instead of a new one.
  ToolRun r = sign(in, out, leaf_, "--store Leaf --field 5 --line1 'Velo Test leaf'");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(member(r.json, "field").text, "Approver");
  std::string subjects;
  // The leaf and the intermediate are embedded, the root is not.
  EXPECT_EQ(embedded_certificates(out, &subjects), 2) << subjects;
  EXPECT_NE(subjects.find("CN = Velo Test Intermediate"), std::string::npos) << subjects;
  // The root's name still appears as the issuer of the intermediate, so the search has to include
  // the word subject.
  EXPECT_EQ(subjects.find("subject=CN = Velo Test Root"), std::string::npos) << subjects;
  r = velotool("verify " + q(out));
  EXPECT_EQ(member(r.json, "overall").text, "valid") << r.out;
  EXPECT_EQ(member(row(r), "issuer").text, "Velo Test Intermediate");
  EXPECT_EQ(member(row(r), "field").text, "Approver");
  // The NSS database contains the root but not the intermediate, so pdfsig can build the chain
  // only from the certificates embedded in the file.
  const std::string verdict = pdfsig(out, "-nssdir sql:" + q(dir_ + "/nss"));
  EXPECT_NE(verdict.find("Signature is Valid."), std::string::npos) << verdict;
  EXPECT_NE(verdict.find("Certificate is Trusted."), std::string::npos) << verdict;

  // A leaf for web servers chains as well, but is not meant for signing documents.
  r = sign(in, dir_ + "/web.pdf", web_, "--store Leaf");
  ASSERT_EQ(r.code, 0) << r.err;
  r = velotool("verify " + q(dir_ + "/web.pdf"));
  // The root is still trusted at this point, so the verdict comes from the certificate's purpose
  // and not from its chain.
  EXPECT_EQ(member(r.json, "overall").text, "unknown-signer");
  EXPECT_NE(member(row(r), "detail").text.find("extended key usage names none of"), std::string::npos) << r.out;
  EXPECT_FALSE(member(row(r), "signer_trusted").boolean);

  // Without the root in ROOT the same chain is not trusted.
  clear_root();
  // The signed file is the same as before; only the store has changed, and the verdict follows it.
  r = velotool("verify " + q(out));
  EXPECT_EQ(member(r.json, "overall").text, "unknown-signer");
  EXPECT_NE(member(row(r), "detail").text.find("checking the signer's certificate: "), std::string::npos);
}

TEST_F(Signing, UpdateAfterSigningIsReported) {
  VELO_REQUIRE_CORPUS();
  const std::string signed_pdf = dir_ + "/before-edit.pdf", edited = dir_ + "/edited.pdf";
  ASSERT_EQ(sign(testcorpus::corpus_path("pdfjs/tracemonkey.pdf"), signed_pdf, jane_).code, 0);
  spit(dir_ + "/square.json", R"([{"op":"add-square","page":1,"rect":[10,10,50,50],"color":"#ff0000","width":2}])");
  // The checks below hold only if this save appends to the file. Rewriting it would move the
  // signed bytes, and pdfsig would no longer find the signature valid.
  ToolRun r = velotool("edit " + q(signed_pdf) + " " + q(dir_ + "/square.json") + " -o " + q(edited) + " --save auto");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string verdict = pdfsig(edited);
  EXPECT_NE(verdict.find("Signature is Valid."), std::string::npos) << verdict;
  r = velotool("verify " + q(edited));
  EXPECT_EQ(member(r.json, "overall").text, "modified");
  const JsonValue& s = row(r);
  EXPECT_EQ(member(s, "status").text, "unknown-signer");  // true of the revision it signs
  EXPECT_FALSE(member(s, "covers_whole_file").boolean);
  // The signature covers the signed file to its end, so the growth in size is exactly the number
  // of bytes outside its range.
  const int64_t added = static_cast<int64_t>(slurp(edited).size() - slurp(signed_pdf).size());
  EXPECT_EQ(static_cast<int64_t>(member(s, "bytes_after_range").number), added);
  EXPECT_EQ(member(s, "message").text, "Signed by Jane M\xC3\xBCller. The document was changed after it was signed (" +
                                           std::to_string(added) +
                                           " bytes added), and this computer cannot confirm who the signer is.");
  EXPECT_EQ(member(s, "message").text.find("has not changed"), std::string::npos);
}

TEST_F(Signing, CorpusSignaturesAgreeWithPdfsig) {
  VELO_REQUIRE_CORPUS();
  // The expected verdict is not written down here but taken from pdfsig, and only the first
  // signature of each file is compared.
  for (const char* name : {"pdfjs/signed_verified.pdf", "qpdf/minimal-signed-restricted.pdf"}) {
    SCOPED_TRACE(name);
    const std::string path = testcorpus::corpus_path(name);
    const ToolRun r = velotool("verify " + q(path));
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string verdict = pdfsig(path);
    const JsonValue& list = member(r.json, "signatures");
    ASSERT_FALSE(list.items.empty()) << verdict;
    const std::string status = member(list.items[0], "status").text;
    if (verdict.find("Signature is Valid.") != std::string::npos) {
      // Either status means an intact document. Trust is left open because the two programs
      // consult different certificate stores.
      EXPECT_TRUE(status == "valid" || status == "unknown-signer") << r.out << verdict;
    } else if (verdict.find("Digest Mismatch.") != std::string::npos) {
      // Not intact either way: a range that leaves bytes unsigned is not even checked here.
      EXPECT_TRUE(status == "modified" || status == "malformed") << r.out << verdict;
      const std::string overall = member(r.json, "overall").text;
      EXPECT_TRUE(overall == "modified" || overall == "malformed") << r.out;
    } else {
      // Output with neither sentence is a failure, so changed wording in pdfsig cannot turn this
      // test into one that checks nothing.
      ADD_FAILURE() << "pdfsig gave no integrity verdict: " << verdict;
    }
  }
}

TEST_F(Signing, AsANewUserWould) {
  VELO_REQUIRE_CORPUS();
  // Output the same as input: the file grows by an update, its old bytes its prefix.
  const std::string in = dir_ + "/same.pdf";
  // The test signs a copy, since it writes to its input and must not alter the corpus.
  fs::copy_file(testcorpus::corpus_path("pdfjs/tracemonkey.pdf"), in, fs::copy_options::overwrite_existing);
  // With a common umask a new file would get mode 0644, so 0640 shows whether the mode of the old
  // file was carried over.
  chmod(in.c_str(), 0640);
  const std::string before = slurp(in);
  // A link planted where a fixed temporary name would be is never written through.
  spit(dir_ + "/victim.txt", "keep");
  // Creating the link would throw if something of that name were left over.
  fs::remove(in + ".velo-sign");
  fs::create_symlink(dir_ + "/victim.txt", in + ".velo-sign");
  ToolRun r = sign(in, in, jane_);
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string after = slurp(in);
  // The input is overwritten by this signing, which is why its old bytes were read beforehand.
  EXPECT_GT(after.size(), before.size());
  EXPECT_EQ(after.compare(0, before.size(), before), 0);
  EXPECT_EQ(slurp(dir_ + "/victim.txt"), "keep");
  struct stat st {};
  ASSERT_EQ(stat(in.c_str(), &st), 0);
  // The mask removes the file type bits, leaving just the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_NE(pdfsig(in).find("Signature is Valid."), std::string::npos);

  // A protected ID without its passphrase cancels and leaves OUT as it was.
  const std::string out = dir_ + "/kept.pdf";
  // Recognisable old contents, checked after both refused attempts below.
  spit(out, "old output");
  r = sign(testcorpus::corpus_path("pdfjs/tracemonkey.pdf"), out, locked_);
  EXPECT_EQ(r.code, 1);
  // The three escaped bytes are the UTF-8 form of the dash in the message.
  EXPECT_NE(r.err.find("signing was cancelled \xE2\x80\x94 the document was not changed"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(out), "old output");
  // One letter short of the real passphrase. This gives a different error from having no
  // passphrase at all, which counts as a cancellation.
  spit(dir_ + "/wrong.txt", "open sesam\n");
  r = sign(testcorpus::corpus_path("pdfjs/tracemonkey.pdf"), out, locked_, "--passphrase-file " + q(dir_ + "/wrong.txt"));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("the passphrase of this digital ID is not correct"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(out), "old output");
  r = sign(testcorpus::corpus_path("pdfjs/tracemonkey.pdf"), out, locked_, "--passphrase-file " + q(dir_ + "/pass.txt"));
  ASSERT_EQ(r.code, 0) << r.err;
  // The ID is self-signed and not in ROOT, so a correct signature still has an unknown signer.
  EXPECT_EQ(member(velotool("verify " + q(out)).json, "overall").text, "unknown-signer");

  // Refusals before anything is signed.
  const struct {
    std::string args;
    int code;
    const char* message;
  } cases[] = {
      {"sign " + q(dir_ + "/absent.pdf") + " -o " + q(out) + " --id " + jane_, 1,
       "The document could not be read: the file could not be read."},
      {"sign " + q(in) + " -o " + q(out) + " --id " + std::string(64, 'a'), 1,
       "that digital ID is no longer in the certificate store"},
      {"sign " + q(in) + " -o " + q(out) + " --id " + jane_ + " --store ../MY", 1,
       "that certificate store name is not allowed"},
      {"sign " + q(in) + " -o " + q(out) + " --id " + jane_ + " --page 1", 2, "usage"},
      {"verify " + q(dir_ + "/absent.pdf"), 1, "the file could not be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    r = velotool(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // The file still holds the signed PDF from the last successful run; the refused commands neither
  // emptied nor removed it.
  EXPECT_EQ(slurp(out).substr(0, 5), "%PDF-");
}

// A signed copy over a file the user may not write is refused with the writers' sentence.
TEST_F(Signing, RefusesWhatTheUserMayNotWrite) {
  const std::string form = dir_ + "/refused-form.pdf";
  spit(form, sigtest::form_fixture());
  // These calls go straight to sign_file and not through velotool, so the exact error text can be
  // compared.
  velo::signing::SignOptions options;
  options.id = jane_;
  for (const auto& c : testshell::unwritable_cases()) {
    SCOPED_TRACE(c.label);
    // A directory of its own for each case keeps the permissions or files of one from affecting
    // the next.
    const std::string sub = dir_ + "/refused-" + std::to_string(int(c.kind));
    fs::create_directory(sub);
    const testshell::UnwritableFile target(sub, c.kind, "signed.pdf", "theirs");
    // An empty path marks a case that has no target here, so it is passed over.
    if (target.path.empty()) continue;
    std::string error;
    EXPECT_FALSE(velo::signing::sign_file(form, target.path, options, &error));
    // The sentence names the file alone, without its directory.
    EXPECT_EQ(error, testshell::unwritable_sentence(c.kind, "signed.pdf"));
    EXPECT_TRUE(target.unchanged("theirs"));
  }
}

TEST_F(Signing, FrontEndEdges) {
  const std::string form = dir_ + "/edge-form.pdf", out = dir_ + "/edge-out.pdf";
  spit(form, sigtest::form_fixture());
  // One options object is changed step by step, so each call also carries the settings made before
  // it.
  velo::signing::SignOptions options;
  options.id = jane_;
  std::string error;
  // A picture is read only for a field.
  options.picture = dir_ + "/no-such-picture.png";
  // field_object is still at its default, so the missing picture does not matter and signing
  // succeeds.
  EXPECT_TRUE(velo::signing::sign_file(form, out, options, &error)) << error;
  // With a field chosen the picture is needed. Its failure has to stop the signing before an
  // output file is created.
  options.field_object = 5;
  EXPECT_FALSE(velo::signing::sign_file(form, dir_ + "/never.pdf", options, &error));
  EXPECT_EQ(error, "that signature file could not be read");
  EXPECT_FALSE(fs::exists(dir_ + "/never.pdf"));
  options.id.clear();
  EXPECT_FALSE(velo::signing::sign_file(form, out, options, &error));
  // The picture is still missing too, so this message shows that the ID is checked first.
  EXPECT_EQ(error, "No digital ID was chosen.");
  std::string der;
  // The ID is a good one, so the refusal is about the empty content alone.
  EXPECT_FALSE(velo::certs::sign_cms(jane_, "", &der, &error));
  EXPECT_EQ(error, "there are no bytes to sign");

  const std::vector<velo::signing::SignatureField> fields = velo::signing::signature_fields(form);
  // An assertion, because the lines below index into the list.
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].object, 5);
  EXPECT_EQ(fields[0].name, "Approver");
  EXPECT_EQ(fields[0].page, 0);
  EXPECT_DOUBLE_EQ(fields[0].x, 72);
  EXPECT_DOUBLE_EQ(fields[0].width, 200);
  // A file that cannot be read and one without signatures both give an empty list, so the result
  // alone does not tell them apart.
  EXPECT_TRUE(velo::signing::verify_file(dir_ + "/absent.pdf").empty());
  EXPECT_TRUE(velo::signing::verify_file(form).empty());

  // CMS objects that are not signatures of this kind.
  EXPECT_EQ(velo::certs::verify_cms("", "x").summary, "This signature carries nothing to check.");
  int status = -1;
  // enveloped.der is a well-formed CMS object of another type, encrypted data. bare.der is a real
  // signature over the same four bytes, made with -nocerts so that the signer's certificate is
  // left out; -binary keeps openssl from converting line ends. The root and the leaf come from the
  // suite setup.
  testshell::capture("cd " + q(dir_) + " && printf data > data.bin && openssl cms -encrypt -in data.bin -outform DER "
                     "-out enveloped.der root.pem && openssl cms -sign -nocerts -binary -outform DER -signer leaf.pem "
                     "-inkey leaf.key -in data.bin -out bare.der",
                     &status);
  ASSERT_EQ(status, 0);
  velo::certs::Verdict v = velo::certs::verify_cms(slurp(dir_ + "/enveloped.der"), "data");
  EXPECT_EQ(v.status, velo::certs::kVerdictMalformed);
  EXPECT_EQ(v.detail, "the /Contents is not a PKCS#7 SignedData");
  // These bytes are no CMS object, so this fails while reading, a step earlier than the encrypted
  // object above.
  v = velo::certs::verify_cms("\x30\x03\x02\x01\x01", "data");
  EXPECT_EQ(v.status, velo::certs::kVerdictMalformed);
  EXPECT_EQ(v.detail.rfind("reading the signature", 0), 0u);
  v = velo::certs::verify_cms(slurp(dir_ + "/bare.der"), "data");  // its certificate is nowhere
  // Without the certificate the signature can be neither confirmed nor refuted, so the verdict is
  // not malformed, and the signer and the time stay unset.
  EXPECT_EQ(v.status, velo::certs::kVerdictNotChecked);
  EXPECT_TRUE(v.signer.empty());
  EXPECT_EQ(v.signing_time, 0);
  EXPECT_EQ(velo::certs::verdict_name(7), std::string("not-checked"));
}

TEST_F(Signing, SignerCertificateMustBeMeantForSigning) {
  // No usage extension means no restriction. If key usage is present, nonRepudiation alone is
  // enough but keyEncipherment is not. If extended key usage is present, one accepted entry
  // suffices: serverAuth with clientAuth fails, while serverAuth beside an accepted identifier
  // passes.
  const struct {
    std::vector<std::pair<int, std::string>> extensions;
    int32_t status;
    const char* detail;
  } cases[] = {
      {{}, velo::certs::kVerdictValid, ""},
      {{{NID_key_usage, "critical,nonRepudiation"}}, velo::certs::kVerdictValid, ""},
      {{{NID_key_usage, "critical,keyEncipherment"}}, velo::certs::kVerdictUnknownSigner, "neither digital signatures"},
      {{{NID_ext_key_usage, "serverAuth,clientAuth"}}, velo::certs::kVerdictUnknownSigner, "names none of"},
      {{{NID_ext_key_usage, "serverAuth,1.2.840.113583.1.1.5"}}, velo::certs::kVerdictValid, ""},
      {{{NID_ext_key_usage, "anyExtendedKeyUsage"}}, velo::certs::kVerdictValid, ""},
  };
  for (const auto& c : cases) {
    const certtest::Made m = certtest::make_cert("Usage", -60, 3600, c.extensions);
    spit(dir_ + "/usage.pem", m.pem());
    add_root(dir_ + "/usage.pem");  // trusted, so only the usage can fail
    // The signing key takes over the two pointers while m still releases its own, so each object
    // needs a second reference; without it both owners would free the same one.
    EVP_PKEY_up_ref(m.key.get());
    X509_up_ref(m.cert.get());
    std::string error, der;
    auto key = pdfsig::SigningKey::adopt(m.key.get(), m.cert.get(), {}, &error);
    // If adopt returns null, the second half is not evaluated and the assertion prints the error.
    ASSERT_TRUE(key && key->sign_detached("covered bytes", &der, &error)) << error;
    const velo::certs::Verdict v = velo::certs::verify_cms(der, "covered bytes");
    // Each case must be judged with its own certificate as the only trusted root.
    clear_root();
    EXPECT_EQ(v.status, c.status) << v.detail;
    EXPECT_NE(v.detail.find(c.detail), std::string::npos) << v.detail;
    // Being in ROOT is not enough: a certificate with the wrong usage is reported as not trusted.
    EXPECT_EQ(v.trusted, c.status == velo::certs::kVerdictValid);
  }
}

// This needs neither tools nor IDs, so it stands outside the fixture and runs even where the other
// tests are skipped.
TEST(SigningVerdicts, Overall) {
  // Each pair is a signature's status and whether it covers the whole file; the other fields of
  // the row keep their defaults.
  auto rows = [](std::initializer_list<std::pair<const char*, bool>> list) {
    std::vector<veloui::SignatureVerdictRow> out;
    for (const auto& [status, whole] : list) {
      veloui::SignatureVerdictRow r;
      r.status = status;
      r.covers_whole_file = whole;
      out.push_back(r);
    }
    return out;
  };
  EXPECT_EQ(velo::signing::overall_verdict({}), "");
  // The weaker status decides. The first signature may leave bytes uncovered because the second
  // one covers the file to its end.
  EXPECT_EQ(velo::signing::overall_verdict(rows({{"valid", false}, {"unknown-signer", true}})), "unknown-signer");
  // One modified signature outweighs the others, including the one that covers the whole file.
  EXPECT_EQ(velo::signing::overall_verdict(rows({{"valid", false}, {"unknown-signer", true}, {"modified", false}})),
            "modified");
  // One signature over the whole file is enough; bytes after the other one are then covered too.
  EXPECT_EQ(velo::signing::overall_verdict(rows({{"valid", true}, {"valid", false}})), "valid");
  EXPECT_EQ(velo::signing::overall_verdict(rows({{"valid", false}})), "modified");  // bytes after every signature
  // Of these two, not-checked decides the overall verdict, not malformed.
  EXPECT_EQ(velo::signing::overall_verdict(rows({{"not-checked", true}, {"malformed", false}})), "not-checked");
}

}  // namespace
