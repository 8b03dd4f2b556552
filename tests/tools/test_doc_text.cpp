// velotool doc on the document's text, tried as a new user would on a real paper: page text
// against pdftotext, words found at their centres, a word replaced and saved, typing merged into
// one undo step, and a word turned red as pdftoppm draws it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/bbox_words.h"
#include "common/corpus.h"
#include "common/shell.h"
#include "tools/run_tool.h"
#include "tools/tool_json.h"

namespace {

using velotest::member;
using velowin::JsonValue;

// Loop bound for the page by page tests and base for the positions of steps that follow one call
// per page.
constexpr int kTracemonkeyPages = 14;
// The top of page p lies at (p - 1) * 972 on the canvas, so page 2 starts at y 972. Canvas points
// are made by adding this offset, and rectangles are brought back to the page by subtracting it.
constexpr double kPageStride = 792 + 180;  // its US Letter pages in one column

JsonValue call(const char* name) {
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, "call", name);
  return o;
}
// Takes the object by value and hands it back, so calls can be nested: the innermost member is set
// first, and a step kept in a variable is not altered when it is extended.
JsonValue with(JsonValue o, const char* key, JsonValue value) {
  velowin::json_set_member(o, key, std::move(value));
  return o;
}
// A start and a count, not an end: range(5, 3) covers glyphs 5, 6 and 7. A count of 0 marks a
// place between glyphs, which the typing test uses to insert.
JsonValue range(double start, double count) {
  return with(with(JsonValue::object(), "start", start), "count", count);
}

using testbbox::bbox_words;
using testbbox::Word;

// Code points of UTF-8 text (bad bytes skipped).
std::vector<char32_t> code_points(const std::string& s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 110xxxxx starts two bytes, 1110xxxx three and 11110xxx four.
    // A continuation byte in this place gets 0.
    const int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A stray byte, or a sequence cut short by the end of the text, is passed over one byte at a
    // time, so decoding picks up again at the next lead byte.
    if (n == 0 || i + n > s.size()) {
      ++i;
      continue;
    }
    // The mask keeps the payload bits of the lead byte, 0x0F for three bytes. EF AC 81 gives 0xF,
    // then 0x3EC, then 0xFB01, the "fi" ligature.
    char32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += std::size_t(n);
  }
  return out;
}

// Words as both tools are compared: ligatures spelt out (as NFKC does), words hyphenated at a line
// end joined (as pdftotext does), split at everything but letters and digits (punctuation, white
// space and the General Punctuation block).
std::u32string spelt_out(const std::string& text) {
  // The long s with t is spelt "st" like the plain one, so a reader that keeps ligatures and one
  // that resolves them compare equal.
  static const std::map<char32_t, std::u32string> kLigatures = {
      {0xFB00, U"ff"}, {0xFB01, U"fi"}, {0xFB02, U"fl"}, {0xFB03, U"ffi"}, {0xFB04, U"ffl"}, {0xFB05, U"st"}, {0xFB06, U"st"}};
  std::u32string s;
  for (char32_t cp : code_points(text)) {
    const auto it = kLigatures.find(cp);
    s += it != kLigatures.end() ? it->second : std::u32string(1, cp);
  }
  return s;
}

// Collects letters into `word` and stores it at the first character that is not one, so runs of
// separators give no empty words.
std::vector<std::u32string> compared_words(const std::string& text) {
  const std::u32string s = spelt_out(text);
  // Everything from 0xC0 up counts as a letter, apart from 0x2000 to 0x206F. Latin-1 signs below
  // 0xC0, such as the no-break space, separate words.
  auto letter = [](char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c < 0x2000) ||
           c >= 0x2070;
  };
  std::vector<std::u32string> words;
  std::u32string word;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Joins "ef-", a line feed and "fects" into "effects". A hyphen with no letter before it, or
    // no letter at the start of the next line, falls through and separates as usual.
    if (s[i] == '-' && i + 2 < s.size() && s[i + 1] == '\n' && !word.empty() && letter(s[i + 2])) {
      ++i;  // the hyphen and the line feed go
      continue;
    }
    if (letter(s[i])) {
      word.push_back(s[i]);
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  // Text that ends in a letter has no separator to store its last word.
  if (!word.empty()) words.push_back(word);
  return words;
}

