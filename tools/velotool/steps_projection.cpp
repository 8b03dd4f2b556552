// Edit step of the projection: {"op":"bake","oid":ID,"scale":S} draws the picture a baked
// object or annotation of the session's document resolves to, through the renderer's cache, as
// the scene would ask for it between edits. The entry gets "box", "scale", "pixels" and
// "digest" (FNV-1a of the pixels in hexadecimal), so a script can tell pictures apart.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "projection/page_surface.h"
#include "tools/velotool/edit_steps.h"

namespace velotool {
namespace {

using velowin::JsonValue;

std::string digest(const gfx::ImagePtr& image) {
  uint64_t h = 1469598103934665603ull;
  for (std::uint8_t b : image->read_rgba()) h = (h ^ b) * 1099511628211ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

void bake_step(EditSession& s, const JsonValue& step, StepResult& result) {
  // One cache for the whole script: a picture drawn before an edit must not come back after it.
  static pdfp::PictureCache cache;
  std::string oid;
  double scale = 1;
  if (!need_string(step, "oid", &oid, result)) return;
  if (velowin::json_find_member(step, "scale") && (!step_number(step, "scale", &scale) || !(scale > 0))) {
    result.refuse("bad-step", "the step needs \"scale\" as a number above 0");
    return;
  }
  const pdfp::BakedPicture picture = cache.get(s.doc(), oid, scale);
  if (!picture.image) {
    result.refuse("no-picture", "no picture for '" + oid + "'");
    return;
  }
  JsonValue box = JsonValue::array();
  for (double v : {picture.box.x, picture.box.y, picture.box.width, picture.box.height}) box.items.push_back(v);
  JsonValue pixels = JsonValue::array();
  pixels.items.push_back(picture.image->width());
  pixels.items.push_back(picture.image->height());
  result.set("box", std::move(box));
  result.set("scale", picture.scale);
  result.set("pixels", std::move(pixels));
  result.set("digest", digest(picture.image));
}

}  // namespace

VELOTOOL_STEP("bake", bake_step);

}  // namespace velotool
