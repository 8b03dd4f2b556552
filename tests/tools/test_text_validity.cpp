// Whatever velotool writes from a file's bytes is text a strict reader takes: the output of
// every verb that prints JSON about a file is UTF-8 JSON (Python's json after strict decoding)
// and the SVG of page 1 passes xmllint, over every real file of the corpus and over a fixture of
// names and strings in other code pages, control characters, U+FFFF and lone surrogates.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/corpus.h"
#include "common/shell.h"
#include "foundation/image_codec.h"
#include "tools/run_tool.h"
#include "tools/tool_json.h"

namespace {

namespace fs = std::filesystem;
using velotest::member;
using velowin::JsonValue;

// Every verb that prints JSON about a file, with its arguments after the file ("SCRIPT" stands
// for a script of the document facade's reports). render-times is left out: it draws every page
// and prints only numbers.
const std::vector<std::vector<std::string>> kJsonVerbs = {
    {"info"},  {"fonts"}, {"fonts", "--page", "1"}, {"outline"}, {"tags"}, {"fields"}, {"annots", "--page", "1"},
    {"links", "--page", "1"}, {"text", "--page", "1", "--json"}, {"content", "--page", "1"}, {"inks"},
    {"source-info"}, {"watermarks"}, {"signatures"}, {"doc", "SCRIPT"}};

// Left out of the corpus sweep, to keep it short: `fonts` already prints each page's fonts.
const std::vector<std::string> kFixtureOnly = {"fonts", "--page", "1"};

// The facade's reports that carry names read from the file.
constexpr const char* kDocScript = R"([{"call":"fontsJSON"},{"call":"spreadsJSON"}])";

// Files of the corpus left out of the sweep: opening them alone costs more than the rest of the
// corpus together, once for every verb, and adds nothing the other files do not already test.
const std::set<std::string> kSlowToOpen = {
    "bug1978317.pdf",  // 65,000 objects: qpdf alone takes seconds to read them
    "issue12810.pdf",  // opening it as a document takes seconds and 300 MB
};

const std::string kFixture = std::string(VELO_SOURCE_DIR) + "/tests/tools/fixtures/unreadable-names.pdf";

// User and system time of the child processes waited for so far.
double children_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct ChunkResult {
  int json = 0;                     // JSON outputs kept
  int svg = 0;                      // SVG files written
  std::vector<std::string> faults;  // commands after which the batch ended early
};

// "<folder>-<stem>": corpus files of two folders may share a name.
std::string label_of(const fs::path& pdf) { return pdf.parent_path().filename().string() + "-" + pdf.stem().string(); }

// Runs one `velotool batch` over the files: every JSON verb and the SVG of page 1 of each. The
// output of each JSON command that succeeded is kept as DIR/<label>.<verb><n>.json, the SVG as
// DIR/<label>.svg.
ChunkResult sweep_chunk(const std::vector<fs::path>& files, const std::string& dir, size_t chunk, bool corpus) {
  ChunkResult result;
  std::string input;
  std::vector<std::string> outputs;  // per command: where its JSON goes; empty for project
  std::vector<std::string> commands;
  for (const fs::path& f : files) {
    const std::string label = label_of(f);
    for (size_t v = 0; v < kJsonVerbs.size(); ++v) {
      if (corpus && kJsonVerbs[v] == kFixtureOnly) continue;
      std::string line = kJsonVerbs[v][0] + "\t" + f.string();
      for (size_t a = 1; a < kJsonVerbs[v].size(); ++a)
        line += "\t" + (kJsonVerbs[v][a] == "SCRIPT" ? dir + "/doc-script.json" : kJsonVerbs[v][a]);
      input += line + "\n";
      commands.push_back(line);
      outputs.push_back(dir + "/" + label + "." + kJsonVerbs[v][0] + std::to_string(v) + ".json");
    }
    const std::string line = "project\t" + f.string() + "\t--page\t1\t-o\t" + dir + "/" + label + ".svg";
    input += line + "\n";
    commands.push_back(line);
    outputs.emplace_back();
  }
  const std::string list = dir + "/batch-" + std::to_string(chunk) + ".txt";
  std::ofstream(list, std::ios::binary) << input;
  const std::string out = testshell::capture("'" VELOTOOL_PATH "' batch < '" + list + "' 2>/dev/null");
  size_t pos = 0, done = 0;
  while (pos < out.size() && done < commands.size()) {
    const size_t eol = out.find('\n', pos);
    int code = -1;
    size_t bytes = 0;
    if (eol == std::string::npos ||
        std::sscanf(out.substr(pos, eol - pos).c_str(), "velotool-batch %d %zu", &code, &bytes) != 2 ||
        eol + 1 + bytes > out.size())
      break;
    if (code == 0 && !outputs[done].empty()) {
      std::ofstream(outputs[done], std::ios::binary) << out.substr(eol + 1, bytes);
      ++result.json;
    } else if (code == 0) {
      ++result.svg;
    }
    pos = eol + 1 + bytes;
    ++done;
  }
  if (done < commands.size()) result.faults.push_back("the batch ended at: " + commands[done]);
  return result;
}

// Sweeps the files with a few batches at once, then has the strict readers check all the outputs
// at once. Returns the number of JSON outputs and SVG files checked. Each process start serves
// many commands (loading the libraries costs more than most commands); the files are dealt out
// largest first, so that the batches take about as long.
std::pair<int, int> sweep(std::vector<fs::path> files, const std::string& dir, bool corpus) {
  std::ofstream(dir + "/doc-script.json", std::ios::binary) << kDocScript;
  const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  std::vector<std::pair<std::uintmax_t, fs::path>> sized;
  for (fs::path& f : files) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(f, ec);
    sized.emplace_back(ec ? 0 : size, std::move(f));
  }
  std::stable_sort(sized.begin(), sized.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::vector<fs::path>> chunks(std::min<size_t>(sized.size(), workers * 2));
  for (size_t i = 0; i < sized.size(); ++i) chunks[i % chunks.size()].push_back(std::move(sized[i].second));
  std::vector<ChunkResult> results(chunks.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w)
    threads.emplace_back([&] {
      for (size_t c = next++; c < chunks.size(); c = next++) results[c] = sweep_chunk(chunks[c], dir, c, corpus);
    });
  for (std::thread& t : threads) t.join();
  std::pair<int, int> counts{0, 0};
  for (const ChunkResult& r : results) {
    counts.first += r.json;
    counts.second += r.svg;
    for (const std::string& f : r.faults) ADD_FAILURE() << f;
  }
  int status = 0;
  const std::string report = testshell::capture(
      "python3 '" VELO_SOURCE_DIR "/tests/tools/fixtures/strict_text.py' '" + dir + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << report;
  return counts;
}

class TextValidity : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"python3", "xmllint"})
      if (!testshell::tool_exists(tool)) GTEST_SKIP() << tool << " is not installed";
    dir_ = testshell::temp_dir("text-validity");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { testshell::remove_dir(dir_); }
  std::string dir_;
};