// The share of `reference`'s words (with their repeats) that `text` has too.
double share_of_words(const std::string& reference, const std::string& text) {
  // Counts are used up as the reference words are matched, so repeats must be there as often: for
  // the reference "a a b" and the text "a b" the share is 2 of 3. Extra words in the text do not
  // lower it.
  std::map<std::u32string, int> ours;
  for (const auto& w : compared_words(text)) ++ours[w];
  const auto ref = compared_words(reference);
  int hits = 0;
  for (const auto& w : ref)
    if (ours[w]-- > 0) ++hits;
  // A page without words counts as fully matched, which also avoids dividing zero by zero.
  return ref.empty() ? 1.0 : double(hits) / double(ref.size());
}

// The tests build their calls as JSON values with call() and with(), run them on one paper and
// compare the answers with what pdftotext reports. Each run() is a new process that starts from
// the source file, so edits, selections and settings do not carry over; steps that depend on one
// another must go into the same run. Glyph numbers found in one run are used in the next, which
// holds as long as the source is unchanged.
class DocText : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip leaves SetUp at once, before dir_ is set. TearDown is still called then, which is why
    // it tests for an empty name.
    VELO_REQUIRE_CORPUS();
    if (!testshell::tool_exists("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
    dir_ = testshell::temp_dir("velo-doc-text");
    paper_ = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  }
  void TearDown() override {
    if (!dir_.empty()) testshell::remove_dir(dir_);
  }

  // Runs the calls on `source` (the paper unless given); the entries of the steps, and the
  // whole output in `all` when asked.
  std::vector<JsonValue> run(const std::vector<JsonValue>& calls, const std::string& more = "",
                             JsonValue* all = nullptr, const std::string& source = "", int exit_code = 0) {
    JsonValue steps = JsonValue::array();
    steps.items = calls;
    const std::string script = dir_ + "/script.json";
    FILE* f = std::fopen(script.c_str(), "wb");
    // json_dump does the escaping, so the texts in the calls may hold quotes or line feeds.
    const std::string text = velowin::json_dump(with(JsonValue::object(), "steps", steps));
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    // A given `source` goes in unquoted, which lets a test pass the option "--new" in place of a
    // file.
    const auto r = velotest::run_velotool("doc " + (source.empty() ? "'" + paper_ + "'" : source) + " '" + script +
                                          "' " + more + " 2>/dev/null");
    // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value. The
    // output is cut to 2000 characters to keep the message readable.
    EXPECT_EQ(r.exit_code, exit_code) << r.out.substr(0, 2000);
    JsonValue out = velotest::parse_json(r.out);
    if (all) *all = out;
    return member(out, "steps").items;
  }

  std::string pdftotext(const std::string& pdf, int page) {
    return testshell::capture("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + pdf +
                              "' - 2>/dev/null");
  }

  // The glyph range of the first word of the page that `fits`, and the word.
  template <typename Fits>
  void find_word(int page, Fits fits, Word* word, JsonValue* glyphs) {
    // pdftotext supplies the word and its box, the tool the glyph at the middle of that box, and a
    // second run the word range around the glyph. A box from y 200 to 212 on page 2 is probed at
    // canvas y 972 + 206 = 1178.
    for (const Word& w : bbox_words(paper_, page)) {
      if (!fits(w.text)) continue;
      const auto hit = run({with(with(call("glyphAtCanvasPoint"), "x", (w.x0 + w.x1) / 2), "y",
                                 (page - 1) * kPageStride + (w.y0 + w.y1) / 2)});
      // A failed ASSERT leaves only this function, with `word` and `glyphs` unset, so the callers
      // wrap the call in ASSERT_NO_FATAL_FAILURE.
      ASSERT_EQ(member(hit[0], "page").number, page);
      const auto word_range =
          run({with(with(call("wordRangeAt"), "page", page), "glyph", member(hit[0], "glyph").number)});
      *word = w;
      *glyphs = member(word_range[0], "result");
      return;
    }
    // Reached only when no word fitted, as a match returns from inside the loop.
    FAIL() << "no such word on page " << page;
  }
  // A word of page 2 found once in the whole paper.
  void unique_word(Word* word, JsonValue* glyphs) {
    const std::string all = testshell::capture("pdftotext '" + paper_ + "' - 2>/dev/null");
    // Plain lower-case letters keep out ligatures, punctuation and capitals, and find and rfind
    // meeting at one place means that the text does not occur again, not even inside a longer
    // word. Later checks can then look for the word or its replacement without mistaking another
    // one for it.
    auto fits = [&](const std::string& text) {
      bool plain = text.size() >= 8;
      for (char ch : text) plain = plain && ch >= 'a' && ch <= 'z';
      return plain && all.find(text) == all.rfind(text);
    };
    find_word(2, fits, word, glyphs);
  }

  std::string dir_, paper_;
};

