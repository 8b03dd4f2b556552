// velotool signatures and sign as a user runs them, judged by the referees: poppler's pdfsig,
// openssl cms, qpdf, pdftoppm and pdftotext. The key and certificate are made by openssl at
// test time.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "common/corpus.h"
#include "common/shell.h"
#include "edit/signatures/sig_read.h"
#include "foundation/image_codec.h"
#include "sig_test_util.h"
#include "tools/run_tool.h"
#include "tools/tool_json.h"

namespace {

using velotest::member;
using velowin::JsonValue;

using testshell::q;
using testshell::slurp;
using testshell::spit;

// The tests share one directory and one key pair, made once for the suite. They drive velotool
// through the shell and then put its output before independent tools, so a mistake shared by the
// signing and reading code would still show.
class SignTool : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = testshell::temp_dir("sign-velotool");
    if (testshell::tool_exists("openssl")) {
      int status = -1;
      // -nodes leaves the key without a passphrase, so signing needs no prompt. The certificate is
      // self-signed, which is why the later checks look at the signature and not at a chain of
      // trust.
      testshell::capture("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Velomark Test Signer' -keyout " +
                             q(dir_ + "/key.pem") + " -out " + q(dir_ + "/cert.pem") + " 2>/dev/null",
                         &status);
      have_key_ = status == 0;
    }
  }
  static void TearDownTestSuite() { testshell::remove_dir(dir_); }
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so a machine without these tools reports
    // skipped tests and not failures.
    for (const char* tool : {"openssl", "pdfsig", "qpdf", "pdftoppm", "pdftotext"})
      if (!testshell::tool_exists(tool)) GTEST_SKIP() << tool << " is not installed";
    if (!have_key_) GTEST_SKIP() << "openssl could not make a key and certificate";
  }

  struct Run {
    int code = -1;
    JsonValue json;
    std::string err;
  };
  // velotool with `args`; its JSON when it succeeded, its standard error either way.
  static Run velotool(const std::string& args) {
    // Standard error goes to a file so that it cannot mix with the JSON on standard output. The
    // next run overwrites the file, so it is read at once.
    const std::string err_path = dir_ + "/stderr.txt";
    const auto r = velotest::run_velotool(args + " 2>" + q(err_path));
    Run run;
    run.code = r.exit_code;
    run.err = slurp(err_path);
    // After a failure json keeps its default value, so tests check the exit code before they look
    // into it.
    if (r.exit_code == 0) run.json = velotest::parse_json(r.out);
    return run;
  }
  // The extra text is pasted into the command as it stands, because it may hold several options.
  // Callers have to quote paths and names inside it themselves.
  static Run sign(const std::string& in, const std::string& out, const std::string& extra = "") {
    return velotool("sign " + q(in) + " -o " + q(out) + " --key " + q(dir_ + "/key.pem") + " --cert " +
                    q(dir_ + "/cert.pem") + " " + extra);
  }
  static std::string pdfsig(const std::string& file) { return testshell::capture("pdfsig " + q(file) + " 2>&1"); }
  // openssl's verdict on a detached DER over covered bytes, without a chain check.
  static bool cms_verifies(const std::string& der, const std::string& covered) {
    spit(dir_ + "/sig.der", der);
    spit(dir_ + "/covered.bin", covered);
    int status = -1;
    // -binary keeps openssl from converting line ends, which would change the digest of the
    // covered bytes. -noverify skips the check of the signer's certificate, not that of the
    // signature.
    const std::string out = testshell::capture("openssl cms -verify -inform DER -in " + q(dir_ + "/sig.der") +
                                                   " -binary -content " + q(dir_ + "/covered.bin") +
                                                   " -noverify -out /dev/null 2>&1",
                                               &status);
    return status == 0 && out.find("Verification successful") != std::string::npos;
  }
  // The DER cut from the hexadecimal gap of /ByteRange [0 s e d].
  static std::string der_in_gap(const std::string& pdf, int64_t s, int64_t e) {
    std::string bin;
    // Here s is the offset of "<" and e the one just past ">". With s = 100 and e = 110 the digits
    // are at 101 to 108, and the loop takes the pairs at 101, 103, 105 and 107.
    for (int64_t i = s + 1; i + 2 <= e - 1; i += 2) bin += static_cast<char>(std::stoi(pdf.substr(i, 2), nullptr, 16));
    // The gap is larger than the signature, so the bytes past the DER's own length are cut off.
    // The qualified name means the namespace, not the member function pdfsig above, since lookup
    // before "::" ignores functions.
    bin.resize(pdfsig::der_length(bin));
    return bin;
  }
  static std::array<int64_t, 4> range_of(const JsonValue& v) {
    // Elements that are missing stay 0, so a short or absent array fails the comparisons that
    // follow and is not read past its end.
    std::array<int64_t, 4> r{};
    for (size_t i = 0; i < 4 && i < v.items.size(); ++i) r[i] = static_cast<int64_t>(v.items[i].number);
    return r;
  }
  // The text is taken by value, so the caller's copy stays intact for the next byte to be changed.
  static std::string flipped(std::string pdf, int64_t at, char to) {
    pdf[static_cast<size_t>(at)] = to;
    return pdf;
  }

  // Static, because gtest builds a new fixture object for every test while the directory and the
  // key must outlast them.
  static std::string dir_;
  static bool have_key_;
};

