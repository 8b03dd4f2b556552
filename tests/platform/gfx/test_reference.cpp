// The same drawings rendered by independent renderers: rsvg-convert (from SVG) and mutool
// (from the PDF our PDF device writes), compared pixel by pixel within a stated tolerance.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "common/shell.h"
#include "gfx_test_util.h"
#include "platform/gfx/pdf_document.h"
#include "platform/gfx/picture.h"

using namespace gfx;

namespace {

std::string temp_dir() {
  const std::string d = testshell::temp_dir("gfx-ref");
  return d.empty() ? "/tmp" : d;
}

bool write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return bool(out);
}

bool have(const char* tool) { return testshell::tool_exists(tool); }

// RGBA rows, straight alpha.
bool read_png(const std::string& path, int* w, int* h, std::vector<std::uint8_t>* rgba) {
  // libpng's simplified reader needs the struct zeroed and its version set before the first call.
  // On failure w and h stay untouched, though rgba may already have been resized.
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  // Set between the two read calls: the header is known by then, and libpng converts whatever the
  // file holds to this format. PNG_IMAGE_SIZE depends on it, so the buffer is sized afterwards.
  img.format = PNG_FORMAT_RGBA;
  rgba->resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, rgba->data(), 0, nullptr)) return false;
  *w = int(img.width);
  *h = int(img.height);
  return true;
}

// Composites straight RGBA over white, one value per channel in [0, 255].
std::vector<double> over_white(const std::vector<std::uint8_t>& rgba) {
  // Alpha is dropped, so four bytes become three values.
  std::vector<double> out(rgba.size() / 4 * 3);
  for (std::size_t i = 0; i < rgba.size() / 4; ++i) {
    const double a = rgba[i * 4 + 3] / 255.0;
    // For example, a channel of 200 with alpha 51 has a = 0.2 and gives 200 * 0.2 + 255 * 0.8 =
    // 244. Results stay fractional, so rounding adds nothing to the difference.
    for (int c = 0; c < 3; ++c) out[i * 3 + c] = rgba[i * 4 + c] * a + 255 * (1 - a);
  }
  return out;
}

// Mean absolute difference per channel (levels of 255) and the share of pixels off by more
// than 40 levels in some channel (antialiased edges differ between rasterisers).
struct Diff {
  double mean = 0, bad = 0;
};
// Both inputs hold three values a pixel, as over_white returns them. The mean runs over channels,
// while a pixel counts as bad once, by its worst channel.
Diff compare(const std::vector<double>& a, const std::vector<double>& b) {
  Diff d;
  // Images that cannot be compared get the largest possible difference, which fails every
  // threshold used below.
  if (a.size() != b.size() || a.empty()) return Diff{255, 1};
  std::size_t bad = 0;
  for (std::size_t i = 0; i < a.size(); i += 3) {
    double worst = 0;
    for (int c = 0; c < 3; ++c) {
      const double e = std::fabs(a[i + c] - b[i + c]);
      d.mean += e;
      worst = std::max(worst, e);
    }
    if (worst > 40) ++bad;
  }
  d.mean /= double(a.size());
  // With 120 * 90 = 10800 pixels, one bad pixel is a share of about 0.00009.
  d.bad = double(bad) / double(a.size() / 3);
  return d;
}

// Shared by the raster surface, the PDF pages and, written out as numbers, the SVG. A PDF point is
// 1/72 inch, so mutool at 72 dpi renders a page to exactly this many pixels.
constexpr int kW = 120, kH = 90;

