// The host's text, signing, redaction and recognition calls as velotool drives them on scratch
// copies of corpus files, judged by poppler's tools, openssl's store and tesseract.
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

#include "common/corpus.h"
#include "common/json_file.h"
#include "common/scoped_env.h"
#include "foundation/json.h"
#include "host_fixture.h"

namespace {

using velowin::JsonValue;

// Inside single quotes the shell leaves spaces and dollar signs alone. The text itself must not
// contain a single quote.
std::string q(const std::string& s) { return "'" + s + "'"; }

using testshell::at;

// The tests copy a corpus file with scratch(), hand velotool a list of steps through run(), and
// read the answers by position with step(). The expected values come from outside programs working
// on the same files, so the host is not judged by its own output.
class HostCallsVelotool : public hosttest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    tool = std::string(VELO_BINARY_DIR) + "/tools/velotool/velotool";
    struct stat st {};
    if (stat(tool.c_str(), &st) != 0) GTEST_SKIP() << "velotool is not built";
  }
  // A scratch copy of a corpus file; skips without the corpus.
  std::string scratch(const std::string& corpus_file, const std::string& name) {
    std::string bytes;
    // An unreadable corpus file gives an empty path. The tests call VELO_REQUIRE_CORPUS() before
    // their first scratch copy.
    if (!testshell::read_file(testcorpus::corpus_path(corpus_file), &bytes)) return {};
    return file(name, bytes);
  }
  // The steps velotool printed; its exit status in *status.
  JsonValue run(const std::string& args, const std::string& steps, int* status = nullptr) {
    // The counter is static, so every call writes a script of its own and a test that runs
    // velotool several times keeps all of them.
    static int serial = 0;
    const std::string script = file("script" + std::to_string(++serial) + ".json", "{\"steps\":[" + steps + "]}");
    int code = -1;
    const std::string out = testshell::capture(q(tool) + " host " + args + " " + q(script) + " 2>/dev/null", &code);
    if (status) *status = code;
    JsonValue json;
    // Output that is not JSON fails the test here but does not stop it; the caller gets whatever
    // was parsed.
    EXPECT_TRUE(velowin::json_parse(out, &json, nullptr)) << out;
    return json;
  }
  // Steps count from 0 in the order of the script. The result refers into run, so the value passed
  // in has to live as long as the reference is used. An index past the end gives a shared empty
  // value instead of reading outside the list, so a run that stopped early shows up as failed
  // expectations.
  static const JsonValue& step(const JsonValue& run, std::size_t i) {
    static const JsonValue none;
    const JsonValue& steps = at(run, "steps");
    return i < steps.items.size() ? steps.items[i] : none;
  }
  std::string tool;
};

