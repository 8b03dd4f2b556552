// The steps that read every page (the annotation list, a find, the signing spots) read page
// dictionaries through the document's walk reader and build no page's resource maps: checked
// against the same reads made page by page through the document's own QPDF, over corpus files
// that exercise object streams, broken cross-reference data, indirect /Annots arrays and
// inherited resources.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/corpus.h"
#include "common/shell.h"
#include "doc_pdf.h"
#include "document/document.h"
#include "document/find_text.h"
#include "document/signature_spots.h"
#include "edit/annotations/page_marks.h"
#include "pdf/model/doc.h"
#include "pdf/model/segment.h"
#include "pdf/model/segment_context.h"
#include "pdf/model/walk_reader.h"

namespace {

std::unique_ptr<velo::Document> open_corpus(const std::string& sub) {
  velo::Error e;
  return velo::Document::initWithBytes(doctest_pdf::read_file(testcorpus::corpus_path(sub)), &e);
}

// The annotation list as each page's own list reads it, without a walk reader.
std::string page_by_page(velo::Document& doc) {
  std::string out = "[";
  for (std::size_t i = 0; i < doc.engineDocument()->model.page_order.size(); ++i) {
    const std::string page = doc.pageAnnotationsJSON(std::int64_t(i));
    if (page.size() > 2) out += (out.size() > 1 ? "," : "") + page.substr(1, page.size() - 2);
  }
  return out + "]";
}

// Files whose pages, annotations and resources are read in different ways, and what the walk
// reader should do with them: `served` when the pages are plain objects of a sound file (others
// may be read either way, and list the same).
struct Case {
  const char* file;
  bool served;
};

const Case kCases[] = {
    {"pdfjs/annotation-square-circle.pdf", true},
    {"pdfjs/annotation-line.pdf", true},
    {"pdfjs/annotation-text-widget.pdf", true},
    {"pdfjs/tracemonkey_annotation_on_page_8.pdf", true},
    {"pdfjs/extract_link.pdf", true},
    {"qpdf/annotations-rotated-180.pdf", true},
    {"qpdf/appearances-11.pdf", true},
    {"qpdf/11-pages.pdf", true},
    // Damaged files, an encrypted one, and pages in object streams.
    {"qpdf/bad12.pdf", false},
    {"qpdf/bad16.pdf", false},
    {"qpdf/append-xref-loop.pdf", false},
    {"qpdf/V4.pdf", false},
    {"qpdf/compress-objstm-xref-qdf.pdf", false},
    {"qpdf/annotations-no-acroform-with-p.pdf", false},
};

TEST(WalkReads, AnnotationListEqualsPageByPageReading) {
  VELO_REQUIRE_CORPUS();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    auto walked = open_corpus(c.file);
    auto paged = open_corpus(c.file);
    ASSERT_TRUE(walked && paged);
    const std::string expected = page_by_page(*paged);
    EXPECT_EQ(walked->annotationsJSON(), expected);
    const pdfm::WalkReader& reader = walked->engineDocument()->walk_reader;
    if (c.served) {
      EXPECT_GT(reader.total_served(), 0u);
      EXPECT_EQ(reader.passed_on(), 0u) << "a page dictionary was left with the document's QPDF";
    }
    // The list made, its reader is gone; a second list reads the same.
    EXPECT_EQ(reader.qpdf(), nullptr);
    EXPECT_EQ(walked->annotationsJSON(), expected);

    // The watermark count over every page, against each page's stored watermarks read alone.
    auto counted = open_corpus(c.file);
    ASSERT_TRUE(counted);
    std::int64_t stored = 0;
    pdfm::Doc& pd = *paged->engineDocument();
    for (std::size_t p = 0; p < pd.model.pages.size(); ++p)
      stored += std::int64_t(pdfm::page_watermark_objects(pd, int(p)).size());
    EXPECT_EQ(counted->watermarkCount(), stored);
    if (c.served) {
      EXPECT_EQ(counted->engineDocument()->walk_reader.passed_on(), 0u);
    }
  }
}

