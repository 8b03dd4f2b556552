// Ink extraction on photos built in memory: the Otsu split and its refusals, the coverage ramp,
// the pickup's limits, despeckle limits, the crop, the ledger and the pickup timing.
#include <gtest/gtest.h>

#include "app/signatures/photo_ink.h"
#include "app/signatures/sheet_states.h"

namespace {

using veloui::PhotoImage;
using veloui::PhotoInkResult;

// An opaque grey photo of w x h at level `paper`.
PhotoImage grey_photo(int w, int h, std::uint8_t paper) {
  PhotoImage p;
  p.width = w;
  p.height = h;
  p.pixels.assign(std::size_t(w) * h * 4, paper);
  for (std::size_t i = 3; i < p.pixels.size(); i += 4) p.pixels[i] = 255;
  return p;
}

void fill(PhotoImage& p, int x0, int y0, int x1, int y1, std::uint8_t level) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      std::uint8_t* q = p.pixels.data() + (std::size_t(y) * p.width + x) * 4;
      q[0] = q[1] = q[2] = level;
    }
}

std::uint8_t alpha_at(const PhotoInkResult& r, int photo_x, int photo_y) {
  const int x = photo_x - r.crop_left, y = photo_y - r.crop_top;
  if (x < 0 || y < 0 || x >= r.image.width || y >= r.image.height) return 0;
  return r.image.pixels[(std::size_t(y) * r.image.width + x) * 4 + 3];
}

TEST(SignatureInkExtraction, RefusesWhatHoldsNoInk) {
  PhotoInkResult r;
  r.threshold = 77;
  EXPECT_FALSE(veloui::extract_photo_ink(grey_photo(200, 100, 128), 1, true, &r)) << "one grey level";
  // A blank page: paper and a slightly darker half, far too close to be ink on paper.
  PhotoImage blank = grey_photo(200, 100, 170);
  fill(blank, 0, 0, 100, 100, 150);
  EXPECT_FALSE(veloui::extract_photo_ink(blank, 1, true, &r)) << "two paper tones 20 levels apart";
  // A white page with one black dot of 20 pixels in a million: below the speck limit of 83.
  PhotoImage dot = grey_photo(1000, 1000, 255);
  fill(dot, 500, 400, 505, 404, 0);
  EXPECT_FALSE(veloui::extract_photo_ink(dot, 1, true, &r)) << "the dot is dust";
  PhotoImage short_buffer = grey_photo(100, 100, 255);
  fill(short_buffer, 10, 10, 50, 50, 0);
  short_buffer.pixels.resize(short_buffer.pixels.size() - 4);
  EXPECT_FALSE(veloui::extract_photo_ink(short_buffer, 1, false, &r));
  PhotoImage no_size;
  EXPECT_FALSE(veloui::extract_photo_ink(no_size, 1, false, &r));
  PhotoImage huge;
  huge.width = 65536;
  huge.height = 65536;  // 2^32 pixels: 0 when multiplied in 32 bits
  huge.pixels.resize(16);
  EXPECT_FALSE(veloui::extract_photo_ink(huge, 1, false, &r));
  EXPECT_EQ(r.threshold, 77) << "a refusal leaves the result alone";
  // Despeckle off: the dot survives, cropped with 6 pixels all round.
  ASSERT_TRUE(veloui::extract_photo_ink(dot, 1, false, &r));
  EXPECT_EQ(r.crop_left, 494);
  EXPECT_EQ(r.crop_top, 394);
  EXPECT_EQ(r.image.width, 5 + 12);
  EXPECT_EQ(r.image.height, 4 + 12);
  EXPECT_EQ(r.blobs_removed, 0);
  EXPECT_DOUBLE_EQ(r.ink_kept, 20 / 1e6);
}

TEST(SignatureInkExtraction, CoverageRampAndPickupLimits) {
  // Pure black on pure white: threshold 0, base raised to 1, w = 30.6: coverage 0.516.
  PhotoImage bw = grey_photo(100, 100, 255);
  fill(bw, 20, 20, 60, 40, 0);
  PhotoInkResult r;
  ASSERT_TRUE(veloui::extract_photo_ink(bw, 1, true, &r));
  EXPECT_EQ(r.threshold, 0);
  EXPECT_EQ(alpha_at(r, 30, 30), 131);
  EXPECT_EQ(alpha_at(r, 70, 30), 0) << "paper";
  const std::uint8_t* ink = r.image.pixels.data() + (std::size_t(30 - r.crop_top) * r.image.width + (30 - r.crop_left)) * 4;
  EXPECT_EQ(ink[0] + ink[1] + ink[2], 0) << "black stays black, the paper's share taken out";
  // Pickup 150 on a threshold of 200: base 254 (not 300), so the paper at 255 is 7/16 covered.
  PhotoImage light = grey_photo(100, 100, 255);
  fill(light, 10, 10, 90, 40, 200);
  ASSERT_TRUE(veloui::extract_photo_ink(light, 1.5, false, &r));
  EXPECT_EQ(r.threshold, 200);
  EXPECT_EQ(alpha_at(r, 5, 80), 111);
  // Pickup 50 on a threshold of 1: the base is raised to 1 (0.5 would give 125).
  PhotoImage dark = grey_photo(100, 100, 255);
  fill(dark, 10, 10, 60, 40, 1);
  ASSERT_TRUE(veloui::extract_photo_ink(dark, 0.5, false, &r));
  EXPECT_EQ(r.threshold, 1);
  EXPECT_EQ(alpha_at(r, 20, 20), 127);
  // Coloured ink keeps its colour: blue strokes on light paper come out blue.
  PhotoImage blue = grey_photo(80, 40, 230);
  for (int y = 10; y < 20; ++y)
    for (int x = 10; x < 70; ++x) {
      std::uint8_t* q = blue.pixels.data() + (std::size_t(y) * 80 + x) * 4;
      q[0] = 20, q[1] = 40, q[2] = 160;
    }
  ASSERT_TRUE(veloui::extract_photo_ink(blue, 1, true, &r));
  const std::uint8_t* b = r.image.pixels.data() + (std::size_t(15 - r.crop_top) * r.image.width + (40 - r.crop_left)) * 4;
  EXPECT_GT(b[2], b[0] + 40);
}