// The scene drawn through gfx: antialiased shapes, a dashed stroke, gradients and an image.
void draw_scene(Canvas& c, const ImagePtr& img) {
  // The opaque ground makes the scene independent of how a renderer treats an unpainted page.
  c.draw_rect(Rect{0, 0, kW, kH}, Paint::fill(Color4f{1, 1, 1, 1}));
  // The SVG gives the same ellipse by centre and radii: (6.5 + 46.5) / 2 = 26.5 and (46.5 - 6.5) /
  // 2 = 20 across, 23 and 17.75 down.
  c.draw_oval(Rect{6.5, 5.25, 46.5, 40.75}, Paint::fill(Color4f{0.8f, 0.1f, 0.2f, 1}));
  Paint lin;
  lin.shader = Shader::linear({55, 0}, {115, 0}, {{Color4f{0, 0.5f, 1, 1}, Color4f{1, 0.8f, 0, 1}}, {}}, Extend::Pad,
                              Extend::Pad);
  c.draw_rect(Rect{55, 5, 115, 40}, lin);
  Paint rad;
  rad.shader = Shader::radial({30, 65}, 0, {30, 65}, 22, {{Color4f{1, 1, 1, 1}, Color4f{0.1f, 0.5f, 0.1f, 1}}, {}},
                              Extend::Pad, Extend::Pad);
  c.draw_rect(Rect{6, 45, 54, 85}, rad);
  Paint dash = Paint::stroked(Color4f{0, 0, 0.6f, 1}, 3);
  dash.stroke.dashes = {6, 3};
  dash.stroke.cap = Cap::Round;
  dash.stroke.join = Join::Round;
  Path zig;
  zig.move_to(60, 50);
  zig.line_to(75, 80);
  zig.line_to(90, 52);
  zig.cubic_to(100, 40, 110, 90, 115, 60);
  c.draw_path(zig, dash);
  c.draw_image_rect(img, Rect{92, 62, 116, 86}, Sampling::Linear);
}

// The scene of draw_scene again, in the same order; a change to one must be made in the other.
// Colours are the float channels times 255 and keep their fraction, as 0.1 gives 25.5. The test
// swaps the text IMG for a data URI, so it must not occur earlier in the string.
const char* kSvg = R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="120" height="90">
<defs>
<linearGradient id="lin" gradientUnits="userSpaceOnUse" x1="55" y1="0" x2="115" y2="0">
<stop offset="0" stop-color="rgb(0,127.5,255)"/><stop offset="1" stop-color="rgb(255,204,0)"/></linearGradient>
<radialGradient id="rad" gradientUnits="userSpaceOnUse" cx="30" cy="65" r="22">
<stop offset="0" stop-color="#fff"/><stop offset="1" stop-color="rgb(25.5,127.5,25.5)"/></radialGradient>
</defs>
<rect width="120" height="90" fill="#fff"/>
<ellipse cx="26.5" cy="23" rx="20" ry="17.75" fill="rgb(204,25.5,51)"/>
<rect x="55" y="5" width="60" height="35" fill="url(#lin)"/>
<rect x="6" y="45" width="48" height="40" fill="url(#rad)"/>
<path d="M60 50 L75 80 L90 52 C100 40 110 90 115 60" fill="none" stroke="rgb(0,0,153)" stroke-width="3"
 stroke-dasharray="6 3" stroke-linecap="round" stroke-linejoin="round"/>
<image x="92" y="62" width="24" height="24" preserveAspectRatio="none" xlink:href="IMG"/>
</svg>)svg";

// 24 x 24, drawn one image pixel per device pixel so that sampling filters agree.
ImagePtr test_image() {
  std::vector<std::uint8_t> rgba(24 * 24 * 4);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) {
      std::uint8_t* p = &rgba[(y * 24 + x) * 4];
      // Red grows with x and green with y, up to 230, so a flipped or transposed image shows. Blue
      // alternates in blocks of 4: at (4, 0) the sum is 1 and gives 200, at (4, 4) it is 2 and
      // gives 20.
      p[0] = std::uint8_t(x * 10), p[1] = std::uint8_t(y * 10), p[2] = (x / 4 + y / 4) % 2 ? 200 : 20, p[3] = 255;
    }
  return Image::from_rgba(24, 24, rgba.data(), 24 * 4);
}

// Packs three bytes into 24 bits and writes them as four 6-bit indices: "Man" is 0x4D616E, which
// splits into 19, 22, 5, 46 and gives "TWFu".
std::string base64(const std::string& in) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size() - 2 would wrap around for inputs shorter than two
  // bytes.
  for (; i + 2 < in.size(); i += 3) {
    // The casts keep bytes of 0x80 and above from being sign-extended where char is signed, which
    // would set bits of the other two bytes.
    const unsigned v = (std::uint8_t(in[i]) << 16) | (std::uint8_t(in[i + 1]) << 8) | std::uint8_t(in[i + 2]);
    out += t[v >> 18], out += t[(v >> 12) & 63], out += t[(v >> 6) & 63], out += t[v & 63];
  }
  // One byte is left over: "M" gives "TQ==". With two left, "Ma" gives "TWE=".
  if (i + 1 == in.size()) {
    const unsigned v = std::uint8_t(in[i]) << 16;
    out += t[v >> 18], out += t[(v >> 12) & 63], out += "==";
  } else if (i + 2 == in.size()) {
    const unsigned v = (std::uint8_t(in[i]) << 16) | (std::uint8_t(in[i + 1]) << 8);
    out += t[v >> 18], out += t[(v >> 12) & 63], out += t[(v >> 6) & 63], out += '=';
  }
  return out;
}

