// Incremental saves of real files, checked by independent readers (qpdf, poppler).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "save_test_util.h"

using namespace savetest;

namespace {

// GTEST_SKIP returns from the function it stands in, so this macro has to be used directly in a
// test body and not in a helper. The path argument must be a string literal, because it is pasted
// between two other literals to form the message. The loop body ends without a semicolon, which
// the caller supplies.
#define REQUIRE_CORPUS_FILE(rel)                                                      \
  if (!std::filesystem::exists(corpus(rel))) GTEST_SKIP() << "corpus file " rel " is absent"; \
  for (const char* tool : {"qpdf", "pdfinfo", "pdftotext", "pdftoppm"})               \
    if (!testshell::tool_exists(tool)) GTEST_SKIP() << tool << " is not installed"

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Pages count from 1 here, as the poppler tools do, while the document calls in the tests below
// take indices from 0.
std::string page_text(const std::string& path, int page) {
  std::string out;
  run("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + path + "' - 2>/dev/null", &out);
  return out;
}

// "Page N size: W x H pts" lines of pdfinfo, by page.
std::map<int, std::string> page_sizes(const std::string& path, int last) {
  std::string out;
  // Giving -f and -l makes pdfinfo print a separate size line for each page in the range.
  run("pdfinfo -f 1 -l " + std::to_string(last) + " '" + path + "' 2>/dev/null", &out);
  std::map<int, std::string> sizes;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    // rfind with position 0 can match only at the start of the line, so it is a prefix test. The
    // second condition drops other per-page lines, such as the rotation ones.
    if (line.rfind("Page ", 0) != 0 || line.find(" size:") == std::string::npos) continue;
    // stoi skips the padding before the number and stops at the space after it: "Page    3 size:
    // 612 x 792 pts" gives key 3 and value " 612 x 792 pts".
    const int page = std::stoi(line.substr(5));
    sizes[page] = line.substr(line.find(" size:") + 6);
  }
  return sizes;
}

// Every object the input's cross-reference data lists is still listed by the output's.
void expect_chain_kept(const std::string& in, const std::string& out) {
  std::string before, after;
  ASSERT_EQ(run("qpdf --show-xref '" + in + "' 2>/dev/null", &before), 0);
  ASSERT_EQ(run("qpdf --show-xref '" + out + "' 2>/dev/null", &after), 0);
  std::istringstream lines(before);
  std::string line;
  while (std::getline(lines, line)) {
    // The key is the part before the colon, so "12/0: uncompressed; offset = 345" yields "12/0".
    // Offsets and entry kinds are not compared, since an update may move an object it rewrites.
    const std::string id = line.substr(0, line.find(':'));
    EXPECT_NE(after.find(id + ":"), std::string::npos) << id << " lost from " << in;
  }
}

}  // namespace

TEST(IncrementalCorpus, ElevenPagesRotatedPageTwo) {
  REQUIRE_CORPUS_FILE("qpdf/11-pages.pdf");
  const std::string original = testpdf::read_file(corpus("qpdf/11-pages.pdf"));
  pdfm::Doc doc;
  ASSERT_TRUE(open_bytes(doc, original));
  rotate(doc, 1, 90);
  pdfm::SaveResult r;
  const std::string bytes = save_checked(doc, &r);
  ASSERT_FALSE(bytes.empty());
  TempDir dir;
  const std::string in = dir.file("in.pdf", original), out = dir.file("out.pdf", bytes);
  // An incremental save may only append, so the first original.size() bytes of the output must
  // equal the input.
  EXPECT_EQ(run("cmp -n " + std::to_string(original.size()) + " '" + in + "' '" + out + "'"), 0);
  std::string info;
  run("pdfinfo -f 2 -l 2 '" + out + "' 2>/dev/null", &info);
  EXPECT_TRUE(std::regex_search(info, std::regex("Page +2 rot: +90"))) << info;
  std::string check;
  EXPECT_EQ(qpdf_check(out, &check), 0) << check;
  EXPECT_FALSE(r.stats.xref_stream);
  EXPECT_EQ(r.stats.objects_appended, 1);
  const std::string update = bytes.substr(original.size());
  // The leading space keeps "endobj" from being counted, so this is the number of objects written
  // by the update.
  EXPECT_EQ(count_of(update, " obj\n"), 1);
  // The trailing space keeps "/Type /Pages" out of the count.
  EXPECT_EQ(count_of(update, "/Type /Page "), 1);
  // The newline before "xref" rules out a match inside "startxref"; a classic table has to be
  // present in the appended part.
  EXPECT_NE(update.find("\nxref\n"), std::string::npos);
}

