/*
 * Checks how a page's raw /Rotate, /MediaBox and /CropBox objects become a pdfm::PageRec, and how
 * resources are gathered up the /Parent chain. The table test runs its rows through
 * apply_page_boxes twice, with and without a list for notes, and compares the record and the note
 * text. The size test sets the fields by hand and calls update_size after each change, since width
 * and height are stored values. The last test builds a small page tree in an empty QPDF and reads
 * it through collect_inherited_resources.
 */
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

#include "pdf/model/page_boxes.h"

namespace {

// A null pointer in a row becomes a PDF null object, which stands for an absent key.
QPDFObjectHandle parse(const char* text) { return text ? QPDFObjectHandle::parse(text) : QPDFObjectHandle::newNull(); }

}  // namespace

TEST(PageBoxes, Table) {
  struct Case {
    const char* rotate;
    const char* media;
    const char* crop;
    int rotation;
    // -1 marks a /Rotate that was rejected, while rotation itself falls back to 0; an absent
    // /Rotate gives 0 in both.
    int declared;
    pdfm::Box media_box;
    bool has_crop;
    pdfm::Box crop_box;
    // The size as displayed: 612 by 792 turns into 792 by 612 at 90 and 270. It is a difference of
    // corners, so [10.5 20 110.5 220] gives 100 by 200.
    double width, height;
    const char* note;  // nullptr: none
  };
  // Angles are reduced by full turns: -90 + 360 = 270 and 450 - 360 = 90. A bad media box is
  // replaced and noted. A crop box has its corners put in order and is cut to the media box; one
  // starting at x 700 lies wholly beyond 612 and is dropped with a note, whereas a crop array of
  // three numbers is dropped without one.
  const Case cases[] = {
      {"-90", "[0 0 612 792]", nullptr, 270, 270, {0, 0, 612, 792}, false, {}, 792, 612, nullptr},
      {"450", "[0 0 612 792]", nullptr, 90, 90, {0, 0, 612, 792}, false, {}, 792, 612, nullptr},
      {"45", "[0 0 612 792]", nullptr, 0, -1, {0, 0, 612, 792}, false, {}, 612, 792, "page 4: illegal /Rotate ignored"},
      {"90.0", "[0 0 612 792]", nullptr, 0, 0, {0, 0, 612, 792}, false, {}, 612, 792, nullptr},
      {"-720", "[0 0 612 792]", nullptr, 0, 0, {0, 0, 612, 792}, false, {}, 612, 792, nullptr},
      {nullptr, "[612 792 0 0]", nullptr, 0, 0, {0, 0, 612, 792}, false, {}, 612, 792, nullptr},
      {nullptr, "[0 0 612]", nullptr, 0, 0, {0, 0, 612, 792}, false, {}, 612, 792,
       "page 4: missing/malformed /MediaBox, defaulted to US Letter"},
      {nullptr, nullptr, nullptr, 0, 0, {0, 0, 612, 792}, false, {}, 612, 792,
       "page 4: missing/malformed /MediaBox, defaulted to US Letter"},
      {nullptr, "[0 0 /A 792]", nullptr, 0, 0, {0, 0, 612, 792}, false, {}, 612, 792,
       "page 4: missing/malformed /MediaBox, defaulted to US Letter"},
      {nullptr, "[0 0 0 792]", nullptr, 0, 0, {0, 0, 612, 792}, false, {}, 612, 792,
       "page 4: degenerate /MediaBox, defaulted to US Letter"},
      {nullptr, "[0 0 612 792]", "[-10 -10 700 900]", 0, 0, {0, 0, 612, 792}, true, {0, 0, 612, 792}, 612, 792, nullptr},
      {nullptr, "[0 0 612 792]", "[700 0 800 100]", 0, 0, {0, 0, 612, 792}, false, {}, 612, 792,
       "page 4: degenerate /CropBox ignored (crop box = media box)"},
      {nullptr, "[0 0 612 792]", "[100 200 10 20]", 0, 0, {0, 0, 612, 792}, true, {10, 20, 100, 200}, 612, 792, nullptr},
      {nullptr, "[0 0 612 792]", "[1 2 3]", 0, 0, {0, 0, 612, 792}, false, {}, 612, 792, nullptr},
      {"180", "[10.5 20 110.5 220]", nullptr, 180, 180, {10.5, 20, 110.5, 220}, false, {}, 100, 200, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rotate ? c.rotate : "-") + " " + (c.media ? c.media : "-") + " " + (c.crop ? c.crop : "-"));
    pdfm::PageRec rec;
    std::vector<std::string> notes;
    // The last argument is the page number as the notes print it, with nothing added: 4 reads
    // "page 4".
    pdfm::apply_page_boxes(parse(c.rotate), parse(c.media), parse(c.crop), rec, &notes, 4);
    EXPECT_EQ(rec.rotation, c.rotation);
    EXPECT_EQ(rec.declared_rotation, c.declared);
    EXPECT_EQ(rec.media_box, c.media_box);
    EXPECT_EQ(rec.has_crop_box, c.has_crop);
    if (c.has_crop) {
      EXPECT_EQ(rec.crop_box, c.crop_box);
    }
    EXPECT_DOUBLE_EQ(rec.width, c.width);
    EXPECT_DOUBLE_EQ(rec.height, c.height);
    if (c.note) {
      ASSERT_EQ(notes.size(), 1u);
      EXPECT_EQ(notes[0], c.note);
    } else {
      EXPECT_TRUE(notes.empty());
    }
    // Without a notes list nothing is noted and nothing breaks.
    pdfm::PageRec quiet;
    pdfm::apply_page_boxes(parse(c.rotate), parse(c.media), parse(c.crop), quiet, nullptr, 4);
    EXPECT_EQ(quiet.media_box, rec.media_box);
  }
}