// Renders the drawing on a fresh raster surface and returns it in the form compare expects. When
// GFX_REF_KEEP is set and a path is given, the result is also written out for inspection.
std::vector<double> ours(const std::function<void(Canvas&)>& draw, const std::string& keep = {}) {
  auto s = RasterSurface::make(kW, kH);
  draw(s->canvas());
  if (!keep.empty() && std::getenv("GFX_REF_KEEP")) {
    std::string png;
    if (encode_png(*s, &png)) write_file(keep, png);
  }
  return over_white(s->read_rgba());
}

}  // namespace

TEST(GfxReference, RasterMatchesRsvgConvert) {
  if (!have("rsvg-convert")) GTEST_SKIP() << "rsvg-convert not installed";
  const std::string dir = temp_dir();
  ImagePtr img = test_image();
  // encode_png works on a surface, so the image is first drawn onto one of its own size, pixel for
  // pixel. The SVG then embeds the same pixels that draw_scene uses.
  auto is = RasterSurface::make(24, 24);
  is->canvas().draw_image(img, 0, 0, Sampling::Nearest);
  std::string png;
  ASSERT_TRUE(encode_png(*is, &png));
  std::string svg = kSvg;
  svg.replace(svg.find("IMG"), 3, "data:image/png;base64," + base64(png));
  ASSERT_TRUE(write_file(dir + "/scene.svg", svg));
  // The command's status is asserted, so a converter failure is reported here and not as a missing
  // or unreadable PNG.
  ASSERT_EQ(std::system(("rsvg-convert -o " + dir + "/ref.png " + dir + "/scene.svg").c_str()), 0);
  int w = 0, h = 0;
  std::vector<std::uint8_t> ref;
  ASSERT_TRUE(read_png(dir + "/ref.png", &w, &h, &ref));
  ASSERT_EQ(w, kW);
  ASSERT_EQ(h, kH);
  const Diff d = compare(ours([&](Canvas& c) { draw_scene(c, img); }, dir + "/ours.png"), over_white(ref));
  // Both rasterise with pixman: mean below half a level, no pixel far off.
  EXPECT_LT(d.mean, 0.5);
  EXPECT_EQ(d.bad, 0);
  if (!std::getenv("GFX_REF_KEEP")) std::system(("rm -rf " + dir).c_str());
}

