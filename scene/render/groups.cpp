// Groups and compositing: opacity layers, blend modes, knockout groups, the guides layer.
#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "scene/render/colour.h"
#include "scene/render/draw.h"
#include "scene/render/seams.h"
#include "scene/render/values.h"

namespace svgscene {

namespace {

// Compares exactly, so the key must already be normalised, as blend_mode_of does with value_key.
// On a miss `out` is left unwritten and the caller must not read it.
template <size_t N>
bool lookup_mode(const std::pair<std::string_view, gfx::BlendMode> (&table)[N], const std::string& key,
                 gfx::BlendMode& out) {
  for (const auto& [name, mode] : table) {
    if (key == name) {
      out = mode;
      return true;
    }
  }
  return false;
}

// Consulted for data-lumo-blend only: "xor" or "plus" given as a mix-blend-mode finds no match and
// yields no blend.
constexpr std::pair<std::string_view, gfx::BlendMode> kPorterDuff[] = {
    {"clear", gfx::BlendMode::Clear},     {"src", gfx::BlendMode::Src},          {"dst", gfx::BlendMode::Dst},
    {"src-over", gfx::BlendMode::SrcOver}, {"dst-over", gfx::BlendMode::DstOver}, {"src-in", gfx::BlendMode::SrcIn},
    {"dst-in", gfx::BlendMode::DstIn},    {"src-out", gfx::BlendMode::SrcOut},   {"dst-out", gfx::BlendMode::DstOut},
    {"src-atop", gfx::BlendMode::SrcATop}, {"dst-atop", gfx::BlendMode::DstATop}, {"xor", gfx::BlendMode::Xor},
    {"plus", gfx::BlendMode::Plus},       {"modulate", gfx::BlendMode::Modulate},
};

// Consulted for mix-blend-mode only. "normal" has no entry because blend_mode_of returns before
// the lookup.
constexpr std::pair<std::string_view, gfx::BlendMode> kSeparable[] = {
    {"multiply", gfx::BlendMode::Multiply},      {"screen", gfx::BlendMode::Screen},
    {"overlay", gfx::BlendMode::Overlay},        {"darken", gfx::BlendMode::Darken},
    {"lighten", gfx::BlendMode::Lighten},        {"color-dodge", gfx::BlendMode::ColorDodge},
    {"color-burn", gfx::BlendMode::ColorBurn},   {"hard-light", gfx::BlendMode::HardLight},
    {"soft-light", gfx::BlendMode::SoftLight},   {"difference", gfx::BlendMode::Difference},
    {"exclusion", gfx::BlendMode::Exclusion},    {"hue", gfx::BlendMode::Hue},
    {"saturation", gfx::BlendMode::Saturation},  {"color", gfx::BlendMode::Color},
    {"luminosity", gfx::BlendMode::Luminosity},
};

}  // namespace

// Snaps the opacity to a whole step of 255: 0.5 gives 127.5, which rounds to 128, so the layer
// gets 128/255, about 0.502.
float layer_alpha(double opacity) {
  const long a = std::lround(opacity * 255.0);
  return float(a) * (1.0f / 255.0f);
}

// An absent property counts as opaque. The clamp to 0..1 lets callers test for a value below 1 to
// decide whether any alpha work is needed.
double element_opacity(const Node& node) {
  std::string v;
  if (!own_property(node, "opacity", &v)) return 1;
  return std::clamp(number_or_percent(v, 1), 0.0, 1.0);
}

// True only when a mode other than plain source-over applies; on false `out` is untouched. A known
// name in data-lumo-blend wins, while an unknown one falls through to mix-blend-mode.
bool blend_mode_of(const Node& node, gfx::BlendMode& out) {
  const std::string k = value_key(attr_value(node, "data-lumo-blend"));
  gfx::BlendMode mode;
  if (!k.empty() && lookup_mode(kPorterDuff, k, mode)) {
    // An explicit src-over ends the search, so it also overrides a mix-blend-mode on the same
    // node.
    if (mode == gfx::BlendMode::SrcOver) return false;
    out = mode;
    return true;
  }
  std::string v;
  if (!own_property(node, "mix-blend-mode", &v)) return false;
  const std::string key = value_key(v);
  if (key.empty() || key == "normal") return false;
  if (!lookup_mode(kSeparable, key, mode)) return false;
  out = mode;
  return true;
}

// The second attribute is read only when the first is empty, so data-lumo-knockout="0" beats
// data-knockout="1".
bool is_knockout_group(const Node& node) {
  std::string k = value_key(attr_value(node, "data-lumo-knockout"));
  if (k.empty()) k = value_key(attr_value(node, "data-knockout"));
  return k == "1" || k == "true" || k == "on";
}

// Presence alone decides: the attribute's value is not read, so even "0" turns isolation on.
bool is_isolated_page(const Node& node) {
  return find_attr(node, "data-lumo-isolate") != nullptr;
}

bool is_guides_layer(const Node& node) {
  const Attr* id = find_attr(node, "id");
  if (id && id->value == "lumo_guides_layer") return true;
  return find_attr(node, "data-lumo-guides-layer") != nullptr;
}

// Grows `box` by the shapes under `node`; it is not reset first. `m` maps the node's own space, so
// the node's transform is not applied here, only those of its descendants. An explicit stack
// replaces recursion, so deep nesting does not use up the call stack.
void subtree_geometry_bounds(const Node& node, const Mat3& m, Rect& box) {
  std::vector<std::pair<const Node*, Mat3>> work{{&node, m}};
  while (!work.empty()) {
    // Copied rather than referenced, because pop_back destroys the entry and the pushes below may
    // reallocate the vector.
    const auto [n, mat] = work.back();
    work.pop_back();
    if (is_basic_shape(n->tag)) box.unite(map_rect(element_to_path(*n).bounds(), mat));
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
      if (it->is_element()) work.emplace_back(&*it, mat * transform_of(*it));
  }
}

// Null means there is nothing to clip by: no attribute, "none", or a reference that does not lead
// to a clipPath element. parse_paint serves here to extract the referenced id.
const Node* clip_path_target(const Ctx& ctx, const Node& element) {
  const Attr* a = find_attr(element, "clip-path");
  if (!a) return nullptr;
  const std::string k = value_key(a->value);
  if (k.empty() || k == "none") return nullptr;
  const Node* clip = ctx.find_by_id(parse_paint(a->value).server);
  return clip && clip->tag == TagCode::clipPath ? clip : nullptr;
}

// On success the save stays on the canvas, and the caller must restore to a count taken earlier.
// On failure the save is undone, and drawing goes on without this clip.
bool push_clip(Ctx& ctx, const Node& clip, const Rect& box) {
  const int count = ctx.canvas->save();
  if (!applyClip(ctx, clip, box)) {
    ctx.canvas->restore_to_count(count);
    return false;
  }
  ++ctx.stats->clips;
  return true;
}

void draw_group(Ctx& ctx, const Node& group, const Style& style, const Mat3& world, int32_t use_depth) {
  gfx::Canvas& canvas = *ctx.canvas;
  const int base = canvas.save_count();
  bool have_box = false;
  Rect box;
  // Computed on first use and then shared by filter, clip and mask, so a group with none of them
  // never walks its subtree. Identity keeps the box in the group's own space.
  auto geometry_box = [&]() -> const Rect& {
    if (!have_box) {
      subtree_geometry_bounds(group, Mat3::identity(), box);
      have_box = true;
    }
    return box;
  };

  if (attr_is_set(group, "filter")) apply_filter(ctx, group, geometry_box());
  if (const Node* clip = clip_path_target(ctx, group)) push_clip(ctx, *clip, geometry_box());
  const double o = element_opacity(group);
  // During the erasing pass of an enclosing knockout group opacity is ignored, so that this group
  // erases by its full shape.
  if (!ctx.knockout_member && o < 1) {
    canvas.save_layer_alpha(layer_alpha(o));
    ++ctx.stats->layers;
  }
  MaskScope scope;
  if (attr_is_set(group, "mask")) scope = begin_mask(ctx, group, geometry_box());

  const size_t members = size_t(std::count_if(group.children.begin(), group.children.end(),
                                              [](const Node& c) { return c.is_element(); }));
  // A single member has nothing to replace, hence the minimum of two. Under an erasing pass only
  // the overall shape counts, so a nested knockout is drawn as a plain group.
  const bool knockout = !ctx.pdf_output && !ctx.knockout_member && members >= 2 && is_knockout_group(group);
  int knockout_count = 0;
  if (knockout) {
    // The members get a layer of their own so that erasing removes only earlier members, not what
    // lies behind the group.
    knockout_count = canvas.save_layer(gfx::LayerSpec{});
    ++ctx.stats->layers;
  }
  // A page whose content blends draws it over a transparent backdrop of its own, laid on its
  // paper (the first member) at the end, as the page renderer does: blended straight onto the
  // paper, a /Difference would invert against the white.
  const bool isolate = !ctx.pdf_output && !knockout && members >= 2 && is_isolated_page(group);
  int isolated_count = -1;
  for (const Node& child : group.children) {
    if (!child.is_element()) continue;
    if (!knockout) {
      draw_element(ctx, child, style, world, use_depth);
      // Opened once, straight after the first element; the later ones all land in this layer.
      if (isolate && isolated_count < 0) {
        isolated_count = canvas.save_layer(gfx::LayerSpec{});
        ++ctx.stats->layers;
      }
      continue;
    }
    // Erase what earlier members drew wherever this one covers, then add it into the hole.
    gfx::LayerSpec erase;
    // DstOut keeps the earlier pixels times one minus this member's alpha. With a member of
    // opacity 0.5 over an opaque one, the first pass erases at full alpha and leaves 0, then Plus
    // adds 0.5; erasing at 0.5 would let half of the earlier member show through.
    erase.blend = gfx::BlendMode::DstOut;
    const int count = canvas.save_layer(erase);
    ctx.knockout_member = true;
    draw_element(ctx, child, style, world, use_depth);
    // A plain reset suffices, since this branch runs only when the flag was false on entry.
    ctx.knockout_member = false;
    canvas.restore_to_count(count);
    gfx::LayerSpec add;
    add.blend = gfx::BlendMode::Plus;
    canvas.save_layer(add);
    draw_element(ctx, child, style, world, use_depth);
    canvas.restore_to_count(count);
    ctx.stats->layers += 2;
  }
  if (knockout) canvas.restore_to_count(knockout_count);
  if (isolated_count >= 0) canvas.restore_to_count(isolated_count);
  // The mask is ended while its layers are still on the canvas; the restore to `base` then unwinds
  // opacity, clip and filter together.
  end_mask(ctx, scope);
  canvas.restore_to_count(base);
  ++ctx.stats->groups;
}

}  // namespace svgscene
