// Shadings and patterns: the fixture pages of fixtures/make_shading_fixtures.py drawn by the
// interpreter and by MuPDF (mutool draw -r 150), compared pixel by pixel, and the mesh reader,
// gradient ends and hostile sizes checked directly.
//
// Tolerance of the comparison: a pixel counts as different when it lies outside the colour
// envelope (per-channel minimum and maximum, widened by 12 levels) of the reference's 5 x 5
// neighbourhood. Smooth shadings differ between renderers by sampling (our 64 stops, 97 x 97
// grid and 16 x 16 patch tessellation against MuPDF's own) and by edge anti-aliasing; both stay
// inside the envelope, a wrong colour, a missing end extension or a misplaced patch does not.
// At most 0.5 % of a page may differ and the mean channel difference must stay below 4 levels
// (8 for the hard-edged tiling patterns).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp_fixture.h"
#include "mupdf_compare.h"
#include "pdf/interp/colour.h"
#include "pdf/interp/mesh_shading.h"

namespace {

using namespace mupdf_compare;

constexpr int kShadingWiden = 12;  // levels around the envelope
constexpr int kRadius = 2;  // a 5 x 5 neighbourhood

class ShadingFixtures : public ScriptedPdfTest {
 protected:
  void SetUp() override {
    if (!tool_exists("python3")) GTEST_SKIP() << "python3 is needed to write the fixtures";
    ASSERT_EQ(write_fixture("velo-shading", "make_shading_fixtures.py", "shadings.pdf", true), 0);
    open_fixture();
  }
};

}  // namespace

TEST_F(ShadingFixtures, EveryShadingTypeAndPatternMatchesMutoolAt150Dpi) {
  if (!tool_exists("mutool")) GTEST_SKIP() << "mutool is not installed";
  ASSERT_TRUE(mutool_draw(pdf_, dir_, 150));
  const char* const names[] = {"axial and radial", "function-based", "free-form mesh", "lattice mesh",
                               "Coons patches",    "tensor patches", "tiling patterns", "shading patterns"};
  for (int page = 1; page <= 8; ++page) {
    const Rgb ref = read_ppm(mutool_ppm(dir_, page));
    ASSERT_TRUE(ref.ok()) << page;
    pdfi::RenderInfo info;
    const Rgb ours = render_ours(*doc_, page - 1, 150, &info);
    ASSERT_TRUE(ours.ok()) << page;
    EXPECT_EQ(ours.width, ref.width) << page;
    EXPECT_EQ(ours.height, ref.height) << page;
    const Diff d = compare(ours, ref, kShadingWiden, kRadius);
    EXPECT_LT(d.unexplained, 0.005) << names[page - 1];
    // Tile edges are sampled nearest and may land one pixel apart: a higher mean, same envelope.
    EXPECT_LT(d.mean, page == 7 ? 8.0 : 4.0) << names[page - 1];
    EXPECT_EQ(info.errors, 0) << names[page - 1];
    EXPECT_EQ(info.patterns_fallback, 0) << names[page - 1];
  }
}

// Patches cut into as few cells as the device shows (a page drawn once at its size) stay as
// close to MuPDF as the full division, at the reference resolution and at a thumbnail's, where
// each patch spans a few pixels.
TEST_F(ShadingFixtures, PatchesCutToTheDeviceStayAsCloseToMutool) {
  if (!tool_exists("mutool")) GTEST_SKIP() << "mutool is not installed";
  for (int dpi : {150, 12}) {
    ASSERT_TRUE(mutool_draw(pdf_, dir_, dpi, "5-6"));
    for (int page = 5; page <= 6; ++page) {
      const Rgb ref = read_ppm(mutool_ppm(dir_, page));
      ASSERT_TRUE(ref.ok()) << page;
      const Rgb full = render_ours(*doc_, page - 1, dpi);
      const Rgb cut = render_ours(*doc_, page - 1, dpi, nullptr, true);
      ASSERT_TRUE(full.ok() && cut.ok()) << page;
      const Diff f = compare(full, ref, kShadingWiden, kRadius), c = compare(cut, ref, kShadingWiden, kRadius);
      EXPECT_LT(c.unexplained, f.unexplained + 0.005) << "page " << page << " at " << dpi << " dpi";
      EXPECT_LT(c.mean, f.mean + 1.0) << "page " << page << " at " << dpi << " dpi";
    }
  }
}

