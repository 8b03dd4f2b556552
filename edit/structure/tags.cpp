/*
 * Reads a document's tag tree into StructNodes and writes that tree as JSON. read runs a
 * TreeReader, whose read_catalog takes the document-wide settings and then fills the page and role
 * maps before walk starts, since walk looks things up in both. walk and walk_array call each other
 * down the /K entries; they share the counts, the truncated flag and the sets of things already
 * met, which together bound the work on damaged or looping trees. tree_json works on the finished
 * result alone.
 */
#include "edit/structure/tags.h"

#include <qpdf/QPDF.hh>

#include <exception>
#include <utility>

#include "edit/structure/destinations.h"
#include "edit/structure/outline_json.h"
#include "foundation/utf.h"
#include "pdf/model/doc.h"

namespace pdfa {

using pdfo::dict_get;

std::string object_id_text(QPDFObjGen id) { return std::to_string(id.getObj()) + " " + std::to_string(id.getGen()); }

// QPDF names carry their slash, so "/P" comes back as "P". Anything that is not a name gives an
// empty text, which callers treat as absent.
std::string name_text(QPDFObjectHandle object) {
  if (!object.isInitialized() || !object.isName()) return "";
  const std::string n = object.getName();
  return n.empty() ? n : n.substr(1);
}

std::string string_text(QPDFObjectHandle object) {
  if (!object.isInitialized() || !object.isString()) return "";
  return velo::pdf_text_string_to_utf8(object.getStringValue());
}

// Gives the model's override of an indirect object in place of the file's version. A direct object
// has no id to look up, and an override that does not parse falls back to the object passed in, so
// the caller always gets something to go on with.
QPDFObjectHandle live(const pdfm::Doc& doc, QPDFObjectHandle object) {
  if (!object.isInitialized() || !object.isIndirect() || doc.model.overrides.empty()) return object;
  const QPDFObjGen og = object.getObjGen();
  auto it = doc.model.overrides.find({og.getObj(), og.getGen()});
  if (it == doc.model.overrides.end()) return object;
  QPDFObjectHandle parsed = it->second.parsed;
  // A parsed form is preferred; the text is parsed only without one, and that result is not
  // stored.
  if (parsed.isInitialized() && !parsed.isNull()) return parsed;
  try {
    // QPDF mends some damaged text into a null object with a warning rather than throwing.
    QPDFObjectHandle reparsed = QPDFObjectHandle::parse(doc.qpdf.get(), it->second.text, "pdfa::live");
    return reparsed.isNull() ? object : reparsed;
  } catch (const std::exception&) {
    return object;
  }
}

// Past the limit a note is dropped silently, so a caller that cuts the tree short has to set
// `truncated` itself.
void TreeReader::note(std::string text) {
  if (tree.notes.size() < kMaxTagNotes) tree.notes.push_back(std::move(text));
}

// Positions count only pages that still exist: for records 4, 7, 2 with 7 a tombstone, 4 gets 0
// and 2 gets 1. A page with no object id still takes up a position but cannot be looked up by
// reference.
void TreeReader::map_pages() {
  int32_t position = 0;
  for (int32_t record : doc.model.page_order) {
    if (record < 0 || static_cast<size_t>(record) >= doc.model.pages.size()) continue;
    const pdfm::PageRec& rec = doc.model.pages[static_cast<size_t>(record)];
    if (rec.tombstone) continue;
    if (rec.object.getObj() != 0 || rec.object.getGen() != 0) pages.emplace(rec.object, position);
    ++position;
  }
}

void TreeReader::read_catalog() {
  QPDFObjectHandle catalog = live(doc, doc.qpdf->getTrailer().getKey("/Root"));
  if (!catalog.isDictionary()) {
    note("this file has no readable catalog");
    return;
  }
  QPDFObjectHandle marked = dict_get(catalog.getKey("/MarkInfo"), "/Marked");
  if (marked.isBool()) {
    // The has_ flag keeps an entry that is missing apart from one that says false.
    tree.has_marked = true;
    tree.marked = marked.getBoolValue();
  }
  tree.lang = string_text(catalog.getKey("/Lang"));
  QPDFObjectHandle show = dict_get(live(doc, catalog.getKey("/ViewerPreferences")), "/DisplayDocTitle");
  if (show.isBool()) {
    tree.has_display_doc_title = true;
    tree.display_doc_title = show.getBoolValue();
  }
  QPDFObjectHandle root = catalog.getKey("/StructTreeRoot");
  if (!root.isDictionary()) return;
  tree.present = true;
  // Only a tree names pages: a long untagged document is not walked for nothing.
  map_pages();
  read_role_map(root);
  // At the top no page is inherited yet, hence -1.
  walk(root.getKey("/K"), -1, tree.roots, 0);
  if (tree.roots.empty()) note("this document has a /StructTreeRoot with nothing under its /K");
}

void TreeReader::read_role_map(QPDFObjectHandle root) {
  QPDFObjectHandle map = root.getKey("/RoleMap");
  if (!map.isDictionary()) return;
  for (const std::string& key : map.getKeys()) {
    // Stored without slashes because resolve_role looks up names that name_text has already
    // stripped.
    const std::string from = !key.empty() && key[0] == '/' ? key.substr(1) : key;
    const std::string to = name_text(map.getKey(key));
    if (!from.empty() && !to.empty()) roles.emplace(from, to);
  }
}

// Follows the map step by step: with A mapped to B and B to C, A gives C. The step limit ends a
// circular map. An unmapped type gives an empty text, so the JSON carries "mappedType" only where
// it differs from "type".
std::string TreeReader::resolve_role(const std::string& type) const {
  std::string name = type;
  for (int i = 0; i < kMaxRoleSubstitutions; ++i) {
    auto it = roles.find(name);
    if (it == roles.end() || it->second == name) break;
    name = it->second;
  }
  return name != type ? name : "";
}

int32_t TreeReader::page_of(QPDFObjectHandle ref) const {
  if (!ref.isInitialized() || !ref.isIndirect()) return -1;
  auto it = pages.find(ref.getObjGen());
  return it == pages.end() ? -1 : it->second;
}

void TreeReader::walk_array(QPDFObjectHandle array, int32_t page, std::vector<StructNode>& out, int depth) {
  if (array_visits_ >= kMaxTagArrayVisits) {
    // Has a flag of its own because `truncated` may already be set for another reason, which would
    // hide this note.
    if (!array_cap_noted_) {
      array_cap_noted_ = true;
      note("the tag tree's /K arrays were entered more than " + std::to_string(kMaxTagArrayVisits) +
           " times — it was read only this far");
    }
    tree.truncated = true;
    return;
  }
  ++array_visits_;
  const bool indirect = array.isIndirect();
  // Holds only the arrays being read at this moment, and each is taken out on leaving. An array
  // may therefore be reached from two places but not from inside itself; the visit limit bounds
  // repeated sharing.
  if (indirect && !array_path_.insert(array.getObjGen()).second) {
    note("the /K array " + object_id_text(array.getObjGen()) + " holds itself — it was not entered again");
    tree.truncated = true;
    return;
  }
  const int n = array.getArrayNItems();
  for (int i = 0; i < n; ++i) {
    QPDFObjectHandle item = array.getArrayItem(i);
    // An array inside an array is a level of its own, so nesting arrays cannot escape the depth limit.
    walk(item, page, out, item.isArray() ? depth + 1 : depth);
    // `truncated` alone is no reason to stop, since a repeated element or a branch that is too
    // deep sets it too and the siblings after it are still wanted. Only an exhausted total limit
    // ends the loop.
    if (tree.truncated &&
        (tree.count + tree.leaves >= kMaxTagNodes || array_visits_ >= kMaxTagArrayVisits))
      break;
  }
  if (indirect) array_path_.erase(array.getObjGen());
}

// Appends what `object` stands for to `out`. `page` is the page inherited from the elements above,
// or -1, and applies wherever an entry names none of its own.
void TreeReader::walk(QPDFObjectHandle object, int32_t page, std::vector<StructNode>& out, int depth) {
  if (depth > kMaxTagDepth) {
    if (!tree.truncated)
      note("the tag tree is deeper than " + std::to_string(kMaxTagDepth) + " levels — it was read only this far");
    tree.truncated = true;
    return;
  }
  if (tree.count + tree.leaves >= kMaxTagNodes) {
    if (!tree.truncated)
      note("the tag tree has more than " + std::to_string(kMaxTagNodes) + " nodes — it was read only this far");
    tree.truncated = true;
    return;
  }
  if (!object.isInitialized() || object.isNull()) return;
  if (object.isArray()) {
    walk_array(object, page, out, depth);
    return;
  }
  // A bare integer in /K is a marked-content id on the inherited page.
  if (object.isInteger()) {
    StructNode n;
    n.kind = kContent;
    n.mcid = static_cast<int32_t>(object.getIntValueAsInt());
    n.page = page;
    out.push_back(std::move(n));
    ++tree.leaves;
    return;
  }
  if (!object.isDictionary()) return;
  const bool indirect = object.isIndirect();
  // Taken from the reference before live replaces the object, because a parsed override need not
  // carry the id.
  const QPDFObjGen id = indirect ? object.getObjGen() : QPDFObjGen();
  QPDFObjectHandle d = live(doc, object);
  if (!d.isDictionary()) return;
  const std::string type = name_text(d.getKey("/Type"));
  // An own /Pg wins if it leads to a page of the document. The element passes the outcome on to
  // its kids.
  auto own_page = [&](StructNode& n) {
    const int32_t p = page_of(d.getKey("/Pg"));
    n.page = p >= 0 ? p : page;
  };
  // These leaves return before the check for repeats, so one that is referenced twice is listed
  // twice.
  if (type == "MCR" || type == "OBJR") {
    StructNode n;
    if (type == "MCR") {
      n.kind = kContent;
      QPDFObjectHandle mcid = d.getKey("/MCID");
      if (mcid.isInteger()) n.mcid = static_cast<int32_t>(mcid.getIntValueAsInt());
    } else {
      n.kind = kObject;
      QPDFObjectHandle obj = d.getKey("/Obj");
      if (obj.isIndirect()) n.object = object_id_text(obj.getObjGen());
    }
    own_page(n);
    out.push_back(std::move(n));
    ++tree.leaves;
    return;
  }
  // Unlike the array path, this set is never cleared during the walk: an indirect element is read
  // once, which stops loops and shared branches alike. Direct elements are bounded by depth and
  // node count.
  if (indirect && !visited.insert(id).second) {
    note("structure element " + object_id_text(id) + " appears twice in the tag tree — the second reference was not followed");
    tree.truncated = true;
    return;
  }
  StructNode n;
  if (indirect) n.id = object_id_text(id);
  n.type = name_text(d.getKey("/S"));
  if (!n.type.empty()) n.mapped_type = resolve_role(n.type);
  n.title = string_text(d.getKey("/T"));
  n.lang = string_text(d.getKey("/Lang"));
  n.expansion = string_text(d.getKey("/E"));
  QPDFObjectHandle alt = d.getKey("/Alt");
  // An empty alternate text is kept apart from a missing one and still reaches the JSON as
  // "alt":"".
  if (alt.isString()) {
    n.has_alt = true;
    n.alt = string_text(alt);
  }
  QPDFObjectHandle actual = d.getKey("/ActualText");
  if (actual.isString()) {
    n.has_actual_text = true;
    n.actual_text = string_text(actual);
  }
  own_page(n);
  // Counted before the kids are read, so the node limit takes in the elements still open above
  // them. The node itself is stored last, since storing moves it away.
  ++tree.count;
  walk(d.getKey("/K"), n.page, n.kids, depth + 1);
  out.push_back(std::move(n));
}

StructTree read(const pdfm::Doc& doc) {
  try {
    TreeReader reader(doc);
    reader.read_catalog();
    return std::move(reader.tree);
  } catch (const std::exception& e) {
    // The partly read tree is given up: the result says present = false and carries just this
    // note.
    StructTree failed;
    failed.notes.push_back(std::string("the tag tree could not be read: ") + e.what());
    return failed;
  }
}

namespace {

void member(std::string& out, const char* key) {
  out += ",\"";
  out += key;
  out += "\":";
}

void string_member(std::string& out, const char* key, const std::string& value) {
  member(out, key);
  pdfo::json_quote(value, out);
}

void int_member(std::string& out, const char* key, int32_t value) {
  member(out, key);
  out += std::to_string(value);
}

void bool_member(std::string& out, const char* key, bool value) {
  member(out, key);
  out += value ? "true" : "false";
}

}  // namespace

// "kind" is always written, so each optional member after it can begin with a comma. A negative
// page or mcid means unknown and is left out.
void append_node_json(std::string& out, const StructNode& n) {
  out += "{\"kind\":";
  out += n.kind == kContent ? "\"content\"" : n.kind == kObject ? "\"object\"" : "\"element\"";
  if (!n.id.empty()) string_member(out, "id", n.id);
  if (!n.type.empty()) string_member(out, "type", n.type);
  if (!n.mapped_type.empty()) string_member(out, "mappedType", n.mapped_type);
  if (!n.title.empty()) string_member(out, "title", n.title);
  if (n.has_alt) string_member(out, "alt", n.alt);
  if (n.has_actual_text) string_member(out, "actualText", n.actual_text);
  if (!n.lang.empty()) string_member(out, "lang", n.lang);
  if (!n.expansion.empty()) string_member(out, "expansion", n.expansion);
  if (n.page >= 0) int_member(out, "page", n.page);
  if (n.mcid >= 0) int_member(out, "mcid", n.mcid);
  if (!n.object.empty()) string_member(out, "object", n.object);
  if (!n.kids.empty()) {
    member(out, "kids");
    out += '[';
    for (size_t i = 0; i < n.kids.size(); ++i) {
      if (i) out += ',';
      append_node_json(out, n.kids[i]);
    }
    out += ']';
  }
  out += '}';
}

std::string tree_json(const StructTree& t) {
  std::string out;
  // An estimate from the elements alone, leaves not included: 10 elements reserve 1088 bytes.
  out.reserve(static_cast<size_t>(t.count > 0 ? t.count : 0) * 96 + 128);
  out += "{\"present\":";
  out += t.present ? "true" : "false";
  bool_member(out, "hasMarked", t.has_marked);
  bool_member(out, "marked", t.marked);
  string_member(out, "lang", t.lang);
  bool_member(out, "hasDisplayDocTitle", t.has_display_doc_title);
  bool_member(out, "displayDocTitle", t.display_doc_title);
  bool_member(out, "truncated", t.truncated);
  int_member(out, "count", t.count);
  int_member(out, "leaves", t.leaves);
  if (!t.notes.empty()) {
    member(out, "notes");
    pdfo::json_string_array(t.notes, out);
  }
  member(out, "roots");
  out += '[';
  for (size_t i = 0; i < t.roots.size(); ++i) {
    if (i) out += ',';
    append_node_json(out, t.roots[i]);
  }
  out += "]}";
  return out;
}

}  // namespace pdfa
