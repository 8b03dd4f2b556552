// What a committed scene gesture means for the PDF: the scene after the gesture is compared with
// the shadows of the scene before it, and every difference becomes a page-object edit or
// refuses the whole gesture.
#include <algorithm>
#include <cmath>
#include <utility>

#include "writeback/writeback.h"

namespace pdfp {
namespace {

// Sort key of placed images. Keys of object edits are negated object indexes, so this one puts
// placements after them; reorders still come later, since the sort in plan_edits tests the kind
// first.
constexpr double kPlacementKey = 1e18;

// An absent attribute reads as empty text; where absent and empty must differ, has_attr is asked
// as well.
std::string value_of(const NodeShadow& s, const std::string& name) {
  const auto it = s.attrs.find(name);
  return it == s.attrs.end() ? std::string() : it->second;
}

bool has_attr(const NodeShadow& s, const std::string& name) { return s.attrs.count(name) != 0; }

svgscene::Point map_point(const svgscene::Mat3& m, double x, double y) { return {m.map_x(x, y), m.map_y(x, y)}; }

// The refusal being built; the first one ends planning.
struct Planner {
  // Holds references to the write-back and its shadows, so a Planner must not outlive the call
  // that made it, and the shadows have to stay as they are while it runs.
  ProxyWriteBack& wb;
  const ShadowMap& old_map;
  // The scene after the gesture, as far as planning reads it: the touched elements and every
  // element above them, and the children of a parent once their order is asked about.
  ShadowMap now;
  // Parents whose children are already in `now`, so that each is snapshotted once.
  std::set<uint64_t> children_taken;
  std::map<std::string, uint64_t> node_of_oid_;  // see node_of_oid()
  bool oids_indexed = false;
  std::multimap<uint64_t, uint64_t> old_children;  // parent -> child, pre-gesture
  // Object ids that already have a Delete in the plan.
  std::set<std::string> deleted;
  EditPlan plan;
  std::string refusal;

  // Pre-gesture objects by id, made on first use.
  const std::map<std::string, uint64_t>& node_of_oid() {
    // When several nodes carry one oid, emplace keeps the first one met.
    if (!oids_indexed)
      for (const auto& [id, s] : old_map)
        if (!s.oid.empty()) node_of_oid_.emplace(s.oid, id);
    oids_indexed = true;
    return node_of_oid_;
  }

  void take_children(uint64_t parent) {
    if (!children_taken.insert(parent).second) return;
    if (const svgscene::Node* p = wb.scene->find(parent)) snapshot_children(now, *p);
  }

  // Keeps the first message and returns false, so that callers can write `return refuse(...)` and
  // pass the failure straight up.
  bool refuse(std::string message) {
    if (refusal.empty()) refusal = std::move(message);
    return false;
  }

  // Yields the page-to-scene matrix and its inverse. It records the refusal itself, so callers
  // only return false.
  bool page_inverse(int32_t page, svgscene::Mat3* p, svgscene::Mat3* inverse) {
    const auto it = wb.page_matrices.find(page);
    if (it == wb.page_matrices.end()) return refuse("page p" + std::to_string(page) + " published no pageM");
    if (!it->second.invert_absolute(inverse)) return refuse("pageM of p" + std::to_string(page) + " is singular");
    *p = it->second;
    return true;
  }

  bool add(PlannedEdit edit) {
    plan.edits.push_back(std::move(edit));
    return true;
  }

  // The page group (its data-pdf-page value) an element lies in, through the current shadows.
  std::string page_group_of(uint64_t id) {
    // Climbs parent links until a page group is met. The hop limit ends the walk even if the links
    // formed a loop; the result is then empty and matches no page.
    for (int hops = 0; id != 0 && hops < 64; ++hops) {
      const auto it = now.find(id);
      if (it == now.end()) break;
      if (value_of(it->second, "class") == "lumo-pdf-page") return value_of(it->second, "data-pdf-page");
      id = it->second.parent;
    }
    return {};
  }