// Overrides of the file's objects apply to what the walk reads: a note edited since opening
// is listed as edited.
TEST(WalkReads, EditedAnnotationListedAsEdited) {
  VELO_REQUIRE_CORPUS();
  auto doc = open_corpus("pdfjs/annotation-text-without-popup.pdf");
  ASSERT_TRUE(doc);
  const std::string before = doc->pageAnnotationsJSON(0);
  const std::size_t at = before.find("\"objNum\":");
  ASSERT_NE(at, std::string::npos);
  const std::int64_t obj = std::stoll(before.substr(at + 9));
  ASSERT_TRUE(doc->editNote(0, obj, "walked over", false));
  const std::string all = doc->annotationsJSON();
  EXPECT_NE(all.find("walked over"), std::string::npos) << all;
  EXPECT_EQ(all, page_by_page(*doc));
}

// A find over every page and the signing spots of every page find what they found when every
// page's resource maps were built first (as the records kept them before), and leave none built.
TEST(WalkReads, FindAndSpotsKeepNoPageMaps) {
  VELO_REQUIRE_CORPUS();
  for (const char* file : {"pdfjs/tracemonkey.pdf", "qpdf/11-pages.pdf", "pdfjs/annotation-text-widget.pdf"}) {
    SCOPED_TRACE(file);
    auto fresh = open_corpus(file);
    auto built = open_corpus(file);
    ASSERT_TRUE(fresh && built);
    for (pdfm::PageRec& rec : built->engineDocument()->model.pages) (void)rec.resources();
    for (const char* query : {"the", "trace", "Page"}) {
      const std::vector<velo::TextHit> a = velo::find_text(*fresh, query, std::nullopt, false, false);
      const std::vector<velo::TextHit> b = velo::find_text(*built, query, std::nullopt, false, false);
      ASSERT_EQ(a.size(), b.size()) << query;
      for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].page, b[i].page);
        EXPECT_EQ(a[i].first_glyph, b[i].first_glyph);
        EXPECT_EQ(a[i].text, b[i].text);
      }
    }
    pdfm::Doc& fd = *fresh->engineDocument();
    pdfm::Doc& bd = *built->engineDocument();
    for (std::size_t p = 0; p < fd.model.pages.size(); ++p) {
      const velo::PageSpots s1 = velo::detect_signature_spots(fd, int(p), nullptr);
      const velo::PageSpots s2 = velo::detect_signature_spots(bd, int(p), nullptr);
      ASSERT_EQ(s1.spots.size(), s2.spots.size()) << "page " << p;
    }
    for (const pdfm::PageRec& rec : fd.model.pages) EXPECT_FALSE(rec.resource_scope.read());
    EXPECT_EQ(fd.walk_reader.passed_on(), 0u);
    EXPECT_GT(fd.walk_reader.total_served(), 0u);
  }
}

// The document information reports (the report, its inks, the fonts worker's list) as they read
// every page through the walk reader, against the same reports over the document `built`, whose
// every page's resource maps were built first (the record's reading); the walk leaves no page's
// maps built and the reader let go.
// Pages whose maps an edit built (it added to them) are read from their records, and stay built;
// every other page of the file, edited document or not, is served by the walk reader.
void expect_info_reports_as_built(velo::Document& walked, velo::Document& built, bool served) {
  for (pdfm::PageRec& rec : built.engineDocument()->model.pages) (void)rec.resources();
  const pdfm::Doc& wd = *walked.engineDocument();
  std::vector<bool> built_before;
  std::uint64_t file_pages = 0;
  for (const pdfm::PageRec& rec : wd.model.pages) {
    built_before.push_back(rec.resource_scope.read());
    if (!rec.tombstone && !rec.added_since_open && !rec.resource_scope.read()) ++file_pages;
  }
  const std::uint64_t served_before = wd.walk_reader.total_served();
  const std::atomic<bool> go{false};
  std::int64_t at = -1;
  std::uint64_t fonts_at = 0;
  EXPECT_EQ(walked.documentInfoJSONLettingLockersIn(go, &at), built.documentInfoJSON());
  const std::uint64_t served_by_report = wd.walk_reader.total_served() - served_before;
  EXPECT_EQ(walked.documentInfoJSON(), built.documentInfoJSON());
  EXPECT_EQ(walked.documentInksJSONLettingLockersIn(go, &at), built.documentInksJSON());
  EXPECT_EQ(walked.fontsJSONPageByPage(go, &fonts_at, {}), built.fontsJSON());
  for (std::size_t p = 0; p < wd.model.pages.size(); ++p)
    EXPECT_EQ(wd.model.pages[p].resource_scope.read(), bool(built_before[p])) << "page " << p << "'s maps";
  EXPECT_EQ(wd.walk_reader.qpdf(), nullptr) << "the walk reader outlived the reports";
  if (served) {
    EXPECT_GE(served_by_report, file_pages) << "a page of the file was read from the document's QPDF";
    EXPECT_EQ(wd.walk_reader.passed_on(), 0u) << "a page dictionary was left with the document's QPDF";
  }
}

