// The first page found without the page tree (Doc::open_first_page) is the whole open's page 1,
// with its boxes and resources, wherever the quick walk accepts the tree; wherever it cannot be
// sure of it (loops, wrong parents, missing types, an encrypted or damaged file) it declines
// and leaves the page to the whole open.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/corpus.h"
#include "common/shell.h"
#include "common/pdf_builder.h"
#include "doc_test_util.h"
#include "pdf/model/doc.h"
#include "pdf/model/limits.h"

namespace {

// Page 1's record as text: its object, size, rotation, boxes and resources.
std::string quick_describe_first(pdfm::Doc& doc) {
  pdfm::PageRec& p = doc.model.pages.at(std::size_t(doc.model.page_order.at(0)));
  std::ostringstream out;
  out.precision(17);
  out << p.object.unparse(' ') << " " << p.width << "x" << p.height << " rot " << p.rotation << "/"
      << p.declared_rotation << " media " << p.media_box[0] << "," << p.media_box[1] << "," << p.media_box[2] << ","
      << p.media_box[3] << (p.media_box_replaced ? " replaced" : "") << " crop " << p.has_crop_box << " "
      << p.crop_box[0] << "," << p.crop_box[1] << "," << p.crop_box[2] << "," << p.crop_box[3]
      << (p.crop_box_replaced ? " replaced" : "") << " " << velotest::describe_resources(p.resources());
  return out.str();
}

struct QuickWhole {
  bool ok = false, sound = false;
  std::string first;
};

// The open the window's model takes, and whether it read the file without a repair.
QuickWhole quick_whole(const std::string& bytes) {
  pdfm::Doc doc;
  doc.unpack_stream_objects = pdfm::kUnpackStreamObjects;
  pdfm::OpenResult r;
  doc.open(&r, bytes, "");
  QuickWhole out;
  out.ok = r.ok && !doc.model.page_order.empty();
  if (!out.ok) return out;
  const pdfm::DocModel& m = doc.model;
  out.sound = !m.damaged && !m.repaired() && !m.tree_recovered && !m.source_encrypted && m.notes.empty();
  out.first = quick_describe_first(doc);
  return out;
}

// Page 1 by the quick walk, or empty when it declined.
std::string quick_first(const std::string& bytes, long long min_pages = 0) {
  pdfm::Doc doc;
  if (!doc.open_first_page(bytes, min_pages)) {
    EXPECT_TRUE(doc.model.pages.empty());
    EXPECT_EQ(doc.qpdf, nullptr);
    return std::string();
  }
  EXPECT_EQ(doc.model.pages.size(), 1u);
  return quick_describe_first(doc);
}

std::string quick_page(const std::string& parent, const std::string& more = "") {
  return "<< /Type /Page /Parent " + parent + " /Contents 9 0 R" + (more.empty() ? "" : " " + more) + " >>";
}

// A tree of two levels whose root gives the pages their boxes, rotation and resources.
std::vector<std::string> quick_nested_tree() {
  return {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 /MediaBox [0 0 400 300] /Rotate 90 "
      "/Resources << /Font << /F1 8 0 R >> >> >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 /CropBox [10 10 390 290] >>",
      quick_page("2 0 R"),
      quick_page("3 0 R"),
      quick_page("3 0 R", "/MediaBox [0 0 612 792]"),
      "null",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      testpdf::stream_obj("", "BT /F1 12 Tf 20 20 Td (one) Tj ET"),
  };
}

}  // namespace

