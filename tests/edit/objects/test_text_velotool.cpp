// The replace-text and insert-text steps of velotool edit tried as a user would, on real files and
// scripted pages, the saved results read back by pdftotext (words and boxes), qpdf (check and
// JSON) and pdftoppm (pixels outside the edit unchanged, opacity of new text).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/corpus.h"
#include "common/pdf_builder.h"
#include "common/shell.h"
#include "edit_tool_util.h"

namespace {

using edittool::JsonValue;
using edittool::member;

// One word of pdftotext -bbox.
struct Word {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::string text;
};

double attr(const std::string& line, const char* name) {
  const std::string key = std::string(name) + "=\"";
  const size_t at = line.find(key);
  return at == std::string::npos ? NAN : std::strtod(line.c_str() + at + key.size(), nullptr);
}

std::vector<Word> page_words(const std::string& pdf, int page) {
  const std::string html = testshell::capture("pdftotext -bbox -f " + std::to_string(page) + " -l " +
                                              std::to_string(page) + " '" + pdf + "' - 2>/dev/null");
  std::vector<Word> out;
  size_t at = 0;
  while ((at = html.find("<word ", at)) != std::string::npos) {
    const size_t close = html.find('>', at), end = html.find("</word>", at);
    if (close == std::string::npos || end == std::string::npos) break;
    const std::string tag = html.substr(at, close - at);
    out.push_back({attr(tag, "xMin"), attr(tag, "yMin"), attr(tag, "xMax"), attr(tag, "yMax"),
                   html.substr(close + 1, end - close - 1)});
    at = end;
  }
  return out;
}

const Word* find_word(const std::vector<Word>& ws, const std::string& text, size_t nth = 0) {
  for (const Word& w : ws)
    if (w.text == text && nth-- == 0) return &w;
  return nullptr;
}

std::string braced(const std::string& body) { return "{" + body + "}"; }

class TextVelotool : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"qpdf", "pdftoppm", "pdftotext", "pdffonts"})
      if (!testshell::tool_exists(tool)) GTEST_SKIP() << tool << " is not installed";
    dir_ = testshell::temp_dir("text-velotool");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { testshell::remove_dir(dir_); }

  void expect_clean(const std::string& pdf) {
    int status = -1;
    const std::string check = testshell::capture("qpdf --check '" + pdf + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << check;
    EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
  }
  edittool::EditRun run(const std::string& file, const std::vector<std::string>& steps, const std::string& out) {
    return edittool::run_edit(dir_, file, edittool::join(steps), out);
  }
  std::string text_of(const std::string& pdf, int page = 1) {
    return testshell::capture("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + pdf +
                              "' - 2>/dev/null");
  }

  std::string dir_;
};

// A word of a justified line of the abstract replaced by a shorter one: the line's last word stays
// where it was, and only that line's pixels change.
TEST_F(TextVelotool, JustifiedLineOfTracemonkey) {
  VELO_REQUIRE_CORPUS();
  const std::string in = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  const std::string out = dir_ + "/hard.pdf";
  const edittool::EditRun r =
      run(in, {braced(R"("op":"replace-text","page":1,"find":"difficult","text":"hard")")}, out);
  ASSERT_EQ(r.exit_code, 0);
  ASSERT_EQ(r.steps.size(), 1u);
  EXPECT_EQ(member(r.steps[0], "label").text, "Replace Text");
  EXPECT_NE(member(r.steps[0], "fit_mode").number, 0);
  expect_clean(out);
  EXPECT_NE(text_of(out).find("more hard"), std::string::npos);

  const std::vector<Word> before = page_words(in, 1), after = page_words(out, 1);
  const Word* old_word = find_word(before, "difficult");
  ASSERT_NE(old_word, nullptr);
  const Word* new_word = find_word(after, "hard");
  ASSERT_NE(new_word, nullptr);
  EXPECT_NEAR(new_word->x0, old_word->x0, 0.1);
  // The line: every word on the edited baseline; its last word keeps its right edge.
  double line_x0 = 1e9, line_x1 = -1e9, last_before = -1e9, last_after = -1e9;
  for (const Word& w : before)
    if (std::fabs(w.y0 - old_word->y0) < 0.5) {
      line_x0 = std::min(line_x0, w.x0);
      line_x1 = std::max(line_x1, w.x1);
      last_before = std::max(last_before, w.x1);
    }
  for (const Word& w : after)
    if (std::fabs(w.y0 - old_word->y0) < 0.5) last_after = std::max(last_after, w.x1);
  EXPECT_LT(std::fabs(last_after - last_before), 0.1);
  const edittool::Picture a = edittool::render(dir_, in, 1, "a"), b = edittool::render(dir_, out, 1, "b");
  EXPECT_EQ(edittool::differences_outside(
                a, b, {{line_x0, old_word->y0 - 2, line_x1 - line_x0, old_word->y1 - old_word->y0 + 4}}),
            0u);
}

