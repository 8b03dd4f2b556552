// Image XObjects, masks, caches and inline images (see image_draw.h).
#include "pdf/interp/image_draw.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>

#include "pdf/interp/ccitt_decode.h"
#include "pdf/interp/codec_limits.h"
#include "pdf/interp/filter_chain.h"
#include "pdf/interp/image_samples.h"
#include "pdf/interp/interp.h"
#include "pdf/interp/jbig2.h"
#include "pdf/interp/jpx_decode.h"
#include "pdf/interp/limits.h"
#include "pdf/interp/probe.h"
#include "pdf/interp/shared_images.h"
#include "pdf/model/content_runs.h"
#include "pdf/text/stream_bytes.h"

namespace pdfi {

// -- Caches


namespace {

std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}
std::map<const Interp*, std::unique_ptr<ImageCaches>>& registry() {
  static std::map<const Interp*, std::unique_ptr<ImageCaches>> r;
  return r;
}

}  // namespace

ImageCaches& image_caches(const Interp* in) {
  std::lock_guard<std::mutex> lock(registry_mutex());
  auto& slot = registry()[in];
  if (!slot) slot = std::make_unique<ImageCaches>();
  return *slot;
}

void release_image_caches(const Interp* in) {
  std::unique_ptr<ImageCaches> gone;
  std::lock_guard<std::mutex> lock(registry_mutex());
  auto it = registry().find(in);
  if (it == registry().end()) return;
  gone = std::move(it->second);
  registry().erase(it);
}

// -- Decoding

namespace {

// Rows of fax or JBIG2 data turned into pixels at a time when the image is averaged over
// blocks.
constexpr int kBandRows = 512;

// Runs a codec over bytes read already (it reads nothing of the document) with the document let
// go when the render allows it (a worker's draw; the window's own holds on, since stepping aside
// would have it wait for the other's whole unit). Throws when the document changed meanwhile:
// the render has stopped then, and nothing of this image is painted or kept.
template <typename Work>
void decode_aside(Interp& in, Work&& work) {
  if (!in.options.let_go) {
    work();
    return;
  }
  if (in.overtaken || !in.options.let_go(std::function<void()>(std::ref(work)))) {
    in.overtaken = in.stopped = true;
    throw std::runtime_error("render stopped");
  }
}

// The sample loops of a worker's draw, run with the document let go (see decode_aside).
SampleWork samples_aside(Interp& in) {
  if (!in.options.let_go) return {};
  return [&in](const std::function<void()>& work) { decode_aside(in, work); };
}

// The general filters of a stream run by decode_aside over a copy of their parameters. A filter
// the chain does not know sets `unknown` (when given; else it throws), for QPDF to decode with
// the document held.
void decode_filters_aside(Interp& in, QPDFObjectHandle dict, const std::vector<std::string>& filters, std::string& data,
                          const FilterBudget& budget, bool* unknown = nullptr) {
  const bool general = std::any_of(filters.begin(), filters.end(), [](const std::string& f) { return !is_image_codec(f); });
  const QPDFObjectHandle parms = in.options.let_go ? filter_parameters_copy(dict) : dict;
  const auto run = [&] {
    try {
      decode_stream_filters(parms, filters, data, budget);
    } catch (const std::runtime_error& e) {
      if (!unknown || std::strcmp(e.what(), "unknown filter") != 0) throw;
      *unknown = true;
    }
  };
  if (general) decode_aside(in, run);
  else run();
}

// Appends what QPDF pipes to a string.
class AppendSink : public Pipeline {
 public:
  explicit AppendSink(std::string* out) : Pipeline("image bytes", nullptr), out_(out) {}
  void write(unsigned char const* data, size_t len) override { out_->append(reinterpret_cast<const char*>(data), len); }
  void finish() override {}

 private:
  std::string* out_;
};

// Streams from this size on have their memory made before they are read (see raw_stream_data).
constexpr long long kLargeRawBytes = 1 << 20;

// Inline images from these sizes on (their data as written, or their pixels) are decoded and
// turned into pixels with the document let go on a worker.
constexpr std::size_t kLargeInlineBytes = std::size_t{1} << 16;
constexpr std::uint64_t kLargeInlinePixels = std::uint64_t{1} << 18;

// A stream's bytes as the file holds them, read with the document held. A worker's draw makes
// the memory for a large one (as long as its /Length says, within the file's size) with the
// document let go first: filling tens of megabytes of new memory took most of the read's time.
std::string raw_stream_data(Interp& in, QPDFObjectHandle stream) {
  std::string data;
  if (in.options.let_go && in.doc) {
    QPDFObjectHandle length = stream.getDict().getKey("/Length");
    const long long file = static_cast<long long>(std::max(in.doc->bytes.size(), in.doc->unpacked_bytes.size()));
    const long long n = length.isInteger() ? length.getIntValue() : 0;
    if (n >= kLargeRawBytes && n <= file)
      decode_aside(in, [&] {
        data.resize(static_cast<std::size_t>(n));
        data.clear();
      });
  }
  AppendSink sink(&data);
  if (!stream.pipeStreamData(&sink, nullptr, 0, qpdf_dl_none, false, false)) throw std::runtime_error("error getting stream data");
  return data;
}

int int_key(QPDFObjectHandle dict, const char* key) {
  QPDFObjectHandle v = dict.getKey(key);
  if (!v.isInteger()) return 0;
  const long long i = v.getIntValue();
  return i < 1 || i > INT32_MAX ? 0 : static_cast<int>(i);
}

// Sample bytes a plain image needs: rows of width x components x bits.
std::size_t needed_sample_bytes(Interp& in, QPDFObjectHandle dict, const Resources& scope, int w, int h, bool stencil) {
  const int bits = image_bits(dict, stencil);
  int comps = 1;
  if (!stencil) {
    const pdfm::ColorSpaceRef cs = pdfm::parse_color_space(in.qpdf, image_color_space(dict, scope), nullptr);
    comps = cs.ncomps > 0 ? cs.ncomps : 4;
  }
  const std::uint64_t row = (static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(comps) * static_cast<std::uint64_t>(bits) + 7) / 8;
  const std::uint64_t total = row * static_cast<std::uint64_t>(h);
  return static_cast<std::size_t>(std::min<std::uint64_t>(total, codec_limits::kMaxFilteredBytes));
}

// Plain samples of a stream (no codec): the interpreter's filter chain, stopped once the image
// has what it needs; filters it does not know are left to QPDF.
std::string plain_samples(Interp& in, QPDFObjectHandle stream, std::size_t needed) {
  QPDFObjectHandle dict = stream.getDict();
  const auto filters = filter_names(dict);
  std::string data = raw_stream_data(in, stream);
  bool unknown = false;
  decode_filters_aside(in, dict, filters, data, FilterBudget{needed + codec_limits::kSampleSlackBytes, true}, &unknown);
  if (unknown) {
    std::shared_ptr<Buffer> b = stream.getStreamData(qpdf_dl_all);
    data.assign(reinterpret_cast<const char*>(b->getBuffer()), std::min(b->getSize(), needed));
  }
  return data;
}

// The picture of one-bit data averaged over blocks, made a band of whole blocks at a time:
// a page at 1,200 dpi is never held at its full size, and every block sees the same samples.
// Without averaging the band is the whole image.
class BandedPicture {
 public:
  BandedPicture(Interp& in, QPDFObjectHandle dict, const Resources& scope, int w, int h, bool stencil, int reduction,
                int band_rows)
      : in_(in), dict_(dict), scope_(scope), w_(w), h_(h), stencil_(stencil),
        block_(sample_block_size(w, h, stencil, reduction)),
        band_(block_ < 2 ? h : block_ * std::max(1, (band_rows > 0 ? band_rows : kBandRows) / block_)) {}
  // Rows a band holds.
  int band() const { return band_; }
  // The next `rows` rows of samples; false when they cannot be turned into pixels.
  bool add(const std::string& samples, int rows) {
    DecodedImage part;
    if (!image_from_samples(in_, dict_, scope_, samples, w_, rows, stencil_, &part, block_, samples_aside(in_)))
      return false;
    if (img_.px.empty()) {
      img_ = std::move(part);
      if (img_.height > 0)
        img_.px.reserve(img_.px.size() / static_cast<std::size_t>(img_.height) *
                        static_cast<std::size_t>((h_ + block_ - 1) / block_));
    } else {
      img_.px.insert(img_.px.end(), part.px.begin(), part.px.end());
      img_.height += part.height;
    }
    return true;
  }
  // A picture of one-bit rows held packed (`rows` holds all h of them), a band at a time;
  // `invert` for data that sets a bit for black. False as add.
  bool add_packed(const std::string& rows, bool invert) {
    const std::size_t row = (static_cast<std::size_t>(w_) + 7) / 8;
    std::string samples;
    for (int y = 0; y < h_; y += band_) {
      const int n = std::min(band_, h_ - y);
      samples.assign(rows, static_cast<std::size_t>(y) * row, static_cast<std::size_t>(n) * row);
      if (invert)
        for (char& c : samples) c = static_cast<char>(~c);
      if (!add(samples, n)) return false;
    }
    return true;
  }
  DecodedImage take() { return std::move(img_); }