TEST_F(ShadingFixtures, CountersNameWhatEachPageDrew) {
  struct Case {
    int page;
    std::int32_t pdfi::RenderInfo::*counter;
    int expected;
  };
  const Case cases[] = {
      {0, &pdfi::RenderInfo::shadings_drawn, 2},       {1, &pdfi::RenderInfo::shadings_function_based, 1},
      {2, &pdfi::RenderInfo::shadings_triangle_mesh, 1}, {3, &pdfi::RenderInfo::shadings_triangle_mesh, 1},
      {4, &pdfi::RenderInfo::shadings_patch_mesh, 1},  {5, &pdfi::RenderInfo::shadings_patch_mesh, 1},
      {6, &pdfi::RenderInfo::patterns_tiling, 2},      {6, &pdfi::RenderInfo::patterns_uncoloured, 1},
      {7, &pdfi::RenderInfo::patterns_shading, 2},
  };
  for (const Case& c : cases) {
    pdfi::RenderInfo info;
    render_ours(*doc_, c.page, 36, &info);
    EXPECT_EQ(info.*c.counter, c.expected) << "page " << c.page + 1;
  }
}

TEST(TilingPatterns, UncolouredCellIgnoresItsOwnColourOperators) {
  // The cell sets red; an uncoloured pattern is a stencil painted in the tint.
  interp_test::PdfSpec spec;
  spec.content = "/Cs0 cs 0.2 0.5 0.9 /Pu scn 0 0 200 200 re f";
  spec.resources = "<< /Pattern << /Pu 5 0 R >> /ColorSpace << /Cs0 [/Pattern /DeviceRGB] >> >>";
  spec.objects = {interp_test::stream_object(
      "/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 24 24] /XStep 24 /YStep 24 /Resources << >>",
      "1 0 0 rg 2 2 10 10 re f 0 0 1 RG 12 12 10 10 re S")};
  auto doc = interp_test::open_pdf(interp_test::make_pdf(spec));
  ASSERT_TRUE(doc);
  pdfi::RenderInfo info;
  const Rgb img = render_ours(*doc, 0, 72, &info);
  ASSERT_TRUE(img.ok());
  const unsigned char* p = img.at(7, 200 - 7);
  EXPECT_NEAR(p[0], 51, 3);
  EXPECT_NEAR(p[1], 128, 3);
  EXPECT_NEAR(p[2], 230, 3);
  EXPECT_EQ(info.patterns_uncoloured, 1);
}

TEST_F(ShadingFixtures, ExtendTrueFalsePadsOnlyTheStart) {
  const Rgb img = render_ours(*doc_, 0, 72);
  ASSERT_TRUE(img.ok());
  // Axial from x 100 (red) to 200 (blue) in the top band: red before, white after.
  const unsigned char* before = img.at(50, 75);
  EXPECT_GT(before[0], 240);
  EXPECT_LT(before[2], 15);
  const unsigned char* after = img.at(250, 75);
  EXPECT_GT(after[0], 245);
  EXPECT_GT(after[1], 245);
  EXPECT_GT(after[2], 245);
}

// -- Mesh data

namespace {

void put_bits(std::vector<std::uint8_t>& out, std::uint64_t& pos, std::uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i) {
    if (pos / 8 >= out.size()) out.push_back(0);
    if ((v >> i) & 1) out[pos / 8] |= static_cast<std::uint8_t>(0x80 >> (pos % 8));
    ++pos;
  }
}