TEST(FirstPageOpen, CorpusFilesGiveTheWholeOpensFirstPage) {
  VELO_REQUIRE_CORPUS();
  std::vector<std::filesystem::path> files = testcorpus::pdf_files();
  files.push_back(testcorpus::corpus_path("pdfjs/tracemonkey.pdf"));
  int quick = 0, own_table = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    const std::string bytes = velotest::read_bytes(path.string());
    if (bytes.empty()) continue;
    const std::string first = quick_first(bytes);
    if (first.empty()) continue;
    ++quick;
    {
      pdfm::Doc doc;
      if (doc.open_first_page(bytes, 0) && doc.first_page_objects_read > 0) ++own_table;
    }
    const QuickWhole whole = quick_whole(bytes);
    // A file the whole open repairs may list its pages otherwise: the raster drawn from the quick
    // page is then not taken (Document::takeOpeningPage), so only sound files must agree.
    if (whole.ok && whole.sound) {
      EXPECT_EQ(first, whole.first);
    }
  }
  // The walk serves most of the corpus, not only the files made below.
  EXPECT_GT(quick, int(files.size()) / 2);
  // Page 1's objects read alone serve files written plainly, not only the books made below.
  EXPECT_GT(own_table, 0);
}

TEST(FirstPageOpen, InheritedBoxesAndResourcesAreTheWholeOpens) {
  const std::string bytes = testpdf::make_pdf(quick_nested_tree());
  const QuickWhole whole = quick_whole(bytes);
  ASSERT_TRUE(whole.ok && whole.sound);
  EXPECT_EQ(quick_first(bytes), whole.first);
  // The root's box and rotation, the middle node's crop box, the root's font.
  EXPECT_NE(whole.first.find("300x400 rot 90/90 media 0,0,400,300 crop 1 10,10,390,290"), std::string::npos)
      << whole.first;
  EXPECT_NE(whole.first.find("/F1=8 0;"), std::string::npos) << whole.first;
}

TEST(FirstPageOpen, ARootCountingTooFewPagesIsLeftToTheWholeOpen) {
  const std::string bytes = testpdf::make_pdf(quick_nested_tree());
  EXPECT_FALSE(quick_first(bytes, 3).empty());
  EXPECT_TRUE(quick_first(bytes, 4).empty());
}

