// SVG artwork through the scene parser and renderer, and the assets folder.
#include "app/palettes/svg_image.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/gfx/surface.h"
#include "scene/model/parser.h"
#include "scene/render/renderer.h"

namespace veloui {

namespace {

namespace fs = std::filesystem;

// The first element in document order whose local name is "svg".
const svgscene::Node* first_svg(const svgscene::Node& root) {
  // An explicit stack replaces recursion, so deep nesting does not use up the call stack. The
  // returned pointer points into the caller's tree and is valid only while that tree lives.
  std::vector<const svgscene::Node*> stack{&root};
  while (!stack.empty()) {
    const svgscene::Node* n = stack.back();
    stack.pop_back();
    if (n->is_element() && svgscene::local_name(n->name) == "svg") return n;
    // Children are pushed last to first so that the first child is popped next, and its whole
    // subtree is searched before its siblings.
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(&*it);
  }
  return nullptr;
}

// The longest leading number of a token, as the C library's string-to-double reads it (a sign,
// digits, a fraction, an exponent); false when there is none or it is out of range.
bool leading_number(const std::string& token, double* out) {
  const char* begin = token.data();
  const char* end = token.data() + token.size();
  // from_chars takes no leading plus, so one is skipped here; the next line refuses a second, as
  // in "++5". Text after the number is ignored: "12px" reads as 12.
  if (begin < end && *begin == '+') ++begin;
  if (begin < end && *begin == '+') return false;
  const auto r = std::from_chars(begin, end, *out, std::chars_format::general);
  // from_chars also accepts "inf" and "nan", which the finite test turns away.
  return r.ec == std::errc() && std::isfinite(*out);
}

// Up to 8 numbers separated by runs of spaces and commas; false when a token is no number.
bool view_box_numbers(const std::string& text, std::vector<double>* values) {
  std::size_t i = 0;
  // Reading stops at 8 values, which is enough for the caller to see that there are not exactly
  // four. "0,0 200,100" gives 0, 0, 200 and 100.
  while (i < text.size() && values->size() < 8) {
    while (i < text.size() && (text[i] == ' ' || text[i] == ',')) ++i;
    if (i >= text.size()) break;
    std::size_t j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != ',') ++j;
    double v = 0;
    if (!leading_number(text.substr(i, j - i), &v)) return false;
    values->push_back(v);
    i = j;
  }
  return true;
}

bool is_directory(const std::string& path) {
  // The error_code overload reports failure instead of throwing, so a missing or unreadable path
  // is simply false.
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// Without the empty test, an empty folder would make the check look at "/toolbox" in the file
// system's root.
bool qualifies(const std::string& folder) { return !folder.empty() && is_directory(folder + "/toolbox"); }

}  // namespace

bool render_svg_to_image(const std::string& svg, int width, int height, gfx::ImagePtr* out) {
  if (svg.empty() || width <= 0 || height <= 0 || !out) return false;
  try {
    const svgscene::ParseResult parsed = svgscene::parse(svg);
    const svgscene::Node* root = first_svg(parsed.root);
    if (!root) return false;
    std::vector<double> box;
    if (!view_box_numbers(svgscene::attr_value(*root, "viewBox"), &box) || box.size() != 4) return false;
    const double min_x = box[0], min_y = box[1], vw = box[2], vh = box[3];
    // Refused before the scale is worked out, since both sizes are divisors below.
    if (!(vw > 0) || !(vh > 0)) return false;
    std::unique_ptr<gfx::RasterSurface> surface = gfx::RasterSurface::make(width, height);
    if (!surface) return false;
    gfx::Canvas& canvas = surface->canvas();
    // The smaller ratio makes the whole box fit. A 200 by 100 box in a 100 by 100 picture gives
    // min(0.5, 1) = 0.5, so it is drawn 100 by 50 and moved down by (100 - 50) / 2 = 25.
    const double s = std::min(width / vw, height / vh);
    // The transforms apply to a point in reverse order: the box's corner is moved to the origin,
    // then scaled, then centred. Swapping the calls would scale the centring offset too.
    canvas.translate((width - s * vw) / 2, (height - s * vh) / 2);
    canvas.scale(s, s);
    canvas.translate(-min_x, -min_y);
    canvas.clip_rect(gfx::Rect{min_x, min_y, min_x + vw, min_y + vh}, gfx::ClipOp::Intersect, false);
    svgscene::SceneRenderer renderer(parsed.root);
    // The size of one picture pixel in viewBox units: at a scale of 0.5 it is 2.
    renderer.pixel_size = s > 0 ? 1 / s : 1;
    renderer.draw(&canvas, svgscene::Rect{min_x, min_y, min_x + vw, min_y + vh});
    gfx::ImagePtr image = surface->snapshot();
    if (!image) return false;
    *out = std::move(image);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string find_assets_dir_beside(const std::string& executable_path) {
  const std::size_t cut = executable_path.find_last_of('/');
  const std::string folder = cut == std::string::npos ? std::string(".") : executable_path.substr(0, cut);
  // The order is the priority, and the first folder that qualifies wins.
  for (const char* tail : {"/assets", "/../win/assets", "/../../win/assets", "/win/assets"})
    if (qualifies(folder + tail)) return folder + tail;
  return {};
}

std::string find_assets_dir() {
  // A variable that is set but names no qualifying folder is passed over, and the search beside
  // the executable still runs.
  if (const char* v = std::getenv("VELO_ASSETS_DIR"); v && *v) {
    const std::string named(v, strnlen(v, 260));
    if (qualifies(named)) return named;
  }
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  // If the link cannot be read, the empty path makes the search start from ".", the working
  // directory.
  return find_assets_dir_beside(ec ? std::string() : self.string());
}

const std::string& assets_dir() {
  // A function-local static is initialised once even when threads race for it; later changes to
  // the environment variable have no effect here.
  static const std::string dir = find_assets_dir();
  return dir;
}

void ensure_png_codec() {}

}  // namespace veloui