  // Whether the element changed places among the siblings it had before the gesture and
  // still has: an index that shifted only because a sibling was added or removed is no move.
  bool rank_changed(uint64_t id, const NodeShadow& before) {
    // `now` otherwise holds just touched elements and those above them; without the remaining
    // siblings the ranks below would be counted over too few nodes.
    take_children(before.parent);
    // Position of the element among the siblings present under this parent in both maps, or -1.
    // With A, B, C and A deleted, B goes from index 1 to 0, but its rank among B and C is 0 both
    // times, so it has not moved.
    auto rank = [&](const ShadowMap& in, const ShadowMap& other) {
      std::vector<std::pair<int64_t, uint64_t>> siblings;
      for (const auto& [sid, s] : in)
        if (s.parent == before.parent) {
          const auto o = other.find(sid);
          if (o != other.end() && o->second.parent == before.parent) siblings.emplace_back(s.index, sid);
        }
      std::sort(siblings.begin(), siblings.end());
      for (size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].second == id) return static_cast<int64_t>(i);
      return int64_t{-1};
    };
    return rank(old_map, now) != rank(now, old_map);
  }

  bool place(uint64_t id, const NodeShadow& shadow);
  bool duplicate(uint64_t id, const NodeShadow& shadow);
  bool removed(uint64_t id, const NodeShadow& shadow);
  bool delete_object(const std::string& oid, const char* refusal_tail);
  bool changed(uint64_t id, const NodeShadow& before, const NodeShadow& after);
  bool paint(const std::string& x, const NodeShadow& after, std::set<std::string>& names, PlannedEdit base);
  bool moved(uint64_t id, const NodeShadow& before, const NodeShadow& after, PlannedEdit base);
};

// Plans a new node without an object id. Its x, y, width and height are scene coordinates, mapped
// back to page space to give the rectangle of the edit.
bool Planner::place(uint64_t id, const NodeShadow& shadow) {
  const svgscene::Node* node = wb.scene->find(id);
  if (!node || !node->is_element() || svgscene::local_name(node->name) != "image")
    return refuse("a new node was created that is not a placeable data: image — no PDF write-back");
  const auto parent = now.find(shadow.parent);
  if (parent == now.end() || value_of(parent->second, "class") != "lumo-pdf-page")
    return refuse("a placed image must be a direct child of a page group");
  int32_t page = -1;
  if (!parse_page_key(value_of(parent->second, "data-pdf-page"), &page)) return refuse("the place's page group names no page");
  // A transform on the node would not be reflected in the rectangle computed below, so it is
  // refused.
  if (!svgscene::attr_value(*node, "transform").empty())
    return refuse("a placed image node must carry no transform (the rect IS the geometry)");
  std::string mime, bytes;
  if (!parse_data_url(svgscene::href_of(*node), &mime, &bytes)) return refuse("placed image href is not a base64 data: URI");
  double x = 0, y = 0, w = 0, h = 0;
  if (!parse_plain_number(svgscene::attr_value(*node, "x"), &x) || !parse_plain_number(svgscene::attr_value(*node, "y"), &y) ||
      !parse_plain_number(svgscene::attr_value(*node, "width"), &w) ||
      !parse_plain_number(svgscene::attr_value(*node, "height"), &h) || !(w > 0) || !(h > 0))
    return refuse("placed image rect is not a finite positive x/y/width/height");
  svgscene::Mat3 p, inverse;
  if (!page_inverse(page, &p, &inverse)) return false;
  // Two opposite corners are mapped, and the minimum and absolute difference are taken because a
  // page matrix may flip an axis. If it maps y to 800 - y, a rect at (10,20) of 100 by 50 has
  // corners (10,780) and (110,730), giving {10, 730, 100, 50}.
  const svgscene::Point a = map_point(inverse, x, y), b = map_point(inverse, x + w, y + h);
  PlannedEdit e;
  if (mime == "image/png" || mime == "image/jpeg") e.kind = EditKind::PlaceImage;
  else if (mime == "application/pdf") e.kind = EditKind::PlaceVector;
  else return refuse("placed data: mime '" + mime + "' is not image/png, image/jpeg or application/pdf");
  e.page = page;
  e.payload = std::move(bytes);
  e.rect[0] = std::min(a.x, b.x);
  e.rect[1] = std::min(a.y, b.y);
  e.rect[2] = std::fabs(a.x - b.x);
  e.rect[3] = std::fabs(a.y - b.y);
  e.order_key = kPlacementKey;
  return add(std::move(e));
}

// Plans a new node whose oid names an object that existed before the gesture; the copy's offset is
// derived by comparing its transform with the source's.
bool Planner::duplicate(uint64_t id, const NodeShadow& shadow) {
  const std::string& oid = shadow.oid;
  const auto source = node_of_oid().find(oid);
  if (source == node_of_oid().end()) return refuse("created node carries unknown oid '" + oid + "'");
  int page = 0, index = 0;
  if (!parse_object_id(oid, &page, &index))
    return refuse("object '" + oid + "' lives inside an inlined form — not duplicable");
  // A copy is written right after its source, on the source's page: a copy dropped on another
  // page would land there at a wrong spot.
  const std::string group = page_group_of(shadow.parent);
  if (group != "p" + std::to_string(page))
    return refuse("a copy of '" + oid + "' was dropped outside its page — copies stay on the page of their source");
  PlannedEdit e;
  e.kind = EditKind::Duplicate;
  e.page = page;
  e.oid = oid;
  e.order_key = -static_cast<double>(index);
  // The source is read from the old shadows, so the offset is right even when the same gesture
  // also changed or removed the source. The lookup cannot fail, as node_of_oid is built from the
  // same map.
  const std::string before = value_of(old_map.at(source->second), "transform");
  const std::string after = value_of(shadow, "transform");
  if (before != after) {
    svgscene::Mat3 s, c, s_inv, p, p_inv;
    if (!parse_transform_list(before, &s) || !parse_transform_list(after, &c))
      return refuse("unparseable transform on duplicate of '" + oid + "'");
    if (!s.invert_absolute(&s_inv)) return refuse("source transform of '" + oid + "' is singular");
    if (!page_inverse(page, &p, &p_inv)) return false;
    // Read from the right: page to scene, undo the source's transform, apply the copy's, back to
    // page. When the texts differ but the matrices agree, no matrix is set.
    const svgscene::Mat3 m = p_inv * c * s_inv * p;
    if (!m.is_near_identity()) {
      e.matrix = m;
      e.has_matrix = true;
    }
  }
  (void)id;
  return add(std::move(e));
}

// Adds one Delete per object. `refusal_tail` ends the message when the id does not parse as a page
// object.
bool Planner::delete_object(const std::string& oid, const char* refusal_tail) {
  int page = 0, index = 0;
  if (!parse_object_id(oid, &page, &index))
    return refuse("object '" + oid + "' lives inside an inlined form — " + refusal_tail);
  // An object can be reached twice, as a touched node and again below a removed group; the second
  // time counts as done.
  if (!deleted.insert(oid).second) return true;
  PlannedEdit e;
  e.kind = EditKind::Delete;
  e.page = page;
  e.oid = oid;
  e.order_key = -static_cast<double>(index);
  return add(std::move(e));
}

// Uses the shadows from before the gesture, since the removed node is no longer in the scene. A
// node without an oid is treated as a group, and its whole subtree is searched.
bool Planner::removed(uint64_t id, const NodeShadow& shadow) {
  if (!shadow.oid.empty()) return delete_object(shadow.oid, "not independently deletable");
  // A removed group takes its objects with it: every object below it is deleted.
  if (old_children.empty())
    for (const auto& [child, s] : old_map) old_children.emplace(s.parent, child);
  std::vector<uint64_t> work{id};
  std::vector<std::string> oids;
  while (!work.empty()) {
    const uint64_t p = work.back();
    work.pop_back();
    const auto range = old_children.equal_range(p);
    for (auto it = range.first; it != range.second; ++it) {
      const NodeShadow& s = old_map.at(it->second);
      // The walk goes on below an object too, so objects nested under another one are found.
      if (!s.oid.empty()) oids.push_back(s.oid);
      work.push_back(it->second);
    }
  }
  // A removed node with no object below it has nothing to delete in the PDF, and the gesture is
  // refused rather than silently accepted.
  if (oids.empty()) return refuse("a non-object node was removed — no PDF write-back");
  for (const std::string& oid : oids)
    if (!delete_object(oid, "not independently deletable")) return false;
  return true;
}

// Handles `x` ("fill" or "stroke") together with its companion attributes and yields at most one
// paint edit. `names` is the set of changed attributes; those dealt with are taken out so that the
// closing loop of changed() does not refuse them.
bool Planner::paint(const std::string& x, const NodeShadow& after, std::set<std::string>& names, PlannedEdit e) {
  const std::string space = x + "-space", comps = x + "-comps", ink = x + "-ink", alt = x + "-alt", cs = x + "-cs";
  const bool companion = names.count(space) || names.count(comps) || names.count(ink) || names.count(alt);
  if (!companion && !names.count(x)) return true;
  const std::string v = value_of(after, x);
  if (v == "none") return refuse("removing the " + x + " paint changes the painting operator — not family 3");
  if (v.rfind("url(", 0) == 0) return refuse("gradient-apply on existing objects is refused by name (plan v1)");
  e.kind = x == "fill" ? EditKind::FillPaint : EditKind::StrokePaint;
  // A changed companion makes the named space win over the picker colour: with fill-space
  // "DeviceCMYK" and fill-comps "0 1 1 0" the edit carries those four numbers in family 2. If only
  // `x` itself changed, or no space is named, the picker text is read instead.
  if (companion && has_attr(after, space)) {
    const std::string space_value = value_of(after, space);
    int family = 0, count = 0;
    if (!velo::parse_device_space(space_value, &family, &count))
      return refuse(space + " '" + space_value + "' is not an authorable space — no PDF write-back");
    std::vector<double> numbers;
    const std::string comps_value = value_of(after, comps);
    if (!parse_number_list(comps_value, &numbers) || static_cast<int>(numbers.size()) != count)
      return refuse(comps + " '" + comps_value + "' does not carry " + std::to_string(count) + " author values for " +
                    space_value);
    e.colour = colr::ColorSpec();
    e.colour.family = static_cast<colr::SpecFamily>(family);
    e.colour.comps = numbers;
    // Family 5 is Separation: one component, plus the name of the ink it belongs to.
    if (family == 5) {
      const std::string ink_value = value_of(after, ink);
      if (ink_value.empty()) return refuse("a Separation intent names no colorant (" + ink + ") — no PDF write-back");
      e.colour.colorants = {ink_value};
    }
    const std::string alt_value = value_of(after, alt);
    // The alternate colour is optional, but one that is present has to parse.
    if (!alt_value.empty()) {
      auto alternate = std::make_shared<colr::ColorSpec>();
      if (!parse_alternate_colour(alt_value, alternate.get()))
        return refuse(alt + " '" + alt_value + "' is not '<DeviceSpace> c…' — cannot author the spot");
      e.colour.base = std::move(alternate);
    }
  } else if (!parse_picker_colour(v, &e.colour)) {
    return refuse(x + " '" + v + "' is not a picker colour — no PDF write-back");
  }
  // The "-cs" attribute is accepted as a side effect of a paint change; changed on its own it
  // stays in `names` and is refused as projection output.
  for (const std::string& n : {x, space, comps, ink, alt, cs}) names.erase(n);
  return add(std::move(e));
}

// Turns the differences of one surviving node into edits. Changed attribute names are gathered
// first, then paint and alpha take out what they handle, the rest is matched name by name, and
// transform and position come last. Whatever has no rule refuses the gesture.
bool Planner::changed(uint64_t id, const NodeShadow& before, const NodeShadow& after) {
  const bool attrs_changed = before.attrs != after.attrs;
  // The index is compared first because rank_changed has to snapshot the parent's children and
  // sort the siblings.
  const bool was_moved = before.parent != after.parent || (before.index != after.index && rank_changed(id, before));
  if (!attrs_changed && !was_moved) return true;
  // Reached only when something really differs, so a group that is touched merely because a child
  // came or went passes above.
  if (before.oid.empty())
    return refuse("a non-object node changed (" + value_of(before, "class") + ") — no PDF write-back");
  const std::string& oid = before.oid;
  int page = 0, index = 0;
  if (!parse_object_id(oid, &page, &index))
    return refuse("object '" + oid + "' lives inside an inlined form — not independently editable");
  PlannedEdit base;
  base.page = page;
  base.oid = oid;
  // Negated so that an ascending sort runs from the last object down: objects 3 and 7 get keys -3
  // and -7, and 7 is edited first.
  base.order_key = -static_cast<double>(index);

  if (attrs_changed) {
    std::set<std::string> names;
    for (const auto& [name, value] : after.attrs)
      if (value_of(before, name) != value) names.insert(name);
    // The second pass is what finds attributes that are gone after the gesture.
    for (const auto& [name, value] : before.attrs)
      if (!has_attr(after, name) || value_of(after, name) != value) names.insert(name);
    // The path branch maps its points through the new transform already; a Transform edit on top
    // would apply the change a second time.
    if (names.count("d") && names.count("transform"))
      return refuse("path edit combined with a transform change in one gesture on '" + oid + "' — split the gesture");
    // Each call gets its own copy of `base`, so nothing set for the fill leaks into the stroke.
    if (!paint("fill", after, names, base) || !paint("stroke", after, names, base)) return false;
    for (const char* name : {"fill-opacity", "stroke-opacity"}) {
      if (!names.count(name)) continue;
      PlannedEdit e = base;
      e.kind = std::string(name) == "fill-opacity" ? EditKind::FillAlpha : EditKind::StrokeAlpha;
      // A removed opacity attribute means fully opaque, which is the SVG default.
      e.alpha = 1;
      if (has_attr(after, name)) {
        const std::string v = value_of(after, name);
        // Written as a negated range so that a NaN, for which both comparisons are false, is
        // refused too.
        if (!parse_whole_number(v, &e.alpha) || !(e.alpha >= 0 && e.alpha <= 1))
          return refuse(std::string(name) + " '" + v + "' is not an alpha in 0..1");
      }
      names.erase(name);
      if (!add(std::move(e))) return false;
    }
    for (const std::string& name : names) {
      // Left for the matrix comparison below, which also covers a removed transform: its text is
      // then empty and reads as the identity.
      if (name == "transform") continue;
      if (!has_attr(after, name)) return refuse("attribute '" + name + "' was removed — no PDF write-back");
      const std::string v = value_of(after, name);
      if (name == "stroke-width") {
        PlannedEdit e = base;
        e.kind = EditKind::StrokeWidth;
        // parse_whole_number lets infinity through, hence the separate finite test.
        if (!parse_whole_number(v, &e.stroke_width) || !(e.stroke_width >= 0) || !std::isfinite(e.stroke_width))
          return refuse("stroke-width '" + v + "' is not a plain number");
        if (!add(std::move(e))) return false;
      } else if (name == "d") {
        PlannedEdit e = base;
        e.kind = EditKind::PathGeometry;
        if (!parse_path_data(v, &e.path))
          return refuse("path data on '" + oid + "' uses commands outside the projection dialect (M/L/C/Z absolute)");
        svgscene::Mat3 t, p, p_inv;
        if (!parse_transform_list(value_of(after, "transform"), &t)) return refuse("unparseable transform on '" + oid + "'");
        if (!page_inverse(page, &p, &p_inv)) return false;
        // Path points are in the element's own coordinates: the transform takes them to the scene
        // and the inverse page matrix to the page.
        const svgscene::Mat3 m = p_inv * t;
        for (pdfw::PathElement& s : e.path) {
          // A cubic (verb 2) has three points, a close (3) none, a move or line one.
          const int points = s.verb == 2 ? 3 : s.verb == 3 ? 0 : 1;
          for (int k = 0; k < points; ++k) {
            const svgscene::Point q = map_point(m, s.x[k], s.y[k]);
            s.x[k] = q.x;
            s.y[k] = q.y;
          }
        }
        if (!add(std::move(e))) return false;
      } else if (name == "opacity" || name == "style") {
        return refuse("'" + name + "' (group alpha / css style) has no PDF write-back — not family 3");
      } else if (name == "data-pdf-paint" || name == "fill-cs" || name == "stroke-cs") {
        return refuse("truth attribute '" + name + "' is projection output — not writable");
      } else {
        return refuse("attribute '" + name + "' has no PDF write-back");
      }
    }
    const std::string old_t = value_of(before, "transform"), new_t = value_of(after, "transform");
    // Differing text need not mean a different matrix: "translate(5)" and "translate(5,0)" pass
    // this test but give an identity delta and so no edit.
    if (old_t != new_t) {
      svgscene::Mat3 o, n, o_inv, p, p_inv;
      if (!parse_transform_list(old_t, &o) || !parse_transform_list(new_t, &n))
        return refuse("unparseable transform on '" + oid + "'");
      if (!o.invert_absolute(&o_inv))
        return refuse("old transform on '" + oid + "' is singular — cannot derive the delta");
      if (!page_inverse(page, &p, &p_inv)) return false;
      // The change in page space: to the scene, out of the old transform, into the new one, back
      // to the page. On a page that maps y to 800 - y, adding translate(10,20) comes out as a move
      // by (10,-20).
      const svgscene::Mat3 m = p_inv * n * o_inv * p;
      if (!m.is_near_identity()) {
        PlannedEdit e = base;
        e.kind = EditKind::Transform;
        e.matrix = m;
        if (!add(std::move(e))) return false;
      }
    }
  }
  if (was_moved) return moved(id, before, after, base);
  return true;
}

// Describes the new stacking position by a neighbour: the object just below in the same page
// group, or, for the lowest object, the one just above it.
bool Planner::moved(uint64_t id, const NodeShadow& before, const NodeShadow& after, PlannedEdit e) {
  if (before.parent != after.parent)
    return refuse("object '" + e.oid + "' changed container — group/reparent has no PDF write-back");
  if (!wb.scene->find(id)) return refuse("moved node vanished mid-partition");
  std::vector<const svgscene::Node*> groups;
  // Read from the live scene, because the order after the gesture is needed and `now` may lack the
  // objects of the group.
  collect_page_groups(wb.scene->root, groups);
  for (const svgscene::Node* g : groups) {
    std::vector<const svgscene::Node*> objects;
    collect_object_nodes(*g, objects);
    size_t k = 0;
    while (k < objects.size() && objects[k]->id != id) ++k;
    if (k == objects.size()) continue;
    if (k > 0) {
      const std::string anchor = svgscene::attr_value(*objects[k - 1], "data-pdf-oid");
      // The edit names its anchor by oid, so the neighbour has to be an object that was there
      // before the gesture.
      if (!node_of_oid().count(anchor)) return refuse("z-order anchor '" + anchor + "' is not a pre-gesture object");
      e.anchor_oid = anchor;
      e.above = true;
    } else if (objects.size() >= 2) {
      e.anchor_oid = svgscene::attr_value(*objects[1], "data-pdf-oid");
      e.above = false;
    } else {
      // The only object of its page group has nothing to be ordered against, so no edit is needed.
      return true;
    }
    e.kind = EditKind::Reorder;
    // Ascending positions place lower objects first: if those at 1 and 2 both moved, the one at 2
    // anchors on the one at 1 after that has been placed.
    e.order_key = static_cast<double>(k);
    return add(std::move(e));
  }
  return refuse("moved object is outside every page group");
}

}  // namespace

