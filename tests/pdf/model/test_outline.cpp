/*
 * Checks that an outline keeps its first 32 notes, and that a copied outline has its own titles
 * and roots but refers to the same QPDF objects.
 */
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

#include "pdf/model/outline.h"

TEST(Outline, NotesStopAtThirtyTwo) {
  pdfm::Outline o;
  for (int i = 0; i < 32; ++i) o.add_note("note " + std::to_string(i));
  ASSERT_EQ(o.notes.size(), 32u);
  // The 33rd note is dropped rather than pushing out an older one, so the last stays "note 31".
  o.add_note("one too many");
  EXPECT_EQ(o.notes.size(), 32u);
  EXPECT_EQ(o.notes.back(), "note 31");
}

TEST(Outline, CopiesOwnTheirTitlesAndShareTheirItems) {
  QPDF q;
  q.emptyPDF();
  pdfm::Outline a;
  pdfm::Bookmark b;
  b.title = "Chapter 1";
  b.object = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Title (Chapter 1) >>"));
  b.id = b.object.getObjGen();
  a.bookmarks.push_back(b);
  a.roots = {0};

  pdfm::Outline copy = a;
  copy.bookmarks[0].title = "Renamed";
  copy.roots.push_back(0);
  EXPECT_EQ(a.bookmarks[0].title, "Chapter 1");
  EXPECT_EQ(a.roots.size(), 1u);
  EXPECT_TRUE(copy.bookmarks[0].object.isSameObjectAs(a.bookmarks[0].object));
  // Copied handles refer to one object, so an edit through either outline shows in both.
  copy.bookmarks[0].object.replaceKey("/Title", QPDFObjectHandle::newString("Shared"));
  EXPECT_EQ(a.bookmarks[0].object.getKey("/Title").getStringValue(), "Shared");
}