TEST(PageBoxes, UpdateSizeFollowsRotation) {
  pdfm::PageRec rec;
  rec.media_box = {0, 0, 612, 792};
  rec.rotation = 90;
  EXPECT_EQ(rec.update_size(), 90);
  EXPECT_DOUBLE_EQ(rec.width, 792);
  rec.rotation = 180;
  rec.update_size();
  EXPECT_DOUBLE_EQ(rec.width, 612);
  // The crop box does not enter the size.
  rec.has_crop_box = true;
  rec.crop_box = {0, 0, 10, 10};
  rec.update_size();
  EXPECT_DOUBLE_EQ(rec.height, 792);
}

TEST(PageBoxes, InheritedResourcesAndParentLoop) {
  QPDF q;
  q.emptyPDF();
  QPDFObjectHandle f_page = q.makeIndirectObject(QPDFObjectHandle::parse("<< /BaseFont /Page >>"));
  QPDFObjectHandle f_parent = q.makeIndirectObject(QPDFObjectHandle::parse("<< /BaseFont /Parent >>"));
  QPDFObjectHandle grand = q.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Pages /Resources << /Font << /F9 << /BaseFont /Direct >> >> /Pattern << /P0 1 >> >> >>"));
  QPDFObjectHandle parent = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
  parent.replaceKey("/Parent", grand);
  QPDFObjectHandle pres = QPDFObjectHandle::newDictionary();
  QPDFObjectHandle pfonts = QPDFObjectHandle::newDictionary();
  pfonts.replaceKey("/F1", f_parent);
  pres.replaceKey("/Font", pfonts);
  parent.replaceKey("/Resources", pres);
  QPDFObjectHandle page = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
  page.replaceKey("/Parent", parent);
  QPDFObjectHandle res = QPDFObjectHandle::newDictionary();
  QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
  fonts.replaceKey("/F1", f_page);
  res.replaceKey("/Font", fonts);
  page.replaceKey("/Resources", res);

  pdfi::ResScope scope;
  pdfm::collect_inherited_resources(page, scope);
  ASSERT_EQ(scope.font.size(), 2u);
  // Page and parent both name /F1, and the page's own font must win: going up the chain only adds
  // names the scope lacks.
  EXPECT_EQ(scope.font.at("/F1").ref, f_page.getObjGen());
  // /F9 is written in place in the grandparent's dictionary and has no object number, so it is
  // marked direct and its ref stays the default QPDFObjGen.
  EXPECT_TRUE(scope.font.at("/F9").direct);
  EXPECT_EQ(scope.font.at("/F9").ref, QPDFObjGen());
  EXPECT_EQ(scope.pattern.count("/P0"), 1u);

  // A loop in /Parent ends.
  grand.replaceKey("/Parent", page);
  // The chain now runs page, parent, grandparent and back to page; a fresh scope must end with the
  // same two fonts.
  pdfi::ResScope looped;
  pdfm::collect_inherited_resources(page, looped);
  EXPECT_EQ(looped.font.size(), 2u);
}
