// velotool scene-render: draws an SVG file with the scene renderer into a PNG (and optionally
// a one-page PDF) and prints the draw statistics as JSON.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/atomic_file.h"
#include "foundation/json.h"
#include "platform/gfx/limits.h"
#include "platform/gfx/surface.h"
#include "scene/model/gfx_bridge.h"
#include "scene/model/numbers.h"
#include "scene/model/parser.h"
#include "scene/render/document_pdf.h"
#include "scene/render/renderer.h"
#include "scene/render/viewport.h"
#include "tools/velotool/command.h"
#include "tools/velotool/draw_stats_json.h"

namespace {

constexpr const char* kSceneRenderUsage =
    "scene-render IN.svg -o OUT.png [--scale S | --width W] [--pdf OUT.pdf] [--repeat N] [--base DIR]   draw an "
    "SVG file with the scene renderer (image files are read inside DIR, default IN's folder); JSON statistics. "
    "scene-render --batch LIST: each line of LIST holds such arguments, tab-separated; one JSON line per draw, "
    "{\"exit\":N} for one that failed";

// Returns 2 after printing the usage, while refuse returns 1 without it: 2 means the command line
// was wrong, 1 that the work itself failed. Both return the code so that callers can leave in one
// statement.
int bad_arguments(const char* why) {
  std::fprintf(stderr, "velotool scene-render: %s\nusage: velotool %s\n", why, kSceneRenderUsage);
  return 2;
}

int refuse(const std::string& why) {
  std::fprintf(stderr, "velotool scene-render: %s\n", why.c_str());
  return 1;
}

// A whole positive number of at most `max`; false for anything else.
bool read_count(const std::string& text, long max, long* out) {
  // Nine digits keep v below 1,000,000,000, so the sum below cannot overflow even a 32-bit long.
  // Leading zeros count towards the nine.
  if (text.empty() || text.size() > 9) return false;
  long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  // Zero is refused here, and `*out` is written only on success, so a caller's default survives a
  // failed read.
  if (v < 1 || v > max) return false;
  *out = v;
  return true;
}

// Checks all arguments before reading the input, then parses, sizes the view, draws, and writes
// the PNG, the PDF and last the JSON. Any failure returns before the JSON is printed, so stdout
// stays empty then; draw_batch relies on this to print one line in its place.
int draw_once(const std::vector<std::string>& args) {
  const std::vector<std::string> files = velotool::positionals(args, {"-o", "--scale", "--width", "--pdf", "--repeat", "--base"});
  std::string out_png, scale_text, width_text, out_pdf, repeat_text, base_dir;
  const bool has_out = velotool::take_option(args, "-o", &out_png);
  const bool has_scale = velotool::take_option(args, "--scale", &scale_text);
  const bool has_width = velotool::take_option(args, "--width", &width_text);
  const bool has_pdf = velotool::take_option(args, "--pdf", &out_pdf);
  const bool has_repeat = velotool::take_option(args, "--repeat", &repeat_text);
  const bool has_base = velotool::take_option(args, "--base", &base_dir);
  if (files.size() != 1) return bad_arguments("one input file expected");
  if (!has_out || out_png.empty()) return bad_arguments("-o OUT.png is required");
  if (has_scale && has_width) return bad_arguments("--scale and --width exclude each other");
  if (has_pdf && out_pdf.empty()) return bad_arguments("--pdf needs a file name");
  if (has_base && base_dir.empty()) return bad_arguments("--base needs a folder");
  double scale = 1;
  if (has_scale) {
    // The number must take up the whole text, so "2x" is refused. Writing the test as !(scale > 0)
    // turns away NaN as well as zero and negatives.
    if (scale_text.empty() || svgscene::scan_number(scale_text, 0, scale) != scale_text.size() || !(scale > 0) ||
        scale > 1e4)
      return bad_arguments("--scale takes a positive number");
  }
  // A width of 0 tells document_view that none was given; read_count never yields 0, so the two
  // cases cannot be confused.
  long width = 0, repeat = 1;
  if (has_width && !read_count(width_text, gfx::limits::kMaxSurfaceSide, &width))
    return bad_arguments("--width takes a whole number of pixels");
  if (has_repeat && !read_count(repeat_text, 100000, &repeat)) return bad_arguments("--repeat takes a positive count");

  std::string text;
  if (!velotool::read_file(files[0], &text)) return 1;
  const svgscene::ParseResult parsed = svgscene::parse(text);
  const svgscene::Node* svg = svgscene::findSvgRoot(parsed.root);
  if (!svg) return refuse("no svg element in " + files[0]);
  svgscene::DocumentView view;
  if (!svgscene::document_view(*svg, scale, int(width), gfx::limits::kMaxSurfaceSide, view))
    return refuse("the drawing's size cannot be made into a raster image");

  std::string error;
  auto surface = gfx::RasterSurface::make(view.width, view.height, &error);
  if (!surface) return refuse("cannot make a " + std::to_string(view.width) + "x" + std::to_string(view.height) +
                              " image: " + error);
  // One renderer serves every repeat, so anything it keeps from one draw is there for the next;
  // the "built" counts are reported draw by draw.
  svgscene::SceneRenderer renderer(parsed.root);
  const std::filesystem::path in_path(files[0]);
  // Without --base, "art/a.svg" gives "art", while a bare "a.svg" has no parent path and gives the
  // current folder.
  renderer.base_dir = has_base ? base_dir : in_path.has_parent_path() ? in_path.parent_path().string() : ".";
  renderer.pixel_size = view.pixel_size;
  gfx::Canvas& canvas = surface->canvas();
  velowin::JsonValue draws = velowin::JsonValue::array();
  svgscene::DrawStats stats;
  for (long i = 0; i < repeat; ++i) {
    // Each pass starts from transparent pixels and the same matrix; otherwise translucent shapes
    // would build up over the repeats. Both steps stay outside the timed span.
    canvas.clear(gfx::Color4f{0, 0, 0, 0});
    canvas.set_matrix(view.matrix);
    const auto start = std::chrono::steady_clock::now();
    // Overwritten on each pass, so the "stats" printed at the end are those of the last draw.
    stats = renderer.draw(&canvas, view.area);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    velowin::JsonValue draw = velowin::JsonValue::object();
    // Rounded to thousandths of a millisecond: 1.23456 becomes 1235 / 1000 = 1.235.
    velowin::json_set_member(draw, "ms", std::round(ms * 1000) / 1000);
    velowin::JsonValue built = velowin::JsonValue::object();
    velowin::json_set_member(built, "paths", renderer.built.paths);
    velowin::json_set_member(built, "bounds", renderer.built.bounds);
    velowin::json_set_member(built, "texts", renderer.built.texts);
    velowin::json_set_member(built, "shaped", renderer.built.shaped);
    velowin::json_set_member(built, "images", renderer.built.images);
    velowin::json_set_member(built, "meshes", renderer.built.meshes);
    velowin::json_set_member(draw, "built", std::move(built));
    draws.items.push_back(std::move(draw));
  }
  bool cairo_ok = surface->cairo_ok();

  std::string png;
  if (!gfx::encode_png(*surface, &png, &error)) return refuse("cannot encode the image: " + error);
  // The PNG is in place before the PDF is begun, so a failure in the PDF leaves the new PNG behind
  // although the command returns 1.
  if (!velo::write_file_atomically(out_png, png, &error)) return refuse(error);

  if (has_pdf) {
    std::string bytes;
    bool healthy = true;
    if (!svgscene::document_pdf(parsed.root, *svg, renderer.base_dir, view.pixel_size * view.scale, &bytes, &error,
                                &healthy))
      return refuse(error);
    // One flag covers both outputs: it is true only if the surface and the PDF were both sound. A
    // false value is only reported in the JSON and does not change the exit code.
    cairo_ok = cairo_ok && healthy;
    if (!velo::write_file_atomically(out_pdf, bytes, &error)) return refuse(error);
  }

  velowin::JsonValue out = velowin::JsonValue::object();
  velowin::json_set_member(out, "width", view.width);
  velowin::json_set_member(out, "height", view.height);
  velowin::json_set_member(out, "stats", velotool::draw_stats_json(stats));
  velowin::json_set_member(out, "draws", std::move(draws));
  velowin::json_set_member(out, "cairo_ok", cairo_ok);
  std::printf("%s\n", velowin::json_dump(out).c_str());
  return 0;
}

// Many draws in one process, so that a caller drawing hundreds of files starts the program (and
// its fonts) once.
int draw_batch(const std::string& list_path) {
  std::string list;
  if (!velotool::read_file(list_path, &list)) return 1;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find('\n', start);
    // The last line may lack its newline; it then ends with the text.
    if (end == std::string::npos) end = list.size();
    std::vector<std::string> args;
    // Running while `at <= end` keeps empty fields, also one after a trailing tab. For "a\tb" with
    // end 3, the fields start at 0 and 2, then `at` becomes 4 and the loop stops. An empty line
    // yields a single empty argument, which is what the test below skips.
    for (size_t at = start; at <= end;) {
      size_t tab = list.find('\t', at);
      if (tab == std::string::npos || tab > end) tab = end;
      args.push_back(list.substr(at, tab - at));
      at = tab + 1;
    }
    start = end + 1;
    if (args.size() == 1 && args[0].empty()) continue;
    const int code = draw_once(args);
    // A failed draw does not stop the batch or change its exit code, which is 1 only when the list
    // cannot be read. Skipped blank lines print nothing, so output lines follow the order of the
    // list's other lines.
    if (code != 0) std::printf("{\"exit\":%d}\n", code);
    // Stdout is usually block-buffered when it goes to a pipe; flushing lets a caller read each
    // result as soon as its draw ends.
    std::fflush(stdout);
  }
  return 0;
}

int run_scene_render(const std::vector<std::string>& args) {
  std::string list;
  if (velotool::take_option(args, "--batch", &list)) {
    // The two arguments are the option and its value. Lines of the list go straight to draw_once,
    // so a list cannot start another batch.
    if (args.size() != 2 || list.empty()) return bad_arguments("--batch takes a list file and nothing else");
    return draw_batch(list);
  }
  return draw_once(args);
}

}  // namespace

VELOTOOL_COMMAND("scene-render", kSceneRenderUsage, run_scene_render);
