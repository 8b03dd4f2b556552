/*
 * Records drawing calls and plays them back later. A recording canvas sits on a device that,
 * instead of drawing, appends each call with its arguments and full matrix to a packed store.
 * Finishing moves that store into a picture and trims it; playback walks the records in order and
 * repeats them on another canvas, under the matrix that canvas had at the start. The store keeps
 * raw bytes, so it has to construct, move and destroy every payload by hand, guided by a small
 * header before each one.
 */
#include "platform/gfx/picture.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace gfx {

namespace {
// One type for each recorded call. The variant below is never stored; it serves as a list of types
// whose index is the kind written in a record's header, so a new call type must be added there
// too.
struct OpSave {};
struct OpRestore {};
struct OpClip { Path path; Matrix m; ClipOp op; bool aa; };
struct OpPath { Path path; Matrix m; Paint paint; };
struct OpPaint { Matrix m; Paint paint; };
// `cover` has meaning only when `covering` is true, which also picks the canvas call made at
// playback.
struct OpImage { ImagePtr image; Rect src, dst; Matrix m; Sampling sampling; Paint paint; bool covering = false; Rect cover; };
struct OpGlyphs { GlyphRun run; Matrix m; Paint paint; };
struct OpMesh { Mesh mesh; Matrix m; Paint paint; };
struct OpBeginLayer { LayerSpec spec; Matrix m; };
struct OpEndLayer {};
struct OpPicture { PicturePtr picture; Matrix m; };
using Op = std::variant<OpSave, OpRestore, OpClip, OpPath, OpPaint, OpImage, OpGlyphs, OpMesh, OpBeginLayer,
                        OpEndLayer, OpPicture>;

// Recorded calls packed one after another in growing blocks: a call costs its own size (a save
// or a restore only its header), not the largest call's, and a long recording never copies
// itself into a doubled array as it grows.
class OpStore {
 public:
  OpStore() = default;
  OpStore(const OpStore&) = delete;
  OpStore& operator=(const OpStore&) = delete;
  // Only block ownership changes hands; the payloads stay at their addresses. The count is a plain
  // number and has to be zeroed in the source.
  OpStore(OpStore&& o) noexcept : blocks_(std::move(o.blocks_)), count_(o.count_) { o.count_ = 0; }
  OpStore& operator=(OpStore&& o) noexcept {
    if (this != &o) {
      // Assigning over the blocks would free their bytes without running the payloads'
      // destructors, so the old records are destroyed first.
      clear();
      blocks_ = std::move(o.blocks_);
      count_ = o.count_;
      o.count_ = 0;
    }
    return *this;
  }
  ~OpStore() { clear(); }

  std::size_t size() const { return count_; }
  // Counts the blocks alone; memory that a payload owns elsewhere, such as a vector's elements, is
  // not included.
  std::size_t held_bytes() const {
    std::size_t n = 0;
    for (const Block& b : blocks_) n += b.capacity;
    return n;
  }
  std::size_t used_bytes() const {
    std::size_t n = 0;
    for (const Block& b : blocks_) n += b.used;
    return n;
  }

  // The last block moved into one just its records' size: a finished picture is kept (page
  // pictures for as long as their pages are near the view) and never grows again, while a
  // growing block is on average a quarter empty, up to half of a megabyte.
  void shrink_to_fit() {
    if (blocks_.empty()) return;
    Block& last = blocks_.back();
    // A lone first block of 1024 bytes never qualifies. An 8192-byte block with 3000 used has 5192
    // free and is moved into one of 3000.
    if (last.capacity - last.used < kShrinkSlack) return;
    // A block can be empty if it was added for a record whose payload then threw while being
    // built.
    if (last.used == 0) {
      blocks_.pop_back();
      return;
    }
    Block tight;
    // Trimming is optional: if memory is short, the larger block simply stays in use.
    tight.bytes.reset(new (std::nothrow) std::byte[last.used]);
    if (!tight.bytes) return;
    tight.capacity = last.used;
    for (std::size_t at = 0; at < last.used;) {
      auto* h = reinterpret_cast<Header*>(last.bytes.get() + at);
      const Header header = *h;
      // Each record keeps its offset in the new block, so sizes and alignment carry over. The
      // moves cannot throw, so the loop never stops with records split between the two blocks.
      move_record(h, tight.bytes.get() + at, std::make_index_sequence<std::variant_size_v<Op>>{});
      new (tight.bytes.get() + at) Header(header);
      at += header.size;
    }
    tight.used = last.used;
    // The old block's records are moved out and destroyed: its bytes go without running them.
    last = std::move(tight);
  }