TEST_F(TextValidity, EveryCorpusFileGivesStrictJsonAndWellFormedSvg) {
  VELO_REQUIRE_CORPUS();
  std::vector<fs::path> files;
  for (const char* folder : {"pdfjs", "qpdf"}) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(testcorpus::corpus_path(folder), ec))
      if (e.path().extension() == ".pdf" && !kSlowToOpen.count(e.path().filename().string()))
        files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  const auto start = std::chrono::steady_clock::now();
  const double cpu_before = children_cpu_seconds();
  const size_t count = files.size();
  const auto [json, svg] = sweep(std::move(files), dir_, true);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("  %zu files: %d JSON outputs and %d SVG pages in %.1f s on %u cores, %.1f s of processor time\n", count,
              json, svg, seconds, std::thread::hardware_concurrency(), children_cpu_seconds() - cpu_before);
  // Most files open: a sweep that checks little has gone wrong.
  EXPECT_GT(svg, int(count) / 2);
  EXPECT_GT(json, svg * 8);
}

TEST_F(TextValidity, UnreadableNamesAndStringsGiveStrictJsonAndWellFormedSvg) {
  ASSERT_TRUE(fs::exists(kFixture));
  const auto [json, svg] = sweep({kFixture}, dir_, false);
  EXPECT_EQ(json, int(kJsonVerbs.size()));
  EXPECT_EQ(svg, 1);
}

// Strings decode as the file says: PDFDocEncoding with its control characters (escaped by
// the JSON writer), UTF-16 whose lone surrogate is one U+FFFD and not the loss of the whole
// title, U+FFFF kept (JSON can hold it).
TEST_F(TextValidity, TextStringsKeepWhatCanBeRead) {
  const auto out = velotest::run_velotool("outline '" + kFixture + "'");
  ASSERT_EQ(out.exit_code, 0);
  const JsonValue roots = member(velotest::parse_json(out.out), "roots");
  ASSERT_EQ(roots.items.size(), 3u);
  EXPECT_EQ(member(roots.items[0], "title").text, "Chapter\x01\x17one");
  EXPECT_EQ(member(roots.items[1], "title").text, "\xEF\xBF\xBD" "A");
  EXPECT_EQ(member(roots.items[2], "title").text, "A\xEF\xBF\xBF\x07");
  const auto fields = velotest::run_velotool("fields '" + kFixture + "'");
  ASSERT_EQ(fields.exit_code, 0);
  const JsonValue form = velotest::parse_json(fields.out);
  ASSERT_EQ(member(form, "fields").items.size(), 1u);
  const JsonValue& field = member(form, "fields").items[0];
  EXPECT_EQ(member(field, "name").text, "field\x01name");
  EXPECT_EQ(member(field, "value").text, "value\x02\x17");
}