pdfi::MeshParams params(int type, int n, int bits_coord = 8, int bits_comp = 8, int bits_flag = 8) {
  pdfi::MeshParams p;
  p.type = type;
  p.n = n;
  p.bits_coord = bits_coord;
  p.bits_comp = bits_comp;
  p.bits_flag = bits_flag;
  p.decode = {0, 255, 0, 255};
  for (int i = 0; i < n; ++i) p.decode.insert(p.decode.end(), {0.0, 1.0});
  return p;
}

gfx::Color4f first_value(const double* v, int) { return gfx::Color4f{static_cast<float>(v[0]), 0, 0, 1}; }

}  // namespace

TEST(MeshReader, VerticesWithManyComponentsStayAlignedWithTheirData) {
  // Ten values per vertex: a reader that kept only eight would take the next vertex's
  // coordinates from the leftover values.
  const int n = 10;
  std::vector<std::uint8_t> data;
  std::uint64_t pos = 0;
  const int xy[6][2] = {{10, 10}, {100, 10}, {50, 90}, {200, 200}, {220, 180}, {240, 230}};
  for (int v = 0; v < 6; ++v) {
    put_bits(data, pos, 0, 8);
    put_bits(data, pos, static_cast<std::uint32_t>(xy[v][0]), 8);
    put_bits(data, pos, static_cast<std::uint32_t>(xy[v][1]), 8);
    for (int i = 0; i < n; ++i) put_bits(data, pos, static_cast<std::uint32_t>(v * 40 + i), 8);
  }
  pdfi::MeshTriangles out;
  pdfi::build_mesh(params(4, n), data.data(), data.size(), first_value, &out);
  ASSERT_EQ(out.positions.size(), 6u);
  for (int v = 0; v < 6; ++v) {
    EXPECT_FLOAT_EQ(out.positions[v].x, xy[v][0]) << v;
    EXPECT_FLOAT_EQ(out.positions[v].y, xy[v][1]) << v;
    EXPECT_NEAR(out.colors[v].r, v * 40 / 255.0, 1e-6) << v;
  }
}

TEST(MeshReader, FreeFormFlagsShareEdges) {
  std::vector<std::uint8_t> data;
  std::uint64_t pos = 0;
  auto vertex = [&](int flag, int x, int y) {
    put_bits(data, pos, static_cast<std::uint32_t>(flag), 8);
    put_bits(data, pos, static_cast<std::uint32_t>(x), 8);
    put_bits(data, pos, static_cast<std::uint32_t>(y), 8);
    put_bits(data, pos, 0, 8);
  };
  vertex(1, 0, 0);  // a first flag of 1 still reads a whole triangle
  vertex(0, 10, 0);
  vertex(0, 0, 10);
  vertex(1, 10, 10);  // (B, C, D)
  vertex(3, 20, 20);  // any other flag: (A, C, D) of the previous triangle
  pdfi::MeshTriangles out;
  pdfi::build_mesh(params(4, 1), data.data(), data.size(), first_value, &out);
  ASSERT_EQ(out.positions.size(), 9u);
  EXPECT_EQ(out.positions[3], (gfx::Point{10, 0}));
  EXPECT_EQ(out.positions[4], (gfx::Point{0, 10}));
  EXPECT_EQ(out.positions[5], (gfx::Point{10, 10}));
  EXPECT_EQ(out.positions[6], (gfx::Point{10, 0}));
  EXPECT_EQ(out.positions[7], (gfx::Point{10, 10}));
  EXPECT_EQ(out.positions[8], (gfx::Point{20, 20}));
}

