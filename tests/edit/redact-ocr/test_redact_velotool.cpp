// Redaction as a user drives it through velotool, judged by referees: pdftotext, pdftoppm,
// pdfimages and qpdf read the saved files.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/corpus.h"
#include "common/shell.h"
#include "edit/objects/edit_tool_util.h"
#include "tools/run_tool.h"
#include "tools/tool_json.h"

namespace {

using velotest::member;
using velowin::JsonValue;

// Tests that judge the output with outside programs name this first, which keeps the list of
// programs in one place.
#define REQUIRE_REFEREES() VELO_REQUIRE_TOOLS("pdftotext", "pdftoppm", "pdfimages", "qpdf")

// GoogleTest builds a new fixture object for each test, so every test works in its own temporary
// directory, and files written there are gone after TearDown.
class RedactTool : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testshell::temp_dir("velo-redact"); }
  void TearDown() override { testshell::remove_dir(dir_); }

  // velotool edit FILE with the steps (a JSON array text), saved to `out` when not empty.
  JsonValue edit(const std::string& file, const std::string& steps, const std::string& out, int* exit_code = nullptr) {
    // The script file has the same name on each call, so the calls of a test have to run one after
    // the other.
    const std::string script = edittool::write_file(dir_, "script.json", steps);
    std::string args = "edit '" + file + "' '" + script + "'";
    // Without an output path the steps run but no save is asked for.
    if (!out.empty()) args += " -o '" + out + "' --save auto";
    // Standard error is discarded because the JSON is parsed from what the tool prints on standard
    // output.
    const auto r = velotest::run_velotool(args + " 2>/dev/null");
    if (exit_code) *exit_code = r.exit_code;
    return velotest::parse_json(r.out);
  }

  // Returns step i of a run, counted from 0, or a null value when the run stopped short, so a
  // missing step fails the caller's check instead of reading past the array. The reference points
  // into the run, which must outlive it.
  const JsonValue& step(const JsonValue& run, size_t i) {
    static const JsonValue null;
    const JsonValue& steps = member(run, "steps");
    return i < steps.items.size() ? steps.items[i] : null;
  }

  // Generates the fixture PDFs in the test's own directory and returns that directory. A failing
  // script is recorded as a test failure, but the path is still returned and the test goes on.
  std::string fixtures() {
    const std::string script = std::string(VELO_SOURCE_DIR) + "/tests/edit/redact-ocr/fixtures/make_redact_fixtures.py";
    EXPECT_EQ(std::system(("python3 '" + script + "' '" + dir_ + "'").c_str()), 0);
    return dir_;
  }

  std::string dir_;
};

// A word as pdftotext reports it. Redaction rectangles count y from the bottom of the page, so the
// box has to be flipped before it is used as one.
struct Word {
  std::string text;
  double x0, y0, x1, y1;  // pdftotext's box: y from the top of the page
};