TEST(SignatureInkExtraction, DespeckleLimitsAndComponents) {
  // 1,000,000 pixels: specks under 83 go. A stroke with a one-pixel speck sharing an edge with
  // it and another meeting it only at a corner, a free 82-pixel speck (removed), a free
  // 83-pixel one (kept), and a U whose arms meet only at the bottom (one component, labelled
  // twice before the merge).
  PhotoImage p = grey_photo(1000, 1000, 255);
  fill(p, 100, 100, 400, 110, 0);    // stroke
  fill(p, 400, 110, 401, 111, 0);    // corner to corner with the stroke's last pixel
  fill(p, 250, 110, 251, 111, 0);    // below the stroke, sharing an edge
  fill(p, 600, 600, 641, 602, 0);    // 41 x 2 = 82 pixels
  fill(p, 700, 700, 783, 701, 0);    // 83 x 1 = 83 pixels
  fill(p, 100, 800, 103, 840, 0);    // U: left arm (120)
  fill(p, 140, 800, 143, 840, 0);    // right arm (120)
  fill(p, 100, 840, 143, 842, 0);    // bottom (86)
  PhotoInkResult r;
  ASSERT_TRUE(veloui::extract_photo_ink(p, 1, true, &r));
  EXPECT_GT(alpha_at(r, 250, 110), 0) << "a speck touching a stroke is part of it";
  EXPECT_EQ(alpha_at(r, 620, 600), 0);
  EXPECT_GT(alpha_at(r, 740, 700), 0);
  EXPECT_GT(alpha_at(r, 141, 801), 0) << "the U is one component";
  EXPECT_EQ(alpha_at(r, 400, 110), 0) << "diagonal neighbours are not connected";
  EXPECT_EQ(r.blobs_removed, 2);
  EXPECT_EQ(r.pixels_removed, 82 + 1);
  EXPECT_EQ(veloui::photo_ink_ledger(r),
            "Ink kept: 0.3% of the photo.  Despeckled: 2 stray blobs (83 px) removed as dust or print texture.");
  // The limit is 6 below 84,000 pixels and 400 from 4,800,000: a 5-pixel speck goes in a small
  // photo, a 6-pixel one stays.
  PhotoImage small = grey_photo(200, 200, 255);
  fill(small, 10, 10, 150, 20, 0);
  fill(small, 10, 100, 15, 101, 0);
  fill(small, 10, 150, 16, 151, 0);
  ASSERT_TRUE(veloui::extract_photo_ink(small, 1, true, &r));
  EXPECT_EQ(r.blobs_removed, 1);
  EXPECT_EQ(r.pixels_removed, 5);
  EXPECT_EQ(veloui::photo_ink_ledger(r).find("1 stray blob (5 px)") != std::string::npos, true)
      << veloui::photo_ink_ledger(r);
  PhotoInkResult none;
  none.ink_kept = 0.1234;
  EXPECT_EQ(veloui::photo_ink_ledger(none), "Ink kept: 12.3% of the photo.");
}

TEST(SignatureInkExtraction, CropStopsAtTheEdges) {
  PhotoImage p = grey_photo(300, 200, 255);
  fill(p, 0, 0, 300, 8, 0);  // ink along the top, from the left edge to the right edge
  PhotoInkResult r;
  ASSERT_TRUE(veloui::extract_photo_ink(p, 1, true, &r));
  EXPECT_EQ(r.crop_left, 0);
  EXPECT_EQ(r.crop_top, 0);
  EXPECT_EQ(r.image.width, 300);
  EXPECT_EQ(r.image.height, 8 + 6);
}

TEST(SignatureInkExtraction, PickupFactorAndTiming) {
  veloui::SigPhotoSheetState s;
  const struct {
    int pickup;
    double factor;
  } factors[] = {{100, 1.0}, {10, 0.5}, {50, 0.5}, {150, 1.5}, {400, 1.5}, {-20, 0.5}, {125, 1.25}};
  for (const auto& f : factors) {
    s.pickup = f.pickup;
    EXPECT_DOUBLE_EQ(s.pickup_factor(), f.factor) << f.pickup;
  }
  const struct {
    int pickup, applied;
    std::uint64_t changed_at, now;
    bool due;
  } timing[] = {
      {100, -1, 0, 5, true},        // the first extraction
      {100, 100, 0, 5, false},      // nothing changed
      {120, 100, 1000, 1100, false},  // still settling
      {120, 100, 1000, 1179, false},
      {120, 100, 1000, 1180, true},
      {100, 100, 1000, 5000, false},  // moved back to the applied value before the settle ended
  };
  for (const auto& t : timing) {
    s.pickup = t.pickup;
    s.applied_pickup = t.applied;
    s.pickup_changed_at = t.changed_at;
    EXPECT_EQ(s.extraction_due(t.now), t.due) << t.pickup << " " << t.now;
  }
}

}  // namespace