TEST(IncrementalCorpus, CrossReferenceStreamAndChainedFiles) {
  REQUIRE_CORPUS_FILE("pdfjs/issue17808.pdf");
  for (const char* rel : {"pdfjs/issue17808.pdf", "qpdf/hybrid-xref.pdf", "qpdf/incremental-2.pdf"}) {
    // The macro above insists on the first file only; the other two are tested when present.
    if (!std::filesystem::exists(corpus(rel))) continue;
    const std::string original = testpdf::read_file(corpus(rel));
    pdfm::Doc doc;
    ASSERT_TRUE(open_bytes(doc, original)) << rel;
    rotate(doc, doc.model.page_order[0], 90);
    pdfm::SaveResult r;
    const std::string bytes = save_checked(doc, &r);
    ASSERT_FALSE(bytes.empty()) << rel;
    TempDir dir;
    const std::string in = dir.file("in.pdf", original), out = dir.file("out.pdf", bytes);
    std::string check;
    EXPECT_EQ(qpdf_check(out, &check), 0) << rel << "\n" << check;
    expect_chain_kept(in, out);
    if (std::string(rel) == "pdfjs/issue17808.pdf") {
      EXPECT_TRUE(r.stats.xref_stream);
      // Starting at original.size() stops the input's own cross-reference stream from satisfying
      // the check.
      EXPECT_NE(bytes.find("/Type /XRef", original.size()), std::string::npos);
      std::string xref;
      EXPECT_EQ(run("qpdf --show-xref '" + out + "'", &xref), 0);
      // Rotation rewrites an existing page object under its old number, so the new stream takes
      // the next free one and must list itself. With a base count of 20 the expected entry is
      // "21/0: uncompressed".
      const std::string self = std::to_string(doc.base_object_count + 1) + "/0: uncompressed";
      EXPECT_NE(xref.find(self), std::string::npos) << xref;
    }
  }
}

TEST(IncrementalCorpus, TracemonkeyRotationKeepsTheTreeAndMovingFlattensIt) {
  REQUIRE_CORPUS_FILE("pdfjs/tracemonkey.pdf");
  const std::string original = testpdf::read_file(corpus("pdfjs/tracemonkey.pdf"));
  TempDir dir;
  const std::string in = dir.file("in.pdf", original);
  {
    pdfm::Doc doc;
    ASSERT_TRUE(open_bytes(doc, original));
    rotate(doc, 4, 90);
    pdfm::SaveResult r;
    const std::string bytes = save_checked(doc, &r);
    ASSERT_FALSE(bytes.empty());
    EXPECT_FALSE(r.stats.tree_flattened);
    EXPECT_EQ(r.stats.objects_appended, 1);
    EXPECT_EQ(bytes.find("/Type /Pages", original.size()), std::string::npos);
    EXPECT_EQ(qpdf_check(dir.file("rot.pdf", bytes)), 0);
  }
  pdfm::Doc doc;
  ASSERT_TRUE(open_bytes(doc, original));
  // The last page goes first, giving 13, 0, 1, ... 12.
  std::vector<int32_t> order = {13};
  for (int i = 0; i < 13; ++i) order.push_back(i);
  set_order(doc, order);
  pdfm::SaveResult r;
  const std::string bytes = save_checked(doc, &r);
  ASSERT_FALSE(bytes.empty());
  EXPECT_TRUE(r.stats.tree_flattened);
  const std::string out = dir.file("moved.pdf", bytes);
  EXPECT_EQ(qpdf_check(out), 0);
  std::string npages;
  run("qpdf --show-npages '" + out + "'", &npages);
  EXPECT_EQ(npages, "14\n");
  const auto before = page_sizes(in, 14), after = page_sizes(out, 14);
  ASSERT_EQ(after.size(), 14u);
  for (int i = 0; i < 14; ++i) {
    // Output page i + 1 comes from input page order[i] + 1, so page 1 is compared with the old
    // page 14 and page 2 with the old page 1.
    EXPECT_EQ(after.at(i + 1), before.at(order[i] + 1)) << "page " << i + 1;
    EXPECT_EQ(page_text(out, i + 1), page_text(in, order[i] + 1)) << "page " << i + 1;
  }
}

TEST(IncrementalCorpus, SameScriptSameBytesAndTheFirstIdKept) {
  REQUIRE_CORPUS_FILE("pdfjs/basicapi.pdf");
  const std::string original = testpdf::read_file(corpus("pdfjs/basicapi.pdf"));
  // Each call edits a freshly opened document, so equal results mean that nothing in the output
  // depends on time or chance. EXPECT is used because the plain return in ASSERT would not compile
  // in a lambda that returns a string.
  auto save = [&] {
    pdfm::Doc doc;
    EXPECT_TRUE(open_bytes(doc, original));
    rotate(doc, 0, 270);
    set_order(doc, {2, 0, 1});
    duplicate(doc, 2, 1);
    return pdfm::assemble_incremental(doc).bytes;
  };
  const std::string a = save();
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, save());
  TempDir dir;
  std::string before, after;
  run("qpdf --show-object=trailer '" + dir.file("in.pdf", original) + "' 2>/dev/null", &before);
  run("qpdf --show-object=trailer '" + dir.file("out.pdf", a) + "' 2>/dev/null", &after);
  const std::regex id("/ID \\[ (<[0-9a-f]+>) (<[0-9a-f]+>) \\]");
  std::smatch m1, m2;
  ASSERT_TRUE(std::regex_search(before, m1, id)) << before;
  ASSERT_TRUE(std::regex_search(after, m2, id)) << after;
  // In a PDF the first ID string stays with the file for life, while the second changes with each
  // update.
  EXPECT_EQ(m1[1], m2[1]);
  EXPECT_NE(m1[2], m2[2]);
}