TEST(FirstPageOpen, TreesTheWalkCannotBeSureOfAreDeclined) {
  struct Case {
    const char* what;
    int object;  // replaced in the nested tree (from 1)
    std::string body;
  };
  const std::vector<Case> cases = {
      {"the first kid is the root itself", 2, "<< /Type /Pages /Kids [2 0 R 4 0 R] /Count 3 /Parent 2 0 R >>"},
      {"a node whose first kid is its parent", 3, "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] /Count 2 >>"},
      {"a kid naming another parent", 5, quick_page("2 0 R")},
      {"a kid without /Parent", 5, "<< /Type /Page /Contents 9 0 R >>"},
      {"a page without /Type", 5, "<< /Parent 3 0 R /Contents 9 0 R >>"},
      {"a node of another type", 3, "<< /Type /Catalog /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 >>"},
      {"a root with a parent", 2, "<< /Type /Pages /Parent 1 0 R /Kids [3 0 R 4 0 R] /Count 3 >>"},
      {"a root without /Type", 2, "<< /Kids [3 0 R 4 0 R] /Count 3 >>"},
      {"a root without /Count", 2, "<< /Type /Pages /Kids [3 0 R 4 0 R] >>"},
      {"a root whose /Count is a reference", 2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 7 0 R >>"},
      {"empty /Kids", 3, "<< /Type /Pages /Parent 2 0 R /Kids [] /Count 0 >>"},
      {"/Kids not an array", 3, "<< /Type /Pages /Parent 2 0 R /Kids 5 0 R /Count 2 >>"},
      {"a direct first kid", 3, "<< /Type /Pages /Parent 2 0 R /Kids [<< /Type /Page >>] /Count 1 >>"},
      {"a first kid that is no object", 3, "<< /Type /Pages /Parent 2 0 R /Kids [40 0 R] /Count 1 >>"},
      {"a page box of no numbers", 5, quick_page("3 0 R", "/MediaBox [0 0 /A /B]")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> objects = quick_nested_tree();
    objects.at(std::size_t(c.object - 1)) = c.body;
    if (std::string(c.what) == "a root whose /Count is a reference") objects.at(6) = "3";
    EXPECT_TRUE(quick_first(testpdf::make_pdf(objects)).empty());
  }
}

TEST(FirstPageOpen, AChainDeeperThanAPageTreeGoesIsDeclined) {
  // Object 2 the root, then one /Pages node a level, the page at the bottom.
  for (const int levels : {10, 70}) {
    SCOPED_TRACE(levels);
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
    for (int i = 0; i < levels; ++i) {
      const int self = 2 + i;
      objects.push_back("<< /Type /Pages" + (i ? " /Parent " + std::to_string(self - 1) + " 0 R" : std::string()) +
                        " /Kids [" + std::to_string(self + 1) + " 0 R] /Count 1" +
                        (i ? std::string() : " /MediaBox [0 0 200 200]") + " >>");
    }
    const int content = levels + 3;
    objects.push_back("<< /Type /Page /Parent " + std::to_string(levels + 1) + " 0 R /Contents " +
                      std::to_string(content) + " 0 R >>");
    objects.push_back(testpdf::stream_obj("", "0 0 m 10 10 l S"));
    const std::string bytes = testpdf::make_pdf(objects);
    const std::string quick = quick_first(bytes);
    if (levels < 64) {
      EXPECT_EQ(quick, quick_whole(bytes).first);
    } else {
      EXPECT_TRUE(quick.empty());
    }
  }
}

TEST(FirstPageOpen, DamagedAndEncryptedFilesAreDeclined) {
  VELO_REQUIRE_CORPUS();
  // A broken cross-reference table, a broken page tree, an encrypted file.
  for (const char* name : {"bad1.pdf", "bad-direct-root.pdf", "append-xref-loop.pdf", "V4.pdf"}) {
    SCOPED_TRACE(name);
    const std::string bytes = velotest::read_bytes(testcorpus::corpus_path(std::string("qpdf/") + name));
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(quick_first(bytes).empty());
  }
}


// tracemonkey joined with itself by qpdf to 14 and 1,400 pages: page 1 is found through a table of
// its own objects, as many at either length, and its record and the root's count are what
// pdfinfo and qpdf read of the file.
TEST(FirstPageOpen, PageOneOfALongBookReadsAsManyObjectsAsOfAShortOne) {
  VELO_REQUIRE_CORPUS();
  VELO_REQUIRE_TOOLS("qpdf", "pdfinfo");
  const std::string dir = testshell::temp_dir("velo-first-page");
  ASSERT_FALSE(dir.empty());
  const std::string source = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  std::vector<std::size_t> objects;
  for (const int copies : {1, 100}) {
    SCOPED_TRACE(copies);
    const std::string path = dir + "/book-" + std::to_string(copies) + ".pdf";
    std::string cmd = "qpdf --empty --pages";
    for (int i = 0; i < copies; ++i) cmd += " " + testshell::q(source) + " 1-z";
    int status = 0;
    testshell::capture(cmd + " -- " + testshell::q(path) + " 2>&1", &status);
    ASSERT_EQ(status, 0);
    const std::string bytes = velotest::read_bytes(path);
    pdfm::Doc doc;
    ASSERT_TRUE(doc.open_first_page(bytes, 0));
    objects.push_back(doc.first_page_objects_read);
    const long long pages = std::atoll(testshell::capture("qpdf --show-npages " + testshell::q(path)).c_str());
    EXPECT_EQ(pages, 14LL * copies);
    EXPECT_EQ(doc.first_page_tree_count, pages);
    const std::size_t xref = std::size_t(
        std::atoll(testshell::capture("qpdf --show-xref " + testshell::q(path) + " | wc -l").c_str()));
    EXPECT_GT(doc.first_page_objects_read, 0u);
    EXPECT_LT(doc.first_page_objects_read * 10, xref);
    // "Page    1 size:  612 x 792 pts (letter)"
    const std::string info = testshell::capture("pdfinfo -f 1 -l 1 " + testshell::q(path));
    const pdfm::PageRec& page = doc.model.pages.at(0);
    char size[64];
    std::snprintf(size, sizeof size, " %g x %g pts", page.width, page.height);
    EXPECT_NE(info.find(size), std::string::npos) << info << " against " << size;
    const QuickWhole whole = quick_whole(bytes);
    ASSERT_TRUE(whole.ok && whole.sound);
    EXPECT_EQ(quick_describe_first(doc), whole.first);
  }
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0], objects[1]);
  testshell::remove_dir(dir);
}

