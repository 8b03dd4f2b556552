/*
 * Writes a resolved outline as JSON by appending to one string passed down by reference, so a
 * nested bookmark builds no text of its own first. outline_json writes the document-level members
 * and hands each root to node_json, which calls itself for the kids. Both open their object
 * together with a member that is always written, "present" or "id", so that every later one can go
 * through key, which puts the comma in front.
 */
#include "edit/structure/outline_json.h"

#include <string>

#include "foundation/json.h"
#include "pdf/model/format_number.h"

namespace pdfo {
namespace {

// Because of the leading comma this cannot write the first member of an object. The name is not
// escaped, so it has to be a plain literal.
void key(const char* name, std::string& out) {
  out += ",\"";
  out += name;
  out += "\":";
}

void number_member(const char* name, double v, std::string& out) {
  key(name, out);
  out += pdfc::format_number(v);
}

void boolean(bool v, std::string& out) { out += v ? "true" : "false"; }

}  // namespace

void json_quote(const std::string& bytes, std::string& out) {
  out += '"';
  out += velowin::json_escape(bytes);
  out += '"';
}

void json_string_array(const std::vector<std::string>& items, std::string& out) {
  out += '[';
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    json_quote(items[i], out);
  }
  out += ']';
}

void node_json(const Node& node, std::string& out) {
  const Destination& d = node.destination;
  out += "{\"id\":" + std::to_string(node.id);
  key("title", out);
  json_quote(node.title, out);
  key("open", out);
  boolean(node.open, out);
  if (!node.action.empty()) {
    key("action", out);
    json_quote(node.action, out);
  }
  key("ok", out);
  boolean(d.ok, out);
  // Page and position are written only for a resolved target; otherwise the refusal, if there is
  // one, takes their place.
  if (d.ok) {
    key("page", out);
    out += std::to_string(d.page);
    if (d.mode != kModeNone) {
      key("mode", out);
      json_quote(mode_name(d.mode), out);
    }
    if (d.has_x) number_member("x", d.x, out);
    if (d.has_y) number_member("y", d.y, out);
    if (d.has_zoom) number_member("zoom", d.zoom, out);
    if (d.has_rect) {
      key("rect", out);
      out += '[' + pdfc::format_number(d.rect_x) + ',' + pdfc::format_number(d.rect_y) + ',' +
             pdfc::format_number(d.rect_width) + ',' + pdfc::format_number(d.rect_height) + ']';
    }
  } else if (!d.refusal.empty()) {
    key("refusal", out);
    json_quote(d.refusal, out);
  }
  if (!node.kids.empty()) {
    key("kids", out);
    out += '[';
    for (size_t i = 0; i < node.kids.size(); ++i) {
      if (i) out += ',';
      node_json(node.kids[i], out);
    }
    out += ']';
  }
  out += '}';
}

std::string outline_json(const Outline& outline) {
  std::string out;
  // Estimates 96 bytes a bookmark to save reallocations: 100 bookmarks reserve 9664 bytes. A
  // longer text still grows as needed.
  out.reserve(static_cast<size_t>(outline.count > 0 ? outline.count : 0) * 96 + 64);
  out += "{\"present\":";
  boolean(outline.present, out);
  key("truncated", out);
  boolean(outline.truncated, out);
  key("count", out);
  out += std::to_string(outline.count);
  if (!outline.notes.empty()) {
    key("notes", out);
    json_string_array(outline.notes, out);
  }
  key("roots", out);
  out += '[';
  for (size_t i = 0; i < outline.roots.size(); ++i) {
    if (i) out += ',';
    node_json(outline.roots[i], out);
  }
  out += "]}";
  return out;
}

}  // namespace pdfo