 private:
  Interp& in_;
  QPDFObjectHandle dict_;
  const Resources& scope_;
  int w_, h_;
  bool stencil_;
  int block_;
  int band_;
  DecodedImage img_;
};

bool palette_like(const pdfm::ColorSpaceRef& cs) {
  return cs.family == pdfm::CsFamily::Indexed || cs.family == pdfm::CsFamily::Separation ||
         (cs.family == pdfm::CsFamily::DeviceN && cs.ncomps == 1);
}

// Colours converted as the document gives them, not as plate greys, while it lives.
struct PreviewOff {
  explicit PreviewOff(Interp& in) : in_(in), was_(in.separation_preview) { in.separation_preview = false; }
  ~PreviewOff() { in_.separation_preview = was_; }
  PreviewOff(const PreviewOff&) = delete;
  PreviewOff& operator=(const PreviewOff&) = delete;
  Interp& in_;
  bool was_;
};

// The matte an image's colours were blended with, as the RGB bytes its own colours convert to:
// `matte` must hold one number for each component of the image's colour space (without one,
// one or three: grey or RGB). False for anything else, a palette's indices included, which
// cannot have been blended: such a /Matte is ignored. An absent matte (null) is the space's
// zeros, black in grey and RGB.
bool matte_rgb(Interp& in, const pdfm::ColorSpaceRef& cs, QPDFObjectHandle cs_obj, QPDFObjectHandle matte,
               int rgb[3]) {
  const bool has_space = !cs_obj.isNull() && cs.ncomps > 0;
  if (has_space && (cs.family == pdfm::CsFamily::Indexed || cs.family == pdfm::CsFamily::Pattern ||
                    cs.family == pdfm::CsFamily::Unknown))
    return false;
  std::vector<double> comps;
  if (matte.isNull()) {
    comps.assign(has_space ? static_cast<std::size_t>(cs.ncomps) : 1, 0.0);
  } else {
    if (!matte.isArray()) return false;
    comps = number_array(matte);
    const std::size_t n = static_cast<std::size_t>(matte.getArrayNItems());
    if (comps.size() != n || (has_space ? n != static_cast<std::size_t>(cs.ncomps) : n != 1 && n != 3)) return false;
    for (const double v : comps)
      if (!std::isfinite(v)) return false;
  }
  auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  if (!has_space) {
    for (int c = 0; c < 3; ++c) rgb[c] = byte(comps[comps.size() == 3 ? c : 0]);
    return true;
  }
  const gfx::Color4f m = in.convert_color(cs, cs_obj, comps, 0);
  rgb[0] = byte(m.r);
  rgb[1] = byte(m.g);
  rgb[2] = byte(m.b);
  return true;
}

// Colours blended with a matte by their opacity back to the colours themselves:
// c = m + (c' - m) / a. Unblended on the converted colours, exact for grey and RGB, which
// convert linearly. Fully transparent pixels keep their colour (there is none to recover).
void unpremultiply(DecodedImage* img, const int m[3]) {
  if (img->alpha_only) return;
  const std::size_t n = static_cast<std::size_t>(img->width) * static_cast<std::size_t>(img->height);
  if (img->px.size() < n * 4) return;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t* p = img->px.data() + i * 4;
    const int a = p[3];
    if (a == 0 || a == 255) continue;
    for (int c = 0; c < 3; ++c) {
      const int v = m[c] + ((p[c] - m[c]) * 255 + (p[c] >= m[c] ? a / 2 : -(a / 2))) / a;
      p[c] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
    }
  }
}

// JPEG 2000 pixels with what the image dictionary adds: a palette or a single-colorant space
// takes the first component as its samples; /SMaskInData takes the opacity from the code
// stream (unless a /SMask stream gives it). The colours of mode 2 are taken as they stand, as
// MuPDF draws them; undone over their /Matte they came out another colour than it shows.
bool jpx_image(Interp& in, QPDFObjectHandle dict, const Resources& scope, const std::uint8_t* bytes, std::size_t size,
               DecodedImage* img, int reduction) {
  QPDFObjectHandle cs_obj = image_color_space(dict, scope);
  const pdfm::ColorSpaceRef cs =
      cs_obj.isNull() ? pdfm::ColorSpaceRef{} : pdfm::parse_color_space(in.qpdf, cs_obj, nullptr);
  QPDFObjectHandle in_data = dict.getKey("/SMaskInData");
  const long long mode = in_data.isInteger() ? in_data.getIntValue() : 0;
  const bool with_alpha = (mode == 1 || mode == 2) && !dict.getKey("/SMask").isStream();
  if (!cs_obj.isNull() && palette_like(cs)) {
    std::string samples, opacity;
    int jw = 0, jh = 0;
    bool decoded = false;
    decode_aside(in, [&] {
      decoded = decode_jpx_samples(bytes, size, cs.family == pdfm::CsFamily::Indexed, &jw, &jh, &samples, reduction,
                                   with_alpha ? &opacity : nullptr);
    });
    if (decoded) {
      // The samples are one byte each whatever the dictionary says; /Decode does not apply to
      // JPEG 2000 data.
      QPDFObjectHandle d = dict.shallowCopy();
      d.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
      d.removeKey("/Decode");
      if (!image_from_samples(in, d, scope, samples, jw, jh, false, img, 1, samples_aside(in))) return false;
      // The code stream's opacity, sample by sample.
      const std::size_t n = static_cast<std::size_t>(jw) * static_cast<std::size_t>(jh);
      if (!opacity.empty() && !img->alpha_only && img->width == jw && img->height == jh && opacity.size() == n &&
          img->px.size() >= n * 4)
        for (std::size_t i = 0; i < n; ++i) img->px[i * 4 + 3] = static_cast<std::uint8_t>(opacity[i]);
      return true;
    }
  }
  JpxWant want;
  want.reduction = reduction;
  want.alpha = with_alpha;
  want.colour_components = cs.ncomps > 0 && !cs_obj.isNull() ? cs.ncomps : 0;
  bool decoded = false;
  decode_aside(in, [&] { decoded = decode_jpx_or_encoded(bytes, size, img, want); });
  if (!decoded) return false;
  return in.plate_image(img);
}

// A /Decode array that changes the samples (not [0 1] for every component).
bool decode_changes_samples(QPDFObjectHandle dict) {
  const std::vector<double> d = decode_array(dict);
  for (std::size_t i = 0; i < d.size(); ++i)
    if (d[i] != (i % 2 == 0 ? 0.0 : 1.0)) return true;
  return false;
}