// Reads the words of one page, counted from 1, out of the markup that pdftotext -bbox prints.
// Entities in the text are left as they are, which does no harm when two such lists are compared.
std::vector<Word> words_of(const std::string& pdf, int page) {
  const std::string html = testshell::capture("pdftotext -bbox -f " + std::to_string(page) + " -l " +
                                              std::to_string(page) + " '" + pdf + "' - 2>/dev/null");
  static const std::regex word(
      R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  std::vector<Word> out;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it) {
    // Group 5 is the text; groups 1 to 4 are the box in the order of the struct's fields.
    out.push_back(Word{(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
  }
  return out;
}

// Rewrites the file with its streams uncompressed where qpdf can decode them and with no object
// streams, so that a plain text search reaches page content and dictionaries.
std::string qdf_of(const std::string& pdf) {
  return testshell::capture("qpdf --qdf --object-streams=disable '" + pdf + "' - 2>/dev/null");
}

// Accepts ASCII letters only, and is true for an empty string. Words that pass can be put into a
// regular expression without escaping.
bool all_letters(const std::string& s) {
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

// Compared for equality by has_note, so it must match the tool's wording to the letter.
const char* kFileFullRewriteNote =
    "redaction forced the full rewrite: an incremental update would keep the un-redacted content stream in the file";

bool has_note(const JsonValue& run, const char* note) {
  for (const JsonValue& n : member(member(run, "save"), "notes").items)
    if (n.text == note) return true;
  return false;
}

TEST_F(RedactTool, TracemonkeyWordsLeaveTheFileAndNothingElseMoves) {
  VELO_REQUIRE_CORPUS();
  REQUIRE_REFEREES();
  const std::string src = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  const std::string source_qdf = qdf_of(src);
  // Counts runs of letters in the whole document. A word cut at a hyphen counts as two runs.
  std::map<std::string, int> counts;  // over the whole document
  {
    const std::string all = testshell::capture("pdftotext '" + src + "' - 2>/dev/null");
    static const std::regex letters("[A-Za-z]+");
    for (auto it = std::sregex_iterator(all.begin(), all.end(), letters); it != std::sregex_iterator(); ++it)
      ++counts[it->str()];
  }
  // Three words per page that the document holds once, written plainly in the content.
  std::map<int, std::vector<Word>> chosen;
  std::map<int, std::vector<Word>> before;
  std::string steps;
  for (int page = 1; page <= 3; ++page) {
    before[page] = words_of(src, page);
    for (const Word& w : before[page]) {
      if (chosen[page].size() == 3) break;
      // A word that occurred twice would still be found after one copy was redacted, so the count
      // must be 1. The match on "(" plus the word shows that it starts a string in the content,
      // and without that its absence later would prove nothing.
      if (w.text.size() >= 5 && all_letters(w.text) && counts[w.text] == 1 &&
          source_qdf.find("(" + w.text) != std::string::npos)
        chosen[page].push_back(w);
    }
    ASSERT_EQ(chosen[page].size(), 3u) << "page " << page;
    std::string rects;
    for (const Word& w : chosen[page]) {
      char box[160];
      // Flips the box to coordinates with y from the bottom, for a page 792 units high. A word
      // from y 100 to 110 below the top gives 682 to 692, lower edge first.
      std::snprintf(box, sizeof box, "%s[%.3f,%.3f,%.3f,%.3f]", rects.empty() ? "" : ",", w.x0, 792 - w.y1, w.x1,
                    792 - w.y0);
      rects += box;
    }
    steps += (steps.empty() ? "" : ",") + std::string("{\"op\":\"mark-redaction\",\"page\":") + std::to_string(page) +
             ",\"rects\":[" + rects + "],\"fill\":\"#ff8000\"}";
    // Marks and applies alternate, so the even steps of the run are marks and the odd ones
    // applies, six in all for three pages.
    steps += ",{\"op\":\"apply-redactions\",\"page\":" + std::to_string(page) + "}";
  }
  const std::string out = dir_ + "/out.pdf";
  const JsonValue run = edit(src, "[" + steps + "]", out);
  for (size_t i = 0; i < 6; ++i) ASSERT_TRUE(member(step(run, i), "ok").boolean) << velowin::json_dump(step(run, i));
  EXPECT_EQ(member(step(run, 1), "label").text, "Apply Redactions");
  // The three rectangles of a page were passed as one mark, but the count is of boxes.
  EXPECT_EQ(member(member(step(run, 1), "counts"), "boxes").number, 3);
  // Tier 3 is the full rewrite that the note below explains.
  EXPECT_EQ(member(member(run, "save"), "tier").number, 3);
  EXPECT_TRUE(has_note(run, kFileFullRewriteNote));
  // Starts at -1 so that an exit code that was never set cannot pass for success.
  int check = -1;
  const std::string checked = testshell::capture("qpdf --check '" + out + "' 2>&1", &check);
  EXPECT_EQ(check, 0) << checked;
  EXPECT_NE(checked.find("No syntax or stream encoding errors found"), std::string::npos) << checked;

  const std::string text = testshell::capture("pdftotext '" + out + "' - 2>/dev/null");
  const std::string qdf = qdf_of(out);
  for (int page = 1; page <= 3; ++page) {
    for (const Word& w : chosen[page]) {
      // The word counts as present only where no letter touches it on either side, so a longer
      // word that contains it does not fail the check. The same pattern runs over the extracted
      // text and over the uncompressed file.
      const std::regex whole("(^|[^A-Za-z])" + w.text + "($|[^A-Za-z])");
      EXPECT_FALSE(std::regex_search(text, whole)) << w.text;
      EXPECT_FALSE(std::regex_search(qdf, whole)) << w.text;
    }
    // Every other word where it was (pdftotext may list them in another order).
    std::vector<Word> expect;
    for (const Word& w : before[page]) {
      bool removed = false;
      // Exact comparison of doubles works here because the chosen words are copies of entries in
      // the same list.
      for (const Word& c : chosen[page]) removed |= c.x0 == w.x0 && c.y0 == w.y0 && c.text == w.text;
      if (!removed) expect.push_back(w);
    }
    std::vector<Word> after = words_of(out, page);
    // Equal counts, a partner for each expected word and the erasing of used partners together
    // pair the two lists one to one. Without the erase, two equal words close together could both
    // match the same survivor.
    ASSERT_EQ(after.size(), expect.size()) << "page " << page;
    for (const Word& w : expect) {
      const auto same = std::find_if(after.begin(), after.end(), [&](const Word& a) {
        // Each edge may move by half a unit, which covers rounding in the reported boxes but not a
        // line that closed up after a word was taken out.
        return a.text == w.text && std::fabs(a.x0 - w.x0) <= 0.5 && std::fabs(a.x1 - w.x1) <= 0.5 &&
               std::fabs(a.y0 - w.y0) <= 0.5 && std::fabs(a.y1 - w.y1) <= 0.5;
      });
      EXPECT_TRUE(same != after.end()) << "page " << page << ": " << w.text << " " << w.x0 << " " << w.y0;
      if (same != after.end()) after.erase(same);
    }
    // The fill inside each box, no change outside them.
    const edittool::Picture a = edittool::render(dir_, src, page, "a");
    const edittool::Picture b = edittool::render(dir_, out, page, "b");
    std::vector<std::array<double, 4>> boxes;
    for (const Word& w : chosen[page]) {
      boxes.push_back({w.x0, w.y0, w.x1 - w.x0, w.y1 - w.y0});
      // The picture has two pixels per unit, so the middle of the word in pixels is 2 * (x0 + x1)
      // / 2, simply x0 + x1. A word from 100 to 130 is probed at column 230.
      const int x = static_cast<int>(w.x0 + w.x1), y = static_cast<int>(w.y0 + w.y1);
      // Pixels are stored row by row from the top with three bytes each, hence the factor 3 and
      // the offsets 1 and 2 for green and blue.
      const size_t at = (static_cast<size_t>(y) * b.width + x) * 3;
      ASSERT_LT(at + 2, b.rgb.size());
      // The fill #ff8000 is 255, 128, 0. Green gets a margin of 2 because a middle value can be
      // rounded on its way through the PDF, while 0 and 255 cannot.
      EXPECT_EQ(static_cast<unsigned char>(b.rgb[at]), 255) << w.text;
      EXPECT_NEAR(static_cast<unsigned char>(b.rgb[at + 1]), 128, 2) << w.text;
      EXPECT_EQ(static_cast<unsigned char>(b.rgb[at + 2]), 0) << w.text;
    }
    EXPECT_EQ(edittool::differences_outside(a, b, boxes), 0u) << "page " << page;
  }

  // Undone before saving, the apply still makes the save a full rewrite.
  const JsonValue undone =
      edit(src, "[" + steps.substr(0, steps.find(",{\"op\":\"mark-redaction\",\"page\":2")) + ",{\"op\":\"undo\"}]",
           dir_ + "/undone.pdf");
  // This run holds the mark and apply of page 1 followed by an undo, so step 2 is the undo, and it
  // reports the label of the step it took back.
  EXPECT_EQ(member(step(undone, 2), "label").text, "Apply Redactions");
  EXPECT_EQ(member(member(undone, "save"), "tier").number, 3);
  EXPECT_TRUE(has_note(undone, kFileFullRewriteNote));
}

// Takes the stream as stored, without decoding, so that the sample can be searched for in the
// bytes of a saved file. Streams of up to 200 bytes come back whole; from 1000 bytes it takes the
// 64 that start at 500.
std::string raw_stream_sample(const std::string& pdf, int object) {
  const std::string raw =
      testshell::capture("qpdf --show-object=" + std::to_string(object) + " --raw-stream-data '" + pdf + "' 2>/dev/null");
  return raw.size() > 200 ? raw.substr(raw.size() / 2, 64) : raw;
}

// The box of the first segment of the kind ("ImageXObject", "FormRef") that the page draws,
// as "[x0,y0,x1,y1]" in default user space, one unit wider on every side (or, with `across`, a
// box astride its lower left corner); empty when there is none.
std::string image_box(const std::string& pdf, int page, const char* kind = "ImageXObject", bool across = false) {
  const JsonValue content =
      velotest::parse_json(velotest::run_velotool("content '" + pdf + "' --page " + std::to_string(page)).out);
  for (const JsonValue& s : member(content, "segments").items) {
    const JsonValue& b = member(s, "bbox");
    // Segments of another kind are skipped, and so are those without a four-number box.
    if (member(s, "kind").text != kind || b.items.size() != 4) continue;
    const double x0 = b.items[0].number, y0 = b.items[1].number;
    // The result is a square of 20 units centred on the corner. For a corner at 100,200 it is
    // [90,190,110,210], which lies partly on the image and partly off it.
    if (across) return "[" + std::to_string(x0 - 10) + "," + std::to_string(y0 - 10) + "," + std::to_string(x0 + 10) +
                       "," + std::to_string(y0 + 10) + "]";
    // The extra unit puts the drawn object wholly inside the area, so rounding in the printed
    // numbers cannot make it look as if it crossed the edge.
    return "[" + std::to_string(x0 - 1) + "," + std::to_string(y0 - 1) + "," + std::to_string(b.items[2].number + 1) +
           "," + std::to_string(b.items[3].number + 1) + "]";
  }
  return "";
}

// Counts occurrences, overlapping ones included, since the search resumes one character after each
// hit: "aa" occurs twice in "aaa".
size_t count_of(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Covers both outcomes for an image: wholly inside the area, it is dropped along with its soft
// mask; cut by the area's edge, the whole step is refused.
TEST_F(RedactTool, ImagesAndTheirMasksLeaveTheFile) {
  VELO_REQUIRE_CORPUS();
  REQUIRE_REFEREES();
  const std::string src = testcorpus::corpus_path("pdfjs/two_pages.pdf");
  const std::string box = image_box(src, 1);
  ASSERT_FALSE(box.empty());
  // Object 35 is the image on page 1 of this corpus file. The sample is taken from the source
  // before the edit, as the output should no longer hold it.
  const std::string image = raw_stream_sample(src, 35);
  const std::string image_dict = testshell::capture("qpdf --show-object=35 '" + src + "' 2>/dev/null");
  std::smatch m;
  // The mask is a separate object that the image's dictionary refers to, so its number is read
  // from there.
  ASSERT_TRUE(std::regex_search(image_dict, m, std::regex("/SMask ([0-9]+) 0 R")));
  const std::string mask = raw_stream_sample(src, std::stoi(m[1]));
  const std::string out = dir_ + "/out.pdf";
  const JsonValue run = edit(src, "[{\"op\":\"redact\",\"page\":1,\"rects\":[" + box + "]}]", out);
  ASSERT_TRUE(member(step(run, 0), "ok").boolean) << velowin::json_dump(step(run, 0));
  // The soft mask goes with its image and is not counted as a second one.
  EXPECT_EQ(member(member(step(run, 0), "counts"), "images").number, 1);
  const std::string list = testshell::capture("pdfimages -list '" + out + "' 2>/dev/null");
  // pdfimages starts each row with the page number padded on the left, so a newline, three spaces
  // and "1 " mark a row of page 1.
  EXPECT_EQ(count_of(list, "\n   1 "), 0u) << list;
  EXPECT_EQ(count_of(list, "\n   2 "), 2u) << list;  // page 2's image and its mask stay
  std::string bytes;
  ASSERT_TRUE(testshell::read_file(out, &bytes));
  EXPECT_EQ(bytes.find(image), std::string::npos);
  EXPECT_EQ(bytes.find(mask), std::string::npos);
  // The counterpart to the two searches above: a stream that the redaction does not touch is still
  // found in the raw bytes, so the method can find what is there.
  EXPECT_NE(bytes.find(raw_stream_sample(src, 4)), std::string::npos);

  // Across an image's edge: refused, and the file saves as it was.
  const std::string same = dir_ + "/same.pdf";
  int code = 0;
  const JsonValue refused =
      edit(src, "[{\"op\":\"redact\",\"page\":1,\"rects\":[" + image_box(src, 1, "ImageXObject", true) + "]}]", same, &code);
  // A refused step makes the tool exit with 1, though the save still takes place.
  EXPECT_EQ(code, 1);
  EXPECT_EQ(member(step(refused, 0), "code").text, "refused");
  EXPECT_EQ(member(step(refused, 0), "message").text,
            "pdf: redact: an image crosses the redaction area; redacting part of an image is not supported yet");
  // cmp -s prints nothing and returns 0 only when the two files are byte for byte the same.
  EXPECT_EQ(std::system(("cmp -s '" + src + "' '" + same + "'").c_str()), 0);
}

TEST_F(RedactTool, AnImageSharedAcrossPagesStaysOnTheOthers) {
  VELO_REQUIRE_CORPUS();
  REQUIRE_REFEREES();
  const std::string src = testcorpus::corpus_path("pdfjs/standard_fonts.pdf");
  // Each page draws the image through one form XObject the pages share.
  const std::string box = image_box(src, 1, "FormRef");
  ASSERT_FALSE(box.empty());
  const std::string out = dir_ + "/out.pdf";
  const JsonValue run = edit(src, "[{\"op\":\"redact\",\"page\":1,\"rects\":[" + box + "]}]", out);
  ASSERT_TRUE(member(step(run, 0), "ok").boolean) << velowin::json_dump(step(run, 0));
  const std::string before = testshell::capture("pdfimages -list '" + src + "' 2>/dev/null");
  const std::string after = testshell::capture("pdfimages -list '" + out + "' 2>/dev/null");
  // pdfimages lists an image once for each page that draws it, so taking it off page 1 lowers the
  // total by exactly one even though the other pages share the form.
  EXPECT_EQ(count_of(after, " image "), count_of(before, " image ") - 1) << after;
  EXPECT_EQ(count_of(after, "\n   1 "), 0u) << after;
  EXPECT_EQ(count_of(after, "\n   2 "), 1u) << after;
}

TEST_F(RedactTool, MarksAreSavedListedDrawnAndAppliedAsOneStep) {
  REQUIRE_REFEREES();
  const std::string src = fixtures() + "/marks.pdf";
  const std::string marked = dir_ + "/marked.pdf";
  // "Alpha" in red with an overlay text, "Charlie" in blue; a third mark made and taken back.
  const JsonValue run =
      edit(src,
           "[{\"op\":\"mark-redaction\",\"page\":1,\"rects\":[[163,690,98,725]],\"fill\":\"#ff0000\","
           "\"overlay\":\"Geschw\u00e4rzt (\u00a7 5)\"},"
           "{\"op\":\"mark-redaction\",\"page\":1,\"rects\":[[98,590,185,625]],\"fill\":[0,0,1]},"
           "{\"op\":\"mark-redaction\",\"page\":1,\"rects\":[[300,300,310,310]]},"
           "{\"op\":\"unmark-redaction\",\"page\":1,\"annot\":\"@3\"}]",
           marked);
  // In the script "@3" names the annotation that step 3 made, counted from 1, so the last step
  // takes back the third mark and the first two remain.
  for (size_t i = 0; i < 4; ++i) ASSERT_TRUE(member(step(run, i), "ok").boolean) << velowin::json_dump(step(run, i));
  EXPECT_EQ(member(step(run, 0), "label").text, "Mark for Redaction");
  EXPECT_EQ(member(step(run, 3), "label").text, "Delete Annotation");

  const JsonValue listed =
      velotest::parse_json(velotest::run_velotool("redaction-marks '" + marked + "' --page 1").out);
  EXPECT_TRUE(member(listed, "can_redact").boolean);
  const JsonValue& marks = member(listed, "marks");
  ASSERT_EQ(marks.items.size(), 2u) << velowin::json_dump(listed);
  // The marks are read back from the saved file, so they count as the file's own and have no
  // minted row, although velotool made them a moment ago.
  EXPECT_EQ(member(marks.items[0], "source").text, "file");
  EXPECT_EQ(member(marks.items[0], "row").number, -1);
  // The rectangle was given as 163,690,98,725 with its x values reversed, and is stored with the
  // smaller one first.
  EXPECT_EQ(velowin::json_dump(member(marks.items[0], "boxes")), "[[98,690,163,725]]");
  EXPECT_EQ(velowin::json_dump(member(marks.items[0], "fill")), "[1,0,0]");
  EXPECT_EQ(member(marks.items[0], "overlay").text, "Geschw\xC3\xA4rzt (\xC2\xA7 5)");
  EXPECT_EQ(velowin::json_dump(member(marks.items[1], "fill")), "[0,0,1]");
  EXPECT_EQ(member(marks.items[1], "overlay").text, "");
  // qpdf's JSON shows strings as UTF-8, so this confirms the stored overlay text with a reader
  // other than velotool.
  EXPECT_NE(testshell::capture("qpdf --json '" + marked + "'").find("Geschw\xC3\xA4rzt (\xC2\xA7 5)"),
            std::string::npos);
  // The red outline, half a unit inside the box.
  const edittool::Picture p = edittool::render(dir_, marked, 1, "marked");
  // At two pixels per unit, y 707 is row 2 * (792 - 707) = 170, between the box's lower and upper
  // edges. Column 2 * 98 + 1 = 197 falls within the one-unit outline that runs from x 98 to 99.
  const size_t at = (static_cast<size_t>(2 * (792 - 707)) * p.width + 2 * 98 + 1) * 3;
  ASSERT_LT(at + 2, p.rgb.size());
  // The limits are loose so that smoothing at the edge of the line does not matter.
  EXPECT_GT(static_cast<unsigned char>(p.rgb[at]), 200);
  EXPECT_LT(static_cast<unsigned char>(p.rgb[at + 1]), 80);

  // Applying both colours is one step; undone, both marks are back.
  const std::string applied = dir_ + "/applied.pdf";
  const JsonValue apply = edit(marked, "[{\"op\":\"apply-redactions\",\"page\":1}]", applied);
  ASSERT_TRUE(member(step(apply, 0), "ok").boolean) << velowin::json_dump(step(apply, 0));
  EXPECT_EQ(member(member(step(apply, 0), "counts"), "boxes").number, 2);
  // Applying has to take the mark annotations out of the file as well as the text beneath them.
  EXPECT_EQ(qdf_of(applied).find("/Redact"), std::string::npos);
  const std::string text = testshell::capture("pdftotext '" + applied + "' - 2>/dev/null");
  EXPECT_EQ(text.find("Alpha"), std::string::npos) << text;
  EXPECT_EQ(text.find("Charlie"), std::string::npos) << text;
  EXPECT_NE(text.find("Bravo"), std::string::npos) << text;
  // One undo is enough for both marks, which would not hold if each colour were applied as its own
  // journal step. The listing command runs this script first and then reports the marks as they
  // stand.
  const std::string script = edittool::write_file(dir_, "undo.json", "[{\"op\":\"apply-redactions\",\"page\":1},{\"op\":\"undo\"}]");
  const JsonValue back = velotest::parse_json(
      velotest::run_velotool("redaction-marks '" + marked + "' --page 1 --script '" + script + "'").out);
  EXPECT_EQ(member(back, "marks").items.size(), 2u);
}

// Each of the six pages gives a different cause for refusal, and all get the same rectangle. The
// steps are independent: a refusal on one page does not stop the next from being tried.
TEST_F(RedactTool, RefusalsGiveTheirTextsAndChangeNothing) {
  REQUIRE_REFEREES();
  const std::string src = fixtures() + "/refusals.pdf";
  std::string steps;
  for (int page = 1; page <= 6; ++page)
    steps += (page > 1 ? "," : "") + std::string("{\"op\":\"redact\",\"page\":") + std::to_string(page) +
             ",\"rects\":[[90,690,210,730]]}";
  const std::string out = dir_ + "/out.pdf";
  int code = 0;
  const JsonValue run = edit(src, "[" + steps + "]", out, &code);
  EXPECT_EQ(code, 1);
  // In page order, so entry i belongs to page i + 1 and to step i.
  const char* expected[] = {
      "pdf: redact: the page draws text this model cannot locate (1 Type3 show(s), 0 vertical show(s), 0 undecodable "
      "font(s)); a redaction that cannot see every glyph is refused whole",
      "pdf: redact: the page's content stream ends with a clipping path still in force, so the redaction box could "
      "not be guaranteed to paint over the area",
      "pdf: redact: text in the redaction area is drawn in a CLIPPING text rendering mode (Tr 4..7); removing those "
      "glyphs would change the clip of everything after them",
      "pdf: redact: text inside a Form XObject falls in the redaction area; a form is shared art and rewriting it "
      "here would change pages this redaction did not name",
      "pdf: redact: the file states no width for a glyph in the redaction area, so the advance of the rest of the "
      "line could not be preserved",
      "pdf: redact: an image crosses the redaction area; redacting part of an image is not supported yet",
  };
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(member(step(run, i), "code").text, "refused") << i;
    EXPECT_EQ(member(step(run, i), "message").text, expected[i]) << i;
    EXPECT_EQ(member(step(run, i), "summary").text, expected[i]) << i;
  }
  // With no step carried out there is nothing to rewrite, so the save stays at tier 1 and the next
  // check finds the output identical to the source.
  EXPECT_EQ(member(member(run, "save"), "tier").number, 1);
  EXPECT_EQ(std::system(("cmp -s '" + src + "' '" + out + "'").c_str()), 0);
}

TEST_F(RedactTool, RewrittenShowsAndHiddenTextLeaveNoBytes) {
  REQUIRE_REFEREES();
  const std::string dir = fixtures();
  const std::string hello = dir_ + "/hello-out.pdf";
  const JsonValue run = edit(dir + "/hello.pdf", "[{\"op\":\"redact\",\"page\":1,\"rects\":[[112,690,124,715]]}]", hello);
  ASSERT_TRUE(member(step(run, 0), "ok").boolean) << velowin::json_dump(step(run, 0));
  EXPECT_EQ(member(step(run, 0), "label").text, "Redact");
  // The glyphs between "He" and "o" give way to a number in the TJ array. Such numbers are
  // thousandths of the font size and a negative one moves right, so -1000 advances by one full
  // font size and leaves the "o" where it was.
  EXPECT_NE(edittool::page_content(hello, 1).find("[ (He) -1000 (o) ] TJ"), std::string::npos)
      << edittool::page_content(hello, 1);

  const std::string hidden = dir_ + "/hidden-out.pdf";
  const JsonValue h = edit(dir + "/hidden.pdf",
                           "[{\"op\":\"redact\",\"page\":1,\"rects\":[[90,640,310,730]]},"
                           "{\"op\":\"redact\",\"page\":2,\"rects\":[[90,640,310,730]]}]",
                           hidden);
  ASSERT_TRUE(member(step(h, 0), "ok").boolean) << velowin::json_dump(step(h, 0));
  EXPECT_EQ(member(member(step(h, 0), "counts"), "forms").number, 1);
  // The property list is shared, so page 2 is refused. The redaction already made on page 1 stands
  // and is saved.
  EXPECT_EQ(member(step(h, 1), "message").text,
            "pdf: redact: marked content in the redaction area carries its text in a shared property list");
  // Page 2 keeps its property list; page 1's span and its form with the image are gone.
  const std::string page1 = edittool::page_content(hidden, 1);
  EXPECT_EQ(page1.find("TOPSECRETACTUAL"), std::string::npos) << page1;
  // Searches the whole uncompressed file and not just page 1, so content that had merely been
  // unlinked from the page would still be found.
  EXPECT_EQ(qdf_of(hidden).find("QZXJ"), std::string::npos);
  // The one copy left is the one page 2 uses. A count of 0 would mean that the refused page had
  // been changed.
  EXPECT_EQ(count_of(qdf_of(hidden), "TOPSECRETACTUAL"), 1u);
  // Limited to page 1, because the refused page 2 keeps its text.
  const std::string text = testshell::capture("pdftotext -f 1 -l 1 '" + hidden + "' - 2>/dev/null");
  EXPECT_EQ(text.find("Hello"), std::string::npos) << text;
  EXPECT_NE(text.find("Outside"), std::string::npos) << text;
}

}  // namespace
