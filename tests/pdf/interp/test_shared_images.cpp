// The process's store of finished images: what it keeps and gives back, that a drawing served
// from it shows what a fresh decoding shows, that edits leaving an image keep its decoding while
// no drawing shows an image an edit replaced, that it stays within the bytes its images hold,
// and that images decoded smaller by block averages draw as the full image does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "common/corpus.h"
#include "common/deflate.h"
#include "common/pdf_builder.h"
#include "pdf/interp/interp.h"
#include "pdf/interp/interp_fixture.h"
#include "pdf/interp/referee.h"
#include "pdf/interp/shared_images.h"
#include "pdf/model/journal.h"
#include "platform/gfx/surface.h"

namespace {

using interp_test::stream_object;
using referee::fixture;
using testzlib::deflate;

gfx::ImagePtr grey_image(int w, int h, std::uint8_t v) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, v);
  for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  return gfx::Image::adopt_rgba(w, h, std::move(px));
}

pdfi::SharedImageKey key_of(std::uint64_t serial, int object, int object_generation = 0) {
  return pdfi::SharedImageKey{serial, object, object_generation};
}

TEST(SharedImages, AnswersTheCoarsestEntryFineEnoughForTheReductionAsked) {
  pdfi::SharedImages store(std::size_t{1} << 20);
  const gfx::ImagePtr full = grey_image(64, 64, 10), half = grey_image(32, 32, 20), eighth = grey_image(8, 8, 30);
  store.put(key_of(1, 5), 1, full, {});
  store.put(key_of(1, 5), 2, half, {});
  store.put(key_of(1, 5), 8, eighth, {});
  const struct {
    int asked;
    gfx::ImagePtr expected;
    int reduction;
  } kCases[] = {{1, full, 1}, {2, half, 2}, {4, half, 2}, {8, eighth, 8}, {32, eighth, 8}};
  for (const auto& c : kCases) {
    pdfi::SharedImages::Found found;
    ASSERT_TRUE(store.find(key_of(1, 5), c.asked, &found)) << c.asked;
    EXPECT_EQ(found.image, c.expected) << c.asked;
    EXPECT_EQ(found.reduction, c.reduction) << c.asked;
  }
  // Another object, document or state has nothing; a decoding coarser than asked never serves.
  pdfi::SharedImages::Found none;
  EXPECT_FALSE(store.find(key_of(1, 6), 8, &none));
  EXPECT_FALSE(store.find(key_of(2, 5), 8, &none));
  EXPECT_FALSE(store.find(key_of(1, 5, 1), 8, &none));
  store.clear();
  store.put(key_of(1, 5), 4, half, {});
  EXPECT_FALSE(store.find(key_of(1, 5), 2, &none));
  // A null image is not an entry.
  store.put(key_of(1, 7), 1, nullptr, {});
  EXPECT_FALSE(store.find(key_of(1, 7), 1, &none));
}

TEST(SharedImages, ForgettingADocumentDropsItsEntriesOnly) {
  pdfi::SharedImages store(std::size_t{1} << 20);
  store.put(key_of(1, 5), 1, grey_image(8, 8, 1), {});
  store.put(key_of(1, 6), 1, grey_image(8, 8, 2), {});
  store.put(key_of(2, 5), 1, grey_image(8, 8, 3), {});
  pdfi::SharedImages::Found found;
  EXPECT_EQ(store.entries(), 3u);
  store.forget(1);
  EXPECT_FALSE(store.find(key_of(1, 5), 1, &found));
  EXPECT_FALSE(store.find(key_of(1, 6), 1, &found));
  EXPECT_TRUE(store.find(key_of(2, 5), 1, &found));
  EXPECT_EQ(store.entries(), 1u);
  EXPECT_EQ(store.bytes(), pdfi::image_bytes(*found.image));
}