// JPEG pixels. CMYK data, a palette or single-colorant space and a /Decode that changes the
// samples go through the sample conversion; other data straight to RGB (through the other
// codecs when it is no JPEG). False when nothing decodes.
bool dct_image(Interp& in, QPDFObjectHandle dict, const Resources& scope, const std::uint8_t* bytes, std::size_t size,
               bool stencil, const pdfm::ColorSpaceRef& cs, DecodedImage* img, int reduction) {
  std::string samples;
  int jw = 0, jh = 0;
  const auto jpeg_samples = [&](int components) {
    bool decoded = false;
    decode_aside(in, [&] {
      decoded = decode_jpeg_samples(bytes, size, components, &jw, &jh, &samples, nullptr, nullptr, reduction);
    });
    return decoded;
  };
  // The codec's samples are turned into pixels like an image's plain samples, let go on a worker.
  if (jpeg_samples(4)) {
    if (!image_from_samples(in, dict, scope, samples, jw, jh, stencil, img, 1, samples_aside(in))) return false;
    bump(in.stats.cmyk_dct_images);
    return true;
  }
  if (palette_like(cs) && jpeg_samples(1) &&
      image_from_samples(in, dict, scope, samples, jw, jh, stencil, img, 1, samples_aside(in))) {
    bump(in.stats.gray_dct_images);
    return true;
  }
  if ((cs.ncomps == 1 || cs.ncomps == 3) && decode_changes_samples(dict) && jpeg_samples(cs.ncomps) &&
      image_from_samples(in, dict, scope, samples, jw, jh, stencil, img, 1, samples_aside(in)))
    return true;
  bool decoded = false, fallback = false;
  decode_aside(in, [&] {
    decoded = decode_jpeg_rgba(bytes, size, img, reduction);
    if (!decoded) decoded = fallback = decode_jpx_or_encoded(bytes, size, img);
  });
  if (fallback) bump(in.stats.dct_fallback_images);
  // Codec pixels are colours of the encoded data: the preview turns them into the plate grey.
  return decoded && in.plate_image(img);
}

}  // namespace

DecodedImage decode_image(Interp& in, QPDFObjectHandle stream, const Resources& scope, bool stencil, int reduction,
                          int band_rows) {
  QPDFObjectHandle dict = stream.getDict();
  const int w = int_key(dict, "/Width"), h = int_key(dict, "/Height");
  if (w < 1 || h < 1) throw std::runtime_error("bad size");
  const std::uint64_t pixels = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
  const auto filters = filter_names(dict);
  const std::string last = filters.empty() ? std::string() : filters.back();
  if (pixels > (stencil ? codec_limits::kMaxStencilSamples : codec_limits::kMaxImagePixels) &&
      (stencil || pixels > codec_limits::kMaxStencilSamples || last == "/DCTDecode" || last == "/JPXDecode" ||
       !oversized_image_drawable(in, dict, scope)))
    throw std::runtime_error("image too large");
  const int last_index = static_cast<int>(filters.size()) - 1;
  DecodedImage img;
  if (!is_image_codec(last)) {
    const std::string samples = plain_samples(in, stream, needed_sample_bytes(in, dict, scope, w, h, stencil));
    if (!image_from_samples(in, dict, scope, samples, w, h, stencil, &img, reduction, samples_aside(in)))
      throw std::runtime_error("image samples");
    return img;
  }
  std::string data = raw_stream_data(in, stream);
  decode_filters_aside(in, dict, filters, data, FilterBudget{});
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  if (last == "/JPXDecode") {
    if (!jpx_image(in, dict, scope, bytes, data.size(), &img, reduction)) throw std::runtime_error("jpx decode failed");
    bump(in.stats.jpx_images);
    return img;
  }
  if (last == "/CCITTFaxDecode") {
    // An image averaged over blocks is decoded a band of whole blocks at a time: a fax page
    // at 1,200 dpi is never held at its full size, and every block sees the same samples.
    BandedPicture picture(in, dict, scope, w, h, stencil, reduction, band_rows);
    const CcittParams parms = ccitt_params(dict, last_index);
    bool samples_ok = true, decoded = false;
    if (in.options.let_go) {
      // Decoded whole with the document let go, the rows kept packed (a bit a pixel), and
      // turned into pixels a band at a time afterwards, since that reads the image dictionary.
      std::string rows;
      decode_aside(in, [&] { decoded = decode_ccitt(parms, data, w, h, &rows); });
      if (decoded) samples_ok = picture.add_packed(rows, false);
    } else {
      decoded = decode_ccitt_bands(parms, data, w, h, picture.band(), [&](std::string& samples, int rows) {
        samples_ok = picture.add(samples, rows);
        return samples_ok;
      });
    }
    if (!samples_ok) throw std::runtime_error("ccitt samples");
    img = picture.take();
    if (!decoded) throw std::runtime_error("ccitt decode failed");
    bump(in.stats.ccitt_images);
    return img;
  }
  if (last == "/JBIG2Decode") {
    QPDFObjectHandle parms = decode_parms_for(dict, last_index);
    // The globals' bytes are read with the document held; their filters run with the page's
    // decode, let go on a worker, over a copy of their parameters.
    std::string globals;
    QPDFObjectHandle globals_parms;
    std::vector<std::string> globals_filters;
    if (parms.isDictionary()) {
      QPDFObjectHandle g = parms.getKey("/JBIG2Globals");
      if (g.isStream()) {
        globals = raw_stream_data(in, g);
        globals_parms = in.options.let_go ? filter_parameters_copy(g.getDict()) : g.getDict();
        globals_filters = filter_names(g.getDict());
      }
    }
    std::string page;
    bool decoded = false;
    decode_aside(in, [&] {
      if (!globals_filters.empty()) decode_stream_filters(globals_parms, globals_filters, globals);
      decoded = jbig2_decode(bytes, data.size(), reinterpret_cast<const std::uint8_t*>(globals.data()), globals.size(),
                             w, h, &page);
    });
    if (!decoded) {
      bump(in.stats.jbig2_failures);
      throw std::runtime_error("jbig2 decode failed");
    }
    // The page is one bit a pixel; the picture is made from it a band at a time, as for fax
    // data, so that an averaged page is never held a byte a pixel.
    BandedPicture picture(in, dict, scope, w, h, stencil, reduction, band_rows);
    // JBIG2 sets a bit for black; a sample of 0 is black.
    if (!picture.add_packed(page, true)) throw std::runtime_error("jbig2 samples");
    img = picture.take();
    bump(in.stats.jbig2_images);
    return img;
  }
  // DCT.
  JpegFrame frame;
  QPDFObjectHandle cs_obj = image_color_space(dict, scope);
  const pdfm::ColorSpaceRef cs = pdfm::parse_color_space(in.qpdf, cs_obj, nullptr);
  if (scan_jpeg_frame(bytes, data.size(), &frame) && frame.width && frame.height && frame.components) {
    if (cs.ncomps > 0 && frame.components != cs.ncomps && (frame.width != w || frame.height != h)) {
      bump(in.stats.dct_frame_mismatches);
      throw std::runtime_error("dct frame contradicts the image dictionary");
    }
  }
  if (!dct_image(in, dict, scope, bytes, data.size(), stencil, cs, &img, reduction)) throw std::runtime_error("dct decode failed");
  return img;
}

gfx::ImagePtr to_gfx_image(DecodedImage&& img) {
  DecodedImage taken = std::move(img);
  img = DecodedImage{};
  if (taken.empty()) return nullptr;
  if (taken.alpha_only) {
    if (taken.px.size() < static_cast<std::size_t>(taken.width) * static_cast<std::size_t>(taken.height)) return nullptr;
    return gfx::Image::from_a8(taken.width, taken.height, taken.px.data(), static_cast<std::size_t>(taken.width));
  }
  const std::size_t needed = static_cast<std::size_t>(taken.width) * static_cast<std::size_t>(taken.height) * 4;
  if (taken.px.size() < needed) return nullptr;
  // An opaque grey picture (a scan, most often) is kept one byte a pixel.
  // Looked at in runs without an early way out, which the compiler turns into vector code.
  bool grey = true;
  const std::uint8_t* px = taken.px.data();
  for (std::size_t run = 0; run < needed && grey; run += 4096) {
    unsigned off = 0;
    for (std::size_t i = run, end = std::min(needed, run + 4096); i < end; i += 4)
      off |= (px[i + 3] ^ 255u) | (px[i] ^ px[i + 1]) | (px[i] ^ px[i + 2]);
    grey = off == 0;
  }
  if (grey) {
    std::vector<std::uint8_t> bytes(needed / 4);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = taken.px[i * 4];
    taken.px = {};
    return gfx::Image::adopt_grey(taken.width, taken.height, std::move(bytes));
  }
  if (taken.px.size() > needed)
    return gfx::Image::from_rgba(taken.width, taken.height, taken.px.data(), static_cast<std::size_t>(taken.width) * 4);
  return gfx::Image::adopt_rgba(taken.width, taken.height, std::move(taken.px));
}