std::string SignTool::dir_;
bool SignTool::have_key_ = false;

TEST_F(SignTool, CorpusFilesSignedInvisibly) {
  VELO_REQUIRE_CORPUS();
  // The two files cover both cross-reference forms: the first ends in a classic table, the second
  // in a cross-reference stream.
  for (const char* name : {"tracemonkey.pdf", "doc_actions.pdf"}) {
    SCOPED_TRACE(name);
    const std::string in = testcorpus::corpus_path(std::string("pdfjs/") + name);
    const std::string out = dir_ + "/signed-" + name;
    const Run r = sign(in, out, "--reason Review --signer-name 'J\xC3\xBCrgen'");
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string input = slurp(in), signed_pdf = slurp(out);
    // The output must begin with the input, byte for byte: signing appends an update and rewrites
    // nothing.
    EXPECT_EQ(signed_pdf.compare(0, input.size(), input), 0);
    int status = -1;
    const std::string check = testshell::capture("qpdf --check " + q(out) + " 2>&1", &status);
    // qpdf exits with 3 when there are only warnings, so asking for 0 rules those out as well.
    EXPECT_EQ(status, 0) << check;
    EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
    const std::string verdict = pdfsig(out);
    EXPECT_NE(verdict.find("Signature is Valid."), std::string::npos) << verdict;
    EXPECT_NE(verdict.find("Total document signed"), std::string::npos) << verdict;
    const auto [a, s, e, d] = range_of(member(r.json, "byte_range"));
    // The second range has to end at the last byte of the file. The next line depends on this, as
    // it takes everything from e on as covered.
    EXPECT_EQ(e + d, static_cast<int64_t>(signed_pdf.size()));
    const std::string covered = signed_pdf.substr(0, static_cast<size_t>(s)) + signed_pdf.substr(static_cast<size_t>(e));
    EXPECT_TRUE(cms_verifies(der_in_gap(signed_pdf, s, e), covered));
    // The update keeps the input's cross-reference form.
    const bool table = std::string(name) == "tracemonkey.pdf";
    // The search starts where the input ends, so the cross-reference data of the input itself
    // cannot satisfy it.
    EXPECT_EQ(signed_pdf.find("\nxref\n", input.size()) != std::string::npos, table);
    EXPECT_EQ(signed_pdf.find("/Type /XRef", input.size()) != std::string::npos, !table);
    // A byte changed in either signed range: the padding before "]" and the blank after ">".
    const int64_t pad = static_cast<int64_t>(signed_pdf.rfind("] /Contents <", static_cast<size_t>(s))) - 1;
    for (int64_t at : {pad, e}) {
      const std::string bad = dir_ + "/flipped.pdf";
      spit(bad, flipped(signed_pdf, at, '\t'));
      const std::string v = pdfsig(bad);
      EXPECT_NE(v.find("Digest Mismatch."), std::string::npos) << at << "\n" << v;
    }
  }
}

