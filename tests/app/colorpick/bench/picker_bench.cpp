// The colour picker's paint and conversion timings for bench/picker.sh: every tab painted at
// scales 1 and 2, cold (the gradient caches emptied first) and warm, and the LCH wheel's 32,400
// conversions beside Little CMS's transform of the same Lab pixels. Prints one JSON object.
//
//   picker_bench [REPEAT]
//   picker_bench --shots DIR [SCALE]    (every tab as DIR/tab-N.png, to look at)
#include <lcms2.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/colorpick/dialog.h"
#include "app/colorpick/swatch_store.h"
#include "app/palettes/kit.h"
#include "foundation/image_codec.h"
#include "foundation/json.h"
#include "platform/gfx/surface.h"

namespace {

using velowin::JsonValue;
using velowin::json_set_member;

// The picker drawn as the program draws it (the palettes' text), without a window or files.
class BenchHost : public colorpick::Host {
 public:
  colorpick::Theme theme() override { return colorpick::Theme::light(); }
  std::string translate(const std::string& english) override { return english; }
  void draw_text(gfx::Canvas& canvas, const std::string& text, double x, double y, double size, double scale,
                 std::uint32_t color, int align, bool fixed, bool semibold) override {
    veloui::draw_text(canvas, text, x, y, size, scale, color, align, fixed, semibold, false);
  }
  // Text is measured at scale 1.0 and this call is given no scale, so the widths stay in unscaled
  // units whatever scale is painted. draw_text is the one that passes the paint's scale on.
  double measure_text(const std::string& text, double size, bool fixed, bool semibold) override {
    return veloui::measure_text(text, size, 1.0, fixed, semibold, false);
  }
  // Fixed opaque colours, alpha in the top byte, so each run paints the same swatches and timings
  // can be compared between runs.
  std::vector<std::uint32_t> document_colors() override { return {0xFF2A9D8Fu, 0xFFE9C46Au}; }
  std::vector<std::uint32_t> extra_colors() override { return {}; }
  bool can_add_swatch() override { return true; }
  void add_swatch(const std::vector<std::uint32_t>&) override {}
  std::vector<colorpick::Library> libraries() override {
    std::vector<colorpick::Library> out;
    for (veloui::SpotLibrary& l : veloui::all_spot_libraries()) {
      colorpick::Library lib{l.id, l.name, {}};
      // The two modules have separate swatch types, so each swatch is rebuilt field by field, with
      // its CMYK parts beside the hex value.
      for (const veloui::SpotSwatch& s : l.swatches) lib.swatches.push_back(colorpick::Swatch{s.name, s.hex, s.is_cmyk, s.c, s.m, s.y, s.k});
      out.push_back(std::move(lib));
    }
    return out;
  }
  std::string choose_ase_file(velowinui::Surface&) override { return std::string(); }
  std::vector<std::uint32_t> load_recent_colors() override { return {0xFFE76F51u, 0xFF264653u}; }
  void save_recent_colors(const std::vector<std::uint32_t>&) override {}
  void place_window(velowinui::Surface&) override {}
  void begin_modal(velowinui::Surface&) override {}
  void end_modal(velowinui::Surface&) override {}
};

// Fractional milliseconds from a monotonic clock: a paint shorter than 1 ms keeps its value, and a
// change of the system time can't disturb a sample.
double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

JsonValue list_of(const std::vector<double>& v) {
  JsonValue a = JsonValue::array();
  for (double x : v) a.items.emplace_back(x);
  return a;
}

// Paints of every tab at scales 1 and 2, cold (the gradient caches emptied first) and warm, and
// the LCH wheel's conversions beside Little CMS's transform of the same Lab pixels.
int run_picker_bench(long long repeat) {
  // The host, request and callbacks are declared before the dialog built from them, so they are
  // destroyed after it.
  BenchHost host;
  colorpick::DialogRequest request;
  request.color = 0xFF2A9D8Fu;
  colorpick::DialogCallbacks callbacks;
  colorpick::Dialog dialog(host, request, &callbacks);
  // Done before any clock is read, so what it costs stays out of the first tab's cold sample.
  dialog.ensure_libraries();
  JsonValue paints = JsonValue::array();
  for (double scale : {1.0, 2.0}) {
    auto surface = gfx::RasterSurface::make(int(560 * scale), int(dialog.client_height() * scale));
    if (!surface) return 1;
    for (int tab = 0; tab < 7; ++tab) {
      dialog.tab = tab;
      std::vector<double> cold, warm;
      for (long long i = 0; i < repeat; ++i) {
        // Emptied before every cold paint and outside the timed span. The warm paint must follow
        // directly, since it relies on what the cold one has just put back in the caches.
        colorpick::clear_bitmap_caches();
        auto t0 = std::chrono::steady_clock::now();
        colorpick::paint_window(dialog, surface->canvas(), scale);
        // Reached before the clock is read again, so any work needed to get at the finished pixels
        // counts as paint time.
        surface->pixels();
        cold.push_back(ms_since(t0));
        t0 = std::chrono::steady_clock::now();
        colorpick::paint_window(dialog, surface->canvas(), scale);
        surface->pixels();
        warm.push_back(ms_since(t0));
      }
      // One object per scale and tab, 14 in all, holding the raw samples and no average: REPEAT 5
      // gives five cold and five warm values in each.
      JsonValue o = JsonValue::object();
      json_set_member(o, "tab", JsonValue(tab));
      json_set_member(o, "scale", JsonValue(scale));
      json_set_member(o, "cold_ms", list_of(cold));
      json_set_member(o, "warm_ms", list_of(warm));
      paints.items.push_back(std::move(o));
    }
  }
  // The wheel: 180 x 180 pixels, as render_lch_disc maps them, at lightness 60.
  std::vector<cmsCIELab> lab;
  for (int i = 0; i < 180; ++i)
    for (int j = 0; j < 180; ++j) {
      // Pixel centres mapped to -1..1: j = 0 gives -0.994 and j = 179 gives 0.994. No centre falls
      // on 0, so atan2 always has a direction. The corners outside the disc are converted too,
      // with chroma up to about 186.
      const double px = (j + 0.5) / 90 - 1, py = (i + 0.5) / 90 - 1;
      const colorpick::Lab l = colorpick::lch_to_lab(60, 132 * std::hypot(px, py), std::atan2(py, px) * 180 / colorpick::kPi);
      lab.push_back(cmsCIELab{l.L, l.a, l.b});
    }
  cmsHPROFILE lab_profile = cmsCreateLab4Profile(cmsD50_xyY()), srgb = cmsCreate_sRGBProfile();
  // TYPE_Lab_DBL matches cmsCIELab's three doubles, so the vector is handed over as it is.
  // TYPE_RGB_8 writes three bytes a pixel, hence the 97,200 bytes of rgb.
  cmsHTRANSFORM to_rgb = cmsCreateTransform(lab_profile, TYPE_Lab_DBL, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
  std::vector<double> ours, theirs;
  std::vector<std::uint8_t> rgb(lab.size() * 3);
  std::uint32_t sink = 0;
  for (long long i = 0; i < repeat; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    // Summing the results gives the loop a visible effect, so it can't be dropped as dead code.
    // The unsigned sum may wrap, which is well defined.
    for (const cmsCIELab& l : lab) sink += colorpick::rgb_to_argb(colorpick::lab_to_rgb(l.L, l.a, l.b));
    ours.push_back(ms_since(t0));
    t0 = std::chrono::steady_clock::now();
    if (to_rgb) cmsDoTransform(to_rgb, lab.data(), rgb.data(), cmsUInt32Number(lab.size()));
    theirs.push_back(ms_since(t0));
  }
  if (to_rgb) cmsDeleteTransform(to_rgb);
  cmsCloseProfile(lab_profile);
  cmsCloseProfile(srgb);
  JsonValue wheel = JsonValue::object();
  json_set_member(wheel, "pixels", JsonValue(double(lab.size())));
  json_set_member(wheel, "ours_ms", list_of(ours));
  json_set_member(wheel, "lcms_ms", list_of(theirs));
  // Draws on both conversions' output. The sum runs over all rounds, so checksums compare only
  // between runs with the same REPEAT.
  json_set_member(wheel, "checksum", JsonValue(double(sink & 0xFFFF) + rgb[0]));
  JsonValue out = JsonValue::object();
  json_set_member(out, "paints", std::move(paints));
  json_set_member(out, "wheel", std::move(wheel));
  const std::string text = velowin::json_dump(out);
  std::printf("%s\n", text.c_str());
  return 0;
}

}  // namespace

// Every tab painted once at a scale into DIR/tab-N.png (to look at).
int write_shots(const std::string& dir, double scale) {
  BenchHost host;
  colorpick::DialogRequest request;
  request.color = 0xFF2A9D8Fu;
  request.subtitle = "Fill colour";
  colorpick::DialogCallbacks callbacks;
  colorpick::Dialog dialog(host, request, &callbacks);
  auto surface = gfx::RasterSurface::make(int(560 * scale), int(dialog.client_height() * scale));
  if (!surface) return 1;
  for (int tab = 0; tab < 7; ++tab) {
    dialog.tab = tab;
    colorpick::paint_window(dialog, surface->canvas(), scale);
    const std::vector<std::uint8_t> rgba = surface->read_rgba();
    std::vector<std::uint8_t> bgra(rgba.size());
    // Swaps red and blue for the encoder: 2A 9D 8F FF becomes 8F 9D 2A FF.
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
      bgra[i] = rgba[i + 2];
      bgra[i + 1] = rgba[i + 1];
      bgra[i + 2] = rgba[i];
      bgra[i + 3] = rgba[i + 3];
    }
    std::string png;
    if (!::encode_bgra_image(bgra.data(), surface->width(), surface->height(), true, true, &png)) return 1;
    const std::string path = dir + "/tab-" + std::to_string(tab) + ".png";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(png.data(), 1, png.size(), f);
      std::fclose(f);
    }
  }
  return 0;
}

int main(int argc, char** argv) {
  // Without a DIR, --shots falls through to the REPEAT parsing, where atoll reads it as 0 and the
  // usage line is printed.
  if (argc > 2 && std::string(argv[1]) == "--shots") return write_shots(argv[2], argc > 3 ? std::atof(argv[3]) : 1.0);
  const long long repeat = argc > 1 ? std::atoll(argv[1]) : 5;
  // Text that isn't a number also arrives here as 0. The message goes to stderr, leaving stdout
  // for the JSON, and exit code 2 tells bad usage from a failed run's 1.
  if (repeat < 1 || repeat > 1000) {
    std::fprintf(stderr, "usage: picker_bench [REPEAT 1-1000]\n");
    return 2;
  }
  return run_picker_bench(repeat);
}