// -- Masks

namespace {

void apply_soft_mask(Interp& in, DecodedImage& img, QPDFObjectHandle parent, QPDFObjectHandle smask,
                     const Resources& scope) {
  try {
    QPDFObjectHandle sd = smask.getDict();
    QPDFObjectHandle wo = sd.getKey("/Width"), ho = sd.getKey("/Height");
    const long long ws = wo.isInteger() ? wo.getIntValue() : 0, hs = ho.isInteger() ? ho.getIntValue() : 0;
    std::string samples;
    SampleReader rd;
    DecodedImage decoded;
    bool through_decoder = false;
    const auto filters = filter_names(sd);
    const bool codec = !filters.empty() && is_image_codec(filters.back());
    if (!codec && ws >= 1 && hs >= 1 && static_cast<std::uint64_t>(ws) * static_cast<std::uint64_t>(hs) <= codec_limits::kMaxImagePixels) {
      QPDFObjectHandle b = sd.getKey("/BitsPerComponent");
      rd.bits_per_component = b.isInteger() && codec_limits::valid_bits_per_component(b.getIntValue()) ? static_cast<int>(b.getIntValue()) : 8;
      rd.width = static_cast<std::int32_t>(ws);
      rd.height = static_cast<std::int32_t>(hs);
      rd.components = 1;
      rd.decode = decode_array(sd);
      samples = plain_samples(in, smask, static_cast<std::size_t>(rd.row_bytes() * static_cast<std::uint64_t>(hs)));
      rd.samples = &samples;
    } else if (codec) {
      // A soft mask holds opacities, not colours: the separation preview must not turn them
      // into plate greys.
      PreviewOff off(in);
      decoded = decode_image(in, smask, scope, false);
      through_decoder = true;
    } else {
      // No usable size: every sample reads 0, the image becomes transparent.
      rd.width = 1;
      rd.height = 1;
    }
    const std::int64_t mw = through_decoder ? decoded.width : rd.width;
    const std::int64_t mh = through_decoder ? decoded.height : rd.height;
    auto to_byte = [](double v) {
      const float f = static_cast<float>(std::clamp(v, 0.0, 1.0));
      return static_cast<std::uint8_t>(std::floor(0.5f + f * 255.0f));
    };
    // Opacity bytes per raw value, looked up instead of computed per pixel (up to 8 bits; the
    // decoder's grey bytes count as 8-bit samples).
    const int bits = through_decoder ? 8 : rd.bits_per_component;
    std::vector<std::uint8_t> table;
    if (bits <= 8) {
      table.resize(std::size_t{1} << bits);
      for (std::uint32_t v = 0; v < table.size(); ++v)
        table[v] = to_byte(through_decoder ? v / 255.0 : rd.samples ? rd.value(v, 0) : 0.0);
    }
    std::vector<std::int64_t> columns(static_cast<std::size_t>(img.width));
    for (std::int64_t x = 0; x < img.width; ++x) columns[static_cast<std::size_t>(x)] = std::min(x * mw / img.width, mw - 1);
    const std::uint64_t row_bytes = through_decoder ? 0 : rd.row_bytes();
    // The opacities are put in with the document let go (on a worker's draw): the loop reads only
    // the samples, the table and the reader, all copies.
    const auto put_opacities = [&] {
      // Mask rows of up to 8 bits are unpacked whole, once for each row they govern.
      std::vector<std::uint8_t> raw;
      std::int64_t raw_row = -1;
      for (std::int64_t y = 0; y < img.height; ++y) {
        const std::int64_t sy = std::min(y * mh / img.height, mh - 1);
        std::uint8_t* out = &img.px[static_cast<std::size_t>(y * img.width) * 4 + 3];
        if (bits <= 8 && !through_decoder && rd.samples && sy != raw_row) {
          raw.resize(static_cast<std::size_t>(mw));
          unpack_row(samples, row_bytes * static_cast<std::uint64_t>(sy), raw.size(), bits, raw.data());
          raw_row = sy;
        }
        for (std::int64_t x = 0; x < img.width; ++x, out += 4) {
          const std::int64_t sx = columns[static_cast<std::size_t>(x)];
          if (bits <= 8 && !through_decoder && rd.samples) {
            *out = table[raw[static_cast<std::size_t>(sx)]];
          } else if (through_decoder) {
            const bool inside = sx >= 0 && sy >= 0 && sx < decoded.width && sy < decoded.height;
            *out = table[inside ? decoded.px[static_cast<std::size_t>((sy * decoded.width + sx) * 4)] : 0];
          } else if (!rd.samples) {
            *out = table[0];
          } else {
            *out = to_byte(rd.sample(sx, sy, 0));
          }
        }
      }
    };
    pixels_aside(in, std::uint64_t(img.width) * std::uint64_t(img.height) >= kLargeDrawPixels, put_opacities);
    if (in.overtaken) return;
    // Colours preblended with the mask's /Matte come back to the colours themselves. A matte
    // needs a mask of the image's own size and one component for each of the image's; any
    // other is ignored.
    QPDFObjectHandle matte = sd.getKey("/Matte");
    if (!matte.isNull()) {
      try {
        QPDFObjectHandle pd = parent.getDict();
        QPDFObjectHandle pcs_obj = image_color_space(pd, scope);
        int m[3] = {0, 0, 0};
        if (ws >= 1 && ws == int_key(pd, "/Width") && hs == int_key(pd, "/Height") && !pcs_obj.isNull() &&
            matte_rgb(in, pdfm::parse_color_space(in.qpdf, pcs_obj, nullptr), pcs_obj, matte, m))
          unpremultiply(&img, m);
      } catch (const std::exception&) {
        // A parent space that cannot be read leaves the colours as they are, the mask applied.
      }
    }
    bump(in.stats.smasks_applied);
    if (through_decoder) bump(in.stats.smasks_decoded);
  } catch (const std::exception&) {
    // A soft mask that cannot be read is dropped; the image draws unmasked.
  }
}

// A mask finer than its image: the image is replicated onto the mask's grid (within the pixel
// budget) so that the mask keeps its own resolution.
void enlarge_to(DecodedImage& img, std::int64_t w, std::int64_t h) {
  if (w <= img.width && h <= img.height) return;
  w = std::max<std::int64_t>(w, img.width);
  h = std::max<std::int64_t>(h, img.height);
  if (static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > codec_limits::kMaxImagePixels) return;
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h) * 4);
  for (std::int64_t y = 0; y < h; ++y) {
    const std::uint8_t* src = &img.px[static_cast<std::size_t>(y * img.height / h * img.width) * 4];
    std::uint8_t* out = &px[static_cast<std::size_t>(y * w) * 4];
    for (std::int64_t x = 0; x < w; ++x) std::memcpy(out + x * 4, src + (x * img.width / w) * 4, 4);
  }
  img.px.swap(px);
  img.width = static_cast<std::int32_t>(w);
  img.height = static_cast<std::int32_t>(h);
}

void apply_explicit_mask(Interp& in, DecodedImage& img, QPDFObjectHandle mask, const Resources& scope) {
  const DecodedImage m = decode_image(in, mask, scope, true);
  if (!m.alpha_only || m.empty()) throw std::runtime_error("mask not a stencil");
  // A mask stream not marked /ImageMask is read as a grey image, 1 opaque (as other renderers
  // read it); a stencil's samples of 1 mask the image out.
  QPDFObjectHandle im = mask.getDict().getKey("/ImageMask");
  const bool stencil = im.isBool() && im.getBoolValue();
  enlarge_to(img, m.width, m.height);
  for (std::int64_t y = 0; y < img.height; ++y) {
    const std::int64_t my = y * m.height / img.height;
    for (std::int64_t x = 0; x < img.width; ++x) {
      const std::int64_t mx = x * m.width / img.width;
      std::uint8_t& a = img.px[static_cast<std::size_t>((y * img.width + x) * 4 + 3)];
      const int cover = m.px[static_cast<std::size_t>(my * m.width + mx)];
      a = static_cast<std::uint8_t>(a * (stencil ? cover : 255 - cover) / 255);
    }
  }
  bump(in.stats.explicit_masks_applied);
}

