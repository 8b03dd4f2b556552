// velotool doc: the document facade driven by scripts of calls, as a developer would from the
// shell, on real files; saved files read back by qpdf and pdfinfo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/corpus.h"
#include "common/shell.h"
#include "tools/run_tool.h"
#include "tools/tool_json.h"

namespace {

using velotest::member;
using velowin::JsonValue;

// Each test writes a JSON script of calls into its own temporary directory, runs velotool's doc
// command on a file or on a new blank document, and reads the answers back. Results stand at the
// same index as their calls, so adding a call in the middle of a script shifts the indexes checked
// below it. The run helper wraps a list of steps into a script file, replacing the one from the
// run before, and steps takes the results out of the printed JSON. File names inside a script lead
// to the same temporary directory, where the tests look for the pictures it writes. A document is
// saved where -o is passed.
class Doc : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testshell::temp_dir("velo-doc"); }
  // GoogleTest calls this after a failed assertion or a skip as well, so the directory goes
  // whichever way a test ends.
  void TearDown() override { testshell::remove_dir(dir_); }

  // Writes in binary, so bytes arrive unchanged, and closes the file before anyone reads it. A
  // name used twice is overwritten, which the loops over bad inputs make use of.
  std::string put(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }
  // Runs `velotool doc SOURCE script` with the steps (a JSON array text) and further arguments.
  velotest::ToolResult run(const std::string& source, const std::string& steps, const std::string& more = "") {
    // The source comes in already quoted, or as --new, while the script path is quoted here. The
    // steps are pasted in as they are, so they must be JSON text.
    const std::string script = put("script.json", "{\"steps\":" + steps + "}");
    return velotest::run_velotool("doc " + source + " '" + script + "' " + more + " 2>/dev/null");
  }
  // Returns a copy, because the parsed tree it is taken from ends with this call.
  JsonValue steps(const velotest::ToolResult& r) { return member(velotest::parse_json(r.out), "steps"); }
  std::string dir_;
};

// What a new user meets first: files that do not open, and the password prompt.
TEST_F(Doc, OpenFailuresCarryTheirCodes) {
  // The list of steps is empty, so the error can come from nothing but the opening.
  auto error_of = [&](const std::string& file, const std::string& more = "") {
    const auto r = run("'" + file + "'", "[]", more);
    EXPECT_EQ(r.exit_code, 1) << file;
    return member(velotest::parse_json(r.out), "error");
  };
  EXPECT_EQ(member(error_of(put("empty.pdf", "")), "code").number, 1);
  // One input has no PDF header at all, the other has a header and an object that breaks off; both
  // must get the same code and message.
  for (const std::string& bytes : {std::string("plain text, not a PDF\n"), std::string("%PDF-1.7\n1 0 obj\n<<")}) {
    const JsonValue e = error_of(put("bad.pdf", bytes));
    EXPECT_EQ(member(e, "code").number, 3);
    EXPECT_EQ(member(e, "message").text, "The document carries no readable PDF data.");
    // Searching backwards from position 0 is a test for a prefix: the text after "pdfm open: " may
    // vary.
    EXPECT_EQ(member(e, "hint").text.rfind("pdfm open: ", 0), 0u) << member(e, "hint").text;
  }
}

