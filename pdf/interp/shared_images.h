// Finished images (masks applied) shared by every drawing of a document in the process: the
// page pictures of the canvas, the thumbnail worker and any other render. An image decoded
// once for one page is found again by the next page that shows it, by a thumbnail drawn after
// the canvas, or by the canvas at another zoom, instead of being decoded again.
//
// Entries are keyed by the document's serial and the image object. A document's objects in its
// own QPDF never change while the serial stands (edits are overrides and objects minted in
// another QPDF, which the drawings never store here; opening again draws a new serial), so an
// image decoded before an edit, an undo or a save is the image after it. Each entry remembers
// how many times smaller than its samples it was decoded: a drawing that may use a reduction of
// r takes the coarsest entry at r or finer. The whole is bounded by the bytes its images hold,
// least recently used first out. Every call takes the one mutex; nothing is decoded while it is
// held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <tuple>

#include "pdf/interp/render_info.h"
#include "platform/gfx/image.h"

namespace pdfi {

struct SharedImageKey {
  std::uint64_t serial = 0;
  std::int32_t object = 0;
  std::int32_t object_generation = 0;
  auto tie() const { return std::tie(serial, object, object_generation); }
  bool operator<(const SharedImageKey& o) const { return tie() < o.tie(); }
  bool operator==(const SharedImageKey& o) const { return tie() == o.tie(); }
};

class SharedImages {
 public:
  explicit SharedImages(std::size_t budget_bytes) : budget_(budget_bytes) {}
  SharedImages(const SharedImages&) = delete;
  SharedImages& operator=(const SharedImages&) = delete;

  struct Found {
    gfx::ImagePtr image;
    int reduction = 1;
    // What decoding the image added to a render's counters, added again to the render that
    // takes it from here, so a render's report does not depend on what was drawn before it.
    RenderInfo counted;
  };
  // The coarsest entry of `key` decoded at `reduction` or finer; false when there is none.
  bool find(const SharedImageKey& key, int reduction, Found* out);
  // Stores an image decoded at `reduction` (null images are not stored), in place of one of the
  // same key and reduction. An image larger than half the budget is not kept.
  void put(const SharedImageKey& key, int reduction, gfx::ImagePtr image, const RenderInfo& counted);
  // Drops every entry of a document (closed, or its images are to be read afresh).
  void forget(std::uint64_t serial);
  void clear();

  std::size_t bytes() const;
  std::size_t entries() const;
  // Images stored since the store was made: each one a decoding that found nothing to take.
  std::uint64_t stored() const;
  std::size_t budget() const;
  // A new bound, the least recently used entries out until the store fits it; 0 keeps nothing.
  void set_budget(std::size_t budget_bytes);

 private:
  using Slot = std::pair<SharedImageKey, int>;  // key, reduction
  struct Entry {
    Found value;
    std::size_t bytes = 0;
    std::list<Slot>::iterator pos;
  };

 public:
  // An entry's own bytes beside its image's: the map's node and the order's, each holding the slot.
  static const std::size_t kEntryBytes;

 private:
  void erase_locked(std::map<Slot, Entry>::iterator it);

  mutable std::mutex mutex_;
  std::map<Slot, Entry> map_;
  std::list<Slot> order_;  // most recent first
  std::size_t bytes_ = 0;
  std::size_t budget_;
  std::uint64_t stored_ = 0;
};

// What an entry of `image` costs the store: every byte the image holds and the entry's own.
std::size_t image_bytes(const gfx::Image& image);

// The process's store, made on first use and never destroyed (a render may still run on another
// thread while statics go).
SharedImages& shared_images();

}  // namespace pdfi