void apply_color_key(Interp& in, DecodedImage& img, QPDFObjectHandle dict, QPDFObjectHandle ranges_obj) {
  std::vector<double> ranges;
  for (int i = 0; i < std::min(ranges_obj.getArrayNItems(), 64); ++i) {
    QPDFObjectHandle e = ranges_obj.getArrayItem(i);
    if (e.isNumber()) ranges.push_back(e.getNumericValue());
  }
  const std::size_t pairs = ranges.size() / 2;
  QPDFObjectHandle b = dict.getKey("/BitsPerComponent");
  const long long bits = b.isInteger() ? b.getIntValue() : 8;
  const double maxv = static_cast<double>((std::uint64_t{1} << (static_cast<unsigned long long>(bits) % 32)) - 1);
  std::string name;
  QPDFObjectHandle cs = dict.getKey("/ColorSpace");
  if (cs.isName()) name = cs.getName();
  else if (cs.isArray() && cs.getArrayNItems() > 0 && cs.getArrayItem(0).isName()) name = cs.getArrayItem(0).getName();
  if ((pairs != 1 && pairs != 3) || !(maxv > 0) || dict.getKey("/Decode").isArray() || name == "/Indexed" ||
      name == "/I" || name == "/DeviceCMYK" || name == "/CMYK") {
    bump(in.stats.masks_not_applied);
    return;
  }
  int lo[3], hi[3];
  for (std::size_t i = 0; i < pairs; ++i) {
    lo[i] = static_cast<int>(std::floor(0.5 + ranges[2 * i] * 255 / maxv));
    hi[i] = static_cast<int>(std::floor(0.5 + ranges[2 * i + 1] * 255 / maxv));
  }
  for (std::size_t p = 0; p + 3 < img.px.size(); p += 4) {
    bool hit = lo[0] <= img.px[p] && img.px[p] <= hi[0];
    if (pairs == 3) hit = hit && lo[1] <= img.px[p + 1] && img.px[p + 1] <= hi[1] && lo[2] <= img.px[p + 2] && img.px[p + 2] <= hi[2];
    if (hit) img.px[p + 3] = 0;
  }
  bump(in.stats.color_key_masks_applied);
}

// The colour key names sample colours; the plate greys of the preview would match other pixels.
// The key is therefore found on a decoding without the preview and only its opacities are kept.
void apply_color_key_on_plate(Interp& in, DecodedImage& img, QPDFObjectHandle image, QPDFObjectHandle dict,
                              QPDFObjectHandle ranges, const Resources& scope) {
  DecodedImage plain;
  const RenderInfo counted = in.stats;
  try {
    PreviewOff off(in);
    plain = decode_image(in, image, scope, false);
  } catch (const std::exception&) {
    in.stats = counted;
    bump(in.stats.masks_not_applied);
    return;
  }
  in.stats = counted;  // the second decoding is not another image
  if (plain.alpha_only || plain.width != img.width || plain.height != img.height || plain.px.size() != img.px.size()) {
    bump(in.stats.masks_not_applied);
    return;
  }
  apply_color_key(in, plain, dict, ranges);
  for (std::size_t p = 3; p < img.px.size(); p += 4) img.px[p] = plain.px[p];
}

const gfx::ImagePtr& checkerboard() {
  static const gfx::ImagePtr board = [] {
    const std::uint8_t px[16] = {0x9E, 0x9E, 0x9E, 255, 0xCF, 0xCF, 0xCF, 255, 0xCF, 0xCF, 0xCF, 255, 0x9E, 0x9E, 0x9E, 255};
    return gfx::Image::from_rgba(2, 2, px, 8);
  }();
  return board;
}

gfx::Matrix unit_square_matrix(const Interp& in) {
  // Image space has its first row at the top: y runs down from 1 to 0.
  return in.gstate.ctm * gfx::Matrix{1, 0, 0, -1, 0, 1};
}

// Bilinear sampling reads only the four nearest pixels, so an image drawn at less than half
// its size (a 600 dpi scan on screen) drops most of its pixels and fine print breaks up;
// those images are averaged over the pixels each device pixel covers instead.
gfx::Sampling image_sampling(const Interp& in, const gfx::Image& image, bool keep_pixels) {
  const gfx::Matrix m = in.device_matrix * in.gstate.ctm;
  const double across = std::hypot(m.a, m.b) / std::max(1, image.width());
  const double down = std::hypot(m.c, m.d) / std::max(1, image.height());
  if (keep_pixels && std::min(across, down) >= 1) return gfx::Sampling::Nearest;
  return std::min(across, down) < 0.5 ? gfx::Sampling::High : gfx::Sampling::Linear;
}

// How many times smaller than its samples an image may be decoded where it is drawn now.
// JPEG and JPEG 2000 come out of their decoders' own scaling, which filters otherwise than the
// drawing does: the largest power of two (up to 32: JPEG decodes to an eighth at most, JPEG
// 2000 further) that keeps at least two image pixels on each device pixel it covers.
//
// Stencil masks and colour images of plain samples (also CCITT and JBIG2 data) are averaged
// by whole blocks as they are decoded, as the raster itself reduces an image before filtering
// it: by the largest
// power of two that leaves one to two image pixels on each device pixel (and at least two
// blocks each way). Decoded at that block size the drawing has nothing left to reduce and
// filters the same pixels. That holds for drawings along the axes, where the raster counts the
// pixels as here; a turned or skewed one keeps the two-pixel margin, and the raster's own
// reduction does the rest. Images with a mask or a colour key are not averaged: the mask is
// matched to the image's pixels, and a key to its samples' colours.
//
// Pattern cells draw in their own space, whose device size is not known yet.
int image_reduction(const Interp& in, QPDFObjectHandle image) {
  if (!in.options.reduce_detail || in.pattern_depth > 0 || in.separation_preview) return 1;
  QPDFObjectHandle d = image.getDict();
  const int w = int_key(d, "/Width"), h = int_key(d, "/Height");
  if (w < 1 || h < 1) return 1;
  const gfx::Matrix m = in.device_matrix * in.gstate.ctm;
  const double across = std::hypot(m.a, m.b), down = std::hypot(m.c, m.d);
  if (!(across > 0) || !(down > 0) || !std::isfinite(across) || !std::isfinite(down)) return 1;
  const double per = std::min(w / across, h / down);
  QPDFObjectHandle im = d.getKey("/ImageMask");
  const bool stencil = im.isBool() && im.getBoolValue();
  const auto filters = filter_names(d);
  const std::string last = filters.empty() ? std::string() : filters.back();
  const bool codec_scaled = last == "/DCTDecode" || last == "/JPXDecode";
  double room = per / 2;
  if (!codec_scaled) {
    if (!stencil && (d.getKey("/SMask").isStream() || !d.getKey("/Mask").isNull())) return 1;
    const double size = std::max(std::fabs(m.a) + std::fabs(m.b), std::fabs(m.c) + std::fabs(m.d));
    const bool straight = (std::fabs(m.b) <= 1e-9 * size && std::fabs(m.c) <= 1e-9 * size) ||
                          (std::fabs(m.a) <= 1e-9 * size && std::fabs(m.d) <= 1e-9 * size);
    room = std::min(straight ? per : per / 2, std::min(w, h) / 2.0);
  }
  int r = 1;
  while (r < 32 && r * 2 <= room) r *= 2;
  return r;
}

// The reduction an image was decoded with, from its size against its samples' (every decoder
// rounds a reduced size up).
int reduction_of(QPDFObjectHandle image, const gfx::Image& decoded) {
  QPDFObjectHandle d = image.getDict();
  const std::int64_t w = int_key(d, "/Width");
  if (decoded.width() < 1 || w <= decoded.width()) return 1;
  int r = 1;
  while (r < 64 && (w + r - 1) / r > decoded.width()) r *= 2;
  return r;
}

