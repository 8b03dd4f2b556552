// Pictures of baked objects and annotations: one object (or annotation) of a page drawn from
// the PDF into a transparent raster exactly the size of the rectangle the projection wrote
// for it, at a given scale. The page renderer behind "pdfobj://" links records them with the
// document mutex held and rasterizes the recording after letting it go.
//
// Each thread keeps the segmentation of the page it drew last, keyed on the document's serial,
// its edit generation and the page: any journal change, or another document at the same
// address, segments the page again. Drawing an object replays the page's operators before it
// without painting, so a page's pictures cost in proportion to the page each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "pdf/model/doc.h"
#include "platform/gfx/image.h"
#include "platform/gfx/picture.h"
#include "projection/projector.h"

namespace pdfp {

// A picture is at most this many pixels a side and in all; a larger request is drawn at the
// highest scale that fits, and the result says which.
inline constexpr int kMaxSurfaceSide = 8192;
inline constexpr int64_t kMaxSurfacePixels = int64_t{1} << 24;

struct BakedPicture {
  gfx::ImagePtr image;  // null when nothing can be drawn
  PageRect box;         // the object's page-space rectangle
  double scale = 0;     // the scale drawn at (below the one asked when the picture was capped)
};

// What a picture draws, recorded from the document; drawn into pixels without it, so that the
// document's mutex is held only while the object is read, not while it is rasterized.
struct RecordedPicture {
  gfx::PicturePtr picture;  // null when nothing can be drawn, or when drawn from `own_copy`
  // A placed graphic or picture as a PDF of its own, read in the object's place: its drawing
  // then costs the document nothing but the copying of its stored bytes.
  std::string own_copy;
  PageRect box;
  double scale = 0;
  int width = 0, height = 0;  // of the raster it is drawn into
};

// The object "p<page>/<index>" or annotation "p<page>/a<index>". Recording reads the document;
// drawing the recording does not. `own_copies`: placed graphics and pictures are copied out
// rather than recorded. `safe_point` is called between the operators recorded (and those
// replayed before them), the document as it stands; false ends the recording, which is then
// incomplete. `let_go` runs work that reads nothing of the document with it let go (see
// pdfc::SegmentContext); false ends the recording too.
RecordedPicture record_object_picture(pdfm::Doc& doc, const std::string& oid, double scale, bool own_copies = true,
                                      const std::function<bool()>& safe_point = {},
                                      const std::function<bool(const std::function<void()>&)>& let_go = {});
BakedPicture draw_recorded_picture(const RecordedPicture& recorded);
BakedPicture render_object_picture(pdfm::Doc& doc, const std::string& oid, double scale);
gfx::ImagePtr render_page_surface(pdfm::Doc& doc, const std::string& oid, double scale);

// The page renderer's cache of pictures, least recently used dropped first once the images
// held pass `budget_bytes`. Keyed on the document's serial and edit generation, so a picture
// never outlives the state it was drawn from. Safe for concurrent use.
class PictureCache {
 public:
  explicit PictureCache(size_t budget_bytes = size_t{128} << 20) : budget_(budget_bytes) {}
  // The cached picture, or the one `render_object_picture` draws (then kept). Caller holds the
  // document mutex.
  BakedPicture get(pdfm::Doc& doc, const std::string& oid, double scale);
  size_t bytes() const;
  size_t size() const;
  void clear();

 private:
  using Key = std::tuple<uint64_t, uint64_t, std::string, double>;
  struct Entry {
    BakedPicture picture;
    size_t bytes = 0;
    std::list<Key>::iterator order;
  };
  mutable std::mutex mutex_;
  size_t budget_;
  size_t bytes_ = 0;
  std::list<Key> order_;  // least recently used first
  std::map<Key, Entry> entries_;
};

}  // namespace pdfp