TEST(GfxReference, PdfDeviceMatchesRasterThroughMutool) {
  if (!have("mutool") || !have("qpdf")) GTEST_SKIP() << "mutool or qpdf not installed";
  const std::string dir = temp_dir();
  ImagePtr img = test_image();
  // Page two exercises what the PDF device rasterises itself: a knockout group, a soft mask
  // and a sweep gradient.
  auto page2 = [](Canvas& c) {
    c.draw_rect(Rect{0, 0, kW, kH}, Paint::fill(Color4f{1, 1, 1, 1}));
    LayerSpec ko;
    // In a knockout group a later shape replaces an earlier one instead of blending with it. Where
    // the rectangles overlap, x 35 to 60 and y 30 to 50, only half-transparent blue over white may
    // show, with no red.
    ko.knockout = true;
    c.save_layer(ko);
    c.draw_rect(Rect{10, 10, 60, 50}, Paint::fill(Color4f{1, 0, 0, 0.5f}));
    c.draw_rect(Rect{35, 30, 90, 70}, Paint::fill(Color4f{0, 0, 1, 0.5f}));
    c.restore();
    Paint sw;
    // The sweep is centred on the oval drawn with it and runs a full turn, so its seam between
    // green and red crosses the visible area.
    sw.shader = Shader::sweep({100, 70}, 0, 360, {{Color4f{1, 0, 0, 1}, Color4f{0, 1, 0, 1}}, {}}, Extend::Pad,
                              Extend::Pad);
    c.draw_oval(Rect{85, 55, 115, 85}, sw);
    PictureRecorder rec;
    rec.begin_recording(Rect{0, 0, kW, kH}).draw_rect(Rect{0, 60, 40, 90}, Paint::fill(Color4f{0, 0, 0, 0.5f}));
    auto mask = std::make_shared<SoftMask>();
    // The mask content covers x 0 to 40 and y 60 to 90, less than the green rectangle drawn
    // through it, so the comparison also covers content that lies outside what the mask paints.
    mask->content = rec.finish();
    LayerSpec masked;
    masked.mask = mask;
    c.save_layer(masked);
    c.draw_rect(Rect{0, 55, 50, 90}, Paint::fill(Color4f{0, 0.6f, 0, 1}));
    c.restore();
  };
  PdfDocument doc;
  Canvas* p1 = doc.begin_page(kW, kH);
  ASSERT_TRUE(p1);
  // Page one is finished before begin_page is called again, and its canvas is not used after that.
  draw_scene(*p1, img);
  Canvas* p2 = doc.begin_page(kW, kH);
  ASSERT_TRUE(p2);
  page2(*p2);
  std::string pdf, err;
  ASSERT_TRUE(doc.close(&pdf, &err)) << err;
  EXPECT_EQ(doc.page_count(), 2);
  ASSERT_TRUE(write_file(dir + "/out.pdf", pdf));
  // An EXPECT, so that a complaint from qpdf is recorded and the pages are still compared. qpdf
  // also exits with a nonzero status for mere warnings.
  EXPECT_EQ(std::system(("qpdf --check " + dir + "/out.pdf >/dev/null 2>&1").c_str()), 0);
  // mutool replaces %d with the page number, starting at 1; the n fields below must match these
  // file names.
  ASSERT_EQ(std::system(("mutool draw -q -r 72 -c rgba -o " + dir + "/page%d.png " + dir + "/out.pdf 2>/dev/null").c_str()), 0);
  struct Page {
    int n;
    std::function<void(Canvas&)> draw;
  } pages[] = {{1, [&](Canvas& c) { draw_scene(c, img); }}, {2, page2}};
  for (const Page& pg : pages) {
    SCOPED_TRACE(pg.n);
    int w = 0, h = 0;
    std::vector<std::uint8_t> ref;
    ASSERT_TRUE(read_png(dir + "/page" + std::to_string(pg.n) + ".png", &w, &h, &ref));
    ASSERT_EQ(w, kW);
    ASSERT_EQ(h, kH);
    // The function that drew the PDF page draws the raster too, so a difference comes from the
    // output path and not from the scene.
    const Diff d = compare(ours(pg.draw, dir + "/ours" + std::to_string(pg.n) + ".png"), over_white(ref));
    // MuPDF antialiases and resamples its own way: mean below 2 levels, under 3 % of pixels
    // (edges) off by more than 40.
    EXPECT_LT(d.mean, 2.0);
    EXPECT_LT(d.bad, 0.03);
  }
  if (!std::getenv("GFX_REF_KEEP")) std::system(("rm -rf " + dir).c_str());
}