// Builds the whole plan without applying anything. Each touched id is sorted by whether it existed
// before and exists now; the first refusal discards every edit gathered so far and returns only
// the reason.
EditPlan ProxyWriteBack::plan_edits(const std::set<uint64_t>& touched) {
  // The initialisers are positional and follow the field order of Planner; a field added or moved
  // there needs the same change here.
  Planner planner{*this, shadows, {}, {}, {}, false, {}, {}, {}, {}};
  if (!scene) {
    // Without a scene there is nothing to compare, which counts as success with no edits.
    planner.plan.ok = true;
    return planner.plan;
  }
  snapshot_lineage(planner.now, scene->root, touched);
  for (const uint64_t id : touched) {
    const auto o = shadows.find(id);
    const auto n = planner.now.find(id);
    const bool has_old = o != shadows.end(), has_new = n != planner.now.end();
    bool ok = true;
    // Created and gone again within the gesture, or known to neither side: nothing to write.
    if (!has_old && !has_new) continue;
    // A page group without a shadow held only its sheet (see snapshot_scene): touched because a
    // child came or went, its own attributes have no write-back, as for a shadowed group.
    if (!has_old && value_of(n->second, "class") == "lumo-pdf-page") continue;
    // A new node with an oid is a copy of the object it names; one without is a placement.
    if (!has_old) ok = n->second.oid.empty() ? planner.place(id, n->second) : planner.duplicate(id, n->second);
    else if (!has_new) ok = planner.removed(id, o->second);
    else ok = planner.changed(id, o->second, n->second);
    if (!ok) {
      EditPlan refused;
      refused.reason = planner.refusal;
      return refused;
    }
  }
  // Reorders go last, after content edits and placements, and each part runs by ascending key. The
  // sort has to be stable: edits of one object share a key and keep the order in which changed()
  // added them.
  std::stable_sort(planner.plan.edits.begin(), planner.plan.edits.end(), [](const PlannedEdit& a, const PlannedEdit& b) {
    const bool ra = a.kind == EditKind::Reorder, rb = b.kind == EditKind::Reorder;
    if (ra != rb) return rb;
    return a.order_key < b.order_key;
  });
  planner.plan.ok = true;
  // A member of a local is not moved implicitly on return; the explicit move spares copying the
  // edits and their image payloads.
  return std::move(planner.plan);
}