TEST(MeshReader, TwelveBitFieldsPackWithoutGapsAndThirtyTwoBitsReachTheEnds) {
  std::vector<std::uint8_t> data;
  std::uint64_t pos = 0;
  for (int v = 0; v < 3; ++v) {
    put_bits(data, pos, 0, 4);
    put_bits(data, pos, v == 1 ? 0xFFFFFFFFu : 0u, 32);
    put_bits(data, pos, v == 2 ? 0xFFFFFFFFu : 0u, 32);
    put_bits(data, pos, 4095, 12);
  }
  pdfi::MeshParams p = params(4, 1, 32, 12, 4);
  p.decode = {-5, 5, 100, 300, 0, 1};
  pdfi::MeshTriangles out;
  pdfi::build_mesh(p, data.data(), data.size(), first_value, &out);
  ASSERT_EQ(out.positions.size(), 3u);
  EXPECT_EQ(out.positions[0], (gfx::Point{-5, 100}));
  EXPECT_EQ(out.positions[1], (gfx::Point{5, 100}));
  EXPECT_EQ(out.positions[2], (gfx::Point{-5, 300}));
  EXPECT_FLOAT_EQ(out.colors[2].r, 1.0f);
}

TEST(MeshReader, LatticeIgnoresAPartialLastRowAndTruncatedDataKeepsWholeTriangles) {
  std::vector<std::uint8_t> data;
  std::uint64_t pos = 0;
  for (int v = 0; v < 10; ++v) {
    put_bits(data, pos, static_cast<std::uint32_t>(v * 10), 8);
    put_bits(data, pos, static_cast<std::uint32_t>(v), 8);
    put_bits(data, pos, 0, 8);
  }
  pdfi::MeshParams p = params(5, 1);
  p.per_row = 4;
  pdfi::MeshTriangles out;
  pdfi::build_mesh(p, data.data(), data.size(), first_value, &out);
  EXPECT_EQ(out.positions.size(), 3u * 2 * 3);  // two rows of four: three cells

  // A free-form mesh cut in the middle of its second triangle draws the first.
  std::vector<std::uint8_t> tri;
  std::uint64_t tp = 0;
  for (int v = 0; v < 5; ++v) {
    put_bits(tri, tp, 0, 8);
    put_bits(tri, tp, 1, 8);
    put_bits(tri, tp, 2, 8);
    put_bits(tri, tp, 3, 8);
  }
  tri.resize(tri.size() - 2);
  pdfi::MeshTriangles cut;
  pdfi::build_mesh(params(4, 1), tri.data(), tri.size(), first_value, &cut);
  EXPECT_EQ(cut.positions.size(), 3u);
}

TEST(MeshReader, PatchFlagsAboveThreeShareTheLastEdge) {
  auto patch_data = [](int second_flag) {
    std::vector<std::uint8_t> d;
    std::uint64_t pos = 0;
    put_bits(d, pos, 0, 8);
    for (int i = 0; i < 12; ++i) {
      put_bits(d, pos, static_cast<std::uint32_t>(i * 10), 8);
      put_bits(d, pos, static_cast<std::uint32_t>(i * 5), 8);
    }
    for (int c = 0; c < 4; ++c) put_bits(d, pos, static_cast<std::uint32_t>(c * 60), 8);
    put_bits(d, pos, static_cast<std::uint32_t>(second_flag), 8);
    for (int i = 4; i < 12; ++i) {
      put_bits(d, pos, static_cast<std::uint32_t>(200 - i), 8);
      put_bits(d, pos, static_cast<std::uint32_t>(100 + i), 8);
    }
    for (int c = 0; c < 2; ++c) put_bits(d, pos, 255, 8);
    return d;
  };
  const std::vector<std::uint8_t> five = patch_data(5), three = patch_data(3);
  pdfi::MeshTriangles a, b;
  pdfi::build_mesh(params(6, 1), five.data(), five.size(), first_value, &a);
  pdfi::build_mesh(params(6, 1), three.data(), three.size(), first_value, &b);
  EXPECT_EQ(a.patches, 2u);
  ASSERT_EQ(a.positions.size(), 2u * 16 * 16 * 6);
  EXPECT_EQ(a.positions, b.positions);
  EXPECT_EQ(a.colors, b.colors);
}