// An entry counts what its image holds: a translucent or opaque image four bytes a pixel (its
// premultiplied pixels only), a grey or alpha one one.
TEST(SharedImages, AnEntryCountsEveryByteItsImageHolds) {
  constexpr int w = 300, h = 200;
  constexpr std::size_t pixels = std::size_t{w} * h;
  const auto rgba = [&](std::uint8_t alpha) {
    std::vector<std::uint8_t> px(pixels * 4, 90);
    for (std::size_t i = 3; i < px.size(); i += 4) px[i] = alpha;
    return gfx::Image::adopt_rgba(w, h, std::move(px));
  };
  const struct {
    const char* what;
    gfx::ImagePtr image;
    std::size_t per_pixel;
  } kCases[] = {
      {"translucent", rgba(128), 4},
      {"opaque", rgba(255), 4},
      {"grey", gfx::Image::adopt_grey(w, h, std::vector<std::uint8_t>(pixels, 7)), 1},
      {"alpha", gfx::Image::from_a8(w, h, std::vector<std::uint8_t>(pixels, 7).data(), w), 1},
  };
  for (const auto& c : kCases) {
    ASSERT_TRUE(c.image) << c.what;
    pdfi::SharedImages store(std::size_t{64} << 20);
    store.put(key_of(1, 5), 1, c.image, {});
    // Beyond the pixels: the image object and the entry's nodes, well under a kilobyte.
    EXPECT_GE(store.bytes(), pixels * c.per_pixel) << c.what;
    EXPECT_LE(store.bytes(), pixels * c.per_pixel + 1024) << c.what;
  }
}

TEST(SharedImages, StaysWithinItsBytesLeastRecentlyUsedFirstOut) {
  const std::size_t budget = 10 * pdfi::image_bytes(*grey_image(32, 32, 0));
  pdfi::SharedImages store(budget);
  for (int i = 0; i < 40; ++i) {
    store.put(key_of(1, 100 + i), 1, grey_image(32, 32, static_cast<std::uint8_t>(i)), {});
    EXPECT_LE(store.bytes(), budget);
    // The first image is used after every new one and so always stays.
    pdfi::SharedImages::Found found;
    EXPECT_TRUE(store.find(key_of(1, 100), 1, &found)) << i;
  }
  EXPECT_EQ(store.entries(), 10u);
  pdfi::SharedImages::Found found;
  EXPECT_FALSE(store.find(key_of(1, 101), 1, &found));
  EXPECT_TRUE(store.find(key_of(1, 139), 1, &found));
  // An image of more than half the budget is not kept.
  store.put(key_of(1, 200), 1, grey_image(32, 6 * 32, 1), {});
  EXPECT_FALSE(store.find(key_of(1, 200), 1, &found));
  EXPECT_LE(store.bytes(), budget);
  // A smaller bound lets the least recently used go at once; none keeps nothing.
  store.set_budget(budget / 10 * 4);
  EXPECT_EQ(store.entries(), 4u);
  EXPECT_TRUE(store.find(key_of(1, 139), 1, &found));
  EXPECT_FALSE(store.find(key_of(1, 135), 1, &found));
  store.set_budget(0);
  EXPECT_EQ(store.entries(), 0u);
  store.put(key_of(1, 300), 1, grey_image(32, 32, 1), {});
  EXPECT_FALSE(store.find(key_of(1, 300), 1, &found));
  EXPECT_EQ(store.bytes(), 0u);
}

TEST(SharedImages, ThreadsSharingTheStoreEachFindWhatTheyPut) {
  pdfi::SharedImages store(std::size_t{4} << 20);
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&store, &wrong, t] {
      for (int i = 0; i < 200; ++i) {
        const auto key = key_of(static_cast<std::uint64_t>(10 + t), i % 16);
        const gfx::ImagePtr image = grey_image(16, 16, static_cast<std::uint8_t>(t));
        store.put(key, 1, image, {});
        pdfi::SharedImages::Found found;
        // Another thread may have evicted it: what is found is this thread's image.
        if (store.find(key, 1, &found) && found.image->read_rgba()[0] != t) ++wrong[static_cast<std::size_t>(t)];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(wrong[static_cast<std::size_t>(t)], 0) << t;
  EXPECT_LE(store.bytes(), std::size_t{4} << 20);
}

// -- Drawings served from the store

// A two-page document whose pages both draw image object 5 over the whole page.
std::string two_page_pdf(int pw, int ph, const std::string& image) {
  const std::string content = "q " + std::to_string(pw) + " 0 0 " + std::to_string(ph) + " 0 0 cm /Im Do Q";
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(pw) + " " +
                           std::to_string(ph) + "] /Resources << /XObject << /Im 5 0 R >> >> /Contents 6 0 R >>";
  return testpdf::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", page,
                            page, image, stream_object("", content)});
}

