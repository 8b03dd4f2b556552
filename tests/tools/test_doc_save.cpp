// velotool doc's saving, security, redaction and find calls, on corpus files, read back by
// qpdf and pdftotext.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "common/corpus.h"
#include "common/shell.h"
#include "tools/run_tool.h"
#include "tools/tool_json.h"

namespace {

using velotest::member;
using velowin::JsonValue;

// The tests share one pattern: a list of calls goes into a script, run() executes it on a corpus
// file, and steps() gives back one entry per call, addressed by position. What was saved is then
// checked with qpdf or pdftotext instead of being taken from the tool's answers.
class DocSave : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testshell::temp_dir("velo-docsave"); }
  void TearDown() override { testshell::remove_dir(dir_); }
  // Unlike the script path, `source` is not quoted here; callers bring it with its quotes on.
  velotest::ToolResult run(const std::string& source, const std::string& steps, const std::string& more = "") {
    const std::string script = dir_ + "/script.json";
    FILE* f = std::fopen(script.c_str(), "wb");
    const std::string text = "{\"steps\":" + steps + "}";
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return velotest::run_velotool("doc " + source + " '" + script + "' " + more + " 2>/dev/null");
  }
  // A copy is returned, since the parsed document lives only until the end of this statement.
  JsonValue steps(const velotest::ToolResult& r) { return member(velotest::parse_json(r.out), "steps"); }
  std::string dir_;
};

TEST_F(DocSave, SettingsAreCheckedAndTheSaveKeepsWhatWasAsked) {
  VELO_REQUIRE_CORPUS();
  if (!testshell::tool_exists("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const std::string source = "'" + testcorpus::corpus_path("pdfjs/tracemonkey.pdf") + "'";
  // The script gives the bare name "packed.pdf" and the file is looked for here, next to the
  // script.
  const std::string packed = dir_ + "/packed.pdf";
  const auto r = run(source,
                     "[{\"call\":\"assembleWithOptions\",\"request\":{\"imageJPEGQuality\":1.01}},"
                     "{\"call\":\"assembleWithOptions\",\"out\":\"packed.pdf\",\"request\":{\"objectStreams\":\"generate\"}},"
                     "{\"call\":\"addBookmark\",\"title\":\"Start\",\"page\":1},"
                     "{\"call\":\"undoRedo\"},{\"call\":\"canUndo\"},{\"call\":\"redoLabel\"},{\"call\":\"isModified\"}]");
  // One failed step sets the exit code, but the steps after it still run, and their results are
  // checked below.
  EXPECT_EQ(r.exit_code, 1);  // the malformed request
  const JsonValue s = steps(r);
  // The quality of 1.01 is refused by name, and no file name is given for that request.
  const JsonValue error = member(s.items.at(0), "error");
  EXPECT_EQ(member(error, "code").number, 6);
  EXPECT_EQ(member(error, "message").text, "pdf: malformed save option 'imageJPEGQuality'.");
  // rfind with position 0 tests for a prefix, so the rest of the statistics text may vary.
  EXPECT_EQ(member(member(s.items.at(1), "result"), "statistics").text.rfind("tier=3", 0), 0u);
  // The bookmark was the one undoable edit. Once it is undone there is nothing further to undo,
  // its label has moved to the redo side, and the document counts as unmodified again; the
  // assembling step before it left no trace in the history.
  EXPECT_FALSE(member(s.items.at(4), "result").boolean);
  EXPECT_EQ(member(s.items.at(5), "result").text, "Add Bookmark");
  EXPECT_FALSE(member(s.items.at(6), "result").boolean);
  // qpdf words an entry this way when the object sits inside an object stream, which is what
  // "generate" asked for.
  EXPECT_NE(testshell::capture("qpdf --show-xref '" + packed + "'").find("compressed; stream ="), std::string::npos);
}

TEST_F(DocSave, EncryptedSaveOpensWithItsPasswordsAndReadsTheSame) {
  VELO_REQUIRE_CORPUS();
  for (const char* tool : {"qpdf", "pdftotext"})
    if (!testshell::tool_exists(tool)) GTEST_SKIP() << tool << " is not installed";
  const std::string input = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  const std::string out = dir_ + "/locked.pdf";
  // The settings are JSON inside a JSON string, which explains the triple escaping. "allowPrint"
  // takes a word and "allowCopy" a boolean.
  const auto r = run("'" + input + "'",
                     "[{\"call\":\"setSecurity\",\"json\":\"{\\\"userPassword\\\":\\\"u\\\",\\\"ownerPassword\\\":"
                     "\\\"o\\\",\\\"allowPrint\\\":\\\"no\\\",\\\"allowCopy\\\":false}\"}]",
                     "-o '" + out + "'");
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_TRUE(member(steps(r).items.at(0), "result").boolean);
  // Opened with the owner password here and with the user password below, so both are tried.
  const std::string shown = testshell::capture("qpdf --show-encryption --password=o '" + out + "'");
  // Revision 6 together with AESv3 is the 256-bit AES encryption of PDF 2.0.
  EXPECT_NE(shown.find("R = 6"), std::string::npos) << shown;
  EXPECT_NE(shown.find("AESv3"), std::string::npos) << shown;
  EXPECT_NE(shown.find("print high resolution: not allowed"), std::string::npos) << shown;
  EXPECT_NE(shown.find("extract for any purpose: not allowed"), std::string::npos) << shown;
  // Equal text shows that the encrypted streams and strings decrypt to the same content as the
  // input.
  EXPECT_EQ(testshell::capture("pdftotext -upw u '" + out + "' -"), testshell::capture("pdftotext '" + input + "' -"));
}

TEST_F(DocSave, FindCountsWordsAsPdftotextDoes) {
  VELO_REQUIRE_CORPUS();
  if (!testshell::tool_exists("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  const std::string input = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  // The mixed case is deliberate: the counts can agree only if the search ignores case, as the
  // reference is lower-cased.
  const char* const words[] = {"trace", "JavaScript", "LOOP"};
  std::string calls = "[";
  for (const char* word : words)
    calls += std::string(calls.size() > 1 ? "," : "") + "{\"call\":\"find_text\",\"query\":\"" + word + "\"}";
  const auto r = run("'" + input + "'", calls + "]");
  ASSERT_EQ(r.exit_code, 0);
  const JsonValue found = steps(r);
  std::map<int, std::string> pages;  // lower-cased pdftotext text by page
  for (int page = 1; page <= 14; ++page) {
    std::string text = testshell::capture("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) +
                                          " '" + input + "' -");
    // The cast matters for UTF-8 bytes above 127, which are negative where char is signed; tolower
    // is undefined for those.
    for (char& ch : text) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    pages[page] = text;
  }
  for (std::size_t w = 0; w < std::size(words); ++w) {
    std::map<int, int> ours;
    const JsonValue hits = member(found.items.at(w), "result");
    // Pages without a hit get no entry here; ours[page] below creates one with 0, which then
    // compares equal to an expected 0.
    for (const JsonValue& hit : hits.items) ++ours[int(member(hit, "page").number)];
    std::string lower = words[w];
    for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    for (const auto& [page, text] : pages) {
      int expected = 0;
      // Stepping on by the word's length counts matches that do not overlap. Parts of longer words
      // count as well, so "traces" holds one "trace".
      for (std::size_t at = text.find(lower); at != std::string::npos; at = text.find(lower, at + lower.size()))
        ++expected;
      EXPECT_EQ(ours[page], expected) << words[w] << " on page " << page;
    }
  }
}

}  // namespace