TEST_F(HostCallsVelotool, FindCountsWhatPdftotextAndGrepCount) {
  VELO_REQUIRE_CORPUS();
  if (!testshell::tool_exists("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  struct Case {
    const char* file;
    const char* word;
  };
  for (const Case& c : {Case{"qpdf/11-pages.pdf", "page"}, Case{"qpdf/11-pages.pdf", "ORIGINAL"},
                        Case{"qpdf/sample-form.pdf", "the"}}) {
    const std::string path = scratch(c.file, "find.pdf");
    // grep -o prints each match on a line of its own and -i ignores case, so counting lines counts
    // matches, even several on one line of text.
    const std::string expected =
        testshell::capture("pdftotext " + q(path) + " - | grep -io " + q(c.word) + " | wc -l");
    int status = -1;
    const JsonValue out = run(q(path), std::string("{\"call\":\"find_text\",\"query\":\"") + c.word + "\"}", &status);
    EXPECT_EQ(status, 0);
    const JsonValue& hits = at(step(out, 0), "result");
    // wc ends its number with a line break, which is cut off before the comparison.
    EXPECT_EQ(std::to_string(hits.items.size()), expected.substr(0, expected.find('\n'))) << c.file << " " << c.word;
    if (!hits.items.empty()) {
      EXPECT_EQ(at(hits.items[0], "page").number, 1) << "pages print from 1";
    }
  }
}

TEST_F(HostCallsVelotool, SignedFileAgreesWithPdfsigAndAFlippedByteIsAModification) {
  VELO_REQUIRE_CORPUS();
  if (!testshell::tool_exists("pdfsig")) GTEST_SKIP() << "pdfsig is not installed";
  // velotool inherits this variable and keeps its digital ids below it. The id is created in one
  // process and used for signing in a later one, so the setting must cover both runs; it also
  // keeps the test's id out of the user's own store.
  testenv::ScopedEnv data_home("XDG_DATA_HOME", dir + "/data");
  const std::string input = scratch("qpdf/11-pages.pdf", "in.pdf");
  const std::string original = hosttest::read_bytes(input);
  int status = -1;
  JsonValue out = run("--new", "{\"call\":\"create_digital_id\",\"name\":\"Jo Example\",\"email\":\"jo@example.org\","
                               "\"days\":30}",
                      &status);
  ASSERT_EQ(status, 0);
  const JsonValue& id = at(step(out, 0), "result");
  EXPECT_EQ(at(id, "subject").text, "Jo Example");
  EXPECT_TRUE(at(id, "self_signed").boolean);
  // Copied into a string because id refers into out, and the next run assigns a new value to out.
  const std::string thumbprint = at(id, "thumbprint").text;
  ASSERT_EQ(thumbprint.size(), 64u);

  const std::string signed_path = dir + "/signed.pdf";
  // Signing goes from path to path, so the run can start from a new document. The second step
  // verifies the file that the first has just written, which makes their order essential.
  out = run("--new", "{\"call\":\"sign_document\",\"input\":\"" + input + "\",\"output\":\"" + signed_path +
                         "\",\"options\":{\"digital_id\":\"" + thumbprint +
                         "\",\"name\":\"Jo\",\"reason\":\"Approved\",\"location\":\"Turin\"}},"
                         "{\"call\":\"verify_signatures\",\"path\":\"" + signed_path + "\"}",
            &status);
  ASSERT_EQ(status, 0) << velowin::json_dump(out);
  // The signature goes into the output file; the input must keep every byte.
  EXPECT_EQ(hosttest::read_bytes(input), original);
  const JsonValue& rows = at(step(out, 1), "result");
  ASSERT_EQ(rows.items.size(), 1u);
  const JsonValue& row = rows.items[0];
  EXPECT_EQ(at(row, "status").text, "unknown-signer") << "self-signed: the integrity holds, the signer is unknown";
  EXPECT_EQ(at(row, "signer").text, "Jo Example");
  EXPECT_EQ(at(row, "reason").text, "Approved");
  EXPECT_TRUE(at(row, "covers_whole_file").boolean);
  // A sound signature and a trusted signer are separate answers. The self-signed certificate
  // leaves the signer untrusted although the whole file is covered.
  EXPECT_FALSE(at(row, "signer_trusted").boolean);

  // -nocert turns off pdfsig's certificate validation, which a self-signed id would not pass, and
  // leaves its verdict on the signature itself.
  const std::string pdfsig = testshell::capture("pdfsig -nocert " + q(signed_path) + " 2>&1");
  EXPECT_NE(pdfsig.find("Signature is Valid"), std::string::npos) << pdfsig;
  EXPECT_NE(pdfsig.find("Jo Example"), std::string::npos) << pdfsig;

  // One byte of the binary comment under the header, inside the signed range, flipped.
  std::string bytes = hosttest::read_bytes(signed_path);
  // The header "%PDF-1.4" and its line break fill bytes 0 to 8 and the percent sign is byte 9, so
  // byte 10 is the first one inside the comment. Changing a comment leaves the document readable,
  // so the digest is what gives the change away.
  ASSERT_EQ(bytes.compare(0, 10, "%PDF-1.4\n%"), 0);
  bytes[10] = char(bytes[10] ^ 1);
  const std::string flipped = file("flipped.pdf", bytes);
  out = run("--new", "{\"call\":\"verify_signatures\",\"path\":\"" + flipped + "\"}");
  const JsonValue& changed = at(step(out, 0), "result");
  ASSERT_EQ(changed.items.size(), 1u);
  EXPECT_EQ(at(changed.items[0], "status").text, "modified");
  const std::string mismatch = testshell::capture("pdfsig -nocert " + q(flipped) + " 2>&1");
  EXPECT_NE(mismatch.find("Digest Mismatch"), std::string::npos) << mismatch;
}

// The word's position is measured by pdftotext, passed to the host as the area to redact, and used
// again at the end to pick the pixel to test.
TEST_F(HostCallsVelotool, RedactedWordIsGoneOthersStayAndTheAreaIsPainted) {
  VELO_REQUIRE_CORPUS();
  for (const char* t : {"pdftotext", "pdftoppm", "qpdf"})
    if (!testshell::tool_exists(t)) GTEST_SKIP() << t << " is not installed";
  const std::string path = scratch("qpdf/11-pages.pdf", "doc.pdf");
  // The word's box from pdftotext -bbox (points from the page's top-left corner).
  const std::string bbox = testshell::capture("pdftotext -bbox -f 1 -l 1 " + q(path) + " - | grep '>page<'");
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // sscanf returns the number of values read, so anything but 4 means that the word was not found
  // or its line looks different. The test stops there, as the coordinates would be useless.
  ASSERT_EQ(std::sscanf(bbox.c_str(), " <word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &x0, &y0, &x1, &y1),
            4)
      << bbox;
  JsonValue out = run(q(path), "{\"call\":\"page_origin\",\"page\":1}");
  const JsonValue& origin = at(step(out, 0), "result");
  // The host places a page at an origin of its own, so the word's left and top are added to it
  // below. The numbers are copied now because origin refers into out, which the next run replaces.
  const double ox = at(origin, "x").number, oy = at(origin, "y").number;

  const std::string redacted = dir + "/redacted.pdf";
  int status = -1;
  char area[256];
  std::snprintf(area, sizeof area, "\"page\":1,\"x\":%.3f,\"y\":%.3f,\"width\":%.3f,\"height\":%.3f", ox + x0, oy + y0,
                x1 - x0, y1 - y0);
  // The results are read by position: 0 is the redaction, 1 the blank page, 2 and 3 the two
  // questions. The blank page becomes page 2, so the former page 2 is found as page 3 afterwards.
  // The -o option writes the result to a second file, without a save step.
  out = run(q(path) + " -o " + q(redacted),
            std::string("{\"call\":\"redact_area\",") + area + "},{\"call\":\"insert_blank_page\",\"at\":1},"
                "{\"call\":\"page_can_be_redacted\",\"page\":2},{\"call\":\"page_can_be_redacted\",\"page\":1}",
            &status);
  ASSERT_EQ(status, 0) << velowin::json_dump(out);
  const JsonValue& summary = at(step(out, 0), "result");
  EXPECT_EQ(at(summary, "boxes").number, 1);
  // The box holds the four letters of "page" and must not take a glyph from the words beside it.
  EXPECT_EQ(at(summary, "glyphs_removed").number, 4);
  EXPECT_FALSE(at(step(out, 2), "result").boolean) << "a page inserted blank";
  EXPECT_TRUE(at(step(out, 3), "result").boolean);

  const std::string text = testshell::capture("pdftotext -f 1 -l 1 " + q(redacted) + " -");
  EXPECT_EQ(text.find("page"), std::string::npos) << text;
  // The neighbours on the same line have to survive, which shows that single glyphs were removed
  // and not the whole piece of text.
  EXPECT_NE(text.find("Original"), std::string::npos) << text;
  EXPECT_NE(text.find("1"), std::string::npos) << text;
  EXPECT_NE(testshell::capture("pdftotext -f 3 -l 3 " + q(redacted) + " -").find("Original page 2"),
            std::string::npos);
  int check = -1;
  testshell::capture("qpdf --check " + q(redacted) + " >/dev/null 2>&1", &check);
  EXPECT_EQ(check, 0);

  // The area's middle renders black (the fill colour), the page's corner white.
  const std::string pgm = testshell::capture("pdftoppm -r 72 -gray -f 1 -l 1 " + q(redacted));
  unsigned w = 0, h = 0, max = 0;
  int header = 0;
  // A binary PGM begins with P5, the width, the height and the largest value. %n stores how many
  // characters were read and does not count as a conversion, hence 3 and not 4. One whitespace
  // character follows before the pixels, which is the 1 added to header.
  ASSERT_EQ(std::sscanf(pgm.c_str(), "P5 %u %u %u%n", &w, &h, &max, &header), 3);
  const std::size_t base = std::size_t(header) + 1;
  // At 72 dots per inch a pixel is one point, so the coordinates from pdftotext serve directly as
  // column and row. Rows are stored from the top with one byte per pixel.
  auto pixel = [&](double x, double y) { return (unsigned char)pgm[base + std::size_t(y) * w + std::size_t(x)]; };
  // Checked before pixel() is first called, so that a truncated picture fails here instead of
  // being read past its end.
  ASSERT_GE(pgm.size(), base + std::size_t(w) * h);
  // 0 is black and 255 white. The limits leave some room, so the test does not depend on exact
  // shades.
  EXPECT_LT(pixel((x0 + x1) / 2, (y0 + y1) / 2), 40);
  EXPECT_GT(pixel(5, 5), 220);
}

// A text page is turned into a picture and wrapped in a PDF again, which leaves a page with no
// text of its own. Words that pdftotext finds afterwards must therefore come from the recognition.
TEST_F(HostCallsVelotool, RecognisedPageFindsTesseractsWordsAndRendersUnchanged) {
  VELO_REQUIRE_CORPUS();
  for (const char* t : {"pdftotext", "pdftoppm", "img2pdf", "tesseract"})
    if (!testshell::tool_exists(t)) GTEST_SKIP() << t << " is not installed";
  const std::string text_pdf = scratch("qpdf/11-pages.pdf", "text.pdf");
  const std::string png = dir + "/scan.png", scan = dir + "/scan.pdf";
  int status = -1;
  // The top of page 1 only: the page's one line, on a small page that recognises quickly.
  testshell::capture("pdftoppm -r 150 -f 1 -l 1 -singlefile -png -x 0 -y 0 -W 1275 -H 300 " + q(text_pdf) + " " +
                         q(dir + "/scan") +
                         " && img2pdf " + q(png) + " -o " + q(scan),
                     &status);
  ASSERT_EQ(status, 0);
  // Tesseract reads the picture by itself first. If it cannot make out the word, the test stops,
  // because the host could not be blamed for missing it.
  const std::string words = testshell::capture("OMP_THREAD_LIMIT=1 tesseract " + q(png) + " - 2>/dev/null");
  ASSERT_NE(words.find("Original"), std::string::npos) << words;

  const std::string out_pdf = dir + "/ocr.pdf";
  const JsonValue out = run(q(scan) + " -o " + q(out_pdf), "{\"call\":\"recognize_text\"}", &status);
  ASSERT_EQ(status, 0) << velowin::json_dump(out);
  const JsonValue& delivered = at(step(out, 0), "delivered");
  ASSERT_EQ(delivered.items.size(), 1u);
  EXPECT_TRUE(at(delivered.items[0], "ok").boolean);
  EXPECT_EQ(at(delivered.items[0], "pages_written").number, 1);
  // The line reads "Original page 1", three words. More are allowed, since recognition may split a
  // word.
  EXPECT_GE(at(delivered.items[0], "words_written").number, 3);
  EXPECT_EQ(at(step(out, 0), "progress").items.size(), 1u);
  const std::string found = testshell::capture("pdftotext " + q(out_pdf) + " -");
  for (const char* w : {"Original", "page"}) EXPECT_NE(found.find(w), std::string::npos) << found;
  // Both files are rendered in the same way and compared byte for byte, so any visible trace of
  // the added text would show. The check for an empty result keeps two failed renderings from
  // passing as equal.
  const std::string before = testshell::capture("pdftoppm -r 50 -gray " + q(scan));
  const std::string after = testshell::capture("pdftoppm -r 50 -gray " + q(out_pdf));
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(before, after) << "the text layer is invisible";
}

TEST_F(HostCallsVelotool, RecognitionsBackToBackEachDeliverAndCloseDropsTheRest) {
  VELO_REQUIRE_CORPUS();
  const std::string path = scratch("qpdf/11-pages.pdf", "text.pdf");
  std::string steps;
  // With wait false the script moves on while a recognition may still be running, so twenty
  // requests follow one another closely. Each step must still end up with one delivery of its own,
  // neither lost nor credited to another step.
  for (int i = 0; i < 20; ++i)
    steps += std::string(i ? "," : "") + "{\"call\":\"recognize_text\",\"first\":1,\"last\":1,\"wait\":false}";
  int status = -1;
  JsonValue out = run(q(path), steps, &status);
  ASSERT_EQ(status, 0);
  for (std::size_t i = 0; i < 20; ++i) {
    const JsonValue& delivered = at(step(out, i), "delivered");
    ASSERT_EQ(delivered.items.size(), 1u) << i;
    EXPECT_EQ(at(delivered.items[0], "pages_with_text").number, 1) << "a text page is counted, not recognised";
  }

  // Closing during a recognition, then opening another file: nothing arrives, nothing is added.
  const std::string other = scratch("qpdf/11-pages.pdf", "other.pdf");
  // Read before the run, as the script saves this very file at the end.
  const std::string before = hosttest::read_bytes(other);
  for (const char* t : {"pdftoppm", "img2pdf"})
    if (!testshell::tool_exists(t)) GTEST_SKIP() << t << " is not installed";
  const std::string scan = dir + "/scan.pdf";
  // The star stays outside the quotes so that the shell expands it to the page pictures; only the
  // directory is quoted. Three pages at this resolution give the recognition enough work to be
  // interrupted.
  testshell::capture("pdftoppm -r 150 -f 1 -l 3 -png " + q(path) + " " + q(dir + "/scan") + " && img2pdf " +
                         q(dir) + "/scan-*.png -o " + q(scan),
                     &status);
  ASSERT_EQ(status, 0);
  // The order is the point: the document closes right after the recognition starts, and the save
  // then goes to the second file. A late result written to whichever document is open would change
  // that file's bytes.
  out = run(q(scan),
            "{\"call\":\"recognize_text\",\"wait\":false},{\"call\":\"close_document\"},"
            "{\"call\":\"open_file\",\"path\":\"" + other + "\"},{\"call\":\"save\"}",
            &status);
  ASSERT_EQ(status, 0) << velowin::json_dump(out);
  EXPECT_TRUE(at(step(out, 0), "delivered").items.empty());
  EXPECT_EQ(hosttest::read_bytes(other), before);
}

}  // namespace
