// The outline as the bookmarks palette receives it: one JSON text written straight from the
// resolved outline, keys in a fixed order, optional keys left out. The string escaping is
// shared with the tags JSON.
#pragma once

#include <string>
#include <vector>

#include "edit/structure/destinations.h"

namespace pdfo {

std::string outline_json(const Outline& outline);
void node_json(const Node& node, std::string& out);

// JSON escapes of the bytes (no quotes): \t \n \r \" \\, \u00XX for other bytes below 0x20;
// every other byte copied, so UTF-8 passes through.
void json_escape(const std::string& bytes, std::string& out);
// The bytes escaped between double quotes.
void json_quote(const std::string& bytes, std::string& out);
// An array of quoted strings.
void json_string_array(const std::vector<std::string>& items, std::string& out);

}  // namespace pdfo