// The pixels of a decoded image that cover the unit square. An image decoded r times smaller
// has blocks of r x r samples, the last of a row or column standing for fewer: w / r of its
// pixels across (h / r down) fall on the image, so each block falls where its samples do.
// None for an image at its size or of any other size (a code stream that disagrees with its
// dictionary, a stencil too large for any power of two): that covers the square whole.
std::optional<gfx::Rect> covered_part(QPDFObjectHandle image, const gfx::Image& decoded) {
  const int r = reduction_of(image, decoded);
  if (r < 2) return std::nullopt;
  QPDFObjectHandle d = image.getDict();
  const std::int64_t w = int_key(d, "/Width"), h = int_key(d, "/Height");
  if ((w + r - 1) / r != decoded.width() || (h + r - 1) / r != decoded.height()) return std::nullopt;
  return gfx::Rect{0, 0, double(w) / r, double(h) / r};
}

}  // namespace

bool keeps_pixels(QPDFObjectHandle dict) {
  QPDFObjectHandle smooth = dict.getKey("/Interpolate");
  if (smooth.isBool() && smooth.getBoolValue()) return false;
  QPDFObjectHandle mask = dict.getKey("/ImageMask");
  return mask.isBool() && mask.getBoolValue();
}

namespace {

// Whether painting the image is long: it has many pixels, or it covers many device pixels of
// the clip (a small stencil stretched over the page is filtered at every one of them).
bool large_image_paint(Interp& in, const gfx::Image& image) {
  if (std::uint64_t(image.width()) * std::uint64_t(image.height()) >= kLargeDrawPixels) return true;
  const gfx::Rect box = (in.device_matrix * in.gstate.ctm).map_rect(gfx::Rect{0, 0, 1, 1});
  if (!box.is_finite()) return false;
  const gfx::IRect area = gfx::IRect::round_out(box).intersected(in.canvas->device_clip_bounds());
  return !area.is_empty() && std::uint64_t(area.width()) * std::uint64_t(area.height()) >= kLargeDrawPixels;
}

// The whole pixels an image upright or turned by quarters reaches, as a rectangle in its unit
// square's space (holding the unit square); false when the image is skewed or turned otherwise.
bool pixel_cover(const gfx::Matrix& device, const gfx::Matrix& unit, gfx::Rect* cover) {
  const gfx::Matrix dev = device * unit;
  gfx::Matrix inverse;
  if (!dev.preserves_rects() || !dev.is_finite() || !dev.invert(&inverse)) return false;
  const gfx::Rect d = dev.map_rect(gfx::Rect{0, 0, 1, 1});
  if (!(d.x1 > d.x0) || !(d.y1 > d.y0)) return false;
  // Within rounding of a whole pixel an edge stays there rather than taking one more.
  constexpr double kSlack = 1e-4;
  const gfx::Rect r{std::floor(d.x0 + kSlack), std::floor(d.y0 + kSlack), std::ceil(d.x1 - kSlack), std::ceil(d.y1 - kSlack)};
  if (!r.is_finite() || !(std::fabs(r.x0) < 1e9 && std::fabs(r.y0) < 1e9 && std::fabs(r.x1) < 1e9 && std::fabs(r.y1) < 1e9))
    return false;
  *cover = inverse.map_rect(r).joined(gfx::Rect{0, 0, 1, 1});
  return true;
}

}  // namespace

void paint_image(Interp& in, const gfx::ImagePtr& image, bool keep_pixels, const gfx::Rect* reduced_part) {
  if (!image || !in.canvas) return;
  const gfx::Rect whole{0, 0, double(image->width()), double(image->height())};
  const gfx::Rect& src = reduced_part ? *reduced_part : whole;
  gfx::Sampling sampling = image_sampling(in, *image, keep_pixels);
  // The raster filters an image it reduced itself bilinearly, whatever is left per device
  // pixel: one decoded smaller is filtered alike.
  if (reduced_part && sampling == gfx::Sampling::High) sampling = gfx::Sampling::Linear;
  if (image->is_alpha_only() && in.gstate.fill.is_pattern) {
    // A stencil filled with a pattern: the pattern over the unit square, kept where the mask
    // paints, in a layer that carries the fill's opacity and blend mode.
    gfx::LayerSpec spec;
    spec.alpha = in.gstate.fill_alpha;
    spec.blend = static_cast<gfx::BlendMode>(in.gstate.blend_mode);
    in.set_canvas_matrix(in.gstate.ctm);
    // The layer over much of a raster is made and put back for long: let go as its paints are.
    const gfx::IRect area = in.canvas->device_clip_bounds();
    const bool large_layer =
        !area.is_empty() && std::uint64_t(area.width()) * std::uint64_t(area.height()) >= kLargeDrawPixels;
    int count = in.canvas->save_count();
    pixels_aside(in, large_layer, [&] { count = in.canvas->save_layer(spec); });
    if (in.overtaken) return;
    gfx::Path square;
    square.add_rect(gfx::Rect{0, 0, 1, 1});
    gfx::Paint fill;
    if (!in.fill_with_shading_pattern(in.gstate.fill, square, false, in.gstate.ctm) &&
        in.fill_paint(fill, in.gstate.ctm)) {
      fill.alpha = 1;
      fill.blend = gfx::BlendMode::SrcOver;
      in.set_canvas_matrix(in.gstate.ctm);
      // The pattern's paint (a gradient) over a stencil stretched across the page fills for long.
      pixels_aside(in, large_image_paint(in, *image), [&] { in.canvas->draw_path(square, fill); });
      if (in.overtaken) return;
    }
    in.set_canvas_matrix(unit_square_matrix(in));
    gfx::Paint keep;
    keep.antialias = true;
    keep.color = gfx::Color4f{0, 0, 0, 1};
    keep.blend = gfx::BlendMode::DstIn;
    // Keeping only the mask's part reaches every pixel of the layer.
    pixels_aside(in, large_layer || large_image_paint(in, *image),
                 [&] { in.canvas->draw_image_rect(image, src, gfx::Rect{0, 0, 1, 1}, sampling, &keep); });
    pixels_aside(in, large_layer, [&] { in.canvas->restore_to_count(count); });
    return;
  }
  // An image upright or turned by quarters fills the whole pixels its edges reach, its edge
  // samples continued into them rather than shaded: images laid edge to edge (a bitmap font of
  // tiles, a scan in strips) then join without pale seams, as the referees draw them, and every
  // sample stays where it falls.
  const gfx::Matrix unit = unit_square_matrix(in);
  gfx::Rect cover;
  const bool fitted = pixel_cover(in.device_matrix, unit, &cover);
  in.set_canvas_matrix(unit);
  gfx::Paint p;
  p.antialias = true;
  if (image->is_alpha_only()) p.color = in.gstate.fill.color;
  p.alpha = in.gstate.fill_alpha;
  p.blend = static_cast<gfx::BlendMode>(in.gstate.blend_mode);
  // A large picture filtered onto a raster takes long.
  pixels_aside(in, large_image_paint(in, *image), [&] {
    if (fitted) in.canvas->draw_image_covering(image, src, gfx::Rect{0, 0, 1, 1}, cover, sampling, &p);
    else in.canvas->draw_image_rect(image, src, gfx::Rect{0, 0, 1, 1}, sampling, &p);
  });
}

void pixels_aside(Interp& in, bool large, const std::function<void()>& work) {
  if (!large || !in.options.let_go) {
    work();
    return;
  }
  try {
    decode_aside(in, work);
  } catch (const std::runtime_error&) {
    if (!in.overtaken) throw;  // stopped: the render ends, its drawing is dropped
  }
}

void parse_runs_aside(Interp& in, const char* data, std::size_t length,
                      const std::function<bool(pdfc::ContentList&)>& take) {
  pdfc::LetGo let_go;
  if (in.options.let_go && length >= kLongContentBytes) {
    let_go = [&in](const std::function<void()>& work) {
      if (in.overtaken || !in.options.let_go(work)) {
        in.overtaken = in.stopped = true;
        return false;
      }
      return true;
    };
  }
  pdfc::parse_content_runs(data, length, limits::kStreamedRunOps, take, let_go);
}

// Flate data from which its inflating is long enough to be done with the document let go (a few
// times as many bytes come out of it).
constexpr std::size_t kLongRawContentBytes = std::size_t{4} << 10;