// Longer, shorter and same-width words on justified lines of a TeX file, read back by pdftotext
// -bbox: a longer word leaves a gap before the next word and no two words of its line meet (the
// line's rest moves, also where a font change placed it with a Td, and the line below stays); a
// shorter or same-width one keeps the line's right edge. Where the moved line would reach the
// other column the edit is refused and the file left as it was.
TEST_F(TextVelotool, ALongerWordLeavesAGapBeforeTheNext) {
  VELO_REQUIRE_CORPUS();
  const std::string in = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  struct Case {
    int page;
    const char *find, *text, *next, *below;  // the word after it, and a word of the next line
    bool longer;
  } cases[] = {
      {1, "more", "Python", "difficult", "statically", true},
      {1, "than", "thanks", "statically", "available,", true},
      {1, "possible", "possibility", "type", "compilation", true},
      {2, "contains", "containscon", "all", "validate", true},  // "guards" is placed by a Td
      {2, "compiling", "compilings", "a", "typing", true},  // "speculates" too
      {1, "more", "mo", "difficult", "statically", false},
      {1, "than", "naht", "statically", "available,", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.find) + " -> " + c.text);
    const std::string out = dir_ + "/long" + std::to_string(n++) + ".pdf";
    const edittool::EditRun r =
        run(in, {braced(R"("op":"replace-text","page":)" + std::to_string(c.page) + R"(,"find":")" + c.find +
                        R"(","text":")" + c.text + R"(")")},
            out);
    ASSERT_EQ(r.exit_code, 0);
    ASSERT_EQ(member(r.steps[0], "code").text, "none") << member(r.steps[0], "message").text;
    expect_clean(out);
    const std::vector<Word> before = page_words(in, c.page), after = page_words(out, c.page);
    const Word* old_word = find_word(before, c.find);
    const Word* new_word = find_word(after, c.text);
    ASSERT_TRUE(old_word && new_word);
    EXPECT_NEAR(new_word->x0, old_word->x0, 0.1);
    const double y = old_word->y0, height = old_word->y1 - old_word->y0;
    std::vector<const Word*> line_before, line_after;
    for (const Word& w : before)
      if (std::fabs(w.y0 - y) < 0.5 && w.x0 < 300) line_before.push_back(&w);
    for (const Word& w : after)
      if (std::fabs(w.y0 - y) < 0.5 && w.x0 < 320) line_after.push_back(&w);
    std::sort(line_after.begin(), line_after.end(), [](const Word* a, const Word* b) { return a->x0 < b->x0; });
    for (size_t i = 1; i < line_after.size(); ++i)
      EXPECT_GE(line_after[i]->x0 - line_after[i - 1]->x1, 0.1 * height)
          << line_after[i - 1]->text << " meets " << line_after[i]->text;
    const Word* next = nullptr;
    for (const Word* w : line_after)
      if (w->text == c.next && w->x0 > new_word->x0) next = next ? next : w;
    ASSERT_NE(next, nullptr);
    EXPECT_GE(next->x0 - new_word->x1, 0.1 * height) << "a gap before " << c.next;
    double right_before = 0, right_after = 0;
    for (const Word* w : line_before) right_before = std::max(right_before, w->x1);
    for (const Word* w : line_after) right_after = std::max(right_after, w->x1);
    if (c.longer) {
      EXPECT_GT(right_after, right_before + 1) << "the line's rest moved";
      EXPECT_NE(text_of(out, c.page).find(std::string(c.text) + " " + c.next), std::string::npos);
    } else {
      EXPECT_NEAR(right_after, right_before, 0.1) << "the justified edge stays";
    }
    // The line below keeps its place.
    const Word *below_before = nullptr, *below_after = nullptr;
    for (const Word& w : before)
      if (w.text == c.below && w.y0 > y + 1 && w.y0 < y + 2 * height && !below_before) below_before = &w;
    for (const Word& w : after)
      if (w.text == c.below && w.y0 > y + 1 && w.y0 < y + 2 * height && !below_after) below_after = &w;
    ASSERT_TRUE(below_before && below_after) << c.below;
    EXPECT_NEAR(below_after->x0, below_before->x0, 0.01);
  }

  // Doubled, "difficult" would push its line into the right column: refused, nothing changes.
  const std::string out = dir_ + "/refused.pdf";
  const edittool::EditRun r =
      run(in, {braced(R"("op":"replace-text","page":1,"find":"difficult","text":"difficultdifficult")")}, out);
  ASSERT_EQ(r.steps.size(), 1u);
  EXPECT_EQ(member(r.steps[0], "code").text, "text-would-overlap");
  EXPECT_EQ(text_of(out), text_of(in));
}

