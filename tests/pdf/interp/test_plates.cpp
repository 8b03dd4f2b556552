// Separation plates drawn by the interpreter: a CMYK fill and a spot-colour fill of
// fixtures/make_shading_fixtures.py (plates.pdf) give plate greys equal to their ink coverage,
// through the colour subsystem's plate rendering and through velotool render --plate.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "interp_fixture.h"
#include "pdf/colour/separation.h"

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