TEST(WalkReads, InfoReportsEqualRecordReadingAndKeepNoPageMaps) {
  VELO_REQUIRE_CORPUS();
  std::vector<Case> cases(std::begin(kCases), std::end(kCases));
  // Fonts without their programs, fonts in forms, images.
  cases.insert(cases.end(), {{"pdfjs/tracemonkey.pdf", true},
                             {"pdfjs/basicapi.pdf", true},
                             {"qpdf/shared-font-xobject-split-2.pdf", true},
                             {"pdfjs/bug1708041.pdf", false}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto walked = open_corpus(c.file);
    auto built = open_corpus(c.file);
    ASSERT_TRUE(walked && built);
    expect_info_reports_as_built(*walked, *built, c.served);
  }
}

// Edits made alike to two copies of a file: the pages they leave alone read from the file, the
// others (turned ones too) from their records.
struct Edit {
  const char* name;
  const char* file;
  std::function<bool(velo::Document&)> apply;
};

std::vector<Edit> edits_of_every_kind() {
  return {
      {"turned", "pdfjs/tracemonkey.pdf", [](velo::Document& d) { return d.rotatePages({0, 3}, 90); }},
      {"cropped", "pdfjs/tracemonkey.pdf", [](velo::Document& d) { return d.cropPages({2}, 20, 10, 30, 0); }},
      {"pages added and deleted", "pdfjs/tracemonkey.pdf",
       [](velo::Document& d) {
         return d.addPage(1, 300, 400) && d.duplicatePages({4}) && d.deletePages({2, 7}) && d.rotatePages({5}, 180);
       }},
      {"pages inserted from a file", "pdfjs/tracemonkey.pdf",
       [](velo::Document& d) {
         velo::Error e;
         return d.insertPages(doctest_pdf::read_file(testcorpus::corpus_path("qpdf/11-pages.pdf")), "",
                              std::vector<std::int64_t>{2, 5}, 3, nullptr, &e);
       }},
      {"annotation added", "pdfjs/tracemonkey.pdf",
       [](velo::Document& d) { return d.addSquareOnPage(6, 50, 50, 200, 120, 1, 0, 0, 2) >= 0; }},
      {"note edited", "pdfjs/annotation-text-without-popup.pdf",
       [](velo::Document& d) {
         const std::string before = d.pageAnnotationsJSON(0);
         const std::size_t at = before.find("\"objNum\":");
         return at != std::string::npos && d.editNote(0, std::stoll(before.substr(at + 9)), "edited", false);
       }},
      // Drawn into the pages' content: their resources gain a font and a graphics state, and
      // they are read from their records.
      {"watermark added", "qpdf/11-pages.pdf",
       [](velo::Document& d) { return d.addWatermark(2, 4, 0, "DRAFT", 1, 45, 0.5, 6, 0, 0, 0, 48, 1, 0, 0).ok; }},
  };
}

// The edit's file opened twice and edited the same way: one to read as walks do, one as records do.
void open_edited_twice(const Edit& edit, std::unique_ptr<velo::Document>* walked,
                       std::unique_ptr<velo::Document>* built) {
  *walked = open_corpus(edit.file);
  *built = open_corpus(edit.file);
  ASSERT_TRUE(*walked && *built);
  ASSERT_TRUE(edit.apply(**walked));
  ASSERT_TRUE(edit.apply(**built));
}

// Edited documents: the reports read the pages the edits left alone from the file and the others
// from their records, and say what the same reports say over the document's own reading (every
// page's maps built), edits and all.
TEST(WalkReads, InfoReportsOnEditedDocumentsEqualRecordReading) {
  VELO_REQUIRE_CORPUS();
  for (const Edit& edit : edits_of_every_kind()) {
    SCOPED_TRACE(edit.name);
    std::unique_ptr<velo::Document> walked, built;
    ASSERT_NO_FATAL_FAILURE(open_edited_twice(edit, &walked, &built));
    ASSERT_NE(walked->engineDocument()->edit_generation(), 0u);
    expect_info_reports_as_built(*walked, *built, true);
  }
}

// A find over every page of an edited document finds what it finds over the document's own
// reading (the watermark's word on the pages it was drawn on too), reads the pages' text through
// the walk reader, and leaves no page's maps built that the edits did not build.
TEST(WalkReads, FindOnEditedDocumentsEqualsRecordReading) {
  VELO_REQUIRE_CORPUS();
  for (const Edit& edit : edits_of_every_kind()) {
    SCOPED_TRACE(edit.name);
    std::unique_ptr<velo::Document> walked, built;
    ASSERT_NO_FATAL_FAILURE(open_edited_twice(edit, &walked, &built));
    for (pdfm::PageRec& rec : built->engineDocument()->model.pages) (void)rec.resources();
    const pdfm::Doc& wd = *walked->engineDocument();
    std::vector<bool> built_before;
    for (const pdfm::PageRec& rec : wd.model.pages) built_before.push_back(rec.resource_scope.read());
    const std::uint64_t served_before = wd.walk_reader.total_served();
    for (const char* query : {"the", "DRAFT", "Page", "trace"}) {
      SCOPED_TRACE(query);
      const std::vector<velo::TextHit> a = velo::find_text(*walked, query, std::nullopt, false, false);
      const std::vector<velo::TextHit> b = velo::find_text(*built, query, std::nullopt, false, false);
      ASSERT_EQ(a.size(), b.size());
      for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].page, b[i].page);
        EXPECT_EQ(a[i].first_glyph, b[i].first_glyph);
        EXPECT_EQ(a[i].glyph_count, b[i].glyph_count);
        EXPECT_EQ(a[i].text, b[i].text);
      }
      if (std::string(edit.name) == "watermark added" && std::string(query) == "DRAFT") {
        EXPECT_EQ(a.size(), 3u);
      }
    }
    for (std::size_t p = 0; p < wd.model.pages.size(); ++p)
      EXPECT_EQ(wd.model.pages[p].resource_scope.read(), bool(built_before[p])) << "page " << p << "'s maps";
    EXPECT_GT(wd.walk_reader.total_served(), served_before);
    EXPECT_EQ(wd.walk_reader.passed_on(), 0u);
    EXPECT_EQ(wd.walk_reader.qpdf(), nullptr) << "the walk reader outlived the find";
  }
}