struct Drawn {
  std::vector<std::uint8_t> rgba;
  pdfi::RenderInfo info;
};

Drawn draw(pdfm::Doc& doc, int page, double scale, bool reduce) {
  const pdfm::PageRec& rec = doc.page(page);
  auto surface = gfx::RasterSurface::make_white(std::max(1, int(std::lround(rec.width * scale))),
                                                std::max(1, int(std::lround(rec.height * scale))));
  Drawn d;
  if (!surface) return d;
  pdfi::RenderOptions o;
  o.scale = float(scale);
  o.reduce_detail = reduce;
  pdfi::draw_page(doc, page, &surface->canvas(), &o, &d.info);
  d.rgba = surface->read_rgba();
  return d;
}

int largest_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size()) return 256;
  int most = 0;
  for (std::size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(int(a[i]) - int(b[i])));
  return most;
}

// Rows of bits with features of every size: stripes, a checkerboard and noise.
std::string bilevel_rows(int w, int h) {
  std::string rows(static_cast<std::size_t>((w + 7) / 8 * h), '\0');
  std::uint32_t seed = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      const bool on = y < h / 3 ? (x / 3) % 2 == 0 : y < 2 * h / 3 ? ((x / 2 + y / 2) % 2 == 0) : (seed >> 16) % 3 == 0;
      if (on) rows[static_cast<std::size_t>(y * ((w + 7) / 8) + x / 8)] |= static_cast<char>(0x80 >> (x % 8));
    }
  return rows;
}

std::string rgb_samples(int w, int h) {
  std::string s(static_cast<std::size_t>(w * h * 3), '\0');
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      char* p = &s[static_cast<std::size_t>((y * w + x) * 3)];
      p[0] = static_cast<char>((x * 7 + y) & 0xFF);
      p[1] = static_cast<char>((y * 5) & 0xFF);
      p[2] = static_cast<char>(((x ^ y) * 3) & 0xFF);
    }
  return s;
}

struct ImageCase {
  const char* what;
  int w, h;
  std::string dict;
  std::string data;
};

std::vector<ImageCase> image_cases() {
  std::vector<ImageCase> cases;
  cases.push_back({"1-bit grey, inverted", 600, 400, "/ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0] /Filter /FlateDecode",
                   deflate(bilevel_rows(600, 400))});
  cases.push_back({"8-bit RGB", 300, 200, "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode", deflate(rgb_samples(300, 200))});
  cases.push_back({"4-bit palette", 300, 200,
                   "/ColorSpace [/Indexed /DeviceRGB 3 <FF000000FF000000FFFFFF00>] /BitsPerComponent 4 /Filter /FlateDecode",
                   deflate(std::string(300 / 2 * 200, '\x12'))});
  cases.push_back({"CCITT grey", 203, 97, "/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 203 >>",
                   fixture("ccitt_g4.bin")});
  cases.push_back({"stencil", 203, 97, "/ImageMask true /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 203 >>", fixture("ccitt_g4.bin")});
  cases.push_back({"JPEG", 64, 48, "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", fixture("dct_rgb_baseline.jpg")});
  cases.push_back({"JPEG 2000", 0, 0, "/Filter /JPXDecode", fixture("jpx_rgb.jp2")});
  return cases;
}

