// Page rasters and object images the scene's links reach through the two registered callbacks:
// zoom steps, caps, the caches and their eviction, and the rasters' own lock.
#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "common/deflate.h"
#include "common/pdf_builder.h"
#include "doc_pdf.h"
#include "document/document.h"
#include "document/limits.h"
#include "pdf/model/segment.h"
#include "pdf/model/segment_context.h"
#include "projection/page_surface.h"
#include "projection/registry.h"
#include "scene/model/scene.h"

namespace {

std::unique_ptr<velo::Document> open_sized(const std::vector<doctest_pdf::SizedPage>& pages) {
  velo::Error e;
  auto doc = velo::Document::initWithBytes(doctest_pdf::sized_pages(pages), &e);
  EXPECT_TRUE(doc) << e.hint;
  return doc;
}

std::pair<int, int> size_of(const gfx::ImagePtr& image) {
  return image ? std::make_pair(image->width(), image->height()) : std::make_pair(0, 0);
}

TEST(DocumentPictures, ZoomSteps) {
  EXPECT_EQ(velo::zoom_step(1), 0);
  EXPECT_EQ(velo::zoom_step(1.9), 0);
  EXPECT_EQ(velo::zoom_step(2), 1);
  EXPECT_EQ(velo::zoom_step(0.25), -2);
  EXPECT_EQ(velo::zoom_step(0.3), -2);
  EXPECT_EQ(velo::zoom_step(8), 3);
  EXPECT_EQ(velo::zoom_step(1e9), 16);
}

// The page rasters' byte budget is the process's: each case sets its own and puts the last back.
struct PageImageBudget {
  std::size_t before = velo::page_image_budget();
  explicit PageImageBudget(std::size_t bytes) { velo::set_page_image_budget(bytes); }
  ~PageImageBudget() { velo::set_page_image_budget(before); }
};

std::size_t kept_bytes(const velo::PageImageCache& cache) {
  std::size_t bytes = 0;
  for (const auto& [key, image] : cache.images)
    if (image) bytes += std::size_t(image->width()) * std::size_t(image->height()) * 4;
  return bytes;
}

TEST(DocumentPictures, PageRastersPerZoomStep) {
  const PageImageBudget budget(std::size_t{128} << 20);  // all five kept
  auto doc = open_sized({{612, 792, 0, "0 0 1 rg 10 10 50 50 re f\n"}, {1000, 600, 0, ""}, {612, 792, 90, ""}});
  auto picture = doc->pagePictureCallback();
  const gfx::ImagePtr one = picture(0, 1.0);
  EXPECT_EQ(size_of(one), std::make_pair(612, 792));
  EXPECT_EQ(picture(0, 1.9), one);  // one step, one image
  for (double odd : {0.0, -3.0, 0.0 / 0.0}) EXPECT_EQ(picture(0, odd), one) << odd;
  EXPECT_EQ(size_of(picture(0, 2.0)), std::make_pair(1224, 1584));
  EXPECT_EQ(size_of(picture(0, 0.1)), std::make_pair(153, 198));  // at least 0.25
  // 100 renders at 8, and no side passes 4096 pixels.
  EXPECT_EQ(size_of(picture(1, 100)), std::make_pair(4096, 2458));
  EXPECT_EQ(size_of(picture(2, 1)), std::make_pair(792, 612));  // /Rotate 90: landscape
  EXPECT_FALSE(picture(-1, 1));
  EXPECT_FALSE(picture(3, 1));
  // Drawn in white with the page's content.
  ASSERT_TRUE(one);
  EXPECT_EQ(doc->pageImages->images.size(), 5u);
}

// A page drawn ahead on a worker holds the document mutex, and the window's thread asking for the
// document meanwhile is let in between the page's operators rather than after its last. An edit
// let in so ends the draw with nothing kept, and so does a trim of the page's own parsed content;
// a mere read, or a trim of another page's (a whole-document walk beside the draw), leaves the
// raster as an uninterrupted draw makes it.
TEST(DocumentPictures, APageDrawLetsAWaitingLockerInBetweenItsOperators) {
  std::string content;
  for (int i = 0; i < 120; ++i)
    content += std::to_string(i % 7 / 6.0) + " " + std::to_string(i % 5 / 4.0) + " 0.5 rg " + std::to_string(i * 5) +
               " " + std::to_string(i * 6) + " 40 30 re f\n";
  const std::vector<doctest_pdf::SizedPage> pages{{612, 792, 0, content}, {612, 792, 0, ""}};
  std::atomic<int> points{0};
  velo::Document::setPageDrawHook([&] { ++points; });
  const gfx::ImagePtr whole = open_sized(pages)->pagePictureCallback()(0, 1);
  const int all = points.exchange(0);
  ASSERT_TRUE(whole);
  ASSERT_GT(all, 100);

  enum Meanwhile { kRead, kEdit, kTrim, kTrimOther };
  for (const Meanwhile meanwhile : {kRead, kEdit, kTrim, kTrimOther}) {
    SCOPED_TRACE(meanwhile == kEdit          ? "an edit meanwhile"
                 : meanwhile == kTrim      ? "a trim meanwhile"
                 : meanwhile == kTrimOther ? "another page's trim meanwhile"
                                           : "a read meanwhile");
    const bool edit = meanwhile == kEdit || meanwhile == kTrim;
    auto doc = open_sized(pages);
    // Parsed and kept: the draw walks the page's own parsed content, which a trim frees.
    if (meanwhile == kTrim) {
      ASSERT_TRUE(doc->pdfDoc->parse_page(0, nullptr));
    }
    if (meanwhile == kTrimOther) {
      ASSERT_TRUE(doc->pdfDoc->parse_page(1, nullptr));
    }
    std::promise<void> drawing;
    velo::Document::setPageDrawHook([&] {
      if (++points == 1) {
        drawing.set_value();
        doc->mutex().wait_for_waiter();
      }
    });
    auto picture = doc->pagePictureCallback();
    gfx::ImagePtr drawn;
    std::thread worker([&] { drawn = picture(0, 1); });
    drawing.get_future().wait();
    int passed = 0;
    if (meanwhile == kEdit) {
      EXPECT_TRUE(doc->rotatePages({1}, 90));
      passed = points.load();
    } else if (meanwhile == kTrim || meanwhile == kTrimOther) {
      std::lock_guard lock(doc->mutex());
      pdfm::TrimResult trimmed;
      doc->pdfDoc->trim_parsed_pages(&trimmed, 0, 0);
      EXPECT_EQ(trimmed.unloaded, 1u);
      passed = points.load();
    } else {
      std::lock_guard lock(doc->mutex());
      passed = points.load();
    }
    EXPECT_LT(passed, all) << "the locker waited for the whole page";
    worker.join();
    velo::Document::setPageDrawHook(nullptr);
    points = 0;
    if (edit) {
      EXPECT_FALSE(drawn);
      EXPECT_EQ(doc->pageImages->images.count({0, 0}), 0u);
      continue;
    }
    ASSERT_TRUE(drawn);
    ASSERT_EQ(size_of(drawn), size_of(whole));
    EXPECT_TRUE(whole->read_rgba() == drawn->read_rgba());
    EXPECT_EQ(doc->pageImages->images.count({0, 0}), 1u);
  }
}

// A draw on a worker held at its first safe point until a locker waits for the document, and
// what `meanwhile` (that locker, on this thread) found: whether the draw had a safe point, how
// many it had passed when `meanwhile` was done, how many in all, and what it drew.
struct HeldDraw {
  bool held = false;
  int passed = 0, total = 0;
  gfx::ImagePtr drawn;
};

HeldDraw draw_held_at_first_safe_point(velo::Document& doc, const std::function<gfx::ImagePtr()>& draw,
                                       const std::function<void()>& meanwhile) {
  HeldDraw out;
  const doctest_pdf::Overtaking met = doctest_pdf::overtake(doc, [&] { out.drawn = draw(); }, meanwhile);
  out.held = met.held;
  out.passed = met.passed;
  out.total = met.points;
  return out;
}

// The pages pane's thumbnails are recorded on a worker under the document mutex: a locker waiting
// meanwhile is let in between the page's operators, and a thumbnail overtaken by an edit is made
// again rather than left blank.
TEST(DocumentPictures, AThumbnailLetsAWaitingLockerInAndIsMadeAgainAfterAnEdit) {
  std::string content;
  for (int i = 0; i < 120; ++i)
    content += std::to_string(i % 7 / 6.0) + " 0.2 0.5 rg " + std::to_string(i * 5) + " " + std::to_string(i * 6) +
               " 40 30 re f\n";
  const std::vector<doctest_pdf::SizedPage> pages{{612, 792, 0, content}, {612, 792, 0, ""}};
  const gfx::ImagePtr whole = open_sized(pages)->pageThumbnailImage(0, 128);
  ASSERT_TRUE(whole);

  for (const bool edit : {false, true}) {
    SCOPED_TRACE(edit ? "an edit meanwhile" : "a read meanwhile");
    auto doc = open_sized(pages);
    const HeldDraw run = draw_held_at_first_safe_point(
        *doc, [&] { return doc->pageThumbnailImage(0, 128); },
        [&] {
          if (edit) {
            EXPECT_TRUE(doc->rotatePages({1}, 90));
          } else {
            std::lock_guard lock(doc->mutex());
          }
        });
    EXPECT_TRUE(run.held) << "the thumbnail has no safe point";
    if (!run.held) continue;
    const gfx::ImagePtr& drawn = run.drawn;
    EXPECT_LT(run.passed, run.total) << "the locker waited for the whole page";
    ASSERT_TRUE(drawn) << "the thumbnail was left blank";
    ASSERT_EQ(size_of(drawn), size_of(whole));
    EXPECT_TRUE(whole->read_rgba() == drawn->read_rgba());
  }
}

TEST(DocumentPictures, PagesShownOneAfterAnotherKeepTheNewestFewAndNoMoreThanTheBudgetBeyondThem) {
  constexpr std::size_t kMB = std::size_t{1} << 20;
  struct Case {
    std::size_t budget;
    int side;      // square pages of side x side points, rastered at 1
    int pages;     // shown one after another
    std::size_t fewest;  // rasters that stay whatever the budget once that many are shown
    std::size_t kept;  // rasters kept once all are shown
  } cases[] = {
      {32 * kMB, 1000, 34, 8, 8},   // 4 MB rasters, an eighth of the budget: it holds eight
      {24 * kMB, 1000, 34, 4, 4},   // more than an eighth: the newest four alone
      {12 * kMB, 1000, 20, 4, 4},   // a small window's budget: the newest four stay all the same
      {64 * kMB, 1000, 34, 16, 16},  // a larger screen's: sixteen
      {32 * kMB, 100, 70, 4, 70},   // a grid's worth of small ones (40 KB each): all in view stay
      {0, 100, 20, 4, 4},
      // Large rasters (a far zoom's, 10 MB): the newest few only while they take four budgets'
      // worth...
      {4 * kMB, 1000, 20, 4, 4},
      {8 * kMB, 1600, 12, 3, 3},
      // ...and the newest two (in view now and a moment ago) whatever they take.
      {1 * kMB, 2000, 12, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.budget << " bytes, pages of " << c.side);
    const PageImageBudget budget(c.budget);
    const doctest_pdf::SizedPage page{double(c.side), double(c.side), 0, "0 0 1 rg 10 10 50 50 re f\n"};
    std::vector<doctest_pdf::SizedPage> pages(std::size_t(c.pages), page);
    auto doc = open_sized(pages);
    ASSERT_TRUE(doc);
    auto picture = doc->pagePictureCallback();
    const gfx::ImagePtr first = picture(0, 1);
    ASSERT_TRUE(first);
    const std::size_t each = std::size_t(c.side) * std::size_t(c.side) * 4;
    for (int page = 1; page < c.pages; ++page) {
      ASSERT_TRUE(picture(page, 1));
      const std::size_t count = doc->pageImages->images.size();
      // The newest few always, more only while they fit.
      EXPECT_GE(count, std::min<std::size_t>(std::size_t(page) + 1, c.fewest)) << page;
      EXPECT_LE(kept_bytes(*doc->pageImages), std::max(c.budget, c.fewest * each)) << page;
      // The page just shown and the one before it are kept.
      bool exact = false;
      EXPECT_TRUE(doc->pageImages->try_find(page, 1, &exact) && exact) << page;
      EXPECT_TRUE(doc->pageImages->try_find(page - 1, 1, &exact) && exact) << page;
    }
    EXPECT_EQ(doc->pageImages->images.size(), c.kept);
    if (c.kept < std::size_t(c.pages)) {
      // The oldest went: asked again, it is made again, as it was.
      EXPECT_EQ(doc->pageImages->images.count({0, 0}), 0u);
      const gfx::ImagePtr again = picture(0, 1);
      EXPECT_NE(again, first);
      ASSERT_TRUE(again);
      EXPECT_TRUE(again->read_rgba() == first->read_rgba());
    } else {
      EXPECT_EQ(picture(0, 1), first);
    }
  }
}

// Pages read at a zoom, then the Organize grid's small rasters of many pages: past the newest
// four, the large ones go and the small ones all stay, asked for at every frame as they are.
TEST(DocumentPictures, PastTheNewestFewLargeRastersGoAndAGridsSmallOnesStay) {
  constexpr std::size_t kMB = std::size_t{1} << 20;
  const PageImageBudget budget(24 * kMB);  // 4 MB rasters are large, 160 KB ones small
  constexpr int kLarge = 6, kSmall = 20;
  std::vector<doctest_pdf::SizedPage> pages(std::size_t(kLarge), {1000, 1000, 0, "0 0 1 rg 10 10 50 50 re f\n"});
  pages.resize(std::size_t(kLarge + kSmall), {200, 200, 0, "1 0 0 rg 10 10 50 50 re f\n"});
  auto doc = open_sized(pages);
  ASSERT_TRUE(doc);
  auto picture = doc->pagePictureCallback();
  const auto kept = [&](int page) { return doc->pageImages->images.count({page, 0}) == 1; };
  for (int page = 0; page < kLarge + kSmall; ++page) ASSERT_TRUE(picture(page, 1)) << page;
  for (int page = 0; page < kLarge; ++page) EXPECT_FALSE(kept(page)) << "a large raster past the newest few: " << page;
  for (int page = kLarge; page < kLarge + kSmall; ++page) EXPECT_TRUE(kept(page)) << page;
  // A large page shown again is drawn again, and the grid's rasters stay beside it.
  const gfx::ImagePtr again = picture(0, 1);
  ASSERT_TRUE(again);
  EXPECT_EQ(size_of(again), std::make_pair(1000, 1000));
  EXPECT_EQ(doc->pageImages->images.size(), std::size_t(kSmall + 1));
}

// The window asks for page rasters while background jobs (thumbnails, the fonts report) hold
// the document mutex: one already made is handed out at once, and one being drawn elsewhere is
// waited for, not drawn a second time.
TEST(DocumentPictures, ARasterMadeNeedsNoDocumentMutexAndOneBeingDrawnIsWaitedFor) {
  auto doc = open_sized({{612, 792, 0, "0 0 1 rg 10 10 50 50 re f\n"}, {612, 792, 0, ""}});
  const gfx::ImagePtr made = doc->pageImage(0, 1);
  ASSERT_TRUE(made);

  std::mutex gate;
  std::condition_variable changed;
  bool held = false, done = false, released = false;
  std::thread holder([&] {
    std::lock_guard<std::mutex> document(doc->mutex());
    std::unique_lock<std::mutex> lock(gate);
    held = true;
    changed.notify_all();
    // Let go once the test is through, or a minute on when the test blocks behind this thread.
    changed.wait_for(lock, std::chrono::minutes(1), [&] { return done; });
    released = true;
  });
  {
    std::unique_lock<std::mutex> lock(gate);
    changed.wait(lock, [&] { return held; });
  }
  EXPECT_EQ(doc->pageImage(0, 1), made);
  {
    std::lock_guard<std::mutex> lock(gate);
    EXPECT_FALSE(released) << "the made raster waited for the document mutex";
  }

  // Page 2 is asked for by a job while the mutex is still held, and then by the window.
  auto picture = doc->pagePictureCallback();
  gfx::ImagePtr drawn;
  std::thread job([&] { drawn = picture(1, 1); });
  for (;;) {
    std::lock_guard<std::mutex> lock(doc->pageImages->mutex);
    if (doc->pageImages->drawing.count({1, 0})) break;
  }
  gfx::ImagePtr asked;
  std::thread window([&] { asked = doc->pageImage(1, 1); });
  {
    std::lock_guard<std::mutex> lock(gate);
    done = true;
  }
  changed.notify_all();
  holder.join();
  job.join();
  window.join();
  ASSERT_TRUE(drawn);
  EXPECT_EQ(asked, drawn);
  EXPECT_TRUE(doc->pageImages->drawing.empty());
}

// What a frame takes without drawing: a raster made already, at the step asked or the page's
// nearest (a step above before one as far below), and nothing for a page never made or being
// drawn; all while a job holds the document mutex and draws the other page.
TEST(DocumentPictures, AReadyRasterIsFoundWithoutDrawingOrWaiting) {
  auto doc = open_sized({{612, 792, 0, "0 0 1 rg 10 10 50 50 re f\n"}, {612, 792, 0, ""}});
  const gfx::ImagePtr quarter = doc->pageImage(0, 0.25), one = doc->pageImage(0, 1);
  ASSERT_TRUE(quarter && one);

  std::mutex gate;
  std::condition_variable changed;
  bool held = false, done = false, released = false;
  std::thread holder([&] {
    std::lock_guard<std::mutex> document(doc->mutex());
    {
      std::lock_guard<std::mutex> images(doc->pageImages->mutex);
      doc->pageImages->drawing.insert({1, 0});
    }
    std::unique_lock<std::mutex> lock(gate);
    held = true;
    changed.notify_all();
    // Let go once the test is through, or a minute on when the test blocks behind this thread.
    changed.wait_for(lock, std::chrono::minutes(1), [&] { return done; });
    released = true;
    {
      std::lock_guard<std::mutex> images(doc->pageImages->mutex);
      doc->pageImages->drawing.clear();
    }
    doc->pageImages->landed.notify_all();
  });
  {
    std::unique_lock<std::mutex> lock(gate);
    changed.wait(lock, [&] { return held; });
  }
  const struct {
    int page;
    double scale;
    gfx::ImagePtr expected;
    bool exact;
  } cases[] = {
      {0, 1, one, true},       {0, 1.9, one, true},  {0, 0.25, quarter, true}, {0, 0.5, one, false},
      {0, 4, one, false},      {0, 0.1, quarter, true}, {1, 1, nullptr, false}, {2, 1, nullptr, false},
      {-1, 1, nullptr, false},
  };
  for (const auto& c : cases) {
    bool exact = !c.exact;
    EXPECT_EQ(doc->readyPageImage(c.page, c.scale, &exact), c.expected) << c.page << " at " << c.scale;
    EXPECT_EQ(exact, c.exact) << c.page << " at " << c.scale;
  }
  {
    std::lock_guard<std::mutex> lock(gate);
    EXPECT_FALSE(released) << "the lookup waited for the document or for a draw";
    done = true;
  }
  changed.notify_all();
  holder.join();
  EXPECT_EQ(doc->pageImages->images.size(), 2u);  // nothing drawn by the lookups
}

TEST(DocumentPictures, ObjectImagesByIdAndStep) {
  auto doc = open_sized({{612, 792, 0, "0 0 1 rg 10 10 50 50 re f\n1 0 0 rg 100 100 20 20 re f\n"}});
  auto render = doc->pageRenderCallback();
  // Drawn at the scale asked (the object's box, here the page's 612 units, is 735 pixels wide
  // at 1.2), one image per object and step:
  // the same scale again is the same image, another one of the step replaces it.
  const gfx::ImagePtr a = render("p0/0", 1.2);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->width(), 735);
  EXPECT_EQ(render("p0/0", 1.2), a);
  const gfx::ImagePtr b = render("p0/0", 1);
  ASSERT_TRUE(b);
  EXPECT_NE(b, a);
  EXPECT_EQ(b->width(), 612);
  EXPECT_NE(render("p0/0", 2), b);
  ASSERT_TRUE(render("p0/1", 1));
  EXPECT_EQ(doc->objectImages->entries.size(), 3u);
  EXPECT_EQ(doc->objectImages->order.back(), (velo::LUMOPdfObjCache::Key{"p0/1", 0}));
  std::size_t sum = 0;
  for (const auto& [key, entry] : doc->objectImages->entries) sum += entry.bytes;
  EXPECT_EQ(doc->objectImages->totalBytes, sum);
  for (const char* bad : {"p0", "x0/0", "p7/0", "p-1/0", "/0"}) EXPECT_FALSE(render(bad, 1)) << bad;
  // Through the registry, as the scene's links reach it.
  EXPECT_TRUE(pdfp::resolve_object_link("pdfobj://" + std::to_string(doc->token()) + "/p0/1", 1));
  EXPECT_TRUE(pdfp::resolve_page_link("pdfpage://" + std::to_string(doc->pagePictureSourceId) + "/0", 1));
}

