// The page drawing entries.
#include <cmath>
#include <exception>
#include <functional>
#include <set>

#include "pdf/interp/image_draw.h"
#include "pdf/interp/interp.h"
#include "pdf/interp/limits.h"
#include "pdf/model/content_runs.h"
#include "platform/gfx/picture.h"

namespace pdfi {

namespace {

bool drawable_page(pdfm::Doc& doc, int page) {
  return page >= 0 && static_cast<std::size_t>(page) < doc.model.pages.size();
}

// Clips to the drawn box so nothing outside the crop box reaches the canvas. When the box
// lands axis-aligned on the device its edges are rounded outwards to whole pixels, as the
// picture and raster sizes are: a page 312.5 pixels wide fills its 313th column.
void clip_to_box(Interp& in) {
  const gfx::Matrix to_device = in.device_matrix * in.page_matrix;
  if (to_device.preserves_rects() && to_device.is_finite()) {
    const gfx::Rect device = to_device.map_rect(in.page_box);
    const gfx::Rect rounded{std::floor(device.x0 + 1e-6), std::floor(device.y0 + 1e-6), std::ceil(device.x1 - 1e-6),
                            std::ceil(device.y1 - 1e-6)};
    in.canvas->set_matrix(gfx::Matrix{});
    in.canvas->clip_rect(rounded, gfx::ClipOp::Intersect, false);
    return;
  }
  in.set_canvas_matrix(in.page_matrix);
  in.canvas->clip_rect(in.page_box, gfx::ClipOp::Intersect, true);
}

// Whether anything a page draws blends otherwise than normally, or knocks out: then the page is
// drawn over a transparent backdrop of its own, as MuPDF and poppler draw it, and that is
// composited on the white paper at the end. Painted straight on the paper, a /Difference group
// would blend with white. The walk through the resources (graphics states, forms, patterns,
// Type 3 glyphs, soft-mask groups) is bounded; past its bound the page is drawn on the paper.
// A page's first draw reads each object visited for the first time, which on a page of hundreds
// of nested forms takes milliseconds: the safe point, when given, is asked between visits.
class BlendingScan {
 public:
  explicit BlendingScan(const std::function<bool()>* safe_point = nullptr) : safe_point_(safe_point) {}

  bool resources(QPDFObjectHandle res, int depth) {
    if (!res.isDictionary() || depth > kMaxDepth) return false;
    for (const char* key : {"/ExtGState", "/XObject", "/Pattern", "/Font"}) {
      QPDFObjectHandle sub = res.getKey(key);
      if (!sub.isDictionary()) continue;
      for (const std::string& name : sub.getKeys()) {
        if (!visit()) return false;
        if (object(sub.getKey(name), key, depth)) return true;
      }
    }
    return false;
  }

  bool gstates(const ResMap& map) {
    for (const auto& [name, ref] : map)
      if (visit() && object(ref.handle, "/ExtGState", 0)) return true;
    return false;
  }

  bool forms(const ResMap& map, const char* key) {
    for (const auto& [name, ref] : map)
      if (visit() && object(ref.handle, key, 0)) return true;
    return false;
  }

  // Whether the safe point ended the scan.
  bool stopped() const { return stopped_; }

 private:
  static constexpr int kMaxDepth = 12;
  static constexpr int kMaxVisits = 4000;
  static constexpr int kVisitsPerSafePoint = 32;

  bool visit() {
    if (stopped_ || ++visits_ > kMaxVisits) return false;
    if (safe_point_ && *safe_point_ && visits_ % kVisitsPerSafePoint == 0 && !(*safe_point_)()) stopped_ = true;
    return !stopped_;
  }

  bool object(QPDFObjectHandle o, const std::string& key, int depth) {
    if (o.isIndirect() && !seen_.insert(o.getObjGen()).second) return false;
    QPDFObjectHandle d = o.isStream() ? o.getDict() : o;
    if (!d.isDictionary()) return false;
    if (key == "/ExtGState") {
      QPDFObjectHandle bm = d.getKey("/BM");
      if (bm.isArray() && bm.getArrayNItems() > 0) bm = bm.getArrayItem(0);
      if (bm.isName() && bm.getName() != "/Normal" && bm.getName() != "/Compatible") return true;
      QPDFObjectHandle mask = d.getKey("/SMask");
      return mask.isDictionary() && mask.getKey("/G").isStream() && object(mask.getKey("/G"), "/XObject", depth + 1);
    }
    if (key == "/XObject") {
      QPDFObjectHandle group = d.getKey("/Group");
      if (group.isDictionary() && group.getKey("/K").isBool() && group.getKey("/K").getBoolValue()) return true;
    }
    return resources(d.getKey("/Resources"), depth + 1);
  }

