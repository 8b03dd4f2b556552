// A one-page PDF holding one annotation of each family the readers know, built in memory, and
// helpers to open it and mint session annotations by hand.
#pragma once

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "common/pdf_builder.h"
#include "pdf/model/doc.h"

namespace annotfix {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Objects: 1 catalog, 2 pages, 3 page, 4 content, then the annotations below.
//  5 note "Alice" with popup 6      7 note without popup        8 square with appearance 9
// 10 text box with appearance 11   12 highlight                 13 ink
// 14 sound with stream 15          16 stamp                     17 link
// 18 text box with /DA "9 Tf 0 g"  and a direct square inside /Annots (a 5-number /Rect).
inline std::string families_pdf() {
  const std::string square_ap = "q 1 0 0 RG 3 w 101.5 101.5 97 47 re S Q";
  const std::string text_ap = "BT /F1 12 Tf 2 Tr 0 0 1 RG 0 0 Td (hello) Tj ET";
  std::string samples(100, 'x');
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 612 792 ] /Resources << >> /Contents 4 0 R "
      "/Annots [ 5 0 R 6 0 R 7 0 R 8 0 R 10 0 R 12 0 R 13 0 R 14 0 R 16 0 R 17 0 R 18 0 R "
      "<< /Type /Annot /Subtype /Square /Rect [ 1 2 3 4 5 ] >> ] >>",
      testpdf::stream_obj("", "0 0 m 10 10 l S"),
      "<< /Type /Annot /Subtype /Text /Rect [ 10 10 30 30 ] /T (Alice) /Contents <FEFF00480069> /M (D:20200101) "
      "/Open true /Popup 6 0 R /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Popup /Parent 5 0 R /Rect [ 30 30 130 90 ] >>",
      "<< /Type /Annot /Subtype /Text /Rect [ 40 40 60 60 ] /Open 1 >>",
      "<< /Type /Annot /Subtype /Square /Rect [ 100 100 200 150 ] /C [ 1 0 0 ] /BS << /W 3 /D [ 3 2 ] >> "
      "/IC [ 0 1 0 ] /CA 0.5 /AP << /N 9 0 R >> >>",
      testpdf::stream_obj("/Type /XObject /Subtype /Form /BBox [ 100 100 200 150 ]", square_ap),
      "<< /Type /Annot /Subtype /FreeText /Rect [ 300 300 400 340 ] /Contents (hello) /DA (/Helv 0 Tf 1 0 0 rg) "
      "/Q 2.7 /AP << /N 11 0 R >> >>",
      testpdf::stream_obj("/Type /XObject /Subtype /Form /BBox [ 300 300 400 340 ] /Resources << /Font << /F1 << "
                          "/Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>",
                          text_ap),
      "<< /Type /Annot /Subtype /Highlight /Rect [ 99 499 201 521 ] /C [ 1 1 0 ] "
      "/QuadPoints [ 100 520 200 520 100 500 200 500 ] >>",
      "<< /Type /Annot /Subtype /Ink /Rect [ 0 0 10 10 ] /InkList [ [ 1 2 3 4 ] [ 1 2 3 ] [ 1 2 (a) 4 ] ] >>",
      "<< /Type /Annot /Subtype /Sound /Rect [ 5 5 25 25 ] /T (Bob) /Sound 15 0 R >>",
      testpdf::stream_obj("/Type /Sound /R 8000 /C 2 /B 16 /E /Signed", samples),
      "<< /Type /Annot /Subtype /Stamp /Rect [ 0 0 (x) 10 ] /Name /Approved /Contents (ok) >>",
      "<< /Type /Annot /Subtype /Link /Rect [ 0 0 10 10 ] >>",
      "<< /Type /Annot /Subtype /FreeText /Rect [ 0 0 50 20 ] /DA (/Helv 9 Tf 0 g) /Q -1 >>",
  };
  return testpdf::make_pdf(objs);
}

inline void open_bytes(pdfm::Doc& doc, std::string bytes) {
  pdfm::OpenResult r;
  doc.open(&r, std::move(bytes), "");
  ASSERT_TRUE(r.ok) << r.message;
}

// Mints `text` and, when `listed`, makes it alive and puts it on page `page`'s list in one step.
inline int mint_live(pdfm::Doc& doc, const std::string& text, bool listed, int page = 0, std::string stream = "",
                     bool is_stream = false) {
  const int i = doc.mint_object(text, std::move(stream), is_stream);
  pdfm::JournalStep step;
  step.label = "mint";
  pdfm::JournalEntry live;
  live.kind = pdfm::JournalEntry::MintedLive;
  live.mint_index = i;
  step.entries.push_back(live);
  if (listed) {
    pdfm::JournalEntry add;
    add.kind = pdfm::JournalEntry::AnnotListAdd;
    add.annot_page = page;
    add.annot_minted = i;
    step.entries.push_back(add);
  }
  doc.journal().commit(doc, std::move(step));
  return i;
}

inline int next_number(const pdfm::Doc& doc) {
  return doc.base_object_count + static_cast<int>(doc.model.minted.size()) + 1;
}

}  // namespace annotfix
