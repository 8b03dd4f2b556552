// The structure tree (tags) as the tags palette reads it from the host's JSON: the document's
// accessibility facts and every node as a flat list in pre-order with parent and child links; a
// node's caption and the tree's one-line summary.
#pragma once

#include <string>
#include <vector>

#include "foundation/json.h"

namespace veloui {

struct TagRow {
  int index = -1;
  int parent = -1;
  int depth = 0;
  std::string id;
  std::string kind;  // "element", "content" or "object"
  std::string type;
  std::string mapped_type;
  std::string title;
  bool has_alt = false;
  std::string alt;
  bool has_actual_text = false;
  std::string actual_text;
  std::string lang;
  int page = -1;
  int mcid = -1;
  std::vector<int> kids;

  std::string label() const;
};

struct TagTree {
  bool present = false;
  bool has_marked = false;
  bool marked = false;
  std::string lang;
  bool has_display_doc_title = false;
  bool display_doc_title = false;
  bool truncated = false;
  int count = 0;
  int leaves = 0;
  std::vector<TagRow> nodes;
  std::vector<int> roots;
  std::vector<std::string> notes;
};

bool tags_parse(const std::string& json, TagTree* out);
std::string tags_summary(const TagTree& tree);

// The text without spaces, tabs, carriage returns and line feeds at either end.
std::string trim_ws(const std::string& text);

bool json_member_is_string(const velowin::JsonValue& value, const char* key);
int json_member_int(const velowin::JsonValue& value, const char* key, int fallback);
std::string json_member_text(const velowin::JsonValue& value, const char* key);

}  // namespace veloui
