// Edit steps of page objects: {"op":"delete","oid":ID}, {"op":"duplicate","oid":ID} (the entry
// gets "new_oid") and {"op":"reorder","oid":ID,"anchor":ID,"place":"above"|"below"}. An object id
// is the page key and index that velotool project wrote ("p0/12"): its page is the record the key
// names; "@k" stands for the "new_oid" of step k of the script (a duplicate's copy). Refusals
// carry the edit's refusal name as "code".
#include <charconv>
#include <string>

#include "edit/objects/arrange.h"
#include "tools/velotool/edit_steps.h"

namespace velotool {
namespace {

using velowin::JsonValue;

// The page record an object id's key names ("p<record>/<index>"); -1 when the id has no key.
int page_of_oid(const std::string& oid) {
  const size_t slash = oid.find('/');
  if (oid.size() < 2 || oid[0] != 'p' || slash == std::string::npos || slash < 2) return -1;
  int page = -1;
  const auto [end, ec] = std::from_chars(oid.data() + 1, oid.data() + slash, page);
  if (ec != std::errc() || end != oid.data() + slash || page < 0) return -1;
  return page;
}

// The member `key` as an object id, "@k" resolved.
bool need_id(EditSession& s, const JsonValue& step, const char* key, std::string* oid, StepResult& result) {
  if (!need_string(step, key, oid, result)) return false;
  if (oid->empty() || (*oid)[0] != '@') return true;
  const JsonValue* entry = step_reference(s, *oid);
  if (entry && step_string(*entry, "new_oid", oid)) return true;
  result.refuse("bad-step", std::string("\"") + key + "\" names no earlier step that made an object");
  return false;
}

// The member `key` as an object id and the page its key names.
bool need_oid(EditSession& s, const JsonValue& step, const char* key, std::string* oid, int* page,
              StepResult& result) {
  if (!need_id(s, step, key, oid, result)) return false;
  *page = page_of_oid(*oid);
  if (*page >= 0) return true;
  result.refuse("bad-step", std::string("\"") + key + "\" is not an object id (p<page>/<index>)");
  return false;
}

void report(const pdfw::WbResult& r, StepResult& result) {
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
  if (need_oid(s, step, "oid", &oid, &page, result)) report(pdfw::delete_object(s.doc(), page, oid), result);
}

void duplicate_step(EditSession& s, const JsonValue& step, StepResult& result) {
  std::string oid;
  int page = -1;
  if (need_oid(s, step, "oid", &oid, &page, result)) report(pdfw::duplicate_object(s.doc(), page, oid), result);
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
  report(pdfw::reorder_object(s.doc(), page, oid, anchor, z), result);
}

}  // namespace

VELOTOOL_STEP("delete", delete_step);
VELOTOOL_STEP("duplicate", duplicate_step);
VELOTOOL_STEP("reorder", reorder_step);

}  // namespace velotool