// -- Hostile sizes

TEST(ShadingLimits, HostileSizesFailFast) {
  using interp_test::PdfSpec;
  using interp_test::stream_object;
  struct Case {
    const char* what;
    std::string shading;
  };
  const std::string big_mesh(4096, '\x01');
  const Case cases[] = {
      {"lattice of a million vertices a row",
       stream_object("/ShadingType 5 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
                     "/VerticesPerRow 2000000000 /Decode [0 1 0 1 0 1]",
                     big_mesh)},
      {"components of 64 bits",
       stream_object("/ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 64 "
                     "/BitsPerFlag 8 /Decode [0 1 0 1 0 1]",
                     big_mesh)},
      {"decode too short",
       stream_object("/ShadingType 6 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 "
                     "/BitsPerFlag 8 /Decode [0 1 0 1 0 1 0 1 0]",
                     big_mesh)},
      {"flags of 2^31 bits",
       stream_object("/ShadingType 7 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
                     "/BitsPerFlag 2147483647 /Decode [0 1 0 1 0 1]",
                     big_mesh)},
  };
  for (const Case& c : cases) {
    PdfSpec spec;
    spec.content = "/Sh sh";
    spec.resources = "<< /Shading << /Sh 5 0 R >> >>";
    spec.objects = {c.shading};
    pdfi::RenderInfo info;
    interp_test::draw_trace(spec, &info);
    EXPECT_EQ(info.shadings_failed, 1) << c.what;
    EXPECT_EQ(info.shadings_drawn, 0) << c.what;
  }
}

TEST(ShadingLimits, HugeTileCountsAndSelfReferencingPatternsAreBounded) {
  using interp_test::PdfSpec;
  using interp_test::stream_object;
  {
    // A cell 2000 units square repeated every unit: at most 32 x 32 copies fold into the tile.
    PdfSpec spec;
    spec.content = "/Pattern cs /P scn 0 0 200 200 re f";
    spec.resources = "<< /Pattern << /P 5 0 R >> >>";
    spec.objects = {stream_object("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 2000 2000] /XStep 1 "
                                  "/YStep 1 /Resources << >>",
                                  "0 0 1 rg 0 0 2000 2000 re f")};
    pdfi::RenderInfo info;
    interp_test::draw_trace(spec, &info);
    EXPECT_EQ(info.pattern_tiles_clamped, 1);
    EXPECT_EQ(info.patterns_tiling, 1);
  }
  {
    // A cell that fills itself with its own pattern 64 times: three levels draw, the fourth
    // paints nothing, and the total number of cells recorded stays bounded.
    std::string cell;
    for (int i = 0; i < 64; ++i) cell += "/Pattern cs /P scn 0 0 10 10 re f ";
    PdfSpec spec;
    spec.content = "/Pattern cs /P scn 0 0 200 200 re f";
    spec.resources = "<< /Pattern << /P 5 0 R >> >>";
    spec.objects = {stream_object("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 "
                                  "/YStep 10 /Resources << /Pattern << /P 5 0 R >> >>",
                                  cell)};
    pdfi::RenderInfo info;
    interp_test::draw_trace(spec, &info);
    EXPECT_GT(info.patterns_tiling, 64);
    EXPECT_LE(info.patterns_tiling, 4096);
    EXPECT_GT(info.patterns_fallback, 0);
  }
}

