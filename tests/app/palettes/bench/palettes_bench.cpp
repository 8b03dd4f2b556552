// The driver of bench/palettes.sh (not a test): whole paints of the editing palettes (content,
// chrome, border) into a raster, each over a fake host with a full list, against the paint of a
// bare palette of the same size (the chrome alone). Prints JSON: per palette and scale the
// milliseconds of each warm paint, and those of the bare paint.
//
//   palettes_bench REPEAT
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/palettes/annotations_palette.h"
#include "app/palettes/edit_palette.h"
#include "app/palettes/swatches_palette.h"
#include "app/palettes/text_palette.h"
#include "editing_host.h"
#include "platform/gfx/surface.h"

namespace {

// The empty draw leaves paint() with only the work done around a palette's content, so its time
// can be set against that of a full palette.
struct Bare : veloui::Palette {
  using veloui::Palette::Palette;
  void draw(gfx::Canvas&, double, bool) override {}
};

// Gives the text palette a complete, fixed style to show. The setters report success and drop
// their values, so every paint shows the same state.
struct BenchText : veloui::TextPaletteHost {
  veloui::TextPaletteStyle text_style() override {
    veloui::TextPaletteStyle s;
    s.has_style = true;
    s.family = "Inter";
    s.face = "Semi Bold";
    s.size = 12.5;
    s.bold = true;
    s.has_color = true;
    s.color = 0xFF336699;
    s.variations = "wght 600";
    return s;
  }
  bool set_font_size(double, std::string*) override { return true; }
  bool set_font(const std::string&, std::string*) override { return true; }
  bool set_text_color(std::uint32_t, std::string*) override { return true; }
  std::string resolve_font_note(const std::string&) override { return {}; }
  void set_tool_defaults(const std::string&, double) override {}
};

// Milliseconds of each of `repeat` paints after a first one.
std::vector<double> paints(veloui::Palette& p, double dpi, int repeat) {
  // The scale is set before the window size is read, so that the raster made below is sized for
  // the scale being measured.
  p.dpi = dpi;
  const int w = p.window_width_px(), h = p.window_height_px();
  std::unique_ptr<gfx::RasterSurface> surface = gfx::RasterSurface::make(w, h);
  // This paint is left out of the results: whatever the palette prepares once, on its first paint
  // at this scale, is not counted in the samples.
  p.paint(surface->canvas(), w, h);
  surface->pixels();
  std::vector<double> out;
  for (int i = 0; i < repeat; ++i) {
    const auto start = std::chrono::steady_clock::now();
    p.paint(surface->canvas(), w, h);
    // Reading the pixels is inside the timed span, so a sample includes whatever the surface still
    // has to do to hand them over.
    surface->pixels();
    out.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return out;
}

// Writes a JSON array with the six decimals of std::to_string: 1.5 and 2 give [1.500000,2.000000],
// and an empty vector gives [].
std::string list(const std::vector<double>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "]";
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number reads as 0 and is raised to 1, so each list of times has at least
  // one sample.
  const int repeat = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  testpal::EditingHost host;
  std::string annots = "[", markups = "[", inks = "[";
  // Ten annotations to a page over thirty pages. For example i = 25 gives page index 2, object 35,
  // class markup (25 % 3 is 1) and minted false (25 % 7 is 4), while i = 0 gives a minted note.
  for (int i = 0; i < 300; ++i) {
    annots += std::string(i ? "," : "") + "{\"pageIndex\":" + std::to_string(i / 10) + ",\"objNum\":" + std::to_string(i + 10) +
              ",\"cls\":\"" + (i % 3 ? "markup" : "note") + "\",\"subtype\":\"/Square\",\"contents\":\"Note number " +
              std::to_string(i) + " with a preview long enough to wrap onto a second line of the row\",\"minted\":" +
              (i % 7 ? "false" : "true") + "}";
  }
  for (int i = 0; i < 6; ++i)
    markups += std::string(i ? "," : "") + "{\"objNum\":" + std::to_string(i + 1) + ",\"kind\":\"" +
               (i % 2 ? "circle" : "ink") + "\",\"color\":[0.78,0.24,0.19],\"interior\":[1,1,0],\"width\":3}";
  for (int i = 0; i < 60; ++i)
    inks += std::string(i ? "," : "") + "{\"name\":\"PANTONE " + std::to_string(100 + i) + " C\",\"rgb\":[0.2,0.4,0.6]}";
  host.annotations = annots + "]";
  host.markups = markups + "]";
  host.inks = inks + "]";
  host.space = "rgb";
  // Must come before the palettes load, as their reads go to the current host. Declared ahead of
  // them, it is also destroyed after them.
  testpal::HostScope scope(&host);

  veloui::AnnotationsPalette annotations;
  // The fake host only queues this read; without the delivery that follows, the list would have no
  // rows to paint.
  annotations.reload(true);
  host.deliver();  // the list read on the worker lands
  veloui::EditPalette edit;
  edit.refresh();
  veloui::SwatchesPalette swatches;
  swatches.reload(true);
  // Declared before the palette that is given its address, so it is still alive when the palette
  // is destroyed.
  BenchText text_host;
  veloui::TextPalette text;
  text.set_host(&text_host);
  text.refresh();
  struct Named {
    const char* name;
    veloui::Palette* palette;
  } all[] = {{"Annotations", &annotations}, {"Edit", &edit}, {"Swatches", &swatches}, {"Text", &text}};
  std::string out = "{\"paints\":[";
  bool first = true;
  for (const Named& n : all)
    for (double dpi : {96.0, 192.0}) {
      // A new bare palette for each scale, with the width, height and inset of the measured one,
      // so that the two lists of times differ by the content and not by the area painted.
      Bare bare("bare", "Bare", n.palette->width, n.palette->height);
      bare.inset = n.palette->inset;
      out += std::string(first ? "" : ",") + "{\"palette\":\"" + n.name + "\",\"scale\":" + std::to_string(dpi / 96) +
             ",\"ms\":" + list(paints(*n.palette, dpi, repeat)) + ",\"bare_ms\":" + list(paints(bare, dpi, repeat)) + "}";
      first = false;
    }
  std::printf("%s]}\n", out.c_str());
  return 0;
}
