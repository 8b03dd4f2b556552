// PNG pages at a resolution (against pdftoppm), cached page images, thumbnails recorded
// under the document mutex and drawn without it, and decoded images kept through edits.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "common/corpus.h"
#include "common/deflate.h"
#include "common/page_blocks.h"
#include "common/shell.h"
#include "doc_pdf.h"
#include "document/document.h"
#include "foundation/image_codec.h"
#include "foundation/json.h"
#include "pdf/interp/block_psnr.h"
#include "pdf/interp/jbig2_encoder.h"
#include "pdf/interp/shared_images.h"
#include "pdf/interp/mupdf_compare.h"

namespace {

struct Png {
  int width = 0, height = 0;
  bool phys = false;
  std::uint32_t per_metre = 0;
};

using doctest_pdf::be32;

Png read_png(const std::string& png) {
  Png p;
  if (png.size() < 33) return p;
  p.width = int(be32(png, 16));
  p.height = int(be32(png, 20));
  for (std::size_t at = 8; at + 12 <= png.size(); at += 12 + be32(png, at))
    if (png.compare(at + 4, 4, "pHYs") == 0) {
      p.phys = true;
      p.per_metre = be32(png, at + 8);
    }
  return p;
}

using doctest_pdf::open_bytes;

TEST(DocumentImages, PngPagesAtAResolution) {
  auto doc = open_bytes(doctest_pdf::sized_pages({{612, 792, 0, ""}, {612, 792, 90, ""}, {1000, 1, 0, ""}}));
  const auto at72 = doc->renderPagePNG(0, 72);
  ASSERT_TRUE(at72);
  EXPECT_EQ(read_png(*at72).width, 612);
  EXPECT_EQ(read_png(*at72).height, 792);
  EXPECT_EQ(read_png(*at72).per_metre, 2835u);
  const Png at144 = read_png(*doc->renderPagePNG(0, 144));
  EXPECT_EQ(at144.width, 1224);
  EXPECT_EQ(at144.height, 1584);
  EXPECT_TRUE(at144.phys);
  EXPECT_EQ(at144.per_metre, 5669u);
  const Png rotated = read_png(*doc->renderPagePNG(1, 72));
  EXPECT_EQ(rotated.width, 792);  // landscape, as the placement has it
  EXPECT_EQ(rotated.height, 612);
  EXPECT_FALSE(doc->renderPagePNG(0, 72.0 * 20001 / 792));  // a side past 20000 pixels
  EXPECT_FALSE(doc->renderPagePNG(2, 10));                  // a side that rounds to 0 pixels
  EXPECT_FALSE(doc->renderPagePNG(0, 0));
  EXPECT_FALSE(doc->renderPagePNG(3, 72));
  EXPECT_FALSE(doc->renderPagePNG(-1, 72));
}

TEST(DocumentImages, ThumbnailSizesWithoutResolution) {
  auto doc = open_bytes(doctest_pdf::sized_pages({{612, 792, 0, "0 0 1 rg 0 0 300 300 re f\n"}, {1000, 1, 0, ""}}));
  const auto thumb = doc->pageThumbnail(0, 128);
  ASSERT_TRUE(thumb);
  const Png p = read_png(*thumb);
  EXPECT_EQ(p.width, 99);
  EXPECT_EQ(p.height, 128);
  EXPECT_FALSE(p.phys);
  EXPECT_EQ(read_png(*doc->pageThumbnail(0, 8)).height, 16);
  EXPECT_EQ(read_png(*doc->pageThumbnail(0, 1000)).height, 512);
  const Png thin = read_png(*doc->pageThumbnail(1, 128));
  EXPECT_EQ(thin.width, 128);
  EXPECT_EQ(thin.height, 1);
  EXPECT_FALSE(doc->pageThumbnail(2, 128));
  EXPECT_FALSE(doc->isRecordingThumbnail());
  // The blue box is drawn: the bottom-left pixel of the thumbnail is blue.
  int w = 0, h = 0;
  std::vector<std::uint8_t> bgra;
  bool alpha = false;
  ASSERT_TRUE(wic_decode_bgra(*thumb, 0, w, h, bgra, alpha));
  const std::size_t i = (std::size_t(h - 1) * std::size_t(w)) * 4;
  EXPECT_GT(bgra[i], 200);
  EXPECT_LT(bgra[i + 2], 50);
}

// The thumbnail as pixels is the thumbnail as PNG decoded, byte for byte in the layout the
// rasteriser draws, on real pages (transparency groups, soft masks, knockout, scans, annotations).
TEST(DocumentImages, ThumbnailPixelsAreThePngDecoded) {
  VELO_REQUIRE_CORPUS();
  const char* const files[] = {"tracemonkey_annotation_on_page_8.pdf", "knockout_smask.pdf", "nonisolated_blend_smask.pdf",
                               "smask_alpha_bc.pdf", "transparent.pdf", "jpx_smaskindata.pdf"};
  int compared = 0;
  for (const char* name : files) {
    const std::string path = testcorpus::corpus_path(std::string("pdfjs/") + name);
    if (!std::filesystem::exists(path)) continue;
    auto doc = open_bytes(doctest_pdf::read_file(path));
    ASSERT_TRUE(doc) << name;
    const std::int64_t pages = std::min<std::int64_t>(std::int64_t(doc->pageCount()), 8);
    for (std::int64_t p = 0; p < pages; ++p)
      for (int size : {192, 288}) {
        SCOPED_TRACE(std::string(name) + " page " + std::to_string(p + 1) + " size " + std::to_string(size));
        const std::optional<std::string> png = doc->pageThumbnail(p, size);
        const gfx::ImagePtr image = doc->pageThumbnailImage(p, size);
        ASSERT_EQ(bool(png), image != nullptr);
        if (!png) continue;
        int w = 0, h = 0;
        bool alpha = false;
        std::vector<std::uint8_t> rgba;
        ASSERT_TRUE(wic_decode_bgra(*png, w, h, rgba, alpha));
        for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
        const gfx::ImagePtr decoded = gfx::Image::adopt_rgba(w, h, std::move(rgba));
        ASSERT_NE(decoded, nullptr);
        ASSERT_EQ(image->width(), decoded->width());
        ASSERT_EQ(image->height(), decoded->height());
        EXPECT_EQ(image->is_opaque(), decoded->is_opaque());
        ASSERT_EQ(image->draw_stride(), decoded->draw_stride());
        const std::size_t bytes = std::size_t(image->draw_stride()) * std::size_t(image->draw_height());
        EXPECT_EQ(std::memcmp(image->draw_pixels(), decoded->draw_pixels(), bytes), 0);
        EXPECT_EQ(image->read_rgba(), decoded->read_rgba());
        ++compared;
      }
  }
  if (compared == 0) GTEST_SKIP() << "none of the pdfjs files is in the corpus";
  auto doc = open_bytes(doctest_pdf::box_pages(2));
  EXPECT_EQ(doc->pageThumbnailImage(2, 128), nullptr);
  EXPECT_EQ(doc->pageThumbnailImage(-1, 128), nullptr);
}

// The thumbnail worker waits for the mutex the user-interface thread holds; the flag tells the
// canvas so, until the page has been recorded.
TEST(DocumentImages, RecordingFlagWhileWaitingForTheMutex) {
  auto doc = open_bytes(doctest_pdf::box_pages(2));
  std::optional<std::string> png;
  std::unique_lock<std::mutex> hold(doc->mutex());
  std::thread worker([&] { png = doc->pageThumbnail(1, 64); });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!doc->isRecordingThumbnail() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  EXPECT_TRUE(doc->isRecordingThumbnail());
  hold.unlock();
  worker.join();
  EXPECT_FALSE(doc->isRecordingThumbnail());
  EXPECT_TRUE(png);
}

// An exported page is drawn on a worker under the document mutex: a locker waiting meanwhile
// gets in within an operator or two, not after the page's last. A read leaves the raster as an
// uninterrupted draw makes it; an edit has the page drawn again from the new state, so the
// export never mixes two states.
TEST(DocumentImages, AnExportedPageLetsAWaitingLockerInAndIsOfOneState) {
  std::string content;
  for (int i = 0; i < 120; ++i)
    content += std::to_string(i % 7 / 6.0) + " 0.3 " + std::to_string(i % 5 / 4.0) + " rg " + std::to_string(i * 5) +
               " " + std::to_string(i * 6) + " 40 30 re f\n";
  const std::string bytes = doctest_pdf::sized_pages({{612, 792, 0, content}, {612, 792, 0, ""}});
  const auto pixels = [](const std::unique_ptr<gfx::RasterSurface>& s) {
    return s ? std::make_tuple(s->width(), s->height(), s->read_rgba()) : std::make_tuple(0, 0, std::vector<std::uint8_t>());
  };
  const auto whole = pixels(open_bytes(bytes)->renderPageRaster(0, 96));
  auto turned_doc = open_bytes(bytes);
  ASSERT_TRUE(turned_doc->rotatePages({0}, 90));
  const auto turned = pixels(turned_doc->renderPageRaster(0, 96));
  ASSERT_GT(std::get<0>(whole), 0);
  ASSERT_NE(std::get<0>(whole), std::get<0>(turned));

  for (const bool edit : {false, true}) {
    SCOPED_TRACE(edit ? "an edit meanwhile" : "a read meanwhile");
    auto doc = open_bytes(bytes);
    std::unique_ptr<gfx::RasterSurface> drawn;
    const doctest_pdf::Overtaking met = doctest_pdf::overtake(
        *doc, [&] { drawn = doc->renderPageRaster(0, 96); }, doctest_pdf::read_or_edit(*doc, edit, 0));
    ASSERT_TRUE(met.held) << "the export's draw has no safe point";
    EXPECT_LE(met.passed, 2) << "the locker waited for " << met.passed << " of " << met.points << " operators";
    const auto got = pixels(drawn);
    EXPECT_EQ(std::get<0>(got), std::get<0>(edit ? turned : whole));
    EXPECT_EQ(std::get<1>(got), std::get<1>(edit ? turned : whole));
    EXPECT_TRUE(got == (edit ? turned : whole)) << "the raster is not the page of one state";
  }
}

TEST(DocumentImages, PageImageIsTheCachedRaster) {
  auto doc = open_bytes(doctest_pdf::box_pages(2));
  const gfx::ImagePtr a = doc->pageImage(1, 1.5);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->width(), 612);
  EXPECT_EQ(doc->pageImage(1, 1), a);
  EXPECT_EQ(doc->pagePictureCallback()(1, 1), a);
  EXPECT_FALSE(doc->pageImage(2, 1));
}