TEST_F(DocText, PageTextHoldsPdftotextsWordsAndSelectionsSpanPages) {
  std::vector<JsonValue> calls;
  // Two calls per page, so page p has its text at index 2(p - 1) and its glyph count at 2p - 1.
  for (int p = 1; p <= kTracemonkeyPages; ++p) {
    calls.push_back(with(call("pageText"), "page", p));
    calls.push_back(with(call("glyphCount"), "page", p));
  }
  const auto pages = run(calls);
  ASSERT_EQ(pages.size(), calls.size());
  std::vector<std::string> texts;
  calls.clear();
  for (int p = 1; p <= kTracemonkeyPages; ++p) {
    texts.push_back(member(pages[2 * (p - 1)], "result").text);
    const double count = member(pages[2 * p - 1], "result").number;
    ASSERT_GT(count, 0) << p;
    // pdftotext is the reference here: at least 98 of 100 of its words must be in the tool's text.
    EXPECT_GE(share_of_words(pdftotext(paper_, p), texts.back()), 0.98) << "page " << p;
    // Asks for the whole page again as a range, from glyph 0 over the full count; it must give the
    // same text as pageText.
    calls.push_back(with(with(call("textOfRange"), "page", p), "range", range(0, count)));
  }
  // From page 2, glyph 0 to the last glyph of page 4.
  const double last4 = member(pages[7], "result").number - 1;
  calls.push_back(with(with(with(with(call("setTextSelection"), "startPage", 2.0), "startGlyph", 0.0), "endPage", 4.0),
                       "endGlyph", last4));
  calls.push_back(call("selectedText"));
  calls.push_back(call("copyText"));
  // The second batch holds 14 ranges at 0 to 13, the selection at 14, selectedText at 15 and
  // copyText at 16.
  const auto ranges = run(calls);
  for (int p = 1; p <= kTracemonkeyPages; ++p)
    EXPECT_EQ(member(ranges[std::size_t(p - 1)], "result").text, texts[std::size_t(p - 1)]) << "page " << p;
  const std::string selected = member(ranges[kTracemonkeyPages + 1], "result").text;
  // Whole pages are joined with a single line feed between them.
  EXPECT_EQ(selected, texts[1] + "\n" + texts[2] + "\n" + texts[3]);
  EXPECT_EQ(member(ranges[kTracemonkeyPages + 1], "count").number, 0);
  // "achieve the ef-" ends a line of page 2; copying joins the word.
  const std::string copied = member(ranges[kTracemonkeyPages + 2], "result").text;
  // The two calls treat the same selection differently: selectedText keeps the hyphen and the line
  // break, copyText removes them, so its result must be shorter.
  EXPECT_NE(selected.find("the ef-\nfects of inlining"), std::string::npos);
  EXPECT_NE(copied.find("the effects of inlining"), std::string::npos);
  EXPECT_LT(copied.size(), selected.size());
}

