/*
 * Turns an element's reference into an image or a recording and draws it into the element's box.
 * draw_image asks resolve_image for the source, which tries the node cache and on a miss loads the
 * href or asks the provider for a linked graphic. Bytes from a data: URI and from a file both end
 * in decode_image_bytes. Recordings are replayed by draw_recording, while images are fitted by
 * preserveAspectRatio and drawn directly. Both drawing paths push filter, clip and mask onto the
 * canvas and unwind to the save count they began with.
 */
#include "scene/render/images.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "foundation/file_read.h"
#include "foundation/image_codec.h"
#include "scene/model/gfx_bridge.h"
#include "scene/render/draw.h"
#include "scene/render/seams.h"
#include "scene/render/values.h"
#include "scene/render/viewport.h"

namespace svgscene {

namespace {

// `prefix` must itself be lower case, as only the text is folded.
bool starts_with_lower(const std::string& text, std::string_view prefix) {
  return text.size() >= prefix.size() && ascii_lower(std::string_view(text).substr(0, prefix.size())) == prefix;
}

// The only formats an image element draws.
bool accepted_format(const std::string& b) {
  // Reads 0 past the end, so short input fails the signature test instead of being indexed out of
  // range.
  auto at = [&](size_t i) { return i < b.size() ? uint8_t(b[i]) : 0; };
  if (b.size() >= 8 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) return true;
  if (at(0) == 0xFF && at(1) == 0xD8 && at(2) == 0xFF) return true;
  if (b.compare(0, 6, "GIF87a") == 0 || b.compare(0, 6, "GIF89a") == 0) return true;
  // The size test must come first: compare throws when its start position lies beyond the end of
  // the string.
  if (b.size() >= 12 && b.compare(0, 4, "RIFF") == 0 && b.compare(8, 4, "WEBP") == 0) return true;
  return b.size() >= 2 && b[0] == 'B' && b[1] == 'M';
}

// `relative` appended to `base` segment by segment: "." is skipped and ".." removes a segment it
// added, never one of the base's own.
std::string join_inside(const std::string& base, const std::string& relative) {
  // With base "/x", "a/../../b" adds "a", removes it, finds nothing left for the second "..", then
  // adds "b", giving "/x/b".
  std::vector<std::string> segments;
  size_t i = 0;
  while (i <= relative.size()) {
    size_t slash = relative.find('/', i);
    if (slash == std::string::npos) slash = relative.size();
    const std::string seg = relative.substr(i, slash - i);
    if (seg == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!seg.empty() && seg != ".") {
      segments.push_back(seg);
    }
    i = slash + 1;
  }
  std::string out = base;
  for (const std::string& s : segments) out.append("/").append(s);
  return out;
}

// Resolves symbolic links too, and fails for a path that does not exist. realpath allocates the
// result when given a null buffer, so it has to be freed here.
bool real_path(const std::string& path, std::string* out) {
  char* r = ::realpath(path.c_str(), nullptr);
  if (!r) return false;
  out->assign(r);
  std::free(r);
  return true;
}

// The whole regular file at `path` (already checked), or false when it changed under us.
bool read_regular_file(const std::string& path, const struct stat& checked, std::string* bytes) {
  // Device, inode and size must match the earlier stat; otherwise the path was replaced or the
  // file resized between the check and the read.
  struct stat st {};
  const velo::ReadLimits limits{std::size_t(checked.st_size), false};
  return velo::read_regular_file(path, limits, bytes, nullptr, &st) == velo::ReadStatus::ok && st.st_dev == checked.st_dev &&
         st.st_ino == checked.st_ino && bytes->size() == std::size_t(checked.st_size);
}

}  // namespace

std::string base64_decode(std::string_view text) {
  static const auto table = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[uint8_t(alphabet[i])] = int8_t(i);
    return t;
  }();
  std::string out;
  out.reserve(text.size() / 4 * 3);
  uint32_t bits = 0;
  int pending = 0;
  for (const char c : text) {
    if (c == '=') break;
    // Each character adds 6 bits, and a byte is emitted once 8 are pending. "TWE=" gives 19, 22
    // and 4: after two characters 1238 >> 4 is 77 ('M'), after the third the low byte is 97 ('a'),
    // and the last 2 bits are dropped. Older bits shifted out of the top of `bits` have already
    // been emitted.
    const int v = table[uint8_t(c)];
    if (v < 0) continue;  // white space and stray characters
    bits = (bits << 6) | uint32_t(v);
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      out.push_back(char((bits >> pending) & 0xFF));
    }
  }
  return out;
}

