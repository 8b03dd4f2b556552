// Path construction state, the pending clip and the graphics-state stack.
#include "pdf/interp/interp.h"
#include "pdf/interp/limits.h"

namespace pdfi {

void Interp::begin_path() {
  // The matrix is captured with the path, so apply_pending_clip still places the clip by it if
  // gstate.ctm has changed by then.
  path_ctm = gstate.ctm;
  path.clear();
  path.set_fill_rule(gfx::FillRule::NonZero);
  path_open = true;
}

void Interp::apply_pending_clip() {
  if (pending_clip != 0 && path_open && canvas) {
    gfx::Path clip = path;
    clip.set_fill_rule(pending_clip == 2 ? gfx::FillRule::EvenOdd : gfx::FillRule::NonZero);
    set_canvas_matrix(path_ctm);
    canvas->clip_path(clip, gfx::ClipOp::Intersect, true);
  }
  // Cleared even when no clip was made, so a leftover request can't act on a later path.
  pending_clip = 0;
}

void Interp::push_state() {
  // A refused push skips canvas->save() too, which keeps both stacks at the same depth.
  if (gstate_stack.size() >= limits::kMaxGStateDepth) {
    stop(stats.budget_gstate_depth);
    return;
  }
  gstate_stack.push_back(gstate);
  if (canvas) canvas->save();
}

void Interp::pop_state() {
  if (gstate_stack.empty()) return;
  pop_soft_masks(gstate_stack.size());
  gstate = std::move(gstate_stack.back());
  gstate_stack.pop_back();
  if (canvas) canvas->restore();
}

}  // namespace pdfi