// A text page at 144 dpi against pdftoppm: glyph edges of two rasterisers stay within the
// envelope of the reference's 3 x 3 neighbourhood widened by 24 levels. Poppler anti-aliases
// glyphs its own way: mutool's page differs from pdftoppm's by the same mean error as ours
// (2.3 % either way), so the mean is held to 7 levels (measured: 5.9).
TEST(DocumentImages, PngPageMatchesPdftoppm) {
  VELO_REQUIRE_CORPUS();
  if (!testshell::tool_exists("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  const std::string file = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  auto doc = open_bytes(doctest_pdf::read_file(file));
  const auto png = doc->renderPagePNG(0, 144);
  ASSERT_TRUE(png);
  mupdf_compare::Rgb ours;
  std::vector<std::uint8_t> bgra;
  bool alpha = false;
  ASSERT_TRUE(wic_decode_bgra(*png, 0, ours.width, ours.height, bgra, alpha));
  for (std::size_t i = 0; i + 4 <= bgra.size(); i += 4) ours.px.insert(ours.px.end(), {bgra[i + 2], bgra[i + 1], bgra[i]});
  const std::string dir = testshell::temp_dir("velo-doc-png");
  ASSERT_EQ(std::system(("pdftoppm -r 144 -f 1 -l 1 -singlefile '" + file + "' '" + dir + "/ref' 2>/dev/null").c_str()), 0);
  const mupdf_compare::Rgb ref = mupdf_compare::read_ppm(dir + "/ref.ppm");
  testshell::remove_dir(dir);
  ASSERT_TRUE(ref.ok());
  EXPECT_EQ(ours.width, ref.width);
  EXPECT_EQ(ours.height, ref.height);
  const mupdf_compare::Diff d = mupdf_compare::compare(ours, ref, 24);
  EXPECT_LT(d.unexplained, 0.005);
  EXPECT_LT(d.mean, 7.0);
}

// A thumbnail is drawn at the size it is shown, far below reading size: the thin rules and the
// figure's strokes of the paper's second and third pages weigh beside its text as in mutool's
// drawing at that size, at the pages pane's medium and extra large sizes. A pen one pixel wide
// draws them far darker: its worst 4 x 4 block scores 6 to 9 dB and the page 20 to 25 dB
// (measured; the light pen: 17 to 29 dB and 34 to 43 dB).
TEST(DocumentImages, ThumbnailStrokesWeighAsMupdfDrawsThem) {
  VELO_REQUIRE_CORPUS();
  if (!testshell::tool_exists("mutool")) GTEST_SKIP() << "mutool is not installed";
  const std::string file = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  auto doc = open_bytes(doctest_pdf::read_file(file));
  ASSERT_TRUE(doc);
  const std::string dir = testshell::temp_dir("velo-doc-thumb");
  for (int page : {1, 2})
    for (int size : {96, 216}) {
      SCOPED_TRACE("page " + std::to_string(page + 1) + " at " + std::to_string(size));
      const gfx::ImagePtr image = doc->pageThumbnailImage(page, size);
      ASSERT_NE(image, nullptr);
      mupdf_compare::Rgb ours;
      ours.width = image->width();
      ours.height = image->height();
      const std::vector<std::uint8_t> rgba = image->read_rgba();
      for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4) ours.px.insert(ours.px.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
      const std::string out = dir + "/mu.ppm";
      ASSERT_EQ(std::system(("mutool draw -q -c rgb -h " + std::to_string(size) + " -o '" + out + "' '" + file + "' " +
                             std::to_string(page + 1) + " > /dev/null 2>&1")
                                .c_str()),
                0);
      const mupdf_compare::Rgb ref = mupdf_compare::read_ppm(out);
      ASSERT_TRUE(ref.ok());
      // mutool rounds the width up, this host to the nearest pixel.
      EXPECT_NEAR(ours.width, ref.width, 1);
      EXPECT_EQ(ours.height, ref.height);
      // Blocks of 4 pixels, and the page as one.
      EXPECT_GE(block_psnr::score(ours, ref).worst, 14.0);
      double sum = 0;
      int samples = 0;
      for (int y = 0; y < std::min(ours.height, ref.height); ++y)
        for (int x = 0; x < std::min(ours.width, ref.width); ++x)
          for (int c = 0; c < 3; ++c, ++samples) sum += std::pow(double(ours.at(x, y)[c]) - double(ref.at(x, y)[c]), 2);
      EXPECT_GE(block_psnr::psnr_of(sum, samples), 30.0);
    }
  testshell::remove_dir(dir);
}

mupdf_compare::Rgb rgb_of(const gfx::ImagePtr& image) {
  mupdf_compare::Rgb out;
  out.width = image->width();
  out.height = image->height();
  const std::vector<std::uint8_t> rgba = image->read_rgba();
  for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4) out.px.insert(out.px.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
  return out;
}

// Safe points of a page's draw passed on this thread while a step runs: how much of a page it
// interpreted.
thread_local int safe_points_here = 0;

struct DrawCount {
  DrawCount() { velo::Document::setPageDrawHook([] { ++safe_points_here; }); }
  ~DrawCount() { velo::Document::setPageDrawHook(nullptr); }
  int during(const std::function<void()>& step) {
    const int before = safe_points_here;
    step();
    return safe_points_here - before;
  }
};

// PSNR of the page and of its worst 4 x 4 block.
std::pair<double, double> likeness(const gfx::ImagePtr& a, const gfx::ImagePtr& b) {
  const mupdf_compare::Rgb ours = rgb_of(a), ref = rgb_of(b);
  double sum = 0;
  int samples = 0;
  for (int y = 0; y < ours.height; ++y)
    for (int x = 0; x < ours.width; ++x)
      for (int k = 0; k < 3; ++k, ++samples) sum += std::pow(double(ours.at(x, y)[k]) - double(ref.at(x, y)[k]), 2);
  return {block_psnr::psnr_of(sum, samples), block_psnr::score(ours, ref).worst};
}

// The thumbnail of a page whose raster the window has is that raster reduced, the page not
// interpreted again, where the raster is two to four times the thumbnail's size: its hairlines
// then weigh as a thumbnail drawn from the page draws them, and it looks as one (a raster eight
// times it scored 24 to 29 dB, its worst block 12 to 19). The paper's pages of text and of
// figures, at the pages pane's medium and extra large sizes; others are drawn from the page.
TEST(DocumentImages, AThumbnailOfAPageWithItsRasterIsTheRasterReducedAndLooksAsOneDrawn) {
  VELO_REQUIRE_CORPUS();
  constexpr const char* kPaper = "pdfjs/tracemonkey.pdf";
  struct Case {
    const char* file;
    int page;
    int size;
    double raster;  // the scale of the page's raster (the paper's pages: 792 pixels high at 1)
    bool reduced;   // the thumbnail is made from it
  } cases[] = {
      {kPaper, 0, 144, 0.5, true},  {kPaper, 1, 144, 0.5, true}, {kPaper, 2, 216, 1, true},
      {kPaper, 1, 216, 1, true},    {kPaper, 1, 96, 0.5, false}, {kPaper, 1, 96, 1, false},
      {kPaper, 1, 216, 0.25, false}, {kPaper, 2, 432, 1, false},
      // A text note's icon: a thumbnail drawn from the page makes it larger than on the page.
      {"pdfjs/annotation-text-without-popup.pdf", 0, 144, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file << " page " << c.page + 1 << " at " << c.size << ", raster at "
                                    << c.raster);
    const std::string bytes = doctest_pdf::read_file(testcorpus::corpus_path(c.file));
    gfx::ImagePtr direct;
    {
      auto doc = open_bytes(bytes);
      ASSERT_TRUE(doc);
      direct = doc->pageThumbnailImage(c.page, c.size);
    }
    ASSERT_TRUE(direct);
    auto doc = open_bytes(bytes);
    ASSERT_TRUE(doc);
    DrawCount count;
    ASSERT_GT(count.during([&] { ASSERT_TRUE(doc->pagePictureCallback()(c.page, c.raster)); }), 0);
    gfx::ImagePtr thumbnail;
    const int drawn = count.during([&] { thumbnail = doc->pageThumbnailImage(c.page, c.size); });
    ASSERT_TRUE(thumbnail);
    ASSERT_EQ(thumbnail->width(), direct->width());
    ASSERT_EQ(thumbnail->height(), direct->height());
    if (c.reduced) {
      EXPECT_EQ(drawn, 0) << "the page was interpreted again";
      const auto [page, worst] = likeness(thumbnail, direct);
      EXPECT_GE(page, 30.0);
      EXPECT_GE(worst, 18.0);
    } else {
      EXPECT_GT(drawn, 0);
      EXPECT_TRUE(thumbnail->read_rgba() == direct->read_rgba());
    }
  }
}

// A 200 x 200 page under image 5 (translucent quadrants of four colours, so held at eight bytes
// a pixel), and a page of text.
std::string image_and_text_pdf() {
  std::string rgb, alpha;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const int q = (y < 8 ? 0 : 2) + (x < 8 ? 0 : 1);
      const char colours[4][3] = {{'\xE0', '\x20', '\x20'}, {'\x20', '\xA0', '\x20'}, {'\x20', '\x20', '\xE0'}, {'\x10', '\x10', '\x10'}};
      rgb.append(colours[q], 3);
      alpha += char(0x60 + 8 * x);
    }
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] ";
  return doctest_pdf::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
       page + "/Resources << /XObject << /Im 5 0 R >> >> /Contents 6 0 R >>",
       page + "/Resources " + doctest_pdf::kHelvRes + " /Contents 7 0 R >>",
       doctest_pdf::stream_obj("/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceRGB "
                               "/BitsPerComponent 8 /SMask 8 0 R",
                               rgb),
       doctest_pdf::stream_obj("", "q 200 0 0 200 0 0 cm /Im Do Q"),
       doctest_pdf::stream_obj("", "BT /F1 24 Tf 20 100 Td (Hello there) Tj ET"),
       doctest_pdf::stream_obj("/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceGray "
                               "/BitsPerComponent 8",
                               alpha)});
}

