// The structure-tree reader.
#include "app/palettes/tags_tree.h"

#include <cmath>
#include <limits>

#include "foundation/translations.h"

namespace veloui {

namespace {

using velowin::JsonValue;

// Yields null for a value that is not an object, so the readers below can be handed any JSON value
// and fall back to their defaults.
const JsonValue* tag_member(const JsonValue& v, const char* key) {
  return v.is_object() ? velowin::json_find_member(v, key) : nullptr;
}

// Only a JSON boolean counts: a missing member, the number 1 or the string "true" all read as
// false.
bool tag_true(const JsonValue& v, const char* key) {
  const JsonValue* m = tag_member(v, key);
  return m && m->is_bool() && m->boolean;
}

int tag_read_node(const JsonValue& node, int parent, int depth, TagTree& tree) {
  const int index = int(tree.nodes.size());
  // The slot is taken before the children are read, so a parent's index comes before those of its
  // descendants: a first root with two leaf children gives 0, 1 and 2.
  tree.nodes.emplace_back();
  std::vector<int> kids;
  if (const JsonValue* k = tag_member(node, "kids"); k && k->is_array())
    for (const JsonValue& child : k->items)
      if (child.is_object()) kids.push_back(tag_read_node(child, index, depth + 1, tree));
  // The row is filled apart and moved in by index at the end. The recursive calls grow
  // `tree.nodes`, which can move its elements, so a reference kept from `emplace_back` could
  // dangle.
  TagRow row;
  row.index = index;
  row.parent = parent;
  row.depth = depth;
  row.id = json_member_text(node, "id");
  row.kind = json_member_text(node, "kind");
  row.type = json_member_text(node, "type");
  row.mapped_type = json_member_text(node, "mappedType");
  row.title = json_member_text(node, "title");
  // Separates an empty alternative text from none: "alt":"" sets `has_alt` with an empty `alt`, a
  // missing member clears both.
  row.has_alt = json_member_is_string(node, "alt");
  row.alt = json_member_text(node, "alt");
  row.has_actual_text = json_member_is_string(node, "actualText");
  row.actual_text = json_member_text(node, "actualText");
  row.lang = json_member_text(node, "lang");
  row.page = json_member_int(node, "page", -1);
  row.mcid = json_member_int(node, "mcid", -1);
  row.kids = std::move(kids);
  tree.nodes[std::size_t(index)] = std::move(row);
  return index;
}

}  // namespace

std::string trim_ws(const std::string& s) {
  const char* blank = " \t\r\n";
  const std::size_t a = s.find_first_not_of(blank);
  if (a == std::string::npos) return std::string();
  // For " ab\n" `a` is 1 and the last non-blank is at 2, so two characters are kept.
  return s.substr(a, s.find_last_not_of(blank) - a + 1);
}

bool json_member_is_string(const JsonValue& value, const char* key) {
  const JsonValue* m = tag_member(value, key);
  return m && m->is_string();
}

int json_member_int(const JsonValue& value, const char* key, int fallback) {
  const JsonValue* m = tag_member(value, key);
  if (!m || !m->is_number() || !std::isfinite(m->number)) return fallback;
  const double t = std::trunc(m->number);
  // The range is checked before the cast, because converting a double that does not fit an int is
  // undefined. 3.9 gives 3, while 3e9 gives the fallback.
  if (t > std::numeric_limits<int>::max() || t < std::numeric_limits<int>::min()) return fallback;
  return int(t);
}

std::string json_member_text(const JsonValue& value, const char* key) {
  const JsonValue* m = tag_member(value, key);
  return m && m->is_string() ? m->text : std::string();
}

// `out` is emptied before parsing, so a text that does not parse, or whose root is no object,
// leaves a default tree and returns false. Members missing from a valid object are no failure.
bool tags_parse(const std::string& json, TagTree* out) {
  if (!out) return false;
  *out = TagTree();
  JsonValue root;
  if (!velowin::json_parse(json, &root, nullptr) || !root.is_object()) return false;
  out->present = tag_true(root, "present");
  out->has_marked = tag_true(root, "hasMarked");
  out->marked = tag_true(root, "marked");
  out->lang = json_member_text(root, "lang");
  out->has_display_doc_title = tag_true(root, "hasDisplayDocTitle");
  out->display_doc_title = tag_true(root, "displayDocTitle");
  out->truncated = tag_true(root, "truncated");
  // Both totals are taken as the JSON states them, not counted from `nodes`.
  out->count = json_member_int(root, "count", 0);
  out->leaves = json_member_int(root, "leaves", 0);
  if (const JsonValue* notes = tag_member(root, "notes"); notes && notes->is_array())
    for (const JsonValue& n : notes->items)
      if (n.is_string()) out->notes.push_back(n.text);
  if (const JsonValue* roots = tag_member(root, "roots"); roots && roots->is_array())
    for (const JsonValue& r : roots->items)
      if (r.is_object()) out->roots.push_back(tag_read_node(r, -1, 0, *out));
  return true;
}

std::string TagRow::label() const {
  if (kind == "content") return mcid < 0 ? std::string("content") : fill_format(tr("content %d"), {std::to_string(mcid)});
  if (kind == "object") return tr("object reference");
  std::string s = type.empty() ? std::string("untyped") : type;
  // The mapped type is added only when it says something new: "Heading" mapped to "H1" reads
  // "Heading → H1", "P" mapped to "P" stays "P".
  if (!mapped_type.empty() && mapped_type != type) s += " \xE2\x86\x92 " + mapped_type;
  if (!title.empty()) s += " \xC2\xB7 " + title;
  return s;
}

std::string tags_summary(const TagTree& tree) {
  if (!tree.present) return tr("No structure tree.");
  if (tree.truncated)
    return tr_count("%d tags \xE2\x80\x94 the tree was read only this far.",
                    "%d tags \xE2\x80\x94 the tree was read only this far.", tree.count);
  // Each count takes its own plural form, so the second is a counted phrase of its own. The
  // English keeps its wordings as its readers have them, the leaves' noun following the tags'.
  const std::string leaves = tree.count == 1 ? tr_count("%d content item(s).", "%d content item(s).", tree.leaves)
                                             : tr_count("%d content items.", "%d content items.", tree.leaves);
  return tr_count("%d tag, %s", "%d tags, %s", tree.count, {leaves});
}

}  // namespace veloui