// Three runs handle the words in bulk instead of starting the tool for each one: points to glyphs,
// glyphs to word ranges, ranges to text and rectangles. The answers are matched to the words by
// position alone, so the order of the calls must stay the order of pages and words.
TEST_F(DocText, EveryWordIsFoundAtItsCentre) {
  // One entry more than there are pages, so that the page number is the index; entry 0 stays
  // empty.
  std::vector<std::vector<Word>> words(kTracemonkeyPages + 1);
  std::vector<JsonValue> calls;
  for (int p = 1; p <= kTracemonkeyPages; ++p) {
    words[std::size_t(p)] = bbox_words(paper_, p);
    for (const Word& w : words[std::size_t(p)])
      calls.push_back(with(with(call("glyphAtCanvasPoint"), "x", (w.x0 + w.x1) / 2), "y",
                           (p - 1) * kPageStride + (w.y0 + w.y1) / 2));
  }
  const auto hits = run(calls);
  calls.clear();
  for (const JsonValue& h : hits) {
    // Must stop here on a miss, since the page and glyph of the hit go into the next batch.
    ASSERT_TRUE(member(h, "result").boolean);
    calls.push_back(with(with(call("wordRangeAt"), "page", member(h, "page")), "glyph", member(h, "glyph")));
  }
  const auto found = run(calls);
  calls.clear();
  for (std::size_t i = 0; i < hits.size(); ++i) {
    // Two calls per word: word i has its text at 2i and its rectangles at 2i + 1.
    calls.push_back(with(with(call("textOfRange"), "page", member(hits[i], "page")), "range", member(found[i], "result")));
    calls.push_back(
        with(with(call("textRangeRects"), "page", member(hits[i], "page")), "range", member(found[i], "result")));
  }
  const auto answers = run(calls);
  std::size_t at = 0;
  for (int p = 1; p <= kTracemonkeyPages; ++p) {
    const std::vector<Word>& page = words[std::size_t(p)];
    int matched = 0;
    // `at` runs on across the pages and is raised in the loop header, so the `continue` statements
    // below cannot put it out of step with the answers.
    for (std::size_t k = 0; k < page.size(); ++k, ++at) {
      const Word& w = page[k];
      EXPECT_EQ(member(hits[at], "page").number, p);
      const std::string text = member(answers[2 * at], "result").text;
      // pdftotext splits marks off a word ("Gal∗+," is three of its words); the word holds them.
      if (spelt_out(text).find(spelt_out(w.text)) == std::u32string::npos) continue;
      ++matched;
      // A word that holds more than pdftotext's counts as matched, but its box is wider, so
      // positions are compared only for equal texts.
      if (text != w.text) continue;
      // Starting from reversed extremes, the loop grows the box that encloses the rectangles and
      // moves it from canvas to page coordinates. If no rectangle came back, the extremes would
      // stay and the checks below would fail.
      double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
      for (const JsonValue& r : member(answers[2 * at + 1], "result").items) {
        x0 = std::min(x0, member(r, "x").number);
        y0 = std::min(y0, member(r, "y").number - (p - 1) * kPageStride);
        x1 = std::max(x1, member(r, "x").number + member(r, "width").number);
        y1 = std::max(y1, member(r, "y").number + member(r, "height").number - (p - 1) * kPageStride);
      }
      // The left edge within 1 pt; the right one at the word's end, or where the next word of its
      // line starts (a word's last glyph reaches to the next glyph its operator shows); the
      // boxes' heights differ (the font's own against 1.1 sizes), their middles do not.
      EXPECT_NEAR(x0, w.x0, 1.0) << w.text << " page " << p;
      // Takes the smaller of two distances. With the right edge at 150, the word's end at 146 and
      // the next word at 149.5, the result is 0.5 and passes. Words share a line when their lower
      // edges differ by less than a point.
      double right = std::fabs(x1 - w.x1);
      for (const Word& o : page)
        if (std::fabs(o.y1 - w.y1) < 1) right = std::min(right, std::fabs(x1 - o.x0));
      EXPECT_LE(right, 1.0) << w.text << " page " << p;
      // The tolerance grows with the size of the text: 3 points for a box 20 high, but never under
      // 1 point.
      EXPECT_NEAR((y0 + y1) / 2, (w.y0 + w.y1) / 2, std::max(1.0, 0.15 * (w.y1 - w.y0))) << w.text << " page " << p;
    }
    // Figure labels drawn glyph by glyph, and accents drawn apart, read otherwise.
    EXPECT_GE(double(matched), 0.98 * double(page.size())) << "page " << p;
  }
}

