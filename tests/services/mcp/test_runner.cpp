// The tool runner's shared rules: dispatch, argument readers, page checks and file helpers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "host/null_document_host.h"
#include "host/velo_document_host.h"
#include "foundation/small_text.h"
#include "services/mcp/files.h"
#include "services/mcp/tool_catalog.h"
#include "services/mcp/tool_runner.h"
#include "tests/common/scoped_env.h"
#include "tests/common/shell.h"
#include "tests/common/unwritable.h"

namespace {

using velowin::JsonValue;

// EXPECT_TRUE rather than ASSERT_TRUE, because gtest's fatal assertions cannot be used in a
// function that returns a value. Text that does not parse fails the test and is printed, but the
// test goes on with the value as it stands.
JsonValue parse(const char* text) {
  JsonValue value;
  EXPECT_TRUE(velowin::json_parse(text, &value, nullptr)) << text;
  return value;
}

// Page checks ask the host just for its page count, so two overrides replace a real PDF. A count
// of 0 also reads as having no document.
class PagesHost final : public veloui::NullDocumentHost {
 public:
  explicit PagesHost(int pages) : pages_(pages) {}
  bool has_document() override { return pages_ > 0; }
  int page_count() override { return pages_; }

 private:
  int pages_;
};

TEST(McpRunner, UnknownAndWithheldToolsAnswerErrors) {
  velomcp::ToolRunner runner;
  const velomcp::ToolOutcome unknown = runner.run("no_such_tool", JsonValue::object());
  EXPECT_TRUE(unknown.is_error);
  EXPECT_EQ(unknown.text, "Unknown tool: no_such_tool");
  // The refusal must not depend on the arguments: they are a default JsonValue here, not an
  // object.
  const velomcp::ToolOutcome compare = runner.run("compare_page", JsonValue());
  EXPECT_TRUE(compare.is_error);
  EXPECT_EQ(compare.text, "compare_page " + velomcp::withheld_reason("compare_page"));
  EXPECT_EQ(runner.document_path(), "");
  // Its own windowless host, empty until open_pdf.
  EXPECT_FALSE(runner.host().has_document());
  EXPECT_EQ(runner.host().page_count(), 0);
}

TEST(McpRunner, ScalarReadersTakeTheirKindsAndCompleteStrings) {
  // Here 2.9 and -2.9 show that integers are cut toward zero, 1e12 is beyond a 32-bit int, and the
  // key "gone" is left out so that a missing argument is tried too.
  const JsonValue args = parse(R"j({"n":2.9,"neg":-2.9,"s":"2","sp":"  -7","x":"2x","e":"","big":1e12,)j"
                               R"j("plus":"+5","f":"72.5","fe":"1e3","fx":"3.5kg","t":true,"z":null,"str":"text"})j");
  // `value` counts only when `ok` is true. A string passes if the whole of it is an integer: "
  // -7" and "+5" do, "2x", "72.5" and "" do not.
  struct IntCase {
    const char* name;
    bool ok;
    int value;
  } ints[] = {{"n", true, 2},   {"neg", true, -2}, {"s", true, 2},     {"sp", true, -7},  {"x", false, 0},
              {"e", false, 0},  {"big", false, 0}, {"plus", true, 5},  {"t", false, 0},   {"z", false, 0},
              {"gone", false, 0}, {"f", false, 0}};
  for (const IntCase& c : ints) {
    // No case expects -99, so a reader that answers true without storing a value is caught.
    int value = -99;
    EXPECT_EQ(velomcp::arg_int(args, c.name, &value), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.name;
    }
    // The fallback -1 is not the value of an accepted case, so a fallback cannot pass for a parsed
    // number.
    EXPECT_EQ(velomcp::arg_int_or(args, c.name, -1), c.ok ? c.value : -1) << c.name;
  }
  // "72.5" is refused as an integer but accepted here, and "1e3" gives 1000. "3.5kg" fails,
  // because trailing text is not ignored.
  struct NumberCase {
    const char* name;
    bool ok;
    double value;
  } numbers[] = {{"n", true, 2.9}, {"f", true, 72.5}, {"fe", true, 1000}, {"fx", false, 0},
                 {"e", false, 0},  {"t", false, 0},   {"plus", true, 5}};
  for (const NumberCase& c : numbers) {
    double value = 0;
    EXPECT_EQ(velomcp::arg_number(args, c.name, &value), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.name;
    }
  }
  std::string text;
  // An empty string is still a string and succeeds; the number 2.9 is not turned into text.
  EXPECT_TRUE(velomcp::arg_string(args, "e", &text));
  EXPECT_EQ(text, "");
  EXPECT_FALSE(velomcp::arg_string(args, "n", &text));
  EXPECT_EQ(velomcp::arg_string_or(args, "n", "fallback"), "fallback");
  // Presence and readability are separate questions: a null counts as present, though arg_int
  // refuses it above.
  EXPECT_TRUE(velomcp::arg_present(args, "z"));
  EXPECT_FALSE(velomcp::arg_present(parse("[1]"), "z"));
  EXPECT_FALSE(velomcp::arg_int(parse(R"j("n")j"), "n", nullptr));
}

// Numbers outside 0..1 are clamped one by one, so [2,-1,0.5] becomes 1, 0, 0.5, and items after
// the third are ignored. A short list or a non-number among the first three gives the whole
// fallback, never a mix. Unlike the scalar readers, this one does not take "1" for a number.
TEST(McpRunner, ColoursAreClampedOrFallBack) {
  const velomcp::Colour fallback{0.1, 0.2, 0.3};
  struct Case {
    const char* json;
    velomcp::Colour expected;
  } cases[] = {
      {R"j({"c":[2,-1,0.5]})j", {1, 0, 0.5}},
      {R"j({"c":[0.25,0.5,0.75,"extra"]})j", {0.25, 0.5, 0.75}},
      {R"j({"c":[1,1]})j", fallback},
      {R"j({"c":[1,"1",1]})j", fallback},
      {R"j({"c":"red"})j", fallback},
  };
  for (const Case& c : cases) {
    const velomcp::Colour got = velomcp::arg_colour(parse(c.json), "c", fallback);
    EXPECT_EQ(got.red, c.expected.red) << c.json;
    EXPECT_EQ(got.green, c.expected.green) << c.json;
    EXPECT_EQ(got.blue, c.expected.blue) << c.json;
  }
}

TEST(McpRunner, PageListsAreCheckedItemByItem) {
  PagesHost host(3);
  // An accepted list keeps its order and its duplicates: [2,"1",1,1.7] gives 2, 1, 1, 1, since "1"
  // is read as a number and 1.7 is cut to 1.
  struct Case {
    const char* json;
    const char* error;  // "" when the list passes
    std::vector<int> pages;
  } cases[] = {
      {R"j({"pages":[]})j", "pages must be a non-empty array of 0-based page indexes.", {}},
      {R"j({"pages":"0"})j", "pages must be a non-empty array of 0-based page indexes.", {}},
      {R"j({})j", "pages must be a non-empty array of 0-based page indexes.", {}},
      {R"j({"pages":[0,true]})j", "pages must contain integers.", {}},
      {R"j({"pages":[0,"1x"]})j", "pages must contain integers.", {}},
      {R"j({"pages":[0,1e300]})j", "pages must contain integers.", {}},
      {R"j({"pages":[0,99]})j", "page 99 is out of range (document has 3 page(s)).", {}},
      {R"j({"pages":[-1]})j", "page -1 is out of range (document has 3 page(s)).", {}},
      {R"j({"pages":[2,"1",1,1.7]})j", "", {2, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    std::vector<int> pages;
    std::string error;
    EXPECT_EQ(velomcp::arg_page_list(parse(c.json), host, "pages", &pages, &error), std::string(c.error).empty())
        << c.json;
    EXPECT_EQ(error, c.error) << c.json;
    // On failure the output must still be empty, even for [0,99], whose first item is good. A
    // caller would otherwise hold half a list.
    EXPECT_EQ(pages, c.pages) << c.json;
  }
  // With 3 pages, 2 is the last valid index; 3 and -1 are the nearest ones outside.
  EXPECT_TRUE(velomcp::page_in_range(host, 2));
  EXPECT_FALSE(velomcp::page_in_range(host, 3));
  EXPECT_FALSE(velomcp::page_in_range(host, -1));
}

TEST(McpRunner, MarksOutcomeNamesPagesNoteOrRefusal) {
  veloui::DocumentHost::BatchMarkResult done;
  done.applied = 1;
  done.count = 3;
  EXPECT_EQ(velomcp::marks_outcome(done, "Watermark").text,
            "Watermark applied to 3 page(s) \u2014 one labelled step.");
  // A note on skipped pages is added after the success sentence and does not turn the outcome into
  // an error.
  done.skipped_message = "1 page added in this session was skipped.";
  const velomcp::ToolOutcome noted = velomcp::marks_outcome(done, "Watermark");
  EXPECT_FALSE(noted.is_error);
  EXPECT_EQ(noted.text,
            "Watermark applied to 3 page(s) \u2014 one labelled step. 1 page added in this session was skipped.");
  // A record left as constructed counts as a refusal without a reason, and a stock clause fills
  // the gap.
  veloui::DocumentHost::BatchMarkResult refused;
  const velomcp::ToolOutcome plain = velomcp::marks_outcome(refused, "Remove Watermarks");
  EXPECT_TRUE(plain.is_error);
  EXPECT_EQ(plain.text, "Remove Watermarks was refused: the model refused the operation. The document is unchanged.");
  // The reason carries no full stop, because the sentence adds its own.
  refused.reason = "no page in range";
  EXPECT_EQ(velomcp::marks_outcome(refused, "Watermark").text,
            "Watermark was refused: no page in range. The document is unchanged.");
}

TEST(McpRunner, TextHelpers) {
  EXPECT_EQ(velomcp::number_text(12), "12");
  EXPECT_EQ(velomcp::number_text(0.1), "0.1");
  EXPECT_EQ(velomcp::number_text(72.5), "72.5");
  // Negative zero must print without its sign, or "-0" would appear in replies.
  EXPECT_EQ(velomcp::number_text(-0.0), "0");
  // Only the ASCII letters change; the UTF-8 bytes of À pass through as they are.
  EXPECT_EQ(velo::to_lower("ÀB.PDF"), "Àb.pdf");
  EXPECT_EQ(veloui::file_name_of("a\\b/c.d"), "c.d");
  EXPECT_EQ(veloui::file_name_of("plain"), "plain");
  // The extension is what follows the last dot of the file name, lower-cased. A dot in a folder
  // name does not count, so "/x.y/noext" has none.
  struct Case {
    const char* path;
    const char* extension;
  } cases[] = {{"/x/Report.PDF", "pdf"}, {"/x.y/noext", ""}, {"a\\b.Png", "png"}, {"arch.tar.GZ", "gz"}, {"dot.", ""}};
  for (const Case& c : cases) EXPECT_EQ(velomcp::file_extension(c.path), c.extension) << c.path;
}

TEST(McpRunner, PathsExpandPercentNamesOnly) {
  testenv::ScopedEnv tmp("VELO_TEST_DIR", std::string("/tmp/velo dir"));
  // An unset name keeps its percent signs, and a set name later in the same path is still
  // expanded.
  testenv::ScopedEnv unset("VELO_TEST_UNSET", std::nullopt);
  // A value of 5000 characters is over the length that expansion accepts, so the name stays as
  // written.
  testenv::ScopedEnv huge("VELO_TEST_HUGE", std::string(5000, 'x'));
  // A value is pasted in as plain text. "rel/" followed by "/tmp/velo dir" keeps both slashes, and
  // the result is not made absolute.
  struct Case {
    const char* path;
    std::string expanded;
  } cases[] = {
      {"%VELO_TEST_DIR%/out.pdf", "/tmp/velo dir/out.pdf"},
      {"a/%VELO_TEST_UNSET%/%VELO_TEST_DIR%", "a/%VELO_TEST_UNSET%//tmp/velo dir"},
      {"100%", "100%"},
      {"%%/x", "%%/x"},
      {"~/$HOME/x.pdf", "~/$HOME/x.pdf"},
      {"%VELO_TEST_HUGE%", "%VELO_TEST_HUGE%"},
      {"rel/%VELO_TEST_DIR%", "rel//tmp/velo dir"},
  };
  for (const Case& c : cases) EXPECT_EQ(velomcp::expand_path(c.path), c.expanded) << c.path;
}

class McpFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testshell::temp_dir("velomcp-files");
    // A fatal failure in SetUp skips the test body, which would otherwise build its paths from an
    // empty folder name and write at the file system's root.
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { testshell::remove_dir(dir_); }
  // The temporary stream is closed at the end of the statement, so the bytes are on file before
  // the next call reads them.
  void put(const std::string& name, const std::string& bytes) { std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes; }
  std::string get(const std::string& name) {
    std::string bytes;
    EXPECT_TRUE(velomcp::read_whole_file(dir_ + "/" + name, &bytes));
    return bytes;
  }
  std::string dir_;
};

const std::string kPdf = "%PDF-1.7\n%\xe2\xe3\n1 0 obj\n<<>>\nendobj\n%%EOF\n";
// The eight-byte PNG signature and some filler, not a whole image; this is enough for the writer
// to treat the file as a PNG.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "IHDR....";

TEST_F(McpFiles, ReadsRegularFilesOnly) {
  put("empty", "");
  EXPECT_EQ(get("empty"), "");
  put("doc.pdf", kPdf);
  EXPECT_EQ(get("doc.pdf"), kPdf);
  // Opening a FIFO for reading normally waits for a writer, so a reader that did not refuse it
  // could hang here.
  ASSERT_EQ(::mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
  std::string bytes;
  EXPECT_FALSE(velomcp::read_whole_file(dir_ + "/fifo", &bytes));
  EXPECT_FALSE(velomcp::read_whole_file(dir_, &bytes));
  // This device never reaches an end, so reading it whole would not finish.
  EXPECT_FALSE(velomcp::read_whole_file("/dev/zero", &bytes));
  EXPECT_FALSE(velomcp::read_whole_file(dir_ + "/missing", &bytes));
}

TEST_F(McpFiles, WritesReplaceOnlyFilesOfTheirKind) {
  // The kind of the new bytes decides what may be replaced: a PDF replaces a PDF, a PNG a PNG, and
  // plain bytes do not replace an existing file. An empty file gives way to a PDF, and a PDF
  // header after a line of junk still counts.
  struct Case {
    const char* name;
    std::string existing;  // "" with `create` false: no file
    bool create;
    std::string bytes;
    const char* refusal;  // "" when the write succeeds; "<dir>" stands for the folder
  } cases[] = {
      {"new.pdf", "", false, kPdf, ""},
      {"empty.pdf", "", true, kPdf, ""},
      {"old.pdf", "junk\n" + kPdf, true, kPdf, ""},
      {"notes.txt", "my notes", true, kPdf, " exists and is not a PDF file; choose another path."},
      {"pic.png", kPng, true, kPdf, " exists and is not a PDF file; choose another path."},
      {"old.png", kPng, true, kPng, ""},
      {"doc.png", kPdf, true, kPng, " exists and is not a PNG file; choose another path."},
      {"other.bin", "x", true, "plain bytes", " exists; choose another path."},
  };
  for (const Case& c : cases) {
    if (c.create) put(c.name, c.existing);
    const std::string path = dir_ + "/" + c.name;
    std::string refusal;
    const bool ok = velomcp::write_whole_file(path, c.bytes, &refusal);
    EXPECT_EQ(ok, std::string(c.refusal).empty()) << c.name;
    if (ok) {
      EXPECT_EQ(get(c.name), c.bytes) << c.name;
    } else {
      EXPECT_EQ(refusal, path + c.refusal) << c.name;
      if (c.create) {
        EXPECT_EQ(get(c.name), c.existing) << c.name;
      }
    }
  }
}

// A PDF over a file the user may not write is refused with the writers' sentence.
TEST_F(McpFiles, RefusesWhatTheUserMayNotWrite) {
  for (const auto& c : testshell::unwritable_cases()) {
    SCOPED_TRACE(c.label);
    // Each kind gets its own subfolder, because the target is named out.pdf every time.
    const std::string sub = dir_ + "/" + std::to_string(int(c.kind));
    std::filesystem::create_directory(sub);
    const testshell::UnwritableFile target(sub, c.kind, "out.pdf", kPdf);
    if (target.path.empty()) continue;
    std::string refusal;
    // The new bytes differ from the old ones, so a write that went through would show in the check
    // for unchanged content.
    EXPECT_FALSE(velomcp::write_whole_file(target.path, kPdf + "more", &refusal));
    EXPECT_EQ(refusal, testshell::unwritable_sentence(c.kind, "out.pdf"));
    EXPECT_TRUE(target.unchanged(kPdf));
  }
}

TEST_F(McpFiles, FailedWritesKeepTheOldFileAndSayWhy) {
  ASSERT_EQ(::mkfifo((dir_ + "/fifo.pdf").c_str(), 0600), 0);
  std::string refusal;
  EXPECT_FALSE(velomcp::write_whole_file(dir_ + "/fifo.pdf", kPdf, &refusal));
  EXPECT_EQ(refusal, dir_ + "/fifo.pdf exists and is not a regular file; choose another path.");

  const std::string missing = dir_ + "/no/such/folder/out.pdf";
  refusal.clear();
  EXPECT_FALSE(velomcp::write_whole_file(missing, kPdf, &refusal));
  // An empty refusal marks a system failure, as opposed to a rule of the writer. The caller then
  // builds its sentence with write_failure_text.
  EXPECT_EQ(refusal, "");
  // The reason comes from errno as the failed write left it, so no other system call may come in
  // between.
  EXPECT_EQ(velomcp::write_failure_text(missing), "Could not write " + missing + ": No such file or directory.");

  // A folder the user cannot write to: the old file stays whole (root writes anywhere).
  if (::geteuid() != 0) {
    put("kept.pdf", kPdf);
    // Mode 0500 takes write permission from the folder, not from kept.pdf itself, so the write
    // needs the folder as well as the file.
    ASSERT_EQ(::chmod(dir_.c_str(), 0500), 0);
    EXPECT_FALSE(velomcp::write_whole_file(dir_ + "/kept.pdf", kPdf + "more", nullptr));
    EXPECT_EQ(velomcp::write_failure_text(dir_ + "/kept.pdf"),
              "Could not write " + dir_ + "/kept.pdf: Permission denied.");
    // Write permission must come back before TearDown, or the folder could not be emptied.
    ASSERT_EQ(::chmod(dir_.c_str(), 0700), 0);
    EXPECT_EQ(get("kept.pdf"), kPdf);
  }
  // With errno at 0 there is no reason to give, and the sentence ends after the path.
  errno = 0;
  EXPECT_EQ(velomcp::last_error_text(), "");
  EXPECT_EQ(velomcp::write_failure_text("x"), "Could not write x.");
}

}  // namespace
