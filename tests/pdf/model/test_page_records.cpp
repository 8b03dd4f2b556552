// Page records made on opening against a reading of the same file that reads everything at once
// through QPDF's page helpers, as a page record was made before its resources were read on demand.
#include <gtest/gtest.h>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <filesystem>
#include <latch>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/corpus.h"
#include "common/pdf_builder.h"
#include "doc_test_util.h"
#include "pdf/model/doc.h"
#include "pdf/model/page_boxes.h"

namespace page_records_test {

namespace fs = std::filesystem;

std::string describe(const pdfi::ResScope& scope) {
  std::ostringstream out;
  for (const char* category : pdfi::kResourceCategories) {
    out << category << ":";
    for (const auto& [name, ref] : *scope.map_for(category)) out << " " << name << "=" << ref.ref.unparse(' ') << (ref.direct ? "d" : "");
    out << ";";
  }
  return out.str();
}

std::string describe(const pdfm::PageRec& p, const pdfi::ResScope& resources) {
  std::ostringstream out;
  out.precision(17);
  out << p.object.unparse(' ') << " " << p.width << "x" << p.height << " rot " << p.rotation << "/"
      << p.declared_rotation << " media " << p.media_box[0] << "," << p.media_box[1] << "," << p.media_box[2] << ","
      << p.media_box[3] << (p.media_box_replaced ? " replaced" : "") << " crop " << p.has_crop_box << " "
      << p.crop_box[0] << "," << p.crop_box[1] << "," << p.crop_box[2] << "," << p.crop_box[3]
      << (p.crop_box_replaced ? " replaced" : "") << " " << describe(resources);
  return out.str();
}

// Every page of `bytes` read at once from a QPDF object of its own; empty when QPDF cannot list them.
std::vector<std::string> eager_pages(const std::string& bytes, std::vector<std::string>* notes) {
  std::vector<std::string> out;
  try {
    auto q = pdfm::new_reader_qpdf();
    q->processMemoryFile("eager", bytes.data(), bytes.size(), "");
    size_t i = 0;
    for (QPDFPageObjectHelper& ph : QPDFPageDocumentHelper(*q).getAllPages()) {
      pdfm::PageRec rec;
      rec.object = ph.getObjectHandle().getObjGen();
      pdfm::apply_page_boxes(ph.getAttribute("/Rotate", false), ph.getAttribute("/MediaBox", false),
                             ph.getAttribute("/CropBox", false), rec, notes, i++);
      pdfi::ResScope scope;
      pdfm::collect_inherited_resources(ph.getObjectHandle(), scope);
      out.push_back(describe(rec, scope));
    }
  } catch (const std::exception&) {
    out.clear();
  }
  return out;
}

std::vector<std::string> opened_pages(const pdfm::Doc& doc) {
  std::vector<std::string> out;
  for (const pdfm::PageRec& p : doc.model.pages) out.push_back(describe(p, p.resources()));
  return out;
}

}  // namespace page_records_test

using namespace page_records_test;

// Boxes, rotation and the names of every page's resources, for every file of the corpus whose
// pages QPDF lists without help, the same as reading every page at once on opening.
TEST(PageRecords, CorpusPagesAreWhatAnEagerReadingMakes) {
  VELO_REQUIRE_CORPUS();
  int compared = 0;
  for (const char* sub : {"qpdf", "pdfjs"}) {
    std::vector<fs::path> paths;
    for (const auto& e : fs::directory_iterator(testcorpus::corpus_path(sub)))
      if (e.path().extension() == ".pdf") paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths) {
      SCOPED_TRACE(path.string());
      const std::string bytes = velotest::read_bytes(path.string());
      pdfm::Doc doc;
      pdfm::OpenResult r;
      doc.open(&r, bytes, "");
      if (!r.ok || doc.model.tree_recovered || doc.model.encryption_damaged || doc.model.bytes_rewritten) continue;
      std::vector<std::string> notes;
      const std::vector<std::string> eager = eager_pages(bytes, &notes);
      if (eager.empty()) continue;
      EXPECT_EQ(opened_pages(doc), eager);
      // The notes opening made of the boxes are the eager reading's.
      std::vector<std::string> page_notes;
      for (const std::string& n : doc.model.notes)
        if (n.rfind("page ", 0) == 0) page_notes.push_back(n);
      EXPECT_EQ(page_notes, notes);
      ++compared;
    }
  }
  EXPECT_GT(compared, 100);
}