TEST(GfxReference, PdfTextStaysTextAndLooksLikeTheRaster) {
  if (!have("pdftotext") || !have("mutool")) GTEST_SKIP() << "poppler-utils or mutool not installed";
  auto tf = Typeface::from_file(gfxtest::dejavu_path());
  ASSERT_TRUE(tf);
  const GlyphRun run = gfxtest::run_of(tf, "Velo 42", 28, Point{6, 40});
  auto draw = [&](Canvas& c) {
    c.draw_rect(Rect{0, 0, kW, kH}, Paint::fill(Color4f{1, 1, 1, 1}));
    c.draw_glyphs(run, Paint::fill(Color4f{0.1f, 0.1f, 0.5f, 1}));
    GlyphRun small = run;
    // The copy is drawn at half size, so the advances along x are halved with it: the start moves
    // from 6 to 3. The baseline goes from 40 to 70.25, which also puts text at a fractional
    // position.
    for (Point& p : small.positions) p = Point{p.x * 0.5, p.y + 30.25};
    small.size = 14;
    c.draw_glyphs(small, Paint::fill(Color4f{0, 0, 0, 1}));
  };
  const std::string dir = temp_dir();
  PdfDocument doc;
  draw(*doc.begin_page(kW, kH));
  std::string pdf;
  ASSERT_TRUE(doc.close(&pdf));
  ASSERT_TRUE(write_file(dir + "/text.pdf", pdf));
  ASSERT_EQ(std::system(("pdftotext -q " + dir + "/text.pdf " + dir + "/text.txt").c_str()), 0);
  std::ifstream in(dir + "/text.txt");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Text can be extracted only if the PDF holds characters; glyphs written as plain outlines would
  // look right and still fail here.
  EXPECT_NE(text.find("Velo 42"), std::string::npos) << text;
  ASSERT_EQ(std::system(("mutool draw -q -r 72 -c rgba -o " + dir + "/text.png " + dir + "/text.pdf 2>/dev/null").c_str()), 0);
  int w = 0, h = 0;
  std::vector<std::uint8_t> ref;
  ASSERT_TRUE(read_png(dir + "/text.png", &w, &h, &ref));
  // No path is passed for our rendering, so it is not saved even when GFX_REF_KEEP is set.
  const Diff d = compare(ours(draw), over_white(ref));
  EXPECT_LT(d.mean, 3.0);
  EXPECT_LT(d.bad, 0.04);
  if (!std::getenv("GFX_REF_KEEP")) std::system(("rm -rf " + dir).c_str());
}

TEST(GfxReference, PdfDeviceMasksWithDstInAndModulates) {
  if (!have("mutool")) GTEST_SKIP() << "mutool not installed";
  auto draw = [](Canvas& c) {
    c.draw_rect(Rect{0, 0, kW, kH}, Paint::fill(Color4f{1, 1, 1, 1}));
    // The interpreter's soft-mask route: content in a layer, then an A8 mask drawn with DstIn.
    c.save_layer(LayerSpec{});
    c.draw_rect(Rect{10, 10, 70, 80}, Paint::fill(Color4f{0, 0, 1, 1}));
    std::uint8_t a8[16];
    // With i = 4y + x the sum has the parity of x + y, a checkerboard: i = 1 and i = 4 give 255, i
    // = 5 gives 60.
    for (int i = 0; i < 16; ++i) a8[i] = (i + i / 4) % 2 ? 255 : 60;
    auto mask = Image::from_a8(4, 4, a8, 4);
    Paint din;
    din.blend = BlendMode::DstIn;
    // Each mask pixel covers 10 x 10 page pixels. DstIn multiplies what is already in the layer by
    // the mask's alpha, so blue stays whole under 255 and drops to 60 / 255 under 60. The layer
    // keeps this from touching the white page below.
    c.draw_image_rect(mask, Rect{20, 20, 60, 60}, Sampling::Nearest, &din);
    c.restore();
    // Modulate on a shape (a Modulate layer would clear everything around its content, which
    // PDF cannot say).
    Paint mod = Paint::fill(Color4f{1, 0.5f, 0.5f, 1});
    mod.blend = BlendMode::Modulate;
    // Modulate multiplies channel by channel: the white page turns into (1, 0.5, 0.5) and solid
    // blue into (0, 0, 0.5). The rectangle starts at x = 50, so it also crosses the last column of
    // the masked area.
    c.draw_rect(Rect{50, 30, 110, 70}, mod);
  };
  const std::string dir = temp_dir();
  PdfDocument doc;
  draw(*doc.begin_page(kW, kH));
  std::string pdf;
  ASSERT_TRUE(doc.close(&pdf));
  ASSERT_TRUE(write_file(dir + "/mask.pdf", pdf));
  ASSERT_EQ(std::system(("mutool draw -q -r 72 -c rgba -o " + dir + "/mask.png " + dir + "/mask.pdf 2>/dev/null").c_str()), 0);
  int w = 0, h = 0;
  std::vector<std::uint8_t> ref;
  ASSERT_TRUE(read_png(dir + "/mask.png", &w, &h, &ref));
  const Diff d = compare(ours(draw, dir + "/ours-mask.png"), over_white(ref));
  EXPECT_LT(d.mean, 2.0);
  EXPECT_LT(d.bad, 0.03);
  if (!std::getenv("GFX_REF_KEEP")) std::system(("rm -rf " + dir).c_str());
}
