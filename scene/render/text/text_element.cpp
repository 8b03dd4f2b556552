/*
 * Lays out a text element and its tspans into positioned chunks of runs, then draws them inside an
 * optional opacity layer. Control enters at draw_text_element, which sets the stroke scale, tries
 * a textPath child first, and otherwise lays the chunks out or takes them from the cache by node
 * id. Layout and drawing share the mutable Ctx, whose stroke scale, statistics pointer and object
 * box are swapped for a while; each swap has to be undone before the local value behind it dies.
 */
#include "scene/render/text/text_element.h"

#include <cmath>

#include "platform/gfx/canvas.h"
#include "scene/render/draw.h"
#include "scene/render/limits.h"
#include "scene/render/text/text_layout.h"
#include "scene/render/text/text_path.h"
#include "scene/render/text/text_shaper.h"
#include "scene/render/text_seam.h"

namespace svgscene {

namespace {

std::string lower_local(const Node& n) { return ascii_lower(local_name(n.name)); }

bool is_tspan_element(const Node& n) { return n.tag == TagCode::tspan || lower_local(n) == "tspan"; }

bool has_value(const Node& node, const char* name) {
  const Attr* a = find_attr(node, name);
  return a && a->has_value;
}

// x, y and current are references through the whole recursion, so a tspan's move outlasts the
// tspan. For a text at x=10 holding "a", a tspan at x=50 holding "b", then "c", the chunks are "a"
// at 10 and "b", "c" at 50.
void layout_element(Ctx& ctx, const Node& element, const Style& style, std::vector<TextChunk>& chunks, int& current,
                    double& x, double& y, int depth) {
  if (has_number_list(element, "x") || has_number_list(element, "y")) ctx.stats->count("text-advanced");
  if (find_attr(element, "dx") || find_attr(element, "dy") || find_attr(element, "rotate") ||
      find_attr(element, "textLength"))
    ctx.stats->count("text-advanced");
  const bool has_x = has_value(element, "x"), has_y = has_value(element, "y");
  if (has_x) x = attr_x(element, x);
  if (has_y) y = attr_y(element, y);
  if ((has_x || has_y) || current < 0) {
    chunks.push_back(TextChunk{x, y, style.text_anchor, {}});
    current = int(chunks.size()) - 1;
  }
  for (const Node& child : element.children) {
    if (child.kind == NodeKind::text) {
      if (current < 0) {
        chunks.push_back(TextChunk{x, y, style.text_anchor, {}});
        current = int(chunks.size()) - 1;
      }
      chunks[std::size_t(current)].runs.push_back(make_text_run(ctx, child, style));
      continue;
    }
    if (!child.is_element()) continue;
    if (is_tspan_element(child)) {
      // Bounds the recursion: a tspan nested deeper is dropped with its whole subtree and counted,
      // while its siblings go on.
      if (depth >= limits::kMaxDrawDepth) {
        ctx.stats->count("limit");
        continue;
      }
      layout_element(ctx, child, resolve_style(style, child), chunks, current, x, y, depth + 1);
      continue;
    }
    const std::string n = lower_local(child);
    if (n == "textpath" || n == "tref" || n == "altglyph") ctx.stats->count("text-advanced");
  }
}

}  // namespace

bool has_number_list(const Node& node, const std::string& name) {
  const Attr* a = find_attr(node, name);
  return a && a->has_value && lenient_number_list(a->value).size() >= 2;
}

const Node* find_text_path_child(const Node& node) {
  for (const Node& c : node.children)
    if (c.is_element() && lower_local(c) == "textpath") return &c;
  return nullptr;
}

void layout_text_chunks(Ctx& ctx, const Node& element, const Style& style, std::vector<TextChunk>& chunks, int& current,
                        double& x, double& y) {
  layout_element(ctx, element, style, chunks, current, x, y, 0);
}

int begin_text_layer(Ctx& ctx, const Node& node) {
  gfx::Canvas& canvas = *ctx.canvas;
  // Taken before the layer opens, so restoring to it closes the layer, or changes nothing when
  // none was opened. The canvas is dereferenced unchecked; callers test it for null first.
  const int saved = canvas.save_count();
  const double opacity = element_opacity(node);
  if (!ctx.knockout_member && opacity < 1) {
    canvas.save_layer_alpha(layer_alpha(opacity));
    ++ctx.stats->layers;
  }
  return saved;
}

void draw_laid_out_text(Ctx& ctx, const Node& node, const std::vector<TextChunk>& chunks, const TextLayout& layout) {
  if (chunks.empty() || !ctx.canvas) return;
  const int saved = begin_text_layer(ctx, node);
  const int drawn = layout.draw_chunks(*ctx.canvas, chunks);
  ctx.canvas->restore_to_count(saved);
  if (drawn > 0) ++ctx.stats->texts;
}

void draw_text_element(Ctx& ctx, const Node& node, const Style& parent_style, const Mat3& world) {
  const Style style = resolve_style(parent_style, node);
  if (!style.visible) return;
  const double saved_stroke_scale = ctx.stroke_scale;
  const bool non_scaling = has_non_scaling_stroke(node);
  if (non_scaling) {
    ctx.stroke_scale = ctx.user_pixel(world);
    if (!style.stroke_none && style.stroke_width > 0) ++ctx.stats->non_scaling_strokes;
  } else {
    ctx.stroke_scale = 1;
  }
  // A destructor puts the scale back because the function returns from several places below.
  struct RestoreStrokeScale {
    Ctx& ctx;
    double value;
    ~RestoreStrokeScale() { ctx.stroke_scale = value; }
  } restore{ctx, saved_stroke_scale};

  const TextLayout& layout = text_layout_instance();
  if (!layout.ready()) {
    ctx.stats->count("text");
    return;
  }
  const std::uint64_t shaped_before = TextShaper::calls_on_this_thread();
  // The shaping done for this element is the difference of two readings of the thread's counter,
  // the second taken on whichever return is reached.
  struct CountShaping {
    Ctx& ctx;
    std::uint64_t before;
    ~CountShaping() {
      if (ctx.built) ctx.built->shaped += std::int64_t(TextShaper::calls_on_this_thread() - before);
    }
  } count_shaping{ctx, shaped_before};

  if (const Node* path = find_text_path_child(node)) {
    // False means the path could not be used; the text is then laid out in the ordinary way, where
    // the textPath child adds a tag but no runs.
    if (draw_text_on_path(ctx, node, style, *path, layout, !non_scaling)) return;
  }

  const std::string mode = ascii_lower(trim(attr_value(node, "writing-mode")));
  if (!mode.empty() && mode != "lr" && mode != "lr-tb" && mode != "horizontal-tb") ctx.stats->count("text-advanced");

  const Rect* saved_bbox = ctx.object_bbox;
  Rect bbox;
  // The box is known only after a layout, so a scratch pass measures it and the real pass below
  // runs with object_bbox set. The scratch pass counts into its own statistics, or the tags would
  // be counted twice.
  if (text_needs_bbox(node, style)) {
    DrawStats scratch_stats;
    DrawStats* real_stats = ctx.stats;
    ctx.stats = &scratch_stats;
    std::vector<TextChunk> scratch;
    int current = -1;
    double x = attr_x(node, 0), y = attr_y(node, 0);
    layout_text_chunks(ctx, node, style, scratch, current, x, y);
    ctx.stats = real_stats;
    bbox = text_chunks_bbox(&layout, scratch);
    if (!bbox.is_empty()) ctx.object_bbox = &bbox;
  }

  // Tested after the box is set: chunks laid out under an object box, the element's own or an
  // inherited one, or with a non-scaling stroke depend on more than the node, so they are neither
  // stored nor looked up by its id.
  const bool use_cache = ctx.text_chunk_cache && node.id != 0 && !ctx.object_bbox && !non_scaling;
  if (use_cache) {
    auto it = ctx.text_chunk_cache->find(node.id);
    if (it != ctx.text_chunk_cache->end()) {
      ctx.object_bbox = saved_bbox;
      if (it->second.chunks) draw_laid_out_text(ctx, node, *it->second.chunks, layout);
      return;
    }
  }
  auto chunks = std::make_shared<std::vector<TextChunk>>();
  int current = -1;
  double x = attr_x(node, 0), y = attr_y(node, 0);
  layout_text_chunks(ctx, node, style, *chunks, current, x, y);
  ctx.object_bbox = saved_bbox;
  if (ctx.built) ++ctx.built->texts;
  if (use_cache) (*ctx.text_chunk_cache)[node.id] = TextCacheEntry{chunks, node_hash(node, true)};
  draw_laid_out_text(ctx, node, *chunks, layout);
}

}  // namespace svgscene