// Entry point for scene changes: plan, apply to the PDF, reconcile the affected pages, then
// restore the selection. A refusal at planning or applying ends in reproject_refused with the
// reason, and neither the counter nor the callbacks below are reached.
void ProxyWriteBack::on_change(const svgscene::Change& change, unsigned direction, const std::set<uint64_t>& touched) {
  if (suppress || !scene) return;
  // A nonzero direction plans no edits; the pages are only reconciled with the scene.
  if (direction != 0) {
    reconcile_pages();
    return;
  }
  std::string label;
  if (change.kind() == svgscene::kChangeSet) label = static_cast<const svgscene::ChangeSet&>(change).label;
  if (label.empty()) label = "Edit";

  const EditPlan plan = plan_edits(touched);
  if (!plan.ok) {
    reproject_refused(label, plan.reason);
    return;
  }

  // The selection by position: (page group, object) pairs.
  std::vector<std::pair<size_t, size_t>> remembered;
  {
    // Taken before anything is applied or reconciled. Positions are kept instead of node ids and
    // are looked up again in the scene as it stands afterwards.
    std::vector<const svgscene::Node*> groups;
    collect_page_groups(scene->root, groups);
    for (const uint64_t sel : scene->selection)
      for (size_t i = 0; i < groups.size(); ++i) {
        std::vector<const svgscene::Node*> objects;
        collect_object_nodes(*groups[i], objects);
        for (size_t j = 0; j < objects.size(); ++j)
          if (objects[j]->id == sel) remembered.emplace_back(i, j);
      }
  }

  std::set<int32_t> pages;
  for (const PlannedEdit& e : plan.edits)
    if (e.page >= 0) pages.insert(e.page);
  // No edit names a page, as when a touched node ended up unchanged, so the pages are found by
  // climbing from each touched node through the old shadows.
  if (pages.empty())
    for (const uint64_t id : touched) {
      uint64_t at = id;
      for (int hops = 0; at != 0 && hops < 64; ++hops) {
        const auto it = shadows.find(at);
        if (it == shadows.end()) break;
        int32_t page = -1;
        const auto v = it->second.attrs.find("data-pdf-page");
        // The first ancestor whose value begins with 'p' ends the climb, whether or not the rest
        // of the key parses.
        if (v != it->second.attrs.end() && !v->second.empty() && v->second[0] == 'p') {
          if (parse_page_key(v->second, &page)) pages.insert(page);
          break;
        }
        at = it->second.parent;
      }
    }

  if (!plan.edits.empty()) {
    std::string message;
    if (!apply_plan(plan, label, &message)) {
      reproject_refused(label, message);
      return;
    }
    // Counts gestures, not edits: a plan with five edits adds one.
    ++changes_applied;
  }
  // When not even the climb found a page, every page is reconciled instead of none.
  if (pages.empty()) reconcile_pages();
  else reconcile_page_set(pages);

  std::vector<uint64_t> selection;
  std::vector<std::string> refs;
  std::vector<const svgscene::Node*> groups;
  collect_page_groups(scene->root, groups);
  // Collects the objects of a group once, however many selected objects lie in it.
  std::map<size_t, std::vector<const svgscene::Node*>> objects_of;
  for (const auto& [i, j] : remembered) {
    // Positions that no longer exist, for instance after a delete shortened the group, drop out of
    // the selection.
    if (i >= groups.size()) continue;
    auto it = objects_of.find(i);
    if (it == objects_of.end()) {
      it = objects_of.emplace(i, std::vector<const svgscene::Node*>()).first;
      collect_object_nodes(*groups[i], it->second);
    }
    if (j >= it->second.size()) continue;
    selection.push_back(it->second[j]->id);
    refs.push_back("pdf:" + svgscene::attr_value(*it->second[j], "data-pdf-oid"));
  }
  // Set before the callbacks run, so that they see the restored selection and a cleared refusal.
  scene->selection = std::move(selection);
  last_refusal.clear();
  // A gesture that produced no edit leaves no label, though on_changed below is still told the
  // gesture's name.
  last_label = plan.edits.empty() ? std::string() : label;
  if (on_selection) on_selection(refs);
  if (on_changed) on_changed(label, false, std::string());
}

}  // namespace pdfp
