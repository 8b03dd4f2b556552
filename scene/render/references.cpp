/*
 * Holds expansion by reference to two limits kept in the draw's one ReferenceState: the stack of
 * active nodes ends cycles, and the countdown ends fan-out that has no cycle.
 */
#include "scene/render/references.h"

#include <algorithm>

namespace svgscene {

ReferenceScope::ReferenceScope(Ctx& ctx, const Node& node) : state_(ctx.references) {
  if (!state_) return;
  if (std::find(state_->active.begin(), state_->active.end(), &node) != state_->active.end()) {
    ok_ = false;
    ctx.stats->count("limit");
    return;
  }
  state_->active.push_back(&node);
  entered_ = true;
}

ReferenceScope::~ReferenceScope() {
  // Pops the last entry unchecked, so scopes must end in the reverse order of their entry.
  if (entered_) state_->active.pop_back();
}

bool charge_reference(Ctx& ctx) {
  ReferenceState* s = ctx.references;
  if (!s) return true;
  if (s->budget > 0) {
    --s->budget;
    return true;
  }
  if (!s->budget_counted) {
    s->budget_counted = true;
    ctx.stats->count("limit");
  }
  return false;
}

Ctx content_context(const Ctx& ctx, gfx::Canvas* canvas, bool charged) {
  Ctx copy = ctx;
  copy.canvas = canvas;
  copy.area = nullptr;
  copy.culling = false;
  copy.knockout_member = false;
  // Once set, the flag survives nested copies made with `charged` false.
  copy.reference_content = copy.reference_content || charged;
  return copy;
}

}  // namespace svgscene
