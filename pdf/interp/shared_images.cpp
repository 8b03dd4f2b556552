// The process's store of finished images (see shared_images.h).
#include "pdf/interp/shared_images.h"

#include <utility>

#include "pdf/interp/codec_limits.h"

namespace pdfi {

// A tree node's three links and colour, a list node's two links.
const std::size_t SharedImages::kEntryBytes =
    sizeof(std::pair<const Slot, Entry>) + 4 * sizeof(void*) + sizeof(Slot) + 2 * sizeof(void*);

std::size_t image_bytes(const gfx::Image& image) {
  return image.held_bytes() + SharedImages::kEntryBytes;
}

// With entries at reductions 1, 2 and 4, a request for 3 makes upper_bound land on 4, and the step
// back gives 2.
bool SharedImages::find(const SharedImageKey& key, int reduction, Found* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Slots of one key are ordered by reduction: the last one at or below `reduction` is the
  // coarsest that is fine enough.
  auto it = map_.upper_bound(Slot{key, reduction});
  if (it == map_.begin()) return false;
  --it;
  // The step back can land on a smaller key, when this key has only coarser entries or none.
  if (!(it->first.first == key)) return false;
  // Marks the entry as most recent. splice moves the node without invalidating the iterator held
  // in pos.
  order_.splice(order_.begin(), order_, it->second.pos);
  *out = it->second.value;
  return true;
}

// The caller holds mutex_. The list node goes first, because pos lives in the map node that the
// last step destroys.
void SharedImages::erase_locked(std::map<Slot, Entry>::iterator it) {
  bytes_ -= it->second.bytes;
  order_.erase(it->second.pos);
  map_.erase(it);
}

void SharedImages::put(const SharedImageKey& key, int reduction, gfx::ImagePtr image, const RenderInfo& counted) {
  if (!image) return;
  const std::size_t bytes = image_bytes(*image);
  std::lock_guard<std::mutex> lock(mutex_);
  // An entry costs at least kEntryBytes, so with a budget of 0 each put ends here.
  if (bytes > budget_ / 2) return;
  const Slot slot{key, reduction};
  // emplace would not overwrite an existing slot, and removing it first takes its bytes out of the
  // total before the eviction below measures it.
  if (auto it = map_.find(slot); it != map_.end()) erase_locked(it);
  while (!order_.empty() && bytes_ + bytes > budget_) erase_locked(map_.find(order_.back()));
  // Pushed before the map insertion, since the entry stores the iterator to this new front node.
  order_.push_front(slot);
  map_.emplace(slot, Entry{Found{std::move(image), reduction, counted}, bytes, order_.begin()});
  bytes_ += bytes;
  ++stored_;
}

void SharedImages::forget(std::uint64_t serial) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Slots sort by serial first, so a document's entries are contiguous. it++ steps on before the
  // node is erased.
  for (auto it = map_.lower_bound(Slot{SharedImageKey{serial, 0, 0}, 0});
       it != map_.end() && it->first.first.serial == serial;)
    erase_locked(it++);
}

void SharedImages::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  // budget_ and stored_ survive a clear.
  map_.clear();
  order_.clear();
  bytes_ = 0;
}

std::size_t SharedImages::bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_;
}

std::size_t SharedImages::budget() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return budget_;
}

void SharedImages::set_budget(std::size_t budget_bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  budget_ = budget_bytes;
  while (!order_.empty() && bytes_ > budget_) erase_locked(map_.find(order_.back()));
}

std::uint64_t SharedImages::stored() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stored_;
}

std::size_t SharedImages::entries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return map_.size();
}

SharedImages& shared_images() {
  static SharedImages* const store = new SharedImages(codec_limits::kSharedImageBytes);
  return *store;
}

}  // namespace pdfi
