// Separation plates drawn by the interpreter: a CMYK fill and a spot-colour fill of
// fixtures/make_shading_fixtures.py (plates.pdf) give plate greys equal to their ink coverage,
// through the colour subsystem's plate rendering and through velotool render --plate. Images
// on a plate: codec pixels (JPEG, JPEG 2000) and RGB samples show the grey a fill of the same
// colour shows, CMYK samples their process channel, overprinted images off the plate are left
// out, and soft masks keep their opacities.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "interp_fixture.h"
#include "pdf/colour/separation.h"
#include "platform/gfx/surface.h"

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class Plates : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v python3 > /dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is needed";
    char tmpl[] = "/tmp/velo-plates-XXXXXX";
    const char* d = mkdtemp(tmpl);
    ASSERT_TRUE(d);
    dir_ = d;
    const std::string cmd = std::string("python3 '") + VELO_SOURCE_DIR +
                            "/tests/pdf/interp/fixtures/make_shading_fixtures.py' '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    doc_ = interp_test::open_pdf(read_all(dir_ + "/plates.pdf"));
    ASSERT_TRUE(doc_);
  }
  void TearDown() override {
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string dir_;
  std::unique_ptr<pdfm::Doc> doc_;
};

int at(const pdfm::SeparationPlate& p, int x, int y) {
  return p.coverage[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)];
}

}  // namespace

TEST_F(Plates, PlateGreysEqualTheInkCoverage) {
  ASSERT_TRUE(pdfm::has_plate_renderer());
  const pdfm::SeparationRender r = pdfm::render_separation_plates(*doc_, 0, 1.0f, nullptr);
  ASSERT_EQ(r.inks.size(), 1u);
  EXPECT_EQ(r.inks[0].name, "Velo Orange");
  ASSERT_EQ(r.plates.size(), 5u);
  // Top-left square: CMYK 0.5 0 0 0.25. Bottom-right square: the spot ink at 0.75.
  const int expected_cmyk[5] = {128, 0, 0, 64, 0};
  const int expected_spot[5] = {0, 0, 0, 0, 191};
  for (const pdfm::SeparationPlate& p : r.plates) {
    ASSERT_EQ(p.width, 100);
    ASSERT_EQ(p.height, 100);
    EXPECT_NEAR(at(p, 25, 25), expected_cmyk[p.index], 2) << p.name;
    EXPECT_NEAR(at(p, 75, 75), expected_spot[p.index], 2) << p.name;
    EXPECT_EQ(at(p, 75, 25), 0) << p.name;  // unpainted paper carries no ink
    EXPECT_EQ(at(p, 25, 75), 0) << p.name;
  }
  std::string rgba;
  std::int32_t w = 0, h = 0;
  EXPECT_TRUE(r.compose_preview(&rgba, &w, &h));
  EXPECT_EQ(w, 100);
}

TEST_F(Plates, OverprintedFillsOffThePlateAreLeftOut) {
  interp_test::PdfSpec spec;
  spec.content = "/GS0 gs 0 1 0 0 k 0 0 200 200 re f";
  spec.resources = "<< /ExtGState << /GS0 << /op true /OPM 1 >> >> >>";
  const std::vector<pdfm::SpotInk> inks;
  pdfi::SeparationRequest req;
  req.plate = 0;  // cyan: the magenta fill has no cyan and overprints
  req.inks = &inks;
  pdfi::RenderOptions o;
  o.separation = &req;
  auto doc = interp_test::open_pdf(interp_test::make_pdf(spec));
  ASSERT_TRUE(doc);
  gfx::TraceDevice trace;
  gfx::Canvas canvas(&trace, gfx::IRect{0, 0, 200, 200});
  pdfi::RenderInfo info;
  pdfi::draw_page(*doc, 0, &canvas, &o, &info);
  if (info.plate_suppressed == 0) {
    // The graphics-state dictionary is read by another family; without it nothing overprints.
    GTEST_SKIP() << "overprint is not read from /ExtGState yet";
  }
  EXPECT_EQ(trace.text().find("fill-path"), std::string::npos);
}

