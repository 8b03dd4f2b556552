/*
 * Replays a page's operators through an interpreter on a 1 by 1 null canvas and collects the text
 * outlines they show. The interpreter, its resource scope and a cursor live from one trace to the
 * next, so the page is walked once, front to back. A trace first runs the operators between the
 * cursor and its range to bring the graphics state up to date, then runs the range with a capture
 * attached. Once the safe point halts a replay, the probe gives no further results.
 */
#include "pdf/interp/probe.h"

#include <exception>

namespace pdfi {

std::unique_ptr<PageProbe> PageProbe::create(pdfm::Doc& doc, int page, const std::function<bool()>& safe_point) {
  std::unique_ptr<PageProbe> p(new PageProbe());
  p->doc_ = &doc;
  p->page_ = page;
  p->canvas_ = gfx::Canvas::null(1, 1);
  RenderOptions options;
  if (safe_point) {
    PageProbe* self = p.get();
    // Passes the answer on and sets halted_ when it is false. The raw pointer stays good when the
    // unique_ptr is moved, because the probe itself does not move.
    options.safe_point = [self, safe_point] { return safe_point() || !(self->halted_ = true); };
  }
  p->interp_ = std::make_unique<Interp>(doc, p->canvas_.get(), options);
  if (page < 0 || static_cast<std::size_t>(page) >= doc.model.pages.size()) return p;
  if (!p->interp_->try_begin_page(page)) return p;
  const pdfm::PageRec& rec = doc.page(page);
  p->scope_.assign_page(rec);
  p->content_ = &rec.content.get();
  p->interp_->replay_only = true;
  p->canvas_->save();
  p->ready_ = true;
  return p;
}

PageProbe::~PageProbe() {
  scope_ = Resources{};
  interp_.reset();
  canvas_.reset();
}

bool PageProbe::ready(const std::unique_ptr<PageProbe>& probe) { return probe && probe->ready_; }

const RenderInfo& PageProbe::stats() const { return interp_->stats; }

OpsShape PageProbe::trace_ops(std::unique_ptr<PageProbe>& probe, int first, int last, Trace what) {
  OpsShape out;
  if (probe && probe->halted_) {
    out.stopped = true;
    return out;
  }
  if (!ready(probe) || !probe->content_) return out;
  PageProbe& p = *probe;
  // After [5, 9) a trace of [7, 12) is refused and the cursor stays at 9, so [9, 12) still works.
  if (first < p.cursor_ || last < first) return out;
  p.interp_->run_range(*p.content_, p.scope_, p.cursor_, first);
  ProbeCapture capture;
  capture.outlines = what == Trace::Outlines;
  p.interp_->capture = &capture;
  p.interp_->run_range(*p.content_, p.scope_, first, last);
  // The capture is a local, while the interpreter outlives this call.
  p.interp_->capture = nullptr;
  p.cursor_ = last;
  if (p.halted_) {
    // What the safe point let in may have changed the page the probe points into: nothing more
    // is replayed.
    out.stopped = true;
    p.ready_ = false;
    return out;
  }
  // The cursor has already advanced, so later ranges can still be traced.
  if (capture.unsupported) {
    out.reason = capture.reason;
    return out;
  }
  out.ok = true;
  if (capture.outlines) {
    out.has_outline = !capture.path.is_empty();
    if (out.has_outline) out.bounds = capture.path.bounds();
    out.points = capture.path.points().size();
    // Moved last, since the bounds and the point count are read from it.
    out.path = std::move(capture.path);
  } else {
    out.has_outline = capture.has_bounds;
    out.bounds = capture.bounds;
    out.points = capture.points;
  }
  return out;
}

std::unique_ptr<PageProbe> make_page_probe(pdfm::Doc& doc, int page, const std::function<bool()>& safe_point) {
  return PageProbe::create(doc, page, safe_point);
}

}  // namespace pdfi
