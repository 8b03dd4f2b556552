// Text areas: a text element laid out in a rectangle whose frame is a rect beside it.
// "data-lumo-area" ('W,H') and "data-lumo-area-shape" (the frame's id) sit on the text;
// "data-lumo-area-text" (the text's id) optionally on the rect. At each commit that touches a
// text area or its frame, the frame is moved to sit half a unit inside the area and take the
// text's transform, recorded as ordinary attribute edits of the same change set.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "scene/model/node.h"

namespace svgscene {

class SceneTransaction;

struct PendingAttr {
  uint64_t node_id = 0;
  std::string name;
  std::optional<std::string> value;  // none: remove the attribute
};

struct ElementRef {
  const Node* node = nullptr;
  const Node* parent = nullptr;
};

// The commit step; runs only when the transaction recorded at least one change.
void sync_text_area_frames(Node& root, SceneTransaction& tx);

// A text element with both "data-lumo-area-shape" and "data-lumo-area".
bool is_text_area(const Node& node);
// The node or any node below it is a text area.
bool has_text_area(const Node& node);
// One document-order walk: each non-empty element "id" value to its first element and parent,
// and every text area with its parent.
void index_ids_and_text_areas(const Node& root, std::unordered_map<std::string, ElementRef>& ids,
                              std::vector<ElementRef>& text_areas);
// Without one leading '#'.
std::string strip_hash(const std::string& s);
// Queues `v` for the rect's attribute unless its current value already reads within 1e-6.
void queue_number_attr(std::vector<PendingAttr>& queue, const Node& rect, const char* name, double v);
// Two decimals at most, trailing zeros and point removed, no "-0": 1.5, 2, 0.13.
std::string format_attr_number(double v);
// 'W,H' as stored in "data-lumo-area"; false unless both read, with the ',' right after W.
bool parse_area_size(const std::string& value, double& w, double& h);

}  // namespace svgscene