TEST_F(SignTool, VisibleSignatureWithPictureAndLine) {
  VELO_REQUIRE_CORPUS();
  // A 3000 x 1000 picture on a transparent background.
  std::vector<std::uint8_t> px(3000u * 1000 * 4, 0);
  // The zeroed buffer is fully transparent. Setting just the fourth byte of a pixel, its alpha,
  // makes it opaque black, which gives a band of 2600 x 400 pixels.
  for (int y = 300; y < 700; ++y)
    for (int x = 200; x < 2800; ++x) px[(static_cast<size_t>(y) * 3000 + x) * 4 + 3] = 255;  // black band
  std::string png;
  ASSERT_TRUE(encode_bgra_image(px.data(), 3000, 1000, true, &png));
  spit(dir_ + "/signature.png", png);
  const std::string in = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  const std::string out = dir_ + "/visible.pdf";
  const Run r = sign(in, out, "--page 1 --rect 300,80,500,180 --picture " + q(dir_ + "/signature.png") +
                                  " --line1 'J\xC3\xBCrgen M\xC3\xBCller'");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(pdfsig(out).find("Signature is Valid."), std::string::npos);

  // The widget's form holds a 1200 x 400 image with a soft mask.
  JsonValue objects = member(velotest::parse_json(testshell::capture("qpdf --json=2 --json-key=qpdf " + q(out))), "qpdf");
  // In qpdf's JSON version 2 this key holds an array of two: a header, then a map of the objects.
  ASSERT_EQ(objects.items.size(), 2u);
  int images = 0;
  for (const auto& [key, obj] : objects.items[1].members) {
    const JsonValue& dict = member(member(obj, "stream"), "dict");
    // Names and references are both strings in this JSON, so a string under /SMask is a reference
    // to the mask object. The mask is an image too, but it is gray and has no /SMask, so it is not
    // counted.
    if (member(dict, "/Subtype").text == "/Image" && member(dict, "/Width").number == 1200 &&
        member(dict, "/Height").number == 400 && member(dict, "/ColorSpace").text == "/DeviceRGB" &&
        member(dict, "/SMask").is_string())
      ++images;
  }
  EXPECT_EQ(images, 1);

  // Drawn by poppler at 72 dpi: pixels change inside the rectangle only.
  testshell::capture("pdftoppm -r 72 -f 1 -l 1 " + q(in) + " " + q(dir_ + "/before") + " && pdftoppm -r 72 -f 1 -l 1 " +
                     q(out) + " " + q(dir_ + "/after"));
  // pdftoppm pads the page number to the width of the page count, hence "-01" for this document.
  const std::string before = slurp(dir_ + "/before-01.ppm"), after = slurp(dir_ + "/after-01.ppm");
  ASSERT_EQ(before.size(), after.size());
  ASSERT_EQ(before.rfind("P6\n612 792\n255\n", 0), 0u);
  // The header checked above is 15 bytes long: 3 for "P6\n", 8 for "612 792\n" and 4 for "255\n".
  const size_t head = 15;
  int inside = 0, outside = 0;
  for (size_t i = head; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    const size_t px_index = (i - head) / 3;
    const int x = static_cast<int>(px_index % 612), y = static_cast<int>(px_index / 612);
    (x >= 299 && x <= 500 && y >= 792 - 181 && y <= 792 - 80) ? ++inside : ++outside;
  }
  EXPECT_GT(inside, 100);
  EXPECT_EQ(outside, 0);

  // The line is text once the appearance is part of the page (in content order: the box lies
  // over the page's own text).
  testshell::capture("qpdf --flatten-annotations=all " + q(out) + " " + q(dir_ + "/flat.pdf"));
  const std::string text = testshell::capture("pdftotext -raw -f 1 -l 1 " + q(dir_ + "/flat.pdf") + " -");
  EXPECT_NE(text.find("J\xC3\xBCrgen M\xC3\xBCller"), std::string::npos) << text;

  // A one-page PDF of 100 x 50 points as the picture: 400 x 200.
  spit(dir_ + "/mark.pdf", testpdf::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 50] /Contents 4 0 R >>",
                                                testpdf::stream_obj("", "0 0 1 rg 10 10 80 30 re f")}));
  ASSERT_EQ(sign(in, dir_ + "/visible2.pdf", "--page 2 --rect 100,100,300,200 --picture " + q(dir_ + "/mark.pdf")).code, 0);
  const std::string json = testshell::capture("qpdf --json=2 --json-key=qpdf " + q(dir_ + "/visible2.pdf"));
  // Both sides come out at four pixels per point, 100 x 50 to 400 x 200, so the page's proportions
  // are kept.
  EXPECT_NE(json.find("\"/Width\": 400"), std::string::npos);
  EXPECT_NE(json.find("\"/Height\": 200"), std::string::npos);
}