// Where page 1 or what it draws with reaches past what its own table would hold, or cannot be
// read plainly, the whole table is read; either way page 1 is the whole open's.
TEST(FirstPageOpen, PageOneReachingFurtherReadsTheWholeTable) {
  struct Case {
    const char* what;
    int object;  // replaced in the nested tree (from 1)
    std::string body;
    bool own_table;
  };
  const std::vector<Case> cases = {
      {"the tree as it is", 1, "<< /Type /Catalog /Pages 2 0 R >>", true},
      {"optional content named by the catalog", 1, "<< /Type /Catalog /Pages 2 0 R /OCProperties 7 0 R >>", true},
      {"a catalog entry page 1 never reads", 1, "<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R >>", true},
      {"a link to another page", 5, quick_page("3 0 R", "/Annots [<< /Subtype /Link /Dest [6 0 R /Fit] >>]"), false},
      {"a resource naming another page", 8, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /X 4 0 R >>", false},
      {"a resource naming the root, held already", 8,
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /X 2 0 R >>", true},
      {"a resource naming an object beyond the table", 8,
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /X 40 0 R >>", false},
      {"a resource naming object 0", 8, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /X 0 0 R >>", false},
      {"a root whose count lies", 2,
       "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 5000 /MediaBox [0 0 400 300] /Rotate 90 "
       "/Resources << /Font << /F1 8 0 R >> >> >>",
       true},
      {"a content stream of an unreadable dictionary", 9, "<< /Length 3 /A ( >>\nstream\nabc\nendstream", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> objects = quick_nested_tree();
    objects.at(std::size_t(c.object - 1)) = c.body;
    const std::string bytes = testpdf::make_pdf(objects);
    pdfm::Doc doc;
    const bool found = doc.open_first_page(bytes, 0);
    EXPECT_EQ(doc.first_page_objects_read > 0, c.own_table);
    const QuickWhole whole = quick_whole(bytes);
    if (found && whole.ok && whole.sound) {
      EXPECT_EQ(quick_describe_first(doc), whole.first);
    }
    if (c.own_table) {
      EXPECT_TRUE(found);
    }
  }
}



// Files damaged byte by byte where a reader looks first (the tree, page 1, its resources and the
// cross-reference section), by a fixed sequence: wherever page 1's own table serves and the whole
// open reads the file without a repair, page 1 is the whole open's; nothing throws or crashes.
TEST(FirstPageOpen, DamagedBytesGivePageOneAsTheWholeOpenOrDecline) {
  const std::string sound = testpdf::make_pdf(quick_nested_tree());
  const char alphabet[] = "0123456789 R<>[]()/%\n\robjendstreamxrefPage";
  unsigned state = 12345;
  const auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  int own_table = 0, compared = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string bytes = sound;
    for (int e = 1 + int(next() % 3); e > 0; --e) {
      const std::size_t at = next() % bytes.size();
      bytes[at] = next() % 4 ? alphabet[next() % (sizeof alphabet - 1)] : char(next());
    }
    pdfm::Doc doc;
    bool found = false;
    EXPECT_NO_THROW(found = doc.open_first_page(bytes, 0));
    if (!found || doc.first_page_objects_read == 0) continue;
    ++own_table;
    const QuickWhole whole = quick_whole(bytes);
    if (!whole.ok || !whole.sound) continue;
    ++compared;
    EXPECT_EQ(quick_describe_first(doc), whole.first) << "case " << i;
  }
  // The sequence damages most files somewhere page 1 never reads.
  EXPECT_GT(compared, 300);
  EXPECT_GE(own_table, compared);
}
