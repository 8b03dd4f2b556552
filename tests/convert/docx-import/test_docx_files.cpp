// Whole imports through velotool docx-to-pdf, of python-docx documents and of hostile packages
// (tools/gen/make_docx_fixtures.py), judged by poppler's tools and, when it is installed, beside
// LibreOffice's own conversion of the same files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/shell.h"
#include "foundation/json.h"
#include "scene/render/process_run.h"

namespace {

// Peak memory is judged only without the sanitizers, whose shadow memory and quarantine it counts.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kPeakLimitKb = 0;
#else
// 512 MiB in the kilobytes that max_rss_kb counts. A limit of 0 switches the memory checks off,
// since each of them asks for a limit above 0.
constexpr long kPeakLimitKb = 512 * 1024;
#endif

// Makes the documents once for the whole suite in a temporary directory, where each test then
// converts some of them with velotool as a child process and reads back its JSON report and its
// PDF. The directory name and the ready flag are static because googletest builds a new fixture
// object for each test. When the documents could not be made, the tests skip instead of failing.
class DocxFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string(testshell::temp_dir("docx-fixtures"));
    const std::string script = std::string(VELO_SOURCE_DIR) + "/tools/gen/make_docx_fixtures.py";
    // Standard error is captured too, so the answer must be exactly "0" and a line feed: a
    // traceback or even a warning from the import counts as not ready. The generator runs only
    // after that check holds.
    ready_ = testshell::capture("/usr/bin/python3 -c 'import docx' 2>&1; echo $?") == "0\n" &&
             std::system(("/usr/bin/python3 '" + script + "' '" + *dir_ + "'").c_str()) == 0;
  }
  static void TearDownTestSuite() {
    testshell::remove_dir(*dir_);
    delete dir_;
  }
  void SetUp() override {
    // A skip in SetUp keeps the test's body from running, so the tests need no check of their own
    // for the documents.
    if (!ready_) GTEST_SKIP() << "the fixtures need /usr/bin/python3 with python3-docx";
  }
  // The result is often put between single quotes in a shell command, so a name must not contain
  // one.
  static std::string path(const std::string& name) { return *dir_ + "/" + name; }

  struct Converted {
    scenetest::ToolRun run;
    velowin::JsonValue json;
    // Gives "" both when the member is absent and when it is empty, so a test that expects a
    // failure must compare with the sentence itself or ask for a non-empty text.
    std::string error() const {
      const velowin::JsonValue* e = velowin::json_find_member(json, "error");
      return e ? e->text : "";
    }
    // An absent member reads as -1, which fails checks such as "at least 3 pages" instead of
    // passing as a plausible 0.
    double number(const char* key) const {
      const velowin::JsonValue* m = velowin::json_find_member(json, key);
      return m ? m->number : -1;
    }
  };
  static Converted convert(const std::string& name, const std::string& out) {
    Converted c;
    c.run = scenetest::run({VELOTOOL_PATH, "docx-to-pdf", path(name), "-o", path(out)});
    std::string why;
    // A report that does not parse is put back to an empty value, so no half-read members reach
    // the expectations.
    if (!velowin::json_parse(c.run.out, &c.json, &why)) c.json = velowin::JsonValue();
    return c;
  }
  // pdftotext -layout's lines, each trimmed and with runs of spaces made one, each after a LF.
  static std::string text_of(const std::string& pdf) {
    const std::string raw = testshell::capture("pdftotext -layout '" + path(pdf) + "' - 2>/dev/null");
    // The leading line feed lets a search for "\n1. Unload" match on the very first line too, and
    // it means out.back() never meets an empty string.
    std::string out = "\n";
    for (char c : raw) {
      // pdftotext puts a form feed between pages. As a line feed it lets the first line of a page
      // match like any other.
      if (c == '\f') c = '\n';
      // Drops a space that follows a space or a line feed: "  1.   Unload" becomes "1. Unload",
      // whatever padding the layout mode put in.
      if (c == ' ' && (out.back() == ' ' || out.back() == '\n')) continue;
      out += c;
    }
    return out;
  }
  static std::string* dir_;
  static bool ready_;
};
std::string* DocxFiles::dir_ = nullptr;
bool DocxFiles::ready_ = false;