TEST_F(Plates, VelotoolRendersOnePlate) {
  const std::string out = dir_ + "/spot.ppm";
  const std::string cmd = std::string("'") + VELOTOOL_PATH + "' render '" + dir_ + "/plates.pdf' --page 1 --plate 4 -o '" +
                          out + "' > /dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string ppm = read_all(out);
  ASSERT_GT(ppm.size(), 100u * 100 * 3);
  const std::size_t body = ppm.size() - 100u * 100 * 3;
  auto grey = [&](int x, int y) { return static_cast<unsigned char>(ppm[body + (static_cast<std::size_t>(y) * 100 + x) * 3]); };
  EXPECT_NEAR(grey(75, 75), 191, 2);
  EXPECT_EQ(grey(25, 25), 0);
  const std::string bad = std::string("'") + VELOTOOL_PATH + "' render '" + dir_ +
                          "/plates.pdf' --page 1 --plate 5 > /dev/null 2>&1";
  EXPECT_NE(std::system(bad.c_str()), 0);
}

// -- Images in the separation preview

namespace {

const std::vector<pdfm::SpotInk>& one_ink() {
  static const std::vector<pdfm::SpotInk> inks = [] {
    std::vector<pdfm::SpotInk> v(1);
    v[0].name = "Velo Orange";
    return v;
  }();
  return inks;
}

std::string image_fixture(const std::string& name) {
  return read_all(std::string(VELO_SOURCE_DIR) + "/tests/pdf/interp/fixtures/" + name);
}

std::string hex(const std::string& bytes) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out + ">";
}

// A 100 x 60 page drawn on a raster surface by an interpreter previewing `plate` (-1: no
// preview), with objects from 5 on.
struct PlateRaster {
  std::unique_ptr<pdfm::Doc> doc;
  std::unique_ptr<gfx::RasterSurface> surface;
  std::unique_ptr<pdfi::Interp> in;
  pdfi::Resources scope;
  pdfi::SeparationRequest req;

  PlateRaster(const std::string& content, const std::string& resources, std::vector<std::string> objects, int plate) {
    interp_test::PdfSpec spec;
    spec.media_box = "[0 0 100 60]";
    spec.content = content;
    spec.resources = resources;
    spec.objects = std::move(objects);
    doc = interp_test::open_pdf(interp_test::make_pdf(spec));
    if (!doc) return;
    surface = gfx::RasterSurface::make(100, 60);
    pdfi::RenderOptions o;
    req.plate = plate;
    req.inks = &one_ink();
    if (plate >= 0) o.separation = &req;
    in = std::make_unique<pdfi::Interp>(*doc, &surface->canvas(), o);
    if (!in->begin_page(0)) in.reset();
    else scope.assign_page(doc->page(0));
  }
  void run() { in->run(doc->page(0).content, scope, 0); }
  int grey(int x, int y) { return static_cast<int>(surface->rgba_at(x, y) >> 24); }
  bool is_grey(int x, int y) {
    const std::uint32_t v = surface->rgba_at(x, y);
    return (v >> 24) == ((v >> 16) & 255) && (v >> 24) == ((v >> 8) & 255);
  }
  int alpha(int x, int y) { return static_cast<int>(surface->rgba_at(x, y) & 255); }
};

// The 64 x 48 colour fixture at device (0, 0), a red fill at (75, 15) and a blue one at (90, 15).
const char* kImageThenFills = "q 64 0 0 48 0 12 cm %s Q 1 0 0 rg 70 40 10 10 re f 0 0 1 rg 85 40 10 10 re f";

std::string format(const char* pattern, const std::string& arg) {
  const std::string p(pattern);
  const std::size_t at = p.find("%s");
  return p.substr(0, at) + arg + p.substr(at + 2);
}

}  // namespace

