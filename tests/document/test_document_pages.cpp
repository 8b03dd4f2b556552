// Page operations through the document: the engine's result reaching the page order, the
// rebuild, the log and the journal; page ranges, crop queries and the palette's move plan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <numeric>

#include "common/corpus.h"
#include "common/shell.h"
#include "doc_pdf.h"
#include "document/document.h"

namespace {

using doctest_pdf::open_bytes;

std::vector<std::int32_t> order(velo::Document& d) {
  std::lock_guard<std::mutex> lock(d.mutex());
  return d.pdfDoc->model.page_order;
}

// What the pages palette does with a plan: the moves applied to the old order.
std::vector<std::int32_t> apply_moves(std::vector<std::int32_t> list, const std::vector<velo::PageMove>& moves) {
  for (const velo::PageMove& m : moves) {
    const std::int32_t v = list[std::size_t(m.from)];
    list.erase(list.begin() + m.from);
    list.insert(list.begin() + m.to, v);
  }
  return list;
}

// Image objects in a saved file, as qpdf's JSON lists its objects.
int image_objects(const std::string& path) {
  const std::string count = testshell::capture(
      "qpdf --json=2 --json-key=qpdf " + testshell::q(path) +
      " | python3 -c \"import json, sys; o = json.load(sys.stdin)['qpdf'][1]; print(sum(1 for v in o.values() if "
      "isinstance(v, dict) and v.get('stream', {}).get('dict', {}).get('/Subtype') == '/Image'))\"");
  return count.empty() ? -1 : std::atoi(count.c_str());
}

// Page `page` (from 1) of a file drawn by pdftoppm, as the bytes of its picture.
std::string drawn(const std::string& path, int page, const std::string& stem) {
  testshell::capture("pdftoppm -r 36 -f " + std::to_string(page) + " -l " + std::to_string(page) + " -singlefile " +
                     testshell::q(path) + " " + testshell::q(stem));
  std::string picture;
  testshell::read_file(stem + ".ppm", &picture);
  return picture;
}

// A file inserted into itself keeps its images once, as qpdf merging the file with itself does,
// whichever way it is saved, also when the pages first there are then deleted; the inserted pages
// draw as the file's own.
TEST(DocumentPages, AFileInsertedIntoItselfKeepsItsImagesOnce) {
  for (const char* tool : {"qpdf", "pdftoppm", "python3"})
    if (!testshell::tool_exists(tool)) GTEST_SKIP() << tool << " is not installed";
  const std::string dir = testshell::temp_dir("velo-self-insert");
  std::vector<std::string> files{dir + "/images-in-forms.pdf"};
  ASSERT_EQ(std::system(("/usr/bin/python3 '" VELO_SOURCE_DIR "/tests/document/make_images_in_forms.py' " +
                         testshell::q(files[0]))
                            .c_str()),
            0);
  if (std::filesystem::is_directory(VELO_CORPUS_DIR))
    for (const char* name : {"pdfjs/two_pages.pdf", "pdfjs/issue840.pdf"}) files.push_back(testcorpus::corpus_path(name));
  const struct {
    const char* name;
    bool rewrite, delete_first;
  } saves[] = {{"saved as it comes", false, false}, {"rewritten", true, false}, {"the first pages deleted", true, true}};
  for (const std::string& file : files) {
    std::string bytes;
    ASSERT_TRUE(testshell::read_file(file, &bytes)) << file;
    const std::string merged = dir + "/merged.pdf";
    testshell::capture("qpdf --empty --pages " + testshell::q(file) + " " + testshell::q(file) + " -- " +
                       testshell::q(merged));
    const int referee = image_objects(merged);
    ASSERT_GT(referee, 0) << file;
    for (const auto& save : saves) {
      SCOPED_TRACE(file + ", " + save.name);
      auto doc = open_bytes(bytes);
      ASSERT_TRUE(doc);
      const int pages = int(doc->pageCount());
      velo::Error error;
      ASSERT_TRUE(doc->insertPages(bytes, "", std::nullopt, pages, nullptr, &error)) << error.message;
      if (save.delete_first) {
        std::vector<std::int64_t> first(std::size_t(pages), 0);
        std::iota(first.begin(), first.end(), 0);
        ASSERT_TRUE(doc->deletePages(first));
      }
      velo::SaveRequest request;
      if (save.rewrite) request.forceRewrite = true;
      const std::optional<std::string> saved = doc->assembleWithOptions(request, &error);
      ASSERT_TRUE(saved) << error.message;
      const std::string out = dir + "/saved.pdf";
      std::ofstream(out, std::ios::binary) << *saved;
      const int shown = save.delete_first ? pages : 2 * pages;
      EXPECT_EQ(testshell::capture("qpdf --show-npages " + testshell::q(out)), std::to_string(shown) + "\n");
      EXPECT_EQ(image_objects(out), referee);
      for (int p = 1; p <= pages; ++p) {
        const std::string original = drawn(file, p, dir + "/original");
        EXPECT_FALSE(original.empty());
        EXPECT_EQ(drawn(out, shown - pages + p, dir + "/inserted"), original) << "page " << p;
      }
    }
  }
  testshell::remove_dir(dir);
}

TEST(DocumentPages, OperationsChangeTheOrderAndUndoTakesThemBack) {
  auto doc = open_bytes(doctest_pdf::box_pages(5));
  ASSERT_TRUE(doc);
  const std::vector<std::int32_t> start = order(*doc);
  std::vector<std::string> labels;
  doc->onModelChanged = [&](const std::string& label, bool) { labels.push_back(label); };

  ASSERT_TRUE(doc->rotatePages({0}, 90));
  EXPECT_EQ(doc->pageRotation(0), 90);
  ASSERT_TRUE(doc->duplicatePages({1}));
  EXPECT_EQ(order(*doc), (std::vector<std::int32_t>{0, 1, 5, 2, 3, 4}));
  ASSERT_TRUE(doc->deletePages({5}));
  ASSERT_TRUE(doc->movePages({0}, 3));
  EXPECT_EQ(order(*doc), (std::vector<std::int32_t>{1, 5, 0, 2, 3}));
  EXPECT_EQ(doc->pageCount(), 5u);
  EXPECT_EQ(labels.size(), 4u);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(doc->undo()) << i;
  EXPECT_EQ(order(*doc), start);
  EXPECT_EQ(doc->pageRotation(0), 0);
  EXPECT_FALSE(doc->undo());
  EXPECT_EQ(labels.size(), 8u);  // nothing left to undo: no notice
}

TEST(DocumentPages, RefusalsAreLoggedAndChangeNothing) {
  auto doc = open_bytes(doctest_pdf::box_pages(5));
  ASSERT_TRUE(doc);
  const std::int64_t generation = doc->changeGeneration;
  struct Case {
    std::function<bool(velo::Document&)> run;
    const char* reason;  // empty: refused without a line
  };
  const Case cases[] = {
      {[](velo::Document& d) { return d.movePage(1, 1); }, "page_move: the move is a no-op"},
      {[](velo::Document& d) { return d.rotatePages({0}, 45); }, "page_rotate"},
      {[](velo::Document& d) { return d.deletePages({0, 1, 2, 3, 4}); }, "a document keeps at least one page"},
      // A position beyond 32 bits names no page: it is not wrapped onto the first one.
      {[](velo::Document& d) { return d.deletePages({4294967296LL}); }, "page_delete"},
      {[](velo::Document& d) { return d.duplicatePages({4294967296LL + 2}); }, "page_duplicate"},
      {[](velo::Document& d) { return d.addPage(4294967296LL, 100, 100); }, "page_add"},
      {[](velo::Document& d) { return d.deletePages({}); }, ""},
      {[](velo::Document& d) { return d.rotatePages({}, 90); }, ""},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(c.run(*doc)) << c.reason;
    const std::string log = testing::internal::GetCapturedStderr();
    if (*c.reason) {
      EXPECT_EQ(log.rfind("PDF P3: ", 0), 0u) << log;
      EXPECT_NE(log.find(c.reason), std::string::npos) << log;
      EXPECT_NE(log.find(" \xE2\x80\x94 the document was left unchanged."), std::string::npos) << log;
    } else {
      EXPECT_EQ(log, "");
    }
  }
  EXPECT_EQ(doc->changeGeneration, generation);
  EXPECT_EQ(order(*doc), (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
  std::lock_guard<std::mutex> lock(doc->mutex());
  EXPECT_EQ(doc->pdfDoc->journal().steps.size(), 0u);
}

TEST(DocumentPages, AddPageTakesTheDisplayedSizeOfItsNeighbour) {
  auto doc = open_bytes(doctest_pdf::sized_pages({{595, 842, 90, ""}, {300, 400, 0, ""}}));
  ASSERT_TRUE(doc);
  ASSERT_TRUE(doc->addPage(-1, 0, 0));
  ASSERT_TRUE(doc->addPage(2, 200, 100));  // after the last, its own size
  std::lock_guard<std::mutex> lock(doc->mutex());
  const auto& o = doc->pdfDoc->model.page_order;
  ASSERT_EQ(o.size(), 4u);
  EXPECT_EQ(o[0], 2);
  EXPECT_EQ(o[3], 3);
  EXPECT_DOUBLE_EQ(doc->pdfDoc->page(2).width, 842);
  EXPECT_DOUBLE_EQ(doc->pdfDoc->page(2).height, 595);
  EXPECT_DOUBLE_EQ(doc->pdfDoc->page(3).width, 200);
}

TEST(DocumentPages, DuplicatingDropsOnlyTheNewRecordsCachedObjects) {
  auto doc = open_bytes(doctest_pdf::box_pages(3));
  ASSERT_TRUE(doc);
  {
    std::lock_guard<std::mutex> lock(doc->mutex());
    for (const char* key : {"p0/1", "p1/1"}) {
      auto& cache = *doc->objectImages;
      cache.order.push_front({key, 0});
      velo::LUMOPdfObjCache::Entry entry;
      entry.position = cache.order.begin();
      entry.bytes = 10;
      cache.entries[{key, 0}] = entry;
      cache.totalBytes += 10;
    }
  }
  ASSERT_TRUE(doc->duplicatePages({0, 1}));
  EXPECT_EQ(doc->objectImages->entries.size(), 2u);
  ASSERT_TRUE(doc->rotatePages({0}, 180));  // a rotated page's objects are drawn anew
  EXPECT_EQ(doc->objectImages->entries.size(), 1u);
  EXPECT_EQ(doc->objectImages->totalBytes, 10u);
}

TEST(DocumentPages, RangesResolveAsTheDialogsCountThem) {
  auto doc = open_bytes(doctest_pdf::box_pages(7));
  ASSERT_TRUE(doc);
  using V = std::vector<std::int64_t>;
  EXPECT_EQ(doc->pagesInRange(2, 0, 2), (V{1, 3, 5}));  // last 0: to the end
  EXPECT_EQ(doc->pagesInRange(5, 3, 0), V{});
  EXPECT_EQ(doc->pagesInRange(-4, 2, 9), (V{0, 1}));
  EXPECT_EQ(doc->pageRange(2, 0, 2), V{});  // last 0: nothing here
  EXPECT_EQ(doc->pageRange(2, 5, 1), (V{2, 4}));
  EXPECT_EQ(doc->pageRange(3, 2, 0), V{});
  EXPECT_EQ(doc->pageRange(6, 99, 0), (V{5, 6}));
  ASSERT_TRUE(doc->movePage(0, 6));
  EXPECT_EQ(doc->pageRecordsInRange(1, 2, 0), (std::vector<int>{1, 2}));
}

TEST(DocumentPages, CropQueriesReadMarginsAsThePageIsShown) {
  // Page 2 turned by 90 degrees with its crop box 10 points in from the unturned left edge.
  auto doc = open_bytes(doctest_pdf::sized_pages({{612, 792, 0, ""}, {612, 792, 90, ""}}));
  ASSERT_TRUE(doc);
  velo::PageCropInfo plain = doc->cropMargins(0);
  EXPECT_TRUE(plain.valid);
  EXPECT_FALSE(plain.hasCropBox);
  EXPECT_EQ(plain.top + plain.left + plain.bottom + plain.right, 0);
  EXPECT_EQ(plain.innerWidth, 612);
  EXPECT_FALSE(doc->cropMargins(2).valid);
  EXPECT_FALSE(doc->cropMargins(-1).valid);

  ASSERT_TRUE(doc->cropPages({1}, 10, 0, 0, 0));  // 10 from the displayed top
  const velo::PageCropInfo turned = doc->cropMargins(1);
  EXPECT_TRUE(turned.hasCropBox);
  EXPECT_EQ(turned.rotation, 90);
  EXPECT_NEAR(turned.top, 10, 1e-9);
  EXPECT_NEAR(turned.innerHeight, 612 - 10, 1e-9);
  {
    std::lock_guard<std::mutex> lock(doc->mutex());
    const pdfm::PageRec& rec = doc->pdfDoc->page(1);
    EXPECT_NEAR(rec.crop_box[0] - rec.media_box[0], 10, 1e-9);  // the unturned left edge
  }
  const auto [w, h] = doc->croppedSize(0, 10, 20, 30, 40);
  EXPECT_EQ(w, 552);
  EXPECT_EQ(h, 752);
  EXPECT_EQ(doc->croppedSize(5, 0, 0, 0, 0), (std::pair<double, double>{0, 0}));
}

TEST(PlanPageMoves, MatchesTheDocumentsOwnMove) {
  struct Case {
    std::vector<std::int32_t> pages;
    std::int32_t target;
    std::vector<velo::PageMove> moves;
  };
  const Case cases[] = {
      {{0}, 3, {{0, 2}}},
      {{3, 4}, 0, {{3, 0}, {4, 1}}},
      {{0, 1}, 5, {{0, 4}, {0, 4}}},
      {{0}, 0, {}},
      {{4}, 5, {}},
      {{1, 2}, 1, {{1, 2}, {1, 2}}},
      {{1, 2}, 3, {{1, 2}, {1, 2}}},
      {{7, -1}, 2, {}},
      {{0, 2, 4}, 2, {{0, 2}, {1, 2}, {4, 3}}},
  };
  auto doc = open_bytes(doctest_pdf::box_pages(5));
  ASSERT_TRUE(doc);
  for (const Case& c : cases) {
    const std::vector<velo::PageMove> moves = velo::plan_page_moves(5, c.pages, c.target);
    ASSERT_EQ(moves.size(), c.moves.size()) << c.target;
    for (std::size_t i = 0; i < moves.size(); ++i) {
      EXPECT_EQ(moves[i].from, c.moves[i].from);
      EXPECT_EQ(moves[i].to, c.moves[i].to);
    }
    // The document moving the same (valid) pages ends in the order the plan gives.
    std::vector<std::int64_t> valid;
    for (std::int32_t p : c.pages)
      if (p >= 0 && p < 5) valid.push_back(p);
    const std::vector<std::int32_t> before = order(*doc);
    if (valid.empty() || !doc->movePages(valid, c.target)) {
      EXPECT_TRUE(moves.empty() || apply_moves(before, moves) == before);
      continue;
    }
    EXPECT_EQ(order(*doc), apply_moves(before, moves));
    ASSERT_TRUE(doc->undo());
  }
  EXPECT_TRUE(velo::plan_page_moves(0, {0}, 0).empty());
}

}  // namespace
