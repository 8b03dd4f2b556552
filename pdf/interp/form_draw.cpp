// Form XObjects and transparency groups: a form runs as nested content under its matrix and
// bounding box; a transparency group is drawn into its own layer and composited as a whole.
#include "pdf/interp/form_draw.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>

#include "pdf/interp/form_limits.h"
#include "pdf/interp/image_draw.h"
#include "pdf/interp/interp.h"
#include "pdf/interp/limits.h"
#include "pdf/model/content_runs.h"
#include "pdf/text/stream_bytes.h"

namespace pdfi {

namespace {

bool rect_of(QPDFObjectHandle a, gfx::Rect* out) {
  if (!a.isArray() || a.getArrayNItems() != 4) return false;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    QPDFObjectHandle x = a.getArrayItem(i);
    if (!x.isInteger() && !x.isReal()) return false;
    v[i] = x.getNumericValue();
  }
  *out = gfx::Rect{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
  return out->is_finite();
}

bool matrix_of(QPDFObjectHandle a, gfx::Matrix* out) {
  if (!a.isArray() || a.getArrayNItems() != 6) return false;
  double v[6];
  for (int i = 0; i < 6; ++i) {
    QPDFObjectHandle x = a.getArrayItem(i);
    if (!x.isInteger() && !x.isReal()) return false;
    v[i] = x.getNumericValue();
  }
  *out = gfx::Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
  return out->is_finite();
}

bool bool_of(QPDFObjectHandle d, const char* key) {
  QPDFObjectHandle b = d.getKey(key);
  return b.isBool() && b.getBoolValue();
}

}  // namespace

std::int64_t layer_pixels_of(const Interp& in, const gfx::Rect* r) {
  if (!in.canvas) return 0;
  gfx::IRect clip = in.canvas->device_clip_bounds();
  if (r) clip = clip.intersected(gfx::IRect::round_out(in.canvas->matrix().map_rect(*r)));
  if (clip.is_empty()) return 0;
  return static_cast<std::int64_t>(clip.width()) * clip.height();
}

std::int32_t blend_mode_of(QPDFObjectHandle bm) {
  struct Entry {
    const char* name;
    gfx::BlendMode mode;
  };
  static constexpr Entry kModes[] = {
      {"/Normal", gfx::BlendMode::SrcOver},         {"/Compatible", gfx::BlendMode::SrcOver},
      {"/Multiply", gfx::BlendMode::Multiply},      {"/Screen", gfx::BlendMode::Screen},
      {"/Overlay", gfx::BlendMode::Overlay},        {"/Darken", gfx::BlendMode::Darken},
      {"/Lighten", gfx::BlendMode::Lighten},        {"/ColorDodge", gfx::BlendMode::ColorDodge},
      {"/ColorBurn", gfx::BlendMode::ColorBurn},    {"/HardLight", gfx::BlendMode::HardLight},
      {"/SoftLight", gfx::BlendMode::SoftLight},    {"/Difference", gfx::BlendMode::Difference},
      {"/Exclusion", gfx::BlendMode::Exclusion},    {"/Hue", gfx::BlendMode::Hue},
      {"/Saturation", gfx::BlendMode::Saturation},  {"/Color", gfx::BlendMode::Color},
      {"/Luminosity", gfx::BlendMode::Luminosity},
  };
  auto one = [](QPDFObjectHandle n) -> std::int32_t {
    if (!n.isName()) return -1;
    const std::string s = n.getName();
    for (const Entry& e : kModes)
      if (s == e.name) return static_cast<std::int32_t>(e.mode);
    return -1;
  };
  if (bm.isArray()) {
    const int n = std::min(bm.getArrayNItems(), 64);
    for (int i = 0; i < n; ++i) {
      const std::int32_t m = one(bm.getArrayItem(i));
      if (m >= 0) return m;
    }
    return -1;
  }
  return one(bm);
}

namespace {

// The nesting and run budgets every form invocation passes; false when it may not run.
bool form_may_run(Interp& in) {
  if (!in.canvas || in.stopped || in.hidden_depth > 0) return false;
  if (static_cast<int>(in.forms_active.size()) >= form_limits::kMaxFormDepth) {
    bump(in.stats.budget_forms);
    return false;
  }
  // Every invocation counts, refused ones included: a cycle hit a billion times is work too.
  if (++in.form_runs > form_limits::kMaxFormRuns) {
    in.stop(in.stats.budget_forms);
    return false;
  }
  return true;
}

void run_form(Interp& in, QPDFObjectHandle dict, std::pair<int, int> key,
              const std::shared_ptr<const pdfc::ContentList>& list, const std::string& data, const Resources& scope);

}  // namespace

void draw_form(Interp& in, QPDFObjectHandle form, const Resources& scope) {
  if (!form_may_run(in)) return;
  QPDFObjectHandle dict = form.getDict();
  const bool cacheable = in.owns_object(form);
  const std::pair<int, int> key =
      cacheable ? std::pair<int, int>{form.getObjectID(), form.getGeneration()} : std::pair<int, int>{0, 0};
  // A form that invokes itself, directly or through others, is cut at the first repetition.
  if (cacheable && std::find(in.forms_active.begin(), in.forms_active.end(), key) != in.forms_active.end()) {
    bump(in.stats.budget_forms);
    bump(in.stats.errors);
    return;
  }
  if (in.gstate_stack.size() >= limits::kMaxGStateDepth) {
    in.stop(in.stats.budget_gstate_depth);
    return;
  }

  std::shared_ptr<const pdfc::ContentList> list;
  std::string data;  // long content, parsed while it runs
  try {
    if (cacheable) {
      auto it = in.form_cache.find(key);
      if (it != in.form_cache.end()) list = it->second;
    }
    if (!list) {
      if (!read_content_aside(in, form, limits::kMaxStreamBytes, &data)) {
        if (in.overtaken) return;
        throw std::runtime_error("form content");
      }
      if (data.size() <= form_limits::kStreamedFormBytes) {
        // Tokenised with the document let go on a worker when long: a figure's hundreds of
        // kilobytes take milliseconds.
        std::shared_ptr<const pdfc::ContentList> parsed;
        content_aside(in, data.size() >= kLongContentBytes,
                      [&] { parsed = std::make_shared<const pdfc::ContentList>(pdfc::parse_content(data)); });
        if (in.overtaken) return;
        list = std::move(parsed);
        if (cacheable) in.form_cache.emplace(key, list);
        std::string().swap(data);
      }
    }
  } catch (const std::exception&) {
    if (in.overtaken) return;
    bump(in.stats.errors);
    return;
  }
  run_form(in, dict, key, list, data, scope);
}

void draw_form_content(Interp& in, QPDFObjectHandle dict, const std::shared_ptr<const pdfc::ContentList>& list,
                       const Resources& scope) {
  if (!list || !dict.isDictionary() || !form_may_run(in)) return;
  if (in.gstate_stack.size() >= limits::kMaxGStateDepth) {
    in.stop(in.stats.budget_gstate_depth);
    return;
  }
  run_form(in, dict, {0, 0}, list, std::string(), scope);
}

namespace {

void run_form(Interp& in, QPDFObjectHandle dict, std::pair<int, int> key,
              const std::shared_ptr<const pdfc::ContentList>& list, const std::string& data, const Resources& scope) {
  // Save everything the form may leave changed.
  gfx::Canvas& canvas = *in.canvas;
  const GState saved_gstate = in.gstate;
  const std::size_t base = in.gstate_stack.size();
  const int saved_count = canvas.save_count();
  const std::size_t saved_marks = in.layer_marks.size();
  const std::size_t saved_mc = in.mc_stack.size();
  const std::int32_t saved_hidden = in.hidden_depth;
  const gfx::Path saved_path = in.path;
  const gfx::Matrix saved_path_ctm = in.path_ctm;
  const gfx::Matrix saved_base = in.base_matrix;
  const bool saved_open = in.path_open;
  const std::int32_t saved_clip = in.pending_clip;
  const gfx::Matrix saved_tm = in.text_matrix, saved_lm = in.line_matrix;
  const bool saved_in_text = in.in_text;
  const gfx::Path saved_text_clip = in.text_clip;
  const bool saved_text_clip_pending = in.text_clip_pending;

  in.gstate_stack.push_back(in.gstate);
  canvas.save();
  in.path.clear();
  in.path_open = false;
  in.pending_clip = 0;
  in.in_text = false;
  in.text_clip_pending = false;
  // Every form counts towards the nesting depth; forms of other documents (a minted
  // annotation's scratch objects) have key 0 0 and are not cycle-checked, only depth-bounded.
  in.forms_active.push_back(key);

  std::int64_t pixels = 0;
  try {
    gfx::Matrix m;
    if (matrix_of(dict.getKey("/Matrix"), &m)) in.gstate.ctm = in.gstate.ctm * m;
    // Patterns used inside the form map from the form's own space.
    in.base_matrix = in.gstate.ctm;
    gfx::Rect bbox;
    const bool has_bbox = rect_of(dict.getKey("/BBox"), &bbox);
    in.set_canvas_matrix(in.gstate.ctm);
    if (has_bbox) canvas.clip_rect(bbox, gfx::ClipOp::Intersect, true);

    QPDFObjectHandle group = dict.getKey("/Group");
    const bool is_group = group.isDictionary() && group.getKey("/S").isName() &&
                          group.getKey("/S").getName() == "/Transparency";
    bool run_it = !canvas.is_clip_empty();
    if (run_it && is_group && !in.replay_only) {
      pixels = layer_pixels_of(in, has_bbox ? &bbox : nullptr);
      if (in.layer_pixels + pixels > form_limits::kMaxLayerPixels) {
        in.stop(in.stats.budget_forms);
        run_it = false;
        pixels = 0;
      } else {
        gfx::LayerSpec spec;
        spec.has_bounds = has_bbox;
        spec.bounds = bbox;
        spec.alpha = in.gstate.fill_alpha;
        spec.blend = gfx::blend_mode_from_int(in.gstate.blend_mode);
        // A non-isolated group starts from the backdrop and is put back over it as it stands,
        // which would lose its own blend mode: with one, it is drawn isolated and blended as a
        // whole, which is the same picture whenever its content paints normally.
        spec.isolated = bool_of(group, "/I") || spec.blend != gfx::BlendMode::SrcOver;
        spec.knockout = bool_of(group, "/K");
        // A large layer is made with the document let go (a knockout layer copies the page under
        // it twice); overtaken meanwhile, the form runs nothing and its end puts the canvas straight.
        pixels_aside(in, std::uint64_t(pixels) >= kLargeDrawPixels, [&] { canvas.save_layer(spec); });
        in.layer_marks.push_back(canvas.save_count());
        in.layer_pixels += pixels;
        bump(in.stats.group_layers);
        // The group's alpha and blend mode apply once, to the composited group.
        in.gstate.fill_alpha = in.gstate.stroke_alpha = 1;
        in.gstate.blend_mode = static_cast<std::int32_t>(gfx::BlendMode::SrcOver);
      }
    }
    if (run_it) {
      Resources inner;
      inner.fill_from(dict.getKey("/Resources"));
      inner.parent = &scope;
      const int depth = static_cast<int>(in.forms_active.size());
      if (list) {
        in.run(*list, inner, depth);
      } else {
        parse_runs_aside(in, data.data(), data.size(), [&](pdfc::ContentList& part) {
          in.run(part, inner, depth);
          return !in.stopped;
        });
      }
    }
  } catch (const std::exception&) {
    bump(in.stats.errors);
  }

  // Restore: states, masks, layers and marked content the form left open end here.
  in.forms_active.pop_back();
  in.pop_soft_masks(base + 1);
  // Putting a large group back over the page (knocked out, masked) takes long: a worker's draw
  // does it with the document let go. Overtaken meanwhile, the canvas is still put straight.
  pixels_aside(in, std::uint64_t(pixels) >= kLargeDrawPixels, [&] { canvas.restore_to_count(saved_count); });
  if (canvas.save_count() > saved_count) canvas.restore_to_count(saved_count);
  in.layer_pixels -= pixels;
  if (in.gstate_stack.size() > base) in.gstate_stack.resize(base);
  in.gstate = saved_gstate;
  if (in.layer_marks.size() > saved_marks) in.layer_marks.resize(saved_marks);
  if (in.mc_stack.size() > saved_mc) in.mc_stack.resize(saved_mc);
  in.hidden_depth = saved_hidden;
  in.path = saved_path;
  in.path_ctm = saved_path_ctm;
  in.base_matrix = saved_base;
  in.path_open = saved_open;
  in.pending_clip = saved_clip;
  in.text_matrix = saved_tm;
  in.line_matrix = saved_lm;
  in.in_text = saved_in_text;
  in.text_clip = saved_text_clip;
  in.text_clip_pending = saved_text_clip_pending;
}

}  // namespace

}  // namespace pdfi