TEST_F(SignTool, EmptyFieldsListedAndSignedInPlace) {
  const std::string form = dir_ + "/form.pdf";
  spit(form, sigtest::form_fixture());
  const Run list = velotool("signatures " + q(form));
  ASSERT_EQ(list.code, 0) << list.err;
  const JsonValue& fields = member(list.json, "unsigned");
  ASSERT_EQ(fields.items.size(), 2u);
  // A field below another is listed under its full name, the parts joined by a dot. The rectangles
  // are small whole numbers, which a double holds exactly, so they can be compared without a
  // tolerance.
  const struct {
    int object;
    const char* name;
    std::array<double, 4> rect;
  } want[] = {{5, "Approver", {72, 72, 272, 142}}, {7, "Parent.Witness", {320, 72, 520, 142}}};
  for (size_t i = 0; i < 2; ++i) {
    const JsonValue& f = fields.items[i];
    EXPECT_EQ(member(f, "object").number, want[i].object);
    EXPECT_EQ(member(f, "name").text, want[i].name);
    EXPECT_EQ(member(f, "page").number, 1);
    EXPECT_TRUE(member(f, "has_area").boolean);
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(member(f, "rect").items[k].number, want[i].rect[k]);
  }
  EXPECT_TRUE(member(list.json, "signed").items.empty());

  // Both rounds start from the unsigned form, not from the previous output, so each result has one
  // signed field and one still open.
  for (const auto& w : want) {
    const std::string out = dir_ + "/form-" + std::to_string(w.object) + ".pdf";
    const Run r = sign(form, out, "--field " + std::to_string(w.object) + " --line1 Approved");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(member(r.json, "field").text, w.name);
    // The same object number shows that the existing field was filled and no new one was added
    // beside it.
    EXPECT_EQ(member(r.json, "field_object").number, w.object);
    const std::string verdict = pdfsig(out);
    EXPECT_NE(verdict.find(std::string("Signature Field Name: ") + w.name), std::string::npos) << verdict;
    EXPECT_NE(verdict.find("Signature is Valid."), std::string::npos) << verdict;
    const Run after = velotool("signatures " + q(out));
    ASSERT_EQ(member(after.json, "signed").items.size(), 1u);
    EXPECT_EQ(member(member(after.json, "signed").items[0], "page").number, 1);
    EXPECT_EQ(member(after.json, "unsigned").items.size(), 1u);
  }
}