std::string image_object(const ImageCase& c) {
  int w = c.w, h = c.h;
  if (w == 0) {
    // The code stream tells its own size: the dictionary says what it says.
    w = 64;
    h = 64;
  }
  return stream_object("/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " + std::to_string(h) +
                           " " + c.dict,
                       c.data);
}

// Every drawing that takes an image from the store shows what a drawing of a fresh document
// (never seen by the store) shows, and reports the same counts: on the same page drawn again,
// on the next page that shows the same object, and at thumbnail and page sizes.
TEST(SharedImages, ADrawingServedFromTheStoreShowsWhatAFreshDecodingShows) {
  for (const ImageCase& c : image_cases()) {
    const std::string pdf = two_page_pdf(200, 150, image_object(c));
    for (const double scale : {0.25, 1.0}) {
      auto seen = interp_test::open_pdf(pdf);
      ASSERT_TRUE(seen) << c.what;
      const Drawn first = draw(*seen, 0, scale, true);
      ASSERT_EQ(first.info.images_drawn, 1) << c.what;
      ASSERT_EQ(first.info.images_failed, 0) << c.what;
      pdfi::SharedImages::Found found;
      EXPECT_TRUE(pdfi::shared_images().find(key_of(seen->serial, 5), 32, &found)) << c.what;
      for (const int page : {0, 1}) {
        const Drawn again = draw(*seen, page, scale, true);
        auto fresh_doc = interp_test::open_pdf(pdf);
        ASSERT_TRUE(fresh_doc);
        const Drawn fresh = draw(*fresh_doc, page, scale, true);
        EXPECT_EQ(again.rgba, fresh.rgba) << c.what << " page " << page << " scale " << scale;
        EXPECT_EQ(again.info, fresh.info) << c.what << " page " << page << " scale " << scale;
      }
    }
  }
}

// A thumbnail drawn after the page takes the page's finer decoding: it differs from a thumbnail
// decoded for itself no more than rounding does.
TEST(SharedImages, AThumbnailAfterThePageTakesThePagesDecoding) {
  for (const ImageCase& c : image_cases()) {
    const std::string pdf = two_page_pdf(200, 150, image_object(c));
    auto seen = interp_test::open_pdf(pdf);
    ASSERT_TRUE(seen);
    draw(*seen, 0, 1.0, true);
    const std::size_t entries = pdfi::shared_images().entries();
    const Drawn thumb = draw(*seen, 1, 0.2, true);
    EXPECT_EQ(pdfi::shared_images().entries(), entries) << c.what << ": decoded again";
    auto fresh_doc = interp_test::open_pdf(pdf);
    const Drawn fresh = draw(*fresh_doc, 1, 0.2, true);
    EXPECT_LE(largest_difference(thumb.rgba, fresh.rgba), 24) << c.what;
  }
}

