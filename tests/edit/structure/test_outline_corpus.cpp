// velotool outline on real files against qpdf's reading of the same outlines, and bookmark edits
// saved by both tiers and read back by qpdf.
#include <gtest/gtest.h>

#include <string>

#include "outline_test_util.h"

namespace {

using outlinetest::member;
using velowin::JsonValue;

// Runs qpdf with its stderr dropped and parses what it prints. The parse result is not looked at,
// so a failed run shows up only as missing entries; callers must assert on the size of the list
// before they rely on it. The path goes to the shell in single quotes, so it must not hold one
// itself.
JsonValue qpdf_outlines(const std::string& file) {
  JsonValue v;
  std::string error;
  velowin::json_parse(outlinetest::sh("qpdf --json --json-key=outlines '" + file + "' 2>/dev/null"), &v, &error);
  return member(v, "outlines");
}

// Same titles and open states in the same tree; "page" equal to qpdf's destpageposfrom1 wherever
// qpdf gives one. Returns the number of pages compared.
int compare(const JsonValue& ours, const JsonValue& theirs, const std::string& where) {
  int pages = 0;
  // A mismatch is recorded and the walk goes on over the shorter list. The fatal ASSERT_ macros
  // cannot be used here anyway, because they return nothing and this function returns an int.
  EXPECT_EQ(ours.items.size(), theirs.items.size()) << where;
  for (size_t i = 0; i < ours.items.size() && i < theirs.items.size(); ++i) {
    const JsonValue& a = ours.items[i];
    const JsonValue& b = theirs.items[i];
    // The path of titles leading to this item, taken from qpdf's side, so that a failure deep in
    // the tree can be found.
    const std::string here = where + "/" + member(b, "title").text;
    EXPECT_EQ(member(a, "title").text, member(b, "title").text) << here;
    EXPECT_EQ(member(a, "open").boolean, member(b, "open").boolean) << here;
    const JsonValue& pos = member(b, "destpageposfrom1");
    // Items for which qpdf gives no page are compared by title and open state alone and do not add
    // to the count.
    if (pos.is_number()) {
      EXPECT_TRUE(member(a, "ok").boolean) << here;
      // The tool's page counts from 1 here, while the JSON of outline_json in
      // test_outline_read.cpp counts from 0.
      EXPECT_EQ(member(a, "page").number, pos.number) << here;
      ++pages;
    }
    pages += compare(member(a, "kids"), member(b, "kids"), here);
  }
  return pages;
}

class OutlineCorpus : public ::testing::TestWithParam<const char*> {};

TEST_P(OutlineCorpus, AgreesWithQpdf) {
  const std::string file = outlinetest::corpus(GetParam());
  OUTLINE_NEED_FILE(file);
  const outlinetest::ToolRun r = outlinetest::velotool("outline '" + file + "'");
  // Fatal, since the JSON of a failed run would make the checks below meaningless.
  ASSERT_EQ(r.status, 0);
  EXPECT_TRUE(member(r.json, "present").boolean);
  EXPECT_FALSE(member(r.json, "truncated").boolean);
  const JsonValue theirs = qpdf_outlines(file);
  // Two empty outlines would agree without a single comparison, so qpdf must have found something
  // first.
  ASSERT_FALSE(theirs.items.empty());
  // At least one page number must have been compared; otherwise the test would pass on titles and
  // open states alone.
  EXPECT_GT(compare(member(r.json, "roots"), theirs, ""), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, OutlineCorpus,
                         ::testing::Values("pdfjs/nested_outline.pdf", "pdfjs/bug1708041.pdf", "pdfjs/issue3214.pdf",
                                           "qpdf/outlines-with-old-root-dests-dict.pdf"));

TEST(OutlineCorpusLoop, EndsWithTheLoopNote) {
  const std::string file = outlinetest::corpus("qpdf/outlines-with-loop.pdf");
  OUTLINE_NEED_FILE(file);
  const outlinetest::ToolRun r = outlinetest::velotool("outline '" + file + "'");
  // A loop is not an error for the tool: it exits with 0 and reports the cut through "truncated"
  // and one note.
  ASSERT_EQ(r.status, 0);
  EXPECT_TRUE(member(r.json, "truncated").boolean);
  ASSERT_EQ(member(r.json, "notes").items.size(), 1u);
  EXPECT_EQ(member(r.json, "notes").items[0].text, "the outline tree links back on itself — the walk stopped there");
}

TEST(OutlineCorpusLoop, RefusesWithoutAFile) {
  outlinetest::Dir dir;
  // The directory is newly made and nothing is written to it, so the name cannot exist. A file
  // that cannot be opened gives 1, a command line without a file gives 2.
  EXPECT_EQ(outlinetest::velotool("outline '" + dir.path + "/none.pdf'").status, 1);
  EXPECT_EQ(outlinetest::velotool("outline").status, 2);
}

// On nested_outline.pdf: 0 "1. Introduction" (1, 2), 3 "2. Main Content" (4, 5), 6 "3. Conclusion"
// (7, 8).
const char* const kEdits = R"J([
  {"op":"add-bookmark","title":"Added","parent":0,"after":1,"page":2,"x":10,"y":20},
  {"op":"rename-bookmark","id":3,"title":"Two\r\nlines (\\)"},
  {"op":"move-bookmark","id":6,"parent":-1,"after":-1},
  {"op":"delete-bookmark","ids":[4]},
  {"op":"delete-bookmark","ids":[4]},
  {"op":"move-bookmark","id":0,"parent":1}
])J";