bool resolve_image_file(const std::string& path, const std::string& base_dir, std::string* out) {
  if (path.empty() || base_dir.empty()) return false;
  std::string base;
  if (!real_path(base_dir, &base)) return false;
  // An absolute path is taken as it stands, but it still has to pass the containment test below.
  const std::string candidate = path[0] == '/' ? path : join_inside(base, path);
  std::string real;
  if (!real_path(candidate, &real)) return false;
  // Both sides are real paths, so a link leading out of the folder is caught. The '/' test stops
  // base "/a/b" from accepting "/a/bc". Root needs its own case because it already ends in the
  // separator.
  const bool inside = base == "/" || real == base || (real.size() > base.size() && real.compare(0, base.size(), base) == 0 &&
                                                      real[base.size()] == '/');
  if (!inside) return false;
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_size <= 0 || uint64_t(st.st_size) > velo::limits::kImageMaxFileBytes) return false;
  *out = std::move(real);
  return true;
}

gfx::ImagePtr decode_image_bytes(const std::string& bytes, bool for_pdf) {
  if (bytes.empty() || !accepted_format(bytes)) return nullptr;
  int w = 0, h = 0;
  bool has_alpha = false;
  std::vector<uint8_t> px;
  if (!wic_decode_bgra(bytes, 0, w, h, px, has_alpha)) return nullptr;
  // The decoder delivers BGRA and the image takes RGBA, so red and blue change places.
  for (size_t i = 0; i + 3 < px.size(); i += 4) std::swap(px[i], px[i + 2]);
  // Of the accepted signatures only JPEG begins with 0xFF. The original bytes are kept only at
  // orientation 1, where the stored pixels need no turning.
  if (for_pdf && !has_alpha && uint8_t(bytes[0]) == 0xFF && image_orientation(bytes) == 1)
    return gfx::Image::adopt_rgba_from_jpeg(w, h, std::move(px), std::make_shared<const std::string>(bytes));
  return gfx::Image::adopt_rgba(w, h, std::move(px));
}

gfx::ImagePtr load_image(const std::string& href_text, const std::string& base_dir, bool for_pdf) {
  const std::string href = trim(href_text);
  if (href.empty()) return nullptr;
  if (starts_with_lower(href, "data:")) {
    const size_t comma = href.find(',');
    if (comma == std::string::npos) return nullptr;
    // Only base64 data is read; a data: URI with percent-encoded text gives null. The prefix holds
    // no comma, so `comma` is at least 5 and the length cannot wrap.
    if (ascii_lower(std::string_view(href).substr(5, comma - 5)).find("base64") == std::string::npos) return nullptr;
    // Decoded data is at most three quarters of its text.
    if ((href.size() - comma) / 4 * 3 > velo::limits::kImageMaxFileBytes) return nullptr;
    return decode_image_bytes(base64_decode(std::string_view(href).substr(comma + 1)), for_pdf);
  }
  std::string path = href;
  if (starts_with_lower(path, "file://")) path.erase(0, 7);
  std::string real;
  if (!resolve_image_file(path, base_dir, &real)) return nullptr;
  struct stat st {};
  std::string bytes;
  if (::stat(real.c_str(), &st) != 0 || !read_regular_file(real, st, &bytes)) return nullptr;
  return decode_image_bytes(bytes, for_pdf);
}

// A scale of 0.3 doubles to 0.6 and then 1.2, giving -2. The bounds on `n` end the loops for zero
// and infinity as well.
int zoom_step(double scale) {
  double s = scale;
  int n = 0;
  while (s >= 2 && n < 16) s /= 2, ++n;
  while (s < 1 && n >= -15) --n, s *= 2;
  return n;
}

ImageSource resolve_image(Ctx& ctx, const Node& node) {
  const std::string href = href_of(node);
  const bool cacheable = ctx.image_cache && node.id != 0;
  // A node holds one entry, so a changed key replaces the old result. Nodes with id 0 bypass the
  // cache, since they could not be told apart. Empty results are stored too, so a failed load is
  // not repeated at each draw.
  auto cached = [&](const std::string& key, auto&& make) -> ImageSource {
    if (cacheable) {
      const auto it = ctx.image_cache->find(node.id);
      if (it != ctx.image_cache->end() && it->second.key == key) return {it->second.image, it->second.recording};
    }
    ImageSource made = make();
    if (ctx.built) ++ctx.built->images;
    if (cacheable)
      ctx.image_cache->insert_or_assign(node.id, ImageCacheEntry{key, made.image, node_hash(node, false), made.recording});
    return made;
  };
  if (!href.empty()) {
    return cached(href, [&] {
      return ImageSource{load_image(href, ctx.base_dir ? *ctx.base_dir : std::string(), ctx.pdf_output), {}};
    });
  }
  const std::string link = attr_value(node, "data-idml-link");
  // A link is considered only when there is no href. Without a provider the empty result is
  // returned uncached.
  if (link.empty() || !ctx.provider) return {};
  std::string request = link;
  const std::string page = attr_value(node, "data-idml-pdf-page");
  if (!page.empty()) request += "#page=" + page;
  const double scale = ctx.pixel_size > 0 ? 1 / ctx.pixel_size : 1;
  // The exact scale: a picture drawn for another zoom would be stretched onto this one.
  char scale_text[32];
  // %a writes the double exactly in hexadecimal: a pixel size of 0.5 gives scale 2 and "0x1p+1".
  // Any change of zoom therefore makes a new key.
  std::snprintf(scale_text, sizeof scale_text, "%a", scale);
  const std::string key = request + '\x1f' + scale_text;
  return cached(key, [&] {
    ImageSource made;
    made.recording = ctx.provider->make_recording(request, scale);
    const PlacedRecording& r = made.recording;
    // Written as negated comparisons so that NaN is refused along with zero and negatives;
    // draw_recording divides by these values. The provider is then asked for an image at the same
    // scale.
    if (!r.picture || !(r.width > 0) || !(r.height > 0) || !(r.scale > 0)) {
      made.recording = {};
      made.image = ctx.provider->make_image(request, scale);
    }
    return made;
  });
}