TEST_F(SignTool, CorpusSignaturesReadAsPdfsigReadsThem) {
  VELO_REQUIRE_CORPUS();
  // Coverage and validity are separate columns because they can differ. In the first row 8836 +
  // 1416 = 10252 reaches the end of the file, yet the signature cannot be checked.
  const struct {
    const char* file;
    std::array<int64_t, 4> range;
    bool whole;  // the range runs from the first byte to the last
    bool valid;  // pdfsig counts a document as wholly signed only when it is also valid here
  } cases[] = {
      // Its /ByteRange leaves the string's delimiters in the signed ranges: not checkable,
      // though the range itself runs to the end of the file.
      {"pdfjs/signed_verified.pdf", {0, 644, 8836, 1416}, true, false},
      // Encrypted: the DER comes from the file's bytes, not from a decrypted string.
      {"qpdf/minimal-signed-restricted.pdf", {0, 104898, 133596, 2194}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = testcorpus::corpus_path(c.file);
    // The two phrases differ in the case of the "t", so the search for the positive one cannot
    // match inside the negative one.
    const std::string verdict = pdfsig(path);
    // pdfsig's "total document" asks, beyond the range, for a gap that is exactly the string.
    EXPECT_NE(verdict.find(c.valid ? "Total document signed" : "Not total document signed"), std::string::npos);
    EXPECT_EQ(verdict.find("Signature is Valid.") != std::string::npos, c.valid);
    const Run r = velotool("signatures " + q(path));
    ASSERT_EQ(r.code, 0) << r.err;
    const JsonValue& list = member(r.json, "signed");
    ASSERT_EQ(list.items.size(), 1u);
    EXPECT_EQ(range_of(member(list.items[0], "byte_range")), c.range);
    EXPECT_EQ(member(list.items[0], "covers_whole_file").boolean, c.whole);
    EXPECT_EQ(member(list.items[0], "problems").items.empty(), c.valid);
    std::string error;
    // The library is called directly here, since the test needs the DER and the covered bytes
    // themselves to hand them to openssl.
    const auto sigs = pdfsig::read(slurp(path), &error);
    ASSERT_EQ(sigs.size(), 1u) << error;
    if (c.valid) {
      EXPECT_TRUE(cms_verifies(sigs[0].der, sigs[0].covered));
    } else {
      // When the gap is not exactly the string, the reader returns an empty DER and still reports
      // the signature with its range.
      EXPECT_TRUE(sigs[0].der.empty());
    }
  }
}

TEST_F(SignTool, SignedFilesStaySignedThroughAnEdit) {
  VELO_REQUIRE_CORPUS();
  const std::string signed_pdf = dir_ + "/to-edit.pdf";
  ASSERT_EQ(sign(testcorpus::corpus_path("pdfjs/tracemonkey.pdf"), signed_pdf).code, 0);
  spit(dir_ + "/square.json", R"([{"op":"add-square","page":1,"rect":[10,10,50,50],"color":"#ff0000","width":2}])");
  const std::string edited = dir_ + "/edited.pdf";
  const Run r = velotool("edit " + q(signed_pdf) + " " + q(dir_ + "/square.json") + " -o " + q(edited) + " --save auto");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(member(member(r.json, "save"), "tier").number, 2);
  const std::string verdict = pdfsig(edited);
  // The signature survives because the edit is appended: the bytes in its range are the same as
  // before.
  EXPECT_NE(verdict.find("Signature is Valid."), std::string::npos) << verdict;
  const Run list = velotool("signatures " + q(edited));
  ASSERT_EQ(member(list.json, "signed").items.size(), 1u);
  const JsonValue& sig = member(list.json, "signed").items[0];
  EXPECT_FALSE(member(sig, "covers_whole_file").boolean);
  // The signature covered the whole file when it was made, so what lies after it is exactly what
  // the edit added.
  EXPECT_EQ(static_cast<int64_t>(member(sig, "bytes_after").number),
            static_cast<int64_t>(slurp(edited).size() - slurp(signed_pdf).size()));
}

TEST_F(SignTool, RefusalsLeaveTheOutputAlone) {
  const std::string form = dir_ + "/plain.pdf";
  spit(form, sigtest::form_fixture());
  QPDF qpdf;
  qpdf.processFile(form.c_str());
  const std::string locked = dir_ + "/locked.pdf";  // the writer keeps the name's pointer
  QPDFWriter w(qpdf, locked.c_str());
  // The user password is empty, so the file opens without one. The refusal therefore comes from
  // the encryption itself and not from a failure to open the document.
  w.setR6EncryptionParameters("", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
  w.write();
  spit(dir_ + "/notes.png", "not a picture\n");
  const std::string out = dir_ + "/kept.pdf";
  // Apart from the point under test the arguments are usable: field 5 exists, for example, so the
  // absent picture is what stops that case.
  const struct {
    std::string in, extra, message;
  } cases[] = {
      {locked, "", "this document is encrypted: appending a signature would require encrypting the appended "
                                 "objects with the file's own keys, which is not implemented — the document was not touched"},
      {form, "--reserve 100", "the reserved /Contents size is out of range"},
      {form, "--field 5 --picture " + q(dir_ + "/absent.png"), "that signature file could not be read"},
      {form, "--page 1 --rect 1,1,90,40 --picture " + q(dir_ + "/notes.png"),
       "that signature file is not an image this computer can decode"},
      {form, "--field 6", "the field asked for holds other fields: a signature goes into one of them"},
      {dir_ + "/absent.pdf", "", "The document could not be read: the file could not be read."},
  };
  for (const auto& c : cases) {
    // The output is filled anew for each case, so an earlier one cannot hide a write. The old
    // contents must still be there after the refusal.
    spit(out, "previous contents");
    const Run r = sign(c.in, out, c.extra);
    EXPECT_EQ(r.code, 1) << c.extra;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.extra << ": " << r.err;
    EXPECT_EQ(slurp(out), "previous contents") << c.extra;
  }
  // Bad arguments.
  for (const std::string& args : {"sign " + q(form) + " -o " + q(out),
                                  "sign " + q(form) + " --key k --cert c",
                                  "sign " + q(form) + " -o " + q(out) + " --key k --cert c --field 5 --page 1",
                                  "sign " + q(form) + " -o " + q(out) + " --key k --cert c --page 1 --rect 1,2,3",
                                  "sign " + q(form) + " -o " + q(out) + " --key k --cert c --page 1 --rect 1,2,3,x",
                                  "sign " + q(form) + " -o " + q(out) + " --key k --cert c --rect 1,2,3,4",
                                  "sign " + q(form) + " -o " + q(out) + " --key k --cert c --page 0",
                                  "sign " + q(form) + " -o " + q(out) + " --key k --cert c --reserve lots",
                                  std::string("signatures")}) {
    // Exit code 2 stands for a command line that makes no sense, 1 for a sound request that is
    // refused. Among the cases are a rectangle without a page, a field together with a page, and
    // page 0, as pages count from 1.
    EXPECT_EQ(velotool(args).code, 2) << args;
  }
  // A file that is not a PDF: the reader's message.
  const Run bad = velotool("signatures " + q(dir_ + "/notes.png"));
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.err.find("the document could not be read: "), std::string::npos) << bad.err;
  // Signed in place: the output may be the input.
  const std::string same = dir_ + "/same.pdf";
  spit(same, sigtest::form_fixture());
  // With input and output the same file, the tool must have read all of the input before it
  // replaces it. The prefix comparison below would fail if any of the original bytes were lost.
  ASSERT_EQ(sign(same, same).code, 0);
  EXPECT_EQ(slurp(same).compare(0, sigtest::form_fixture().size(), sigtest::form_fixture()), 0);
  EXPECT_NE(pdfsig(same).find("Signature is Valid."), std::string::npos);
}

}  // namespace
