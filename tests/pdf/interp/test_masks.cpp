// Soft masks of highlight appearances and JPEG 2000 opacity, scored block by block against
// MuPDF and poppler over the region that shows each case (fixtures/make_mask_fixtures.py), so a
// mask drawn as a full rectangle or an image drawn opaque cannot hide in a page average.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "block_psnr.h"
#include "common/corpus.h"
#include "interp_fixture.h"
#include "mupdf_compare.h"
#include "referee.h"

namespace {

using block_psnr::Region;
using mupdf_compare::Rgb;

// The `w` x `h` pixels of `img` from (x, y).
Rgb crop_of(const Rgb& img, int x, int y, int w, int h) {
  Rgb out;
  if (!img.ok() || x < 0 || y < 0 || x + w > img.width || y + h > img.height) return out;
  out.width = w;
  out.height = h;
  for (int r = y; r < y + h; ++r) out.px.insert(out.px.end(), img.at(x, r), img.at(x, r) + w * 3);
  return out;
}

std::unique_ptr<pdfm::Doc> open_file(const std::string& path) {
  std::string bytes;
  if (!mupdf_compare::read_file(path, &bytes)) return nullptr;
  return interp_test::open_pdf(bytes);
}

const std::string kMasksPdf = std::string(VELO_SOURCE_DIR) + "/tests/pdf/interp/fixtures/masks.pdf";

struct Drawn {
  Rgb ours, mutool, pdftoppm;
};

// Page `page` (from 0) of the fixture at 72 dpi by us and by both referees, poppler's at its
// pixel centres.
Drawn drawn_three_ways(pdfm::Doc& doc, int page, const std::string& dir, pdfi::RenderInfo* info) {
  return {mupdf_compare::render_ours(doc, page, 72, info), mupdf_compare::mutool_page(kMasksPdf, dir, page, 72),
          mupdf_compare::pdftoppm_centres(kMasksPdf, dir, page)};
}

// Image `image` of a fixture row (32 x 16 at x = 4 + 36 i, y = 12) of `ours` near image `twin`
// of `ref`: left opaque, premultiplied or preblended, the worst block is under 18 dB.
void expect_like_twin(const Rgb& ours, const Rgb& ref, int image, int twin, const std::string& what) {
  const Rgb mine = crop_of(ours, 4 + 36 * image, 12, 32, 16), theirs = crop_of(ref, 4 + 36 * twin, 12, 32, 16);
  ASSERT_TRUE(mine.ok() && theirs.ok()) << what;
  const block_psnr::Score s = block_psnr::score(mine, theirs);
  EXPECT_GT(s.worst, 40) << what;
  EXPECT_GT(s.mean, 45) << what;
}

// Highlights whose appearances fill through a soft mask, at 72 dpi with the annotation pass.
// MuPDF does not apply a mask's transfer function, so that case is poppler's alone.
TEST(MaskFixtures, SoftMaskedHighlightsDrawAsTheRefereesDraw) {
  if (!referee::have("mutool") || !referee::have("pdftoppm")) GTEST_SKIP() << "mutool and pdftoppm are needed";
  auto doc = open_file(kMasksPdf);
  ASSERT_TRUE(doc) << kMasksPdf;
  const std::string dir = mupdf_compare::temp_dir("velo-masks");
  ASSERT_FALSE(dir.empty());
  const Rgb ours = mupdf_compare::render_ours(*doc, 0, 72, nullptr, false, true);
  const Rgb mu = mupdf_compare::mutool_page(kMasksPdf, dir, 0, 72);
  const Rgb pp = block_psnr::pdftoppm_page(kMasksPdf, dir, 0, 72);
  ASSERT_TRUE(ours.ok() && mu.ok() && pp.ok());
  const struct {
    const char* what;
    Region region;  // pixels, top-down
    bool mutool;
  } kCases[] = {
      {"luminosity mask, group box smaller than the fill", {10, 2, 90, 60}, true},
      {"luminosity mask over a white backdrop", {110, 2, 190, 60}, true},
      {"alpha mask of a half-opaque band", {10, 64, 90, 116}, true},
      {"luminosity mask through an inverting transfer function", {110, 64, 190, 116}, false},
  };
  for (const auto& c : kCases) {
    for (const bool use_mutool : {true, false}) {
      if (use_mutool && !c.mutool) continue;
      const block_psnr::Score s = block_psnr::score(ours, use_mutool ? mu : pp, c.region);
      // A mask drawn as a full rectangle scores below 6 dB in its worst block.
      EXPECT_GT(s.worst, 25) << c.what << (use_mutool ? " (mutool)" : " (pdftoppm)");
      EXPECT_GT(s.mean, 75) << c.what << (use_mutool ? " (mutool)" : " (pdftoppm)");
    }
  }
  mupdf_compare::remove_dir(dir);
}

// JPEG 2000 images one sample a pixel at 72 dpi, each 32 x 16 at x = 4 + 36 i, y = 12. Poppler
// reads the code stream's opacity as a colour channel and MuPDF does not leave the opacity out
// under /SMaskInData 0 or a /SMask, so each image is scored against the referee's drawing of its
// twin: an unmarked opacity channel (with or without /ColorSpace) draws as MuPDF draws the
// marked straight image; colours marked premultiplied (with and without /Matte) draw as MuPDF
// draws them, taken as they stand; the image whose /SMask wins draws as poppler draws the same
// image under /SMaskInData 0.
TEST(MaskFixtures, JpxOpacityDrawsAsItsTwinIsDrawn) {
  if (!referee::have("mutool") || !referee::have("pdftoppm")) GTEST_SKIP() << "mutool and pdftoppm are needed";
  auto doc = open_file(kMasksPdf);
  ASSERT_TRUE(doc) << kMasksPdf;
  const std::string dir = mupdf_compare::temp_dir("velo-masks");
  ASSERT_FALSE(dir.empty());
  pdfi::RenderInfo info;
  const auto [ours, mu, pp] = drawn_three_ways(*doc, 1, dir, &info);
  ASSERT_TRUE(ours.ok() && mu.ok() && pp.ok());
  EXPECT_EQ(info.images_failed, 0);
  const struct {
    const char* what;
    int image, twin;
    bool mutool;  // the twin as MuPDF draws it, else as poppler does
  } kCases[] = {
      {"straight opacity marked in the JP2", 0, 0, true},
      {"colours premultiplied by the opacity", 1, 1, true},
      {"colours premultiplied over a green /Matte", 2, 2, true},
      {"an explicit /SMask beside /SMaskInData 1", 3, 5, false},
      {"opacity in a bare code stream", 4, 0, true},
      {"/SMaskInData 0 with an explicit /SMask", 5, 5, false},
      {"opacity in a bare code stream without /ColorSpace", 6, 0, true},
      {"a palette's colours as RGB with straight opacity", 7, 7, true},
      {"premultiplied colours beside a /Matte of two numbers under RGB", 8, 8, true},
  };
  for (const auto& c : kCases) expect_like_twin(ours, c.mutool ? mu : pp, c.image, c.twin, c.what);
  // Page 3: palette indices with their opacity beside them in the code stream (a page MuPDF
  // does not draw) against MuPDF's drawing of the same colours and opacity as RGB.
  const Rgb indexed = mupdf_compare::render_ours(*doc, 2, 72, &info);
  expect_like_twin(indexed, mu, 0, 7, "palette indices and their opacity");
  EXPECT_EQ(info.images_failed, 0);
  mupdf_compare::remove_dir(dir);
}

// Page 4: plain images under a /SMask whose /Matte the colours were preblended with, each
// 32 x 16 at x = 4 + 36 i, y = 12, scored against the referees' drawings of the same image and
// of its twin with the colours themselves. A /Matte that does not give one number for each of
// the image's components, or whose mask is not of the image's size, is ignored as poppler
// ignores it; MuPDF reads a short or non-numeric matte anyway and samples the smaller mask
// otherwise, so those are poppler's alone.
TEST(MaskFixtures, SoftMaskMattesAreUndoneAsTheRefereesUndoThem) {
  if (!referee::have("mutool") || !referee::have("pdftoppm")) GTEST_SKIP() << "mutool and pdftoppm are needed";
  auto doc = open_file(kMasksPdf);
  ASSERT_TRUE(doc) << kMasksPdf;
  const std::string dir = mupdf_compare::temp_dir("velo-masks");
  ASSERT_FALSE(dir.empty());
  pdfi::RenderInfo info;
  const auto [ours, mu, pp] = drawn_three_ways(*doc, 3, dir, &info);
  ASSERT_TRUE(ours.ok() && mu.ok() && pp.ok());
  EXPECT_EQ(info.images_failed, 0);
  const struct {
    const char* what;
    int image, twin;
    bool mutool;  // MuPDF agrees (else poppler alone)
  } kCases[] = {
      {"RGB preblended with a green /Matte", 0, 0, true},
      {"RGB preblended with a green /Matte against its twin", 0, 1, true},
      {"the RGB twin without /Matte", 1, 1, true},
      {"a /Matte of two numbers under RGB", 2, 2, false},
      {"a /Matte holding a name", 3, 3, false},
      {"a /Matte over a mask of half the image's size", 4, 4, false},
      {"grey preblended with a mid-grey /Matte", 5, 5, true},
      {"grey preblended with a mid-grey /Matte against its twin", 5, 6, true},
  };
  // Left preblended, or a matte undone where it is to be ignored, an image is far from its twin.
  for (const auto& c : kCases)
    for (const bool use_mutool : {true, false})
      if (!use_mutool || c.mutool)
        expect_like_twin(ours, use_mutool ? mu : pp, c.image, c.twin,
                         std::string(c.what) + (use_mutool ? " (mutool)" : " (pdftoppm)"));
  // CMYK preblended with no ink, unblended on the converted colours: near its twin (MuPDF,
  // unblending the inks themselves, draws them alike; left preblended the worst block is 18 dB).
  const block_psnr::Score cmyk =
      block_psnr::score(crop_of(ours, 4 + 36 * 7, 12, 32, 16), crop_of(ours, 4 + 36 * 8, 12, 32, 16));
  EXPECT_GT(cmyk.worst, 20.5) << "CMYK preblended with no ink";
  EXPECT_GT(cmyk.mean, 58) << "CMYK preblended with no ink";
  mupdf_compare::remove_dir(dir);
}

// issue12337.pdf page 1: a highlight without an appearance over the abstract. Its ends bulge
// past the quadrilateral as both referees draw them; a plain rectangle leaves those margins
// white (13 and 17 dB mean there).
TEST(MaskCorpus, HighlightEndsDrawAsTheRefereesDraw) {
  const std::string path = testcorpus::corpus_path("pdfjs/issue12337.pdf");
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus at " << path;
  if (!referee::have("mutool") || !referee::have("pdftoppm")) GTEST_SKIP() << "mutool and pdftoppm are needed";
  auto doc = open_file(path);
  ASSERT_TRUE(doc);
  const std::string dir = mupdf_compare::temp_dir("velo-masks");
  ASSERT_FALSE(dir.empty());
  const Rgb ours = mupdf_compare::render_ours(*doc, 0, 72, nullptr, false, true);
  const Rgb mu = mupdf_compare::mutool_page(path, dir, 0, 72);
  const Rgb pp = block_psnr::pdftoppm_page(path, dir, 0, 72);
  ASSERT_TRUE(ours.ok() && mu.ok() && pp.ok());
  for (const Region r : {Region{32, 352, 48, 492}, Region{300, 352, 316, 492}})
    for (const Rgb* ref : {&mu, &pp}) {
      const block_psnr::Score s = block_psnr::score(ours, *ref, r);
      EXPECT_GT(s.mean, 80) << r.x0 << (ref == &mu ? " (mutool)" : " (pdftoppm)");
      EXPECT_GT(s.worst, 12) << r.x0 << (ref == &mu ? " (mutool)" : " (pdftoppm)");
    }
  mupdf_compare::remove_dir(dir);
}

// jpx_smaskindata.pdf: four 2 x 1 JPEG 2000 images over mid grey, 30 x 30 units each at
// x = 5 + 35 i, their opacity in the code stream. The first three are marked premultiplied
// (mode 2, the first and third over a /Matte); MuPDF takes their colours as they stand, as for
// the last (mode 1), and so do we: undone over the matte, the first and third came out a grey
// where MuPDF shows green and blue. (pdftoppm draws the code stream's colours opaque.)
TEST(MaskCorpus, JpxOpacityInTheCodeStreamDrawsAsMupdfDrawsIt) {
  const std::string path = testcorpus::corpus_path("pdfjs/jpx_smaskindata.pdf");
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus at " << path;
  auto doc = open_file(path);
  ASSERT_TRUE(doc);
  const Rgb ours = mupdf_compare::render_ours(*doc, 0, 72);
  ASSERT_TRUE(ours.ok());
  // The left sample of the first image: (128, 255, 128) at half opacity over grey.
  const unsigned char* c = ours.at(10, 20);
  EXPECT_NEAR(c[0], 127, 3);
  EXPECT_NEAR(c[1], 191, 3);
  EXPECT_NEAR(c[2], 127, 3);
  if (!referee::have("mutool")) GTEST_SKIP() << "mutool is not installed";
  const std::string dir = mupdf_compare::temp_dir("velo-masks");
  ASSERT_FALSE(dir.empty());
  const Rgb mu = mupdf_compare::mutool_page(path, dir, 0, 72);
  ASSERT_TRUE(mu.ok());
  for (int i = 0; i < 4; ++i) {
    // Each image inside its edges, where the filtering of the two samples is alike.
    const int x = 5 + 35 * i;
    const block_psnr::Score s = block_psnr::score(ours, mu, Region{x + 2, 8, x + 28, 32});
    EXPECT_GT(s.worst, 30) << "image " << i;
    EXPECT_GT(s.mean, 40) << "image " << i;
  }
  mupdf_compare::remove_dir(dir);
}

}  // namespace
