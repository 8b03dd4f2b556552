/*
 * Builds small PDFs in memory, commits a changed bookmark outline to the opened document as a
 * journal entry, saves, and compares the objects that come out, as text or read back through QPDF.
 * Bookmarks refer to one another by index into one vector, while a stored one also carries the
 * object number and generation it came from. The commit has to come before the save, and expected
 * numbers of new objects count up from the document's base object count.
 */
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

#include "edit/save/outline_write.h"
#include "save_test_util.h"

using namespace savetest;

namespace {

// 1 catalog (outline root 4), 2 pages, 3 page, 4 root, 5 "A" (/Dest to page 3), 6 "B" with its
// title as a PDFDocEncoding string, 7 page.
std::string outlined_file(const std::string& b_generation = "0") {
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
      "<< /Type /Outlines /First 5 0 R /Last 6 " + b_generation + " R /Count 2 >>",
      "<< /Title (A) /Parent 4 0 R /Next 6 " + b_generation + " R /Dest [3 0 R /Fit] /C [1 0 0] >>",
      "<< /Title (B) /Parent 4 0 R /Prev 5 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
  };
  std::string f = testpdf::make_pdf(objs);
  // With a one-digit generation the replacement is as long as the seven characters it replaces, so
  // the offsets in the cross-reference table stay right. A longer one would shift object 7 and the
  // table.
  if (b_generation != "0") f.replace(f.find("6 0 obj"), 7, "6 " + b_generation + " obj");
  if (b_generation != "0") {
    // The table header takes 9 bytes and an entry 20, so the search starts at the entry of object
    // 6, past those of objects 0 to 5, and finds the generation field behind the 10-digit offset.
    // The header text ties this to a file of seven objects.
    const size_t at = f.find("00000 n \n", f.find("xref\n0 8\n") + 9 + 20 * 6);
    f.replace(at, 5, std::string(5 - b_generation.size(), '0') + b_generation);
  }
  return f;
}

pdfm::Bookmark stored_item(pdfm::Doc& doc, int num, int gen, const std::string& title) {
  pdfm::Bookmark b;
  b.id = QPDFObjGen(num, gen);
  b.object = doc.qpdf->getObject(num, gen);
  b.title = title;
  return b;
}

// The file's two items as the model holds them.
pdfm::Outline loaded(pdfm::Doc& doc, int b_generation = 0) {
  pdfm::Outline o;
  o.loaded = true;
  o.bookmarks.push_back(stored_item(doc, 5, 0, "A"));
  o.bookmarks.push_back(stored_item(doc, 6, b_generation, "B"));
  // Roots are indices into bookmarks, not object numbers: 0 is A (object 5) and 1 is B (object 6).
  o.roots = {0, 1};
  return o;
}

// Takes the outline by value, so the caller's copy stays as it was and can be committed to a
// second document, as the catalog test does.
void replace_outline(pdfm::Doc& doc, pdfm::Outline after) {
  after.edited = true;
  pdfm::JournalEntry e;
  e.kind = pdfm::JournalEntry::OutlineReplace;
  e.outline_before = doc.model.outline;
  e.outline_after = std::move(after);
  commit(doc, std::move(e), "Edit Bookmarks");
}

// An item without id or object, which the save gives a new number. Setting parent is half of the
// link: the caller also puts the index into roots or the parent's kids.
pdfm::Bookmark new_item(const std::string& title, int parent) {
  pdfm::Bookmark b;
  b.title = title;
  b.parent = parent;
  return b;
}

}  // namespace

// Six items a to f at indices 0 to 5: a holds b and c, f holds d, and d holds e; a and d are
// closed and c is deleted.
TEST(OutlineHelpers, ChildrenCountsOrderAndDestinations) {
  pdfm::Outline o;
  for (const char* t : {"a", "b", "c", "d", "e", "f"}) o.bookmarks.push_back(new_item(t, -1));
  o.roots = {0, 5, 9, -2};
  o.bookmarks[0].kids = {1, 2};
  o.bookmarks[0].open = false;
  o.bookmarks[1].parent = o.bookmarks[2].parent = 0;
  o.bookmarks[5].kids = {3};
  o.bookmarks[3].parent = 5;
  o.bookmarks[3].open = false;
  o.bookmarks[3].kids = {4};
  o.bookmarks[4].parent = 3;
  o.bookmarks[2].deleted = true;
  EXPECT_EQ(pdfm::outline_children(o, -1), (std::vector<int>{0, 5}));
  EXPECT_EQ(pdfm::outline_children(o, 0), (std::vector<int>{1}));
  // Bad indices inside a list, such as the 9 and -2 in roots, are passed over, but asking for the
  // children of a bad index throws.
  EXPECT_THROW(pdfm::outline_children(o, 6), std::out_of_range);
  // b counts and the deleted c does not. The result is positive although a is closed; the minus
  // sign appears in the written /Count.
  EXPECT_EQ(pdfm::outline_visible_count(o, 0, 0), 1);
  EXPECT_EQ(pdfm::outline_visible_count(o, 5, 0), 1);  // its only child is closed
  std::vector<int> order;
  pdfm::outline_preorder(o, -1, 0, order);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 5, 3, 4}));
  pdfm::Bookmark b;
  b.has_left = true;
  b.left = 10.5;
  b.has_zoom = true;
  // In an /XYZ destination a zoom of 0 means the same as null, so it prints as null even with
  // has_zoom set.
  b.zoom = 0;
  EXPECT_EQ(pdfm::xyz_dest_text(b, "3 0 R"), "[ 3 0 R /XYZ 10.5 null null ]");
  EXPECT_TRUE(pdfm::is_outline_link_key("/Count"));
  EXPECT_FALSE(pdfm::is_outline_link_key("/Dest"));
}