  template <class T>
  void push(T&& op) {
    using U = std::remove_cvref_t<T>;
    // Headers and record sizes are multiples of kAlign, so every payload starts on such a
    // boundary; a type with stricter alignment would not fit this layout.
    static_assert(alignof(U) <= kAlign);
    constexpr std::size_t kind = kind_of<U>(std::make_index_sequence<std::variant_size_v<Op>>{});
    constexpr std::size_t bytes = record_size(std::is_empty_v<U> ? 0 : sizeof(U));
    std::byte* at = reserve(bytes);
    // The payload first: a throwing copy leaves no header behind.
    if constexpr (!std::is_empty_v<U>) new (at + sizeof(Header)) U(std::forward<T>(op));
    new (at) Header{static_cast<std::uint32_t>(kind), static_cast<std::uint32_t>(bytes)};
    // `used` moves on only once the record is complete. Until then the walks and the destructor do
    // not see it, and a failed push leaves the store as it was.
    blocks_.back().used += bytes;
    ++count_;
  }

  // Until `f` returns false; false then.
  template <class F>
  bool for_each_while(F&& f) const {
    for (const Block& b : blocks_) {
      for (std::size_t at = 0; at < b.used;) {
        const auto* h = reinterpret_cast<const Header*>(b.bytes.get() + at);
        bool go = true;
        // The record visitor returns nothing, so the callback's answer is carried out through
        // `go`.
        auto step = [&](const auto& op) { go = f(op); };
        visit_record(h, step, std::make_index_sequence<std::variant_size_v<Op>>{});
        if (!go) return false;
        at += h->size;
      }
    }
    return true;
  }

  template <class F>
  void for_each(F&& f) const {
    for (const Block& b : blocks_) {
      for (std::size_t at = 0; at < b.used;) {
        const auto* h = reinterpret_cast<const Header*>(b.bytes.get() + at);
        visit_record(h, f, std::make_index_sequence<std::variant_size_v<Op>>{});
        at += h->size;
      }
    }
  }

 private:
  // Stands before every payload. `kind` tells which type to read, and `size` leads to the next
  // record, as records differ in length.
  struct Header {
    std::uint32_t kind;
    std::uint32_t size;  // of the whole record, header included
  };
  struct Block {
    std::unique_ptr<std::byte[]> bytes;
    std::size_t used = 0, capacity = 0;
  };
  // At most 8, even where max_align_t asks for 16, which keeps the padding between records small.
  static constexpr std::size_t kAlign = alignof(std::max_align_t) < 8 ? alignof(std::max_align_t) : 8;
  static constexpr std::size_t kFirstBlock = 1024, kLargestBlock = std::size_t(1) << 20;
  // Less left empty than this is not worth the move.
  static constexpr std::size_t kShrinkSlack = 4096;
  static_assert(sizeof(Header) % kAlign == 0);

  // Rounds the payload up to kAlign. With kAlign 8, a payload of 20 takes 8 + 24 = 32 bytes, and
  // an empty one just the 8 of the header.
  static constexpr std::size_t record_size(std::size_t payload) {
    return sizeof(Header) + (payload + kAlign - 1) / kAlign * kAlign;
  }
  // Finds the type's index at compile time; the fold stops at the first match. `U` must be one of
  // the listed types, since without a match the result stays 0, the first type's index.
  template <class U, std::size_t... I>
  static constexpr std::size_t kind_of(std::index_sequence<I...>) {
    std::size_t k = 0;
    ((std::is_same_v<U, std::variant_alternative_t<I, Op>> ? (k = I, true) : false) || ...);
    return k;
  }
  // Turns the run-time kind back into a type by comparing it with each index in turn; the fold
  // stops after the one match, so `f` runs once.
  template <class F, std::size_t... I>
  static void visit_record(const Header* h, F& f, std::index_sequence<I...>) {
    ((h->kind == I ? (call<std::variant_alternative_t<I, Op>>(h, f), true) : false) || ...);
  }
  template <class U, class F>
  static void call(const Header* h, F& f) {
    // Empty types have no payload bytes behind the header, so a temporary stands in for them.
    if constexpr (std::is_empty_v<U>) {
      f(U{});
    } else {
      f(*std::launder(reinterpret_cast<const U*>(reinterpret_cast<const std::byte*>(h) + sizeof(Header))));
    }
  }
  template <class U>
  static void destroy(Header* h) {
    if constexpr (!std::is_empty_v<U>) std::launder(reinterpret_cast<U*>(reinterpret_cast<std::byte*>(h) + sizeof(Header)))->~U();
  }
  // The payload moved to `to`'s payload place and its old self destroyed; the header is the caller's.
  template <class U>
  static void move_payload(Header* h, std::byte* to) {
    // Shrinking relies on this: a move that threw halfway would leave some records in the old
    // block and some in the new.
    static_assert(std::is_nothrow_move_constructible_v<U>);
    if constexpr (!std::is_empty_v<U>) {
      U* from = std::launder(reinterpret_cast<U*>(reinterpret_cast<std::byte*>(h) + sizeof(Header)));
      new (to + sizeof(Header)) U(std::move(*from));
      from->~U();
    }
  }
  template <std::size_t... I>
  static void move_record(Header* h, std::byte* to, std::index_sequence<I...>) {
    ((h->kind == I ? (move_payload<std::variant_alternative_t<I, Op>>(h, to), true) : false) || ...);
  }
  template <std::size_t... I>
  static void destroy_record(Header* h, std::index_sequence<I...>) {
    ((h->kind == I ? (destroy<std::variant_alternative_t<I, Op>>(h), true) : false) || ...);
  }

