// The content parser's own token scanner against QPDF's tokenizer, and parses in runs against
// the whole parse: for hand-picked edge cases, random token soups and every page of the corpus,
// the parsed lists are equal in every field.
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/corpus.h"
#include "common/qpdf_pages.h"
#include "pdf/model/content.h"
#include "pdf/model/content_reference.h"
#include "pdf/model/content_runs.h"

namespace {

// The first difference between two operand trees, or "".
std::string operand_diff(const pdfc::Operand& a, const pdfc::Operand& b, const std::string& where) {
  // Kind is checked first, and each later return names the field and the path down the tree, such
  // as "op 4 operand 0/2 kind" for the third child of an array operand. An empty result means
  // equal, so callers test for emptiness and not for a bool.
  if (a.kind != b.kind) return where + " kind";
  if (a.text != b.text) return where + " text '" + a.text + "' vs '" + b.text + "'";
  // The bytes of the number are compared, not its value. With == a -0 would pass for 0, and a NaN
  // would differ from itself.
  if (std::memcmp(&a.number, &b.number, sizeof a.number) != 0) return where + " number of '" + a.text + "'";
  if (a.value != b.value) return where + " value of '" + a.text + "'";
  if (a.flag != b.flag) return where + " flag";
  if (a.children.size() != b.children.size()) return where + " child count";
  // The child counts are equal here, so one index is valid in both trees.
  for (size_t i = 0; i < a.children.size(); ++i) {
    std::string d = operand_diff(a.children[i], b.children[i], where + "/" + std::to_string(i));
    if (!d.empty()) return d;
  }
  return "";
}

// Compares operators, then the tail, then the problem count, and reports the first mismatch. Other
// fields of the lists are not looked at.
std::string list_diff(const pdfc::ContentList& a, const pdfc::ContentList& b) {
  if (a.ops.size() != b.ops.size())
    return "operator count " + std::to_string(a.ops.size()) + " vs " + std::to_string(b.ops.size());
  for (size_t i = 0; i < a.ops.size(); ++i) {
    const std::string at = "op " + std::to_string(i);
    if (a.ops[i].text != b.ops[i].text) return at + " text '" + a.ops[i].text + "' vs '" + b.ops[i].text + "'";
    if (a.ops[i].code != b.ops[i].code) return at + " code";
    if (a.ops[i].operands.size() != b.ops[i].operands.size()) return at + " operand count";
    for (size_t k = 0; k < a.ops[i].operands.size(); ++k) {
      std::string d = operand_diff(a.ops[i].operands[k], b.ops[i].operands[k], at + " operand " + std::to_string(k));
      if (!d.empty()) return d;
    }
  }
  if (a.tail != b.tail) return "tail '" + a.tail + "' vs '" + b.tail + "'";
  if (a.problems != b.problems)
    return "problems " + std::to_string(a.problems) + " vs " + std::to_string(b.problems);
  return "";
}

// The runs of a parse in runs of `n`, joined again: operators in order, the last tail, the
// problems summed. Parsed `let_go`, each run is taken outside the let-go it was parsed in, one
// let-go before each run (empty content has nothing to parse).
pdfc::ContentList joined_runs(const std::string& content, size_t n, bool let_go) {
  pdfc::ContentList all;
  bool inside = false;
  int let_goes = 0, runs = 0;
  // Stands in for a caller that gives something up while a run is parsed. It must call work before
  // returning, and its true tells the parse that it may go on.
  const pdfc::LetGo around = [&](const std::function<void()>& work) {
    ++let_goes;
    inside = true;
    work();
    inside = false;
    return true;
  };
  // The flag and the two counters are shared with the let-go above. The third run, for example,
  // must find let_goes at 3 and inside back at false, which proves that each run had a let-go of
  // its own and was handed over after it ended.
  const auto take = [&](pdfc::ContentList& part) {
    EXPECT_LE(part.ops.size(), n);
    if (let_go && !content.empty()) {
      EXPECT_FALSE(inside) << "a run was taken inside its parse's let-go";
      EXPECT_EQ(let_goes, ++runs) << "a run was parsed without letting go";
    }
    for (auto& op : part.ops) all.ops.push_back(std::move(op));
    // Assigned, not appended: the tail of the last run wins. If an earlier run carried a tail it
    // would be lost here, and the comparison with the whole parse would show it.
    all.tail = part.tail;
    all.problems += part.problems;
    return true;
  };
  // Both callbacks always return true, so a false result would mean that the parse stopped by
  // itself.
  EXPECT_TRUE(let_go ? pdfc::parse_content_runs(content.data(), content.size(), n, take, around)
                     : pdfc::parse_content_runs(content.data(), content.size(), n, take));
  return all;
}

// The scanner against the tokenizer, and parses in runs (held or let go) against the whole parse.
std::string diff_for(const std::string& content) {
  // The whole parse is the common side: it is compared with the tokenizer's list first, and then
  // each parse in runs is compared with it.
  const pdfc::ContentList whole = pdfc::parse_content(content.data(), content.size());
  std::string d = list_diff(whole, pdfc::parse_content_by_tokenizer(content.data(), content.size()));
  for (const bool let_go : {false, true}) {
    // Small limits put run boundaries at many different places even in short content. Once a
    // difference is found the break keeps it from being overwritten, also in the second pass of
    // the outer loop.
    for (size_t n : {2, 3, 7}) {
      if (!d.empty()) break;
      d = list_diff(joined_runs(content, n, let_go), whole);
      if (!d.empty()) d = "in runs of " + std::to_string(n) + (let_go ? " let go: " : ": ") + d;
    }
  }
  return d;
}

TEST(ContentScanner, EdgeCasesReadAsTheTokenizerReadsThem) {
  // These are C strings, so none may hold a NUL: the conversion to std::string would cut the
  // content there. Cases with NUL bytes are listed separately below.
  const char* cases[] = {
      // numbers
      "1 2 3.5 -4 +5 .5 -.5 +.25 5. -5. 007 -0 0.000001 123456789012345678901234567890 m",
      "1.2.3 l", "--5 l", "+-5 l", "- l", "+ l", ". l", "-. l", "+. l", "5- l", "1e5 l", "1a l",
      "1 2[3]4(5)6<41>7/N 8%c\n9 l", "1{2}3 l", "4\f5 6 l", "0x10 l",
      // names
      "/A /a#20b /#41 /B#2 /C## / /D/E /F[/G]/H(x)/I<41>/J% c\n Tf", "/N\x80x /N\x01y /\xff Tf",
      "/Name{ /N} gs",
      // keywords, bools and null
      "true false null truex nulls TJ' \" T* f* d0 BX EX x_y_z", "q{Q}q", "Q\x01 q", "BT\x80 ET",
      // literal strings
      "(plain) (nested (paren) s) (esc \\n\\r\\t\\b\\f\\(\\)\\\\) Tj",
      "(oct \\0 \\7 \\12 \\101 \\1012 \\377 \\400 \\8 \\x) Tj", "(cr \r lf \n crlf \r\n) Tj",
      "(cont \\\nnext \\\r\nnext \\\rnext) Tj", "(unbalanced ( Tj", "(tail \\", "(a)(b)(c)Tj",
      "(bin \x01\x02\xff) Tj", "(\\", ")", "(x)) Tj",
      // hexadecimal strings
      "<41 42> <414> <4 1\n4\r2\t> <> <4G> <41\f42> Tj", "<41", "<<", ">>", ">", "<<>> <</A 1>> <</A<</B[1]>>>>BDC",
      "<< /A 1 >", "[1 [2 [3]]] TJ", "[ (a) -20 (b) ] TJ", "]]", "[[",
      // inline images and comments
      "BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x02\nEI Q", "BI /W 1 ID\nxyEI", "BI ID", "% only", "q % c\n% d\r\nQ",
      "%\n", "q\r\n\r\nQ\t \n", "  \n", "q\n", "Q  ",
  };
  for (const char* c : cases) EXPECT_EQ(diff_for(c), "") << "content: " << c;
  // NUL bytes inside tokens and between them.
  using namespace std::string_literals;
  // The s suffix keeps the bytes after a NUL. An octal escape takes up to three digits, so
  // "1\0002" is 1, NUL, 2, while "1\02" would be 1 and the byte 2.
  for (const std::string& c : {"1\0002 l"s, "/A\0B Tf"s, "(a\0b) Tj"s, "q\0Q"s, "<4\0001> Tj"s, "4\f5\0 6 l"s,
                               "(bin \0) Tj"s, "<41\0> Tj"s})
    EXPECT_EQ(diff_for(c), "") << "content with NUL: " << c;
}

TEST(ContentScanner, RandomTokenSoupsReadAsTheTokenizerReadsThem) {
  // The NUL piece is built by length because a plain "\0" literal would convert to an empty
  // string.
  const std::vector<std::string> pieces = {
      " ", "\n", "\r", "\r\n", "\t", "\f", std::string(1, '\0'), "%c\n", "1", "-2.5", ".5", "+3", "-", ".", "7.",
      "/N", "/a#41", "/", "(s)", "(a\\(b)", "(\\101)", "(\\\n)", "(x", ")", "<41>", "<4", "<<", ">>", ">", "<",
      "[", "]", "{", "}", "q", "Q", "cm", "Tj", "TJ", "'", "\"", "BT", "ET", "true", "null", "BI", "ID", "EI",
      "\x80", "\xff", "#", "\\", "1e",
  };
  // The fixed seed repeats the same soups on each run with the same standard library, so a failing
  // round can be reproduced.
  std::mt19937 rng(17);
  // Both bounds are inclusive, hence the minus one.
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> len(1, 40);
  for (int round = 0; round < 4000; ++round) {
    std::string content;
    const int count = len(rng);
    // No separator is added, so neighbours can fuse into new tokens: "1" and "-2.5" become
    // "1-2.5", and "(x" can swallow all that follows it.
    for (int k = 0; k < count; ++k) content += pieces[pick(rng)];
    const std::string d = diff_for(content);
    ASSERT_EQ(d, "") << "round " << round << " content: " << content;
  }
}

TEST(ContentScanner, RunsStopWhenTheTakerSaysSo) {
  const std::string content = "q 1 0 0 1 5 5 cm 0 0 m 10 10 l S Q q Q";
  int calls = 0;
  size_t ops = 0;
  // The taker accepts the first run and refuses the second. The refusal must end the parse, make
  // the result false and prevent a third call.
  EXPECT_FALSE(pdfc::parse_content_runs(content.data(), content.size(), 3, [&](pdfc::ContentList& part) {
    ops += part.ops.size();
    return ++calls < 2;
  }));
  EXPECT_EQ(calls, 2);
  // The limit of 3 is a maximum and not an exact size: the first two runs bring 4 of the 8
  // operators together, not 6.
  EXPECT_EQ(ops, 4u);
  // A let-go that finds its caller changed stops the parse before the run it parsed is taken.
  calls = 0;
  int let_goes = 0;
  EXPECT_FALSE(pdfc::parse_content_runs(
      content.data(), content.size(), 3,
      [&](pdfc::ContentList&) {
        ++calls;
        return true;
      },
      [&](const std::function<void()>& work) {
        // The work is done before the refusal, so the second run is parsed but never reaches the
        // taker: two let-gos, one call.
        work();
        return ++let_goes < 2;
      }));
  EXPECT_EQ(let_goes, 2);
  EXPECT_EQ(calls, 1);
  // Empty content is one empty run.
  calls = 0;
  // The taker returns true here, as calls is already 1 when compared. One call must come even
  // without operators, so that a taker sees at least one run.
  EXPECT_TRUE(pdfc::parse_content_runs("", 0, 3, [&](pdfc::ContentList& part) {
    EXPECT_TRUE(part.ops.empty());
    return ++calls > 0;
  }));
  EXPECT_EQ(calls, 1);
}

// Page contents of every corpus file (QPDF's own collection and the real-world PDFs).
TEST(ContentScanner, EveryCorpusPageReadsAsTheTokenizerReadsIt) {
  VELO_REQUIRE_CORPUS();
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (const char* sub : {"qpdf", "pdfjs"}) {
    std::error_code ec;
    // With the error code a missing directory gives an empty range instead of an exception.
    for (const auto& e : fs::directory_iterator(testcorpus::corpus_path(sub), ec))
      if (e.path().extension() == ".pdf") files.push_back(e.path());
  }
  // Directory order is unspecified; sorting makes the first failing file the same each time.
  std::sort(files.begin(), files.end());
  size_t pages = 0, ops = 0;
  for (const auto& path : files) {
    QPDF q;
    std::vector<QPDFPageObjectHelper> all;
    // Files that do not open are passed over, since only the parsers are compared here.
    if (!testcorpus::open_pages(path, q, &all)) continue;
    for (auto& page : all) {
      std::string joined;
      try {
        for (auto& s : page.getPageContents()) {
          auto buf = s.getStreamData(qpdf_dl_generalized);
          joined.append(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
          // The newline keeps the last token of one stream from fusing with the first of the next:
          // "1" and "2" must not become "12".
          joined.push_back('\n');
        }
      } catch (const std::exception&) {
        // A stream that cannot be decoded drops its whole page, which is then not counted.
        continue;
      }
      const pdfc::ContentList fast = pdfc::parse_content(joined.data(), joined.size());
      ASSERT_EQ(list_diff(fast, pdfc::parse_content_by_tokenizer(joined.data(), joined.size())), "")
          << path << " page " << page.getObjectHandle().getObjGen().unparse(' ');
      // The larger limit suits real pages, and both ways of running are held against the list
      // already parsed.
      for (const bool let_go : {false, true})
        ASSERT_EQ(list_diff(joined_runs(joined, 100, let_go), fast), "")
            << (let_go ? "in runs let go: " : "in runs: ") << path << " page "
            << page.getObjectHandle().getObjGen().unparse(' ');
      ++pages;
      ops += fast.ops.size();
    }
  }
  // Skipped files and pages fail nothing, so this floor keeps the test from passing with next to
  // nothing compared.
  EXPECT_GT(pages, 1000u);
  std::printf("corpus: %zu pages, %zu operators read alike\n", pages, ops);
}

}  // namespace