// Resources inherited from two levels of the page tree (fonts from both, an image from the
// nearer) are read through the walk reader as the record reads them.
TEST(WalkReads, InfoReportsReadInheritedResources) {
  const std::string image = doctest_pdf::stream_obj(
      "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "A");
  const std::string bytes = doctest_pdf::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 2 /Resources << /Font << /F2 << /Type /Font /Subtype /Type1 "
      "/BaseFont /Courier >> >> >> >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 6 0 R] /Count 2 /Resources << /Font << /F1 << /Type /Font "
      "/Subtype /Type1 /BaseFont /Times-Roman >> >> /XObject << /Im1 8 0 R >> >> >>",
      "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>",
      doctest_pdf::stream_obj("", "BT /F1 12 Tf 72 700 Td (one) Tj /F2 12 Tf (two) Tj ET q 10 0 0 10 0 0 cm /Im1 Do Q"),
      "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F3 << /Type /Font "
      "/Subtype /Type1 /BaseFont /Helvetica >> >> >> /Contents 7 0 R >>",
      doctest_pdf::stream_obj("", "BT /F3 12 Tf 72 700 Td (three) Tj ET"),
      image,
  });
  auto walked = doctest_pdf::open_bytes(bytes);
  auto built = doctest_pdf::open_bytes(bytes);
  ASSERT_TRUE(walked && built);
  const std::string info = walked->documentInfoJSON();
  for (const char* font : {"Times-Roman", "Courier", "Helvetica"}) EXPECT_NE(info.find(font), std::string::npos) << font;
  walked->engineDocument()->end_walk_reads();
  auto fresh = doctest_pdf::open_bytes(bytes);
  ASSERT_TRUE(fresh);
  expect_info_reports_as_built(*fresh, *built, true);
}

}  // namespace