class BookmarkSave : public ::testing::TestWithParam<const char*> {};

TEST_P(BookmarkSave, EditsReadBackByQpdf) {
  const std::string file = outlinetest::corpus("pdfjs/nested_outline.pdf");
  OUTLINE_NEED_FILE(file);
  outlinetest::Dir dir;
  const std::string out = dir.path + "/out.pdf";
  const outlinetest::ToolRun r = outlinetest::edit(dir, file, kEdits, out, GetParam());
  // The exit status tells of refused steps only; the steps before them are applied and the file is
  // still written, as the checks below need.
  ASSERT_EQ(r.status, 1);  // the last two steps are refused
  const JsonValue& steps = member(r.json, "steps");
  ASSERT_EQ(steps.items.size(), 6u);
  // The file holds nine bookmarks with ids 0 to 8, so the added one gets 9 and the count becomes
  // 10.
  EXPECT_EQ(member(steps.items[0], "id").number, 9);
  EXPECT_EQ(member(steps.items[0], "count").number, 10);
  EXPECT_EQ(member(steps.items[3], "label").text, "Delete Bookmark");
  EXPECT_EQ(member(steps.items[4], "message").text, "pdf: bookmark_delete: no bookmark to delete");
  EXPECT_EQ(member(steps.items[5], "message").text, "pdf: bookmark_move: a bookmark cannot be moved inside itself");
  // For these edits "auto" ends in the same tier as "incremental", 2.
  EXPECT_EQ(member(member(r.json, "save"), "tier").number, std::string(GetParam()) == "full" ? 3 : 2);

  // Starts at -1 so that a command whose status was not stored cannot pass for a success.
  int status = -1;
  outlinetest::sh("qpdf --check '" + out + "' >/dev/null 2>&1", &status);
  EXPECT_EQ(status, 0);
  const JsonValue roots = qpdf_outlines(out);
  // Bookmark 6 was moved to the front of the top level, so the order is 6, 0, 3. The refused move
  // of 0 into its own child 1 must leave no trace.
  ASSERT_EQ(roots.items.size(), 3u);
  EXPECT_EQ(member(roots.items[0], "title").text, "3. Conclusion");
  EXPECT_EQ(member(member(roots.items[0], "kids").items[1], "title").text, "3.2 Future Work");
  const JsonValue& intro = member(roots.items[1], "kids");
  // Bookmark 9 was put after 1, so the children of 0 are 1, 9, 2.
  ASSERT_EQ(intro.items.size(), 3u);
  EXPECT_EQ(member(intro.items[1], "title").text, "Added");
  EXPECT_EQ(member(intro.items[1], "destpageposfrom1").number, 2);
  const JsonValue& dest = member(intro.items[1], "dest");
  // Page, mode name, left, top and zoom: five entries even though the edit gave no zoom.
  ASSERT_EQ(dest.items.size(), 5u);
  EXPECT_EQ(dest.items[1].text, "/XYZ");
  EXPECT_EQ(dest.items[2].number, 10);
  // The edit gives y from the top of the page and the file stores it from the bottom: 841.89 - 20
  // = 821.89. The tolerance allows for the number's way through decimal text.
  EXPECT_NEAR(dest.items[3].number, 841.89 - 20, 1e-9);
  // After JSON decoding the title holds a real CR and LF, parentheses and one backslash,
  // characters that need care inside a PDF string.
  EXPECT_EQ(member(roots.items[2], "title").text, "Two\r\nlines (\\)");
  ASSERT_EQ(member(roots.items[2], "kids").items.size(), 1u);
  EXPECT_EQ(member(member(roots.items[2], "kids").items[0], "title").text, "2.2 Second Topic");

  // Reopened, the outline reads as it was edited.
  const outlinetest::ToolRun again = outlinetest::velotool("outline '" + out + "'");
  // Nine at first, one added and one deleted: 9 + 1 - 1 = 9.
  EXPECT_EQ(member(again.json, "count").number, 9);
}

TEST_P(BookmarkSave, UndoneEditsSaveTheFileUnchanged) {
  const std::string file = outlinetest::corpus("pdfjs/nested_outline.pdf");
  OUTLINE_NEED_FILE(file);
  if (std::string(GetParam()) == "full") GTEST_SKIP() << "a full rebuild writes the file anew by design";
  outlinetest::Dir dir;
  const std::string out = dir.path + "/out.pdf";
  // Four edits and four undos. Deleting ids 1 and 2 is a single step, so the number of undos must
  // follow the number of operations and not of bookmarks.
  const outlinetest::ToolRun r = outlinetest::edit(
      dir, file,
      R"([{"op":"add-bookmark","title":"Added","page":1},{"op":"rename-bookmark","id":3,"title":"x"},
          {"op":"move-bookmark","id":6,"parent":-1,"after":-1},{"op":"delete-bookmark","ids":[1,2]},
          {"op":"undo"},{"op":"undo"},{"op":"undo"},{"op":"undo"}])",
      out, GetParam());
  ASSERT_EQ(r.status, 0);
  int status = -1;
  // cmp exits with 0 only if both files exist and match byte for byte, so even an appended empty
  // update would fail.
  outlinetest::sh("cmp -s '" + out + "' '" + file + "'", &status);
  EXPECT_EQ(status, 0);
}

// The names are passed on to the edit command, and both tests also compare them with "full"; a
// renamed tier has to be changed there too.
INSTANTIATE_TEST_SUITE_P(Tiers, BookmarkSave, ::testing::Values("incremental", "full", "auto"));

}  // namespace
