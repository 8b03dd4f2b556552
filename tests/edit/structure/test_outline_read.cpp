// Outline reading into the model and the resolved tree, its caps and loops, and its JSON.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/structure/bookmarks.h"
#include "edit/structure/outline_json.h"
#include "edit/structure/outline_read.h"
#include "outline_test_util.h"
#include "pdf/model/doc.h"

namespace {

using outlinetest::doc_pdf;

// Two pages (objects 3, 4); the outline root is object 5, the items `items` objects 6, 7, ...
std::string outline_pdf(const std::vector<std::string>& items, const std::string& root = "<< /First 6 0 R >>") {
  // The root goes first and so becomes object 5; the item at index i is object 6 + i, which the
  // links written in the tests depend on.
  std::vector<std::string> extra = {root};
  extra.insert(extra.end(), items.begin(), items.end());
  return doc_pdf(2, "/Outlines 5 0 R", extra);
}

// Keeps the document open between reads, so a test can edit it and read again. A constructor
// cannot use the fatal ASSERT_ macros, so a file that fails to open is only recorded here.
struct Opened {
  pdfm::Doc doc;
  explicit Opened(const std::string& pdf) { EXPECT_TRUE(outlinetest::open(doc, pdf)); }
  // Resolves the tree anew on each call, so it shows edits, undo and removed pages. json() makes
  // such a read of its own.
  pdfo::Outline read() { return pdfo::read_outline(doc); }
  std::string json() { return pdfo::outline_json(read()); }
};

// A chain of `n` items each holding the next as its only child (objects 6 .. 5 + n).
std::vector<std::string> nested_chain(int n) {
  std::vector<std::string> items;
  for (int i = 0; i < n; ++i) {
    // Item i is object 6 + i, so its parent is 5 + i and its child 7 + i. For i = 0 the parent is
    // the outline root, object 5.
    std::string item = "<< /Title (L" + std::to_string(i) + ") /Parent " + std::to_string(i == 0 ? 5 : 5 + i) + " 0 R";
    if (i + 1 < n) item += " /First " + std::to_string(7 + i) + " 0 R /Last " + std::to_string(7 + i) + " 0 R";
    items.push_back(item + " >>");
  }
  return items;
}

int depth_of(const std::vector<pdfo::Node>& nodes) {
  int d = 0;
  // An empty list has depth 0, and each level adds one to its deepest child.
  for (const pdfo::Node& n : nodes) d = std::max(d, 1 + depth_of(n.kids));
  return d;
}

TEST(OutlineRead, NoOutline) {
  Opened o(doc_pdf(1, ""));
  EXPECT_EQ(o.json(), R"({"present":false,"truncated":false,"count":0,"roots":[]})");
  // Marked as loaded even though nothing was found, so an absent outline can be told from one not
  // read yet.
  EXPECT_TRUE(o.doc.model.outline.loaded);
  // A /First that is a number leads to no item and counts as no outline at all.
  Opened no_first(outline_pdf({}, "<< /First 3 >>"));
  EXPECT_EQ(no_first.json(), R"({"present":false,"truncated":false,"count":0,"roots":[]})");
}

TEST(OutlineRead, TitlesOpenStateAndTargets) {
  Opened o(outline_pdf({
      "<< /Title (Intro) /Dest [ 3 0 R /XYZ 72 700 0 ] /Next 7 0 R /First 9 0 R /Count -1 >>",
      "<< /Title <FEFF00C9007400E9> /A << /S /URI /URI (https://x) >> /Prev 6 0 R /Next 8 0 R /Count 0 >>",
      "<< /Title 12 /Dest [ 4 0 R /Fit ] /A << /S /URI >> /Prev 7 0 R >>",
      "<< /Title <FEFF004B00690064002200710009001F> >>",
  }));
  const pdfo::Outline out = o.read();
  ASSERT_EQ(out.roots.size(), 3u);
  // The child under the closed "Intro" is counted too. It is the last object but gets id 1,
  // because children come before the next sibling.
  EXPECT_EQ(out.count, 4);
  // Only a negative /Count closes an item; 0, as on the second one, leaves it open.
  EXPECT_FALSE(out.roots[0].open);
  EXPECT_TRUE(out.roots[1].open);
  // The title is UTF-16 with a byte order mark in the file and UTF-8 in the model.
  EXPECT_EQ(out.roots[1].title, "\xC3\x89t\xC3\xA9");
  // A /Title that is not a string gives an empty title, and the item is kept.
  EXPECT_EQ(out.roots[2].title, "");
  EXPECT_EQ(out.roots[2].destination.mode, pdfo::kModeFit);  // /Dest wins over /A
  // Members appear only where they say something: the zoom of 0 and empty lists of kids are left
  // out, and id 3 shows no "action" because its /Dest was used. For "Intro", y is 792 - 700 = 92.
  EXPECT_EQ(o.json(),
            "{\"present\":true,\"truncated\":false,\"count\":4,\"roots\":["
            "{\"id\":0,\"title\":\"Intro\",\"open\":false,\"ok\":true,\"page\":0,\"mode\":\"XYZ\",\"x\":72,\"y\":92,"
            "\"kids\":[{\"id\":1,\"title\":\"Kid\\\"q\\t\\u001f\",\"open\":true,\"ok\":false,"
            "\"refusal\":\"this bookmark has no destination\"}]},"
            "{\"id\":2,\"title\":\"\xC3\x89t\xC3\xA9\",\"open\":true,\"action\":\"URI\",\"ok\":false,"
            "\"refusal\":\"this bookmark's action is /URI, which does not navigate inside this document\"},"
            "{\"id\":3,\"title\":\"\",\"open\":true,\"ok\":true,\"page\":1,\"mode\":\"Fit\"}]}");
}

TEST(OutlineRead, ALoopStopsItsLevelOnly) {
  // 6 -> 7 (kids 8 -> 9 -> back to 8), 7 -> 10 at the top level.
  Opened o(outline_pdf({
      "<< /Title (A) /Next 7 0 R >>",
      "<< /Title (B) /First 8 0 R /Next 10 0 R >>",
      "<< /Title (B1) /Next 9 0 R >>",
      "<< /Title (B2) /Next 8 0 R >>",
      "<< /Title (C) >>",
  }));
  const pdfo::Outline out = o.read();
  EXPECT_TRUE(out.truncated);
  ASSERT_EQ(out.notes.size(), 1u);
  EXPECT_EQ(out.notes[0], "the outline tree links back on itself — the walk stopped there");
  // The loop lies among the children of B. The walk gives up that level and goes on with B's next
  // sibling, so C is still there.
  ASSERT_EQ(out.roots.size(), 3u);
  // Both items are kept once; the link from the second back to the first is where the level ends.
  EXPECT_EQ(out.roots[1].kids.size(), 2u);
  EXPECT_EQ(out.roots[2].title, "C");
  // Notes come before the roots in the JSON.
  EXPECT_EQ(o.json().find("\"notes\":[") < o.json().find("\"roots\":"), true);
}

TEST(OutlineRead, DepthCap) {
  Opened o(outline_pdf(nested_chain(70)));
  const pdfo::Outline out = o.read();
  // The first 64 of the 70 levels are kept and the other six left out, with one note for the
  // branch.
  EXPECT_EQ(o.doc.model.outline.bookmarks.size(), 64u);
  EXPECT_EQ(depth_of(out.roots), 64);
  EXPECT_TRUE(out.truncated);
  ASSERT_EQ(out.notes.size(), 1u);
  EXPECT_EQ(out.notes[0], "outline nesting deeper than 64 levels — the rest of that branch was not read");
}

TEST(OutlineRead, LevelCap) {
  std::vector<std::string> items;
  // One item more than the cap, the smallest outline that sets off the note.
  const int n = pdfo::kMaxOutlineItems + 1;
  for (int i = 0; i < n; ++i)
    items.push_back("<< /Title (" + std::to_string(i) + ")" + (i + 1 < n ? " /Next " + std::to_string(7 + i) + " 0 R" : "") +
                    " >>");
  Opened o(outline_pdf(items));
  const pdfo::Outline out = o.read();
  // The items up to the cap are kept; only the one past it is lost.
  EXPECT_EQ(out.count, pdfo::kMaxOutlineItems);
  ASSERT_EQ(out.notes.size(), 1u);
  EXPECT_EQ(out.notes[0], "a single outline level ran past 50000 items — the walk stopped there");
}

TEST(OutlineRead, VisibleCounts) {
  // Root with kids a (open, 3 visible below), b (open, none) and c (closed, 5 below).
  std::vector<std::string> items = {"<< /Title (R) /First 7 0 R >>",
                                    "<< /Title (a) /Next 8 0 R /First 10 0 R >>",
                                    "<< /Title (b) /Next 9 0 R >>",
                                    "<< /Title (c) /First 13 0 R /Count -5 >>",
                                    "<< /Title (a1) /Next 11 0 R >>",
                                    "<< /Title (a2) /Next 12 0 R >>",
                                    "<< /Title (a3) >>"};
  // The children of c are objects 13 to 17, each linked to the next except the last.
  for (int i = 0; i < 5; ++i)
    items.push_back("<< /Title (c" + std::to_string(i) + ")" + (i < 4 ? " /Next " + std::to_string(14 + i) + " 0 R" : "") +
                    " >>");
  Opened o(outline_pdf(items));
  const pdfo::Outline out = o.read();
  ASSERT_EQ(out.roots.size(), 1u);
  // The three children and the three below a make 6. The five below c do not count while it is
  // closed, but they are in the total: 1 + 3 + 3 + 5 = 12.
  EXPECT_EQ(out.roots[0].visible, 6);
  EXPECT_EQ(out.count, 12);
}

TEST(OutlineRead, EditorDestinationsFollowTheirPage) {
  Opened o(doc_pdf(3, ""));
  pdfo::DestRequest dest;
  // The page is an index from 0, and x and y are view coordinates measured from the top left.
  dest.page = 1;
  dest.has_x = dest.has_y = true;
  dest.x = 72;
  dest.y = 92;
  ASSERT_TRUE(pdfo::bookmark_add(o.doc, "Two", {}, dest).ok);
  EXPECT_EQ(o.doc.model.outline.bookmarks[0].left, 72);
  // The model stores user coordinates, 792 - 92 = 700, and reading turns them back into the view's
  // y of 92.
  EXPECT_EQ(o.doc.model.outline.bookmarks[0].top, 700);
  EXPECT_EQ(o.json(),
            R"({"present":true,"truncated":false,"count":1,"roots":[{"id":0,"title":"Two","open":true,"ok":true,"page":1,"mode":"XYZ","x":72,"y":92}]})");

  // Removes the page the bookmark points to. The bookmark itself stays, and reading reports a
  // refusal in place of a page.
  outlinetest::remove_page(o.doc, 1, 1);
  EXPECT_EQ(o.read().roots[0].destination.refusal, "this bookmark's page is no longer in the document");
  // Undoes the latest step, the page removal and not the bookmark, and the destination works again
  // without being set anew.
  ASSERT_TRUE(o.doc.journal().undo(o.doc, nullptr));
  EXPECT_TRUE(o.read().roots[0].destination.ok);
}

TEST(OutlineRead, DeletedSubtreesAreLeftOut) {
  Opened o(outline_pdf({"<< /Title (A) /First 7 0 R /Next 8 0 R >>", "<< /Title (A1) >>", "<< /Title (B) >>"}));
  ASSERT_TRUE(pdfo::bookmark_delete(o.doc, {0}).ok);
  const pdfo::Outline out = o.read();
  // A1 goes with its parent, so only B is counted.
  EXPECT_EQ(out.count, 1);
  ASSERT_EQ(out.roots.size(), 1u);
  EXPECT_EQ(out.roots[0].title, "B");
}

TEST(OutlineJson, Escapes) {
  std::string out;
  // The length is given because the last byte, a lone E9, is not valid UTF-8; it becomes the
  // replacement character EF BF BD. The pair C3 A9 is valid and passes unchanged, as does 7F,
  // since only control characters below 20 need escaping.
  pdfo::json_quote(std::string("a\"b\\c\td\ne\rf\x01g\x1bh\x7f\xC3\xA9\xE9", 19), out);
  EXPECT_EQ(out, "\"a\\\"b\\\\c\\td\\ne\\rf\\u0001g\\u001bh\x7f\xC3\xA9\xEF\xBF\xBD\"");
  // json_quote appends to its output, so the text has to be cleared between calls.
  out.clear();
  pdfo::json_quote("x", out);
  EXPECT_EQ(out, "\"x\"");
}

TEST(OutlineJson, NodeMembers) {
  pdfo::Node n;
  n.id = 4;
  n.title = "R";
  n.destination.ok = true;
  n.destination.page = 2;
  n.destination.mode = pdfo::kModeFitR;
  n.destination.has_zoom = true;
  n.destination.zoom = 1.25;
  n.destination.has_rect = true;
  n.destination.rect_x = 1;
  n.destination.rect_y = 2.5;
  n.destination.rect_width = 3;
  n.destination.rect_height = 4;
  std::string out;
  pdfo::node_json(n, out);
  // x and y are missing because their flags were never set; the zoom and the rectangle are written
  // because theirs were.
  EXPECT_EQ(out, R"({"id":4,"title":"R","open":true,"ok":true,"page":2,"mode":"FitR","zoom":1.25,"rect":[1,2.5,3,4]})");
  // With no mode and no flags only the page is left, and the "mode" member is dropped and not
  // written as an empty string.
  n.destination.mode = pdfo::kModeNone;
  n.destination.has_rect = n.destination.has_zoom = false;
  out.clear();
  pdfo::node_json(n, out);
  EXPECT_EQ(out, R"({"id":4,"title":"R","open":true,"ok":true,"page":2})");
}

}  // namespace