// The newest image always stays, even alone past the budget; the next one evicts it.
// Object pictures are kept within one byte bound, the least recently used going first and the
// newest staying whatever it takes.
TEST(DocumentPictures, ObjectBudgetKeepsTheNewest) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  static_assert(velo::limits::kObjectPictureBytes == 32 * kMiB, "the cases below are sized for 32 MiB");
  auto doc = open_sized({{4096, 4096, 0, "0 0 1 rg 0 0 4096 4096 re f\n1 0 0 rg 0 0 4096 4096 re f\n"}});
  auto render = doc->pageRenderCallback();
  struct Case {
    const char* object;
    double scale;   // a side of 4096 points at it
    std::size_t entries;  // kept once it is drawn
    const char* gone;     // the object whose picture went for it, at zoom step `gone_step`
    int gone_step;
  } cases[] = {
      {"p0/0", 0.5, 1, nullptr, 0},  // 16 MiB
      {"p0/1", 0.5, 2, nullptr, 0},  // 16 more: the bound holds both
      {"p0/0", 0.25, 2, "p0/0", -1},  // 4 more pass it: the least recently used went
      {"p0/1", 1, 1, "p0/1", -1},     // 64 MiB alone passes it: kept alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.object << " at " << c.scale);
    ASSERT_TRUE(render(c.object, c.scale));
    EXPECT_EQ(doc->objectImages->entries.size(), c.entries);
    EXPECT_EQ(doc->objectImages->entries.count({c.object, velo::zoom_step(c.scale)}), 1u);
    if (c.gone) {
      EXPECT_EQ(doc->objectImages->entries.count({c.gone, c.gone_step}), 0u);
    }
    std::size_t bytes = 0;
    for (const auto& [key, entry] : doc->objectImages->entries)
      bytes += std::size_t(entry.image->width()) * std::size_t(entry.image->height()) * 4;
    EXPECT_EQ(doc->objectImages->totalBytes, bytes);
    if (c.entries > 1) {
      EXPECT_LE(bytes, velo::limits::kObjectPictureBytes);
    }
  }
}

