// Destinations: explicit arrays in each mode and page rotation, named destinations through the
// name tree and the old /Dests, actions, deleted pages, and the way back to destination text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/cpu_time.h"
#include "edit/structure/destinations.h"
#include "outline_test_util.h"
#include "pdf/model/doc.h"

namespace {

using outlinetest::doc_pdf;

// Five pages (objects 3 to 7); page 1 (object 4) rotated by `rotate`. Destination `dest` is
// resolved on its own.
pdfo::Destination resolve(const std::string& dest, int rotate = 0, const std::string& catalog_extra = "",
                          const std::vector<std::string>& extra = {}) {
  // A new document for each call, so no destination sees what an earlier one left behind. The
  // result is returned by value and outlives the document.
  pdfm::Doc doc;
  // One entry per page; index 1 belongs to object 4, the page most of these tests aim at.
  std::vector<std::string> page_extra(5);
  page_extra[1] = "/Rotate " + std::to_string(rotate);
  EXPECT_TRUE(outlinetest::open(doc, doc_pdf(5, catalog_extra, extra, page_extra)));
  // Parsed in the context of this document, since "4 0 R" has to lead to its page object.
  QPDFObjectHandle h = QPDFObjectHandle::parse(doc.qpdf.get(), dest, "test");
  pdfo::DestContext context(doc);
  return context.resolve_destination(h);
}

TEST(OutlineDest, XyzOnAnUprightPage) {
  const pdfo::Destination d = resolve("[ 4 0 R /XYZ 72 700 0 ]");
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(d.page, 1);
  EXPECT_EQ(d.mode, pdfo::kModeXYZ);
  EXPECT_TRUE(d.has_x && d.has_y);
  EXPECT_EQ(d.x, 72);
  // View coordinates run down from the top of the 792 high page: 792 - 700 = 92.
  EXPECT_EQ(d.y, 92);
  EXPECT_FALSE(d.has_zoom);  // 0 is not a zoom
}

TEST(OutlineDest, XyzOnARotatedPageExchangesTheFlags) {
  pdfo::Destination d = resolve("[ 4 0 R /XYZ 72 700 2 ]", 90);
  EXPECT_TRUE(d.has_x && d.has_y);
  // Turned by 90, the user y becomes the view x and the user x the view y, with no subtraction
  // from the page size.
  EXPECT_EQ(d.x, 700);
  EXPECT_EQ(d.y, 72);
  EXPECT_TRUE(d.has_zoom);
  EXPECT_EQ(d.zoom, 2);
  // Only the top is given, and on this page it sets the view x. The presence flags have to change
  // places along with the values, or a viewer would scroll along the wrong axis.
  d = resolve("[ 4 0 R /XYZ null 700 null ]", 90);
  EXPECT_TRUE(d.has_x);
  EXPECT_FALSE(d.has_y);
  EXPECT_EQ(d.x, 700);
}

TEST(OutlineDest, PageNumbersAndModes) {
  // A plain integer in place of a page reference is an index counted from 0, so with five pages 3
  // is valid and 5 is past the end.
  pdfo::Destination d = resolve("[ 3 /Fit ]");
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(d.page, 3);
  EXPECT_EQ(d.mode, pdfo::kModeFit);
  d = resolve("[ 5 /Fit ]");
  EXPECT_FALSE(d.ok);
  EXPECT_EQ(d.refusal, "the destination names no page of this document");
  d = resolve("[ 4 0 R /FitBH 500 ]");
  EXPECT_EQ(d.mode, pdfo::kModeFitBH);
  EXPECT_TRUE(d.has_y);
  EXPECT_FALSE(d.has_x);
  // 792 - 500 = 292.
  EXPECT_EQ(d.y, 292);
  // /FitV gives a left edge; on a page turned by 270 that is a position along the view's y.
  d = resolve("[ 4 0 R /FitV 100 ]", 270);
  EXPECT_EQ(d.mode, pdfo::kModeFitV);
  EXPECT_TRUE(d.has_y);
  EXPECT_FALSE(d.has_x);
  // An unknown mode does not spoil the destination: the page still counts and the mode is left as
  // none.
  d = resolve("[ 4 0 R /Foo ]");
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(d.mode, pdfo::kModeNone);
  d = resolve("[ ]");
  EXPECT_EQ(d.refusal, "the destination is not a destination array");
  // A dictionary is unwrapped through its /D; object 5 is the page with index 2.
  d = resolve("<< /D [ 5 0 R /Fit ] >>");
  EXPECT_EQ(d.page, 2);
  d = resolve("42");
  EXPECT_EQ(d.refusal, "the bookmark has no destination");
}

TEST(OutlineDest, FitRRectangle) {
  // The operands are left, bottom, right, top, and here the bottom (100) lies above the top (50).
  // The corners are put in order first: the upper edge is 100, so y = 792 - 100 = 692 and the
  // height is 100 - 50 = 50.
  pdfo::Destination d = resolve("[ 4 0 R /FitR 100 100 200 50 ]");
  EXPECT_EQ(d.mode, pdfo::kModeFitR);
  EXPECT_TRUE(d.has_rect);
  EXPECT_EQ(d.rect_x, 100);
  EXPECT_EQ(d.rect_y, 692);
  EXPECT_EQ(d.rect_width, 100);
  EXPECT_EQ(d.rect_height, 50);
  // Left equals right, so there is no area to show. The rectangle is dropped but the page stays
  // usable.
  d = resolve("[ 4 0 R /FitR 100 100 100 200 ]");
  EXPECT_TRUE(d.ok);
  EXPECT_FALSE(d.has_rect);
}

TEST(OutlineDest, NamedDestinations) {
  // The name tree (a root with one kid) says page 2, the old /Dests page 3 for the same name.
  const std::string catalog = "/Names << /Dests 8 0 R >> /Dests << /Both [ 6 0 R /Fit ] /Old [ 7 0 R /Fit ] >>";
  // The pages take objects 3 to 7, so these two become 8 (the tree's root) and 9 (its kid).
  const std::vector<std::string> extra = {"<< /Kids [ 9 0 R ] >>",
                                          "<< /Names [ (Both) [ 5 0 R /Fit ] (Tree) << /D [ 3 0 R /Fit ] >> ] >>"};
  EXPECT_EQ(resolve("(Both)", 0, catalog, extra).page, 2);
  // A name object is looked up in the name tree first as well, so it gives the same page as the
  // string.
  EXPECT_EQ(resolve("/Both", 0, catalog, extra).page, 2);
  EXPECT_EQ(resolve("(Tree)", 0, catalog, extra).page, 0);
  // Found only in the old /Dests, which is the second place to look.
  EXPECT_EQ(resolve("/Old", 0, catalog, extra).page, 4);
  // The refusal quotes the name when it was a name object; for a string it has a general wording.
  EXPECT_EQ(resolve("/Gone", 0, catalog, extra).refusal, "named destination /Gone is not in this document");
  EXPECT_EQ(resolve("(Gone)", 0, catalog, extra).refusal, "named destination is not in this document's /Dests");
}

TEST(OutlineDest, ANameTreeThatHoldsItselfEnds) {
  // Each node lists itself twice: a walk that entered it again would double at every level.
  const std::string catalog = "/Names << /Dests 8 0 R >>";
  const std::vector<std::string> extra = {"<< /Kids [ 8 0 R 8 0 R 9 0 R ] >>",
                                          "<< /Kids [ 9 0 R 8 0 R 9 0 R ] /Names [ (A) [ 4 0 R /Fit ] ] >>"};
  // Processor time and not the clock on the wall, so that other load on the machine does not fail
  // the test.
  const double start = testcpu::user_seconds();
  // Stopping at nodes already entered must not lose (A), which sits in the kid that takes part in
  // the loop.
  EXPECT_EQ(resolve("(A)", 0, catalog, extra).page, 1);
  EXPECT_LT(testcpu::user_seconds() - start, 1.0 * testcpu::kBuildSlowdown);  // 2^64 visits otherwise
}

TEST(OutlineDest, Actions) {
  pdfm::Doc doc;
  ASSERT_TRUE(outlinetest::open(doc, doc_pdf(2, "")));
  pdfo::DestContext context(doc);
  std::string name;
  auto parse = [&](const std::string& t) { return QPDFObjectHandle::parse(doc.qpdf.get(), t, "test"); };
  // The action's name is handed back even when the action is refused, so that callers can still
  // show it.
  pdfo::Destination d = context.resolve_action(parse("<< /S /URI /URI (https://x) >>"), &name);
  EXPECT_FALSE(d.ok);
  EXPECT_EQ(name, "URI");
  EXPECT_EQ(d.refusal, "this bookmark's action is /URI, which does not navigate inside this document");
  d = context.resolve_action(parse("<< /S /GoTo /D [ 4 0 R /Fit ] >>"), &name);
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(d.page, 1);
  EXPECT_EQ(name, "GoTo");
  d = context.resolve_action(parse("[ 1 ]"), &name);
  EXPECT_EQ(d.refusal, "the bookmark's /A is not an action dictionary");
  // The flag says that the object is an action and not a destination. An /S that is not a name is
  // reported as "?".
  d = pdfo::resolve_target(doc, parse("<< /S 3 >>"), true, &name);
  EXPECT_EQ(name, "?");
}

TEST(OutlineDest, DeletedPagesAndMissingBoxes) {
  pdfm::Doc doc;
  // Page 2 has no /MediaBox anywhere on its chain: its record's size stands in.
  std::string pdf = doc_pdf(3, "");
  const std::string box = "/MediaBox [0 0 612 792] ";
  // The search starts one character past the first match, so this finds the box of the second
  // page.
  const size_t second = pdf.find(box, pdf.find(box) + 1);
  // Overwritten with as many spaces, which keeps the byte offsets of all later objects as they
  // were.
  pdf.replace(second, box.size(), std::string(box.size(), ' '));
  ASSERT_TRUE(outlinetest::open(doc, pdf));
  const pdfo::PageView v = pdfo::page_view(doc, 1);
  EXPECT_EQ(v.x1, doc.page(1).width);
  EXPECT_EQ(v.y1, doc.page(1).height);
  EXPECT_THROW(pdfo::page_view(doc, 7), std::out_of_range);

  // Takes out the first page. Its object 3 can still be referred to, so a destination must be
  // checked against the live pages and not just for an existing object.
  outlinetest::remove_page(doc, 0, 0);
  QPDFObjectHandle dest = QPDFObjectHandle::parse(doc.qpdf.get(), "[ 3 0 R /Fit ]", "test");
  EXPECT_EQ(pdfo::resolve_target(doc, dest, false).refusal, "the destination names no page of this document");
  dest = QPDFObjectHandle::parse(doc.qpdf.get(), "[ 5 0 R /Fit ]", "test");
  // Object 5 was at index 2 and moves up to 1.
  EXPECT_EQ(pdfo::resolve_target(doc, dest, false).page, 1);  // positions count live pages only
}

TEST(OutlineDest, DestinationText) {
  pdfm::Doc doc;
  std::vector<std::string> page_extra = {"", "/Rotate 90"};
  ASSERT_TRUE(outlinetest::open(doc, doc_pdf(2, "", {}, page_extra)));
  std::string out;
  // The reverse of resolving: the view y of 92 goes back to 792 - 92 = 700. Parts whose flag is
  // false are written as null.
  ASSERT_TRUE(pdfo::destination_text(doc, 0, pdfo::kModeXYZ, true, 72, true, 92, false, 0, out));
  EXPECT_EQ(out, "/XYZ 72 700 null");
  ASSERT_TRUE(pdfo::destination_text(doc, 0, pdfo::kModeXYZ, false, 0, false, 0, true, 1.5, out));
  EXPECT_EQ(out, "/XYZ null null 1.5");
  // /FitH takes a top and nothing else, so no left and no zoom appear in the text.
  ASSERT_TRUE(pdfo::destination_text(doc, 0, pdfo::kModeFitH, false, 0, true, 92, false, 0, out));
  EXPECT_EQ(out, "/FitH 700");
  // On the page turned by 90 the view x is the user top.
  ASSERT_TRUE(pdfo::destination_text(doc, 1, pdfo::kModeXYZ, true, 700, true, 72, false, 0, out));
  EXPECT_EQ(out, "/XYZ 72 700 null");
  // Modes that this function does not write return false, even with both coordinates given.
  EXPECT_FALSE(pdfo::destination_text(doc, 0, pdfo::kModeFitR, true, 1, true, 1, false, 0, out));
  EXPECT_FALSE(pdfo::destination_text(doc, 0, pdfo::kModeFitBH, true, 1, true, 1, false, 0, out));
  EXPECT_FALSE(pdfo::destination_text(doc, 9, pdfo::kModeXYZ, true, 1, true, 1, false, 0, out));
  // The same missing page is refused for /XYZ but not here: /Fit has no coordinates to convert, so
  // a true result does not prove that the page exists.
  ASSERT_TRUE(pdfo::destination_text(doc, 9, pdfo::kModeFit, false, 0, false, 0, false, 0, out));
  EXPECT_EQ(out, "/Fit");

  bool has_left = false, has_top = false;
  double left = 0, top = 0;
  // Only the view y is given, and on the turned page it sets the user left. The top is flagged as
  // absent yet still gets a value, the page's upper edge, so callers must go by the flags.
  ASSERT_TRUE(pdfo::view_to_user(doc, 1, false, 0, true, 100, &has_left, &left, &has_top, &top));
  EXPECT_TRUE(has_left);
  EXPECT_FALSE(has_top);
  EXPECT_EQ(left, 100);
  EXPECT_EQ(top, 792);
}

TEST(OutlineDest, ModeNames) {
  // Valid modes run from 1 to 8; the numbers just outside give an empty string and not a null
  // pointer.
  EXPECT_STREQ(pdfo::mode_name(1), "XYZ");
  EXPECT_STREQ(pdfo::mode_name(8), "FitBV");
  EXPECT_STREQ(pdfo::mode_name(0), "");
  EXPECT_STREQ(pdfo::mode_name(9), "");
  double v = 0;
  EXPECT_FALSE(pdfo::finite_number(QPDFObjectHandle::newName("/A"), &v));
  EXPECT_TRUE(pdfo::finite_number(QPDFObjectHandle::newInteger(3), &v));
  EXPECT_EQ(v, 3);
  // Asking something that is not a dictionary gives a null object, so callers need no type check
  // first.
  EXPECT_TRUE(pdfo::dict_get(QPDFObjectHandle::newInteger(3), "/A").isNull());
}

}  // namespace
