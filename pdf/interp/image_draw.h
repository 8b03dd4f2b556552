// Image XObjects and inline images in the interpreter: decoder selection (filters, DCT,
// JPEG 2000, CCITT, JBIG2 or plain samples), soft masks, explicit and colour-key masks, the
// per-render image caches (LRU by entries and bytes) and painting into the unit square of the
// current matrix, with a grey checkerboard standing in for an image that failed.
//
// Hooks for the interpreter: the Do operator calls draw_image_xobject for an /Image XObject,
// the ID operator calls draw_inline_image_op, and the interpreter's destructor calls
// release_image_caches. A failed image never throws out of these calls; it is counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/interp/codec_limits.h"
#include "pdf/interp/dct_decode.h"
#include "pdf/model/content.h"
#include "platform/gfx/image.h"

namespace gfx {
struct Paint;
}

namespace pdfi {

class Interp;
struct Resources;

// Pixels from which pixel work of a render (a draw onto its canvas, a mask put into a decoded
// image) is large enough to be done with the document let go.
inline constexpr std::uint64_t kLargeDrawPixels = std::uint64_t{1} << 19;
// Path elements from which filling or stroking a path is long whatever its size (a dashed rule
// drawn as thousands of pieces stroked at once).
inline constexpr std::size_t kLongPathElements = std::size_t{1} << 12;

// Content from which its tokenising is long enough to be done with the document let go (an
// inline image's data is one operator, read in tens of milliseconds when it is megabytes).
inline constexpr std::size_t kLongContentBytes = std::size_t{16} << 10;

// Parses `data` (bytes of the draw's own) in runs handed to `take`, each run tokenised with the
// document let go when the content is long and the render is a worker's; in place otherwise. An
// edit meanwhile stops the render (Interp::overtaken) before the next run is taken.
void parse_runs_aside(Interp& in, const char* data, std::size_t length,
                      const std::function<bool(pdfc::ContentList&)>& take);

// The decoded bytes of a content stream (a form's) within `limit`, as pdft::read_stream_bounded
// reads them. A worker's draw inflates long Flate data with the document let go (a figure's
// content of a megabyte took milliseconds to inflate); other filters, and data the inflate finds
// damaged or too long, are read by QPDF with the document held. False, `out` empty, when the
// stream cannot be read, or when the document changed while let go (Interp::overtaken).
bool read_content_aside(Interp& in, QPDFObjectHandle stream, std::size_t limit, std::string* out);
// Runs `work` on content bytes of the draw's own (a form's tokenising) with the document let go
// when it is `long_work` and the render is a worker's, as pixels_aside does pixel work.
void content_aside(Interp& in, bool long_work, const std::function<void()>& work);

// Runs `work`, pixel work that reads nothing of the document, with the document let go when it
// is `large` and the render is a worker's (RenderOptions::let_go); in place otherwise. An edit
// meanwhile stops the render (Interp::overtaken), whose drawing is then dropped.
void pixels_aside(Interp& in, bool large, const std::function<void()>& work);
// Paints `paint` over the canvas's clip (a shading's gradient), with the document let go as
// pixels_aside does when the clip covers many device pixels.
void paint_clip_aside(Interp& in, const gfx::Paint& paint);

// Finished images (masks applied) of one render, least recently used evicted beyond the
// entry and byte budgets. A null image records a failure so it is not retried.
template <typename Key>
class ImageLru {
 public:
  bool find(const Key& key, gfx::ImagePtr* out);
  void put(const Key& key, gfx::ImagePtr image);
  std::size_t size() const { return map_.size(); }
  std::size_t bytes() const { return bytes_; }

 private:
  struct Entry {
    gfx::ImagePtr image;
    std::size_t bytes;
    typename std::list<Key>::iterator pos;
  };
  std::map<Key, Entry> map_;
  std::list<Key> order_;  // most recent first
  std::size_t bytes_ = 0;
};

template <typename Key>
inline bool ImageLru<Key>::find(const Key& key, gfx::ImagePtr* out) {
  auto it = map_.find(key);
  if (it == map_.end()) return false;
  order_.splice(order_.begin(), order_, it->second.pos);
  *out = it->second.image;
  return true;
}

template <typename Key>
inline void ImageLru<Key>::put(const Key& key, gfx::ImagePtr image) {
  const std::size_t bytes = image ? image->held_bytes() : 0;
  if (bytes > codec_limits::kImageCacheBytes) return;
  auto it = map_.find(key);
  if (it != map_.end()) {
    bytes_ -= it->second.bytes;
    order_.erase(it->second.pos);
    map_.erase(it);
  }
  while (!order_.empty() && (map_.size() >= codec_limits::kImageCacheEntries ||
                             bytes_ + bytes > codec_limits::kImageCacheBytes)) {
    auto victim = map_.find(order_.back());
    bytes_ -= victim->second.bytes;
    map_.erase(victim);
    order_.pop_back();
  }
  order_.push_front(key);
  map_.emplace(key, Entry{std::move(image), bytes, order_.begin()});
  bytes_ += bytes;
}


struct ImageCaches {
  ImageLru<std::pair<int, int>> objects;
  ImageLru<std::string> inline_images;
};

// The caches of one interpreter (made on first use) and their release.
ImageCaches& image_caches(const Interp* in);
void release_image_caches(const Interp* in);

// Decodes an image stream to pixels (RGBA, or alpha for stencils); throws std::runtime_error.
// A `reduction` of 2, 4 or 8 lets JPEG and stencil data come out that many times smaller on
// each side (other images keep their size). Fax and JBIG2 data averaged over blocks is turned
// into pixels in bands of about `band_rows` rows (0: the decoder's own).
DecodedImage decode_image(Interp& in, QPDFObjectHandle stream, const Resources& scope, bool stencil, int reduction = 1,
                          int band_rows = 0);

// Draws one image XObject (Do).
void draw_image_xobject(Interp& in, QPDFObjectHandle image, const Resources& scope);
// Draws one inline image (the ID operator).
void draw_inline_image_op(Interp& in, const pdfc::Op& op, const Resources& scope);

// Paints a finished image into the unit square of the current matrix (first row on top); a
// stencil in the fill colour or through the fill pattern. With `keep_pixels` an image drawn at
// its size or larger is sampled by nearest pixel. For an image decoded smaller than its
// samples, `reduced_part` (in its pixels) is what covers the square, and it is filtered as the
// raster filters an image it reduces itself.
void paint_image(Interp& in, const gfx::ImagePtr& image, bool keep_pixels = false,
                 const gfx::Rect* reduced_part = nullptr);
// Stencil masks keep their pixels when drawn larger unless they ask for smoothing
// (/Interpolate true), as other renderers draw them. (Other images are smoothed by some
// renderers and not by others.)
bool keeps_pixels(QPDFObjectHandle dict);
// The placeholder of a failed image: a 2 x 2 grey checkerboard over the unit square, or
// nothing when the image would cover half the canvas or more.
void draw_image_placeholder(Interp& in);

// -- Inline image pieces.
QPDFObjectHandle inline_image_dict(const pdfc::Op& op);
bool inline_image_payload(const pdfc::Op& op, std::string* out);
const char* inline_key_name(const std::string& name);
const char* inline_value_name(const std::string& name);
QPDFObjectHandle operand_to_object(const pdfc::Operand& operand, int depth = 0);

// A decoded picture as a drawable image; null when it cannot be made. The pixels are handed
// over (`img` is left empty), so a large picture is not held twice; an opaque grey one is kept
// one byte a pixel.
gfx::ImagePtr to_gfx_image(DecodedImage&& img);

}  // namespace pdfi
