#include "projection/page_surface.h"

#include <cmath>
#include <exception>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "pdf/interp/interp.h"
#include "pdf/interp/probe.h"
#include "pdf/interp/shared_images.h"
#include "pdf/model/format_number.h"
#include "platform/gfx/surface.h"

namespace pdfp {
namespace {

// Digits after position `i`, read as a plain decimal (sign allowed, digits up to the first
// other character, 0 when there are none).
int64_t plain_number(const std::string& s, size_t i) {
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = std::min<int64_t>(v * 10 + (s[i] - '0'), INT32_MAX + 1LL);
  return negative ? -v : v;
}

// The segmentation of the page last drawn on this thread, with the state it was made from.
struct SegCache {
  uint64_t serial = 0;
  uint64_t generation = 0;
  int32_t page = -1;
  bool valid = false;
  pdfc::Segmentation segs;
};

// `safe_point` (when set) is asked between the page's objects, and `let_go` grows the list of
// segments; a segmentation either ended is neither kept nor returned.
const pdfc::Segmentation* page_segments(pdfm::Doc& doc, int32_t page, const std::function<bool()>& safe_point,
                                       const std::function<bool(const std::function<void()>&)>& let_go) {
  thread_local SegCache cache;
  const uint64_t generation = doc.edit_generation();
  if (cache.valid && cache.serial == doc.serial && cache.generation == generation && cache.page == page)
    return &cache.segs;
  cache.valid = false;
  cache.segs = pdfc::Segmentation{};
  try {
    if (!doc.parse_page(page, nullptr)) return nullptr;
    pdfc::SegmentContext ctx = pdfw::make_segment_context(doc, page);
    ctx.safe_point = safe_point;
    ctx.let_go = let_go;
    cache.segs = pdfc::segment(doc.page(page).content, ctx);
    if (cache.segs.stopped) {
      cache.segs = pdfc::Segmentation{};
      return nullptr;
    }
  } catch (const std::exception&) {
    return nullptr;
  }
  cache.serial = doc.serial;
  cache.generation = generation;
  cache.page = page;
  cache.valid = true;
  return &cache.segs;
}

// Pixel size of `box` at `*scale`, the scale lowered so the picture fits the caps; false when a
// side is below one pixel.
bool picture_size(const PageRect& box, double* scale, int* w, int* h) {
  double s = *scale;
  const double longest = std::max(box.width, box.height);
  if (longest * s > kMaxSurfaceSide) s = kMaxSurfaceSide / longest;
  const double area = box.width * box.height * s * s;
  if (area > static_cast<double>(kMaxSurfacePixels)) s *= std::sqrt(static_cast<double>(kMaxSurfacePixels) / area);
  // Rounding up may still pass a cap by a pixel: step down until it fits.
  for (int tries = 0; tries < 8; ++tries) {
    const double fw = std::ceil(box.width * s), fh = std::ceil(box.height * s);
    if (!(fw >= 1 && fh >= 1)) return false;
    if (fw <= kMaxSurfaceSide && fh <= kMaxSurfaceSide && fw * fh <= static_cast<double>(kMaxSurfacePixels)) {
      *w = static_cast<int>(fw);
      *h = static_cast<int>(fh);
      *scale = s;
      return true;
    }
    s *= 0.999;
  }
  return false;
}

// Records what `draw` paints into `box` at `scale`: the calls exactly as a raster of the box
// would receive them, so that drawing the recording gives that raster.
template <typename Draw>
RecordedPicture record_into_box(const PageRect& box, double scale, const std::function<bool()>& safe_point,
                                const std::function<bool(const std::function<void()>&)>& let_go, Draw draw) {
  RecordedPicture out;
  out.box = box;
  int w = 0, h = 0;
  if (!picture_size(box, &scale, &w, &h)) return out;
  gfx::PictureRecorder recorder;
  gfx::Canvas& canvas = recorder.begin_recording(gfx::Rect{0, 0, double(w), double(h)});
  canvas.translate(-box.x * scale, -box.y * scale);
  pdfi::RenderOptions options;
  options.scale = static_cast<float>(scale);
  options.safe_point = safe_point;
  options.let_go = let_go;
  draw(canvas, options);
  out.picture = recorder.finish();
  out.width = w;
  out.height = h;
  out.scale = scale;
  return out;
}

// A placed graphic or picture (its XObject held by the document's copies of other files, not by
// the file itself) as a one-page PDF of its own: that XObject and what it reaches, drawn with the
// state it is drawn with on the page, on a page of the same boxes. The copy is written from
// stored bytes, nothing decoded; drawing it needs no more of the document. Empty when the object
// draws in a state that such a page does not start from (a clip, a colour, a soft mask...), or
// when `let_go` (set) tells the document changed while the copy was written with it let go.
std::string own_copy(pdfm::Doc& doc, int32_t page, const pdfc::Segment& seg,
                     const std::function<bool(const std::function<void()>&)>& let_go) {
  if (seg.kind != pdfc::SegmentKind::FormRef && seg.kind != pdfc::SegmentKind::ImageXObject) return {};
  if (!doc.import_qpdf || seg.name.empty()) return {};
  const pdfm::PageRec& rec = doc.page(page);
  const auto found = rec.resources().xobject.find(seg.name);
  if (found == rec.resources().xobject.end()) return {};
  QPDFObjectHandle xobject = found->second.handle;
  if (!xobject.isStream() || xobject.getOwningQPDF() != doc.import_qpdf.get()) return {};
  pdfc::GStateSnapshot plain = pdfw::make_segment_context(doc, page).initial;
  plain.ctm = seg.state.ctm;
  if (!(seg.state == plain)) return {};
  try {
    QPDF out;
    out.setSuppressWarnings(true);
    out.emptyPDF();
    QPDFObjectHandle copied = out.copyForeignObject(xobject);
    // A copied stream reads its bytes from the document's file when written: they are read now,
    // so that the copy is written with the document let go.
    if (let_go)
      for (QPDFObjectHandle o : out.getAllObjects())
        if (o.isStream()) {
          QPDFObjectHandle d = o.getDict();
          const std::shared_ptr<Buffer> raw = o.getRawStreamData();
          o.replaceStreamData(std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()),
                              d.getKey("/Filter"), d.getKey("/DecodeParms"));
        }
    auto box = [](const pdfm::Box& b) {
      QPDFObjectHandle a = QPDFObjectHandle::newArray();
      for (double v : b) a.appendItem(QPDFObjectHandle::newReal(v, 6, true));
      return a;
    };
    const pdfc::Matrix& m = seg.state.ctm;
    std::string content = "q";
    for (double v : {m.a, m.b, m.c, m.d, m.e, m.f}) content += ' ' + pdfc::format_number(v);
    content += " cm /X0 Do Q\n";
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/X0", copied);
    resources.replaceKey("/XObject", xobjects);
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    dict.replaceKey("/MediaBox", box(rec.media_box));
    if (rec.has_crop_box) dict.replaceKey("/CropBox", box(rec.crop_box));
    if (rec.rotation) dict.replaceKey("/Rotate", QPDFObjectHandle::newInteger(rec.rotation));
    dict.replaceKey("/Resources", resources);
    dict.replaceKey("/Contents", QPDFObjectHandle::newStream(&out, content));
    QPDFPageDocumentHelper(out).addPage(QPDFPageObjectHelper(out.makeIndirectObject(dict)), false);
    std::string written;
    const auto write = [&] {
      QPDFWriter w(out);
      w.setOutputMemory();
      w.setCompressStreams(false);
      w.setDecodeLevel(qpdf_dl_none);
      w.setLinearization(false);
      w.setDeterministicID(true);
      w.write();
      std::shared_ptr<Buffer> buffer = w.getBufferSharedPointer();
      written.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    };
    if (!let_go) {
      write();
    } else if (!let_go(write)) {
      return {};
    }
    return written;
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

RecordedPicture record_object_picture(pdfm::Doc& doc, const std::string& oid, double scale, bool own_copies,
                                      const std::function<bool()>& safe_point,
                                      const std::function<bool(const std::function<void()>&)>& let_go) {
  RecordedPicture none;
  const size_t slash = oid.find('/');
  if (oid.size() < 4 || oid[0] != 'p' || slash == std::string::npos || oid.find('/', slash + 1) != std::string::npos)
    return none;
  const int64_t page = plain_number(oid, 1);
  if (page < 0 || page >= static_cast<int64_t>(doc.model.pages.size()) || !(scale > 0) || !std::isfinite(scale))
    return none;
  const int32_t p = static_cast<int32_t>(page);
  const pdfm::PageRec& rec = doc.page(p);
  const svgscene::Mat3 pm = page_matrix_for_box(rec, page_box(rec));
  const auto [pw, ph] = page_display_size(rec);

  if (slash + 1 < oid.size() && oid[slash + 1] == 'a') {
    const int64_t index = plain_number(oid, slash + 2);
    if (index < 0 || index > INT32_MAX) return none;
    PageRect box;
    if (!annotation_box(doc, p, static_cast<int32_t>(index), pm, pw, ph, &box)) return none;
    return record_into_box(box, scale, safe_point, let_go, [&](gfx::Canvas& canvas, pdfi::RenderOptions& options) {
      options.draw_annotations = true;
      pdfi::draw_annotation(doc, p, static_cast<int>(index), &canvas, &options, nullptr);
    });
  }

  const int64_t index = plain_number(oid, slash + 1);
  const pdfc::Segmentation* segs = page_segments(doc, p, safe_point, let_go);
  if (!segs || index < 0 || index >= static_cast<int64_t>(segs->segments.size())) return none;
  const pdfc::Segment& seg = segs->segments[static_cast<size_t>(index)];
  double known[4];
  bool has_known = false;
  if (seg.kind == pdfc::SegmentKind::Text) {
    std::unique_ptr<pdfi::PageProbe> probe = pdfi::make_page_probe(doc, p, safe_point);
    const pdfi::OpsShape shape = pdfi::PageProbe::trace_ops(probe, seg.first_op, seg.end_op, pdfi::Trace::Bounds);
    if (shape.stopped) return none;
    if (shape.ok && shape.has_outline) {
      const gfx::Rect& b = shape.bounds;
      known[0] = b.x0;
      known[1] = b.y0;
      known[2] = b.x1;
      known[3] = b.y1;
      has_known = true;
    }
  }
  PageRect box{0, 0, pw, ph};
  object_box(*segs, static_cast<int32_t>(index), pm, pw, ph, &box, has_known ? known : nullptr);
  std::string copy = own_copies ? own_copy(doc, p, seg, let_go) : std::string();
  if (!copy.empty()) {
    RecordedPicture out;
    out.box = box;
    if (!picture_size(box, &scale, &out.width, &out.height)) return none;
    out.scale = scale;
    out.own_copy = std::move(copy);
    return out;
  }
  const int first = seg.first_op, end = seg.end_op;
  return record_into_box(box, scale, safe_point, let_go, [&](gfx::Canvas& canvas, pdfi::RenderOptions& options) {
    pdfi::draw_page_range(doc, p, first, end, &canvas, &options, nullptr);
  });
}

BakedPicture draw_recorded_picture(const RecordedPicture& recorded) {
  BakedPicture out;
  out.box = recorded.box;
  if ((!recorded.picture && recorded.own_copy.empty()) || recorded.width < 1 || recorded.height < 1) return out;
  std::unique_ptr<gfx::RasterSurface> surface = gfx::RasterSurface::make(recorded.width, recorded.height);
  if (!surface) return out;
  gfx::Canvas& canvas = surface->canvas();
  canvas.clear(gfx::Color4f{0, 0, 0, 0});
  if (recorded.picture) {
    recorded.picture->playback(canvas);
  } else {
    pdfm::Doc copy;
    pdfm::OpenResult opened;
    copy.open(&opened, velo::FileBytes(recorded.own_copy), "");
    if (!opened.ok || copy.model.pages.empty() || !copy.parse_page(0, nullptr)) return out;
    canvas.translate(-recorded.box.x * recorded.scale, -recorded.box.y * recorded.scale);
    pdfi::RenderOptions options;
    options.scale = static_cast<float>(recorded.scale);
    const int ops = static_cast<int>(copy.page(0).content->ops.size());
    pdfi::draw_page_range(copy, 0, 0, ops, &canvas, &options, nullptr);
    // Nothing draws this copy again: its images leave room for the documents' own.
    pdfi::shared_images().forget(copy.serial);
  }
  out.image = surface->snapshot();
  out.scale = recorded.scale;
  return out;
}

BakedPicture render_object_picture(pdfm::Doc& doc, const std::string& oid, double scale) {
  return draw_recorded_picture(record_object_picture(doc, oid, scale));
}

gfx::ImagePtr render_page_surface(pdfm::Doc& doc, const std::string& oid, double scale) {
  return render_object_picture(doc, oid, scale).image;
}

BakedPicture PictureCache::get(pdfm::Doc& doc, const std::string& oid, double scale) {
  const Key key{doc.serial, doc.edit_generation(), oid, scale};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(key);
    if (it != entries_.end()) {
      order_.splice(order_.end(), order_, it->second.order);
      return it->second.picture;
    }
  }
  BakedPicture picture = render_object_picture(doc, oid, scale);
  const size_t bytes = picture.image ? picture.image->held_bytes() : 0;
  std::lock_guard<std::mutex> lock(mutex_);
  if (bytes > budget_ || entries_.count(key)) return picture;
  order_.push_back(key);
  entries_.emplace(key, Entry{picture, bytes, std::prev(order_.end())});
  bytes_ += bytes;
  while (bytes_ > budget_ && !order_.empty()) {
    auto victim = entries_.find(order_.front());
    bytes_ -= victim->second.bytes;
    entries_.erase(victim);
    order_.pop_front();
  }
  return picture;
}

size_t PictureCache::bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_;
}

size_t PictureCache::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

void PictureCache::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
  order_.clear();
  bytes_ = 0;
}

}  // namespace pdfp