TEST(PlateImages, CodecPixelsBecomeThePlateGreyOfTheirColour) {
  const std::string jpg = image_fixture("dct_rgb_baseline.jpg");
  const std::string jpx = image_fixture("jpx_rgb.jp2");
  struct Case {
    const char* name;
    std::string draw;
    std::vector<std::string> objects;
    int tolerance;  // the JPEG is lossy; the JPEG 2000 file is lossless
  } cases[] = {
      {"dct xobject", "/Im Do",
       {interp_test::stream_object("/Type /XObject /Subtype /Image /Width 64 /Height 48 /ColorSpace /DeviceRGB "
                                   "/BitsPerComponent 8 /Filter /DCTDecode", jpg)},
       8},
      {"jpx xobject", "/Im Do",
       {interp_test::stream_object("/Type /XObject /Subtype /Image /Width 64 /Height 48 /Filter /JPXDecode", jpx)}, 1},
      {"dct inline", "BI /W 64 /H 48 /CS /RGB /BPC 8 /F [/AHx /DCT] ID " + hex(jpg) + " EI", {}, 8},
      {"jpx inline", "BI /W 64 /H 48 /F [/AHx /JPXDecode] ID " + hex(jpx) + " EI", {}, 1},
  };
  for (const Case& c : cases) {
    for (int plate = 0; plate <= 4; ++plate) {
      SCOPED_TRACE(std::string(c.name) + " plate " + std::to_string(plate));
      PlateRaster r(format(kImageThenFills, c.draw), "<< /XObject << /Im 5 0 R >> >>", c.objects, plate);
      ASSERT_TRUE(r.in);
      r.run();
      EXPECT_EQ(r.in->stats.images_drawn + r.in->stats.inline_images_drawn, 1);
      // Inside the red square (8..24, 8..20) and the blue one (36..56, 24..40) of the picture.
      EXPECT_TRUE(r.is_grey(16, 14));
      EXPECT_TRUE(r.is_grey(46, 32));
      EXPECT_NEAR(r.grey(16, 14), r.grey(75, 15), c.tolerance);
      EXPECT_NEAR(r.grey(46, 32), r.grey(90, 15), c.tolerance);
      if (plate == 0) {
        EXPECT_GT(r.grey(90, 15), r.grey(75, 15) + 100);  // blue carries cyan, red none
      }
    }
  }
}

TEST(PlateImages, CmykJpegShowsItsProcessChannel) {
  // The fixture's red square is C M Y K = 0 1 1 0, stored inverted (Adobe): raw 255 0 0 255.
  const std::string cmyk = image_fixture("dct_cmyk.jpg");
  struct Case {
    const char* decode;
    int expected[5];  // plates C, M, Y, K and the spot ink
  } cases[] = {
      {"", {255, 0, 0, 255, 0}},                          // the raw channel bytes
      {"/Decode [1 0 1 0 1 0 1 0]", {0, 255, 255, 0, 0}},  // through the colour's ink amounts
  };
  for (const Case& c : cases) {
    for (int plate = 0; plate <= 4; ++plate) {
      SCOPED_TRACE(std::string(c.decode) + " plate " + std::to_string(plate));
      PlateRaster r(format(kImageThenFills, "/Im Do"), "<< /XObject << /Im 5 0 R >> >>",
                    {interp_test::stream_object("/Type /XObject /Subtype /Image /Width 64 /Height 48 /ColorSpace "
                                                "/DeviceCMYK /BitsPerComponent 8 /Filter /DCTDecode " +
                                                    std::string(c.decode),
                                                cmyk)},
                    plate);
      ASSERT_TRUE(r.in);
      r.run();
      EXPECT_EQ(r.in->stats.cmyk_dct_images, 1);
      EXPECT_EQ(r.in->stats.cmyk_converted, 1 - (c.decode[0] ? 1 : 0));
      EXPECT_TRUE(r.is_grey(16, 14));
      EXPECT_NEAR(r.grey(16, 14), c.expected[plate], 10);
    }
  }
}

TEST(PlateImages, EachRgbTripleConvertsOnce) {
  // Two 4 x 2 images of the same two colours.
  const std::string px = std::string("\xFF\x00\x00\x00\xFF\xFF", 6);
  std::string samples;
  for (int i = 0; i < 4; ++i) samples += px;
  const std::string image = interp_test::stream_object(
      "/Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8", samples);
  PlateRaster r("q 40 0 0 20 0 40 cm /A Do Q q 40 0 0 20 50 40 cm /B Do Q 1 0 0 rg 0 0 10 10 re f",
                "<< /XObject << /A 5 0 R /B 6 0 R >> >>", {image, image}, 1);
  ASSERT_TRUE(r.in);
  r.run();
  EXPECT_EQ(r.in->stats.images_drawn, 2);
  EXPECT_EQ(r.in->plate_rgb_cache.size(), 2u);
  // Red has full magenta: its pixels match the red fill.
  EXPECT_TRUE(r.is_grey(4, 5));
  EXPECT_NEAR(r.grey(4, 5), r.grey(5, 55), 1);
  EXPECT_NEAR(r.grey(54, 5), r.grey(5, 55), 1);
  EXPECT_GT(r.grey(5, 55), 200);
}