TEST(OutlineWrite, RenamingOneItemWritesOnlyIt) {
  pdfm::Doc doc;
  ASSERT_TRUE(open_bytes(doc, outlined_file()));
  pdfm::Outline o = loaded(doc);
  o.bookmarks[1].title = "Bé";
  replace_outline(doc, o);
  pdfm::SaveResult r;
  const std::string bytes = save_checked(doc, &r);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(r.stats.outline_items, 2);
  EXPECT_EQ(r.stats.outline_written, 1);
  EXPECT_NE(r.stats.summary().find(" outline_items=2 outline_written=1"), std::string::npos);
  TempDir dir;
  const std::string path = dir.file("out.pdf", bytes);
  EXPECT_EQ(qpdf_check(path), 0);
  std::string json;
  ASSERT_EQ(run("qpdf --json --json-key=outlines '" + path + "'", &json), 0);
  EXPECT_NE(json.find("\"title\": \"A\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"title\": \"Bé\""), std::string::npos) << json;
}

TEST(OutlineWrite, KeptTitleKeepsItsStringAndNewChildRewritesTheParent) {
  pdfm::Doc doc;
  ASSERT_TRUE(open_bytes(doc, outlined_file()));
  pdfm::Outline o = loaded(doc);
  o.bookmarks.push_back(new_item("A.1", 0));
  o.bookmarks[0].kids = {2};
  replace_outline(doc, o);
  pdfm::SaveResult r;
  const std::string bytes = save_checked(doc, &r);
  ASSERT_FALSE(bytes.empty());
  // The new item, A (first/last/count), and the root (its count grew from 2 to 3).
  EXPECT_EQ(r.stats.outline_written, 3);
  const std::string next = std::to_string(doc.base_object_count + 1);
  // A's own entries come first, then the links built from the tree. /Count is positive because A
  // is open, and 1 for its single child.
  EXPECT_NE(bytes.find("5 0 obj\n<< /C [ 1 0 0 ] /Dest [ 3 0 R /Fit ] /Title (A) /Parent 4 0 R /First " + next + " 0 R /Last " +
                       next + " 0 R /Next 6 0 R /Count 1 >>"),
            std::string::npos);
  EXPECT_NE(bytes.find(next + " 0 obj\n<< /Title (A.1) /Parent 5 0 R >>"), std::string::npos);
  EXPECT_NE(bytes.find("4 0 obj\n<< /Type /Outlines /First 5 0 R /Last 6 0 R /Count 3 >>"), std::string::npos);
}

TEST(OutlineWrite, ClosedCountsAndDestinations) {
  pdfm::Doc doc;
  ASSERT_TRUE(open_bytes(doc, outlined_file()));
  pdfm::Outline o = loaded(doc);
  o.bookmarks.push_back(new_item("B.1", 1));
  o.bookmarks.push_back(new_item("B.2", 1));
  o.bookmarks[1].kids = {2, 3};
  o.bookmarks[1].open = false;
  // A points at page 2 now; B.1 at a page that left the order.
  o.bookmarks[0].has_destination = true;
  // A page record, not an object number: record 1 is the second page, object 7, and still leads
  // there after the first page is removed below.
  o.bookmarks[0].page_record = 1;
  o.bookmarks[0].has_top = true;
  o.bookmarks[0].top = 700;
  o.bookmarks[2].has_destination = true;
  o.bookmarks[2].page_record = 0;
  replace_outline(doc, o);
  remove_page(doc, 0);
  const std::string bytes = save_checked(doc);
  ASSERT_FALSE(bytes.empty());
  QPDF q;
  q.processMemoryFile("t", bytes.data(), bytes.size());
  QPDFObjectHandle a = q.getObject(5, 0), b = q.getObject(6, 0);
  // B is closed, so its two children count as -2 and add nothing to the root, whose count stays at
  // 2 for A and B.
  EXPECT_EQ(b.getKey("/Count").getIntValue(), -2);
  EXPECT_EQ(a.getKey("/Dest").unparse(), "[ 7 0 R /XYZ null 700 null ]");
  EXPECT_FALSE(a.hasKey("/A"));
  QPDFObjectHandle b1 = b.getKey("/First");
  EXPECT_EQ(b1.getKey("/Title").getUTF8Value(), "B.1");
  EXPECT_FALSE(b1.hasKey("/Dest"));
  EXPECT_EQ(q.getRoot().getKey("/Outlines").getKey("/Count").getIntValue(), 2);
}

