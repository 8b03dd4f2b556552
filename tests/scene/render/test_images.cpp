// Image elements: base64, data URIs and files confined to the base folder, the accepted formats,
// fitting, the linked-graphic provider and its zoom steps, and the node cache.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/shell.h"
#include "foundation/json.h"
#include "render_fixture.h"
#include "scene/render/colour.h"
#include "scene/render/images.h"

namespace {

using scenetest::DrawOptions;
using scenetest::draw_svg;
using scenetest::svg_doc;

// A PNG of w x h pixels of one colour (0xAARRGGBB).
std::string png_of(int w, int h, uint32_t argb) {
  auto s = gfx::RasterSurface::make(w, h);
  s->canvas().clear(svgscene::to_color4f(argb));
  std::string png;
  gfx::encode_png(*s, &png);
  return png;
}

// The media type is fixed to PNG, so the bytes passed in should come from png_of.
std::string data_uri(const std::string& bytes) { return "data:image/png;base64," + velowin::base64_encode(bytes); }

// Records what the renderer asks for.
class TestProvider : public svgscene::PlacedGraphicProvider {
 public:
  gfx::ImagePtr make_image(const std::string& link, double scale) override {
    // Each call is recorded, so a draw served from the renderer's cache shows up as a list that
    // did not grow.
    requests.emplace_back(link, scale);
    // 4 x 4 pixels of 4 bytes are the 64 bytes given, at 16 bytes a row; all 255 means opaque
    // white. The temporary vector lives until the end of this statement, long enough for the call.
    return gfx::Image::from_rgba(4, 4, std::vector<uint8_t>(64, 255).data(), 16);
  }
  std::vector<std::pair<std::string, double>> requests;
};

TEST(ImageData, Base64) {
  // A line break inside the data is skipped, as wrapped data URIs need.
  EXPECT_EQ(svgscene::base64_decode("aGVs\nbG8="), "hello");
  EXPECT_EQ(svgscene::base64_decode("aGVs-bG8"), "hello");  // stray characters are ignored
  // Decoding ends at the first padding sign; the further base64 text after it adds nothing.
  EXPECT_EQ(svgscene::base64_decode("aGVsbG8=IGlnbm9yZWQ="), "hello");
  // Two characters carry 12 bits: eight make the "a" and four are left over. Missing padding is
  // accepted.
  EXPECT_EQ(svgscene::base64_decode("YQ"), "a");  // trailing bits that fill no byte are dropped
  EXPECT_EQ(svgscene::base64_decode(""), "");
}

TEST(ImageData, DataUrisAndFormats) {
  std::string b64 = velowin::base64_encode(png_of(4, 4, 0xFF00FF00));
  // Wraps the data at 60 characters. The step is 61 because each inserted line break takes up a
  // position itself: breaks go in at 60, 121, 182 and so on.
  for (size_t i = 60; i < b64.size(); i += 61) b64.insert(i, "\n");
  // Only the first image is usable. The other three lack the base64 marker, have an empty payload,
  // and miss the colon after "data", in that order; each must count as unresolved without stopping
  // the draw.
  const auto d = draw_svg(svg_doc("<image width='50' height='50' href='data:image/png;base64," + b64 + "'/>"
                                  "<image x='50' width='50' height='50' href='data:image/png,rawbytes'/>"
                                  "<image x='50' width='50' height='50' href='data:;base64,'/>"
                                  "<image x='50' width='50' height='50' href='data;base64,AAAA'/>"));
  EXPECT_EQ(d.stats.images, 1);
  EXPECT_EQ(d.stats.tags.at("image-unresolved"), 3);
  EXPECT_EQ(d.argb(25, 25), 0xFF00FF00u);
  // Only PNG, JPEG, WebP, GIF and BMP: a TIFF signature is not decoded.
  EXPECT_FALSE(svgscene::decode_image_bytes(std::string("II*\0", 4) + std::string(100, '\0')));
  // The same function accepts a real PNG, so the refusals around it come from the bytes given.
  EXPECT_TRUE(svgscene::decode_image_bytes(png_of(2, 2, 0xFFFF0000)));
  // The right signature is not enough: the data after it must decode as well.
  EXPECT_FALSE(svgscene::decode_image_bytes("\x89PNG\r\n\x1a\n broken"));
}

TEST(ImageFiles, ConfinedToTheBaseFolder) {
  const std::string dir = testshell::temp_dir("scene-images");
  ASSERT_FALSE(dir.empty());
  // The base is a subfolder of the temporary folder, which leaves room for a file just outside it
  // that the test also controls.
  const std::string base = dir + "/base";
  ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((base + "/sub").c_str(), 0700), 0);
  // Each picture has its own colour: red in the base, blue in its subfolder, green outside. The
  // streams are temporaries, so each file is flushed and closed at the end of its statement,
  // before anything reads it.
  std::ofstream(base + "/pic.png", std::ios::binary) << png_of(2, 2, 0xFFFF0000);
  std::ofstream(base + "/sub/pic.png", std::ios::binary) << png_of(2, 2, 0xFF0000FF);
  std::ofstream(dir + "/outside.png", std::ios::binary) << png_of(2, 2, 0xFF00FF00);
  // Opening and closing the stream without writing leaves a file of zero bytes.
  std::ofstream(base + "/empty.png", std::ios::binary);
  ASSERT_EQ(symlink((dir + "/outside.png").c_str(), (base + "/link.png").c_str()), 0);
  // A relative link target is taken from the link's own folder, so this one stays inside the base,
  // while link.png leads out of it.
  ASSERT_EQ(symlink("pic.png", (base + "/inner-link.png").c_str()), 0);
  // Opening a pipe that has no writer blocks a plain read, so a resolver that opened it before
  // checking the file type would hang here.
  ASSERT_EQ(mkfifo((base + "/fifo.png").c_str(), 0600), 0);
  std::string real;
  EXPECT_TRUE(svgscene::resolve_image_file("pic.png", base, &real));
  // Only the last 12 characters are compared, since the path of the temporary folder in front of
  // them varies.
  EXPECT_EQ(real.substr(real.size() - 12), "base/pic.png");
  EXPECT_TRUE(svgscene::resolve_image_file("./sub/../pic.png", base, &real));
  // Links are judged by where they lead: this one is accepted and link.png, below, is refused.
  EXPECT_TRUE(svgscene::resolve_image_file("inner-link.png", base, &real));
  // ".." never climbs above the base: this is base/sub/pic.png, not the parent's.
  EXPECT_TRUE(svgscene::resolve_image_file("../../sub/pic.png", base, &real));
  EXPECT_EQ(real.substr(real.size() - 16), "base/sub/pic.png");
  // With ".." held at the base this means base/outside.png, which does not exist; the real file
  // one level up must not be found.
  EXPECT_FALSE(svgscene::resolve_image_file("../outside.png", base, &real));
  // The absolute path names an existing, readable picture, so its place outside the base is the
  // reason for refusal.
  EXPECT_FALSE(svgscene::resolve_image_file(dir + "/outside.png", base, &real));
  EXPECT_FALSE(svgscene::resolve_image_file("link.png", base, &real));
  EXPECT_FALSE(svgscene::resolve_image_file("fifo.png", base, &real));
  EXPECT_FALSE(svgscene::resolve_image_file("empty.png", base, &real));
  // A folder is refused like the pipe and the empty file: the path must lead to a regular file
  // with content.
  EXPECT_FALSE(svgscene::resolve_image_file("sub", base, &real));
  EXPECT_FALSE(svgscene::resolve_image_file("/dev/zero", base, &real));
  EXPECT_FALSE(svgscene::resolve_image_file("/etc/passwd", base, &real));
  EXPECT_TRUE(svgscene::load_image("pic.png", base));
  // Surrounding blanks are trimmed and the scheme is matched in any letter case. An absolute path
  // is accepted when it lies within the base.
  EXPECT_TRUE(svgscene::load_image(" FILE://" + base + "/pic.png ", base));
  EXPECT_FALSE(svgscene::load_image("file://" + dir + "/outside.png", base));
  EXPECT_FALSE(svgscene::load_image("file:///dev/zero", base));
  // An empty base reads no file at all, not even one of the working folder.
  char cwd[4096];
  // The working folder belongs to the whole process, so it is saved here and restored below. The
  // checks in between are EXPECTs, which let a failing test run on to the restoring chdir.
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(base.c_str()), 0);
  // pic.png now exists in the working folder, so only the empty base can be the reason for the
  // refusal.
  EXPECT_FALSE(svgscene::load_image("pic.png", ""));
  EXPECT_FALSE(svgscene::load_image(base + "/pic.png", ""));
  EXPECT_FALSE(svgscene::resolve_image_file("pic.png", "", &real));
  ASSERT_EQ(chdir(cwd), 0);
  // Through the renderer: refusals count "image-unresolved" and are cached like successes.
  svgscene::ParseResult parsed = svgscene::parse(svg_doc(
      "<image width='50' height='50' href='pic.png'/><image x='50' width='50' height='50' href='fifo.png'/>"
      "<image y='50' width='50' height='50' href='/etc/passwd'/><image x='50' y='50' width='50' height='50' href='link.png'/>"));
  svgscene::SceneRenderer r(parsed.root);
  // Set before the first draw, because refusals are kept in the cache as well as pictures.
  r.base_dir = base;
  auto surface = gfx::RasterSurface::make(100, 100);
  svgscene::DrawStats s = r.draw(&surface->canvas(), scenetest::kNoArea);
  EXPECT_EQ(s.images, 1);
  EXPECT_EQ(s.tags.at("image-unresolved"), 3);
  // Refused references count as built too: one picture and three refusals make four.
  EXPECT_EQ(r.built.images, 4);
  EXPECT_EQ(surface->rgba_at(25, 25), 0xFF0000FFu);  // R, G, B, A bytes: red
  s = r.draw(&surface->canvas(), scenetest::kNoArea);
  // The second draw resolves nothing again, yet the statistics of that draw still report the three
  // refusals.
  EXPECT_EQ(r.built.images, 0);
  EXPECT_EQ(s.tags.at("image-unresolved"), 3);
  testshell::remove_dir(dir);
}