// Edits of every kind, each on a fresh document whose image was drawn before it: the page drawn
// after it shows what pdftoppm shows of the saved file, and an edit that leaves the image (on
// another page, beside it, or covering it) leaves its decoding, not decoded again. A picture
// placed over it and a redaction through it show on the page; the placement undone shows the
// image again.
TEST(DocumentImages, AnEditThatLeavesAnImageKeepsItsDecodingAndEveryPageShowsItsState) {
  if (!testshell::tool_exists("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  // One 8-bit RGB pixel.
  std::string png;
  ASSERT_TRUE(velowin::base64_decode(
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC", png));
  // Canvas rectangles and points over a box of the page's user space.
  const auto canvas_rect = [](velo::Document& doc, int page, double x0, double y0, double x1, double y1) {
    const pdfp::PagePlacement& p = doc.pagePlacements[std::size_t(page)];
    return velo::Rect{p.x + x0, p.y + p.height - y1, x1 - x0, y1 - y0};
  };
  const auto place = [&](velo::Document& doc) { return doc.placeImage(png, 0, velo::Rect{50, 50, 100, 100}); };
  const struct {
    const char* what;
    std::function<bool(velo::Document&)> edit;
    bool changes;  // the page looks otherwise after it
  } kCases[] = {
      {"the other page turned", [](velo::Document& d) { return d.rotatePages({1}, 90); }, false},
      {"text put on the other page",
       [&](velo::Document& d) {
         const velo::Rect at = canvas_rect(d, 1, 20, 40, 21, 41);
         std::string refusal, missing;
         return d.insertTextOnPage(1, at.x, at.y, "More", 12, &refusal, &missing) == 1;
       },
       false},
      {"a note on the image's page",
       [&](velo::Document& d) {
         const velo::Rect at = canvas_rect(d, 0, 160, 160, 161, 161);
         return d.addNoteOnPage(0, at.x, at.y, "a note") > 0;
       },
       false},
      {"a picture placed over it", place, true},
      {"the placement undone", [&](velo::Document& d) { return place(d) && d.undo(); }, false},
      {"redacted",
       [&](velo::Document& d) {
         velo::Error e;
         return bool(d.redactArea(canvas_rect(d, 0, -1, -1, 201, 201), 0, 0, 0, 1, &e));
       },
       true},
  };
  const std::string dir = testshell::temp_dir("velo-image-edits");
  const auto blocks = [](const gfx::ImagePtr& page) {
    const std::vector<std::uint8_t> px = page->read_rgba();
    const int w = page->width();
    return testblocks::blocks_of(w, page->height(), [&](int x, int y) {
      const std::uint8_t* p = &px[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
      return (double(p[0]) + p[1] + p[2]) / 3;
    });
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    auto doc = open_bytes(image_and_text_pdf());
    ASSERT_TRUE(doc);
    ASSERT_TRUE(doc->ensureScene());
    const gfx::ImagePtr before = doc->pageImage(0, 1);
    ASSERT_TRUE(before);
    pdfi::SharedImageKey key;
    doc->withPdfDoc([&](pdfm::Doc& d) { key = pdfi::SharedImageKey{d.serial, 5, 0}; });
    pdfi::SharedImages::Found decoded, after_edit;
    ASSERT_TRUE(pdfi::shared_images().find(key, 1, &decoded));
    EXPECT_GE(pdfi::image_bytes(*decoded.image), std::size_t{16 * 16 * 4});
    // Drawn at any size, the 16 x 16 image is taken whole: no drawing of the page, whatever
    // thread makes it, finds nothing to take.
    const std::uint64_t stored = pdfi::shared_images().stored();
    ASSERT_TRUE(c.edit(*doc));
    const gfx::ImagePtr after = doc->pageImage(0, 1);
    ASSERT_TRUE(after);
    ASSERT_TRUE(pdfi::shared_images().find(key, 1, &after_edit));
    EXPECT_EQ(after_edit.image, decoded.image);
    EXPECT_EQ(pdfi::shared_images().stored(), stored) << "decoded again";
    const auto saved = doc->save(nullptr);
    ASSERT_TRUE(saved);
    const std::string file = dir + "/saved.pdf";
    std::ofstream(file, std::ios::binary) << *saved;
    const testblocks::Blocks referee = testblocks::referee_page(file, 1, after->width(), after->height(), dir);
    ASSERT_FALSE(referee.gray.empty());
    EXPECT_LT(testblocks::distance(blocks(after), referee), 6.0);
    const double moved = testblocks::distance(blocks(after), blocks(before));
    if (c.changes) EXPECT_GT(moved, 10.0);
    else EXPECT_LT(moved, 2.0);
  }
  testshell::remove_dir(dir);
}

}  // namespace

// Page 1's raster drawn on a thread of its own and held where it lets the document go (its
// pixels made, its page being drawn) until released, so that a thumbnail asked meanwhile finds it
// being drawn.
class HeldRasterDraw {
 public:
  explicit HeldRasterDraw(velo::Document& doc) {
    velo::Document::setLetGoHook([this] {
      std::unique_lock<std::mutex> lock(m_);
      if (std::this_thread::get_id() != raster_thread_ || held_) return;
      held_ = true;
      cv_.notify_all();
      cv_.wait(lock, [this] { return go_; });
    });
    raster_ = std::thread([this, &doc] {
      {
        std::lock_guard<std::mutex> lock(m_);
        raster_thread_ = std::this_thread::get_id();
      }
      doc.pagePictureCallback()(1, 0.5);
    });
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [this] { return held_; });
  }
  ~HeldRasterDraw() { release(); }
  void release() {
    if (!raster_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(m_);
      go_ = true;
    }
    cv_.notify_all();
    raster_.join();
    velo::Document::setLetGoHook(nullptr);
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool held_ = false, go_ = false;
  std::thread::id raster_thread_;
  std::thread raster_;
};

// A thumbnail asked for while the window's raster of the page is being drawn waits for that draw
// rather than interpreting the page beside it, and is made from the raster; an edit while it
// waits clears the raster, and the thumbnail is drawn from the page as edited.
TEST(DocumentImages, AThumbnailAskedForWhileThePagesRasterIsDrawnWaitsForIt) {
  VELO_REQUIRE_CORPUS();
  const std::string bytes = doctest_pdf::read_file(testcorpus::corpus_path("pdfjs/tracemonkey.pdf"));
  for (const bool edit : {false, true}) {
    SCOPED_TRACE(edit ? "an edit while it waits" : "no edit");
    gfx::ImagePtr expected;
    {
      auto doc = open_bytes(bytes);
      ASSERT_TRUE(doc);
      if (edit) {
        ASSERT_TRUE(doc->rotatePages({1}, 90));
      } else {
        ASSERT_TRUE(doc->pagePictureCallback()(1, 0.5));
      }
      expected = doc->pageThumbnailImage(1, 144);
    }
    ASSERT_TRUE(expected);
    auto doc = open_bytes(bytes);
    ASSERT_TRUE(doc);
    velo::PageImageCache& rasters = *doc->pageImages;
    // The raster's draw is held until the thumbnail waits for it.
    DrawCount count;
    HeldRasterDraw raster(*doc);
    gfx::ImagePtr thumbnail;
    int drawn = 0;
    bool done = false;
    std::thread thumbnailer([&] {
      drawn = count.during([&] { thumbnail = doc->pageThumbnailImage(1, 144); });
      std::lock_guard<std::mutex> lock(rasters.mutex);
      done = true;
      rasters.landed.notify_all();
    });
    bool waited = false;
    {
      std::unique_lock<std::mutex> lock(rasters.mutex);
      rasters.landed.wait(lock, [&] { return rasters.waiting > 0 || done; });
      waited = rasters.waiting > 0;
    }
    EXPECT_TRUE(waited) << "the thumbnail did not wait for the raster being drawn";
    if (edit) {
      EXPECT_TRUE(doc->rotatePages({1}, 90));
    }
    raster.release();
    thumbnailer.join();
    ASSERT_TRUE(thumbnail);
    ASSERT_EQ(thumbnail->width(), expected->width());
    ASSERT_EQ(thumbnail->height(), expected->height());
    if (edit) {
      EXPECT_GT(drawn, 0);
    } else {
      EXPECT_EQ(drawn, 0) << "the page was interpreted beside its raster";
    }
    EXPECT_TRUE(thumbnail->read_rgba() == expected->read_rgba());
  }
}


// A thumbnail waiting for the page's raster being drawn is told to give up: it stops waiting at
// once and gives nothing, while the raster's draw, held by the test, has not landed; asked to give
// up before it starts, it draws nothing.
TEST(DocumentImages, AThumbnailToldToGiveUpStopsWaitingForThePagesRasterAndGivesNothing) {
  VELO_REQUIRE_CORPUS();
  const std::string bytes = doctest_pdf::read_file(testcorpus::corpus_path("pdfjs/tracemonkey.pdf"));
  auto doc = open_bytes(bytes);
  ASSERT_TRUE(doc);
  {
    const std::atomic<bool> given_up{true};
    DrawCount count;
    gfx::ImagePtr none;
    EXPECT_EQ(count.during([&] { none = doc->pageThumbnailImage(1, 144, &given_up); }), 0);
    EXPECT_FALSE(none);
  }
  velo::PageImageCache& rasters = *doc->pageImages;
  HeldRasterDraw raster(*doc);
  std::atomic<bool> give_up{false};
  gfx::ImagePtr thumbnail;
  bool done = false;
  std::thread thumbnailer([&] {
    thumbnail = doc->pageThumbnailImage(1, 144, &give_up);
    std::lock_guard<std::mutex> lock(rasters.mutex);
    done = true;
    rasters.landed.notify_all();
  });
  bool waited = false, drawing = false;
  {
    std::unique_lock<std::mutex> lock(rasters.mutex);
    rasters.landed.wait(lock, [&] { return rasters.waiting > 0 || done; });
    waited = rasters.waiting > 0;
  }
  EXPECT_TRUE(waited) << "the thumbnail did not wait for the raster being drawn";
  give_up.store(true);
  doc->wakeThumbnailWaits();
  {
    std::unique_lock<std::mutex> lock(rasters.mutex);
    rasters.landed.wait(lock, [&] { return done; });
    drawing = !rasters.drawing.empty();
  }
  thumbnailer.join();
  EXPECT_TRUE(drawing) << "the raster landed before the thumbnail gave up";
  EXPECT_FALSE(thumbnail);
  raster.release();
  // Not given up, the same page is made from the raster now landed.
  EXPECT_TRUE(doc->pageThumbnailImage(1, 144));
}

// A worker's draw decodes an image with the document let go: a locker gets the mutex while the
// codec runs (the hook inside the decode holds it there), not after. A read meanwhile leaves the
// page as a draw holding the mutex throughout makes it; an edit meanwhile ends the draw with
// nothing returned, kept as the page's raster or kept in the images shared between drawings.
// One case a codec, each a page of one image; and pixel work without a codec: a large knocked-out
// group put back over the page, a soft mask weighing what it covers, a large page's pixels.
TEST(DocumentImages, AWorkersDrawDecodesItsImageWithTheDocumentLetGo) {
  const auto fixture = [](const std::string& name) {
    return doctest_pdf::read_file(std::string(VELO_SOURCE_DIR) + "/tests/pdf/interp/fixtures/" + name);
  };
  std::string jbig2;
  {
    using namespace jbig2test;
    Bits bits{120, 90, std::vector<std::uint8_t>(120 * 90, 0)};
    for (int y = 0; y < 90; ++y)
      for (int x = 0; x < 120; ++x) bits.px[std::size_t(y * 120 + x)] = ((x / 10 + y / 15) % 3 == 0) ? 1 : 0;
    jbig2 = segment(0, 48, {}, page_info(120, 90)) +
            segment(1, 38, {}, generic_region_data(bits, 0, 0, 0, 0, false, {{3, -1}, {-3, -1}, {2, -2}, {-2, -2}}));
  }
  struct Case {
    const char* what;
    std::string dict;  // of the page's one XObject, /Im0
    std::string data;
    std::string media = "300 200";
    std::string content = "q 0.9 0.3 0.2 rg 0 0 300 200 re f Q q 240 0 0 160 30 20 cm /Im0 Do Q\n";
    std::string resources;  // beside the XObject
    int images = 1;         // kept in the images shared between drawings
    std::string profile;    // object 6, an ICC profile stream, when not empty
    std::string object6 = "/N 4";  // object 6's dictionary
  };
  // Fills of a fifth of the page each (held: they are small), and a layer of the whole page.
  const std::string halves = "/G0 gs 0 0 1 rg 0.1 0.1 0.45 0.45 re f 1 0 0 rg 0.3 0.3 0.45 0.45 re f";
  const auto codec = [](const char* what, std::string dict, std::string data) {
    Case c;
    c.what = what;
    c.dict = std::move(dict);
    c.data = std::move(data);
    return c;
  };
  const std::string axial =
      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1000 800] /Extend [true true] /Function "
      "<< /FunctionType 2 /Domain [0 1] /C0 [1 0.5 0] /C1 [0 0.2 1] /N 1 >> >>";
  std::string stencil_bits;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 8; ++x) stencil_bits += char((x + y) % 3 ? 0x0F : 0xF0);
  std::string cmyk_samples;
  for (int i = 0; i < 16 * 12; ++i)
    for (int c = 0; c < 4; ++c) cmyk_samples += char((i * 37 + c * 61) & 255);
  std::vector<Case> cases = {
      codec("JPEG", "/Subtype /Image /Width 64 /Height 48 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
            fixture("dct_rgb_baseline.jpg")),
      codec("JPEG 2000", "/Subtype /Image /Width 64 /Height 64 /Filter /JPXDecode", fixture("jpx_rgb.jp2")),
      codec("fax",
            "/Subtype /Image /Width 203 /Height 97 /ColorSpace /DeviceGray /BitsPerComponent 1 "
            "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 203 >>",
            fixture("ccitt_g4.bin")),
      codec("fax stencil",
            "/Subtype /Image /Width 203 /Height 97 /ImageMask true /Filter /CCITTFaxDecode "
            "/DecodeParms << /K -1 /Columns 203 >>",
            fixture("ccitt_g4.bin")),
      codec("JBIG2",
            "/Subtype /Image /Width 120 /Height 90 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode",
            jbig2),
      {"knockout group",
       "/Subtype /Form /BBox [0 0 1 1] /Group << /S /Transparency /K true >> "
       "/Resources << /ExtGState << /G0 << /ca 0.5 >> >> >>",
       halves, "1000 800", "q 1000 0 0 800 0 0 cm /Im0 Do Q\n", "", 0, ""},
      // The mask's own group is under the size let go, its layer over the whole page is not.
      {"soft mask", "/Subtype /Form /BBox [0 0 700 700] /Group << /S /Transparency /CS /DeviceGray >>",
       "1 g 0 0 350 700 re f", "1000 800", "q /M0 gs 0 0.5 0 rg 100 100 500 400 re f Q\n",
       "/ExtGState << /M0 << /SMask << /S /Luminosity /G 5 0 R >> >> >>", 0, ""},
      // Samples unfiltered: the colour conversion alone is let go.
      codec("CMYK samples", "/Subtype /Image /Width 16 /Height 12 /ColorSpace /DeviceCMYK /BitsPerComponent 8",
            cmyk_samples),
      // A shading's gradient over the whole page, and a stencil painted through one.
      {"a shading over the page", "/Subtype /Form /BBox [0 0 1 1]", "0 g", "1000 800", "/Sh0 sh\n",
       "/Shading << /Sh0 " + axial + " >>", 0, ""},
      {"a stencil through a shading pattern",
       "/Subtype /Image /Width 64 /Height 48 /ImageMask true /BitsPerComponent 1", stencil_bits, "1000 800",
       "/Pattern cs /P0 scn q 1000 0 0 800 0 0 cm /Im0 Do Q\n",
       "/Pattern << /P0 << /PatternType 2 /Shading " + axial + " >> >>", 1, ""},
      // Nothing but the raster's own pixels, copied out of its surface.
      {"large page", "/Subtype /Form /BBox [0 0 1 1]", "0 0 1 rg 0 0 1 1 re f", "1000 800",
       "0 0 1 rg 10 10 20 20 re f\n", "", 0, ""},
  };

  // Symbols in Flate-compressed globals placed by the image's text region.
  {
    const jbig2test::TextFixture text = jbig2test::text_fixture(0, 0);
    Case globals = codec("JBIG2 with globals",
                         "/Subtype /Image /Width 40 /Height 24 /ColorSpace /DeviceGray /BitsPerComponent 1 "
                         "/Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 6 0 R >>",
                         text.stream);
    globals.profile = testzlib::deflate(text.globals);
    globals.object6 = "/Filter /FlateDecode";
    cases.push_back(std::move(globals));
  }
  // Samples of three inks through a calculator into CMYK.
  {
    std::string inks;
    for (int i = 0; i < 32 * 24; ++i)
      for (int c = 0; c < 3; ++c) inks += char((i * 53 + c * 97) & 255);
    Case tinted = codec("DeviceN samples",
                        "/Subtype /Image /Width 32 /Height 24 /BitsPerComponent 8 "
                        "/ColorSpace [/DeviceN [/A /B /C] /DeviceCMYK 6 0 R]",
                        inks);
    tinted.profile = "{ 3 copy add add 0.3 mul }";
    tinted.object6 = "/FunctionType 4 /Domain [0 1 0 1 0 1] /Range [0 1 0 1 0 1 0 1]";
    cases.push_back(std::move(tinted));
  }
  // A CMYK stream of more than a megabyte, whose memory is made before it is read.
  {
    std::string samples;
    for (int i = 0; i < 600 * 500; ++i)
      for (int c = 0; c < 4; ++c) samples += char((i * 31 + c * 67 + i / 600) & 255);
    cases.push_back(codec("a megabyte of CMYK samples",
                          "/Subtype /Image /Width 600 /Height 500 /ColorSpace /DeviceCMYK /BitsPerComponent 8", samples));
  }
  // The same samples through an ICC profile, where the system has a CMYK one.
  const std::string cmyk_profile = doctest_pdf::read_file("/usr/share/color/icc/ghostscript/default_cmyk.icc");
  if (!cmyk_profile.empty()) {
    Case icc = codec("ICC CMYK samples",
                     "/Subtype /Image /Width 16 /Height 12 /ColorSpace [/ICCBased 6 0 R] /BitsPerComponent 8",
                     cmyk_samples);
    icc.profile = cmyk_profile;
    cases.push_back(std::move(icc));
  }

  const auto pixels = [](const gfx::ImagePtr& image) {
    return image ? std::make_tuple(image->width(), image->height(), image->read_rgba())
                 : std::make_tuple(0, 0, std::vector<std::uint8_t>());
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.data.empty());
    std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + c.media + "] /Resources << /XObject << /Im0 5 0 R >> " +
            c.resources + " >> /Contents 4 0 R >>",
        doctest_pdf::stream_obj("", c.content), doctest_pdf::stream_obj("/Type /XObject " + c.dict, c.data)};
    if (!c.profile.empty()) objects.push_back(doctest_pdf::stream_obj(c.object6, c.profile));
    const std::string bytes = doctest_pdf::make_pdf(objects);
    // The window's own draw holds the mutex throughout.
    const auto held = pixels(open_bytes(bytes)->pageImage(0, 1));
    ASSERT_GT(std::get<0>(held), 0);
    for (const bool edit : {false, true}) {
      SCOPED_TRACE(edit ? "an edit meanwhile" : "a read meanwhile");
      auto doc = open_bytes(bytes);
      const std::size_t stored = pdfi::shared_images().entries();
      gfx::ImagePtr drawn;
      const doctest_pdf::LetGoMeeting met = doctest_pdf::meet_in_let_go(
          *doc, [&] { drawn = doc->pagePictureCallback()(0, 1); }, doctest_pdf::read_or_edit(*doc, edit, 0), true);
      ASSERT_TRUE(met.let_go) << "the page was drawn with the document held";
      EXPECT_TRUE(met.free) << "the locker waited for the work let go";
      if (edit) {
        EXPECT_FALSE(drawn) << "a draw overtaken by an edit was returned";
        EXPECT_FALSE(doc->readyPageImage(0, 1, nullptr)) << "a draw overtaken by an edit was kept";
        EXPECT_EQ(pdfi::shared_images().entries(), stored) << "an image decoded before an edit was kept";
      } else {
        EXPECT_TRUE(pixels(drawn) == held) << "the page differs from one drawn holding the document";
        EXPECT_EQ(pdfi::shared_images().entries(), stored + std::size_t(c.images));
      }
    }
  }
}