bool read_content_aside(Interp& in, QPDFObjectHandle stream, std::size_t limit, std::string* out) {
  out->clear();
  if (in.options.let_go && stream.isStream()) {
    try {
      QPDFObjectHandle dict = stream.getDict();
      const std::vector<std::string> filters = filter_names(dict);
      if (filters.size() == 1 && filters[0] == "/FlateDecode" && decode_parms_for(dict, 0).isNull()) {
        const std::string raw = raw_stream_data(in, stream);
        if (raw.size() >= kLongRawContentBytes) {
          bool ok = false, capped = false, damaged = false;
          decode_aside(in, [&] { ok = inflate_bytes(raw, out, limit, &capped, &damaged); });
          // Damaged or too long: QPDF's reading, with the document held, has the last word.
          if (ok && !capped && !damaged) return true;
        }
      }
    } catch (const std::runtime_error&) {
      if (in.overtaken) {
        out->clear();
        return false;
      }
    } catch (const std::exception&) {
    }
    out->clear();
  }
  return pdft::read_stream_bounded(stream, limit, out, qpdf_dl_generalized);
}

void content_aside(Interp& in, bool long_work, const std::function<void()>& work) {
  pixels_aside(in, long_work, work);
}

void draw_image_placeholder(Interp& in) {
  if (in.hidden_depth > 0 || !in.canvas) return;
  const gfx::IRect size = in.canvas->device_size();
  const double area = static_cast<double>(size.width()) * size.height();
  const gfx::Matrix& m = in.gstate.ctm;
  if (area > 0 && std::fabs(m.a * m.d - m.b * m.c) >= 0.5 * area) {
    bump(in.stats.placeholders_suppressed);
    return;
  }
  in.set_canvas_matrix(unit_square_matrix(in));
  if (in.separation_preview) {
    gfx::Paint p = gfx::Paint::fill(gfx::Color4f{0.5f, 0.5f, 0.5f, 1});
    in.canvas->draw_rect(gfx::Rect{0, 0, 1, 1}, p);
    return;
  }
  in.canvas->draw_image_rect(checkerboard(), gfx::Rect{0, 0, 1, 1}, gfx::Sampling::Nearest);
}

void draw_image_xobject(Interp& in, QPDFObjectHandle image, const Resources& scope) {
  if (in.hidden_depth > 0) return;
  if (in.separation_preview) {
    try {
      QPDFObjectHandle d = image.getDict();
      QPDFObjectHandle im = d.getKey("/ImageMask");
      if (im.isBool() && im.getBoolValue()) {
        if (in.preview_skips(in.gstate.fill, 0)) return;
      } else if (in.gstate.fill_overprint) {
        // An overprinted image whose colours cannot reach the plate leaves the plate as it is.
        QPDFObjectHandle cs_obj = image_color_space(d, scope);
        const pdfm::ColorSpaceRef cs = pdfm::parse_color_space(in.qpdf, cs_obj, nullptr);
        int kind = 0;
        bool on_plate = true;
        in.plate_info(cs, cs_obj, nullptr, &kind, &on_plate, nullptr, 0);
        if ((kind == 1 || kind == 2) && !on_plate) {
          bump(in.stats.plate_suppressed);
          return;
        }
      }
    } catch (const std::exception&) {
      // A dictionary that cannot be classified never hides the image.
    }
  }
  const bool cacheable = in.owns_object(image);
  const std::pair<int, int> key{image.getObjectID(), image.getGeneration()};
  ImageCaches& caches = image_caches(&in);
  gfx::ImagePtr result;
  const int reduction = image_reduction(in, image);
  bool cached = cacheable && caches.objects.find(key, &result);
  // An image decoded smaller for an earlier, smaller use is decoded again for this one.
  if (cached && result && reduction < reduction_of(image, *result)) cached = false;
  // The preview's plate greys are not the document's images, and a colour space by resource
  // name may mean another space on another page. An edit leaves the document's own objects as
  // they are, so the object names its pixels for as long as the document's serial stands.
  const bool shared = cacheable && !in.separation_preview && in.doc && in.qpdf == in.doc->qpdf.get() &&
                      !color_space_from_scope(image.getDict());
  const SharedImageKey shared_key{shared ? in.doc->serial : 0, key.first, key.second};
  if (!cached && shared) {
    SharedImages::Found found;
    if (shared_images().find(shared_key, reduction, &found)) {
      result = found.image;
      cached = true;
      in.stats += found.counted;
      caches.objects.put(key, result);
    }
  }
  if (!cached) {
    const RenderInfo before = in.stats;
    try {
      QPDFObjectHandle d = image.getDict();
      QPDFObjectHandle im = d.getKey("/ImageMask");
      const bool stencil = im.isBool() && im.getBoolValue();
      DecodedImage img = decode_image(in, image, scope, stencil, reduction);
      if (!stencil && !img.alpha_only) {
        QPDFObjectHandle smask = d.getKey("/SMask");
        QPDFObjectHandle mask = d.getKey("/Mask");
        if (smask.isStream()) {
          apply_soft_mask(in, img, image, smask, scope);
        } else if (mask.isStream()) {
          try {
            apply_explicit_mask(in, img, mask, scope);
          } catch (const std::exception&) {
            bump(in.stats.masks_not_applied);
          }
        } else if (mask.isArray() && mask.getArrayNItems() >= 2 && mask.getArrayNItems() % 2 == 0) {
          // A key that cannot be read leaves the image unmasked rather than losing it.
          try {
            if (in.separation_preview) apply_color_key_on_plate(in, img, image, d, mask, scope);
            else apply_color_key(in, img, d, mask);
          } catch (const std::exception&) {
            bump(in.stats.masks_not_applied);
          }
        }
      }
      decode_aside(in, [&] { result = to_gfx_image(std::move(img)); });
    } catch (const std::exception&) {
      result = nullptr;
    }
    // Stopped while decoding with the document let go: what was decoded may be of a state gone
    // by, and the render ends here.
    if (in.overtaken) return;
    if (cacheable) caches.objects.put(key, result);
    // An image cut short by a budget that ran out is this render's alone.
    if (shared && result && !in.stopped)
      shared_images().put(shared_key, reduction_of(image, *result), result, counted_since(before, in.stats));
  }
  if (result) {
    bump(in.stats.images_drawn);
    const std::optional<gfx::Rect> part = covered_part(image, *result);
    paint_image(in, result, keeps_pixels(image.getDict()), part ? &*part : nullptr);
  } else {
    bump(in.stats.images_failed);
    draw_image_placeholder(in);
  }
}

// -- Inline images

const char* inline_key_name(const std::string& n) {
  static const std::pair<const char*, const char*> kKeys[] = {
      {"/BPC", "/BitsPerComponent"}, {"/CS", "/ColorSpace"}, {"/D", "/Decode"},  {"/DP", "/DecodeParms"},
      {"/F", "/Filter"},             {"/H", "/Height"},      {"/IM", "/ImageMask"}, {"/I", "/Interpolate"},
      {"/W", "/Width"},              {"/L", "/Length"}};
  for (const auto& [a, full] : kKeys)
    if (n == a) return full;
  return nullptr;
}

const char* inline_value_name(const std::string& n) {
  static const std::pair<const char*, const char*> kValues[] = {
      {"/AHx", "/ASCIIHexDecode"}, {"/A85", "/ASCII85Decode"}, {"/LZW", "/LZWDecode"}, {"/Fl", "/FlateDecode"},
      {"/RL", "/RunLengthDecode"}, {"/CCF", "/CCITTFaxDecode"}, {"/DCT", "/DCTDecode"}, {"/G", "/DeviceGray"},
      {"/RGB", "/DeviceRGB"},      {"/CMYK", "/DeviceCMYK"},    {"/I", "/Indexed"}};
  for (const auto& [a, full] : kValues)
    if (n == a) return full;
  return nullptr;
}

