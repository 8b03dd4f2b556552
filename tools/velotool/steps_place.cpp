// Edit steps that place a file on a page:
//   {"op":"place-image","page":N,"file":"x.png","x":..,"y":..,"w":..,"h":..,"after":ID}
//   {"op":"place-pdf","page":N,"file":"g.pdf","x":..,"y":..,"w":..,"h":..,"after":ID,"at_start":false}
// The file holds PNG or JPEG bytes (place-image) or a PDF whose first page is placed; relative
// names resolve against the script's folder. The rectangle is in the page's PDF user space, from
// its lower-left corner. "after" (optional) is the object id the new object is drawn after, or
// "@k" for the object step k made. The entry gets "new_oid".
#include <string>

#include "edit/objects/place_image.h"
#include "edit/objects/place_vector.h"
#include "tools/velotool/edit_steps.h"

namespace velotool {
namespace {

using velowin::JsonValue;

// What both steps read: page, file bytes, rectangle and anchor.
struct Placement {
  int page = -1;
  std::string bytes;
  double x = 0, y = 0, w = 0, h = 0;
  std::string after;
};

bool read_placement(EditSession& s, const JsonValue& step, Placement* p, StepResult& result) {
  std::string file;
  p->page = need_page(s, step, "page", result);
  if (p->page < 0 || !need_string(step, "file", &file, result) || !need_number(step, "x", &p->x, result) ||
      !need_number(step, "y", &p->y, result) || !need_number(step, "w", &p->w, result) ||
      !need_number(step, "h", &p->h, result))
    return false;
  if (step_string(step, "after", &p->after) && !p->after.empty() && p->after[0] == '@') {
    const JsonValue* entry = step_reference(s, p->after);
    if (!entry || !step_string(*entry, "new_oid", &p->after)) {
      result.refuse("bad-step", "\"after\" names no earlier step that made an object");
      return false;
    }
  }
  if (!read_file(step_path(s, file), &p->bytes)) {
    result.refuse("bad-step", "cannot read " + file);
    return false;
  }
  return true;
}

// The placement's spec with what the step gave.
template <typename Spec>
Spec spec_of(Placement&& p) {
  Spec spec;
  spec.bytes = std::move(p.bytes);
  spec.x = p.x;
  spec.y = p.y;
  spec.w = p.w;
  spec.h = p.h;
  spec.after_oid = std::move(p.after);
  return spec;
}

void report_placement(const pdfw::WbResult& r, StepResult& result) {
  if (!r.ok) {
    result.refuse(pdfw::refusal_name(r.code), r.message);
    return;
  }
  result.label = r.label;
  result.set("new_oid", r.new_oid);
}

void place_image_step(EditSession& s, const JsonValue& step, StepResult& result) {
  Placement p;
  if (!read_placement(s, step, &p, result)) return;
  const int page = p.page;
  report_placement(pdfw::insert_image_object(s.doc(), page, spec_of<pdfw::InsertImageSpec>(std::move(p))), result);
}

void place_pdf_step(EditSession& s, const JsonValue& step, StepResult& result) {
  Placement p;
  if (!read_placement(s, step, &p, result)) return;
  const int page = p.page;
  pdfw::InsertVectorSpec spec = spec_of<pdfw::InsertVectorSpec>(std::move(p));
  step_bool(step, "at_start", &spec.at_start);
  report_placement(pdfw::insert_vector_object(s.doc(), page, spec), result);
}

}  // namespace

VELOTOOL_STEP("place-image", place_image_step);
VELOTOOL_STEP("place-pdf", place_pdf_step);

}  // namespace velotool