TEST(ImageFit, AspectRatios) {
  // The source is twice as wide as high and the box is a 50 x 50 square at 25 .. 75, so each
  // fitting rule covers a different area.
  const std::string img = data_uri(png_of(100, 50, 0xFFFF0000));
  auto draw = [&](const char* par) {
    return draw_svg(svg_doc(std::string("<image x='25' y='25' width='50' height='50' preserveAspectRatio='") + par +
                            "' href='" + img + "'/>"));
  };
  const auto meet = draw("xMidYMid meet");  // 50 x 25, centred vertically: y 37.5 .. 62.5
  // (50, 40) lies in the picture, (50, 30) in the box but above the picture, and (20, 50) left of
  // the box.
  EXPECT_EQ(meet.argb(50, 40) >> 24, 255u);
  EXPECT_EQ(meet.argb(50, 30) >> 24, 0u);
  EXPECT_EQ(meet.argb(20, 50) >> 24, 0u);
  const auto slice = draw("xMidYMid slice");  // 100 x 50, centred horizontally: x 0 .. 100, overflowing
  // x = 10 is outside the box yet painted: a sliced picture is not cut off at the box. Its height
  // is exactly 50, so y = 20 stays empty.
  EXPECT_EQ(slice.argb(10, 50) >> 24, 255u);
  EXPECT_EQ(slice.argb(50, 20) >> 24, 0u);
  const auto none = draw("none");
  // The picture is stretched to the whole box, so the point that was empty under "meet" is now
  // covered.
  EXPECT_EQ(none.argb(50, 30) >> 24, 255u);
  EXPECT_EQ(none.argb(20, 50) >> 24, 0u);
  // A box without width draws nothing and is no error: neither an image nor a tag is counted.
  const auto zero = draw_svg(svg_doc("<image width='0' height='50' href='" + img + "'/>"));
  EXPECT_EQ(zero.stats.images, 0);
  EXPECT_EQ(zero.stats.tag_total, 0);
  const auto half = draw_svg(svg_doc("<image width='100' height='50' opacity='0.5' clip-path='none' href='" + img + "'/>"));
  // Half of 255 is 127.5; the tolerance of 1 accepts rounding either way.
  EXPECT_NEAR(double(half.argb(50, 25) >> 24), 128, 1);
}