// Inherited boxes and rotation through a /Parent chain that loops back to a page, and through
// one node many pages share, are what QPDF's own attribute reading finds for each page.
TEST(PageRecords, InheritedAttributesThroughALoopedChainAreQpdfsOwn) {
  // 2 is the tree's root; the pages name 6 as their parent, whose parent is page 4, whose parent
  // is 6 again. Page 4 alone writes /Rotate and /CropBox; 6 writes the media box.
  const std::string bytes = testpdf::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [ 3 0 R 4 0 R 5 0 R 7 0 R ] /Count 4 >>",
      "<< /Type /Page /Parent 6 0 R >>",
      "<< /Type /Page /Parent 6 0 R /Rotate 90 /CropBox [ 10 10 300 400 ] >>",
      "<< /Type /Page /Parent 6 0 R /MediaBox [ 0 0 500 600 ] >>",
      "<< /Type /Pages /Parent 4 0 R /MediaBox [ 0 0 400 500 ] >>",
      "<< /Type /Page /Parent 6 0 R >>",
  });
  for (size_t scanned : {size_t{0}, SIZE_MAX}) {
    SCOPED_TRACE(scanned);
    pdfm::Doc doc;
    doc.scanned_page_bytes = scanned;
    pdfm::OpenResult r;
    doc.open(&r, bytes, "");
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_EQ(doc.model.pages.size(), 4u);
    auto q = pdfm::new_reader_qpdf();
    q->processMemoryFile("referee", bytes.data(), bytes.size(), "");
    for (const pdfm::PageRec& p : doc.model.pages) {
      SCOPED_TRACE(p.object.unparse(' '));
      QPDFPageObjectHelper ph(q->getObject(p.object));
      pdfm::PageRec referee;
      pdfm::apply_page_boxes(ph.getAttribute("/Rotate", false), ph.getAttribute("/MediaBox", false),
                             ph.getAttribute("/CropBox", false), referee, nullptr, 0);
      EXPECT_EQ(p.rotation, referee.rotation);
      EXPECT_EQ(p.media_box, referee.media_box);
      EXPECT_EQ(p.has_crop_box, referee.has_crop_box);
      EXPECT_EQ(p.crop_box, referee.crop_box);
    }
    // Pages 3 and 7 inherit page 4's rotation through 6; page 5 keeps its own media box.
    EXPECT_EQ(doc.model.pages[0].rotation, 90);
    EXPECT_EQ(doc.model.pages[3].rotation, 90);
    EXPECT_EQ(doc.model.pages[2].media_box, (pdfm::Box{0, 0, 500, 600}));
  }
}

// A long book made as a user makes one, a corpus file joined with itself page by page (its copies
// share their resources, content and fonts), with every other copy turned and cropped: each record
// is what the eager reading makes of its page.
TEST(PageRecords, ABookOfOneFileJoinedWithItselfIsWhatAnEagerReadingMakes) {
  VELO_REQUIRE_CORPUS();
  const std::string source_bytes = velotest::read_bytes(testcorpus::corpus_path("pdfjs/tracemonkey.pdf"));
  ASSERT_FALSE(source_bytes.empty());
  std::string book;
  {
    auto source = pdfm::new_reader_qpdf();
    source->processMemoryFile("source", source_bytes.data(), source_bytes.size(), "");
    QPDF joined;
    joined.emptyPDF();
    QPDFPageDocumentHelper pages(joined);
    const std::vector<QPDFPageObjectHelper> from = QPDFPageDocumentHelper(*source).getAllPages();
    for (int copy = 0; copy < 12; ++copy) {
      for (const QPDFPageObjectHelper& page : from) {
        // The copy of a page QPDF copied before is that copy: each copy of the book gets a page
        // dictionary of its own over what they share, as qpdf --pages makes them.
        QPDFObjectHandle copied = joined.copyForeignObject(QPDFPageObjectHelper(page).getObjectHandle());
        QPDFObjectHandle own = joined.makeIndirectObject(copied.shallowCopy());
        if (copy % 2 == 1) {
          own.replaceKey("/Rotate", QPDFObjectHandle::newInteger(90 * (copy % 4)));
          own.replaceKey("/CropBox", QPDFObjectHandle::parse("[ 36 36 576 756 ]"));
        }
        pages.addPage(QPDFPageObjectHelper(own), false);
      }
    }
    QPDFWriter writer(joined);
    writer.setOutputMemory();
    writer.setDeterministicID(true);
    writer.write();
    std::unique_ptr<Buffer> written(writer.getBuffer());
    book.assign(reinterpret_cast<const char*>(written->getBuffer()), written->getSize());
  }
  std::vector<std::string> notes;
  const std::vector<std::string> eager = eager_pages(book, &notes);
  ASSERT_EQ(eager.size(), 12u * 14u);
  pdfm::Doc doc;
  pdfm::OpenResult r;
  doc.open(&r, book, "");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(opened_pages(doc), eager);
  EXPECT_EQ(doc.model.pages[14].rotation, 90);
  EXPECT_EQ(doc.model.pages[42].rotation, 270);
  EXPECT_TRUE(doc.model.pages[14].has_crop_box);
  EXPECT_FALSE(doc.model.pages[28].has_crop_box);
}

