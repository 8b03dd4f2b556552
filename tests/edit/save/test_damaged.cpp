// Files that open only after repair (fixtures of tests/edit/save/fixtures/make_damaged.py),
// page 1 rotated and saved in each mode, with qpdf reading what was saved.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "edit/save/save_driver.h"
#include "save_test_util.h"

namespace {

using savetest::TempDir;

enum class Mode { automatic, incremental, full };

pdfm::SaveResult save_in(const pdfm::Doc& doc, Mode mode) {
  if (mode == Mode::incremental) return pdfm::save_incremental(doc);
  if (mode == Mode::automatic) return pdfm::save(doc, pdfm::SaveMode::save);
  pdfm::SaveOptions o;
  o.force_rewrite = true;
  return pdfm::save(doc, pdfm::SaveMode::with_options, o);
}

bool has_exact_note(const pdfm::SaveResult& r, const std::string& note) {
  for (const std::string& n : r.stats.notes)
    if (n == note) return true;
  return false;
}

class Damaged : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    const std::string script = std::string(VELO_SOURCE_DIR) + "/tests/edit/save/fixtures/make_damaged.py";
    made_ = std::system(("python3 '" + script + "' '" + dir_->path + "'").c_str()) == 0;
  }
  static void TearDownTestSuite() { dir_.reset(); }

  void SetUp() override {
    if (!made_) GTEST_SKIP() << "the fixture script did not run";
    if (!testshell::tool_exists("qpdf")) GTEST_SKIP() << "qpdf absent";
  }

  static std::string path(const std::string& name) { return dir_->path + "/" + name; }

  static inline std::unique_ptr<TempDir> dir_;
  static inline bool made_ = false;
};

const char kRewritten[] = "the file was damaged and has been rewritten";

// Each file in each mode: the repairs opening reports, and the tier (0: refused) and note of
// the save; tier 2 keeps the file as the output's prefix, and every output reads without a
// repair unless the file is signed.
TEST_F(Damaged, EachFileInEachMode) {
  struct Case {
    const char* file;
    const char* repair;  // the first repair opening reports, or ""
    int tiers[3];        // auto, incremental, full
    const char* note;    // a note of the auto save, or ""
  };
  const Case cases[] = {
      {"broken_xref.pdf", "the cross-reference table was reconstructed", {3, 0, 3}, kRewritten},
      {"misplaced_object.pdf", "the cross-reference table was reconstructed", {3, 0, 3}, kRewritten},
      {"looped_tree.pdf", "the page tree was rebuilt", {3, 0, 3}, kRewritten},
      {"deep_tree.pdf", "", {2, 2, 3}, ""},
      {"empty_mediabox.pdf", "", {2, 2, 3}, ""},
      {"signed_damaged.pdf", "the cross-reference table was reconstructed", {2, 2, 3},
       "the file was damaged and stays damaged: rewriting it would invalidate 1 signature(s)"},
  };
  TempDir out;
  for (const Case& c : cases) {
    if (!std::filesystem::exists(path(c.file))) continue;  // no openssl: no signed fixture
    const std::string original = testpdf::read_file(path(c.file));
    for (Mode mode : {Mode::automatic, Mode::incremental, Mode::full}) {
      const int want = c.tiers[static_cast<int>(mode)];
      const std::string label = std::string(c.file) + " mode " + std::to_string(static_cast<int>(mode));
      pdfm::Doc doc;
      ASSERT_TRUE(savetest::open_bytes(doc, original)) << label;
      EXPECT_EQ(doc.model.repairs.empty() ? "" : doc.model.repairs.front(), c.repair) << label;
      savetest::rotate(doc, doc.model.page_order[0], 90);
      const pdfm::SaveResult r = save_in(doc, mode);
      if (want == 0) {
        EXPECT_FALSE(r.ok) << label;
        EXPECT_TRUE(r.bytes.empty()) << label;
        EXPECT_NE(r.message.find("the file was damaged ("), std::string::npos) << label << ": " << r.message;
        EXPECT_NE(r.message.find("save it in full"), std::string::npos) << label;
        continue;
      }
      ASSERT_TRUE(r.ok) << label << ": " << r.message;
      EXPECT_EQ(r.stats.tier, want) << label << ": " << r.stats.summary();
      if (r.stats.tier == 2) {
        EXPECT_EQ(r.bytes.compare(0, original.size(), original), 0) << label;
      }
      if (mode == Mode::automatic && *c.note) {
        EXPECT_TRUE(has_exact_note(r, c.note)) << label << ": " << r.stats.summary();
      }
      if (r.stats.tier == 3 && *c.repair) {
        EXPECT_TRUE(has_exact_note(r, kRewritten)) << label;
      }
      std::string check;
      savetest::qpdf_check(out.file("out.pdf", r.bytes), &check);
      const bool repaired_on_read =
          check.find("file is damaged") != std::string::npos || check.find("reconstruct") != std::string::npos;
      EXPECT_EQ(repaired_on_read, r.stats.tier == 2 && *c.repair) << label << "\n" << check;
    }
  }
}