TEST(LinkedGraphics, ProviderAndZoomSteps) {
  // The step is the base-2 logarithm rounded down: 3.33 and 3.85 both lie between 2 and 4 and give
  // 1, 5 gives 2, and 0.3 (about -1.74) gives -2. The result is held within -16 .. 16.
  EXPECT_EQ(svgscene::zoom_step(1 / 0.3), 1);
  EXPECT_EQ(svgscene::zoom_step(1 / 0.26), 1);
  EXPECT_EQ(svgscene::zoom_step(1 / 0.2), 2);
  EXPECT_EQ(svgscene::zoom_step(1), 0);
  EXPECT_EQ(svgscene::zoom_step(0.3), -2);
  EXPECT_EQ(svgscene::zoom_step(1e9), 16);
  EXPECT_EQ(svgscene::zoom_step(1e-9), -16);

  svgscene::ParseResult parsed = svgscene::parse(svg_doc(
      "<image width='50' height='50' data-idml-link='L' data-idml-pdf-page='3'/>"
      "<image x='50' width='50' height='50' data-idml-link='pdfobj://7'/>"));
  svgscene::SceneRenderer r(parsed.root);
  auto surface = gfx::RasterSurface::make(100, 100);
  // No provider: counted as missing, no tag.
  svgscene::DrawStats s = r.draw(&surface->canvas(), scenetest::kNoArea);
  EXPECT_EQ(s.links_missing, 2);
  EXPECT_EQ(s.tag_total, 0);
  TestProvider provider;
  // The same renderer is used on: links counted as missing before must be asked for once a
  // provider is there.
  r.provider = &provider;
  // The scale asked of the provider is the inverse of this value, about 3.33 here.
  r.pixel_size = 0.3;
  s = r.draw(&surface->canvas(), scenetest::kNoArea);
  EXPECT_EQ(s.links_drawn, 2);
  EXPECT_EQ(s.images, 2);
  ASSERT_EQ(provider.requests.size(), 2u);
  // The page attribute is appended to the link as a fragment; the second link has no page
  // attribute and is passed on unchanged.
  EXPECT_EQ(provider.requests[0].first, "L#page=3");
  EXPECT_DOUBLE_EQ(provider.requests[0].second, 1 / 0.3);
  EXPECT_EQ(provider.requests[1].first, "pdfobj://7");
  r.draw(&surface->canvas(), scenetest::kNoArea);  // the same scale: from the cache
  EXPECT_EQ(provider.requests.size(), 2u);
  EXPECT_EQ(r.built.images, 0);
  // Any other scale, of the same power-of-two step (0.26) or the next (0.2), is asked for again
  // at that scale: a picture made for one zoom is stretched at another.
  r.pixel_size = 0.26;
  r.draw(&surface->canvas(), scenetest::kNoArea);
  // Two images ask once each per new scale, so the list grows from 2 to 4 to 6, and entries 2 and
  // 4 belong to the first image.
  ASSERT_EQ(provider.requests.size(), 4u);
  EXPECT_DOUBLE_EQ(provider.requests[2].second, 1 / 0.26);
  r.pixel_size = 0.2;
  r.draw(&surface->canvas(), scenetest::kNoArea);
  ASSERT_EQ(provider.requests.size(), 6u);
  EXPECT_DOUBLE_EQ(provider.requests[4].second, 5);
}

}  // namespace