void Ctx::draw_image(const Node& node, const Style& parent_style, const Mat3&) {
  const Style style = resolve_style(parent_style, node);
  const double x = attr_x(node, 0), y = attr_y(node, 0), width = attr_width(node, 0), height = attr_height(node, 0);
  if (!style.visible || !(width > 0) || !(height > 0)) return;
  const Rect box{x, y, x + width, y + height};
  // Only decides which counters are raised: a failed link counts as missing, a failed href as
  // unresolved.
  const bool linked = href_of(node).empty() && !attr_value(node, "data-idml-link").empty();
  const ImageSource source = resolve_image(*this, node);
  if (source.recording.picture) {
    draw_recording(node, box, source.recording);
    ++stats->images;
    ++stats->links_drawn;
    return;
  }
  const gfx::ImagePtr& image = source.image;
  if (!image || image->width() <= 0 || image->height() <= 0) {
    if (linked) ++stats->links_missing;
    else stats->count("image-unresolved");
    return;
  }
  const double iw = image->width(), ih = image->height();
  const AspectRatio ar = parse_aspect_ratio(attr_value(node, "preserveAspectRatio"));
  double sx = width / iw, sy = height / ih;
  // One scale for both axes, the larger for slice and the smaller otherwise. A 200x100 image in a
  // 100x100 box has scales 0.5 and 1; the smaller draws it 100x50, and an align_y of 0.5 places it
  // 25 below the top. With `none` no space is left over, so alignment has no effect.
  if (!ar.none) sx = sy = ar.slice ? std::max(sx, sy) : std::min(sx, sy);
  const double left = x + (width - sx * iw) * ar.align_x, top = y + (height - sy * ih) * ar.align_y;
  const gfx::Rect dst{double(float(left)), double(float(top)), double(float(left + sx * iw)), double(float(top + sy * ih))};

  const int base = canvas->save_count();
  apply_filter(*this, node, box);
  if (const Node* clip = clip_path_target(*this, node)) push_clip(*this, *clip, box);
  const MaskScope scope = begin_mask(*this, node, box);
  // In a knockout group's erasing pass the picture must cover at full strength, whatever its own
  // opacity.
  const double o = knockout_member ? 1.0 : element_opacity(node);
  if (o >= 1) {
    canvas->draw_image_rect(image, dst, gfx::Sampling::Nearest);
  } else {
    gfx::Paint paint;
    paint.alpha = float(o);
    canvas->draw_image_rect(image, gfx::Rect{0, 0, iw, ih}, dst, gfx::Sampling::Nearest, &paint);
  }
  end_mask(*this, scope);
  canvas->restore_to_count(base);
  ++stats->images;
  if (linked) ++stats->links_drawn;
}

// Replays a linked graphic's recording into the node's box under the canvas's own matrix, so
// that its pixels fall where the graphic drawn directly puts them.
void Ctx::draw_recording(const Node& node, const Rect& box, const PlacedRecording& r) {
  const int base = canvas->save_count();
  apply_filter(*this, node, box);
  if (const Node* clip = clip_path_target(*this, node)) push_clip(*this, *clip, box);
  const MaskScope scope = begin_mask(*this, node, box);
  const double o = knockout_member ? 1.0 : element_opacity(node);
  const gfx::Rect dst{box.x0, box.y0, box.x1, box.y1};
  canvas->clip_rect(dst);
  // A recording can hold overlapping draws, so opacity is applied to the finished layer; applied
  // to each draw, the lower ones would show through.
  if (o < 1) canvas->save_layer_alpha(float(o), &dst);
  // The recording spans width times scale units. With width 200 and scale 2 that is 400, so a box
  // 100 wide gives a factor of 0.25, and the translation then moves the result to the box's
  // corner.
  const gfx::Matrix place = gfx::Matrix::translate(box.x0, box.y0) *
                            gfx::Matrix::scale((box.x1 - box.x0) / (r.width * r.scale), (box.y1 - box.y0) / (r.height * r.scale));
  canvas->draw_picture(r.picture, &place);
  end_mask(*this, scope);
  canvas->restore_to_count(base);
}

}  // namespace svgscene
