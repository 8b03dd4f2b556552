// Edit step of the scene write-back: {"op":"scene","label":L,"changes":[...]} projects the
// document (the pages the changes name in full, the rest as placeholders), parses it into a scene
// with a write-back attached, records the changes as one scene transaction and commits it. The
// entry reports the write-back's outcome: ok, the refusal message, the label of the journal
// step the gesture made, and "commit_ms", the time from the commit to the page's new scene.
//
// Changes (object ids as velotool project writes them; pages count from 1):
//   {"set":OID,"attr":NAME,"value":V}        V a string, or null to remove the attribute
//   {"remove":OID} | {"remove":{"parent":OID}}  the object's element, or the element holding it
//   {"copy":OID,"transform":T,"page":N}      a copy right after the element, or at the end of
//                                            page N's group; T (optional) replaces its transform
//   {"move":OID,"index":K}                   the element to position K among its parent's children
//   {"place":N,"file":F,"x":..,"y":..,"width":..,"height":..}  a PNG, JPEG or PDF file as an
//                                            image of page N's group (page space)
//
// {"op":"layers","oids":[OID...],"to":"front|forward|backward|back"} restacks the elements of the
// objects in the scene as the editor's layer commands do, called as the facade calls them: with
// the document mutex held (released while the scene commits).
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "edit/objects/layers.h"
#include "projection/proxy.h"
#include "writeback/writeback.h"
#include "scene/model/parser.h"
#include "tools/velotool/edit_steps.h"

