// The outline as the bookmarks palette receives it: one JSON text written straight from the
// resolved outline, keys in a fixed order, optional keys left out. The string quoting is
// shared with the tags JSON.
#pragma once

#include <string>
#include <vector>

#include "edit/structure/destinations.h"

namespace pdfo {

std::string outline_json(const Outline& outline);
void node_json(const Node& node, std::string& out);

// The bytes as a JSON string (velowin::json_escape between double quotes).
void json_quote(const std::string& bytes, std::string& out);
// An array of quoted strings.
void json_string_array(const std::vector<std::string>& items, std::string& out);

}  // namespace pdfo
