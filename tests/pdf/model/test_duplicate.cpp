#include <gtest/gtest.h>

#include <stdexcept>

#include "pdf/model/doc.h"
#include "pdf/model/object_text.h"

namespace {

// A document without a file whose numbering starts above 20: page record 0 is "inserted",
// its dictionary minted object 0 (number 21) with two minted annotations, 1 and 2 (22, 23),
// the first naming the page through /P and its popup (the second) through /Popup.
struct InsertedPage {
  pdfm::Doc doc;
  InsertedPage() {
    doc.base_object_count = 20;
    const int dict = doc.mint_object("<< /Type /Page /MediaBox [ 0 0 200 100 ] /Annots [ 22 0 R 23 0 R ] "
                                     "/Resources << /Font << /F1 5 0 R >> >> >>",
                                     "", false);
    doc.mint_object("<< /Type /Annot /Subtype /Link /P 21 0 R /Popup 23 0 R /Rect [ 0 0 10 10 ] >>", "", false);
    doc.mint_object("<< /Type /Annot /Subtype /Popup /Parent 22 0 R >>", "", false);
    for (auto& m : doc.model.minted) m.alive = true;
    pdfm::PageRec rec;
    rec.media_box = {0, 0, 200, 100};
    rec.update_size();
    rec.added_since_open = true;
    rec.import_index = dict;
    doc.model.pages.push_back(rec);
    doc.model.page_order.push_back(0);
  }
};

}  // namespace

TEST(DuplicatePageRecord, InsertedPageGetsItsOwnDictionaryAndAnnotations) {
  InsertedPage f;
  std::vector<int32_t> minted;
  int32_t source = 99;
  const int copy = f.doc.duplicate_page_record(0, &source, &minted);
  EXPECT_EQ(source, -1);
  ASSERT_EQ(minted, (std::vector<int32_t>{3, 4, 5}));
  const pdfm::PageRec& rec = f.doc.page(copy);
  EXPECT_TRUE(rec.tombstone);
  EXPECT_TRUE(rec.added_since_open);
  EXPECT_EQ(rec.import_index, 3);
  for (int32_t m : minted) EXPECT_FALSE(f.doc.model.minted[m].alive);
  // Numbers 24 (page), 25 and 26 (annotations); the font is shared.
  EXPECT_EQ(f.doc.model.minted[3].text,
            "<< /Annots [ 25 0 R 26 0 R ] /MediaBox [ 0 0 200 100 ] /Resources << /Font << /F1 5 0 R >> >> "
            "/Type /Page >>");
  EXPECT_EQ(f.doc.model.minted[4].text, "<< /P 24 0 R /Popup 26 0 R /Rect [ 0 0 10 10 ] /Subtype /Link /Type /Annot >>");
  EXPECT_EQ(f.doc.model.minted[5].text, "<< /Parent 25 0 R /Subtype /Popup /Type /Annot >>");
  // The source is untouched.
  EXPECT_EQ(f.doc.page(0).import_index, 0);
  EXPECT_NE(f.doc.model.minted[0].text.find("22 0 R 23 0 R"), std::string::npos);
}

TEST(DuplicatePageRecord, SessionAnnotationsOfABlankPageAreCopied) {
  pdfm::Doc doc;
  doc.base_object_count = 10;
  const int blank = doc.add_blank_page_record(100, 100);
  const int note = doc.mint_object("<< /Subtype /Text /Contents (hi) >>", "", false);
  doc.model.minted[note].alive = true;
  doc.page(blank).added_annotations = {note};
  std::vector<int32_t> minted;
  const int copy = doc.duplicate_page_record(blank, nullptr, &minted);
  ASSERT_EQ(minted.size(), 1u);
  EXPECT_EQ(doc.page(copy).added_annotations, minted);
  EXPECT_EQ(doc.page(copy).import_index, -1);
  EXPECT_EQ(doc.model.minted[minted[0]].text, "<< /Contents (hi) /Subtype /Text >>");
  EXPECT_EQ(doc.page(blank).added_annotations, (std::vector<int32_t>{note}));
}

