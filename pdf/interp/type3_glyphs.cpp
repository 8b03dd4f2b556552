// Type 3 glyphs: each shown byte runs its glyph procedure as nested content under the glyph
// matrix; d1 locks the colour so uncoloured glyphs paint in the colour of the text.
#include <algorithm>
#include <exception>

#include "pdf/interp/font_limits.h"
#include "pdf/interp/font_ref.h"
#include "pdf/interp/interp.h"
#include "pdf/interp/limits.h"
#include "pdf/interp/probe.h"
#include "pdf/text/stream_bytes.h"

namespace pdfi {

void Interp::show_type3_text(const std::string& bytes, const Resources& scope, int depth) {
  const std::shared_ptr<FontRef> font = gstate.font;
  if (!font) return;
  const double th = gstate.horiz_scale / 100.0;
  const int mode = gstate.render_mode;
  if (capture && !bytes.empty() && !capture->unsupported) {
    capture->unsupported = true;
    capture->reason = "text-type3";
  }
  const bool draw = mode != 3 && mode != 7 && !replay_only && !capture;
  const double a = font->font_matrix[0];
  double x = 0;
  for (unsigned char b : bytes) {
    if (draw) {
      QPDFObjectHandle proc;
      const std::string& name = font->glyph_names[b];
      if (font->char_procs.isDictionary() && !name.empty()) proc = font->char_procs.getKey(name);
      if (proc.isStream()) {
        const GState& g = gstate;
        const double* F = font->font_matrix;
        const gfx::Matrix mg = g.ctm * text_matrix * gfx::Matrix{th, 0, 0, 1, 0, g.rise} * gfx::Matrix::translate(x, 0) *
                               gfx::Matrix::scale(g.font_size, g.font_size) * gfx::Matrix{F[0], F[1], F[2], F[3], F[4], F[5]};
        run_glyph_proc(proc, font, mg, scope, depth);
        bump(stats.type3_glyphs_drawn);
      } else {
        bump(stats.type3_glyphs_missing);
      }
    }
    x += gstate.font_size * (font->widths[b] * a) + gstate.char_spacing + (b == 32 ? gstate.word_spacing : 0.0);
  }
  text_matrix = text_matrix * gfx::Matrix::translate(x * th, 0);
}

void Interp::run_glyph_proc(QPDFObjectHandle stream, const std::shared_ptr<FontRef>& font,
                            const gfx::Matrix& glyph_matrix, const Resources& scope, int depth) {
  if (depth >= limits::kMaxType3Depth || !canvas || stopped) return;
  // Total work: every glyph procedure run counts, nested ones included, so glyphs that show
  // glyphs that show glyphs cannot multiply past the budget.
  if (++type3_glyph_runs > limits::kMaxType3GlyphRuns) {
    stop(stats.budget_operators);
    return;
  }
  const bool cacheable = owns_object(stream);
  const std::pair<int, int> key = cacheable ? std::pair<int, int>{stream.getObjectID(), stream.getGeneration()}
                                            : std::pair<int, int>{0, 0};
  // A glyph procedure that shows (through fonts or forms) its own glyph again would recurse
  // to the depth limit at every level; it is cut at the first repetition.
  if (cacheable && std::find(type3_active.begin(), type3_active.end(), key) != type3_active.end()) {
    bump(stats.errors);
    return;
  }
  if (gstate_stack.size() >= limits::kMaxGStateDepth) {
    stop(stats.budget_gstate_depth);
    return;
  }

  // Save.
  const GState saved_gstate = gstate;
  const std::size_t base = gstate_stack.size();
  gstate_stack.push_back(gstate);
  const int saved = canvas->save();
  const gfx::Path saved_path = path;
  const gfx::Matrix saved_path_ctm = path_ctm, saved_base = base_matrix, saved_shown_base = type3_shown_base;
  const bool saved_open = path_open;
  const std::int32_t saved_clip = pending_clip;
  const bool saved_locked = color_locked, saved_in_glyph = in_type3_glyph;
  const gfx::Matrix saved_tm = text_matrix, saved_lm = line_matrix;
  const bool saved_in_text = in_text;
  const gfx::Path saved_text_clip = text_clip;
  const bool saved_text_clip_pending = text_clip_pending;

  path.clear();
  path_open = false;
  pending_clip = 0;
  gstate.ctm = glyph_matrix;
  type3_shown_base = base_matrix;
  base_matrix = glyph_matrix;
  color_locked = false;
  in_type3_glyph = true;
  if (cacheable) type3_active.push_back(key);

  try {
    std::shared_ptr<const pdfc::ContentList> list;
    if (cacheable) {
      auto it = form_cache.find(key);
      if (it != form_cache.end()) list = it->second;
    }
    if (!list) {
      std::string data;
      if (!pdft::read_stream_bounded(stream, limits::kMaxStreamBytes, &data, qpdf_dl_generalized))
        throw std::runtime_error("glyph procedure");
      list = std::make_shared<const pdfc::ContentList>(pdfc::parse_content(data));
      if (cacheable) form_cache.emplace(key, list);
    }
    Resources inner;
    inner.fill_from(font->resources);
    inner.parent = &scope;
    run(*list, inner, depth + 1);
  } catch (const std::exception&) {
    bump(stats.errors);
  }

  // Restore.
  if (cacheable) type3_active.pop_back();
  pop_soft_masks(base + 1);
  path = saved_path;
  path_ctm = saved_path_ctm;
  base_matrix = saved_base;
  type3_shown_base = saved_shown_base;
  path_open = saved_open;
  pending_clip = saved_clip;
  color_locked = saved_locked;
  in_type3_glyph = saved_in_glyph;
  text_matrix = saved_tm;
  line_matrix = saved_lm;
  in_text = saved_in_text;
  text_clip = saved_text_clip;
  text_clip_pending = saved_text_clip_pending;
  canvas->restore_to_count(saved);
  // States the procedure left open (q without Q) end with it.
  if (gstate_stack.size() > base) gstate_stack.resize(base);
  gstate = saved_gstate;
}

}  // namespace pdfi
