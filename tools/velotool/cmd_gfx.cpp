// velotool gfx-sample: draws the drawing layer's sample page (shapes, gradients, blend modes,
// a knockout group, a soft mask, text) to PNG, JPEG and PDF, or prints its trace.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gfx/pdf_document.h"
#include "platform/gfx/picture.h"
#include "platform/gfx/surface.h"
#include "platform/gfx/trace.h"
#include "tools/velotool/command.h"

namespace {

// Draws one fixed page through gfx::Canvas and sends it to up to four outputs: a text trace, PNG,
// JPEG and PDF. draw_sample holds the whole drawing and knows nothing of its target, so the
// outputs can be compared with each other. run_gfx_sample makes a canvas for the trace, one raster
// surface shared by PNG and JPEG, and a PDF page, all of kW by kH. A failure returns 1 at once,
// and outputs written before it stay.
constexpr int kW = 240, kH = 160;

void draw_sample(gfx::Canvas& c, const gfx::TypefacePtr& tf) {
  using namespace gfx;
  // An opaque white ground first: the blend modes below mix with what is already on the page.
  c.draw_rect(Rect{0, 0, kW, kH}, Paint::fill(Color4f{1, 1, 1, 1}));
  Paint lin;
  lin.shader = Shader::linear({10, 0}, {110, 0}, {{Color4f{0, 0.4f, 1, 1}, Color4f{1, 0.8f, 0, 1}}, {}}, Extend::Pad,
                              Extend::Pad);
  c.draw_rect(Rect{10, 10, 110, 60}, lin);
  const BlendMode modes[] = {BlendMode::Multiply, BlendMode::Screen, BlendMode::Difference, BlendMode::Luminosity};
  for (int i = 0; i < 4; ++i) {
    Paint p = Paint::fill(Color4f{0.9f, 0.2f, 0.3f, 1});
    p.blend = modes[i];
    // The ovals are 20 wide at steps of 24, so the last spans 87 to 107 and all four stay over the
    // gradient, which ends at 110.
    c.draw_oval(Rect{15.0 + i * 24, 20, 35.0 + i * 24, 50}, p);
  }
  LayerSpec ko;
  // In a knockout group a later shape replaces an earlier one instead of blending with it. Where
  // the two overlap, x 160 to 190 and y 25 to 50, only the blue shows, with alpha 0.5 * 0.8 = 0.4.
  ko.knockout = true;
  ko.alpha = 0.8f;
  c.save_layer(ko);
  c.draw_rect(Rect{130, 10, 190, 50}, Paint::fill(Color4f{1, 0, 0, 0.5f}));
  c.draw_rect(Rect{160, 25, 230, 60}, Paint::fill(Color4f{0, 0, 1, 0.5f}));
  c.restore();
  PictureRecorder rec;
  Canvas& mc = rec.begin_recording(Rect{0, 0, kW, kH});
  Paint fade;
  // As a luminosity mask, white keeps and black hides: the green rectangle below is full at x = 10
  // and gone at x = 110.
  fade.shader = Shader::linear({10, 0}, {110, 0}, {{Color4f{1, 1, 1, 1}, Color4f{0, 0, 0, 1}}, {}}, Extend::Pad,
                               Extend::Pad);
  mc.draw_rect(Rect{10, 70, 110, 150}, fade);
  auto mask = std::make_shared<SoftMask>();
  mask->kind = SoftMask::Kind::Luminosity;
  mask->content = rec.finish();
  LayerSpec masked;
  masked.mask = mask;
  c.save_layer(masked);
  c.draw_rect(Rect{10, 70, 110, 150}, Paint::fill(Color4f{0.1f, 0.6f, 0.2f, 1}));
  c.restore();
  if (tf) {
    GlyphRun run;
    run.typeface = tf;
    run.size = 22;
    double x = 125;
    for (char ch : std::string("Velomark")) {
      const std::uint16_t g = tf->glyph_for_char(std::uint8_t(ch));
      run.glyphs.push_back(g);
      run.positions.push_back(Point{x, 110});
      // Advances are in font units, so they are scaled to the run's size: half an em moves the pen
      // 11 at size 22.
      x += tf->advance(g) * run.size / tf->units_per_em();
    }
    c.draw_glyphs(run, Paint::fill(Color4f{0.1f, 0.1f, 0.3f, 1}));
  }
  Paint dash = Paint::stroked(Color4f{0, 0, 0, 1}, 2);
  dash.stroke.dashes = {6, 4};
  c.draw_rect(Rect{120, 125, 230, 150}, dash);
}

int run_gfx_sample(const std::vector<std::string>& args) {
  std::string png, jpeg, pdf, font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  velotool::take_option(args, "--png", &png);
  velotool::take_option(args, "--jpeg", &jpeg);
  velotool::take_option(args, "--pdf", &pdf);
  velotool::take_option(args, "--font", &font);
  const bool trace = velotool::has_flag(args, "--trace");
  if (png.empty() && jpeg.empty() && pdf.empty() && !trace) {
    std::fprintf(stderr, "usage: velotool gfx-sample [--png FILE] [--jpeg FILE] [--pdf FILE] [--trace] [--font FILE]\n");
    return 2;
  }
  std::string error;
  gfx::TypefacePtr tf = gfx::Typeface::from_file(font, 0, &error);
  // A missing font is only a warning; draw_sample skips the text and draws the rest.
  if (!tf) std::fprintf(stderr, "warning: %s: %s (no text drawn)\n", font.c_str(), error.c_str());
  if (trace) {
    gfx::TraceDevice dev;
    gfx::Canvas c(&dev, gfx::IRect{0, 0, kW, kH});
    draw_sample(c, tf);
    std::fputs(dev.text().c_str(), stdout);
  }
  if (!png.empty() || !jpeg.empty()) {
    auto s = gfx::RasterSurface::make(kW, kH, &error);
    if (!s) {
      std::fprintf(stderr, "error: %s\n", error.c_str());
      return 1;
    }
    draw_sample(s->canvas(), tf);
    std::string bytes;
    // write_file does not fill error, so the message may name only the path when encoding worked
    // but writing failed.
    if (!png.empty() && (!gfx::encode_png(*s, &bytes, &error) || !velotool::write_file(png, bytes))) {
      std::fprintf(stderr, "error: cannot write %s %s\n", png.c_str(), error.c_str());
      return 1;
    }
    if (!jpeg.empty() && (!gfx::encode_jpeg(*s, 90, &bytes, &error) || !velotool::write_file(jpeg, bytes))) {
      std::fprintf(stderr, "error: cannot write %s %s\n", jpeg.c_str(), error.c_str());
      return 1;
    }
  }
  if (!pdf.empty()) {
    gfx::PdfDocument doc;
    gfx::Canvas* c = doc.begin_page(kW, kH);
    if (c) draw_sample(*c, tf);
    std::string bytes;
    // The bytes are complete only once close has succeeded, hence the order. A null canvas skips
    // the drawing above and is reported here.
    if (!c || !doc.close(&bytes, &error) || !velotool::write_file(pdf, bytes)) {
      std::fprintf(stderr, "error: cannot write %s %s\n", pdf.c_str(), error.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace

VELOTOOL_COMMAND("gfx-sample", "gfx-sample [--png FILE] [--jpeg FILE] [--pdf FILE] [--trace] [--font FILE]",
                 run_gfx_sample);