TEST_F(DocText, AReversedWordSavesInPlaceAndUndoesToTheSameBytes) {
  if (!testshell::tool_exists("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  Word word;
  JsonValue glyphs;
  ASSERT_NO_FATAL_FAILURE(unique_word(&word, &glyphs));
  // The same letters in another order need no glyph the text did not already use and take up the
  // same advance widths, so the words around should stay where they are. Reversing bytes is
  // enough, as the word is plain a to z.
  const std::string reversed(word.text.rbegin(), word.text.rend());
  const JsonValue replace = with(with(with(call("replaceSelectedText"), "page", 2.0), "range", glyphs), "text", reversed);
  const std::string saved = dir_ + "/reversed.pdf";
  const auto steps = run({replace}, "-o '" + saved + "'");
  ASSERT_EQ(member(steps[0], "result").number, 1);
  EXPECT_NE(pdftotext(saved, 2).find(reversed), std::string::npos);
  const auto before = bbox_words(paper_, 2), after = bbox_words(saved, 2);
  // The loop pairs words by index, which makes sense only while both pages have the same number of
  // them.
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i].text == word.text) continue;
    EXPECT_EQ(after[i].text, before[i].text);
    EXPECT_NEAR(after[i].x0, before[i].x0, 0.5) << before[i].text;
    EXPECT_NEAR(after[i].x1, before[i].x1, 0.5) << before[i].text;
    EXPECT_NEAR(after[i].y0, before[i].y0, 0.5) << before[i].text;
  }
  int original_rc = 0, saved_rc = 0;
  const std::string original_check = testshell::capture("qpdf --check '" + paper_ + "' 2>&1", &original_rc);
  const std::string saved_check = testshell::capture("qpdf --check '" + saved + "' 2>&1", &saved_rc);
  // The paper's own qpdf report is the yardstick: saving may neither raise the exit code nor add
  // lines to the report, whatever the source already gives.
  EXPECT_LE(saved_rc, original_rc) << saved_check;
  EXPECT_LE(std::count(saved_check.begin(), saved_check.end(), '\n'),
            std::count(original_check.begin(), original_check.end(), '\n'))
      << saved_check;

  const std::string undone = dir_ + "/undone.pdf", untouched = dir_ + "/untouched.pdf";
  // Both files come from a save, one after an edit and its undo, the other with no steps, so the
  // comparison shows just what the undone edit left behind.
  run({replace, with(call("undoRedo"), "undo", true)}, "-o '" + undone + "'");
  run({}, "-o '" + untouched + "'");
  std::string a, b;
  ASSERT_TRUE(testshell::read_file(undone, &a));
  ASSERT_TRUE(testshell::read_file(untouched, &b));
  EXPECT_TRUE(a == b) << "the undone save differs from a save without edits";
}

TEST_F(DocText, TypingMergesOnlyIntoItsOwnStep) {
  Word word;
  JsonValue glyphs;
  ASSERT_NO_FATAL_FAILURE(unique_word(&word, &glyphs));
  // The place right after the word's last letter, where typing goes on.
  const double end = member(glyphs, "start").number + member(glyphs, "count").number;
  // A replacement over an empty range inserts. Each key goes one glyph further than the last,
  // since the one before it has added a glyph.
  auto key = [&](double at, const char* text) {
    return with(with(with(call("replaceSelectedText"), "page", 2.0), "range", range(at, 0)), "text", text);
  };
  const JsonValue undo = with(call("undoRedo"), "undo", true);
  const JsonValue page2 = with(call("pageText"), "page", 2.0);
  // "x" is typed before merging is switched on, and "y" and "z" after it. One undo at step 8 must
  // still take back all three, so the later keys joined the step that "x" began.
  const auto steps = run({
      page2,
      with(call("caretAfterPrevious"), "value", true),
      key(end, "x"),
      with(call("mergeTyping"), "value", true),
      with(call("mergeLabel"), "value", "Typing"),
      key(end + 1, "y"),
      key(end + 2, "z"),
      page2,
      undo,  // 8: the whole burst
      page2,
      key(end, "q"),  // after an undo: its own step
      undo,
      undo,  // 12: nothing left
  });
  const std::string original = member(steps[0], "result").text;
  EXPECT_NE(member(steps[7], "result").text.find(word.text + "xyz"), std::string::npos);
  // The merged step carries the label given by mergeLabel, both when it is made and when it is
  // undone.
  EXPECT_EQ(member(steps[6], "changed").items.at(0).text, "Typing");
  EXPECT_EQ(member(steps[8], "label").text, "Typing");
  EXPECT_EQ(member(steps[9], "result").text, original);
  // Merging is still switched on at this point, but the undo has closed the burst, so "q" gets a
  // step of its own under the usual label.
  EXPECT_EQ(member(steps[10], "changed").items.at(0).text, "Replace Text");
  EXPECT_EQ(member(steps[11], "label").text, "Replace Text");
  // The last undo finds an empty history. It answers false without counting as an error, since
  // run() expects exit code 0.
  EXPECT_FALSE(member(steps[12], "result").boolean);
}