TEST(TilingPatterns, ARecursiveCellPaintsNothingWhereItRecurs) {
  // Red in the cell's lower left quarter, the cell's own pattern in its upper right one: both
  // referees leave the recursive quarter empty, with no grey standing in for it.
  interp_test::PdfSpec spec;
  spec.content = "/Pattern cs /P scn 20 20 160 160 re f";
  spec.resources = "<< /Pattern << /P 5 0 R >> >>";
  spec.objects = {interp_test::stream_object(
      "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 20 /YStep 20 "
      "/Resources << /Pattern << /P 5 0 R >> >>",
      "1 0 0 rg 0 0 10 10 re f /Pattern cs /P scn 10 10 10 10 re f")};
  auto doc = interp_test::open_pdf(interp_test::make_pdf(spec));
  ASSERT_TRUE(doc);
  const Rgb img = render_ours(*doc, 0, 72);
  ASSERT_TRUE(img.ok());
  int red = 0, other = 0;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const unsigned char* p = img.at(x, y);
      if (p[0] > 200 && p[1] < 60 && p[2] < 60) ++red;
      else if (!(p[0] > 200 && p[1] > 200 && p[2] > 200) && p[0] - p[1] < 60) ++other;  // not red, white or their edge
    }
  EXPECT_GT(red, 40 * 64);
  EXPECT_EQ(other, 0);
}

TEST(ShadingOperator, BackgroundOnlyThroughAPatternAndBBoxClipsMeshesOnly) {
  using interp_test::PdfSpec;
  using interp_test::stream_object;
  std::string tri;
  for (int v = 0; v < 3; ++v) tri += std::string("\x00", 1) + char(v * 50) + char(v == 2 ? 80 : 10) + '\x80';
  const std::string mesh = stream_object(
      "/ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
      "/Decode [0 255 0 255 0 1] /Background [0.25] /BBox [0 0 40 40]",
      tri);
  PdfSpec sh;
  sh.content = "/Sh sh";
  sh.resources = "<< /Shading << /Sh 5 0 R >> >>";
  sh.objects = {mesh};
  const std::string direct = interp_test::draw_trace(sh);
  PdfSpec pat;
  pat.content = "/Pattern cs /P scn 0 0 100 100 re f";
  pat.resources = "<< /Pattern << /P 6 0 R >> >>";
  pat.objects = {mesh, "<< /PatternType 2 /Shading 5 0 R >>"};
  pdfi::RenderInfo info;
  const std::string through = interp_test::draw_trace(pat, &info);
  auto count = [](const std::string& text, const std::string& what) {
    int k = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++k;
    return k;
  };
  EXPECT_EQ(count(direct, "\npaint m="), 0) << direct;
  EXPECT_EQ(count(through, "\npaint m="), 1) << through;
  EXPECT_EQ(count(direct, "clip-path"), 2) << direct;  // the page box, then /BBox
  EXPECT_EQ(info.patterns_shading, 1);
  EXPECT_EQ(info.shadings_triangle_mesh, 1);
}

TEST(ShadingLimits, AMeshOfManyPageSizedTrianglesIsCutAtItsPixelBudget) {
  // 60,000 triangles that each cover the whole page: drawing them all would fill 2.4 billion
  // pixels; the pixel budget stops the mesh after about 1,700.
  std::string tri;
  tri.reserve(60000u * 12);
  const unsigned char corners[3][2] = {{0, 0}, {255, 0}, {0, 255}};
  for (int t = 0; t < 60000; ++t) {
    for (const auto& c : corners) {
      tri.push_back('\0');
      tri.push_back(static_cast<char>(c[0]));
      tri.push_back(static_cast<char>(c[1]));
      tri.push_back(static_cast<char>(t & 0xFF));
    }
  }
  interp_test::PdfSpec spec;
  spec.content = "q 400 0 0 400 0 0 cm /Sh sh Q";
  spec.resources = "<< /Shading << /Sh 5 0 R >> >>";
  spec.objects = {interp_test::stream_object(
      "/ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
      "/Decode [0 1 0 1 0 1]",
      tri)};
  auto doc = interp_test::open_pdf(interp_test::make_pdf(spec));
  ASSERT_TRUE(doc);
  pdfi::RenderInfo info;
  const Rgb img = render_ours(*doc, 0, 72, &info);
  ASSERT_TRUE(img.ok());
  EXPECT_EQ(info.shadings_triangle_mesh, 1);
  EXPECT_EQ(info.shadings_drawn, 1);
}