TEST(OutlineWrite, EmptiedOutlineAndNewRoot) {
  {
    pdfm::Doc doc;
    ASSERT_TRUE(open_bytes(doc, outlined_file()));
    pdfm::Outline o = loaded(doc);
    o.bookmarks[0].deleted = o.bookmarks[1].deleted = true;
    replace_outline(doc, o);
    const std::string bytes = save_checked(doc);
    ASSERT_FALSE(bytes.empty());
    // The root keeps its object but has no /First or /Last, which would point at deleted items.
    EXPECT_NE(bytes.find("4 0 obj\n<< /Type /Outlines /Count 0 >>"), std::string::npos);
  }
  {
    // No outline in the file: a new root, and the catalog points at it.
    pdfm::Doc doc;
    ASSERT_TRUE(open_bytes(doc, testpdf::pages_pdf({"<< >>"}, {""})));
    pdfm::Outline o;
    o.bookmarks.push_back(new_item("Start", -1));
    o.bookmarks[0].has_destination = true;
    o.bookmarks[0].page_record = 0;
    o.roots = {0};
    replace_outline(doc, o);
    pdfm::SaveResult r;
    const std::string bytes = save_checked(doc, &r);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(r.stats.outline_written, 3);
    const int root = doc.base_object_count + 1, item = root + 1;
    EXPECT_NE(bytes.find("1 0 obj\n<< /Pages 2 0 R /Type /Catalog /Outlines " + std::to_string(root) + " 0 R >>"),
              std::string::npos);
    EXPECT_NE(bytes.find(std::to_string(item) + " 0 obj\n<< /Title (Start) /Dest [ 3 0 R /XYZ null null null ] /Parent " +
                         std::to_string(root) + " 0 R >>"),
              std::string::npos);
    TempDir dir;
    EXPECT_EQ(qpdf_check(dir.file("out.pdf", bytes)), 0);
  }
}

TEST(OutlineWrite, CatalogOverrideIsTheSourceAndIsNotWrittenTwice) {
  pdfm::Doc doc;
  ASSERT_TRUE(open_bytes(doc, testpdf::pages_pdf({"<< >>"}, {""})));
  set_override(doc, 1, "<< /Type /Catalog /Pages 2 0 R /PageMode /UseOutlines >>");
  pdfm::Outline o;
  o.bookmarks.push_back(new_item("Only", -1));
  o.roots = {0};
  replace_outline(doc, o);
  pdfm::SaveResult r;
  const std::string bytes = save_checked(doc, &r);
  ASSERT_FALSE(bytes.empty());
  // The outline step writes the overridden catalog itself, with /Outlines added, so the override
  // must not be written or counted a second time.
  EXPECT_EQ(r.stats.objects_overridden, 0);
  EXPECT_NE(bytes.find("/PageMode /UseOutlines /Pages 2 0 R /Type /Catalog /Outlines"), std::string::npos);
  pdfm::Doc bad;
  ASSERT_TRUE(open_bytes(bad, testpdf::pages_pdf({"<< >>"}, {""})));
  set_override(bad, 1, "[ /not a catalog ]");
  replace_outline(bad, o);
  EXPECT_EQ(pdfm::assemble_incremental(bad).message, "pdf save: tier 2: the re-authored catalog is not a dictionary");
}

TEST(OutlineWrite, GenerationOfAStoredItemIsKept) {
  pdfm::Doc doc;
  TempDir dir;
  // outlined_file patches the generation by hand, so the input is checked first; otherwise a bad
  // fixture would look like a bad save.
  ASSERT_EQ(qpdf_check(dir.file("in.pdf", outlined_file("2"))), 0);
  ASSERT_TRUE(open_bytes(doc, outlined_file("2")));
  pdfm::Outline o = loaded(doc, 2);
  o.bookmarks[1].title = "B2";
  replace_outline(doc, o);
  const std::string bytes = save_checked(doc);
  ASSERT_FALSE(bytes.empty());
  // A header of 6 0 would define another object than the 6 2 that A's /Next and the root's /Last
  // refer to.
  EXPECT_NE(bytes.find("6 2 obj\n<< /Title (B2) /Parent 4 0 R /Prev 5 0 R >>"), std::string::npos);
  EXPECT_EQ(qpdf_check(dir.file("out.pdf", bytes)), 0);
}