TEST_F(Doc, EncryptedFileAsksForItsPassword) {
  VELO_REQUIRE_CORPUS();
  if (!testshell::tool_exists("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const std::string locked = dir_ + "/locked.pdf";
  // Sets u as the user password and o as the owner password, with 256-bit encryption; the lone --
  // ends qpdf's encryption options.
  ASSERT_EQ(std::system(("qpdf --encrypt u o 256 -- '" + testcorpus::corpus_path("pdfjs/tracemonkey.pdf") + "' '" +
                         locked + "'")
                            .c_str()),
            0);
  const auto none = run("'" + locked + "'", "[]");
  EXPECT_EQ(none.exit_code, 1);
  const JsonValue e = member(velotest::parse_json(none.out), "error");
  // The code says that a password is needed. Whether none was given or a wrong one is told by the
  // detail text.
  EXPECT_EQ(member(e, "code").number, 2);
  EXPECT_EQ(member(e, "message").text, "This document is password protected.");
  EXPECT_EQ(member(e, "detail").text, "Enter the password to open it.");
  const auto wrong = run("'" + locked + "'", "[]", "--password nope");
  EXPECT_EQ(member(member(velotest::parse_json(wrong.out), "error"), "detail").text, "Incorrect password. Try again.");
  // Either password opens the file, and the page count shows that the content can be read, not
  // just the header.
  for (const char* password : {"u", "o"}) {
    const auto r = run("'" + locked + "'", "[{\"call\":\"pageCount\"}]", std::string("--password ") + password);
    EXPECT_EQ(r.exit_code, 0) << password;
    EXPECT_EQ(member(steps(r).items.at(0), "result").number, 14) << password;
  }
}

// The two saves come from separate runs, so nothing that changes between runs, such as the time or
// a random file identifier, may reach the bytes.
TEST_F(Doc, BlankDocumentSavesTheSameBytesTwice) {
  const auto a = run("--new", "[]", "-o '" + dir_ + "/a.pdf'");
  const auto b = run("--new", "[]", "-o '" + dir_ + "/b.pdf'");
  ASSERT_EQ(a.exit_code, 0);
  ASSERT_EQ(b.exit_code, 0);
  const JsonValue save = member(velotest::parse_json(a.out), "save");
  // The tier needs to be a number here, whichever one it is.
  EXPECT_TRUE(member(save, "tier").is_number());
  EXPECT_GT(member(save, "bytes").number, 0);
  std::string x, y;
  ASSERT_TRUE(testshell::read_file(dir_ + "/a.pdf", &x));
  ASSERT_TRUE(testshell::read_file(dir_ + "/b.pdf", &y));
  EXPECT_EQ(x, y);
  // The outside checks are extras: without the tools, the comparison of bytes still counts.
  if (testshell::tool_exists("qpdf")) {
    int status = -1;
    testshell::capture("qpdf --check '" + dir_ + "/a.pdf' 2>&1", &status);
    EXPECT_EQ(status, 0);
  }
  if (testshell::tool_exists("pdfinfo")) {
    // A blank page is 612 by 792 points, or 8.5 by 11 inches.
    EXPECT_NE(testshell::capture("pdfinfo '" + dir_ + "/a.pdf'").find("612 x 792 pts"), std::string::npos);
  }
}

TEST_F(Doc, SpreadsAsThePagesPaletteReadsThem) {
  const auto one = run("--new", "[{\"call\":\"spreadsJSON\",\"currentPage\":1}]");
  ASSERT_EQ(one.exit_code, 0);
  // Compared as raw text and not as parsed JSON, so the order of members and the way numbers are
  // written are held as well.
  EXPECT_NE(one.out.find(
                "\"result\":{\"masters\":[],\"spreads\":[{\"id\":\"pdfspread-0\",\"pages\":[{\"id\":\"p0\",\"index\":0,"
                "\"name\":\"1\",\"widthPt\":612,\"heightPt\":792,\"masterId\":null,\"masterPrefix\":\"\","
                "\"side\":\"single\",\"margins\":{\"top\":0,\"bottom\":0,\"inside\":0,\"outside\":0},\"columns\":1,"
                "\"gutterPt\":0}]}],\"currentPageIndex\":0,\"editingMasterId\":null,\"facingPages\":false}"),
            std::string::npos)
      << one.out;

  if (!testshell::tool_exists("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  ASSERT_EQ(run("--new", "[]", "-o '" + dir_ + "/one.pdf'").exit_code, 0);
  const std::string one_pdf = dir_ + "/one.pdf", three = dir_ + "/three.pdf";
  // Makes three pages by naming the one-page file three times.
  ASSERT_EQ(std::system(("qpdf --empty --pages '" + one_pdf + "' '" + one_pdf + "' '" + one_pdf + "' -- '" + three + "'")
                            .c_str()),
            0);
  const auto r = run("'" + three + "'",
                     "[{\"call\":\"setPageDisplay\",\"facing\":true,\"coverAlone\":false},{\"call\":\"spreadsJSON\"},"
                     "{\"call\":\"setPageDisplay\",\"facing\":true,\"coverAlone\":true},{\"call\":\"spreadsJSON\"},"
                     "{\"call\":\"setGridColumns\",\"columns\":2},{\"call\":\"gridColumnCount\"},"
                     "{\"call\":\"changeGeneration\"},{\"call\":\"pageLayout\"}]");
  ASSERT_EQ(r.exit_code, 0);
  const JsonValue s = steps(r);
  // Boils a result down to spread ids and page sides, so that one string comparison covers both
  // grouping and order.
  auto spread_list = [&](std::size_t i) {
    std::string out;
    for (const auto& spread : member(member(s.items.at(i), "result"), "spreads").items) {
      out += member(spread, "id").text + ":";
      for (const auto& page : member(spread, "pages").items) out += member(page, "side").text + " ";
      out += "| ";
    }
    return out;
  };
  EXPECT_EQ(member(s.items[0], "result").boolean, true);
  // Without a cover, pages 0 and 1 face each other and page 2 is left over. The number in an id is
  // the index of the spread's first page, hence 0 and then 2.
  EXPECT_EQ(spread_list(1), "pdfspread-0:left right | pdfspread-2:single | ");
  // With the cover alone, page 0 stands by itself and pages 1 and 2 pair up, so the second id ends
  // in 1.
  EXPECT_EQ(spread_list(3), "pdfspread-0:single | pdfspread-1:left right | ");
  EXPECT_EQ(member(s.items[5], "result").number, 2);
  EXPECT_EQ(member(s.items[6], "result").number, 1);  // neither setter moves it
  const JsonValue& layout = member(s.items[7], "result");
  ASSERT_EQ(layout.items.size(), 3u);
  EXPECT_EQ(member(layout.items[2], "label").text, "3");
  // Counted from 0, the third page has a group of its own, although the facing display set earlier
  // in the script paired it with the second.
  EXPECT_EQ(member(layout.items[2], "groupIndex").number, 2);
  EXPECT_TRUE(member(member(layout.items[2], "groupRect"), "width").is_number());
}

TEST_F(Doc, PngPagesAndThumbnails) {
  VELO_REQUIRE_CORPUS();
  const std::string file = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  const auto r = run("'" + file + "'",
                     "[{\"call\":\"renderPagePNG\",\"position\":1,\"dpi\":144,\"out\":\"page.png\"},"
                     "{\"call\":\"pageThumbnail\",\"position\":14,\"size\":128,\"out\":\"thumb.png\"},"
                     "{\"call\":\"pageThumbnail\",\"position\":15,\"size\":128,\"out\":\"none.png\"},"
                     "{\"call\":\"pageImage\",\"position\":2,\"scale\":1},"
                     "{\"call\":\"isRecordingThumbnail\"}]");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const JsonValue s = steps(r);
  // At 144 dpi a point becomes two pixels: 612 * 144 / 72 = 1224, and 792 gives 1584.
  EXPECT_EQ(member(member(s.items[0], "result"), "width").number, 1224);
  EXPECT_EQ(member(member(s.items[0], "result"), "height").number, 1584);
  // The size of 128 goes to the longer side; the width follows as 612 * 128 / 792 = 98.9, rounded
  // to 99.
  EXPECT_EQ(member(member(s.items[1], "result"), "width").number, 99);
  EXPECT_EQ(member(member(s.items[1], "result"), "height").number, 128);
  // Positions count from 1 and the file has 14 pages, so 15 is past the end. The answer is null
  // and no picture file is made.
  EXPECT_TRUE(member(s.items[2], "result").is_null());
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/none.png"));
  EXPECT_EQ(member(member(s.items[3], "result"), "width").number, 612);
  EXPECT_FALSE(member(s.items[4], "result").boolean);
  std::string page, thumb;
  ASSERT_TRUE(testshell::read_file(dir_ + "/page.png", &page));
  ASSERT_TRUE(testshell::read_file(dir_ + "/thumb.png", &thumb));
  // 144 dpi is 5669 pixels per metre, in both directions, metre unit.
  const std::size_t phys = page.find("pHYs");
  ASSERT_NE(phys, std::string::npos);
  // The data follows the four letters of the chunk's name: two 4-byte big-endian numbers and a
  // unit byte. Hex 1625 is 5669, from 144 / 0.0254. The length of 9 is given because the string
  // holds zero bytes.
  EXPECT_EQ(page.substr(phys + 4, 9), std::string("\x00\x00\x16\x25\x00\x00\x16\x25\x01", 9));
  EXPECT_EQ(thumb.find("pHYs"), std::string::npos);
}

// Scrolling a 350-page book: the scene never holds more than 24 pages' content, nor more of their
// text than its budget once past the pages a view asks for, and always the page in view. (The
// grid's 64 are held on small pages in the document tests: each view here parses some 12 MB of
// scene text.)
TEST_F(Doc, ScrollingKeepsTheResidentBudget) {
  VELO_REQUIRE_CORPUS();
  if (!testshell::tool_exists("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const std::string trace = testcorpus::corpus_path("pdfjs/tracemonkey.pdf"), book = dir_ + "/book.pdf";
  std::string pages;
  // 25 copies of 14 pages make the 350 of the book.
  for (int i = 0; i < 25; ++i) pages += " '" + trace + "'";
  ASSERT_EQ(std::system(("qpdf --empty --pages" + pages + " -- '" + book + "'").c_str()), 0);
  // One column: page i (from 0) lies from y 972 i, 792 high. Five views of three pages with
  // their neighbours ask for 25 pages, then one for the last page.
  std::string calls = "[";
  std::vector<int> in_view;
  // Each view starts 800 above its page. For page 1 it runs from y = 172 to 2672 and so touches
  // pages 0, 1 and 2; for 348 it reaches the last page, 349.
  for (int page : {1, 31, 61, 91, 121, 348}) {
    calls += "{\"call\":\"materializeViewWithNeighbours\",\"x\":0,\"y\":" + std::to_string(page * 972 - 800) +
             ",\"width\":612,\"height\":2500},{\"call\":\"currentScene\"},";
    // The loop counts pages from 0, while the scene lists them from 1.
    in_view.push_back(page + 1);
  }
  calls += "{\"call\":\"pageCount\"}]";
  const auto r = run("'" + book + "'", calls);
  ASSERT_EQ(r.exit_code, 0);
  const JsonValue s = steps(r);
  auto shows = [](const JsonValue& pages, int page) {
    for (const auto& p : pages.items)
      if (p.number == page) return true;
    return false;
  };
  // Each view made two calls, so i moves by two and the scene is at i + 1. The largest scene seen
  // is kept in most for the check after the loop.
  std::size_t i = 0, most = 0;
  for (int page : in_view) {
    const JsonValue& shown = member(member(s.items.at(i + 1), "result"), "pages");
    i += 2;
    most = std::max(most, shown.items.size());
    EXPECT_LE(shown.items.size(), 24u) << page;
    EXPECT_TRUE(shows(shown, page)) << page;
  }
  // The text budget was reached: tracemonkey's pages hold some 0.45 MB of text each, so the five
  // pages a view asks for stay (they pass the budget together) and none scrolled past beside them,
  // far fewer than the 24 the count allows.
  EXPECT_EQ(most, 5u);
  // The page count comes last, so it also shows that the script ran to its end.
  EXPECT_EQ(member(s.items.back(), "result").number, 350);
}

TEST_F(Doc, FontsReportAndColourModel) {
  VELO_REQUIRE_CORPUS();
  const auto r = run("'" + testcorpus::corpus_path("pdfjs/issue5039.pdf") + "'",
                     "[{\"call\":\"fontsJSON\"},{\"call\":\"documentColorModel\"}]");
  ASSERT_EQ(r.exit_code, 0);
  const JsonValue s = steps(r);
  const JsonValue& report = member(s.items[0], "result");
  ASSERT_EQ(member(report, "count").number, 1);
  EXPECT_TRUE(member(member(report, "fonts").items.at(0), "type3").boolean);
  const JsonValue& model = member(s.items[1], "result");
  // Just the form of the answer is held: no colour model, or one of the two names.
  EXPECT_TRUE(model.is_null() || model.text == "rgb" || model.text == "cmyk");
}

TEST_F(Doc, ScriptsThatCannotRunRunNothing) {
  // Covers an unknown call, a missing argument, a string and a fraction where a whole number
  // belongs, an argument too many, a step without a call, and steps that are not a list.
  for (const char* bad : {"[{\"call\":\"noSuchCall\"}]", "[{\"call\":\"setGridColumns\"}]",
                          "[{\"call\":\"setGridColumns\",\"columns\":\"2\"}]",
                          "[{\"call\":\"setGridColumns\",\"columns\":2.5}]",
                          "[{\"call\":\"pageCount\",\"extra\":1}]", "[{\"nocall\":1}]", "{\"steps\":3}"}) {
    // Entries that begin with a brace are whole scripts already; the others are lists of steps and
    // get wrapped.
    const std::string script = put("bad.json", std::string(bad).front() == '{' ? bad : "{\"steps\":" + std::string(bad) + "}");
    const auto r = velotest::run_velotool("doc --new '" + script + "' -o '" + dir_ + "/never.pdf' 2>/dev/null");
    EXPECT_EQ(r.exit_code, 2) << bad;
    EXPECT_EQ(r.out, "") << bad;
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/never.pdf"));
  }
  EXPECT_EQ(velotest::run_velotool("doc 2>/dev/null").exit_code, 2);
}

// A malformed argument is refused before anything runs, naming the step, the call and the
// argument (and the member at fault), not taken as a call that answered false.
TEST_F(Doc, MalformedArgumentsAreBadArguments) {
  put("one.png", "");  // never read: nothing runs
  // Each message is the text expected after the step number. Where the fault lies inside an
  // argument, it names the argument and then the member, as in "box"."height".
  const struct {
    const char* step;
    const char* message;
  } cases[] = {
      {R"({"call":"placeImage","bytesFile":"one.png","page":1,"rect":{"x":10,"y":10,"width":50,"height":50}})",
       R"(placeImage: "rect" must be [x, y, width, height])"},
      {R"({"call":"placeGraphic","pdfBytesFile":"one.png","page":1,"rect":[10,10,50]})",
       R"(placeGraphic: "rect" must be [x, y, width, height])"},
      {R"({"call":"addTextBoxOnPage","page":1,"box":[10,10,50,50],"text":"a"})",
       R"(addTextBoxOnPage: "box" must be {x, y, width, height})"},
      {R"({"call":"resizeAnnotation","page":1,"objNum":4,"box":{"x":1,"y":2,"width":3}})",
       R"(resizeAnnotation: "box"."height" is missing)"},
      {R"({"call":"markAreaForRedaction","page":1,"rect":{"x":1,"y":2,"w":3,"h":4}})",
       R"(markAreaForRedaction: "rect" has no member "w")"},
      {R"({"call":"toggleTextMarkup","kind":0,"page":1,"range":{"start":"0","count":3}})",
       R"(toggleTextMarkup: "range"."start" must be a whole number)"},
      {R"({"call":"textRangeRects","page":1,"range":[0,3]})", R"(textRangeRects: "range" must be {start, count})"},
      {R"({"call":"addInkOnPage","page":1,"points":[[1,2],{"x":3,"y":4}]})",
       R"(addInkOnPage: "points" must be a list of [x, y])"},
      {R"({"call":"addLinkOnPage","page":1,"area":{"x":1,"y":2,"width":3,"height":4},"request":{"color":"red"}})",
       R"(addLinkOnPage: "request"."color" must be [r, g, b])"},
      {R"({"call":"assembleWithOptions","request":{"forceRewrite":"yes"}})",
       R"(assembleWithOptions: "request"."forceRewrite" must be true or false)"},
      {R"({"call":"restyleMarkup","page":1,"objNum":4,"change":{"dash":"3 2"}})",
       R"(restyleMarkup: "change"."dash" must be a list of numbers)"},
      {R"({"call":"setSceneSelection","oids":["p0/1",7]})", R"(setSceneSelection: "oids" must be a list of strings)"},
      {R"({"call":"deleteBookmarks","ids":[1.5]})", R"(deleteBookmarks: "ids" must be a list of whole numbers)"},
      {R"({"call":"insertPages","bytesFile":"one.png","sourcePages":"1-3"})",
       R"(insertPages: "sourcePages" must be a list of whole numbers)"},
      {R"({"call":"addHeaderFooter","boxes":["a",null]})", R"(addHeaderFooter: "boxes" must be a list of strings)"},
  };
  for (const auto& c : cases) {
    // The good pageCount comes first so that the bad step is number 2, which shows that steps are
    // counted from 1 and checked before the first one runs.
    const std::string script = put("bad.json", std::string(R"({"steps":[{"call":"pageCount"},)") + c.step + "]}");
    // Standard output is dropped and standard error takes its place, so r.out below holds the
    // message.
    const auto r = velotest::run_velotool("doc --new '" + script + "' -o '" + dir_ + "/never.pdf' 2>&1 >/dev/null");
    EXPECT_EQ(r.exit_code, 2) << c.step;
    // The whole text is compared, so a second message or a stray warning would fail too.
    EXPECT_EQ(r.out, std::string("velotool: step 2 ") + c.message + "\n") << c.step;
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/never.pdf"));
  }
}

TEST_F(Doc, MembersCachesAndUndo) {
  const auto r = run("--new",
                     "[{\"call\":\"mergeLabel\",\"value\":\"Typing\"},{\"call\":\"mergeLabel\"},"
                     "{\"call\":\"selectedAnnotObject\",\"value\":7},{\"call\":\"invalidateCaches\"},"
                     "{\"call\":\"changeGeneration\"},{\"call\":\"undoRedo\",\"undo\":true},"
                     "{\"call\":\"nodeIdIndexIfAny\"},{\"call\":\"projectPages\",\"pageRecords\":[1]},"
                     "{\"call\":\"pagePictureCallback\",\"page\":1,\"scale\":2},"
                     "{\"call\":\"insertionIndexAt\",\"x\":1000,\"y\":0}]");
  ASSERT_EQ(r.exit_code, 0);
  const JsonValue s = steps(r);
  // With a value the call stores it, and without one it reads it back.
  EXPECT_EQ(member(s.items[1], "result").text, "Typing");
  EXPECT_EQ(member(s.items[2], "result").number, 7);
  EXPECT_TRUE(member(s.items[3], "result").is_null());
  // The count was 1 after the display setters in the spreads test; here it is 2 after the calls
  // before it, invalidateCaches among them.
  EXPECT_EQ(member(s.items[4], "result").number, 2);
  EXPECT_FALSE(member(s.items[5], "result").boolean);  // nothing to undo
  // A false result is an answer, while ok tells that the call itself ran.
  EXPECT_TRUE(member(s.items[5], "ok").boolean);
  EXPECT_TRUE(member(s.items[6], "result").is_null());
  EXPECT_FALSE(member(s.items[7], "result").boolean);  // page 1 is resident from opening
  // A scale of 2 doubles the blank page's width of 612.
  EXPECT_EQ(member(member(s.items[8], "result"), "width").number, 1224);
  // The point lies to the right of the one page, so a new page would go after it, at position 2
  // counting from 1.
  EXPECT_EQ(member(s.items[9], "result").number, 2);
}

}  // namespace
