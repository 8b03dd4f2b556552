// Shape helpers shared by the feedback palette's paint files.
#pragma once

#include <cstdint>

#include "platform/gfx/canvas.h"
#include "platform/gfx/geometry.h"
#include "platform/gfx/paint.h"

namespace veloui::shapes {

gfx::Color4f color_of(std::uint32_t argb);
// The colour with its alpha byte replaced.
std::uint32_t with_alpha(std::uint32_t argb, int alpha);
// An arc of the circle (cx, cy, r) from `start_deg` sweeping `sweep_deg` (degrees clockwise
// from +x, y down), started with a move or joined to the path with a line.
void add_arc(gfx::Path& path, double cx, double cy, double r, double start_deg, double sweep_deg, bool connect);
gfx::Path round_rect_path(double x, double y, double w, double h, double radius);
gfx::Path line(double x0, double y0, double x1, double y1);
// Fill, and stroke with round caps and joins; a colour of alpha 0 draws nothing.
void fill(gfx::Canvas& c, const gfx::Path& p, std::uint32_t argb);
void stroke(gfx::Canvas& c, const gfx::Path& p, std::uint32_t argb, double width);
// A rounded box filled and/or stroked (a zero colour skips that part), its stroke one device pixel.
void round_rect(gfx::Canvas& c, double scale, double x, double y, double w, double h, double radius,
                std::uint32_t fill_argb, std::uint32_t stroke_argb);
void dot(gfx::Canvas& c, double cx, double cy, double r, std::uint32_t argb);

}  // namespace veloui::shapes