// Pages that read their boxes, rotation and resources from the same objects one after another,
// from two parents taken in turns, and pages whose shared media box is unusable (each page gets
// its note), under a root whose kids include a node of their own: each record is what the eager
// reading makes of its page, and the notes are its notes.
TEST(PageRecords, PagesReadingTheSameObjectsInTurnsAreEachTheirOwn) {
  const std::string bytes = testpdf::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [ 3 0 R 4 0 R 16 0 R 9 0 R 10 0 R ] /Count 8 >>",
      "<< /Type /Page /Parent 11 0 R /Resources 15 0 R >>",
      "<< /Type /Page /Parent 12 0 R /Resources 15 0 R >>",
      "<< /Type /Page /Parent 11 0 R /Rotate null /Resources 15 0 R >>",
      "<< /Type /Page /Parent 11 0 R /MediaBox 14 0 R >>",
      "<< /Type /Page /Parent 12 0 R /MediaBox 14 0 R >>",
      "<< /Type /Page /Parent 12 0 R /MediaBox 14 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox 13 0 R /Rotate 180 /Resources << /Font << /F1 17 0 R >> >> >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox 13 0 R /Resources 15 0 R >>",
      "<< /Type /Pages /Parent 2 0 R /Rotate 90 /MediaBox 13 0 R /Resources << /Font << /F0 17 0 R >> >> "
      "/Kids [ ] /Count 0 >>",
      "<< /Type /Pages /Parent 2 0 R /MediaBox [ 0 0 300 300 ] /CropBox [ 10 10 200 200 ] /Kids [ ] /Count 0 >>",
      "[ 0 0 612 792 ]",
      "[ 0 0 0 0 ]",
      "<< /Font << /F2 17 0 R >> >>",
      "<< /Type /Pages /Parent 2 0 R /Rotate 270 /Kids [ 5 0 R 6 0 R 7 0 R 8 0 R ] /Count 4 >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  });
  std::vector<std::string> notes;
  const std::vector<std::string> eager = eager_pages(bytes, &notes);
  ASSERT_EQ(eager.size(), 8u);
  ASSERT_EQ(notes.size(), 3u);  // one for each page of the unusable box
  for (size_t scanned : {size_t{0}, SIZE_MAX}) {
    SCOPED_TRACE(scanned);
    pdfm::Doc doc;
    doc.scanned_page_bytes = scanned;
    pdfm::OpenResult r;
    doc.open(&r, bytes, "");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(opened_pages(doc), eager);
    std::vector<std::string> page_notes;
    for (const std::string& n : doc.model.notes)
      if (n.rfind("page ", 0) == 0) page_notes.push_back(n);
    EXPECT_EQ(page_notes, notes);
  }
}