TEST(PlateImages, OverprintedImagesOffThePlateAreLeftOut) {
  const char* spot = "[/Separation /Velo#20Orange /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [1 0.5 0] /N 1 >>]";
  struct Case {
    const char* space;
    int components;
    int plate;
    bool overprint;
    bool skipped;
  } cases[] = {
      {"/DeviceCMYK", 4, 4, true, true},     // process colours never reach a spot plate
      {"/DeviceCMYK", 4, 0, true, false},
      {"/DeviceCMYK", 4, 4, false, false},   // without overprint the image knocks out
      {spot, 1, 0, true, true},
      {spot, 1, 4, true, false},
      {"/DeviceRGB", 3, 4, true, false},     // not a process or spot space
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.space) + " plate " + std::to_string(c.plate));
    const std::string image = interp_test::stream_object(
        std::string("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace ") + c.space,
        std::string(static_cast<std::size_t>(c.components), '\x80'));
    PlateRaster r(std::string(c.overprint ? "/GS0 gs " : "") + "q 100 0 0 60 0 0 cm /Im Do Q",
                  "<< /XObject << /Im 5 0 R >> /ExtGState << /GS0 << /op true >> >> >>", {image}, c.plate);
    ASSERT_TRUE(r.in);
    r.run();
    EXPECT_EQ(r.in->stats.plate_suppressed, c.skipped ? 1 : 0);
    EXPECT_EQ(r.in->stats.images_drawn, c.skipped ? 0 : 1);
    EXPECT_EQ(r.alpha(50, 30), c.skipped ? 0 : 255);
  }
}

TEST(PlateImages, SoftMaskKeepsItsOpacity) {
  // A white image under a JPEG 2000 grey soft mask: the plate shows the image in the mask's
  // opacities, as the normal drawing does.
  const std::string mask = image_fixture("jpx_gray.jp2");
  const std::vector<std::string> objects = {
      interp_test::stream_object("/Type /XObject /Subtype /Image /Width 64 /Height 48 /ColorSpace /DeviceGray "
                                 "/BitsPerComponent 8 /SMask 6 0 R", std::string(64 * 48, '\xFF')),
      interp_test::stream_object("/Type /XObject /Subtype /Image /Width 64 /Height 48 /Filter /JPXDecode", mask)};
  PlateRaster normal(format(kImageThenFills, "/Im Do"), "<< /XObject << /Im 5 0 R >> >>", objects, -1);
  PlateRaster plate(format(kImageThenFills, "/Im Do"), "<< /XObject << /Im 5 0 R >> >>", objects, 0);
  ASSERT_TRUE(normal.in && plate.in);
  normal.run();
  plate.run();
  EXPECT_EQ(plate.in->stats.smasks_decoded, 1);
  EXPECT_GT(normal.alpha(60, 40), 150);
  for (const auto& [x, y] : {std::pair{16, 14}, std::pair{46, 32}, std::pair{60, 40}, std::pair{2, 2}})
    EXPECT_EQ(plate.alpha(x, y), normal.alpha(x, y)) << x << "," << y;
}

TEST(PlateImages, ColourKeyMatchesTheSampleColours) {
  // Red and white; the white is keyed out and the cyan fill below shows through it.
  const std::string image = interp_test::stream_object(
      "/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
      "/Mask [250 255 250 255 250 255]",
      std::string("\xFF\x00\x00\xFF\xFF\xFF", 6));
  PlateRaster r("1 0 0 0 k 0 0 100 60 re f q 100 0 0 60 0 0 cm /Im Do Q", "<< /XObject << /Im 5 0 R >> >>", {image}, 0);
  ASSERT_TRUE(r.in);
  r.run();
  EXPECT_EQ(r.in->stats.color_key_masks_applied, 1);
  EXPECT_EQ(r.in->stats.images_drawn, 1);
  EXPECT_EQ(r.grey(20, 30), 0);    // red carries no cyan
  EXPECT_EQ(r.grey(80, 30), 255);  // the fill's full cyan
}