namespace {

// The counts over every page (signing spots, watermarks, redaction marks) read each page's text
// as a find does: through the walk reader, leaving no page dictionary with the document's QPDF
// and no page's resource maps built, and count what they count when every page's maps were built
// first. The watermark count is made first, so that what the walk reader serves afterwards is
// the pages' text alone (files of more than one page: the reader counts a page asked for twice
// in a row once).
TEST(WalkReads, CountsWalkKeepsNoPageMaps) {
  VELO_REQUIRE_CORPUS();
  for (const char* file : {"pdfjs/tracemonkey.pdf", "qpdf/11-pages.pdf", "pdfjs/tracemonkey_annotation_on_page_8.pdf"}) {
    SCOPED_TRACE(file);
    auto fresh = open_corpus(file);
    auto built = open_corpus(file);
    ASSERT_TRUE(fresh && built);
    for (pdfm::PageRec& rec : built->engineDocument()->model.pages) (void)rec.resources();
    const auto summed = [](velo::Document& doc) {
      velo::Document::MarkTallies t = doc.markTallies({});
      for (int attempt = 0; !t.current && attempt < 3; ++attempt) {
        doc.waitForTallies();
        t = doc.markTallies({});
      }
      EXPECT_TRUE(t.current);
      return std::vector<std::int64_t>{t.signingSpots, t.watermarks, t.redactionMarks};
    };
    const pdfm::Doc& fd = *fresh->engineDocument();
    (void)fresh->watermarkCount();
    const std::uint64_t before = fd.walk_reader.total_served();
    EXPECT_EQ(summed(*fresh), summed(*built));
    for (std::size_t p = 0; p < fd.model.pages.size(); ++p)
      EXPECT_FALSE(fd.model.pages[p].resource_scope.read()) << "page " << p << "'s maps were left built";
    EXPECT_EQ(fd.walk_reader.passed_on(), 0u);
    EXPECT_GE(fd.walk_reader.total_served() - before, fd.model.pages.size())
        << "a page's text was read from the document's QPDF";
    // The counts summed, the reader and the objects it read are gone with the walk.
    EXPECT_EQ(fd.walk_reader.qpdf(), nullptr);
  }
}


// What a page's segmentation read of its resources: each segment's kind, operators, name, box and
// the state its colour spaces and graphics states set, and the XObjects it could not tell.
std::string segmented(pdfm::Doc& doc, int page, const pdfc::SegmentContext& ctx) {
  const pdfc::Segmentation s = pdfc::segment(doc.model.pages[std::size_t(page)].content, ctx);
  std::string out = "unresolved " + std::to_string(s.unresolved_xobjects) + "\n";
  for (const pdfc::Segment& g : s.segments) {
    char line[256];
    std::snprintf(line, sizeof line, "%d %d-%d %s box %d %.3f %.3f %.3f %.3f alpha %.3f %.3f %s width %.3f\n",
                  int(g.kind), g.first_op, g.end_op, g.name.c_str(), g.has_bbox, g.bbox[0], g.bbox[1], g.bbox[2],
                  g.bbox[3], g.state.fill_alpha, g.state.stroke_alpha, g.state.blend_mode.c_str(), g.state.line_width);
    out += line;
  }
  return out;
}

// The context with its resource lookups noted in `asked`.
pdfc::SegmentContext noting(pdfc::SegmentContext ctx, bool* asked) {
  ctx.xobject = [f = ctx.xobject, asked](const std::string& name) {
    *asked = true;
    return f(name);
  };
  ctx.colour_space = [f = ctx.colour_space, asked](const std::string& name, pdfc::CsSpace* kind, int32_t* n) {
    *asked = true;
    f(name, kind, n);
  };
  ctx.ext_gstate = [f = ctx.ext_gstate, asked](const std::string& name, double* ca, double* CA, std::string* bm) {
    *asked = true;
    f(name, ca, CA, bm);
  };
  ctx.line_style = [f = ctx.line_style, asked](const std::string& name, pdfc::GStateSnapshot* state) {
    *asked = true;
    f(name, state);
  };
  return ctx;
}

// A segmentation in a walk over every page (the counts' and a find's reading of each page's text)
// reads the page's resources through the walk reader, as the text itself is read: the same
// segments as through the record, no page's maps built, every page served by the walk reader and
// none passed to the document's QPDF, which otherwise kept every page's dictionary for as long as
// the document stayed open. Its reader renewed every other page, and a context made in one walk
// read and asked again after it ended, read as the record reads.
TEST(WalkReads, SegmentationInAWalkReadsThroughTheWalkReader) {
  VELO_REQUIRE_CORPUS();
  std::size_t xobjects = 0;
  for (const char* file : {"pdfjs/tracemonkey.pdf", "pdfjs/tracemonkey_annotation_on_page_8.pdf",
                           "qpdf/nested-form-xobjects.pdf", "qpdf/shared-form-images-xobject.pdf",
                           "qpdf/inline-image-colorspace-lookup-out.pdf"}) {
    for (const std::size_t renew : {std::size_t(0), std::size_t(2)}) {
      SCOPED_TRACE(std::string(file) + (renew ? ", renewed every other page" : ""));
      auto fresh = open_corpus(file);
      auto built = open_corpus(file);
      ASSERT_TRUE(fresh && built);
      pdfm::Doc& fd = *fresh->engineDocument();
      pdfm::Doc& bd = *built->engineDocument();
      if (renew) fd.walk_reader.renew_every(renew);
      ASSERT_EQ(fd.model.pages.size(), bd.model.pages.size());
      ASSERT_GT(fd.model.pages.size(), 0u);
      std::vector<std::string> by_record;
      std::size_t asking = 0;  // pages whose segmentation looks a resource up
      for (int p = 0; p < int(bd.model.pages.size()); ++p) {
        ASSERT_TRUE(bd.parse_page(p, nullptr));
        ASSERT_TRUE(fd.parse_page(p, nullptr));
        (void)bd.model.pages[std::size_t(p)].resources();
        bool asked = false;
        by_record.push_back(segmented(bd, p, noting(pdfw::make_segment_context(bd, p), &asked)));
        asking += asked;
        for (const pdfc::Segment& g :
             pdfc::segment(bd.model.pages[std::size_t(p)].content, pdfw::make_segment_context(bd, p)).segments)
          xobjects += g.kind == pdfc::SegmentKind::ImageXObject || g.kind == pdfc::SegmentKind::FormRef;
      }
      const std::uint64_t served = fd.walk_reader.total_served();
      std::optional<pdfc::SegmentContext> kept;
      {
        std::optional<pdfm::WalkRead> walking(std::in_place, fd);
        for (int p = 0; p < int(fd.model.pages.size()); ++p) {
          // A walk read of its own for each page after the first half, as a find on a worker
          // takes one at every hold of the document.
          if (p == int(fd.model.pages.size()) / 2) walking.emplace(fd);
          const pdfc::SegmentContext ctx = pdfw::make_segment_context(fd, p);
          EXPECT_EQ(segmented(fd, p, ctx), by_record[std::size_t(p)]) << "page " << p;
          if (p == 0) kept = ctx;
        }
      }
      for (const pdfm::PageRec& rec : fd.model.pages) EXPECT_FALSE(rec.resource_scope.read());
      EXPECT_EQ(fd.walk_reader.passed_on(), 0u);
      EXPECT_GT(asking, 0u);
      EXPECT_GE(fd.walk_reader.total_served() - served, asking)
          << "a page's resources were read from the document's QPDF";
      // The walk over, its readers may be gone: the first page's context, asked again, reads anew.
      fd.end_walk_reads();
      ASSERT_TRUE(kept);
      EXPECT_EQ(segmented(fd, 0, *kept), by_record[0]);
    }
  }
  EXPECT_GT(xobjects, 0u) << "no page of the files draws an XObject";
}

}  // namespace