TEST_F(Damaged, SignedFileKeepsItsSignatureAndRewritingSaysWhy) {
  if (!std::filesystem::exists(path("signed_damaged.pdf")) || !testshell::tool_exists("pdfsig"))
    GTEST_SKIP() << "openssl or pdfsig absent";
  TempDir out;
  for (Mode mode : {Mode::automatic, Mode::full}) {
    pdfm::Doc doc;
    ASSERT_TRUE(savetest::open_bytes(doc, testpdf::read_file(path("signed_damaged.pdf"))));
    savetest::rotate(doc, 0, 90);
    const pdfm::SaveResult r = save_in(doc, mode);
    ASSERT_TRUE(r.ok) << r.message;
    std::string verdict;
    savetest::run("pdfsig -nocert '" + out.file("s.pdf", r.bytes) + "' 2>&1", &verdict);
    EXPECT_EQ(verdict.find("Signature is Valid.") != std::string::npos, mode == Mode::automatic) << verdict;
    EXPECT_EQ(r.stats.signatures_invalidated, mode == Mode::automatic ? 0 : 1);
  }
}

// The page shows a Letter page for /MediaBox [0 0 0 0] and the normalised box for an inverted
// one: every tier writes the boxes shown, and a degenerate crop box is dropped.
TEST_F(Damaged, UnusableBoxesAreSavedAsShown) {
  TempDir out;
  for (Mode mode : {Mode::incremental, Mode::full}) {
    pdfm::Doc doc;
    ASSERT_TRUE(savetest::open_bytes(doc, testpdf::read_file(path("empty_mediabox.pdf"))));
    EXPECT_TRUE(doc.page(0).media_box_replaced);
    EXPECT_TRUE(doc.page(1).media_box_replaced);
    EXPECT_TRUE(doc.page(1).crop_box_replaced);
    // The opened file itself checks out against the model: boxes are compared as shown.
    EXPECT_TRUE(pdfm::validate(doc.bytes.str(), doc).ok);
    savetest::rotate(doc, 0, 90);
    const pdfm::SaveResult r = save_in(doc, mode);
    ASSERT_TRUE(r.ok) << r.message;
    QPDF q;
    q.processMemoryFile("saved", r.bytes.data(), r.bytes.size());
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(q).getAllPages();
    ASSERT_EQ(pages.size(), 2u);
    const std::vector<double> letter{0, 0, 612, 792}, shown{0, 0, 300, 200};
    std::vector<double> box;
    for (QPDFObjectHandle v : pages[0].getAttribute("/MediaBox", false).aitems()) box.push_back(v.getNumericValue());
    EXPECT_EQ(box, letter);
    box.clear();
    for (QPDFObjectHandle v : pages[1].getAttribute("/MediaBox", false).aitems()) box.push_back(v.getNumericValue());
    EXPECT_EQ(box, shown);
    EXPECT_TRUE(pages[1].getAttribute("/CropBox", false).isNull());
  }
}

// The check after assembly fails on a file that has to be repaired when it is read, unless
// that damage is the opened file's own, kept on purpose.
TEST_F(Damaged, ValidatorCountsARepairingReopenAsAFailure) {
  for (const char* file : {"broken_xref.pdf", "misplaced_object.pdf"}) {
    pdfm::Doc doc;
    ASSERT_TRUE(savetest::open_bytes(doc, testpdf::read_file(path(file))));
    const std::string bytes = testpdf::read_file(path(file));
    const pdfm::ValidateResult strict = pdfm::validate(bytes, doc);
    EXPECT_FALSE(strict.ok) << file;
    EXPECT_TRUE(pdfm::validate(bytes, doc, true).ok) << file;
  }
  pdfm::Doc doc;
  const std::string bytes = testpdf::read_file(path("misplaced_object.pdf"));
  ASSERT_TRUE(savetest::open_bytes(doc, bytes));
  EXPECT_NE(pdfm::validate(bytes, doc).message.find("needs repair when it is reopened"), std::string::npos);
}

}  // namespace
