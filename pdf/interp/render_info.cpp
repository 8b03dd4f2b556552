/*
 * Expands one counter list into a name table, a switch from index to field and a subtraction, so
 * all three share one numbering. Summing and JSON output walk the indices below kCount and reach
 * the fields through that switch.
 */
#include "pdf/interp/render_info.h"

#include "foundation/json.h"

namespace pdfi {
namespace {

// Filled by position, while field() goes by idx: the list must stay in ascending order without
// gaps, or names and values part.
const char* const kNames[RenderInfo::kCount] = {
#define PDFI_COUNTER_NAME(name, idx) #name,
    PDFI_RENDER_COUNTERS(PDFI_COUNTER_NAME)
#undef PDFI_COUNTER_NAME
};

std::int32_t* field(RenderInfo& r, int index) {
  switch (index) {
#define PDFI_COUNTER_CASE(name, idx) \
  case idx: return &r.name;
    PDFI_RENDER_COUNTERS(PDFI_COUNTER_CASE)
#undef PDFI_COUNTER_CASE
    default: return nullptr;
  }
}

}  // namespace

RenderInfo counted_since(const RenderInfo& before, const RenderInfo& after) {
  RenderInfo d;
#define PDFI_COUNTER_DIFF(name, idx) d.name = after.name - before.name;
  PDFI_RENDER_COUNTERS(PDFI_COUNTER_DIFF)
#undef PDFI_COUNTER_DIFF
  return d;
}

RenderInfo& RenderInfo::operator+=(const RenderInfo& other) {
  for (int i = 0; i < kCount; ++i) {
    if ((i >= 16 && i <= 24) || i == 49) continue;
    bump(*field(*this, i), other.at(i));
  }
  return *this;
}

std::int32_t RenderInfo::at(int index) const {
  // The cast only lets a const record share field(); the result is read, not written.
  std::int32_t* f = field(const_cast<RenderInfo&>(*this), index);
  return f ? *f : 0;
}

const char* RenderInfo::name(int index) { return index >= 0 && index < kCount ? kNames[index] : ""; }

std::string RenderInfo::to_json() const {
  velowin::JsonValue obj = velowin::JsonValue::object();
  for (int i = 0; i < kCount; ++i) velowin::json_set_member(obj, kNames[i], velowin::JsonValue(static_cast<double>(at(i))));
  return velowin::json_dump(obj);
}

}  // namespace pdfi