namespace {

// Hits as their places and texts, to compare hit for hit.
std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::string>> places(
    const std::vector<velo::TextHit>& hits) {
  std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::string>> out;
  for (const velo::TextHit& h : hits) out.emplace_back(h.page, h.first_glyph, h.glyph_count, h.text);
  return out;
}

}  // namespace

// A find whose walk reader is made again every few pages finds, hit for hit, what the find finds
// over the document's own reading (every page's maps built first): a word on no page, on one, on
// every page and so on both sides of each renewal; the readers are made again as it goes and all
// let go at its end.
TEST(WalkReads, AFindAcrossRenewalsEqualsRecordReading) {
  VELO_REQUIRE_CORPUS();
  auto walked = open_corpus("pdfjs/tracemonkey.pdf");
  auto built = open_corpus("pdfjs/tracemonkey.pdf");
  ASSERT_TRUE(walked && built);
  for (pdfm::PageRec& rec : built->engineDocument()->model.pages) (void)rec.resources();
  pdfm::Doc& wd = *walked->engineDocument();
  const std::size_t pages = wd.model.pages.size();
  ASSERT_EQ(pages, 14u);
  for (const std::size_t every : {std::size_t(1), std::size_t(3), std::size_t(5)}) {
    wd.walk_reader.renew_every(every);
    for (const char* query : {"qqqzzz", "Acknowledgments", "the", "trace tree", "JavaScript"}) {
      SCOPED_TRACE(std::string(query) + ", a reader every " + std::to_string(every) + " pages");
      const std::uint64_t made_before = wd.walk_reader.readers_made();
      const auto a = places(velo::find_text(*walked, query, std::nullopt, false, false));
      const auto b = places(velo::find_text(*built, query, std::nullopt, false, false));
      EXPECT_EQ(a, b);
      if (std::string(query) == "the") {
        // On every page, so every page is read: a reader for each few.
        std::set<std::int64_t> on;
        for (const auto& h : a) on.insert(std::get<0>(h));
        EXPECT_EQ(on.size(), pages);
        EXPECT_GE(wd.walk_reader.readers_made() - made_before, (pages + every - 1) / every);
      }
      EXPECT_EQ(wd.walk_reader.qpdf(), nullptr) << "the walk reader outlived the find";
      EXPECT_EQ(wd.walk_reader.readers_alive(), 0);
    }
  }
  EXPECT_EQ(wd.walk_reader.passed_on(), 0u);
}