  // Returns room at the end of the last block without claiming it. With 1000 of 1024 bytes used, a
  // record of 32 does not fit in the 24 left, so a block of 2048 is added and the 24 stay unused.
  // A record larger than the planned block gets one of its own size.
  std::byte* reserve(std::size_t bytes) {
    if (blocks_.empty() || blocks_.back().capacity - blocks_.back().used < bytes) {
      std::size_t capacity = blocks_.empty() ? kFirstBlock : std::min(kLargestBlock, blocks_.back().capacity * 2);
      capacity = std::max(capacity, bytes);
      Block b;
      b.bytes.reset(new std::byte[capacity]);
      b.capacity = capacity;
      blocks_.push_back(std::move(b));
    }
    return blocks_.back().bytes.get() + blocks_.back().used;
  }
  // The blocks own plain bytes, so freeing them destroys no payload; each record is destroyed
  // through its header before the blocks go.
  void clear() {
    for (Block& b : blocks_) {
      for (std::size_t at = 0; at < b.used;) {
        auto* h = reinterpret_cast<Header*>(b.bytes.get() + at);
        at += h->size;
        destroy_record(h, std::make_index_sequence<std::variant_size_v<Op>>{});
      }
    }
    blocks_.clear();
    count_ = 0;
  }

  std::vector<Block> blocks_;
  std::size_t count_ = 0;
};

}  // namespace

struct Picture::Ops {
  OpStore list;
};

Picture::Picture() : ops_(std::make_unique<Ops>()) {}
// Defined here because destroying the owned Ops needs its complete type, which only this file has.
Picture::~Picture() = default;
std::size_t Picture::op_count() const { return ops_->list.size(); }
std::size_t Picture::held_bytes() const { return ops_->list.held_bytes(); }
std::size_t Picture::recorded_bytes() const { return ops_->list.used_bytes(); }

// Payloads hold their own copies of paths, paints, runs and meshes, so the caller may change or
// free its arguments after the call. Images and nested pictures are shared through their pointers.
class PictureRecorder::Recorder final : public Device {
 public:
  OpStore ops;
  void save() override { ops.push(OpSave{}); }
  void restore() override { ops.push(OpRestore{}); }
  void clip_path(const Path& path, const Matrix& m, ClipOp op, bool aa) override {
    ops.push(OpClip{path, m, op, aa});
  }
  void draw_path(const Path& path, const Matrix& m, const Paint& paint) override {
    ops.push(OpPath{path, m, paint});
  }
  void draw_paint(const Matrix& m, const Paint& paint) override { ops.push(OpPaint{m, paint}); }
  void draw_image(const ImagePtr& image, const Rect& src, const Rect& dst, const Matrix& m, Sampling s,
                  const Paint& paint) override {
    ops.push(OpImage{image, src, dst, m, s, paint, false, Rect{}});
  }
  void draw_image_covering(const ImagePtr& image, const Rect& src, const Rect& dst, const Rect& cover, const Matrix& m,
                           Sampling s, const Paint& paint) override {
    ops.push(OpImage{image, src, dst, m, s, paint, true, cover});
  }
  void draw_glyphs(const GlyphRun& run, const Matrix& m, const Paint& paint) override {
    ops.push(OpGlyphs{run, m, paint});
  }
  void draw_mesh(const Mesh& mesh, const Matrix& m, const Paint& paint) override {
    ops.push(OpMesh{mesh, m, paint});
  }
  // The device bounds are left out: they belong to the recording canvas, while playback may run
  // under another matrix and passes on only the spec.
  void begin_layer(const LayerSpec& spec, const Matrix& m, const IRect&) override {
    ops.push(OpBeginLayer{spec, m});
  }
  void end_layer() override { ops.push(OpEndLayer{}); }
  bool draw_picture(const PicturePtr& p, const Matrix& m) override {
    // A nested picture is kept as one record pointing to it; its own calls are not copied in.
    ops.push(OpPicture{p, m});
    return true;
  }
};

