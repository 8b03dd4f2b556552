// Edit steps of page objects: {"op":"delete","oid":ID}, {"op":"duplicate","oid":ID} (the entry
// gets "new_oid"; with "dx","dy" in page space the copy is also moved in the same step, and the
// entry gets its "hit") and {"op":"reorder","oid":ID,"anchor":ID,"place":"above"|"below"}. An object id
// is the page key and index that velotool project wrote ("p0/12"): its page is the record the key
// names; "@k" stands for the "new_oid" of step k of the script (a duplicate's copy). Refusals
// carry the edit's refusal name as "code".
#include <string>

#include "edit/objects/arrange.h"
#include "edit/objects/object_commands.h"
#include "tools/velotool/edit_steps.h"
#include "tools/velotool/object_step_args.h"

namespace velotool {
namespace {

using velowin::JsonValue;

void report_object_edit(const pdfw::WbResult& r, StepResult& result) {
  if (!r.ok) {
    result.refuse(pdfw::refusal_name(r.code), r.message);
    return;
  }
  result.label = r.label;
  if (!r.new_oid.empty()) result.set("new_oid", r.new_oid);
}

void delete_step(EditSession& s, const JsonValue& step, StepResult& result) {
  std::string oid;
  int page = -1;
  if (need_oid(s, step, "oid", &oid, &page, result)) report_object_edit(pdfw::delete_object(s.doc(), page, oid), result);
}

void duplicate_step(EditSession& s, const JsonValue& step, StepResult& result) {
  std::string oid;
  int page = -1;
  if (!need_oid(s, step, "oid", &oid, &page, result)) return;
  double dx = 0, dy = 0;
  const bool offset = step_number(step, "dx", &dx) | step_number(step, "dy", &dy);
  if (!offset) {
    report_object_edit(pdfw::duplicate_object(s.doc(), page, oid), result);
    return;
  }
  // With an offset (page space) the copy is moved in the same step; its hit names it.
  int32_t ordinal = -1;
  for (const pdfm::ObjectHit& h : pdfw::list_object_hits(s.doc(), page))
    if (h.oid == oid) ordinal = h.ordinal;
  const pdfm::ObjectCommandResult r = pdfw::duplicate_object_command(s.doc(), page, oid, ordinal, dx, dy);
  report_command(r, result);
  if (r.ok && r.has_hit) result.set("new_oid", r.hit.oid);
}

void reorder_step(EditSession& s, const JsonValue& step, StepResult& result) {
  std::string oid, anchor, place;
  int page = -1;
  if (!need_oid(s, step, "oid", &oid, &page, result) || !need_id(s, step, "anchor", &anchor, result) ||
      !need_string(step, "place", &place, result))
    return;
  if (place != "above" && place != "below") {
    result.refuse("bad-step", "\"place\" must be \"above\" or \"below\"");
    return;
  }
  const pdfw::ZPlace z = place == "below" ? pdfw::ZPlace::Below : pdfw::ZPlace::Above;
  report_object_edit(pdfw::reorder_object(s.doc(), page, oid, anchor, z), result);
}

}  // namespace

VELOTOOL_STEP("delete", delete_step);
VELOTOOL_STEP("duplicate", duplicate_step);
VELOTOOL_STEP("reorder", reorder_step);

}  // namespace velotool