TEST(DuplicatePageRecord, MintingCopyWithoutAListThrowsAndAppendsNothing) {
  InsertedPage f;
  EXPECT_THROW(f.doc.duplicate_page_record(0), std::invalid_argument);
  EXPECT_EQ(f.doc.model.pages.size(), 1u);
  EXPECT_EQ(f.doc.model.minted.size(), 3u);
}

TEST(DuplicatePageRecord, PageOfTheFileKeepsItsListsForTheSave) {
  pdfm::Doc doc;
  pdfm::PageRec rec;
  rec.added_annotations = {0};
  doc.model.pages.push_back(rec);
  doc.mint_object("<< /Subtype /Square >>", "", false);
  doc.model.minted[0].alive = true;
  std::vector<int32_t> minted;
  int32_t source = -1;
  const int copy = doc.duplicate_page_record(0, &source, &minted);
  EXPECT_EQ(source, 0);
  EXPECT_TRUE(minted.empty());
  EXPECT_EQ(doc.page(copy).added_annotations, (std::vector<int32_t>{0}));
  // A copy of that copy names the page first copied.
  doc.duplicate_page_record(copy, &source, &minted);
  EXPECT_EQ(source, 0);
  EXPECT_THROW(doc.duplicate_page_record(7), std::out_of_range);
}

namespace {

class NumberedWriter : public pdfm::ObjectTextWriter {
 protected:
  bool reference(QPDFObjectHandle ref, std::string* out) override {
    if (ref.getObjectID() == 13) {
      fail("outside");
      return false;
    }
    *out = "#" + std::to_string(ref.getObjectID());
    return true;
  }
};

std::string nested_arrays(int depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); }

}  // namespace

TEST(ObjectText, FormatsDepthAndFailures) {
  QPDF q;
  q.emptyPDF();
  NumberedWriter w;
  EXPECT_EQ(w.object(QPDFObjectHandle::parse(&q, "<< >>")), "<< >>");
  EXPECT_EQ(w.object(QPDFObjectHandle::parse(&q, "[ ]")), "[ ]");
  EXPECT_EQ(w.object(QPDFObjectHandle::parse(&q, "<< /B [ 1 (x) 7 0 R ] /A#20b /N >>")), "<< /A#20b /N /B [ 1 (x) #7 ] >>");
  EXPECT_EQ(w.object(QPDFObjectHandle::parse(&q, "42")), "42");
  // The values of the top array are at depth 1: 256 levels of arrays hold a value at depth 256.
  EXPECT_FALSE(w.object(QPDFObjectHandle::parse(&q, nested_arrays(256))).empty());
  EXPECT_TRUE(w.ok);
  EXPECT_EQ(w.object(QPDFObjectHandle::parse(&q, nested_arrays(257))), "");
  EXPECT_FALSE(w.ok);
  EXPECT_EQ(w.error, "the copied object nests deeper than the declared limit");

  NumberedWriter v;
  EXPECT_EQ(v.object(pdfm::parse_keeping_refs(q, "<< /A 13 0 R /B 2 0 R >>", "test")), "");
  EXPECT_EQ(v.error, "outside");
  EXPECT_EQ(v.object(QPDFObjectHandle::parse(&q, "[ 2 0 R ]")), "");  // stays failed
}

TEST(ObjectText, ParsingKeepsReferencesToObjectsTheScratchLacks) {
  QPDF q;
  q.emptyPDF();
  // Plain parsing drops the entry: object 13 does not exist in q.
  EXPECT_FALSE(QPDFObjectHandle::parse(&q, "<< /A 13 0 R >>").hasKey("/A"));
  QPDFObjectHandle h = pdfm::parse_keeping_refs(q, "<</A 14 0 R/B[15 0 R 1 0 R]/C (16 0 R)/D 1.5/E 99999999 0 R>>", "t");
  EXPECT_TRUE(h.hasKey("/A"));
  EXPECT_EQ(h.getKey("/A").getObjectID(), 14);
  EXPECT_EQ(h.getKey("/B").getArrayItem(0).getObjectID(), 15);
  EXPECT_TRUE(h.getKey("/B").getArrayItem(1).isDictionary());  // the catalog, untouched
  EXPECT_EQ(h.getKey("/C").getStringValue(), "16 0 R");
  EXPECT_FALSE(h.hasKey("/E"));  // beyond the PDF limit: no placeholder
}