PictureRecorder::PictureRecorder() = default;
PictureRecorder::~PictureRecorder() = default;

Canvas& PictureRecorder::begin_recording(const Rect& bounds) {
  // The old canvas points at the old device, so it goes first. Starting again discards a recording
  // that was not finished.
  canvas_.reset();
  device_ = std::make_unique<Recorder>();
  bounds_ = bounds.is_finite() ? bounds.sorted() : Rect{};
  // The recording canvas's initial clip is the bounds; without usable bounds nothing is culled.
  IRect size = IRect::round_out(bounds_);
  if (size.is_empty()) size = IRect{-(1 << 30), -(1 << 30), 1 << 30, 1 << 30};
  canvas_ = std::make_unique<Canvas>(device_.get(), size);
  return *canvas_;
}

// Never returns null: without a recording, or when called a second time, it gives an empty
// picture.
PicturePtr PictureRecorder::finish() {
  auto pic = std::shared_ptr<Picture>(new Picture());
  if (!canvas_) return pic;
  // Done while the recorder still has its store, so that whatever this sends to the device for
  // saves and layers left open is recorded too.
  canvas_->restore_to_count(1);
  canvas_.reset();
  pic->cull_ = bounds_;
  pic->ops_->list = std::move(device_->ops);
  device_.reset();
  pic->ops_->list.shrink_to_fit();
  return pic;
}

namespace {
// Repeats each record on the canvas. The recorded matrix is the complete one for its call, so it
// is set rather than concatenated, with `base` applied after it. If `base` moves by 100 in x and
// the record scales by 2, x = 5 lands at 110. `base` is a fixed copy, so nothing builds up from
// call to call.
struct Player {
  Canvas& c;
  Matrix base;
  void operator()(const OpSave&) { c.save(); }
  void operator()(const OpRestore&) { c.restore(); }
  void operator()(const OpClip& o) {
    c.set_matrix(base * o.m);
    c.clip_path(o.path, o.op, o.aa);
  }
  void operator()(const OpPath& o) {
    c.set_matrix(base * o.m);
    c.draw_path(o.path, o.paint);
  }
  void operator()(const OpPaint& o) {
    c.set_matrix(base * o.m);
    c.draw_paint(o.paint);
  }
  void operator()(const OpImage& o) {
    c.set_matrix(base * o.m);
    if (o.covering) c.draw_image_covering(o.image, o.src, o.dst, o.cover, o.sampling, &o.paint);
    else c.draw_image_rect(o.image, o.src, o.dst, o.sampling, &o.paint);
  }
  void operator()(const OpGlyphs& o) {
    c.set_matrix(base * o.m);
    c.draw_glyphs(o.run, o.paint);
  }
  void operator()(const OpMesh& o) {
    c.set_matrix(base * o.m);
    c.draw_mesh(o.mesh, o.paint);
  }
  void operator()(const OpBeginLayer& o) {
    c.set_matrix(base * o.m);
    c.save_layer(o.spec);
  }
  // A layer was opened with save_layer, so a plain restore closes it.
  void operator()(const OpEndLayer&) { c.restore(); }
  void operator()(const OpPicture& o) {
    c.set_matrix(base * o.m);
    c.draw_picture(o.picture);
  }
};
}  // namespace

void Picture::playback(Canvas& canvas) const {
  // Playback changes the canvas's matrix and clip as it goes; this save and the restore at the end
  // keep those changes from the caller.
  const int count = canvas.save();
  Player player{canvas, canvas.matrix()};
  ops_->list.for_each(player);
  canvas.restore_to_count(count);
}

// The flag is read at every 16th record: if it is set from the start, 15 of 40 records are played
// and the result is false. Shorter pictures run to the end without reading it, and a nested
// picture counts as one record. What was drawn before a stop stays on the canvas.
bool Picture::playback(Canvas& canvas, const std::atomic<bool>& stop) const {
  const int count = canvas.save();
  Player player{canvas, canvas.matrix()};
  std::uint32_t calls = 0;
  const bool whole = ops_->list.for_each_while([&](const auto& op) {
    // A relaxed load costs next to nothing; still, one in 16 calls is soon enough.
    if ((++calls & 15) == 0 && stop.load(std::memory_order_relaxed)) return false;
    player(op);
    return true;
  });
  // Also runs after a stop, which may fall between a save or a layer's start and its matching end.
  canvas.restore_to_count(count);
  return whole;
}

}  // namespace gfx