// Resources read after an edit are the file's as opened, with what the edit added; undoing it
// leaves the file's own, and a copy of a page not yet read reads the same.
TEST(PageRecords, ResourcesReadAfterAnEditAreTheFilesWithTheEdits) {
  const std::string bytes = testpdf::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [ 3 0 R 4 0 R ] /Count 2 /Resources << /Font << /F0 5 0 R /F1 5 0 R >> >> >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 200 ] /Resources << /Font << /F1 6 0 R >> >> >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 200 ] >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
  });
  pdfm::Doc doc;
  pdfm::OpenResult r;
  doc.open(&r, bytes, "");
  ASSERT_TRUE(r.ok) << r.message;
  ASSERT_FALSE(doc.page(0).resource_scope.read());
  const int copy = doc.duplicate_page_record(0);
  pdfm::JournalEntry e;
  e.kind = pdfm::JournalEntry::PageResource;
  e.res_page = 0;
  e.res_category = pdfm::kResFont;
  e.res_name = "/LM_F";
  doc.journal().commit(doc, pdfm::JournalStep{"Add", {e}});
  EXPECT_EQ(describe(doc.page(0).resources()), "/XObject:;/Font: /F0=5 0 /F1=6 0 /LM_F=0 0;/ExtGState:;/ColorSpace:;"
                                               "/Shading:;/Pattern:;/Properties:;");
  doc.journal().undo(doc, nullptr);
  const std::string file_own = "/XObject:;/Font: /F0=5 0 /F1=6 0;/ExtGState:;/ColorSpace:;/Shading:;/Pattern:;/Properties:;";
  EXPECT_EQ(describe(doc.page(0).resources()), file_own);
  EXPECT_EQ(describe(doc.page(copy).resources()), file_own);
  EXPECT_EQ(describe(doc.page(1).resources()),
            "/XObject:;/Font: /F0=5 0 /F1=5 0;/ExtGState:;/ColorSpace:;/Shading:;/Pattern:;/Properties:;");
}

// Threads that read the resources of pages nobody has read yet, all at once: each with the
// document's lock held, as the program reads them, and each without any lock. Every thread gets
// the one scope a page builds, and it holds what a reading of the whole file at once finds, for
// pages listed by QPDF and for pages read from their text (whose parents' chains they share).
TEST(PageRecords, ResourcesReadFirstBySeveralThreadsAtOnceAreBuiltOnce) {
  // Two parents under the root, each with resources of its own, over pages with and without theirs.
  constexpr int kPerParent = 24;
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [ 3 0 R 4 0 R ] /Count " + std::to_string(2 * kPerParent) +
          " /Resources << /Font << /F0 5 0 R /F1 5 0 R >> >> >>",
      "", "",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
  };
  for (int parent = 3; parent <= 4; ++parent) {
    std::string kids;
    for (int k = 0; k < kPerParent; ++k) {
      const int number = static_cast<int>(objects.size()) + 1;
      kids += std::to_string(number) + " 0 R ";
      objects.push_back("<< /Type /Page /Parent " + std::to_string(parent) + " 0 R /MediaBox [ 0 0 200 200 ]" +
                        (k % 2 ? std::string() : " /Resources << /Font << /F2 6 0 R /F1 6 0 R >> >>") + " >>");
    }
    objects[static_cast<size_t>(parent - 1)] =
        "<< /Type /Pages /Parent 2 0 R /Kids [ " + kids + "] /Count " + std::to_string(kPerParent) +
        " /Resources << /XObject << /X" + std::to_string(parent) + " 6 0 R >> /Font << /F0 6 0 R >> >> >>";
  }
  const std::string bytes = testpdf::make_pdf(objects);
  const std::vector<std::string> referee = eager_pages(bytes, nullptr);
  ASSERT_EQ(referee.size(), static_cast<size_t>(2 * kPerParent));

  struct Case {
    size_t scanned_page_bytes;
    bool locked;
  };
  for (const Case c : {Case{SIZE_MAX, true}, Case{SIZE_MAX, false}, Case{0, true}, Case{0, false}}) {
    SCOPED_TRACE(std::string(c.scanned_page_bytes == 0 ? "read from the text" : "listed by QPDF") +
                 (c.locked ? ", the document's lock held" : ", no lock"));
    pdfm::Doc doc;
    doc.scanned_page_bytes = c.scanned_page_bytes;
    pdfm::OpenResult r;
    doc.open(&r, bytes, "");
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_EQ(doc.model.pages.size(), referee.size());
    for (const pdfm::PageRec& p : doc.model.pages) ASSERT_FALSE(p.resource_scope.read());

    constexpr int kThreads = 8;
    std::mutex document_lock;
    std::latch start(kThreads);
    std::vector<std::vector<const pdfi::ResScope*>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        const pdfm::Doc& reader = doc;
        start.arrive_and_wait();
        for (size_t i = 0; i < reader.model.pages.size(); ++i) {
          std::unique_lock<std::mutex> hold(document_lock, std::defer_lock);
          if (c.locked) hold.lock();
          seen[static_cast<size_t>(t)].push_back(&reader.model.pages[i].resources());
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (size_t i = 0; i < referee.size(); ++i) {
      for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[static_cast<size_t>(t)][i], seen[0][i]) << "page " << i;
      EXPECT_EQ(describe(doc.model.pages[i], *seen[0][i]), referee[i]) << "page " << i;
    }
  }
}