// A shorter word, read back by pdftotext -bbox on built lines and on tracemonkey.pdf's abstract:
// on a justified line its room goes to the word gaps after it, evenly, up to the line's right
// edge, which stays (TeX's lines, whose words TJ numbers part; a word processor's, whose spaces
// are glyphs, spread over all the line's spaces); on a ragged line the words after it close up,
// also where a font change placed them with a Td, and keep the gap they had.
TEST_F(TextVelotool, AShorterWordLeavesNoWideGap) {
  const std::string helvetica =
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >>";
  struct Case {
    const char* line;  // the line's operators after "BT /F1 10 Tf 72 700 Td"; empty: tracemonkey.pdf
    bool justified;    // a twin line below it
    const char *find, *text;
    bool spaces_before_move;  // a spread over the line's spaces widens the gaps before the word too
  } cases[] = {
      {"[(alpha)-400(beta)-400(gamma)-400(delta)-400(epsilon)] TJ", true, "gamma", "g", false},
      {"[(alpha)-400(be)20(ta)-400(gamma)-400(delta)] TJ", true, "beta", "b", false},  // across a kern
      {"(alpha beta gamma delta epsilon) Tj", true, "gamma", "g", true},
      {"", true, "statically", "so", false},
      {"[(alpha)-400(beta)-400(gamma)] TJ", false, "beta", "b", false},
      {"[(alpha)-400(beta)] TJ 52 0 Td [(gamma)-400(delta)] TJ -52 -20 Td (zeta) Tj", false, "beta", "b", false},
      {"(alpha beta gamma) Tj", false, "beta", "b", false},
  };
  int n = 0;
  bool corpus_missing = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(*c.line ? c.line : "tracemonkey.pdf") + ": " + c.find + " -> " + c.text);
    std::string in;
    int page = 1;
    if (*c.line) {
      std::string content = std::string("BT /F1 10 Tf 72 700 Td ") + c.line + " ET";
      if (c.justified) content += "\nBT /F1 10 Tf 72 600 Td " + std::string(c.line) + " ET";
      in = edittool::write_file(dir_, "short" + std::to_string(n) + ".pdf", testpdf::one_page_pdf(helvetica, content));
    } else {
      if (!std::filesystem::is_directory(VELO_CORPUS_DIR)) {
        corpus_missing = true;
        continue;
      }
      in = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
    }
    const std::string out = dir_ + "/short-out" + std::to_string(n++) + ".pdf";
    const edittool::EditRun r =
        run(in, {braced(R"("op":"replace-text","page":)" + std::to_string(page) + R"(,"find":")" + c.find +
                        R"(","text":")" + c.text + R"(")")},
            out);
    ASSERT_EQ(r.exit_code, 0);
    ASSERT_EQ(member(r.steps[0], "code").text, "none") << member(r.steps[0], "message").text;
    expect_clean(out);
    const std::vector<Word> before = page_words(in, page), after = page_words(out, page);
    const Word* old_word = find_word(before, c.find);
    const Word* new_word = find_word(after, c.text);
    ASSERT_TRUE(old_word && new_word);
    // The line's words, left to right (the left column only, on the paper).
    const auto line_of = [&](const std::vector<Word>& ws) {
      std::vector<Word> line;
      for (const Word& w : ws)
        if (std::fabs(w.y0 - old_word->y0) < 0.5 && w.x0 < 300) line.push_back(w);
      std::sort(line.begin(), line.end(), [](const Word& a, const Word& b) { return a.x0 < b.x0; });
      return line;
    };
    const std::vector<Word> was = line_of(before), is = line_of(after);
    ASSERT_EQ(was.size(), is.size());
    size_t at = 0;
    while (at < is.size() && is[at].text != c.text) ++at;
    ASSERT_LT(at + 1, is.size());
    const double shrink = (old_word->x1 - old_word->x0) - (new_word->x1 - new_word->x0);
    ASSERT_GT(shrink, 1);
    const auto gap = [](const std::vector<Word>& ws, size_t i) { return ws[i + 1].x0 - ws[i].x1; };
    if (c.justified) {
      EXPECT_NEAR(is.back().x1, was.back().x1, 0.1) << "the right edge stays";
      // The room is shared: no gap after the word is wider than another by more than rounding.
      double widest = 0, narrowest = 1e9, added = 0;
      for (size_t i = c.spaces_before_move ? 0 : at; i + 1 < is.size(); ++i) {
        widest = std::max(widest, gap(is, i));
        narrowest = std::min(narrowest, gap(is, i));
        added += gap(is, i) - gap(was, i);
      }
      EXPECT_LT(widest - narrowest, 0.3) << widest << " and " << narrowest;
      EXPECT_NEAR(added, shrink, 0.3);
      if (!c.spaces_before_move) {
        for (size_t i = 0; i <= at; ++i) EXPECT_NEAR(is[i].x0, was[i].x0, 0.1) << is[i].text << " stays";
      }
    } else {
      // Closed up: every word after it moved back by the room, each gap as it was.
      for (size_t i = at + 1; i < is.size(); ++i) EXPECT_NEAR(was[i].x0 - is[i].x0, shrink, 0.1) << is[i].text;
      for (size_t i = 0; i + 1 < is.size(); ++i) EXPECT_NEAR(gap(is, i), gap(was, i), 0.1) << is[i].text;
    }
    // The next line keeps its place.
    for (const Word& w : before)
      if (w.y0 > old_word->y1 + 1 && w.y0 < old_word->y1 + 30 && w.x0 < 300) {
        const Word* same = nullptr;
        for (const Word& v : after)
          if (v.text == w.text && std::fabs(v.y0 - w.y0) < 0.5 && std::fabs(v.x0 - w.x0) < 0.01) same = &v;
        EXPECT_NE(same, nullptr) << w.text << " of the next line moved";
        break;
      }
  }
  if (corpus_missing) GTEST_SKIP() << "the shared corpus is not at " << VELO_CORPUS_DIR << ": the paper's row did not run";
}

