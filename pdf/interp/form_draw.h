// Form XObjects, transparency groups and soft masks in the interpreter.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/model/content.h"
#include "platform/gfx/geometry.h"

namespace pdfi {

class Interp;
struct Resources;

// Runs a form XObject under the current state: matrix, bounding-box clip and, for a
// transparency group, a layer (isolated, knockout, with the state's alpha and blend mode).
// Whatever the form leaves open (q without Q, soft masks, marked content) ends with it.
void draw_form(Interp& in, QPDFObjectHandle form, const Resources& scope);
// The same for content that has no stream of its own: `dict` gives /Matrix, /BBox, /Group and
// /Resources as a form's dictionary would.
void draw_form_content(Interp& in, QPDFObjectHandle dict, const std::shared_ptr<const pdfc::ContentList>& list,
                       const Resources& scope);

// Blend mode (gfx::BlendMode as an int) of a /BM value: a name or an array whose first known
// name counts; -1 when none is known.
std::int32_t blend_mode_of(QPDFObjectHandle bm);

// Applies the /SMask entry of a graphics-state dictionary: /None ends the mask of this level;
// a mask dictionary opens a masked layer that lasts until the state is restored.
void apply_soft_mask(Interp& in, QPDFObjectHandle smask, const Resources& scope);

// Device pixels covered by `r` (user space under the canvas matrix) within the clip.
std::int64_t layer_pixels_of(const Interp& in, const gfx::Rect* r);

}  // namespace pdfi