TEST(MeshReader, TrianglesWithAFunctionAreCutWhereTheirParameterSpansMuch) {
  // One free-form triangle whose t runs 0 to 1: with a function, the colour at every vertex
  // of the pieces is the function of the interpolated t (here a step at t = 0.5, which plain
  // colour interpolation between the corners would never show).
  std::vector<std::uint8_t> data;
  std::uint64_t pos = 0;
  const int corners[3][3] = {{0, 0, 0}, {200, 0, 255}, {0, 200, 0}};
  for (const auto& c : corners)
    for (int v : {0, c[0], c[1], c[2]}) put_bits(data, pos, static_cast<std::uint32_t>(v), 8);
  auto step = [](const double* v, int) { return gfx::Color4f{v[0] < 0.5 ? 0.0f : 1.0f, 0, 0, 1}; };
  struct Case {
    bool parametric;
    double t_step;
    std::size_t triangles;
  };
  const Case cases[] = {{false, 0, 1}, {true, 1.0 / 32, 256}, {true, 0.3, 16}, {true, 2, 1}};
  for (const Case& c : cases) {
    pdfi::MeshParams prm = params(4, 1);
    prm.parametric = c.parametric;
    prm.t_step = c.t_step;
    pdfi::MeshTriangles out;
    pdfi::build_mesh(prm, data.data(), data.size(), step, &out);
    ASSERT_EQ(out.positions.size(), 3 * c.triangles) << c.t_step;
    ASSERT_EQ(out.colors.size(), out.positions.size());
    for (std::size_t i = 0; i < out.positions.size(); ++i) {
      // t grows with x along the edge to (200, 0): the vertex's t is x / 200.
      const double t = out.positions[i].x / 200.0;
      if (c.parametric) {
        EXPECT_EQ(out.colors[i].r, t < 0.5 ? 0.0f : 1.0f) << "x " << out.positions[i].x;
      }
    }
  }
}

// A function-based shading square to the pixels is drawn pixel by pixel; turned a quarter it
// goes through the triangle mesh. Both take each pixel's colour from the same grid cell's two
// triangles, so the page drawn upright and the page drawn turned (and turned back) agree within
// a level everywhere, across a sharp step (red), a fast wave (blue) and a ramp (green, which is
// also the domain's y at the pixel).
TEST(FunctionShadingPixels, SquareToThePixelsMatchesTheMeshTurnedAQuarter) {
  // x y -> (x > 0.5 ? 1 : 0), y, sin(720 x) / 2 + 1/2
  const std::string program = "{ exch dup 0.5 gt { 1 } { 0 } ifelse 3 1 roll 720 mul sin 0.5 mul 0.5 add }";
  auto page = [&](const std::string& matrix) {
    interp_test::PdfSpec spec;
    spec.content = "/Sh sh";
    spec.resources = "<< /Shading << /Sh 5 0 R >> >>";
    spec.objects.push_back("<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] /Matrix " + matrix +
                           " /Function 6 0 R >>");
    spec.objects.push_back(interp_test::stream_object("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", program));
    return interp_test::open_pdf(interp_test::make_pdf(spec));
  };
  auto upright = page("[150 0 0 150 25 25]");
  auto turned = page("[0 150 -150 0 175 25]");  // (u, v) to (175 - 150 v, 25 + 150 u)
  ASSERT_TRUE(upright && turned);
  for (int scale : {1, 2}) {
    const mupdf_compare::Rgb a = mupdf_compare::render_ours(*upright, 0, 72.0 * scale);
    const mupdf_compare::Rgb b = mupdf_compare::render_ours(*turned, 0, 72.0 * scale);
    ASSERT_TRUE(a.ok() && b.ok());
    ASSERT_EQ(a.width, 200 * scale);
    ASSERT_EQ(b.height, 200 * scale);
    int worst = 0, ramp_worst = 0, painted = 0;
    for (int y = 0; y < a.height; ++y) {
      for (int x = 0; x < a.width; ++x) {
        // Pixel (x, y) upright is pixel (y, H - 1 - x) turned.
        const unsigned char* p = a.at(x, y);
        const unsigned char* q = b.at(y, b.height - 1 - x);
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(p[c]) - int(q[c])));
        const double dx = (x + 0.5) / scale, dy = (y + 0.5) / scale;
        if (dx > 25 && dx < 175 && dy > 25 && dy < 175) {
          ++painted;
          const double v = (175 - dy) / 150;
          ramp_worst = std::max(ramp_worst, std::abs(int(p[1]) - int(std::lround(v * 255))));
        } else {
          EXPECT_EQ(p[0] + p[1] + p[2], 3 * 255) << "outside the domain at " << x << "," << y;
        }
      }
    }
    EXPECT_EQ(painted, 150 * 150 * scale * scale);
    EXPECT_LE(worst, 1) << "scale " << scale;
    EXPECT_LE(ramp_worst, 1) << "scale " << scale;
  }
}