// On a ragged line the text after the word moves with it.
TEST_F(TextVelotool, RaggedScriptedLine) {
  const std::string in = edittool::write_file(
      dir_, "ragged.pdf",
      testpdf::one_page_pdf("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding "
                            "/WinAnsiEncoding >> >> >>",
                            "BT /F1 12 Tf 72 700 Td (Hello world again) Tj ET"));
  const std::string out = dir_ + "/ragged-out.pdf";
  const edittool::EditRun r =
      run(in, {braced(R"("op":"replace-text","page":1,"find":"world","text":"everybody")")}, out);
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(member(r.steps[0], "fit_mode").number, 0);
  expect_clean(out);
  const std::vector<Word> before_words = page_words(in, 1);
  const Word* before = find_word(before_words, "again");
  const std::vector<Word> after_words = page_words(out, 1);
  const Word* after = find_word(after_words, "again");
  ASSERT_TRUE(before && after);
  EXPECT_NEAR(after->x0 - before->x0, 26.688, 0.05);  // everybody is 2224/1000 em wider than world
  EXPECT_NE(text_of(out).find("Hello everybody again"), std::string::npos);
}

// Letters the subset lacks are set in a minted Helvetica; WinAnsi punctuation in sizes.pdf's
// TrueType font comes back unchanged; a snowman has no font to go to.
TEST_F(TextVelotool, SubstituteFontsOnRealFiles) {
  VELO_REQUIRE_CORPUS();
  const std::string tm = dir_ + "/groesse.pdf";
  edittool::EditRun r = run(testcorpus::corpus_path("pdfjs/tracemonkey.pdf"),
                            {braced(R"("op":"replace-text","page":1,"find":"languages","text":"Größe")")}, tm);
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(member(r.steps[0], "font_name").text, "/LM_F0");
  EXPECT_TRUE(member(r.steps[0], "minted").boolean);
  EXPECT_TRUE(member(r.steps[0], "registered").boolean);
  expect_clean(tm);
  EXPECT_NE(text_of(tm).find("Dynamic Größe such as"), std::string::npos);
  // The page's /LM_F0 is a Helvetica over WinAnsiEncoding.
  const JsonValue doc = velotest::parse_json(testshell::capture("qpdf --json --json-key=qpdf '" + tm + "'"));
  ASSERT_GE(member(doc, "qpdf").items.size(), 2u);
  const JsonValue& objects = member(doc, "qpdf").items[1];
  const auto resolve = [&objects](const JsonValue& v) -> const JsonValue& {
    if (v.type == JsonValue::kString && v.text.size() > 2 && v.text.compare(v.text.size() - 2, 2, " R") == 0) {
      const JsonValue* o = velowin::json_find_member(objects, "obj:" + v.text);
      if (o) return member(*o, "value");
    }
    return v;
  };
  bool found = false;
  for (const auto& [key, value] : objects.members) {
    const JsonValue& dict = member(value, "value");
    if (member(dict, "/Type").text != "/Page") continue;
    const JsonValue& font = resolve(member(resolve(member(dict, "/Resources")), "/Font"));
    const JsonValue& lm = resolve(member(font, "/LM_F0"));
    if (lm.type != JsonValue::kObject) continue;
    EXPECT_EQ(member(lm, "/BaseFont").text, "/Helvetica");
    EXPECT_EQ(member(lm, "/Encoding").text, "/WinAnsiEncoding");
    found = true;
  }
  EXPECT_TRUE(found) << "no page names /LM_F0";

  const std::string sz = dir_ + "/punct.pdf";
  r = run(testcorpus::corpus_path("pdfjs/sizes.pdf"),
          {braced(R"("op":"replace-text","page":1,"find":"N","text":"€ – “x” …")"),
           braced(R"("op":"replace-text","page":1,"find":"o","text":"☃")")},
          sz);
  ASSERT_EQ(r.steps.size(), 2u);
  EXPECT_EQ(member(r.steps[0], "code").text, "none") << member(r.steps[0], "message").text;
  EXPECT_EQ(member(r.steps[1], "code").text, "font-mint-unavailable");
  EXPECT_NE(member(r.steps[1], "message").text.find("U+2603"), std::string::npos);
  expect_clean(sz);
  EXPECT_EQ(text_of(sz).rfind("€ – “x” …ormal", 0), 0u) << text_of(sz);
}