// The document's own objects stay as they are through its edits: an edit that leaves an image
// leaves its decoding in the store, while one that binds the page's name to another image, its
// undo and redo, and the document opened again over other bytes each show the image they name.
TEST(SharedImages, EditsThatLeaveAnImageKeepItsDecodingAndNoneShowsAnImageItReplaced) {
  const std::string black(64 * 64, '\0'), white(64 * 64, '\xFF');
  const auto grey_object = [](const std::string& samples) {
    return stream_object("/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray /BitsPerComponent 8",
                         samples);
  };
  // Object 7: a white image no page names yet.
  const auto pdf = [&](const std::string& samples) {
    const std::string content = "q 64 0 0 64 0 0 cm /Im Do Q";
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 64 64] /Resources << /XObject << /Im 5 0 R >> >> /Contents 6 0 R >>";
    return testpdf::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", page,
                              page, grey_object(samples), stream_object("", content), grey_object(white)});
  };
  auto doc = interp_test::open_pdf(pdf(black));
  ASSERT_TRUE(doc);
  auto centre = [&] { return int(draw(*doc, 0, 1.0, true).rgba[(32 * 64 + 32) * 4]); };
  ASSERT_EQ(centre(), 0);
  const auto commit = [&](pdfm::JournalEntry e) {
    pdfm::JournalStep step;
    step.label = "Edit";
    step.entries.push_back(std::move(e));
    doc->journal().commit(*doc, std::move(step));
    return true;
  };
  const auto turn_other_page = [&] {
    pdfm::JournalEntry e;
    e.kind = pdfm::JournalEntry::PageRotate;
    e.rot_page = 1;
    e.rot_after = 90;
    e.rot_edited_after = true;
    return commit(e);
  };
  const auto override_other_object = [&] {
    pdfm::JournalEntry e;
    e.kind = pdfm::JournalEntry::OverrideSet;
    e.ovr_object = 2;
    e.ovr_after.text = "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Edited true >>";
    e.ovr_after.parsed = QPDFObjectHandle::parse(doc->qpdf.get(), e.ovr_after.text);
    return commit(e);
  };
  const auto bind_white = [&] {
    pdfm::JournalEntry e;
    e.kind = pdfm::JournalEntry::PageResource;
    e.res_page = 0;
    e.res_category = pdfm::kResXObject;
    e.res_name = "/Im";
    e.res_after.ref = QPDFObjGen(7, 0);
    e.res_after.handle = doc->qpdf->getObjectByID(7, 0);
    e.res_object_after = QPDFObjGen(7, 0);
    e.res_had_before = true;
    e.res_before = doc->page(0).resources().xobject.at("/Im");
    return commit(e);
  };
  const auto reopen_white = [&] {
    pdfm::OpenResult r;
    doc->open(&r, pdf(white), "");
    return r.ok;
  };
  const struct {
    const char* what;
    std::function<bool()> edit;
    int shown;
    std::uint64_t decoded;
  } kSteps[] = {
      {"the other page turned", turn_other_page, 0, 0},
      {"another object overridden", override_other_object, 0, 0},
      {"the name bound to another image", bind_white, 255, 1},
      {"undo", [&] { return doc->journal().undo(*doc, nullptr); }, 0, 0},
      {"redo", [&] { return doc->journal().redo(*doc, nullptr); }, 255, 0},
      {"opened again, the image's object white", reopen_white, 255, 1},
  };
  for (const auto& s : kSteps) {
    const std::uint64_t stored = pdfi::shared_images().stored();
    ASSERT_TRUE(s.edit()) << s.what;
    EXPECT_EQ(centre(), s.shown) << s.what;
    EXPECT_EQ(pdfi::shared_images().stored() - stored, s.decoded) << s.what;
  }
}

// A colour space named by resource is looked up where the image is drawn: pages that define
// the name otherwise draw the same object in their own colours.
TEST(SharedImages, AColourSpaceByResourceNameIsEachPagesOwn) {
  const std::string content = "q 20 0 0 20 0 0 cm /Im Do Q";
  auto page = [](const char* space) {
    return std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 20 20] /Resources << /XObject << /Im 5 0 R >> "
                       "/ColorSpace << /CS0 ") +
           space + " >> >> /Contents 6 0 R >>";
  };
  const std::string pdf = testpdf::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
       page("[/Indexed /DeviceRGB 0 <FF0000>]"), page("[/Indexed /DeviceRGB 0 <0000FF>]"),
       stream_object("/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /CS0 /BitsPerComponent 8",
                     std::string(16, '\0')),
       stream_object("", content)});
  auto doc = interp_test::open_pdf(pdf);
  ASSERT_TRUE(doc);
  const Drawn red = draw(*doc, 0, 1.0, true), blue = draw(*doc, 1, 1.0, true);
  EXPECT_EQ(red.rgba[0], 255);
  EXPECT_EQ(red.rgba[2], 0);
  EXPECT_EQ(blue.rgba[0], 0);
  EXPECT_EQ(blue.rgba[2], 255);
}

// RGB samples of `pixels` pixels, red `red`, with green and blue of their own.
std::string coloured(std::size_t pixels, char red) {
  std::string s(pixels * 3, '\x07');
  for (std::size_t i = 0; i < s.size(); i += 3) {
    s[i] = red;
    s[i + 2] = '\xC8';
  }
  return s;
}