QPDFObjectHandle operand_to_object(const pdfc::Operand& o, int depth) {
  if (depth > 32) return QPDFObjectHandle::newNull();
  switch (o.kind) {
    case pdfc::OperandKind::Number:
      if (o.text.find('.') == std::string::npos && o.text.find('e') == std::string::npos &&
          std::fabs(o.number) < 9.2e18)
        return QPDFObjectHandle::newInteger(static_cast<long long>(o.number));
      return QPDFObjectHandle::newReal(o.number, 6, true);
    case pdfc::OperandKind::String: return QPDFObjectHandle::newString(o.value);
    case pdfc::OperandKind::Name: return QPDFObjectHandle::newName(o.value);
    case pdfc::OperandKind::Bool: return QPDFObjectHandle::newBool(o.flag);
    case pdfc::OperandKind::Array: {
      QPDFObjectHandle a = QPDFObjectHandle::newArray();
      for (const auto& c : o.children) a.appendItem(operand_to_object(c, depth + 1));
      return a;
    }
    case pdfc::OperandKind::Dict: {
      QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
      for (std::size_t i = 0; i + 1 < o.children.size(); i += 2)
        if (o.children[i].kind == pdfc::OperandKind::Name)
          d.replaceKey(o.children[i].value, operand_to_object(o.children[i + 1], depth + 1));
      return d;
    }
    default: return QPDFObjectHandle::newNull();
  }
}

QPDFObjectHandle inline_image_dict(const pdfc::Op& op) {
  QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
  for (std::size_t i = 0; i + 1 < op.operands.size(); i += 2) {
    const pdfc::Operand& k = op.operands[i];
    if (k.kind != pdfc::OperandKind::Name) continue;
    const char* full = inline_key_name(k.value);
    const std::string key = full ? full : k.value;
    QPDFObjectHandle v = operand_to_object(op.operands[i + 1]);
    if (key == "/Filter" || key == "/ColorSpace") {
      if (v.isName()) {
        if (const char* f = inline_value_name(v.getName())) v = QPDFObjectHandle::newName(f);
      } else if (v.isArray()) {
        for (int j = 0; j < v.getArrayNItems(); ++j) {
          QPDFObjectHandle e = v.getArrayItem(j);
          if (e.isName())
            if (const char* f = inline_value_name(e.getName())) v.setArrayItem(j, QPDFObjectHandle::newName(f));
        }
      }
    }
    d.replaceKey(key, v);
  }
  return d;
}

bool inline_image_payload(const pdfc::Op& op, std::string* out) {
  const std::string& t = op.text;
  auto is_delim = [](unsigned char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
           c == '%';
  };
  auto is_ws = [](unsigned char c) { return std::isspace(c) || c == 0; };
  std::size_t i = 0;
  while (i < t.size()) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    if (c == '%') {
      while (i < t.size() && t[i] != '\n' && t[i] != '\r') ++i;
    } else if (c == '(') {
      int depth = 0;
      for (; i < t.size(); ++i) {
        if (t[i] == '\\') {
          ++i;
          continue;
        }
        if (t[i] == '(') ++depth;
        if (t[i] == ')' && --depth == 0) {
          ++i;
          break;
        }
      }
    } else if (c == '/') {
      ++i;
      while (i < t.size() && !is_ws(static_cast<unsigned char>(t[i])) && !is_delim(static_cast<unsigned char>(t[i]))) ++i;
    } else if (is_ws(c) || is_delim(c)) {
      ++i;
    } else {
      const std::size_t start = i;
      while (i < t.size() && !is_ws(static_cast<unsigned char>(t[i])) && !is_delim(static_cast<unsigned char>(t[i]))) ++i;
      if (i - start == 2 && t.compare(start, 2, "ID") == 0) {
        if (i < t.size()) {
          const bool cr = t[i] == '\r';
          ++i;
          if (cr && i < t.size() && t[i] == '\n') ++i;
        }
        out->assign(t, i, std::string::npos);
        return true;
      }
    }
  }
  return false;
}

void draw_inline_image_op(Interp& in, const pdfc::Op& op, const Resources& scope) {
  if (in.replay_only) {
    // A traced range that draws an image has no glyph outline.
    if (in.capture && !in.capture->unsupported) {
      in.capture->unsupported = true;
      in.capture->reason = "text-outline";
    }
    return;
  }
  if (in.hidden_depth > 0) return;
  gfx::ImagePtr result;
  bool keep_pixels = false;
  try {
    QPDFObjectHandle dict = inline_image_dict(op);
    keep_pixels = keeps_pixels(dict);
    QPDFObjectHandle wo = dict.getKey("/Width"), ho = dict.getKey("/Height");
    const long long w = wo.isInteger() ? wo.getIntValue() : 0, h = ho.isInteger() ? ho.getIntValue() : 0;
    if (w < 1 || h < 1 || w > INT32_MAX || h > INT32_MAX) throw std::runtime_error("bad inline size");
    QPDFObjectHandle im = dict.getKey("/ImageMask");
    const bool stencil = im.isBool() && im.getBoolValue();
    if (in.separation_preview && stencil && in.preview_skips(in.gstate.fill, 0)) return;
    std::string payload;
    // Copied with the document held: the operator may be the document's own parsed content,
    // which an edit let in meanwhile would free under the copy.
    if (!inline_image_payload(op, &payload)) throw std::runtime_error("no payload");
    // The key is made only when it is short enough to cache: a scan's would copy its data again.
    const std::string dict_text = dict.unparse();
    ImageCaches& caches = image_caches(&in);
    const bool cacheable = dict_text.size() + 1 + payload.size() <= codec_limits::kInlineKeyMaxBytes;
    const std::string key = cacheable ? dict_text + "\n" + payload : std::string();
    if (!(cacheable && caches.inline_images.find(key, &result))) {
      const std::uint64_t pixels = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
      if (pixels > (stencil ? codec_limits::kMaxStencilSamples : codec_limits::kMaxImagePixels))
        throw std::runtime_error("image too large");
      const auto filters = filter_names(dict);
      const std::string last = filters.empty() ? std::string() : filters.back();
      DecodedImage img;
      bool ok = false;
      const int iw = static_cast<int>(w), ih = static_cast<int>(h);
      // A large one (a whole scan written into the content) has its filters and samples run
      // like an image object's, let go on a worker; the many small ones stay held, as stepping
      // aside costs more than they do. The dictionary is the operator's own, of no file.
      const bool large = payload.size() >= kLargeInlineBytes || pixels >= kLargeInlinePixels;
      const SampleWork aside = large ? samples_aside(in) : SampleWork{};
      if (!is_image_codec(last)) {
        const FilterBudget budget{needed_sample_bytes(in, dict, scope, iw, ih, stencil) + codec_limits::kSampleSlackBytes,
                                  true};
        if (large) decode_filters_aside(in, dict, filters, payload, budget);
        else decode_stream_filters(dict, filters, payload, budget);
        ok = image_from_samples(in, dict, scope, payload, iw, ih, stencil, &img, 1, aside);
      } else {
        if (large) decode_filters_aside(in, dict, filters, payload, FilterBudget{});
        else decode_stream_filters(dict, filters, payload);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(payload.data());
        if (last == "/DCTDecode") {
          const pdfm::ColorSpaceRef cs = pdfm::parse_color_space(in.qpdf, image_color_space(dict, scope), nullptr);
          ok = dct_image(in, dict, scope, bytes, payload.size(), stencil, cs, &img, 1);
        } else if (last == "/JPXDecode") {
          ok = jpx_image(in, dict, scope, bytes, payload.size(), &img, 1);
          if (ok) bump(in.stats.jpx_images);
        } else if (last == "/CCITTFaxDecode") {
          std::string samples;
          const CcittParams parms = ccitt_params(dict, static_cast<int>(filters.size()) - 1);
          bool decoded = false;
          decode_aside(in, [&] { decoded = decode_ccitt(parms, payload, iw, ih, &samples); });
          if (!decoded) throw std::runtime_error("ccitt");
          ok = image_from_samples(in, dict, scope, samples, iw, ih, stencil, &img, 1, aside);
          if (ok) bump(in.stats.ccitt_images);
        } else {
          // JBIG2 has no inline form: its bytes reach the sample unpacking as they are.
          ok = image_from_samples(in, dict, scope, payload, iw, ih, stencil, &img, 1, aside);
        }
      }
      result = ok ? to_gfx_image(std::move(img)) : nullptr;
      if (cacheable) caches.inline_images.put(key, result);
    }
  } catch (const std::exception&) {
    result = nullptr;
  }
  if (in.overtaken) return;
  if (result) {
    bump(in.stats.inline_images_drawn);
    paint_image(in, result, keep_pixels);
  } else {
    bump(in.stats.inline_images_failed);
    draw_image_placeholder(in);
  }
}

}  // namespace pdfi
