// The scene renderer's draw statistics as JSON: the twenty counters by name and "tags".
#pragma once

#include "foundation/json.h"
#include "scene/render/renderer.h"

namespace velotool {

inline velowin::JsonValue draw_stats_json(const svgscene::DrawStats& stats) {
  velowin::JsonValue o = velowin::JsonValue::object();
  for (const auto& c : svgscene::kDrawStatsCounters) velowin::json_set_member(o, c.name, stats.*c.field);
  velowin::JsonValue tags = velowin::JsonValue::object();
  for (const auto& [tag, n] : stats.tags) velowin::json_set_member(tags, tag, n);
  velowin::json_set_member(o, "tags", std::move(tags));
  return o;
}

}  // namespace velotool
