// Drawing with gfx straight into the pixels a widget's painter writes: the window's backing store
// (or the picture of a grab) already holds the window's pixels, so a widget that drew into a frame
// of its own and then copied it there would hold them twice.
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QSysInfo>
#include <QTransform>
#include <QWidget>

#include <cmath>
#include <utility>

#include "app/frame/qt/frame_qt.h"
#include "platform/gfx/geometry.h"

namespace velowinui {

namespace {

// The painter's target when it is an image Cairo can draw on as it is: 32-bit pixels, B,G,R,A in
// memory, premultiplied or opaque, and not shared (writing to a shared image would copy it away
// from the painter). Null for anything else.
QImage* raster_target(QPainter& p) {
  if (QSysInfo::ByteOrder != QSysInfo::LittleEndian) return nullptr;
  QPaintEngine* engine = p.paintEngine();
  if (!engine || engine->type() != QPaintEngine::Raster) return nullptr;
  QPaintDevice* device = engine->paintDevice();
  if (!device || device->devType() != QInternal::Image) return nullptr;
  auto* image = static_cast<QImage*>(device);
  const QImage::Format f = image->format();
  if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32_Premultiplied) return nullptr;
  if (image->isNull() || !image->isDetached() || image->depth() != 32) return nullptr;
  return image;
}

bool near(double a, double b) { return std::fabs(a - b) < 1e-6; }

// The widget's region in the target's pixels: the painted rectangles scaled and moved to the
// widget's place, rounded out, inside the widget and inside what the engine lets be painted.
QRegion device_region(const QRegion& region, QPainter& p, const QRect& widget_px, double scale) {
  QRegion out;
  for (const QRect& r : region) {
    const int x0 = int(std::floor(r.x() * scale)), y0 = int(std::floor(r.y() * scale));
    const int x1 = int(std::ceil((r.x() + r.width()) * scale)), y1 = int(std::ceil((r.y() + r.height()) * scale));
    out += QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1)).translated(widget_px.topLeft());
  }
  out &= widget_px;
  const QRegion system = p.paintEngine()->systemClip();
  if (!system.isEmpty()) out &= system;
  return out;
}

}  // namespace

bool paint_in_place(QPainter& p, QWidget& widget, const QRegion& region, std::unique_ptr<gfx::RasterSurface>& scratch,
                    const std::function<void(gfx::Canvas& canvas, double scale)>& draw) {
  const double scale = widget.devicePixelRatioF() > 0 ? widget.devicePixelRatioF() : 1.0;
  const int pw = std::max(1, int(std::lround(widget.width() * scale)));
  const int ph = std::max(1, int(std::lround(widget.height() * scale)));
  if (QImage* image = raster_target(p)) {
    const QTransform t = p.deviceTransform();
    const QPointF origin = t.map(QPointF(0, 0));
    const int ox = int(std::lround(origin.x())), oy = int(std::lround(origin.y()));
    const bool placed = t.type() <= QTransform::TxScale && near(t.m11(), scale) && near(t.m22(), scale) &&
                        near(origin.x(), ox) && near(origin.y(), oy);
    if (placed && ox >= 0 && oy >= 0 && ox + pw <= image->width() && oy + ph <= image->height()) {
      const QRect widget_px(ox, oy, pw, ph);
      const QRegion clip = device_region(region, p, widget_px, scale);
      if (clip.isEmpty()) return true;
      const qsizetype row = image->bytesPerLine();
      // Not bits(): that would count as a change of the image and could copy it; the image is
      // unshared (raster_target), so its memory is the painter's own.
      auto* first = const_cast<std::uint8_t*>(std::as_const(*image).constBits()) + qsizetype(oy) * row + qsizetype(ox) * 4;
      if (auto surface = gfx::RasterSurface::wrap(first, pw, ph, int(row))) {
        scratch.reset();
        gfx::Canvas& canvas = surface->canvas();
        if (clip != QRegion(widget_px)) {
          gfx::Path path;
          for (const QRect& r : clip)
            path.add_rect(gfx::Rect{double(r.x() - ox), double(r.y() - oy), double(r.x() + r.width() - ox),
                                    double(r.y() + r.height() - oy)});
          canvas.clip_path(path, gfx::ClipOp::Intersect, false);
        }
        draw(canvas, scale);
        surface->pixels();  // Cairo's drawing reaches the memory before the painter goes on
        return true;
      }
    }
  }
  // Any other target: a raster of the widget's own, kept for the next paint, shown with one copy.
  if (!scratch || scratch->width() != pw || scratch->height() != ph) scratch = gfx::RasterSurface::make(pw, ph);
  if (!scratch) return false;
  draw(scratch->canvas(), scale);
  QImage image(scratch->pixels(), scratch->width(), scratch->height(), scratch->stride(),
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  p.drawImage(QPointF(0, 0), image);
  return true;
}

}  // namespace velowinui
