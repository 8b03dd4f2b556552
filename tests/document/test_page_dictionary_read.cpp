// A page whose dictionary lists thousands of annotations is read by QPDF in one piece the first
// time it is drawn: the drawings on workers (a page's raster, a thumbnail, an exported page) and
// the annotations, fonts, document info and forms reports read it first with the document let go and in parts, a
// waiting locker let in between them, and draw what one uninterrupted read would.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "doc_pdf.h"
#include "document/document.h"
#include "pdf/model/doc.h"
#include "pdf/model/page_dict_aside.h"
#include "platform/gfx/image.h"
#include "platform/gfx/surface.h"

namespace {

constexpr int kLinks = 6000;

// One page: a blue square drawn by its content, then `kLinks` links without appearance and a
// red square annotation with one, last in /Annots, so the page's raster shows whether the whole
// array was read. The document has a form (of no fields), whose reader looks for widgets the
// pages alone list.
std::string many_links_pdf() {
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "",
      testpdf::stream_obj("", "0 0 1 rg 100 500 200 200 re f\n"),
      testpdf::stream_obj("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "1 0 0 rg 0 0 100 100 re f\n"),
      "<< /Type /Annot /Subtype /Square /Rect [300 100 400 200] /AP << /N 5 0 R >> >>",
  };
  std::string annots;
  for (int i = 0; i < kLinks; ++i) {
    const int x = 20 + (i % 50) * 10, y = 300 + (i / 50) % 100;
    objs.push_back("<< /Type /Annot /Subtype /Link /Rect [" + std::to_string(x) + " " + std::to_string(y) + " " +
                   std::to_string(x + 8) + " " + std::to_string(y + 8) + "] /Border [0 0 0] >>");
    annots += std::to_string(objs.size()) + " 0 R ";
  }
  objs[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> /Contents 4 0 R /Annots [" +
            annots + "6 0 R] >>";
  return testpdf::make_pdf(objs);
}

std::unique_ptr<velo::Document> open_links(bool read_aside) {
  auto doc = doctest_pdf::open_bytes(many_links_pdf());
  if (doc && !read_aside) doc->withPdfDoc([](pdfm::Doc& d) { d.aside_dictionary_bytes = SIZE_MAX; });
  return doc;
}

bool dictionary_read(velo::Document& doc) {
  bool read = false;
  doc.withPdfDoc([&](pdfm::Doc& d) { read = d.page(0).dictionary_read; });
  return read;
}

struct Drawing {
  const char* name;
  std::function<std::vector<std::uint8_t>(velo::Document&)> draw;  // empty: nothing drawn
};

std::vector<std::uint8_t> pixels(const gfx::ImagePtr& image) {
  return image ? image->read_rgba() : std::vector<std::uint8_t>();
}

const std::vector<Drawing>& drawings() {
  static const std::vector<Drawing> all{
      {"a page's raster", [](velo::Document& doc) { return pixels(doc.pagePictureCallback()(0, 1)); }},
      {"a thumbnail", [](velo::Document& doc) { return pixels(doc.pageThumbnailImage(0, 200)); }},
      {"an exported page",
       [](velo::Document& doc) {
         const auto surface = doc.renderPageRaster(0, 72);
         return surface ? pixels(surface->snapshot()) : std::vector<std::uint8_t>();
       }},
      {"the annotations report",
       [](velo::Document& doc) {
         const std::string list = doc.annotationsJSONLettingLockersIn();
         return std::vector<std::uint8_t>(list.begin(), list.end());
       }},
      {"the fonts report",
       [](velo::Document& doc) {
         const std::atomic<bool> stop{false};
         const std::string report = doc.fontsJSONPageByPage(stop, nullptr, {}).value_or(std::string());
         return std::vector<std::uint8_t>(report.begin(), report.end());
       }},
      {"the document info report",
       [](velo::Document& doc) {
         const std::atomic<bool> stop{false};
         const std::string report = doc.documentInfoJSONLettingLockersIn(stop, nullptr).value_or(std::string());
         return std::vector<std::uint8_t>(report.begin(), report.end());
       }},
      {"the forms report",
       [](velo::Document& doc) {
         const std::atomic<bool> stop{false};
         const std::string report = doc.formsJSONLettingLockersIn(stop).value_or(std::string());
         return std::vector<std::uint8_t>(report.begin(), report.end());
       }},
  };
  return all;
}

}  // namespace

TEST(PageDictionaryRead, TheTextIsScannedWithTheDocumentLetGo) {
  for (const Drawing& d : drawings()) {
    SCOPED_TRACE(d.name);
    std::vector<std::uint8_t> whole;
    {
      auto doc = open_links(false);
      whole = d.draw(*doc);
    }
    ASSERT_FALSE(whole.empty());
    auto doc = open_links(true);
    bool reading = false, let_in = false;
    velo::Document::setPageReadHook([&] {
      reading = true;
      std::unique_lock<std::mutex> lock(doc->mutex(), std::try_to_lock);
      let_in = lock.owns_lock();
    });
    const std::vector<std::uint8_t> drawn = d.draw(*doc);
    velo::Document::setPageReadHook(nullptr);
    EXPECT_TRUE(reading) << "the page's dictionary was not read aside";
    EXPECT_TRUE(let_in) << "the locker waited for the page dictionary's scan";
    EXPECT_TRUE(dictionary_read(*doc));
    EXPECT_TRUE(drawn == whole) << "the page drawn from the dictionary read aside differs";
  }
}

// Held at the first safe point, which comes between the parts of the dictionary: the locker
// finds the page not yet given it; a read meanwhile changes nothing drawn, an edit meanwhile
// ends the read with nothing put in place, and the page is then drawn as edited.
TEST(PageDictionaryRead, AWaitingLockerGetsInBetweenItsPartsAndAnEditLeavesNoHalfRead) {
  for (const Drawing& d : drawings()) {
    for (const bool edit : {false, true}) {
      SCOPED_TRACE(std::string(d.name) + (edit ? ", an edit meanwhile" : ", a read meanwhile"));
      std::vector<std::uint8_t> expected;
      {
        auto doc = open_links(false);
        if (edit) {
          ASSERT_TRUE(doc->rotatePages({0}, 90));
        }
        expected = d.draw(*doc);
      }
      ASSERT_FALSE(expected.empty());
      auto doc = open_links(true);
      bool read_when_let_in = true;
      std::vector<std::uint8_t> drawn;
      const doctest_pdf::Overtaking met = doctest_pdf::overtake(
          *doc, [&] { drawn = d.draw(*doc); },
          [&] {
            // The edit is the locker let in itself: one let in after a read would land wherever
            // the worker then stands, maybe after its drawing was made.
            if (edit) {
              EXPECT_TRUE(doc->rotatePages({0}, 90));
            } else {
              read_when_let_in = dictionary_read(*doc);
            }
          });
      ASSERT_TRUE(met.held) << "no safe point";
      if (!edit) {
        EXPECT_FALSE(read_when_let_in) << "the locker got in only after the page's dictionary was read";
      }
      if (edit && drawn.empty()) {
        // Ended by the edit (a page's raster is asked for again): nothing half read is kept.
        EXPECT_FALSE(dictionary_read(*doc));
        drawn = d.draw(*doc);
      }
      EXPECT_TRUE(dictionary_read(*doc));
      EXPECT_TRUE(drawn == expected) << "the page differs from one drawn without the read in parts";
    }
  }
}

// The parts are what the draw lets a locker in between: a page of `kLinks` references asks
// the safe point once for each part before its first operator.
TEST(PageDictionaryRead, TheDictionaryIsMadeInPartsOfBoundedSize) {
  auto doc = open_links(true);
  pdfm::PageDictionaryText text;
  int asked = 0;
  bool installed = false;
  doc->withPdfDoc([&](pdfm::Doc& d) {
    ASSERT_TRUE(pdfm::page_dictionary_text(d, 0, &text));
    ASSERT_TRUE(pdfm::scan_page_dictionary(&text));
    ASSERT_EQ(text.references.count("/Annots"), 1u);
    EXPECT_EQ(text.references.at("/Annots").size(), std::size_t(kLinks + 1));
    installed = pdfm::install_page_dictionary(d, text, [&] { return ++asked > 0; });
    EXPECT_EQ(d.page(0).handle.getKey("/Annots").getArrayNItems(), kLinks + 1);
    EXPECT_EQ(d.page(0).handle.getKey("/Contents").getObjectID(), 4);
  });
  EXPECT_TRUE(installed);
  EXPECT_EQ(asked, int((kLinks + 1) / pdfm::kPageDictionaryPart) + 1);
  // Ended at its first part: the page keeps no dictionary of its own, QPDF reads it.
  auto other = open_links(true);
  other->withPdfDoc([&](pdfm::Doc& d) {
    pdfm::PageDictionaryText t;
    ASSERT_TRUE(pdfm::page_dictionary_text(d, 0, &t));
    ASSERT_TRUE(pdfm::scan_page_dictionary(&t));
    EXPECT_FALSE(pdfm::install_page_dictionary(d, t, [] { return false; }));
    EXPECT_FALSE(d.page(0).dictionary_read);
    EXPECT_EQ(d.page(0).handle.getKey("/Annots").getArrayNItems(), kLinks + 1);
  });
}