TEST(IncrementalCorpus, DuplicateOfAPageWithALinkShowsItOnBothWithDisjointAnnots) {
  REQUIRE_CORPUS_FILE("pdfjs/basicapi.pdf");
  const std::string original = testpdf::read_file(corpus("pdfjs/basicapi.pdf"));
  pdfm::Doc doc;
  ASSERT_TRUE(open_bytes(doc, original));
  const int links = doc.annotation_count(2);
  ASSERT_GT(links, 0);
  duplicate(doc, 2, 3);
  const std::string bytes = save_checked(doc);
  ASSERT_FALSE(bytes.empty());
  TempDir dir;
  const std::string out = dir.file("out.pdf", bytes);
  // The file has a warning of its own (a repeated catalog key); the update adds none.
  std::string in_check, out_check;
  // The exit status is ignored because qpdf reports warnings through a nonzero code; the warning
  // counts are compared instead.
  qpdf_check(dir.file("in.pdf", original), &in_check);
  qpdf_check(out, &out_check);
  EXPECT_EQ(count_of(out_check, "WARNING"), count_of(in_check, "WARNING")) << out_check;
  EXPECT_EQ(count_of(out_check, "ERROR"), 0);
  std::string urls;
  run("pdfinfo -url '" + out + "' 2>/dev/null", &urls);
  int on3 = 0, on4 = 0;
  std::istringstream in(urls);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    int page = 0;
    // Extraction fails on the heading line, which does not start with a number, so only link rows
    // are counted.
    if (f >> page) {
      on3 += page == 3;
      on4 += page == 4;
    }
  }
  EXPECT_GT(on3, 0) << urls;
  EXPECT_EQ(on3, on4) << urls;
  EXPECT_EQ(page_text(out, 3), page_text(out, 4));
}

// A page of a fixture with text, edited, then duplicated: the copy reads and draws as its source.
TEST(IncrementalCorpus, EditedThenDuplicatedPageDrawsAsItsSource) {
  for (const char* tool : {"qpdf", "pdftotext", "pdftoppm"})
    if (!testshell::tool_exists(tool)) GTEST_SKIP() << tool << " is not installed";
  const std::string original = testpdf::pages_pdf(
      {"<< /Font << /F1 5 0 R >> >>", "<< /Font << /F1 5 0 R >> >>"},
      {"BT /F1 24 Tf 72 700 Td (First page) Tj ET", "BT /F1 24 Tf 72 700 Td (Second page) Tj ET"},
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  pdfm::Doc doc;
  ASSERT_TRUE(open_bytes(doc, original));
  // The edit adds both words, for the text comparison, and a red rectangle, for the drawn one.
  append_content(doc, 0, "BT /F1 30 Tf 72 400 Td (Edited words) Tj ET 1 0 0 rg 72 72 200 100 re f");
  // The pages are now the edited one, the untouched one and the copy, hence the comparison of 1
  // with 3 below.
  duplicate(doc, 0, 2);
  const std::string bytes = save_checked(doc);
  ASSERT_FALSE(bytes.empty());
  TempDir dir;
  const std::string out = dir.file("out.pdf", bytes);
  EXPECT_EQ(qpdf_check(out), 0);
  const std::string source = page_text(out, 1);
  EXPECT_NE(source.find("Edited words"), std::string::npos);
  EXPECT_EQ(page_text(out, 3), source);
  // At 36 dpi a point is half a pixel, so the rectangle covers about 100 by 50 pixels. With fewer
  // than ten pages, the output names carry no zero padding.
  ASSERT_EQ(run("pdftoppm -r 36 '" + out + "' '" + dir.path + "/p' 2>/dev/null"), 0);
  const std::string p1 = testpdf::read_file(dir.path + "/p-1.ppm"), p3 = testpdf::read_file(dir.path + "/p-3.ppm");
  // Without this, two images that came back empty would compare equal.
  ASSERT_FALSE(p1.empty());
  EXPECT_EQ(p1, p3);
  // The unedited page must differ, which shows that the rendering really reflects the edit.
  EXPECT_NE(p1, testpdf::read_file(dir.path + "/p-2.ppm"));
}
