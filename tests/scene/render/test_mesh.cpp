// Mesh gradients: building the grid from rows, patches and stops, the stop readers, fitting to
// the box, the raster (size, caps, colours at corners and centre), caching, and strokes.
#include <gtest/gtest.h>

#include <string>

#include "render_fixture.h"
#include "scene/model/changes.h"
#include "scene/model/scene.h"
#include "scene/render/mesh.h"

namespace {

using scenetest::draw_svg;
using scenetest::svg_doc;

// Takes a bare fragment whose first element is the mesh itself, without the svg wrapper that
// svg_doc adds for drawing.
const svgscene::Node& mesh_node(const std::string& svg) {
  const svgscene::Node& root = scenetest::first_element(svg);
  return root;
}

// Builds a mesh of one patch, a 100 x 100 square from the origin. The edges run clockwise from the
// top-left corner, and each colour belongs to the corner where its edge starts: top-left,
// top-right, bottom-right, bottom-left. The extra text lands inside the opening tag, so it must be
// attributes.
std::string patch(const char* colours[4], const char* extra = "") {
  std::string s = "<meshgradient id='m' x='0' y='0' ";
  s += extra;
  s += "><meshrow><meshpatch>";
  // Relative lines right, down, left and up; the last one returns to the starting point and closes
  // the patch.
  const char* paths[4] = {"l 100,0", "l 0,100", "l -100,0", "l 0,-100"};
  for (int i = 0; i < 4; ++i) s += std::string("<stop path='") + paths[i] + "' stop-color='" + colours[i] + "'/>";
  return s + "</meshpatch></meshrow></meshgradient>";
}

TEST(MeshReaders, StopPointsColoursAndOpacity) {
  // A unit after a number is dropped, so "10px" reads as 10.
  EXPECT_EQ(svgscene::mesh_stop_points("10px,20 abc 30 40 50"),
            (std::vector<svgscene::Point>{{10, 20}, {30, 40}}));  // "abc" dropped, 50 unpaired
  EXPECT_TRUE(svgscene::mesh_stop_points("nan inf").empty());
  // Shared by all cases and not reset between them, so its values mean something only after a call
  // that returned true.
  int rgb[3];
  struct Case {
    const char* colour;
    bool ok;
    int r = 0, g = 0, b = 0;
  };
  // The reader takes the first three runs of digits inside rgb(): "10%, 2.5, 7" gives 10, 2 and 5,
  // and the 7 is never reached. Values are not clamped, so 300 stays 300. Colour names, a bad hex
  // digit or fewer than three numbers make it fail.
  for (const Case& c : {Case{"#0f0", true, 0, 255, 0}, Case{" #FF8000 ", true, 255, 128, 0}, Case{"rgb(300, 0, 0)", true, 300, 0, 0},
                        Case{"rgb(10%, 2.5, 7)", true, 10, 2, 5}, Case{"red", false}, Case{"inherit", false},
                        Case{"#12345g", false}, Case{"rgb(1,2)", false}}) {
    const svgscene::Node& stop = scenetest::first_element(std::string("<stop stop-color='") + c.colour + "'/>");
    EXPECT_EQ(svgscene::stop_rgb(stop, rgb), c.ok) << c.colour;
    if (!c.ok) continue;
    EXPECT_EQ((std::vector<int>{rgb[0], rgb[1], rgb[2]}), (std::vector<int>{c.r, c.g, c.b})) << c.colour;
  }
  // Only the attribute is read; a colour in the style is not seen, and the same goes for the
  // opacity in the last check below.
  EXPECT_FALSE(svgscene::stop_rgb(scenetest::first_element("<stop style='stop-color:#0f0'/>"), rgb));
  // 0.5 * 255 = 127.5 rounds up to 128. Values above 1 are clamped, and text that is not a finite
  // number means opaque.
  EXPECT_EQ(svgscene::stop_alpha(scenetest::first_element("<stop stop-opacity='0.5'/>")), 128);
  EXPECT_EQ(svgscene::stop_alpha(scenetest::first_element("<stop stop-opacity='2'/>")), 255);
  EXPECT_EQ(svgscene::stop_alpha(scenetest::first_element("<stop stop-opacity=' Inherit'/>")), 255);
  EXPECT_EQ(svgscene::stop_alpha(scenetest::first_element("<stop stop-opacity='nan'/>")), 255);
  EXPECT_EQ(svgscene::stop_alpha(scenetest::first_element("<stop style='stop-opacity:0'/>")), 255);
}

TEST(MeshBuild, EdgesAndFailures) {
  // One grid is reused for all the builds, so each call must replace both the points and the ok
  // flag of the one before.
  svgscene::MeshGrid m;
  svgscene::build_mesh(m, mesh_node("<meshgradient/>"));
  EXPECT_FALSE(m.ok);
  // One row without patches is enough to succeed, though the grid stays empty. No row at all, as
  // above, is a failure.
  svgscene::build_mesh(m, mesh_node("<meshgradient><meshrow/></meshgradient>"));
  EXPECT_TRUE(m.ok);
  EXPECT_EQ(m.rows(), 0);
  // Relative curve points all count from the start of the edge, not from one another: (50, 50)
  // plus (25, -25), (75, 25) and (100, 0) gives the three points checked below.
  svgscene::build_mesh(m, mesh_node("<meshgradient x='50' y='50'><meshrow><meshpatch>"
                                    "<stop path='c 25,-25 75,25 100,0'/></meshpatch></meshrow></meshgradient>"));
  ASSERT_TRUE(m.ok);
  EXPECT_EQ(m.points[0][1], (svgscene::Point{75, 25}));
  EXPECT_EQ(m.points[0][2], (svgscene::Point{125, 75}));
  EXPECT_EQ(m.points[0][3], (svgscene::Point{150, 50}));
  // A cubic curve needs three points and this one has two, so the whole mesh fails.
  svgscene::build_mesh(m, mesh_node("<meshgradient><meshrow><meshpatch><stop path='C 1,1 2,2'/></meshpatch></meshrow></meshgradient>"));
  EXPECT_FALSE(m.ok);
  // No command letter: relative line data.
  svgscene::build_mesh(m, mesh_node("<meshgradient x='1'><meshrow><meshpatch><stop path=' 10px,0'/></meshpatch></meshrow></meshgradient>"));
  ASSERT_TRUE(m.ok);
  EXPECT_EQ(m.points[0][3], (svgscene::Point{11, 0}));
  // A straight edge is stored as a cubic with its control points at the thirds: from x = 1 over a
  // length of 10, the first is at 1 + 10/3.
  EXPECT_NEAR(m.points[0][1].x, 1 + 10.0 / 3, 1e-12);
}

TEST(MeshBuild, FittedToTheBox) {
  const char* c[4] = {"#f00", "#0f0", "#00f", "#fff"};
  svgscene::MeshGrid m;
  // Corners spanning (0, 0)-(100, 100) stretched to (100, 100)-(300, 200), box-relative.
  ASSERT_TRUE(svgscene::mesh_for_box(mesh_node(patch(c)), svgscene::Rect{100, 100, 300, 200}, m));
  // Points are measured from the box's own corner, so the box at (100, 100) still starts at (0,
  // 0). The far corner is the box's size, 200 x 100.
  EXPECT_EQ(m.points[0][0], (svgscene::Point{0, 0}));
  EXPECT_EQ(m.points[3][3], (svgscene::Point{200, 100}));
  // A box without width leaves nothing to stretch the mesh to, so the call fails.
  EXPECT_FALSE(svgscene::mesh_for_box(mesh_node(patch(c)), svgscene::Rect{0, 0, 0, 10}, m));
  // A box of 10.2 x 3 makes an 11 x 3 image.
  const svgscene::MeshCacheEntry img = svgscene::mesh_image(mesh_node(patch(c)), svgscene::Rect{5, 5, 15.2, 8});
  ASSERT_TRUE(img.image);
  // Sizes round up to whole pixels, so 10.2 becomes 11 and no part of the box is left without a
  // pixel.
  EXPECT_EQ(img.width, 11);
  EXPECT_EQ(img.height, 3);
  // Past the side cap the density drops.
  const svgscene::MeshCacheEntry wide = svgscene::mesh_image(mesh_node(patch(c)), svgscene::Rect{0, 0, 10000, 10});
  EXPECT_EQ(wide.width, 4096);
  // 4096 pixels over 10000 units give 0.4096 pixels a unit along x.
  EXPECT_DOUBLE_EQ(wide.scale_x, 0.4096);
}

TEST(MeshGoldens, CornerColoursAndTheirMean) {
  const char* c[4] = {"#ff0000", "#00ff00", "#0000ff", "#ffffff"};  // top-left, top-right, bottom-right, bottom-left
  // The box and the mesh are both 100 x 100, so the corners of the mesh fall on the corners of the
  // rectangle.
  const auto d = draw_svg(svg_doc(patch(c) + "<rect width='100' height='100' fill='url(#m)'/>"));
  EXPECT_EQ(d.stats.meshes, 1);
  // Compares each colour channel within the tolerance but wants full alpha exactly, so a
  // half-transparent edge pixel fails.
  auto near = [](uint32_t got, int r, int g, int b, int tol) {
    return std::abs(int(got >> 16 & 255) - r) <= tol && std::abs(int(got >> 8 & 255) - g) <= tol &&
           std::abs(int(got & 255) - b) <= tol && (got >> 24) == 255;
  };
  // The pixel centre lies 1.5 units in from both edges. In an even blend each neighbouring corner
  // adds about 1.5% of 255, close to 4; green gets that from two corners, nearly 8, hence the
  // tolerance.
  EXPECT_TRUE(near(d.argb(1, 1), 255, 0, 0, 8)) << std::hex << d.argb(1, 1);
  EXPECT_TRUE(near(d.argb(98, 1), 0, 255, 0, 8)) << std::hex << d.argb(98, 1);
  EXPECT_TRUE(near(d.argb(98, 98), 0, 0, 255, 8)) << std::hex << d.argb(98, 98);
  EXPECT_TRUE(near(d.argb(1, 98), 255, 255, 255, 8)) << std::hex << d.argb(1, 98);
  // The mean of the four corners at the centre: (255 + 0 + 0 + 255) / 4 and so on.
  EXPECT_TRUE(near(d.argb(50, 50), 128, 128, 128, 6)) << std::hex << d.argb(50, 50);
}

TEST(MeshPaint, CachedPerBoxAndDroppedOnChange) {
  const char* c[4] = {"#f00", "#0f0", "#00f", "#fff"};
  svgscene::Scene scene(svgscene::parse(svg_doc(patch(c) + "<rect id='a' width='50' height='50' fill='url(#m)'/>"
                                                                  "<rect width='50' height='50' fill='url(#m)'/>")));
  svgscene::SceneRenderer r(scene.root);
  // Registered before the change below, since the renderer learns of a commit as an observer.
  scene.add_observer(&r);
  auto surface = gfx::RasterSurface::make(100, 100);
  r.draw(&surface->canvas(), scenetest::kNoArea);
  EXPECT_EQ(r.built.meshes, 1);  // the same mesh and box twice: one raster
  r.draw(&surface->canvas(), scenetest::kNoArea);
  // The build counters cover the last draw only, so zero means that the raster came from the
  // cache.
  EXPECT_EQ(r.built.meshes, 0);
  const svgscene::Node& svg = scene.root.children.at(0);
  svgscene::SceneTransaction tx = scene.begin_change("recolour");
  // The edit touches a rectangle, not the mesh, and changes nothing visible. The mesh raster is
  // dropped all the same, as the count of 1 after the next draw shows.
  tx.set_attr(svg.children.back().id, "stroke", std::string("none"));
  scene.commit_change(tx);
  r.draw(&surface->canvas(), scenetest::kNoArea);
  EXPECT_EQ(r.built.meshes, 1);
}

TEST(MeshPaint, FailuresStrokesAndHostileMeshes) {
  // A mesh that cannot be built is tagged, and with no fallback colour in the fill the rectangle
  // stays unpainted.
  const auto none = draw_svg(svg_doc("<meshgradient id='m'/><rect width='50' height='50' fill='url(#m)'/>"));
  EXPECT_EQ(none.stats.tags.at("mesh"), 1);
  EXPECT_EQ(none.argb(10, 10), 0u);
  // An empty first row: a transparent image.
  const auto empty = draw_svg(svg_doc("<meshgradient id='m'><meshrow/></meshgradient><rect width='50' height='50' fill='url(#m)'/>"));
  // In contrast to the mesh without rows, this one counts as drawn although no pixel changes.
  EXPECT_EQ(empty.stats.meshes, 1);
  EXPECT_EQ(empty.argb(10, 10), 0u);
  // A stroke paints the mesh where the stroke covers it, and nothing else.
  const char* c[4] = {"#f00", "#f00", "#f00", "#f00"};
  const auto stroke = draw_svg(svg_doc(patch(c) + "<rect x='10' y='10' width='80' height='80' fill='none' stroke='url(#m)' stroke-width='6'/>"));
  EXPECT_EQ(stroke.stats.meshes, 1);
  // The stroke is 6 wide and centred on x = 10, so it covers 7 .. 13 and includes this pixel. The
  // centre is empty because the fill is "none".
  EXPECT_EQ(stroke.argb(12, 50), 0xFFFF0000u);
  EXPECT_EQ(stroke.argb(50, 50), 0u);
  // Far outside the box under gradientTransform, or countless patches: drawn in processor time
  // about ten times what both take alone (a fifth of a second), out of reach of a loaded machine
  // and far below a raster or patch count without its budget.
  const auto far = draw_svg(svg_doc(patch(c, "gradientTransform='scale(1e6)'") + "<rect width='100' height='100' fill='url(#m)'/>"));
  EXPECT_EQ(far.stats.meshes, 1);
  std::string many = "<meshgradient id='m'>";
  // 600 rows of 500 patches make 300,000. Later rows give fewer stops a patch, as they share edges
  // with patches already placed.
  for (int row = 0; row < 600; ++row) {
    many += "<meshrow>";
    for (int col = 0; col < 500; ++col) many += row == 0 ? "<meshpatch><stop path='l 1,0' stop-color='#f00'/><stop path='l 0,1'/><stop path='l -1,0'/><stop path='l 0,-1'/></meshpatch>"
                                                            : "<meshpatch><stop path='l 0,1'/><stop path='l -1,0'/></meshpatch>";
    many += "</meshrow>";
  }
  many += "</meshgradient><rect width='100' height='100' fill='url(#m)'/>";
  const auto capped = draw_svg(svg_doc(many));
  EXPECT_EQ(capped.stats.meshes, 1);
  // Running into the budget adds the tag but keeps the paint: the mesh still counts as drawn.
  EXPECT_EQ(capped.stats.tags.at("limit"), 1);
  EXPECT_LT(far.draw_seconds + capped.draw_seconds, 2.0);
}

}  // namespace