TEST_F(DocText, DeletingASelectionAcrossTjStringsRemovesIt) {
  // "JavaScript" on page 1 is shown as [(Ja)20(v)25(aScript)]: its "av" starts at byte 1 of one
  // string and ends at byte 0 of the next, so the span's first and end bytes are both 1.
  Word word;
  JsonValue glyphs;
  ASSERT_NO_FATAL_FAILURE(find_word(1, [](const std::string& t) { return t == "JavaScript"; }, &word, &glyphs));
  // Ten glyphs for ten letters, so glyph start + 1 is the first "a" and a count of 2 covers "av".
  ASSERT_EQ(member(glyphs, "count").number, 10);
  const JsonValue page1 = with(call("pageText"), "page", 1.0);
  const JsonValue count1 = with(call("glyphCount"), "page", 1.0);
  const auto steps = run({page1, count1,
                          with(with(with(call("replaceSelectedText"), "page", 1.0), "range",
                                    range(member(glyphs, "start").number + 1, 2)),
                               "text", ""),
                          page1, count1});
  EXPECT_EQ(member(steps[2], "result").number, 1);
  // Exactly two glyphs fewer: the gap that stays behind may read as a space in the text but is not
  // counted as a glyph.
  EXPECT_EQ(member(steps[4], "result").number, member(steps[1], "result").number - 2);
  const std::string before = member(steps[0], "result").text, after = member(steps[3], "result").text;
  const std::size_t at = before.find("JavaScript");
  ASSERT_NE(at, std::string::npos);
  // The rest of the justified line keeps its place, so a gap (read as a space) stands for "av".
  const std::string rest = before.substr(0, at) + "J aScript" + before.substr(at + 10);
  // Either reading is accepted, with the gap as a space or without it; the text before and after
  // must be untouched in both.
  EXPECT_TRUE(after == rest || after == before.substr(0, at) + "JaScript" + before.substr(at + 10))
      << after.substr(at, 40);
}

