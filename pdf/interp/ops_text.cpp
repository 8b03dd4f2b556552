// Text showing (Tj TJ ' "): a shown string becomes glyph runs of the current font, painted
// in the render mode, offered to the text-run hook, gathered into the text clip or traced
// for the page probe. Type 3 fonts are shown by type3_glyphs.cpp.
#include <algorithm>
#include <cmath>

#include "pdf/interp/font_limits.h"
#include "pdf/interp/font_ref.h"
#include "pdf/interp/interp.h"
#include "pdf/interp/probe.h"
#include "platform/gfx/limits.h"

namespace pdfi {

namespace {

struct Run {
  std::vector<std::uint16_t> glyphs;
  std::vector<gfx::Point> positions;
};

gfx::GlyphRun make_run(const gfx::TypefacePtr& face, double size, const Run& r, bool bold) {
  gfx::GlyphRun run;
  run.typeface = face;
  run.size = size;
  run.glyphs = r.glyphs;
  run.positions = r.positions;
  run.fake_bold = bold;
  return run;
}

// Appends every glyph outline of the run mapped by m; false when a glyph had none.
void append_outlines(const gfx::GlyphRun& run, const gfx::Matrix& m, gfx::Path& out) {
  gfx::Path one;
  for (std::size_t i = 0; i < run.glyphs.size(); ++i)
    if (run.glyph_outline(i, &one)) out.add_path(one, m);
}

bool close(float a, float b) { return std::fabs(double(a) - double(b)) <= 1e-6; }

// Each glyph of the run alone at the origin of its own run space, mapped to text space by U
// after the glyph matrix about its position.
template <typename Fn>
void for_each_turned_glyph(const gfx::GlyphRun& run, const gfx::Matrix& U, const gfx::Matrix& glyph, Fn&& fn) {
  gfx::GlyphRun one = run;
  one.glyphs.resize(1);
  one.positions.assign(1, gfx::Point{0, 0});
  for (std::size_t i = 0; i < run.glyphs.size() && i < run.positions.size(); ++i) {
    one.glyphs[0] = run.glyphs[i];
    fn(one, U * gfx::Matrix::translate(run.positions[i].x, run.positions[i].y) * glyph);
  }
}

}  // namespace

void Interp::show_text(const std::string& bytes, const Resources& scope, int depth) {
  const std::shared_ptr<FontRef> font = gstate.font;
  if (!font) return;
  if (font->type3) {
    show_type3_text(bytes, scope, depth);
    return;
  }
  if (!font->typeface) return;
  const GState& g = gstate;
  const double th = g.horiz_scale / 100.0;
  const int mode = g.render_mode;
  // The probe traces invisible and clip-only text too: an OCR layer still covers its words.
  const bool invisible = mode == 3 && !capture;
  if (mode >= 4) bump(stats.text_clip_shows);

  Run primary, fallback, small;
  primary.glyphs.reserve(bytes.size());
  primary.positions.reserve(bytes.size());
  double x = 0;
  const double size = g.font_size;
  // Vertical writing moves down the page by y; each glyph hangs from the pen by its position
  // vector (half its width left, vy up), so in run space (y down) it sits at (-vx, vy - y).
  double y = 0;
  if (font->composite) {
    const pdft::CidCMap* cmap = font->cmap.get();
    std::size_t i = 0;
    while (i < bytes.size()) {
      std::uint32_t code = 0, cid = 0;
      const std::size_t n = pdft::next_cid_code(cmap, bytes, i, &code, &cid);
      if (!n) break;
      const double w = font->cid_width(cid);
      double px = x, py = 0;
      double w1y = 0;
      if (font->vertical) {
        const pdft::VerticalMetrics::Entry v = font->vmetrics.of(cid, w);
        w1y = v.w1y;
        // The position vector's x is not widened by the horizontal scaling (the referees
        // agree); R below scales run-space x by th, so it is divided out here.
        px = th != 0 ? -size * v.vx / 1000.0 / th : 0.0;
        py = size * v.vy / 1000.0 - y;
      }
      if (!invisible) {
        std::uint16_t gid = 0, fb = 0;
        bool glyph0 = false;
        if (font->embedded) {
          gid = font->cid_to_gid(cid);
          glyph0 = !gid && font->maps_to_glyph0(cid);
          if (!gid && !glyph0) fb = font->unicode_glyph(code, cid);
        } else {
          fb = font->unicode_glyph(code, cid);
          if (!fb) gid = font->cid_to_gid(cid);
        }
        if (gid || glyph0) {
          primary.glyphs.push_back(gid);
          primary.positions.push_back({px, py});
          bump(stats.glyphs_drawn);
        } else if (fb) {
          fallback.glyphs.push_back(fb);
          fallback.positions.push_back({px, py});
          bump(stats.glyphs_fallback);
        } else {
          bump(stats.glyphs_missing);
        }
      }
      const double spacing = g.char_spacing + (n == 1 && code == 32 ? g.word_spacing : 0.0);
      if (font->vertical) y += size * w1y / 1000.0 + spacing;
      else x += size * w / 1000.0 + spacing;
      i += n;
    }
  } else {
    for (unsigned char b : bytes) {
      if (!invisible) {
        if (const std::uint16_t gid = font->glyphs[b]) {
          primary.glyphs.push_back(gid);
          primary.positions.push_back({x, 0});
          bump(stats.glyphs_drawn);
          if (font->from_builtin_encoding[b]) bump(stats.glyphs_builtin_encoding);
        } else if (const std::uint16_t sc = font->small_caps_glyphs[b]) {
          small.glyphs.push_back(sc);
          small.positions.push_back({x, 0});
          bump(stats.glyphs_drawn);
        } else if (font->fallback_blank[b]) {
          // a space the program lacks: its advance below is all it draws
        } else if (const std::uint16_t fb = font->fallback_glyph(b)) {
          fallback.glyphs.push_back(fb);
          fallback.positions.push_back({x, 0});
          bump(stats.glyphs_fallback);
        } else if (!font->has_glyph[b]) {
          bump(stats.glyphs_missing);
        }
      }
      x += size * font->widths[b] / 1000.0 + g.char_spacing + (b == 32 ? g.word_spacing : 0.0);
    }
  }

  const bool any = !primary.glyphs.empty() || !fallback.glyphs.empty() || !small.glyphs.empty();
  // A negative size turns the glyphs half a turn about their origins: the runs are made at
  // the size's magnitude with their positions and the run space turned the same way.
  const bool turned = size < 0;
  if (turned) {
    for (gfx::Point& p : primary.positions) p = {-p.x, -p.y};
    for (gfx::Point& p : fallback.positions) p = {-p.x, -p.y};
    for (gfx::Point& p : small.positions) p = {-p.x, -p.y};
  }
  const gfx::Matrix R = gfx::Matrix{th, 0, 0, -1, 0, g.rise} * (turned ? gfx::Matrix{-1, 0, 0, -1, 0, 0} : gfx::Matrix{});
  const gfx::Matrix U = text_matrix * R;
  const gfx::Matrix D = g.ctm * U;
  const gfx::GlyphRun prun = make_run(font->typeface, std::fabs(size), primary, font->synthetic_bold);
  const gfx::GlyphRun srun =
      make_run(font->typeface, std::fabs(size) * font->small_caps_scale, small, font->synthetic_bold);
  // The fallback face is read only where a fallback glyph was found (which chose it).
  const gfx::TypefacePtr fallback_face = fallback.glyphs.empty() ? nullptr : font->fallback_face();
  const gfx::GlyphRun frun =
      make_run(fallback_face, std::fabs(size), fallback, fallback_face != nullptr && font->fallback_synthetic_bold);

  if (any && ((mode != 3 && mode != 7) || capture)) {
    if (capture) {
      ProbeCapture& c = *capture;
      if (!c.unsupported) {
        auto fail = [&](const char* reason) {
          c.unsupported = true;
          c.reason = reason;
        };
        if (mode == 1 || mode == 2 || mode == 5 || mode == 6) {
          fail("text-tr-mode");
        } else if (g.fill.is_pattern) {
          fail("text-pattern-paint");
        } else if (c.paint_seen) {
          const gfx::Color4f& k = g.fill.color;
          if (!close(k.r, c.color.r) || !close(k.g, c.color.g) || !close(k.b, c.color.b) || !close(k.a, c.color.a) ||
              !close(g.fill_alpha, c.alpha) || c.pattern || g.blend_mode != c.blend ||
              static_cast<std::int64_t>(soft_masks.size()) != c.mask_count)
            fail("text-multi-paint");
        } else {
          c.paint_seen = true;
          c.color = g.fill.color;
          c.pattern = g.fill.is_pattern;
          c.alpha = g.fill_alpha;
          c.blend = g.blend_mode;
          c.mask_count = static_cast<std::int64_t>(soft_masks.size());
        }
        auto trace = [&](const gfx::GlyphRun& run) {
          gfx::Path one;
          gfx::Rect box;
          std::size_t points = 0;
          for (std::size_t i = 0; i < run.glyphs.size() && !c.unsupported; ++i) {
            if (c.glyphs >= limits::kMaxClipGlyphs) return;
            if (!c.outlines) {
              if (!run.glyph_bounds(i, D, &box, &points)) continue;
              // Past the points a path holds, the outlines would have stopped there.
              if (c.points + points <= gfx::limits::kMaxPathPoints) {
                c.points += points;
                if (!c.has_bounds) {
                  c.bounds = box;
                  c.has_bounds = true;
                } else {
                  c.bounds.x0 = std::min(c.bounds.x0, box.x0);
                  c.bounds.y0 = std::min(c.bounds.y0, box.y0);
                  c.bounds.x1 = std::max(c.bounds.x1, box.x1);
                  c.bounds.y1 = std::max(c.bounds.y1, box.y1);
                }
              }
              c.has_glyphs = true;
              ++c.glyphs;
            } else if (run.glyph_outline(i, &one)) {
              c.path.add_path(one, D);
              c.has_glyphs = true;
              ++c.glyphs;
            }
          }
        };
        if (!c.unsupported) trace(prun);
        if (!c.unsupported && !frun.glyphs.empty()) trace(frun);
        if (!c.unsupported && !srun.glyphs.empty()) trace(srun);
      }
    } else if (!replay_only) {
      if (font->glyph_transform) {
        for_each_turned_glyph(prun, U, font->glyph_matrix,
                              [&](const gfx::GlyphRun& one, const gfx::Matrix& Ui) { draw_run(one, Ui, font->synthetic_bold); });
      } else {
        draw_run(prun, U, font->synthetic_bold);
      }
      if (fallback_face) draw_run(frun, U, frun.fake_bold);
      draw_run(srun, U, srun.fake_bold);
    }
  }

  // Clipping modes gather outlines also while replaying, so a range drawn after this text
  // object is clipped as the whole page would be.
  if (any && !capture && mode >= 4 && hidden_depth == 0) {
    text_clip_pending = true;
    const gfx::Matrix to_page = g.ctm * U;
    if (font->glyph_transform)
      for_each_turned_glyph(prun, U, font->glyph_matrix, [&](const gfx::GlyphRun& one, const gfx::Matrix& Ui) {
        append_outlines(one, g.ctm * Ui, text_clip);
      });
    else
      append_outlines(prun, to_page, text_clip);
    append_outlines(frun, to_page, text_clip);
    append_outlines(srun, to_page, text_clip);
  }
  text_matrix = text_matrix * (font->vertical ? gfx::Matrix::translate(0, y) : gfx::Matrix::translate(x * th, 0));
}

void Interp::draw_run(const gfx::GlyphRun& run, const gfx::Matrix& U, bool bold) {
  if (run.glyphs.empty() || hidden_depth > 0 || !canvas) return;
  const gfx::Matrix D = gstate.ctm * U;
  const auto count = static_cast<std::int64_t>(run.glyphs.size());
  if (bold) bump(stats.glyphs_synthetic_bold, count);
  const int mode = gstate.render_mode;
  const int p = mode < 4 ? mode : mode - 4;
  if ((p == 0 || p == 2) && !preview_skips(gstate.fill, 0)) {
    bool taken = false;
    if (options.text_run_hook) {
      bool offer = false;
      if (p != 0) bump(stats.text_hook_skip_stroke, count);
      else if (bold) bump(stats.text_hook_skip_bold, count);
      else if (in_type3_glyph) bump(stats.text_hook_skip_type3, count);
      else if (gstate.fill.is_pattern) bump(stats.text_hook_skip_pattern, count);
      else if (gstate.blend_mode != 3) bump(stats.text_hook_skip_blend, count);
      else {
        while (!layer_marks.empty() && layer_marks.back() > canvas->save_count()) layer_marks.pop_back();
        if (!layer_marks.empty()) bump(stats.text_hook_skip_layer, count);
        else if (!canvas->is_clip_rect()) bump(stats.text_hook_skip_clip, count);
        else offer = true;
      }
      if (offer) {
        set_canvas_matrix(D);
        TextRun info;
        info.typeface = run.typeface;
        info.size = static_cast<float>(run.size);
        info.glyphs = run.glyphs.data();
        info.positions = run.positions.data();
        info.count = run.glyphs.size();
        const gfx::Matrix m = canvas->matrix();
        const float mat[9] = {float(m.a), float(m.c), float(m.e), float(m.b), float(m.d), float(m.f), 0, 0, 1};
        std::copy(mat, mat + 9, info.matrix);
        const gfx::Color4f& c = gstate.fill.color;
        info.color[0] = c.r;
        info.color[1] = c.g;
        info.color[2] = c.b;
        info.color[3] = c.a * gstate.fill_alpha;
        const gfx::IRect cb = canvas->device_clip_bounds();
        info.clip_bounds[0] = float(cb.x0);
        info.clip_bounds[1] = float(cb.y0);
        info.clip_bounds[2] = float(cb.x1);
        info.clip_bounds[3] = float(cb.y1);
        if (options.text_run_hook(info)) {
          bump(stats.text_hook_taken, count);
          taken = true;
        } else {
          bump(stats.text_hook_declined, count);
        }
      }
    }
    if (taken) return;
    gfx::Paint paint;
    if (fill_paint(paint, D)) {
      set_canvas_matrix(D);
      canvas->draw_glyphs(run, paint);
    }
  }
  if ((p == 1 || p == 2) && !preview_skips(gstate.stroke, 1)) {
    gfx::Path outline;
    append_outlines(run, U, outline);
    gfx::Paint paint;
    if (!outline.is_empty() && stroke_paint(paint, gstate.ctm)) {
      set_canvas_matrix(gstate.ctm);
      canvas->draw_path(outline, paint);
    }
  }
}

}  // namespace pdfi