TEST_F(TextVelotool, InsertedTextLandsUprightAndOpaque) {
  VELO_REQUIRE_CORPUS();
  std::string out = dir_ + "/sizes-hello.pdf";
  edittool::EditRun r =
      run(testcorpus::corpus_path("pdfjs/sizes.pdf"),
          {braced(R"("op":"insert-text","page":1,"text":"Hello €","x":100,"y":700,"size":12,"color":"#000000")")}, out);
  ASSERT_EQ(r.exit_code, 0);
  expect_clean(out);
  std::vector<Word> ws = page_words(out, 1);
  const Word* hello = find_word(ws, "Hello");
  ASSERT_NE(hello, nullptr);
  EXPECT_NEAR(hello->x0, 100, 0.5);
  EXPECT_NEAR(hello->y1, 792 - 700, 3.0);
  ASSERT_NE(find_word(ws, "€"), nullptr);

  out = dir_ + "/turned.pdf";
  r = run(testcorpus::corpus_path("pdfjs/hello_world_rotated.pdf"),
          {braced(R"("op":"insert-text","page":1,"text":"Sideways","x":100,"y":300,"size":20)")}, out);
  ASSERT_EQ(r.exit_code, 0);
  expect_clean(out);
  ws = page_words(out, 1);
  const Word* side = find_word(ws, "Sideways");
  ASSERT_NE(side, nullptr);
  EXPECT_GT(side->x1 - side->x0, 2 * (side->y1 - side->y0));

  // Under /GS1 (fill alpha 0.2) the new text still draws at full strength.
  const std::string faint = edittool::write_file(
      dir_, "faint.pdf",
      testpdf::one_page_pdf("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> /ExtGState << "
                            "/GS1 << /Type /ExtGState /ca 0.2 >> >> >>",
                            "/GS1 gs 0 0 0 rg 300 300 100 100 re f"));
  out = dir_ + "/faint-out.pdf";
  r = run(faint, {braced(R"("op":"insert-text","page":1,"text":"IIII","x":100,"y":700,"size":40,"color":"#000000")")},
          out);
  ASSERT_EQ(r.exit_code, 0);
  expect_clean(out);
  const edittool::Picture p = edittool::render(dir_, out, 1, "faint");
  ASSERT_GT(p.width, 0);
  int darkest = 255, square = 0;
  const auto red_at = [&p](int x, int y) {
    return static_cast<int>(static_cast<unsigned char>(p.rgb[(static_cast<size_t>(y) * p.width + x) * 3]));
  };
  for (int y = 2 * (792 - 730); y < 2 * (792 - 700); ++y)
    for (int x = 200; x < 2 * 180; ++x) darkest = std::min(darkest, red_at(x, y));
  square = red_at(2 * 350, 2 * (792 - 350));
  EXPECT_LT(darkest, 30);   // the text: black
  EXPECT_GT(square, 150);   // the faint square: 20 % black
}

// A font minted for new text is registered with the renderer when its step commits and again
// when the step is redone; the redone text is saved in it.
TEST_F(TextVelotool, MintedFontRegisteredOnCommitAndRedo) {
  const std::string in = edittool::write_file(dir_, "bare.pdf", testpdf::one_page_pdf("<< >>", "0 0 1 1 re f"));
  const std::string out = dir_ + "/bare-out.pdf";
  const edittool::EditRun r = run(in,
                                  {braced(R"("op":"insert-text","page":1,"text":"Minted here","x":72,"y":700)"),
                                   braced(R"("op":"undo")"), braced(R"("op":"redo")")},
                                  out);
  ASSERT_EQ(r.exit_code, 0);
  ASSERT_EQ(r.steps.size(), 3u);
  EXPECT_TRUE(member(r.steps[0], "minted").boolean);
  EXPECT_TRUE(member(r.steps[0], "registered").boolean);
  EXPECT_EQ(member(r.steps[2], "label").text, "Insert Text");
  EXPECT_EQ(member(r.steps[2], "fonts_announced").number, 1);
  expect_clean(out);
  EXPECT_NE(text_of(out).find("Minted here"), std::string::npos);
  EXPECT_NE(testshell::capture("pdffonts '" + out + "'").find("Helvetica"), std::string::npos);

  // A face embedded by a font restyle, in a session that ran no other text step, is registered
  // again on redo too.
  const edittool::EditRun restyled =
      run(out,
          {braced(R"("op":"restyle-text","page":1,"find":"here","font":"DejaVu Sans")"), braced(R"("op":"undo")"),
           braced(R"("op":"redo")")},
          dir_ + "/restyled.pdf");
  ASSERT_EQ(restyled.steps.size(), 3u);
  if (member(restyled.steps[0], "code").text == "face-unavailable") GTEST_SKIP() << "DejaVu Sans is not installed";
  ASSERT_EQ(restyled.exit_code, 0) << member(restyled.steps[0], "message").text;
  EXPECT_EQ(member(restyled.steps[2], "fonts_announced").number, 1);
}

}  // namespace