// The grid of a function-based shading converts its process colours straight through the
// converter's lattice, in DeviceCMYK or through a spot colour's CMYK alternate: each flat half
// of the shading shows the colour its CMYK value has anywhere else on a page.
TEST(FunctionShadingPixels, ProcessColoursOfTheGridAreThoseOfTheConverter) {
  struct Case {
    const char* space;
    const char* range;
    const char* program;  // x y -> CMYK (x > 0.5 ? 0.7 : 0.2), 0.3, 0.1, 0.05 through the space
  };
  const Case cases[] = {
      {"/DeviceCMYK", "[0 1 0 1 0 1 0 1]", "{ pop 0.5 gt { 0.7 } { 0.2 } ifelse 0.3 0.1 0.05 }"},
      // The tint is the alternate's cyan; the tint transform adds the rest.
      {"[/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0.3 0.1 0.05] /C1 [1 0.3 0.1 0.05] "
       "/N 1 >>]",
       "[0 1]", "{ pop 0.5 gt { 0.7 } { 0.2 } ifelse }"},
  };
  for (const Case& k : cases) {
    interp_test::PdfSpec spec;
    spec.content = "/Sh sh";
    spec.resources = "<< /Shading << /Sh 5 0 R >> >>";
    spec.objects.push_back(std::string("<< /ShadingType 1 /ColorSpace ") + k.space +
                           " /Domain [0 1 0 1] /Matrix [150 0 0 150 25 25] /Function 6 0 R >>");
    spec.objects.push_back(interp_test::stream_object(
        std::string("/FunctionType 4 /Domain [0 1 0 1] /Range ") + k.range, k.program));
    auto doc = interp_test::open_pdf(interp_test::make_pdf(spec));
    ASSERT_TRUE(doc);
    const mupdf_compare::Rgb img = mupdf_compare::render_ours(*doc, 0, 72);
    ASSERT_TRUE(img.ok());
    for (double c : {0.2, 0.7}) {
      float r = 0, g = 0, b = 0;
      pdfi::cmyk_to_rgb(c, 0.3, 0.1, 0.05, &r, &g, &b);
      const int want[3] = {int(std::lround(r * 255)), int(std::lround(g * 255)), int(std::lround(b * 255))};
      const int x0 = c < 0.5 ? 30 : 105;  // well inside the half, away from the step at 100
      int worst = 0;
      for (int y = 30; y < 170; ++y)
        for (int x = x0; x < x0 + 65; ++x)
          for (int ch = 0; ch < 3; ++ch) worst = std::max(worst, std::abs(int(img.at(x, y)[ch]) - want[ch]));
      EXPECT_LE(worst, 1) << k.space << ", cyan " << c;
    }
  }
}
