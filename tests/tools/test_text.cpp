// velotool text: a page's text in reading order, checked against poppler's pdftotext on real
// documents, and the JSON view of its run groups.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "foundation/json.h"
#include "tools/run_tool.h"

namespace {

// Checks velotool's page text in two ways: word counts against pdftotext on real documents, and
// exact order, JSON shape and exit codes on small fixtures. For the first, compare_document runs
// both tools over the same page range, splits the outputs at form feeds, turns each page into a
// word count with words() and adds up the matches. Documents that are not on the machine are
// passed over. Separate tests cover page ranges and an encrypted file.
bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string run_capture(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  // A command that cannot be started gives the same empty string as one that prints nothing, so
  // callers need to test only for empty output.
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

int page_count(const std::string& path) {
  const std::string info = run_capture("pdfinfo '" + path + "' 2>/dev/null");
  const size_t at = info.find("Pages:");
  // Zero stands for a file that pdfinfo could not read. compare_document then returns no reference
  // words, and the caller's check on them fails the test.
  if (at == std::string::npos) return 0;
  // The 6 is the length of "Pages:", and atoi skips the padding after it, so "Pages:     12" gives
  // 12.
  return std::atoi(info.c_str() + at + 6);
}

// pdftotext joins a word hyphenated at the end of a line with the start of the next line;
// the comparison applies the same joining to both texts so that it weighs words, not
// hyphenation policy.
std::string join_hyphenated(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // All parts must hold: a letter, the hyphen, a line feed and then a lower-case letter. So
    // "exam-\nple" becomes "example", while "X-\nRay" keeps its hyphen because a capital follows.
    // The test i + 2 < size comes before the two look-ahead reads and keeps them inside the
    // string. The casts are needed since isalpha and islower are undefined for negative char
    // values.
    if (text[i] == '-' && i > 0 && std::isalpha(static_cast<unsigned char>(text[i - 1])) && i + 2 < text.size() &&
        text[i + 1] == '\n' && std::islower(static_cast<unsigned char>(text[i + 2]))) {
      ++i;  // drop the hyphen and the line feed
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

// Words separated by ASCII white space or a no-break space.
std::map<std::string, int> words(const std::string& raw) {
  const std::string text = join_hyphenated(raw);
  std::map<std::string, int> out;
  std::string word;
  auto flush = [&] {
    // Several separators in a row leave the word empty, and an empty word must not be counted.
    if (!word.empty()) ++out[word];
    word.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      flush();
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0) {
      // In UTF-8 a no-break space is the two bytes C2 A0, so both are consumed; a C2 followed by
      // another byte is part of a word.
      flush();
      ++i;
    } else {
      word.push_back(static_cast<char>(c));
    }
  }
  // Text need not end in a separator, so the last word is counted here.
  flush();
  return out;
}

struct Agreement {
  int reference = 0;  // words pdftotext found
  int common = 0;     // of those, words velotool found as often
};

Agreement compare_document(const std::string& path, int max_pages) {
  Agreement a;
  const int pages = std::min(page_count(path), max_pages);
  // pdftotext ends every page with a form feed.
  const std::string all = run_capture("pdftotext -q -l " + std::to_string(pages) + " '" + path + "' - 2>/dev/null");
  std::vector<std::string> ref_pages;
  // The loop also runs at start == size, so the text after the last form feed is kept even when
  // empty. "a\fb\f" gives "a", "b" and "", one more than the pages, which is why the count below
  // is checked as at least and not equal.
  for (size_t start = 0; start <= all.size();) {
    const size_t ff = all.find('\f', start);
    ref_pages.push_back(all.substr(start, ff == std::string::npos ? std::string::npos : ff - start));
    if (ff == std::string::npos) break;
    start = ff + 1;
  }
  EXPECT_GE(static_cast<int>(ref_pages.size()), pages) << path;
  if (pages < 1) return a;
  // velotool too reads the range in one run, each page ended by a form feed.
  const auto r = velotest::run_velotool("text '" + path + "' --page 1 --through " + std::to_string(pages));
  EXPECT_EQ(r.exit_code, 0) << path;
  std::vector<std::string> our_pages;
  for (size_t start = 0; start < r.out.size();) {
    const size_t ff = r.out.find('\f', start);
    // Here text after the last form feed is dropped, so the number of pieces is the number of form
    // feeds and must equal the page count exactly.
    if (ff == std::string::npos) break;
    our_pages.push_back(r.out.substr(start, ff - start));
    start = ff + 1;
  }
  EXPECT_EQ(static_cast<int>(our_pages.size()), pages) << path;
  for (int p = 0; p < pages && p < static_cast<int>(ref_pages.size()); ++p) {
    const auto ref = words(ref_pages[p]);
    const auto ours = words(p < static_cast<int>(our_pages.size()) ? our_pages[p] : std::string());
    for (const auto& [w, count] : ref) {
      a.reference += count;
      auto it = ours.find(w);
      // The smaller of the two counts is taken. If pdftotext has a word five times and velotool
      // three times, reference grows by 5 and common by 3. Words that only velotool finds do not
      // enter the figures.
      if (it != ours.end()) a.common += std::min(count, it->second);
    }
  }
  return a;
}

TEST(VelotoolText, AgreesWithPdftotextOnRealDocuments) {
  // command -v prints a path for an installed program and nothing for a missing one.
  if (run_capture("command -v pdftotext").empty()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  const std::string corpus = std::string(VELO_CORPUS_DIR) + "/qpdf/";
  // Text-bearing files whose text lies in page content (pdftotext also reads annotation
  // appearances, which page text leaves to the annotation code).
  const std::vector<std::string> files = {
      "/usr/share/doc/libtasn1-doc/libtasn1.pdf",
      "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf",
      corpus + "deterministic-id-in.pdf",
      corpus + "boxes-flattened.pdf",
      corpus + "minimal-signed-restricted.pdf",
      corpus + "uo-1.pdf",
      corpus + "uo-5.pdf",
      corpus + "uo-8.pdf",
      corpus + "fx-overlay-56.pdf",
      corpus + "fxo-red-rotate.pdf",
      corpus + "form-xobjects-out.pdf",
  };
  int checked = 0;
  for (const std::string& f : files) {
    if (!exists(f)) continue;
    const Agreement a = compare_document(f, 60);
    // This also protects the division below from a zero divisor.
    ASSERT_GT(a.reference, 0) << f;
    const double share = static_cast<double>(a.common) / a.reference;
    EXPECT_GE(share, 0.98) << f << ": " << a.common << " of " << a.reference << " words";
    ++checked;
  }
  // With fewer than three documents compared, the test reports itself as skipped and does not pass
  // on so little evidence.
  if (checked < 3) GTEST_SKIP() << "fewer than three of the real documents are here (shared corpus or /usr/share/doc)";
}

// The path is built by joining adjacent string literals, so VELO_SOURCE_DIR has to be a literal
// here.
const char* kTwoColumns = VELO_SOURCE_DIR "/tests/tools/fixtures/text-two-columns.pdf";

TEST(VelotoolText, ReadingOrderOfTwoColumns) {
  const auto r = velotest::run_velotool(std::string("text '") + kTwoColumns + "' --page 1");
  ASSERT_EQ(r.exit_code, 0);
  const size_t left_end = r.out.find("left column ends here");
  const size_t right_start = r.out.find("Right column begins");
  const size_t footer = r.out.find("Page footer");
  ASSERT_NE(left_end, std::string::npos) << r.out;
  ASSERT_NE(right_start, std::string::npos) << r.out;
  EXPECT_LT(r.out.find("A heading across both columns"), r.out.find("Left column begins"));
  // The left column has to be finished before the right one starts; reading straight across the
  // lines would mix the two.
  EXPECT_LT(left_end, right_start);
  EXPECT_LT(right_start, footer);
}

TEST(VelotoolText, JsonGroupsRunsAndGlyphs) {
  const auto r = velotest::run_velotool(std::string("text '") + kTwoColumns + "' --page 1 --json");
  ASSERT_EQ(r.exit_code, 0);
  velowin::JsonValue v;
  std::string error;
  ASSERT_TRUE(velowin::json_parse(r.out, &v, &error)) << error;
  const velowin::JsonValue* groups = velowin::json_find_member(v, "groups");
  ASSERT_TRUE(groups && groups->is_array());
  ASSERT_FALSE(groups->items.empty());
  const auto& g = groups->items[0];
  const velowin::JsonValue* oid = velowin::json_find_member(g, "oid");
  ASSERT_TRUE(oid);
  // Page 1 on the command line is index 0 in the object id, hence the prefix "p0/".
  EXPECT_EQ(oid->text.rfind("p0/", 0), 0u);
  const auto* runs = velowin::json_find_member(g, "runs");
  ASSERT_TRUE(runs && !runs->items.empty());
  const auto* glyphs = velowin::json_find_member(runs->items[0], "glyphs");
  ASSERT_TRUE(glyphs && !glyphs->items.empty());
  const auto& first = glyphs->items[0];
  // The first glyph of the first group is the "A" of "A heading across both columns", so the
  // groups start with the heading.
  EXPECT_EQ(velowin::json_find_member(first, "text")->text, "A");
  const auto* box = velowin::json_find_member(first, "box");
  ASSERT_TRUE(box && box->items.size() == 4);
  // The box is two corners, the smaller x and y first: items 0 and 2 are the x range, 1 and 3 the
  // y range.
  EXPECT_LT(box->items[0].number, box->items[2].number);
  EXPECT_LT(box->items[1].number, box->items[3].number);
}

TEST(VelotoolText, Errors) {
  // Code 2 is for a wrong command line, 1 for a proper request that the file cannot meet. Pages
  // count from 1, so page 0 is a usage error, while page 7 is merely past the end.
  EXPECT_EQ(velotest::run_velotool("text").exit_code, 2);
  EXPECT_EQ(velotest::run_velotool(std::string("text '") + kTwoColumns + "'").exit_code, 2);
  EXPECT_EQ(velotest::run_velotool(std::string("text '") + kTwoColumns + "' --page 7").exit_code, 1);
  EXPECT_EQ(velotest::run_velotool(std::string("text '") + kTwoColumns + "' --page 0").exit_code, 2);
  EXPECT_EQ(velotest::run_velotool("text /nonexistent.pdf --page 1").exit_code, 1);
  // The refused ranges are one that runs backwards, one with no number, one combined with --json
  // and one with its value left out.
  for (const char* bad : {" --page 2 --through 1", " --page 1 --through x", " --page 1 --through 1 --json", " --page 1 --through"})
    EXPECT_EQ(velotest::run_velotool(std::string("text '") + kTwoColumns + "'" + bad).exit_code, 2) << bad;
}

}  // namespace

namespace {

TEST(VelotoolText, EncryptedFileNeedsItsPassword) {
  const std::string file = std::string("'") + VELO_SOURCE_DIR + "/tests/pdf/model/fixtures/enc_r3_pw.pdf'";
  auto r = velotest::run_velotool("text " + file + " --page 1 --password pw");
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "Hello page 1\n");
  r = velotest::run_velotool("text " + file + " --page 2 --password pw");
  EXPECT_EQ(r.out, "Hello page 2\n");
  // A range: each page's text ended by a form feed; a page past the end is reported, and its
  // form feed still keeps the count.
  r = velotest::run_velotool("text " + file + " --page 1 --through 2 --password pw");
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "Hello page 1\n\fHello page 2\n\f");
  r = velotest::run_velotool("text " + file + " --page 2 --through 3 --password pw 2>/dev/null");
  EXPECT_EQ(r.exit_code, 1);
  // Page 3 does not exist and adds only its form feed, so the output stays split into two pages
  // even though the exit code is 1.
  EXPECT_EQ(r.out, "Hello page 2\n\f\f");
  // A missing password counts as a failure to read the file, not as wrong usage, so the code is 1.
  EXPECT_EQ(velotest::run_velotool("text " + file + " --page 1 2>/dev/null").exit_code, 1);
}

}  // namespace