// The link of the first placed graphic or picture the scene shows; empty when none.
std::string first_object_link(const velo::Document& doc) {
  std::vector<const svgscene::Node*> stack{&doc.scene->root};
  while (!stack.empty()) {
    const svgscene::Node* n = stack.back();
    stack.pop_back();
    const std::string href = svgscene::attr_value(*n, "data-idml-link");
    if (pdfp::is_object_link(href)) return href;
    for (const svgscene::Node& c : n->children) stack.push_back(&c);
  }
  return {};
}

// Many operators in one object: fills of several colours.
std::string many_fills(int count) {
  std::string content;
  for (int i = 0; i < count; ++i)
    content += std::to_string(i % 7 / 6.0) + " " + std::to_string(i % 5 / 4.0) + " 0.5 rg " +
               std::to_string(i * 2) + " " + std::to_string(i * 3) + " 40 30 re f\n";
  return content;
}

// An object's picture for the scene is recorded on the scene's drawing thread under the document
// mutex: a locker waiting meanwhile is let in between the object's operators, as by a page's draw.
// An edit let in so ends the recording with nothing returned or kept; a read leaves the picture as
// an uninterrupted recording makes it. Both kinds recorded under the lock: one of the file's own
// forms, and a placed graphic in a clip (which cannot be drawn from a copy of its own).
TEST(DocumentPictures, AnObjectsPictureLetsAWaitingLockerInBetweenItsOperators) {
  struct Case {
    const char* name;
    bool trims;
    std::function<std::unique_ptr<velo::Document>(std::string* oid)> open;
  };
  const std::vector<Case> cases{
      {"the file's own form", true,
       [](std::string* oid) {
         *oid = "p0/0";
         return doctest_pdf::open_bytes(testpdf::pages_pdf(
             {"<< /XObject << /Fm0 7 0 R >> >>", "<< >>"}, {"/Fm0 Do\n", ""},
             {testpdf::stream_obj("/Type /XObject /Subtype /Form /BBox [0 0 612 792]", many_fills(120))}));
       }},
      {"a placed graphic in a clip", false,
       [](std::string* oid) {
         auto doc = open_sized({{612, 792, 0, "0 1 0 rg 0 0 612 792 re f\n"}, {612, 792, 0, ""}});
         EXPECT_TRUE(doc->ensureScene());
         // Text in it: the graphic is drawn by the page renderer, not written out as paths.
         const std::string graphic = testpdf::one_page_pdf(
             doctest_pdf::kHelvRes, many_fills(120) + "BT /F1 48 Tf 120 300 Td (Placed) Tj ET\n");
         EXPECT_TRUE(doc->placeGraphic(graphic, 0, velo::Rect{100, 100, 300, 400}));
         const std::string link = first_object_link(*doc);
         EXPECT_FALSE(link.empty()) << "the placed graphic is no page object";
         // The page's content clipped before it (the placement itself writes none): the graphic
         // is then recorded under the lock, as the clip keeps it from a copy of its own.
         const std::string placed = link.substr(link.find('/', std::strlen("pdfobj://")) + 1);
         oid->clear();
         doc->withPdfDoc([&](pdfm::Doc& d) {
           // On a thread of its own: each thread keeps the segmentation of the page it read last,
           // which the clip put in below does not change the key of.
           pdfp::RecordedPicture copied;
           std::thread([&] { copied = pdfp::record_object_picture(d, placed, 1); }).join();
           EXPECT_FALSE(copied.own_copy.empty());
           ASSERT_TRUE(d.parse_page(0, nullptr));
           pdfc::ContentList clip = pdfc::parse_content("0 0 300 400 re W n\n");
           auto& ops = d.page(0).content.edit().ops;
           ops.insert(ops.begin(), clip.ops.begin(), clip.ops.end());
           const pdfc::Segmentation segs = pdfc::segment(d.page(0).content, pdfw::make_segment_context(d, 0));
           for (std::size_t i = 0; i < segs.segments.size(); ++i)
             if (segs.segments[i].kind == pdfc::SegmentKind::FormRef) *oid = "p0/" + std::to_string(i);
           if (oid->empty()) return;
           const pdfp::RecordedPicture recorded = pdfp::record_object_picture(d, *oid, 1);
           EXPECT_TRUE(recorded.own_copy.empty());
           EXPECT_TRUE(recorded.picture);
         });
         EXPECT_FALSE(oid->empty()) << "the graphic in the clip is not recorded";
         return doc;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string oid;
    std::atomic<int> points{0};
    velo::Document::setPageDrawHook([&] { ++points; });
    const gfx::ImagePtr whole = [&] {
      auto doc = c.open(&oid);
      return doc->pageRenderCallback()(oid, 1);
    }();
    velo::Document::setPageDrawHook(nullptr);
    const int all = points.load();
    ASSERT_TRUE(whole);
    ASSERT_GT(all, 100) << "the object's recording has no safe point";

    enum Meanwhile { kRead, kEdit, kTrim, kTrimOther };
    for (const Meanwhile meanwhile : {kRead, kEdit, kTrim, kTrimOther}) {
      // The graphic's clip lies in the parse alone, which a trim would take with it.
      if ((meanwhile == kTrim || meanwhile == kTrimOther) && !c.trims) continue;
      SCOPED_TRACE(meanwhile == kEdit          ? "an edit meanwhile"
                   : meanwhile == kTrim      ? "a trim meanwhile"
                   : meanwhile == kTrimOther ? "another page's trim meanwhile"
                                             : "a read meanwhile");
      const bool edit = meanwhile == kEdit;
      auto doc = c.open(&oid);
      // Parsed before the object's page, so that a trim keeping the newest parse lets it alone go.
      if (meanwhile == kTrimOther) {
        ASSERT_TRUE(doc->pdfDoc->parse_page(1, nullptr));
      }
      auto render = doc->pageRenderCallback();
      const HeldDraw run = draw_held_at_first_safe_point(
          *doc, [&] { return render(oid, 1); },
          [&] {
            if (edit) {
              EXPECT_TRUE(doc->rotatePages({1}, 90));
            } else if (meanwhile == kTrim) {
              std::lock_guard lock(doc->mutex());
              pdfm::TrimResult trimmed;
              doc->pdfDoc->trim_parsed_pages(&trimmed, 0, 0);
              EXPECT_EQ(trimmed.unloaded, 1u);
            } else if (meanwhile == kTrimOther) {
              std::lock_guard lock(doc->mutex());
              pdfm::TrimResult trimmed;
              doc->pdfDoc->trim_parsed_pages(&trimmed, 0, 1);
              EXPECT_EQ(trimmed.unloaded, 1u);
              EXPECT_TRUE(doc->pdfDoc->page(0).parsed) << "the object's own page was let go";
            } else {
              std::lock_guard lock(doc->mutex());
            }
          });
      EXPECT_TRUE(run.held) << "the object's recording has no safe point";
      EXPECT_LT(run.held ? run.passed : all, all) << "the locker waited for the whole object";
      const gfx::ImagePtr& drawn = run.drawn;
      // A trim changed nothing shown: the object is recorded again, whole, and kept.
      const bool kept = doc->objectImages->entries.count({oid, 0}) == 1;
      if (edit) {
        EXPECT_FALSE(drawn);
        EXPECT_FALSE(kept);
        continue;
      }
      ASSERT_TRUE(drawn);
      ASSERT_EQ(size_of(drawn), size_of(whole));
      EXPECT_TRUE(whole->read_rgba() == drawn->read_rgba());
      EXPECT_TRUE(kept);
      // Another page's trim freed nothing the recording reads: it went on rather than began again.
      if (meanwhile == kTrimOther) {
        EXPECT_EQ(run.total, all) << "the object was recorded again";
      }
    }
  }
}

// A figure's long content (a chart of thousands of paths in a megabyte of Flate data) is read
// by a worker's draw with the document let go, before the figure's first operator runs: the
// window waiting then takes the mutex at once rather than after the inflating and the parse. The
// raster is the one drawn holding the document, and an edit meanwhile leaves nothing drawn.
TEST(DocumentPictures, AWorkersDrawLetsTheDocumentGoBeforeALongFigureRuns) {
  std::string fills;
  for (int i = 0; i < 4000; ++i) {
    const unsigned v = unsigned(i) * 2654435761u;
    fills += std::to_string(v % 5 / 4.0).substr(0, 4) + " 0.3 0.6 rg " + std::to_string(v % 580) + " " +
             std::to_string(v / 580 % 760) + " " + std::to_string(4 + v / 440800 % 20) + " 6 re f\n";
  }
  const std::string deflated = testzlib::deflate(fills);
  ASSERT_GT(deflated.size(), std::size_t{16} << 10);
  const std::string bytes = testpdf::pages_pdf(
      {"<< /XObject << /Fm0 7 0 R >> >>", "<< >>"}, {"q 0.9 0 0 0.9 20 20 cm /Fm0 Do Q\n", ""},
      {testpdf::stream_obj("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Filter /FlateDecode", deflated)});
  // The window's own draw holds the mutex throughout.
  const gfx::ImagePtr held = doctest_pdf::open_bytes(bytes)->pageImage(0, 1);
  ASSERT_TRUE(held);
  for (const bool edit : {false, true}) {
    SCOPED_TRACE(edit ? "an edit meanwhile" : "a read meanwhile");
    auto doc = doctest_pdf::open_bytes(bytes);
    gfx::ImagePtr drawn;
    const doctest_pdf::LetGoMeeting met = doctest_pdf::meet_in_let_go(
        *doc, [&] { drawn = doc->pagePictureCallback()(0, 1); }, doctest_pdf::read_or_edit(*doc, edit, 1), true);
    ASSERT_TRUE(met.let_go) << "the page was drawn with the document held";
    EXPECT_TRUE(met.free) << "the locker waited for the work let go";
    // The page's three operators before the figure, and the few points of its dictionary's read:
    // none of the figure's thousands.
    EXPECT_LT(met.safe_points, 16) << "the figure ran before the document was let go";
    if (edit) {
      EXPECT_FALSE(drawn) << "a draw overtaken by an edit was returned";
      EXPECT_FALSE(doc->readyPageImage(0, 1, nullptr)) << "a draw overtaken by an edit was kept";
    } else {
      ASSERT_TRUE(drawn);
      EXPECT_TRUE(held->read_rgba() == drawn->read_rgba()) << "the page differs from one drawn holding the document";
    }
  }
}

// The page an object's picture is recorded from is parsed with the document let go (a page of
// many operators parses for longer than a frame): a locker meanwhile gets the mutex at once, the
// parse put in place equals the page's parse made in one piece, and so does the picture; an edit
// meanwhile leaves the parse out and the picture unmade.
TEST(DocumentPictures, TheScenesPageIsParsedWithTheDocumentLetGo) {
  const std::vector<doctest_pdf::SizedPage> pages{{612, 792, 0, many_fills(600)}, {612, 792, 0, ""}};
  const std::string oid = "p0/3";
  std::vector<std::string> whole_ops;
  gfx::ImagePtr whole;
  {
    auto doc = open_sized(pages);
    whole = doc->pageRenderCallback()(oid, 1);
    doc->withPdfDoc([&](pdfm::Doc& d) {
      for (const pdfc::Op& op : d.page(0).content->ops) whole_ops.push_back(op.text);
    });
  }
  ASSERT_TRUE(whole);
  ASSERT_GT(whole_ops.size(), 1000u);
  for (const bool edit : {false, true}) {
    SCOPED_TRACE(edit ? "an edit meanwhile" : "a read meanwhile");
    auto doc = open_sized(pages);
    bool parsing = false, let_in = false;
    velo::Document::setPageParseHook([&] {
      parsing = true;
      std::unique_lock<std::mutex> lock(doc->mutex(), std::try_to_lock);
      let_in = lock.owns_lock();
      if (lock.owns_lock() && edit) {
        lock.unlock();
        EXPECT_TRUE(doc->rotatePages({1}, 90));
      }
    });
    const gfx::ImagePtr drawn = doc->pageRenderCallback()(oid, 1);
    velo::Document::setPageParseHook(nullptr);
    ASSERT_TRUE(parsing) << "the page was not parsed for the picture";
    EXPECT_TRUE(let_in) << "the locker waited for the page's parse";
    std::vector<std::string> ops;
    bool parsed = false;
    doc->withPdfDoc([&](pdfm::Doc& d) {
      parsed = d.page(0).parsed;
      for (const pdfc::Op& op : d.page(0).content->ops) ops.push_back(op.text);
    });
    const bool kept = doc->objectImages->entries.count({oid, 0}) == 1;
    if (edit) {
      EXPECT_FALSE(drawn);
      EXPECT_FALSE(kept);
      EXPECT_FALSE(parsed) << "a parse made before an edit was put in place";
      continue;
    }
    EXPECT_TRUE(parsed);
    EXPECT_TRUE(ops == whole_ops) << "the parse made with the document let go differs";
    ASSERT_TRUE(drawn);
    ASSERT_EQ(size_of(drawn), size_of(whole));
    EXPECT_TRUE(whole->read_rgba() == drawn->read_rgba());
    EXPECT_TRUE(kept);
  }
}

// A placed graphic's copy of its own is written on the scene's drawing thread with the document
// let go (its stored bytes read first): a locker gets the mutex while the copy is written. A read
// meanwhile leaves the copy and its picture as one written holding the document; an edit meanwhile
// ends the drawing with nothing returned or kept.
TEST(DocumentPictures, APlacedGraphicsOwnCopyIsWrittenWithTheDocumentLetGo) {
  const std::string graphic = testpdf::one_page_pdf(
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>",
      many_fills(40) + "BT /F1 48 Tf 120 300 Td (Placed) Tj ET\n");
  const auto placed = [&](std::string* oid) {
    auto doc = open_sized({{612, 792, 0, "0 1 0 rg 0 0 612 792 re f\n"}, {612, 792, 0, ""}});
    EXPECT_TRUE(doc->ensureScene());
    EXPECT_TRUE(doc->placeGraphic(graphic, 0, velo::Rect{100, 100, 300, 400}));
    const std::string link = first_object_link(*doc);
    EXPECT_FALSE(link.empty()) << "the placed graphic is no page object";
    *oid = link.empty() ? std::string() : link.substr(link.find('/', std::strlen("pdfobj://")) + 1);
    return doc;
  };
  for (const bool edit : {false, true}) {
    SCOPED_TRACE(edit ? "an edit meanwhile" : "a read meanwhile");
    std::string oid;
    auto doc = placed(&oid);
    ASSERT_FALSE(oid.empty());
    // Written holding the document throughout, and with a let-go that lets nothing in.
    pdfp::RecordedPicture held, let_go;
    doc->withPdfDoc([&](pdfm::Doc& d) {
      held = pdfp::record_object_picture(d, oid, 2);
      let_go = pdfp::record_object_picture(d, oid, 2, true, {}, [](const std::function<void()>& work) {
        work();
        return true;
      });
    });
    ASSERT_FALSE(held.own_copy.empty());
    EXPECT_EQ(let_go.own_copy, held.own_copy) << "the copy written from bytes read first differs";
    const gfx::ImagePtr whole = pdfp::draw_recorded_picture(held).image;
    ASSERT_TRUE(whole);

    gfx::ImagePtr drawn;
    const doctest_pdf::LetGoMeeting met = doctest_pdf::meet_in_let_go(
        *doc, [&] { drawn = doc->pageRenderCallback()(oid, 2); }, doctest_pdf::read_or_edit(*doc, edit, 0));
    ASSERT_TRUE(met.let_go) << "the copy was written with the document held";
    EXPECT_TRUE(met.free) << "the locker waited for the copy";
    const bool kept = doc->objectImages->entries.count({oid, 1}) == 1;
    if (edit) {
      EXPECT_FALSE(drawn);
      EXPECT_FALSE(kept);
      continue;
    }
    ASSERT_TRUE(drawn);
    EXPECT_EQ(size_of(drawn), size_of(whole));
    EXPECT_TRUE(drawn->read_rgba() == whole->read_rgba());
    EXPECT_TRUE(kept);
  }
}

// The scene's drawing thread fills in a placed graphic while the window's thread goes on asking
// the document: the mutex is held while the graphic is read, not while its pixels are drawn.
TEST(DocumentPictures, APlacedGraphicIsFilledInWithoutHoldingTheDocumentMutex) {
  auto doc = open_sized({{612, 792, 0, "0 1 0 rg 0 0 612 792 re f\n"}});
  ASSERT_TRUE(doc->ensureScene());
  // Text in it: the graphic is drawn by the page renderer, not written out as paths.
  const std::string graphic = testpdf::one_page_pdf(
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>",
      "0 0 1 rg 100 100 200 300 re f\nBT /F1 48 Tf 120 300 Td (Placed) Tj ET\n");
  ASSERT_TRUE(doc->placeGraphic(graphic, 0, velo::Rect{100, 100, 300, 400}));
  const std::string link = first_object_link(*doc);
  ASSERT_FALSE(link.empty()) << "the placed graphic is no page object";

  std::mutex gate;
  std::condition_variable changed;
  bool drawing = false, go_on = false;
  velo::Document::setObjectRasterHook([&] {
    std::unique_lock<std::mutex> lock(gate);
    drawing = true;
    changed.notify_all();
    changed.wait(lock, [&] { return go_on; });
  });
  gfx::ImagePtr drawn;
  std::thread drawer([&] { drawn = pdfp::resolve_object_link(link, 2); });
  {
    std::unique_lock<std::mutex> lock(gate);
    changed.wait(lock, [&] { return drawing; });
  }
  // The graphic's draw is held; a call of the window's that takes the document mutex gets it.
  bool answered = false;
  const bool free = doc->tryWithPdfDoc([&](pdfm::Doc& d) { answered = d.model.pages.size() == 1; });
  {
    std::lock_guard<std::mutex> lock(gate);
    go_on = true;
  }
  changed.notify_all();
  drawer.join();
  velo::Document::setObjectRasterHook(nullptr);
  EXPECT_TRUE(free) << "the document mutex was held while the placed graphic was drawn";
  EXPECT_TRUE(answered);
  // What was drawn from the graphic's own copy is what the page draws in its place, and it is
  // the picture kept for it.
  ASSERT_TRUE(drawn);
  const std::string oid = link.substr(link.find('/', std::strlen("pdfobj://")) + 1);
  pdfp::RecordedPicture copied, recorded;
  doc->withPdfDoc([&](pdfm::Doc& d) {
    copied = pdfp::record_object_picture(d, oid, 2);
    recorded = pdfp::record_object_picture(d, oid, 2, false);
  });
  EXPECT_FALSE(copied.own_copy.empty());
  EXPECT_TRUE(recorded.own_copy.empty());
  const gfx::ImagePtr in_place = pdfp::draw_recorded_picture(recorded).image;
  ASSERT_TRUE(in_place);
  EXPECT_EQ(std::make_pair(drawn->width(), drawn->height()), std::make_pair(in_place->width(), in_place->height()));
  const std::vector<std::uint8_t> a = drawn->read_rgba(), b = in_place->read_rgba();
  int worst = 0, inked = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  for (std::size_t i = 3; i < a.size(); i += 4) inked += a[i] > 0;
  EXPECT_LE(worst, 2);
  EXPECT_GT(inked, 1000);
  EXPECT_EQ(pdfp::resolve_object_link(link, 2), drawn);
}

}  // namespace