  const std::function<bool()>* safe_point_;
  bool stopped_ = false;
  std::set<QPDFObjGen> seen_;
  int visits_ = 0;
};

bool scan_blending(const pdfm::PageRec& rec, BlendingScan& scan) {
  try {
    return scan.gstates(rec.resources().extgstate) || scan.forms(rec.resources().xobject, "/XObject") ||
           scan.forms(rec.resources().pattern, "/Pattern") || scan.forms(rec.resources().font, "/Font");
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

bool page_blends(const pdfm::PageRec& rec) {
  BlendingScan scan;
  return scan_blending(rec, scan);
}

void draw_page(pdfm::Doc& doc, int page, gfx::Canvas* canvas, const RenderOptions* options, RenderInfo* info) {
  if (!canvas || !drawable_page(doc, page)) return;
  const RenderOptions opts = options ? *options : RenderOptions{};
  Interp in(doc, canvas, opts);
  // A drawing that is not kept parses the page while it runs, unless the page is parsed
  // already or holds suspect bytes (their operators are set apart from the whole parse).
  pdfm::PageText text;
  bool streamed = false;
  if (opts.transient_content && !doc.page(page).parsed) {
    // A worker decodes the page's streams with the document let go (an edit meanwhile ends the
    // draw here, the caller told by its let-go).
    if (opts.let_go ? !doc.page_text(page, &text, nullptr, opts.let_go) : !doc.page_text(page, &text, nullptr)) {
      if (info) *info = in.stats;
      return;
    }
    streamed = text.fallback_parts == 0;
    if (!streamed) text = pdfm::PageText();
  }
  if (in.try_begin_page(page, !streamed)) {
    const pdfm::PageRec& rec = doc.page(page);
    Resources scope;
    scope.assign_page(rec);
    bump(in.stats.raw_content_streams, static_cast<std::int64_t>(std::min<std::uint64_t>(rec.content->fallback_parts, INT32_MAX)));
    bump(in.stats.raw_content_bytes, static_cast<std::int64_t>(std::min<std::uint64_t>(rec.content->fallback_bytes, INT32_MAX)));
    const int saved = canvas->save_count();
    canvas->save();
    clip_to_box(in);
    if (!in.separation_preview) {
      BlendingScan scan(&opts.safe_point);
      const bool blends = scan_blending(rec, scan);
      if (scan.stopped()) in.stopped = true;
      if (blends && !in.stopped) {
        gfx::LayerSpec backdrop;
        canvas->save_layer(backdrop);
        bump(in.stats.page_backdrops);
      }
    }
    if (in.stopped) {
      // Ended at a safe point: what let the draw end may have changed the page.
    } else if (streamed) {
      parse_runs_aside(in, text.joined.data(), text.joined.size(), [&](pdfc::ContentList& part) {
        in.run(part, scope, 0);
        return !in.stopped;
      });
    } else {
      in.run(rec.content, scope, 0);
    }
    in.pop_soft_masks(0);
    canvas->restore_to_count(saved);
    canvas->set_matrix(in.device_matrix);
    if (opts.draw_annotations && !in.stopped) {
      // Annotations are drawn over the content, inside the same page box.
      canvas->save();
      clip_to_box(in);
      canvas->set_matrix(in.device_matrix);
      try {
        in.annotation_pass(page);
      } catch (const std::exception&) {
        bump(in.stats.errors);
      }
      canvas->restore_to_count(saved);
      canvas->set_matrix(in.device_matrix);
    }
  }
  if (info) *info = in.stats;
}

gfx::PicturePtr record_page_picture(pdfm::Doc& doc, int page, const RenderOptions& options, RenderInfo* info) {
  gfx::PictureRecorder recorder;
  if (!drawable_page(doc, page)) {
    recorder.begin_recording(gfx::Rect{});
    return recorder.finish();
  }
  double w = 0, h = 0;
  page_display_size(doc.page(page), &w, &h);
  const double s = options.scale;
  gfx::Canvas& canvas = recorder.begin_recording(gfx::Rect{0, 0, s * w, s * h});
  pdfi::draw_page(doc, page, &canvas, &options, info);
  return recorder.finish();
}

void draw_page_range(pdfm::Doc& doc, int page, int first, int last, gfx::Canvas* canvas, const RenderOptions* options,
                     RenderInfo* info) {
  if (!canvas || !drawable_page(doc, page)) return;
  const RenderOptions opts = options ? *options : RenderOptions{};
  Interp in(doc, canvas, opts);
  if (!in.try_begin_page(page)) return;
  const pdfm::PageRec& rec = doc.page(page);
  Resources scope;
  scope.assign_page(rec);
  const int saved = canvas->save_count();
  canvas->save();
  clip_to_box(in);
  in.replay_only = true;
  in.replay_masks = true;
  in.run_range(rec.content, scope, 0, first);
  in.replay_only = false;
  in.replay_masks = false;
  // Ended at a safe point: what let the draw end may have changed the page it walks.
  if (!in.stopped) in.run_range(rec.content, scope, first, last);
  canvas->restore_to_count(saved);
  canvas->set_matrix(in.device_matrix);
  if (info) *info = in.stats;
}

}  // namespace pdfi
