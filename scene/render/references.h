// Content drawn by reference: use targets, pattern tiles, markers and the use chains of clip
// paths. A reference met again while it is being expanded (a pattern painting with itself, a
// marker whose content carries it, a clip path reaching itself through use) gives nothing and
// counts "limit"; so does every expansion once the draw's budget of referenced elements is spent.
#pragma once

#include "scene/model/node.h"
#include "scene/render/renderer.h"

namespace svgscene {

// Enters `node` for the scope's lifetime. ok() is false (and "limit" counted) when the node is
// already being expanded; nothing is entered then. Without reference state (no draw) it is
// always ok.
class ReferenceScope {
 public:
  ReferenceScope(Ctx& ctx, const Node& node);
  ~ReferenceScope();
  ReferenceScope(const ReferenceScope&) = delete;
  ReferenceScope& operator=(const ReferenceScope&) = delete;
  bool ok() const { return ok_; }

 private:
  ReferenceState* state_;
  bool ok_ = true;
  bool entered_ = false;
};

// Charges one referenced element to the draw's budget; false once it is spent ("limit" is
// counted the first time).
bool charge_reference(Ctx& ctx);

// A copy of the context for drawing content that lives in a space of its own (pattern tiles,
// markers, mask content): no culling (the draw's area is in another space), not a knockout
// member, drawing on `canvas`, and charged to the reference budget when `charged`.
Ctx content_context(const Ctx& ctx, gfx::Canvas* canvas, bool charged);

}  // namespace svgscene
