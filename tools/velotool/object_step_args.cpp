/*
 * Resolves the object ids that edit steps name and turns the outcome of an edit into the step's
 * answer. An id is read as a string, swapped for an earlier step's "new_oid" when it starts with
 * "@", and then split for its page. A check that fails refuses the step itself and returns false,
 * so a caller only has to return. The report functions write either a refusal or a label with its
 * extra members.
 */
#include "tools/velotool/object_step_args.h"

#include <charconv>

namespace velotool {

int page_of_oid(const std::string& oid) {
  const size_t slash = oid.find('/');
  // A slash before position 2 leaves no room for a digit, as in "p/3".
  if (oid.size() < 2 || oid[0] != 'p' || slash == std::string::npos || slash < 2) return -1;
  int page = -1;
  const auto [end, ec] = std::from_chars(oid.data() + 1, oid.data() + slash, page);
  // The number must fill the whole space up to the slash: "p12/3" gives 12, while "p1x/3" stops at
  // the x and "p-1/3" comes out negative, and both give -1.
  if (ec != std::errc() || end != oid.data() + slash || page < 0) return -1;
  return page;
}

bool need_id(EditSession& s, const velowin::JsonValue& step, const char* key, std::string* oid, StepResult& result) {
  if (!need_string(step, key, oid, result)) return false;
  // An empty id passes here unchanged; need_oid refuses it, because page_of_oid answers -1.
  if (oid->empty() || (*oid)[0] != '@') return true;
  const velowin::JsonValue* entry = step_reference(s, *oid);
  if (entry && step_string(*entry, "new_oid", oid)) return true;
  result.refuse("bad-step", std::string("\"") + key + "\" names no earlier step that made an object");
  return false;
}

bool need_oid(EditSession& s, const velowin::JsonValue& step, const char* key, std::string* oid, int* page,
              StepResult& result) {
  if (!need_id(s, step, key, oid, result)) return false;
  *page = page_of_oid(*oid);
  if (*page >= 0) return true;
  result.refuse("bad-step", std::string("\"") + key + "\" is not an object id (p<page>/<index>)");
  return false;
}

velowin::JsonValue hit_json(const pdfm::ObjectHit& hit) {
  velowin::JsonValue v = velowin::JsonValue::object();
  auto box = [](double x, double y, double w, double h) {
    velowin::JsonValue a = velowin::JsonValue::array();
    for (double d : {x, y, w, h}) a.items.emplace_back(d);
    return a;
  };
  velowin::json_set_member(v, "oid", hit.oid);
  velowin::json_set_member(v, "kind", hit.kind);
  velowin::json_set_member(v, "ordinal", hit.ordinal);
  velowin::json_set_member(v, "index", hit.index);
  velowin::json_set_member(v, "bounds", box(hit.x, hit.y, hit.w, hit.h));
  velowin::json_set_member(v, "hit", box(hit.hit_x, hit.hit_y, hit.hit_w, hit.hit_h));
  velowin::json_set_member(v, "clipped", hit.clipped);
  velowin::json_set_member(v, "resizable", hit.resizable);
  velowin::json_set_member(v, "can_forward", hit.can_forward);
  velowin::json_set_member(v, "can_backward", hit.can_backward);
  return v;
}

void report_edit(const pdfw::WbResult& r, StepResult& result) {
  if (!r.ok) {
    result.refuse(pdfw::refusal_name(r.code), r.message);
    return;
  }
  result.label = r.label;
  if (r.state_edit) result.set("state_edit", r.state_edit);
}

void report_command(const pdfm::ObjectCommandResult& r, StepResult& result) {
  if (!r.ok) {
    std::string code = "refused";
    // Tries the refusal numbers 1 to 23 as prefixes of the message. A name numbered higher is not
    // recognised until this bound is raised, and when two names fit, the later one wins.
    for (int32_t c = 1; c <= 23; ++c) {
      const std::string name = pdfw::refusal_name(static_cast<pdfw::Refusal>(c));
      if (r.message.compare(0, name.size(), name) == 0) code = name;
    }
    result.refuse(code, r.message);
    return;
  }
  result.label = r.label;
  if (r.has_hit) result.set("hit", hit_json(r.hit));
}

}  // namespace velotool