// Font names in GBK, Shift-JIS and Latin-1 bytes: each font keeps its own registered families
// and its own font-family in the page's SVG, also where two resource names read the same once
// their bytes are U+FFFD; a name that cannot be read is shown by the descriptor's PostScript
// name or by its object, never by bytes that would look like other characters.
TEST_F(TextValidity, FontsNamedInOtherCodePagesStayDistinct) {
  const auto fonts = velotest::run_velotool("fonts '" + kFixture + "'");
  ASSERT_EQ(fonts.exit_code, 0);
  const JsonValue report = velotest::parse_json(fonts.out);
  const std::string token = std::to_string(int(member(report, "token").number));
  std::set<std::string> families;
  for (const JsonValue& f : member(report, "families").items) families.insert(f.text);
  const std::string prefix = "pdf:" + token + "/";
  for (const char* key : {"/#CB#CE", "/#E9#E8", "/F#E8", "/C#CB"})
    EXPECT_TRUE(families.count(prefix + key)) << key << " in " << fonts.out;
  EXPECT_EQ(families.size(), 8u) << fonts.out;  // four objects, four resource names
  std::set<std::string> requested;
  for (const JsonValue& s : member(report, "substitutions").items) requested.insert(member(s, "requested").text);
  EXPECT_EQ(requested, (std::set<std::string>{"SimSun,Bold", "22 0 R"}));

  const std::string svg_path = dir_ + "/page.svg";
  ASSERT_EQ(velotest::run_velotool("project '" + kFixture + "' --page 1 -o '" + svg_path + "'").exit_code, 0);
  std::string svg;
  ASSERT_TRUE(testshell::read_file(svg_path, &svg));
  std::set<std::string> lists;
  for (size_t at = svg.find("<text"); at != std::string::npos; at = svg.find("<text", at + 1)) {
    const size_t from = svg.find("font-family=\"", at);
    ASSERT_NE(from, std::string::npos);
    lists.insert(svg.substr(from + 13, svg.find('"', from + 13) - from - 13));
  }
  // Four fonts drawn live (the last line repeats the first font): object key, then resource key.
  EXPECT_EQ(lists, (std::set<std::string>{"pdf:1/#6_0, pdf:1//#CB#CE", "pdf:1/#9_0, pdf:1//#E9#E8",
                                          "pdf:1/#13_0, pdf:1//F#E8", "pdf:1/#18_0, pdf:1//C#CB"}))
      << svg;
  // U+FFFF, U+FFFE and the lone surrogate of the text became U+FFFD, one tspan per glyph still.
  EXPECT_EQ(svg.find("\xEF\xBF\xBF"), std::string::npos);
  EXPECT_EQ(svg.find("\xEF\xBF\xBE"), std::string::npos);
  EXPECT_NE(svg.find(">\xEF\xBF\xBD</tspan>"), std::string::npos);
}

// Pixels of two drawings that differ by more than a third of the range in some channel
// (anti-aliasing differs by less); -1 when they cannot be read or differ in size.
long strong_differences(const std::string& a_path, const std::string& b_path) {
  std::string a_bytes, b_bytes;
  int aw = 0, ah = 0, bw = 0, bh = 0;
  bool alpha = false;
  std::vector<std::uint8_t> a, b;
  if (!testshell::read_file(a_path, &a_bytes) || !testshell::read_file(b_path, &b_bytes) ||
      !::wic_decode_bgra(a_bytes, aw, ah, a, alpha) || !::wic_decode_bgra(b_bytes, bw, bh, b, alpha) || aw != bw ||
      ah != bh)
    return -1;
  long count = 0;
  for (size_t i = 0; i + 4 <= a.size(); i += 4)
    for (size_t c = 0; c < 3; ++c)
      if (std::abs(int(a[i + c]) - int(b[i + c])) > 85) {
        ++count;
        break;
      }
  return count;
}

// The names change nothing in the drawing: velotool draws the fixture as pdftoppm does, every
// font with its own embedded glyphs (a font drawn in another's place differs by hundreds).
TEST_F(TextValidity, UnreadableNamesDrawAsTheRefereeDraws) {
  if (!testshell::tool_exists("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  const std::string ours = dir_ + "/ours.png", theirs = dir_ + "/theirs";
  ASSERT_EQ(velotest::run_velotool("render '" + kFixture + "' --page 1 --dpi 144 -o '" + ours + "'").exit_code, 0);
  ASSERT_EQ(std::system(("pdftoppm -r 144 -png -singlefile '" + kFixture + "' '" + theirs + "'").c_str()), 0);
  const long differing = strong_differences(ours, theirs + ".png");
  EXPECT_GE(differing, 0);
  EXPECT_LT(differing, 100);
}

}  // namespace