// A walk read in force keeps the reader it read, while walk reads after it take new ones: a page
// dictionary it took before other walks renewed the reader reads on as taken, and the reader goes
// when the walk read ends. The walk read steps aside from the document as a find on a worker
// does, on a thread of its own, at points the test sets.
TEST(WalkReads, AWalkReadSteppedAsideKeepsItsReaderWhileOthersRenew) {
  VELO_REQUIRE_CORPUS();
  auto walked = open_corpus("pdfjs/tracemonkey.pdf");
  auto built = open_corpus("pdfjs/tracemonkey.pdf");
  ASSERT_TRUE(walked && built);
  for (pdfm::PageRec& rec : built->engineDocument()->model.pages) (void)rec.resources();
  pdfm::Doc& wd = *walked->engineDocument();
  wd.walk_reader.renew_every(2);
  std::mutex m;
  std::condition_variable cv;
  int step = 0;  // 1: the page taken, stepped aside; 2: the others' walks done; 3: read again
  const auto wait_for = [&](int n) {
    std::unique_lock<std::mutex> hold(m);
    cv.wait(hold, [&] { return step >= n; });
  };
  const auto set = [&](int n) {
    {
      std::lock_guard<std::mutex> hold(m);
      step = n;
    }
    cv.notify_all();
  };
  std::string type_before, type_after, media_after;
  const QPDF* taken_from = nullptr;
  QPDFObjectHandle kept;  // the page kept past its walk read, as nothing may
  std::thread aside([&] {
    std::unique_lock<std::mutex> lock(walked->mutex());
    std::optional<pdfm::WalkRead> walking(std::in_place, wd);
    QPDFObjectHandle page = pdfm::walk_page(wd, wd.model.pages[0]);
    taken_from = pdfm::walk_qpdf(wd);
    if (page.isDictionary()) type_before = page.getKey("/Type").getName();
    lock.unlock();
    set(1);
    wait_for(2);
    lock.lock();
    try {
      type_after = page.getKey("/Type").getName();
      media_after = page.getKey("/MediaBox").unparse();
    } catch (const std::exception& e) {
      type_after = std::string("thrown: ") + e.what();
    }
    kept = page;
    walking.reset();
    lock.unlock();
    set(3);
  });
  wait_for(1);
  ASSERT_EQ(type_before, "/Page");
  ASSERT_NE(taken_from, nullptr);
  const std::uint64_t made_before = wd.walk_reader.readers_made();
  const auto a = places(velo::find_text(*walked, "the", std::nullopt, false, false));
  const auto b = places(velo::find_text(*built, "the", std::nullopt, false, false));
  EXPECT_EQ(a, b);
  EXPECT_GE(wd.walk_reader.readers_made() - made_before, 6u) << "the reader was not made again";
  // The find's readers went with it; the one the walk read aside took from stays for it.
  EXPECT_EQ(wd.walk_reader.readers_alive(), 1);
  set(2);
  wait_for(3);
  aside.join();
  EXPECT_EQ(type_after, "/Page");
  EXPECT_EQ(media_after, built->engineDocument()->model.pages[0].handle.getKey("/MediaBox").unparse());
  EXPECT_EQ(wd.walk_reader.readers_alive(), 0);
  // Its reader gone, what was kept of it reads as destroyed, not as freed memory.
  EXPECT_TRUE(kept.isDestroyed());
}