TEST_F(DocText, AWordTurnedRedIsRedAndNothingElseMoves) {
  if (!testshell::tool_exists("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  Word word;
  JsonValue glyphs;
  ASSERT_NO_FATAL_FAILURE(unique_word(&word, &glyphs));
  const std::string saved = dir_ + "/red.pdf";
  // The selection comes first because the restyling acts on what is selected, and the last three
  // calls ask what it left behind.
  const auto steps = run({with(with(call("selectTextRange"), "page", 2.0), "range", glyphs),
                          with(with(call("restyleMarkedTextWith"), "colorFlag", true), "red", 1.0),
                          call("caretTextStyle"), call("hasTextSelection"),
                          with(call("selectionRangeOnPage"), "page", 2.0)},
                         "-o '" + saved + "'");
  ASSERT_EQ(member(steps[1], "result").number, 1) << member(steps[1], "message").text;
  const JsonValue& style = member(steps[2], "result");
  EXPECT_TRUE(member(style, "hasColor").boolean);
  EXPECT_EQ(member(style, "red").number, 1);
  EXPECT_EQ(member(style, "green").number, 0);
  EXPECT_EQ(member(style, "blue").number, 0);
  EXPECT_TRUE(member(steps[3], "result").boolean);
  // The selection must come through the restyling with the same start and count.
  EXPECT_EQ(velowin::json_dump(member(steps[4], "result")), velowin::json_dump(glyphs));

  // 72 dpi: a pixel is a point.
  auto raster = [&](const std::string& pdf, const std::string& stem, int* w, int* h) {
    testshell::capture("pdftoppm -r 72 -f 2 -l 2 '" + pdf + "' '" + dir_ + "/" + stem + "'");
    std::string bytes;
    EXPECT_TRUE(testshell::read_file(dir_ + "/" + stem + "-02.ppm", &bytes));
    int max = 0, used = 0;
    // %n stores how many characters were read and does not add to the return value, hence 3. One
    // more byte, the white space after the maximum value, separates the header from the pixels.
    EXPECT_EQ(std::sscanf(bytes.c_str(), "P6 %d %d %d%n", w, h, &max, &used), 3);
    return bytes.substr(std::size_t(used) + 1);
  };
  int w = 0, h = 0, w2 = 0, h2 = 0;
  const std::string before = raster(paper_, "before", &w, &h), after = raster(saved, "after", &w2, &h2);
  ASSERT_EQ(std::make_pair(w, h), std::make_pair(w2, h2));
  // Three bytes per pixel; this also confirms that the header was cut off at the right place.
  ASSERT_EQ(before.size(), std::size_t(3 * w * h));
  ASSERT_EQ(after.size(), before.size());
  int changed = 0, red = 0, outside = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Rows follow one another without padding: at a width of 612, pixel (10, 2) starts at 3 * (2
      // * 612 + 10) = 3702.
      const std::size_t i = 3 * (std::size_t(y) * std::size_t(w) + std::size_t(x));
      if (before.compare(i, 3, after, i, 3) == 0) continue;
      ++changed;
      const int r = static_cast<unsigned char>(after[i]), g = static_cast<unsigned char>(after[i + 1]),
                b = static_cast<unsigned char>(after[i + 2]);
      // Red must lead both other channels by more than 60. Pale pixels at the edges of the letters
      // may miss this and still count as changed.
      if (r > g + 60 && r > b + 60) ++red;
      // The word's box and the image rows both count from the top of the page, so they compare
      // directly. Two pixels around it allow for smoothed edges and strokes that reach past the
      // box.
      if (x < word.x0 - 2 || x > word.x1 + 2 || y < word.y0 - 2 || y > word.y1 + 2) ++outside;
    }
  EXPECT_GT(red, 20);
  EXPECT_GT(changed, 0);
  EXPECT_EQ(outside, 0);
}

// Every call once on a new document, with the numbering velotool hands out.
TEST_F(DocText, CallsOnANewDocument) {
  // US Letter: "Hello world" at user (100, 700) is at canvas (100, 92).
  const auto steps = run(
      {
          with(with(with(with(with(call("insertTextOnPage"), "page", 1.0), "x", 100.0), "y", 92.0), "text",
                    "Hello world"),
               "size", 20.0),
          with(call("glyphCount"), "page", 1.0),                                                // 1
          with(call("pageSlotRect"), "page", 1.0),                                              // 2
          with(with(with(call("canvasToPage"), "page", 1.0), "x", 100.0), "y", 92.0),           // 3
          with(with(call("caretAtPoint"), "x", 103.0), "y", 85.0),                              // 4
          with(with(call("selectionAnchorAtPoint"), "x", 205.0), "y", 85.0),                    // 5
          with(with(call("caretGlyphAtPoint"), "x", 103.0), "y", 85.0),                         // 6
          with(with(with(with(call("isTextAtPoint"), "x", 103.0), "y", 85.0), "toleranceWidth", 2.0),
               "toleranceHeight", 2.0),                                                          // 7
          with(with(call("textObjectRangeAt"), "page", 1.0), "glyph", 3.0),                     // 8
          with(with(call("paragraphRangeAt"), "page", 1.0), "glyph", 3.0),                      // 9
          with(with(with(call("moveCaretByWord"), "page", 1.0), "caret", 2.0), "direction", 1.0),  // 10
          with(with(call("textBlockRect"), "page", 1.0), "glyph", 0.0),                         // 11
          with(call("textOfPages"), "pageIds", JsonValue::array()),                             // 12
          with(with(call("setTextCaret"), "page", 1.0), "glyph", 7.0),                          // 13
          call("caretRect"),                                                                    // 14
          call("textCaretPage"),                                                                // 15
          call("textCaretIndex"),                                                               // 16
          call("caretWordRange"),                                                               // 17
          with(with(call("restyleMarkedText"), "color", "#00ff00"), "sizeFlag", 0.0),           // 18
          call("caretTextStyle"),                                                               // 19
          with(call("restyleMarkedTextFont"), "family", ""),                                    // 20
          with(with(call("selectTextRange"), "page", 1.0), "range", range(0, 5)),               // 21
          call("selectionStartPage"),                                                           // 22
          call("selectionEndPage"),                                                             // 23
          call("selectionFirstPage"),                                                           // 24
          call("selectionRangeOnStartPage"),                                                    // 25
          call("copyText"),                                                                     // 26
          with(with(call("mergeUndoSteps"), "count", 2.0), "label", "Both"),                    // 27
          with(call("restyleMarkedText"), "color", "red"),                                      // 28
      },
      "", nullptr, "--new", 1);
  // One entry for each of the 29 calls. The run was told to expect exit code 1, because its last
  // step is meant to fail.
  ASSERT_EQ(steps.size(), 29u);
  EXPECT_EQ(member(steps[0], "result").number, 1);
  EXPECT_EQ(member(steps[0], "changed").items.at(0).text, "Insert Text");
  // The space counts as a glyph too: 5 + 1 + 5.
  EXPECT_EQ(member(steps[1], "result").number, 11);
  // The slot of a page includes the gap after it, 792 + 180, the same stride the other tests work
  // with.
  EXPECT_EQ(member(member(steps[2], "result"), "height").number, 972);
  EXPECT_NEAR(member(steps[3], "userX").number, 100, 1e-9);
  // Canvas y runs down and user y runs up, so 792 - 92 = 700.
  EXPECT_NEAR(member(steps[3], "userY").number, 700, 1e-9);
  EXPECT_EQ(member(steps[4], "page").number, 1);
  EXPECT_EQ(member(steps[4], "caret").number, 0);
  // Beyond the end of the line the nearest glyph is the last one, 10, while the caret goes after
  // it, at 11.
  EXPECT_EQ(member(steps[5], "glyph").number, 10);  // just past the line's end
  EXPECT_EQ(member(steps[5], "caret").number, 11);
  EXPECT_EQ(member(steps[6], "glyph").number, 0);
  EXPECT_TRUE(member(steps[7], "result").boolean);
  EXPECT_EQ(member(member(steps[8], "result"), "count").number, 11);
  EXPECT_EQ(member(member(steps[9], "result"), "count").number, 11);
  // Moving forward from caret 2, inside "Hello", stops at the end of that word and not at the
  // start of the next.
  EXPECT_EQ(member(steps[10], "result").number, 5);
  EXPECT_GT(member(member(steps[11], "result"), "width").number, 50);
  // An empty list of pages gives null, not an empty text.
  EXPECT_TRUE(member(steps[12], "result").is_null());
  EXPECT_GT(member(member(steps[14], "result"), "height").number, 10);
  EXPECT_EQ(member(steps[15], "result").number, 1);
  EXPECT_EQ(member(steps[16], "result").number, 7);
  // Caret 7 is inside "world", which begins at glyph 6 after "Hello" and the space.
  EXPECT_EQ(member(member(steps[17], "result"), "start").number, 6);
  EXPECT_EQ(member(steps[18], "result").number, 1) << member(steps[18], "message").text;
  EXPECT_EQ(member(member(steps[19], "result"), "green").number, 1);
  // The colour changed, but with sizeFlag at 0 the size is still the 20 of the insertion.
  EXPECT_EQ(member(member(steps[19], "result"), "size").number, 20);
  EXPECT_EQ(member(steps[20], "result").number, 0);  // nothing asked
  EXPECT_EQ(member(steps[22], "result").number, 1);
  EXPECT_EQ(member(steps[23], "result").number, 1);
  EXPECT_EQ(member(steps[24], "result").number, 1);
  EXPECT_EQ(member(member(steps[25], "result"), "count").number, 5);
  EXPECT_EQ(member(steps[26], "result").text, "Hello");
  // The two steps joined here are the insertion and the green restyling, the edits made so far.
  EXPECT_TRUE(member(steps[27], "result").boolean);
  // A colour name is refused, and this is the step that sets the exit code to 1.
  EXPECT_FALSE(member(steps[28], "ok").boolean);  // not "#rrggbb"
}

}  // namespace