// A document of many large images, each on a page of its own: drawing every page never lets
// the store hold more than its budget, and the last images drawn are the ones kept.
TEST(SharedImages, ManyLargeImagesStayWithinTheBudget) {
  // 4 MB each decoded, 96 MB together: three times the budget. Coloured, not grey: a grey image
  // is held in a quarter of that.
  constexpr int kPages = 24, kSide = 1024;
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (int p = 0; p < kPages; ++p) {
    const int page_obj = 3 + 3 * p;
    kids += std::to_string(page_obj) + " 0 R ";
    objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 256 256] /Resources << /XObject << /Im " +
                   std::to_string(page_obj + 1) + " 0 R >> >> /Contents " + std::to_string(page_obj + 2) + " 0 R >>");
    objs.push_back(stream_object("/Type /XObject /Subtype /Image /Width 1024 /Height 1024 /ColorSpace /DeviceRGB "
                                 "/BitsPerComponent 8 /Filter /FlateDecode",
                                 deflate(coloured(std::size_t{kSide} * kSide, static_cast<char>(p * 10)))));
    objs.push_back(stream_object("", "q 256 0 0 256 0 0 cm /Im Do Q"));
  }
  objs[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>";
  auto doc = interp_test::open_pdf(testpdf::make_pdf(objs));
  ASSERT_TRUE(doc);
  const std::size_t budget = pdfi::shared_images().budget();
  for (int p = 0; p < kPages; ++p) {
    // Drawn at four times the page's size: the image is decoded whole.
    const Drawn d = draw(*doc, p, 4.0, true);
    EXPECT_EQ(d.rgba[0], static_cast<std::uint8_t>(p * 10)) << p;
    EXPECT_LE(pdfi::shared_images().bytes(), budget) << p;
  }
  pdfi::SharedImages::Found found;
  EXPECT_TRUE(pdfi::shared_images().find(key_of(doc->serial, 3 + 3 * (kPages - 1) + 1), 1, &found));
  EXPECT_FALSE(pdfi::shared_images().find(key_of(doc->serial, 4), 1, &found));
}

// -- Decoding smaller by block averages

// Stencil masks and images of plain samples drawn far below their size come out of decoding
// averaged by blocks, and the page shows what it shows when the image is decoded whole:
// straight, turned a quarter, mirrored, and at sizes that leave parts of blocks at the edges.
TEST(SharedImages, ImagesDecodedSmallerByBlocksDrawAsTheWholeImage) {
  const struct {
    const char* what;
    const char* cm;  // the image's matrix on a 100 x 100 page
    double scale;
  } kDraws[] = {
      {"straight", "100 0 0 100 0 0", 0.2},
      {"straight, page size", "100 0 0 100 0 0", 1.0},
      {"straight, odd size", "97 0 0 61 1 3", 0.37},
      {"quarter turn", "0 100 -100 0 100 0", 0.2},
      {"mirrored", "-100 0 0 100 100 0", 0.3},
  };
  for (const ImageCase& c : image_cases()) {
    if (std::string(c.what) == "JPEG" || std::string(c.what) == "JPEG 2000") continue;
    for (const auto& d : kDraws) {
      interp_test::PdfSpec spec;
      spec.media_box = "[0 0 100 100]";
      spec.resources = "<< /XObject << /Im 5 0 R >> >>";
      spec.content = std::string("q ") + d.cm + " cm /Im Do Q";
      spec.objects = {image_object(c)};
      const std::string pdf = interp_test::make_pdf(spec);
      auto reduced_doc = interp_test::open_pdf(pdf), whole_doc = interp_test::open_pdf(pdf);
      ASSERT_TRUE(reduced_doc && whole_doc);
      const Drawn reduced = draw(*reduced_doc, 0, d.scale, true);
      const Drawn whole = draw(*whole_doc, 0, d.scale, false);
      pdfi::SharedImages::Found found;
      ASSERT_TRUE(pdfi::shared_images().find(key_of(reduced_doc->serial, 5), 32, &found)) << c.what << ", " << d.what;
      if (d.scale < 0.5 && c.w >= 300) {
        EXPECT_GE(found.reduction, 2) << c.what << ", " << d.what;
      }
      EXPECT_LE(largest_difference(reduced.rgba, whole.rgba), 3) << c.what << ", " << d.what;
    }
  }
}