namespace {

// tracemonkey's 14 pages 72 times over by qpdf, 1,008 pages under one flat page tree: the tree's
// node holds every page among its kids.
std::string joined_book(const std::string& dir, int* pages) {
  const std::string path = dir + "/book.pdf";
  const std::string cmd = "python3 " + testshell::q(std::string(VELO_SOURCE_DIR) + "/tests/pdf/model/make_joined_book.py") +
                          " " + testshell::q(path) + " " + testshell::q(testcorpus::corpus_path("pdfjs/tracemonkey.pdf")) +
                          " 72";
  if (std::system(cmd.c_str()) != 0) return {};
  *pages = std::atoi(testshell::capture("qpdf --show-npages " + testshell::q(path)).c_str());
  return doctest_pdf::read_file(path);
}

}  // namespace

// The document report over a long book, a few of whose pages the window has read (their maps
// built, so that the report reads them through their records) and one of which an edit cropped:
// the pages' boxes are the records', as edited, so the crop is counted and no page's box is
// looked for up the page tree (whose node, read for it by the document's QPDF, would keep every
// page among its kids); the report says what it says when every page is read from its record,
// and qpdf counts the same pages.
TEST(WalkReads, InfoReportOnALongBookTakesTheBoxesFromTheRecords) {
  VELO_REQUIRE_CORPUS();
  VELO_REQUIRE_TOOLS("qpdf", "python3");
  const std::string dir = testshell::temp_dir("velo-walk-info");
  ASSERT_FALSE(dir.empty());
  int pages = 0;
  const std::string bytes = joined_book(dir, &pages);
  testshell::remove_dir(dir);
  ASSERT_FALSE(bytes.empty());
  ASSERT_GE(pages, 1000);
  velo::Error e;
  auto walked = velo::Document::initWithBytes(bytes, &e);
  auto built = velo::Document::initWithBytes(bytes, &e);
  ASSERT_TRUE(walked && built);
  ASSERT_EQ(walked->engineDocument()->model.pages.size(), std::size_t(pages));
  for (int page : {0, 1, 2}) (void)walked->engineDocument()->page(page).resources();
  for (velo::Document* doc : {walked.get(), built.get()}) ASSERT_TRUE(doc->cropPages({5}, 20, 10, 30, 0));
  for (pdfm::PageRec& rec : built->engineDocument()->model.pages) (void)rec.resources();

  const std::atomic<bool> stop{false};
  const std::string report = walked->documentInfoJSONLettingLockersIn(stop, nullptr).value_or("-");
  EXPECT_EQ(report, built->documentInfoJSONLettingLockersIn(stop, nullptr).value_or("-"));
  EXPECT_NE(report.find("\"pageCount\":" + std::to_string(pages) + ","), std::string::npos) << report;
  EXPECT_NE(report.find("\"croppedPages\":1,"), std::string::npos) << report;
  EXPECT_EQ(walked->engineDocument()->walk_reader.qpdf(), nullptr);
}