TEST_F(DocxFiles, DocumentsComeOutWithTheirPagesFontsAndLists) {
  if (!testshell::tool_exists("pdfinfo") || !testshell::tool_exists("pdffonts")) GTEST_SKIP() << "needs poppler-utils";
  const Converted a4 = convert("a4.docx", "a4.pdf");
  ASSERT_EQ(a4.run.exit_code, 0) << a4.run.out;
  EXPECT_EQ(a4.number("page_width"), 595.3);
  EXPECT_GE(a4.number("pages"), 3);
  const velowin::JsonValue* approx = velowin::json_find_member(a4.json, "approximations");
  // Asserted, because the next line reads the first item and would otherwise go through a null
  // pointer or past the end.
  ASSERT_TRUE(approx && approx->items.size() == 1);
  EXPECT_EQ(approx->items[0].text, "tables");
  EXPECT_NE(testshell::capture("pdfinfo '" + path("a4.pdf") + "'").find("595.3 x 841.9"), std::string::npos);
  const std::string fonts = testshell::capture("pdffonts '" + path("a4.pdf") + "'");
  EXPECT_NE(fonts.find("Bold"), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("Italic"), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("LiberationSerif"), std::string::npos) << fonts;  // Times New Roman's stand-in
  const std::string text = text_of("a4.pdf");
  // Each needle starts at a line's beginning, so a list label must stand first on its line with
  // its item's text beside it.
  for (const char* line : {"\n1. Unload the cargo", "\n2. Weigh the crates", "\n3. Sign the manifest",
                           "\n\xE2\x80\xA2 Tides turn", "\nCell 2-2", "\nThe last page holds"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;

  const Converted letter = convert("letter.docx", "letter.pdf");
  ASSERT_EQ(letter.run.exit_code, 0);
  EXPECT_NE(testshell::capture("pdfinfo '" + path("letter.pdf") + "'").find("612 x 792"), std::string::npos);
  const std::string letter_fonts = testshell::capture("pdffonts '" + path("letter.pdf") + "'");
  // The counterpart of the check on a4.pdf: a document without bold runs must not bring in a bold
  // face.
  EXPECT_EQ(letter_fonts.find("Bold"), std::string::npos) << letter_fonts;
  EXPECT_EQ(letter.number("paragraphs"), 30);
  EXPECT_EQ(letter.error(), "");
}

TEST_F(DocxFiles, HostilePackagesEndQuicklyWithASentence) {
  const std::string too_large =
      "The system Office reader could not read this document. A part of it is larger than this build reads.";
  const std::string not_docx = "The system Office reader could not read this document. It is not a Word (.docx) package.";
  // File name to the exact sentence the report must give. All of these must exit with 1 and write
  // no output.
  const std::map<std::string, std::string> refused = {
      {"bomb_declared.docx", too_large},
      {"deep.docx", "The system Office reader could not read this document. Its main part nests deeper than this build reads."},
      {"laughs.docx", "The system Office reader could not read this document. Its main part is not well-formed XML."},
      {"empty.docx", "The file could not be read."},
      {"not_zip.docx", not_docx},
      {"no_main.docx", not_docx},
      {"malformed.docx", "The system Office reader could not read this document. Its main part is not well-formed XML."},
      {"no_paragraphs.docx", "The document contains no text or graphics to convert."},
  };
  for (const auto& [name, sentence] : refused) {
    const Converted c = convert(name, name + ".pdf");
    EXPECT_EQ(c.run.exit_code, 1) << name;
    EXPECT_EQ(c.error(), sentence) << name;
    EXPECT_FALSE(velowin::json_find_member(c.json, "ok")->boolean) << name;
    // access returns 0 when the file exists, so anything else means that the refused document left
    // no PDF.
    EXPECT_NE(access(path(name + ".pdf").c_str(), F_OK), 0) << name << " left an output behind";
    // CPU time and not elapsed time, so waiting on a busy machine does not count against the
    // import.
    EXPECT_LT(c.run.cpu_seconds, 1.0 * testcpu::kBuildSlowdown) << name;  // ten times its cost alone
    if (c.run.max_rss_kb > 0 && kPeakLimitKb > 0) {
      EXPECT_LT(c.run.max_rss_kb, kPeakLimitKb) << name;
    }
  }
  // The entry that claims 1,000 bytes inflates until the bound all the same.
  const Converted lie = convert("bomb_understated.docx", "lie.pdf");
  // Only a failure with some sentence is required here, not a particular wording as in the table
  // above.
  EXPECT_EQ(lie.run.exit_code, 1);
  EXPECT_FALSE(lie.error().empty());
  if (lie.run.max_rss_kb > 0 && kPeakLimitKb > 0) {
    EXPECT_LT(lie.run.max_rss_kb, kPeakLimitKb);
  }

  const Converted labels = convert("labels.docx", "labels.pdf");
  ASSERT_EQ(labels.run.exit_code, 0) << labels.error();
  EXPECT_EQ(labels.number("paragraphs"), 2000);
  if (labels.run.max_rss_kb > 0 && kPeakLimitKb > 0) {
    EXPECT_LT(labels.run.max_rss_kb, kPeakLimitKb);
  }
  if (testshell::tool_exists("pdftotext")) {
    const std::string text = text_of("labels.pdf");
    // The first and last labels of the 2000 paragraphs: 2000000000 + 1999 = 2000001999. Finding
    // both shows that the count goes on by one per item at this size.
    EXPECT_NE(text.find("\n2000000000."), std::string::npos);
    EXPECT_NE(text.find("\n2000001999."), std::string::npos);
  }
}

// Words of a text, Unicode-normalised (NFKC) by python3, one per line.
std::vector<std::string> nfkc_words(const std::string& text_file) {
  // NFKC turns compatibility characters into plain ones, for example the single "fi" ligature into
  // the letters f and i, so that two PDFs which differ only in such characters give the same
  // words. Bytes that are not UTF-8 are replaced instead of ending the script with an error.
  const std::string out = testshell::capture(
      "/usr/bin/python3 -c 'import sys,unicodedata; "
      "print(\"\\n\".join(unicodedata.normalize(\"NFKC\", open(sys.argv[1], encoding=\"utf-8\", errors=\"replace\").read()).split()))' '" +
      text_file + "'");
  std::vector<std::string> words;
  std::istringstream in(out);
  for (std::string w; std::getline(in, w);)
    if (!w.empty()) words.push_back(w);
  return words;
}

// Our conversion beside LibreOffice's of the same files: of the python-docx documents and, when
// the corpus is there, of documents LibreOffice itself wrote from pdf.js pages' text. LibreOffice
// takes about a minute here, so the comparison runs only when VELO_LIBREOFFICE is set.
TEST_F(DocxFiles, BesideLibreOffice) {
  if (!std::getenv("VELO_LIBREOFFICE")) GTEST_SKIP() << "set VELO_LIBREOFFICE=1 to compare with LibreOffice";
  if (!testshell::tool_exists("soffice") || !testshell::tool_exists("pdftotext")) GTEST_SKIP() << "needs soffice and pdftotext";
  // Inside the fixture's directory, so convert can reach these files by names such as
  // "lo/a4.docx".
  const std::string lo = path("lo");
  const std::string corpus = VELO_CORPUS_DIR;
  std::string command = "/usr/bin/python3 '" + std::string(VELO_SOURCE_DIR) + "/tools/gen/make_docx_fixtures.py' '" + lo +
                        "' --real-only";
  if (access((corpus + "/pdfjs").c_str(), F_OK) == 0) command += " --libreoffice '" + corpus + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // These two are expected to be there; the documents that need the corpus join only if their
  // files exist.
  std::vector<std::string> stems = {"a4", "letter"};
  for (const char* s : {"lo_tracemonkey", "lo_160f_2019"})
    if (access((lo + "/" + s + ".docx").c_str(), F_OK) == 0) stems.push_back(s);
  std::string inputs;
  for (const std::string& s : stems) inputs += " '" + lo + "/" + s + ".docx'";
  // A profile of its own keeps soffice away from the user's settings and from an instance that is
  // already running. The cd makes the relative "theirs" land under lo.
  testshell::capture("cd '" + lo + "' && soffice -env:UserInstallation=file://" + lo + "/profile --headless --convert-to pdf "
                     "--outdir theirs" + inputs + " >/dev/null 2>&1");
  for (const std::string& stem : stems) {
    const std::string theirs = lo + "/theirs/" + stem + ".pdf";
    // A skip returns from the test, so the stems after this one are not compared either.
    if (access(theirs.c_str(), F_OK) != 0) GTEST_SKIP() << "soffice did not convert " << stem;
    const Converted ours = convert("lo/" + stem + ".docx", "lo/" + stem + ".ours.pdf");
    ASSERT_EQ(ours.run.exit_code, 0) << stem;
    const std::string mine = lo + "/" + stem + ".ours.pdf";
    testshell::capture("pdftotext '" + theirs + "' '" + theirs + ".txt'; pdftotext '" + mine + "' '" + mine + ".txt'");
    const std::vector<std::string> want = nfkc_words(theirs + ".txt");
    const std::vector<std::string> got = nfkc_words(mine + ".txt");
    // A multiset, so that each of our words can answer for one of theirs only. If they have "the"
    // three times and we have it twice, found grows by 2.
    std::multiset<std::string> pool(got.begin(), got.end());
    std::size_t found = 0;
    for (const std::string& w : want)
      if (auto it = pool.find(w); it != pool.end()) {
        ++found;
        // Erasing by iterator takes out one copy; erasing by value would take out all the equal
        // words.
        pool.erase(it);
      }
    // Must come before the division below, which has want.size() as its divisor.
    ASSERT_FALSE(want.empty()) << stem;
    // The share of their words that ours also has: of 200 words at least 190. Word order and extra
    // words on our side do not count.
    EXPECT_GE(static_cast<double>(found) / static_cast<double>(want.size()), 0.95) << stem;
    const int their_pages = std::atoi(testshell::capture("pdfinfo '" + theirs + "' | sed -n 's/^Pages: *//p'").c_str());
    EXPECT_LE(std::abs(their_pages - static_cast<int>(ours.number("pages"))), 1) << stem;
    // A bold face where runs are bold (every document here but the letter has some).
    EXPECT_EQ(testshell::capture("pdffonts '" + mine + "'").find("Bold") != std::string::npos, stem != "letter") << stem;
  }
}

}  // namespace