// A real file's image with a soft mask of ten opacities, 28 the lowest above none, as the
// drawings keep it: four bytes a pixel, and the pixels poppler extracts. What is drawn is their
// colour times their opacity, exactly; what is read back is the extracted colour where the
// pixel is opaque and, below that, a colour that multiplies back to what is drawn.
TEST(SharedImages, ARealFilesTranslucentImageIsHeldOnceWithThePixelsPopplerExtracts) {
  VELO_REQUIRE_CORPUS();
  if (!referee::have("pdfimages")) GTEST_SKIP() << "pdfimages is not installed";
  const std::string file = testcorpus::corpus_path("pdfjs/issue1905.pdf");
  std::string pdf;
  ASSERT_TRUE(mupdf_compare::read_file(file, &pdf));
  auto doc = interp_test::open_pdf(pdf);
  ASSERT_TRUE(doc);
  draw(*doc, 0, 1.0, false);
  pdfi::SharedImages::Found found;
  ASSERT_TRUE(pdfi::shared_images().find(key_of(doc->serial, 7), 1, &found));
  const gfx::ImagePtr& image = found.image;
  ASSERT_TRUE(image && !image->is_opaque() && !image->is_grey());
  // The page's second image and its mask, as poppler decodes them.
  const std::string root = referee::temp_dir() + "/translucent";
  ASSERT_EQ(std::system(("pdfimages -f 1 -l 1 '" + file + "' '" + root + "'").c_str()), 0);
  const mupdf_compare::Rgb colour = mupdf_compare::read_ppm(root + "-001.ppm");
  const mupdf_compare::Rgb mask = mupdf_compare::read_ppm(root + "-002.ppm");
  ASSERT_EQ(colour.width, 1360);
  ASSERT_EQ(colour.height, 737);
  ASSERT_EQ(mask.width, colour.width);
  ASSERT_EQ(mask.height, colour.height);
  ASSERT_EQ(image->width(), colour.width);
  ASSERT_EQ(image->height(), colour.height);

  const std::size_t pixels = std::size_t(image->width()) * std::size_t(image->height());
  EXPECT_LE(pdfi::image_bytes(*image), pixels * 4 + 1024);
  const auto times = [](unsigned c, unsigned a) { return (2 * c * a + 255) / 510; };  // c * a / 255, rounded
  const std::vector<std::uint8_t> read = image->read_rgba();
  ASSERT_EQ(read.size(), pixels * 4);
  int drawn_wrong = 0, read_wrong = 0, low_alpha = 0;
  for (int y = 0; y < image->height(); ++y)
    for (int x = 0; x < image->width(); ++x) {
      const unsigned char* want = colour.at(x, y);
      const unsigned a = mask.at(x, y)[0];
      std::uint32_t px;
      std::memcpy(&px, image->draw_pixels() + std::size_t(y) * image->draw_stride() + std::size_t(x) * 4, 4);
      const unsigned drawn[4] = {(px >> 16) & 255, (px >> 8) & 255, px & 255, px >> 24};
      const std::uint8_t* got = &read[(std::size_t(y) * image->width() + x) * 4];
      if (a > 0 && a < 128) ++low_alpha;
      if (drawn[3] != a || got[3] != a) ++drawn_wrong;
      for (int k = 0; k < 3; ++k) {
        if (drawn[k] != times(want[k], a)) ++drawn_wrong;
        if (a == 255 ? got[k] != want[k] : times(got[k], a) != drawn[k]) ++read_wrong;
      }
    }
  EXPECT_GT(low_alpha, 100);
  EXPECT_EQ(drawn_wrong, 0);
  EXPECT_EQ(read_wrong, 0);
}

}  // namespace