namespace velotool {
namespace {

using velowin::JsonValue;

// A document scene with its write-back, as the facade holds one.
struct SceneSession {
  std::unique_ptr<svgscene::Scene> scene;
  std::unique_ptr<pdfp::ProxyWriteBack> wb;
  bool refused = false;
  std::string message;
  std::unordered_map<std::string, uint64_t> node_of_oid;  // the first element carrying each id
};

// The element of an object id (a gesture of many changes looks up many).
const svgscene::Node* object_node(const SceneSession& session, const std::string& oid) {
  const auto it = session.node_of_oid.find(oid);
  return it == session.node_of_oid.end() ? nullptr : svgscene::find_node(session.scene->root, it->second);
}

uint64_t page_group(const svgscene::Scene& scene, int page) {
  std::vector<const svgscene::Node*> groups;
  pdfp::collect_page_groups(scene.root, groups);
  for (const svgscene::Node* g : groups)
    if (svgscene::attr_value(*g, "data-pdf-page") == "p" + std::to_string(page)) return g->id;
  return 0;
}

// The page index a scene id names: the page group "p3" or an element "p3/12"; -1 for any other.
int page_of_scene_id(const std::string& oid) {
  if (oid.size() < 2 || oid[0] != 'p') return -1;
  int page = 0;
  size_t i = 1;
  for (; i < oid.size() && oid[i] >= '0' && oid[i] <= '9'; ++i) {
    page = page * 10 + (oid[i] - '0');
    if (page > 1000000) return -1;
  }
  return i > 1 ? page : -1;
}

// Opens the scene of the session's document with the given pages resident.
SceneSession open_scene(EditSession& s, const std::set<int32_t>& pages) {
  SceneSession out;
  std::string svg;
  {
    std::lock_guard<std::mutex> held(s.document->mutex());
    pdfp::project_document(&svg, s.doc(), s.document->token(), &pages, 0, pdfp::kLayoutDefaultParam);
  }
  out.scene = std::make_unique<svgscene::Scene>(svgscene::parse(svg));
  out.wb = std::make_unique<pdfp::ProxyWriteBack>(&s.doc(), out.scene.get(), s.document->token(), &s.document->mutex());
  out.wb->resident_pages = [pages] { return pages; };
  std::vector<const svgscene::Node*> groups, objects;
  pdfp::collect_page_groups(out.scene->root, groups);
  for (const svgscene::Node* g : groups) pdfp::collect_object_nodes(*g, objects);
  for (const svgscene::Node* o : objects) out.node_of_oid.emplace(svgscene::attr_value(*o, "data-pdf-oid"), o->id);
  return out;
}

void attach_outcome(SceneSession& session) {
  SceneSession* self = &session;
  session.wb->on_changed = [self](const std::string&, bool refused, const std::string& message) {
    self->refused = refused;
    self->message = message;
  };
}

void report_writeback(SceneSession& session, bool committed, StepResult& result) {
  if (!committed) {
    result.refuse("no-change", "the changes left the scene as it was");
    return;
  }
  if (session.refused) {
    result.refuse("write-back-refused", session.message);
    return;
  }
  result.label = session.wb->last_label;
}

bool page_number(EditSession& s, const JsonValue& change, const char* key, int* page, StepResult& result) {
  int64_t n = 0;
  *page = step_int(change, key, &n) ? record_of_page(s.doc(), n) : -1;
  if (*page < 0) result.refuse("bad-step", std::string("\"") + key + "\" must be a page of the document, counted from 1");
  return *page >= 0;
}

// Records one change; false (with the refusal) for a change that cannot be read.
bool record_change(EditSession& s, SceneSession& session, svgscene::SceneTransaction& tx, const JsonValue& change,
                   StepResult& result) {
  svgscene::Scene& scene = *session.scene;
  auto need_object = [&](const std::string& oid) -> const svgscene::Node* {
    const svgscene::Node* n = object_node(session, oid);
    if (!n) result.refuse("no-object", "no scene element carries '" + oid + "'");
    return n;
  };
  std::string oid;
  if (step_string(change, "set", &oid)) {
    std::string attr;
    const JsonValue* value = velowin::json_find_member(change, "value");
    if (!step_string(change, "attr", &attr) || !value || (value->type != JsonValue::kString && value->type != JsonValue::kNull)) {
      result.refuse("bad-step", "a \"set\" change needs \"attr\" and \"value\" (a string or null)");
      return false;
    }
    const svgscene::Node* n = need_object(oid);
    if (!n) return false;
    tx.set_attr(n->id, attr, value->type == JsonValue::kString ? std::optional<std::string>(value->text) : std::nullopt);
    return true;
  }
  if (const JsonValue* remove = velowin::json_find_member(change, "remove")) {
    std::string parent_of;
    if (remove->type == JsonValue::kString) {
      const svgscene::Node* n = need_object(remove->text);
      if (!n) return false;
      tx.remove_node(n->id);
      return true;
    }
    if (remove->type == JsonValue::kObject && step_string(*remove, "parent", &parent_of)) {
      const svgscene::Node* n = need_object(parent_of);
      if (!n) return false;
      svgscene::Node* parent = nullptr;
      size_t index = 0;
      if (!svgscene::find_parent(scene.root, n->id, parent, index)) return false;
      tx.remove_node(parent->id);
      return true;
    }
    result.refuse("bad-step", "\"remove\" takes an object id or {\"parent\": id}");
    return false;
  }
  if (step_string(change, "copy", &oid)) {
    const svgscene::Node* n = need_object(oid);
    if (!n) return false;
    svgscene::Node copy = *n;
    svgscene::reset_ids(copy);
    std::string transform;
    if (step_string(change, "transform", &transform)) {
      svgscene::Attr* found = nullptr;
      for (svgscene::Attr& a : copy.attrs)
        if (svgscene::local_name(a.qname) == "transform") found = &a;
      if (!found) {
        copy.attrs.emplace_back();
        found = &copy.attrs.back();
        found->space = " ";
        found->qname = "transform";
        found->quote = '"';
      }
      found->has_value = true;
      found->value = transform;
      found->dirty = true;
    }
    if (velowin::json_find_member(change, "page")) {
      int page = -1;
      if (!page_number(s, change, "page", &page, result)) return false;
      const uint64_t group = page_group(scene, page);
      if (!group) {
        result.refuse("no-page", "page " + std::to_string(page + 1) + " has no group in the scene");
        return false;
      }
      tx.insert_node(group, svgscene::find_node(scene.root, group)->children.size(), std::move(copy));
      return true;
    }
    svgscene::Node* parent = nullptr;
    size_t index = 0;
    if (!svgscene::find_parent(scene.root, n->id, parent, index)) return false;
    tx.insert_node(parent->id, index + 1, std::move(copy));
    return true;
  }
  if (step_string(change, "move", &oid)) {
    int64_t index = 0;
    if (!step_int(change, "index", &index) || index < 0) {
      result.refuse("bad-step", "a \"move\" change needs \"index\" (0 or more)");
      return false;
    }
    const svgscene::Node* n = need_object(oid);
    if (!n) return false;
    svgscene::Node* parent = nullptr;
    size_t at = 0;
    if (!svgscene::find_parent(scene.root, n->id, parent, at)) return false;
    tx.move_node(n->id, parent->id, static_cast<size_t>(index));
    return true;
  }
  if (velowin::json_find_member(change, "place")) {
    int page = -1;
    if (!page_number(s, change, "place", &page, result)) return false;
    std::string file;
    double box[4];
    const char* keys[4] = {"x", "y", "width", "height"};
    if (!step_string(change, "file", &file)) {
      result.refuse("bad-step", "a \"place\" change needs \"file\"");
      return false;
    }
    for (int k = 0; k < 4; ++k)
      if (!step_number(change, keys[k], &box[k])) {
        result.refuse("bad-step", std::string("a \"place\" change needs \"") + keys[k] + "\"");
        return false;
      }
    std::string bytes;
    if (!read_file(step_path(s, file), &bytes) || bytes.empty()) {
      result.refuse("bad-step", "cannot read '" + file + "'");
      return false;
    }
    const std::string mime = bytes.rfind("\x89PNG", 0) == 0 ? "image/png"
                             : bytes.rfind("\xFF\xD8", 0) == 0 ? "image/jpeg"
                             : bytes.rfind("%PDF", 0) == 0   ? "application/pdf"
                                                            : "application/octet-stream";
    svgscene::Node image;
    image.name = "image";
    image.tag = svgscene::TagCode::image;
    image.self_closing = true;
    auto add = [&](const char* name, std::string value) {
      svgscene::Attr a;
      a.space = " ";
      a.qname = name;
      a.has_value = true;
      a.quote = '"';
      a.value = std::move(value);
      a.dirty = true;
      image.attrs.push_back(std::move(a));
    };
    for (int k = 0; k < 4; ++k) add(keys[k], velowin::json_format_number(box[k]));
    add("href", "data:" + mime + ";base64," + velowin::base64_encode(bytes));
    const uint64_t group = page_group(scene, page);
    if (!group) {
      result.refuse("no-page", "the page has no group in the scene");
      return false;
    }
    tx.insert_node(group, svgscene::find_node(scene.root, group)->children.size(), std::move(image));
    return true;
  }
  result.refuse("bad-step", "a change is one of set, remove, copy, move or place");
  return false;
}

void scene_step(EditSession& s, const JsonValue& step, StepResult& result) {
  const JsonValue* changes = velowin::json_find_member(step, "changes");
  if (!changes || changes->type != JsonValue::kArray || changes->items.empty()) {
    result.refuse("bad-step", "the step needs \"changes\", a list of scene changes");
    return;
  }
  std::string label;
  step_string(step, "label", &label);
  // The pages the changes name are resident; every other page is a placeholder.
  std::set<int32_t> pages;
  for (const JsonValue& c : changes->items) {
    for (const char* key : {"set", "remove", "copy", "move"}) {
      std::string oid;
      if (step_string(c, key, &oid) && page_of_scene_id(oid) >= 0) pages.insert(page_of_scene_id(oid));
    }
    if (const JsonValue* remove = velowin::json_find_member(c, "remove")) {
      std::string oid;
      if (step_string(*remove, "parent", &oid) && page_of_scene_id(oid) >= 0) pages.insert(page_of_scene_id(oid));
    }
    for (const char* key : {"page", "place"}) {
      int64_t n = 0;
      if (step_int(c, key, &n) && record_of_page(s.doc(), n) >= 0) pages.insert(record_of_page(s.doc(), n));
    }
  }
  SceneSession session = open_scene(s, pages);
  attach_outcome(session);
  svgscene::SceneTransaction tx = session.scene->begin_change(label);
  for (const JsonValue& c : changes->items)
    if (!record_change(s, session, tx, c, result)) return;  // the open transaction is dropped
  const bool committed = !tx.set.changes.empty();
  const auto start = std::chrono::steady_clock::now();
  session.scene->commit_change(tx);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  report_writeback(session, committed, result);
  result.set("commit_ms", took.count());
}

void layers_step(EditSession& s, const JsonValue& step, StepResult& result) {
  const JsonValue* oids = velowin::json_find_member(step, "oids");
  std::string to;
  if (!oids || oids->type != JsonValue::kArray || oids->items.empty() || !step_string(step, "to", &to)) {
    result.refuse("bad-step", "the step needs \"oids\", a list of object ids, and \"to\"");
    return;
  }
  std::set<int32_t> pages;
  for (const JsonValue& o : oids->items) {
    if (o.type != JsonValue::kString) {
      result.refuse("bad-step", "\"oids\" holds object ids");
      return;
    }
    if (page_of_scene_id(o.text) >= 0) pages.insert(page_of_scene_id(o.text));
  }
  using Command = bool (*)(svgscene::Scene&, const std::vector<uint64_t>&, std::unique_lock<std::mutex>*);
  Command command = to == "front"      ? pdfw::layers_move_to_top
                    : to == "forward"  ? pdfw::layers_move_up
                    : to == "backward" ? pdfw::layers_move_down
                    : to == "back"     ? pdfw::layers_send_to_back
                                       : nullptr;
  if (!command) {
    result.refuse("bad-step", "\"to\" is front, forward, backward or back");
    return;
  }
  SceneSession session = open_scene(s, pages);
  attach_outcome(session);
  std::vector<uint64_t> ids;
  for (const JsonValue& o : oids->items) {
    const svgscene::Node* n = object_node(session, o.text);
    if (!n) {
      result.refuse("no-object", "no scene element carries '" + o.text + "'");
      return;
    }
    ids.push_back(n->id);
  }
  std::unique_lock<std::mutex> held(s.document->mutex());
  const bool moved = command(*session.scene, ids, &held);
  held.unlock();
  report_writeback(session, moved, result);
}

}  // namespace

VELOTOOL_STEP("scene", scene_step);
VELOTOOL_STEP("layers", layers_step);

}  // namespace velotool
