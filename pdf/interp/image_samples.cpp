// Image samples to pixels (see image_samples.h).
#include "pdf/interp/image_samples.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "pdf/colour/icc.h"
#include "pdf/interp/codec_limits.h"
#include "pdf/interp/colour.h"
#include "pdf/interp/interp.h"

namespace pdfi {

namespace {

bool is_device_name(const std::string& n) {
  return n == "/DeviceGray" || n == "/DeviceRGB" || n == "/DeviceCMYK" || n == "/G" || n == "/RGB" || n == "/CMYK" ||
         n == "/I";
}

QPDFObjectHandle expand_device_name(QPDFObjectHandle cs) {
  if (!cs.isName()) return cs;
  const std::string n = cs.getName();
  if (n == "/G") return QPDFObjectHandle::newName("/DeviceGray");
  if (n == "/RGB") return QPDFObjectHandle::newName("/DeviceRGB");
  if (n == "/CMYK") return QPDFObjectHandle::newName("/DeviceCMYK");
  return cs;
}

}  // namespace

std::uint64_t SampleReader::row_bytes() const {
  const std::uint64_t bits = static_cast<std::uint64_t>(std::max(width, 0)) * static_cast<std::uint64_t>(std::max(components, 1)) *
                             static_cast<std::uint64_t>(std::max(bits_per_component, 1));
  return (bits + 7) / 8;
}

std::uint32_t SampleReader::raw(std::int64_t x, std::int64_t y, int c) const {
  if (!samples) return 0;
  const std::uint64_t bpc = static_cast<std::uint64_t>(bits_per_component);
  const std::uint64_t bit = row_bytes() * 8 * static_cast<std::uint64_t>(y) +
                            bpc * (static_cast<std::uint64_t>(components) * static_cast<std::uint64_t>(x) + static_cast<std::uint64_t>(c));
  const std::uint64_t byte = bit >> 3;
  const std::string& s = *samples;
  auto at = [&](std::uint64_t i) -> std::uint32_t { return i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0u; };
  switch (bits_per_component) {
    case 8: return at(byte);
    case 16: return at(byte) << 8 | at(byte + 1);
    case 1: case 2: case 4: {
      const unsigned shift = static_cast<unsigned>(8 - (bit & 7) - bpc);
      return (at(byte) >> shift) & ((1u << bpc) - 1);
    }
    default: return 0;
  }
}

double SampleReader::sample(std::int64_t x, std::int64_t y, int c) const { return value(raw(x, y, c), c); }

double SampleReader::value(std::uint32_t raw_value, int c) const {
  const double maxv = std::ldexp(1.0, bits_per_component) - 1;
  double v = raw_value / maxv;
  const std::size_t k = static_cast<std::size_t>(c) * 2;
  if (decode.size() >= k + 2) v = decode[k] + v * (decode[k + 1] - decode[k]);
  return v;
}

int image_bits(QPDFObjectHandle dict, bool stencil) {
  QPDFObjectHandle b = dict.getKey("/BitsPerComponent");
  const long long bits = b.isInteger() ? b.getIntValue() : (stencil ? 1 : 8);
  if (!codec_limits::valid_bits_per_component(bits)) throw std::runtime_error("bad bits per component");
  return static_cast<int>(bits);
}

std::vector<double> decode_array(QPDFObjectHandle dict) {
  std::vector<double> out;
  QPDFObjectHandle d = dict.getKey("/Decode");
  if (!d.isArray()) return out;
  const int n = std::min(d.getArrayNItems(), 64);
  for (int i = 0; i < n; ++i) {
    QPDFObjectHandle e = d.getArrayItem(i);
    if (e.isNumber()) out.push_back(e.getNumericValue());
  }
  return out;
}

bool color_space_from_scope(QPDFObjectHandle dict) {
  QPDFObjectHandle cs = dict.getKey("/ColorSpace");
  return cs.isName() && !is_device_name(cs.getName());
}

QPDFObjectHandle image_color_space(QPDFObjectHandle dict, const Resources& scope) {
  QPDFObjectHandle cs = dict.getKey("/ColorSpace");
  if (cs.isName() && !is_device_name(cs.getName())) {
    if (const pdfm::ResourceRef* r = lookup_resource(&scope, kResColorSpace, cs.getName())) return r->handle;
  }
  return expand_device_name(cs);
}

void pack_rgba(float r, float g, float b, std::uint8_t* px) {
  auto q = [](float v) {
    v = std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f);
    return static_cast<std::uint8_t>(v * 255.0f + 0.5f);  // v >= 0: truncation is the floor
  };
  px[0] = q(r);
  px[1] = q(g);
  px[2] = q(b);
  px[3] = 255;
}

void unpack_row(const std::string& samples, std::uint64_t start, std::size_t count, int bits, std::uint8_t* out) {
  // Each byte of 1-, 2- or 4-bit samples spreads into 8, 4 or 2 bytes by one table copy.
  using Spread = std::array<std::uint8_t, 256 * 8>;
  static const std::array<Spread, 3> kSpread = [] {
    std::array<Spread, 3> t{};
    for (int k = 0; k < 3; ++k) {
      const int b = 1 << k, per = 8 / b;
      for (int v = 0; v < 256; ++v)
        for (int i = 0; i < per; ++i)
          t[static_cast<std::size_t>(k)][static_cast<std::size_t>(v * per + i)] =
              static_cast<std::uint8_t>((v >> (8 - b * (i + 1))) & ((1 << b) - 1));
    }
    return t;
  }();
  const auto* src = reinterpret_cast<const std::uint8_t*>(samples.data());
  const std::uint64_t size = samples.size();
  const std::size_t per = bits == 8 ? 1 : bits == 4 ? 2 : bits == 2 ? 4 : 8;
  const std::size_t row_bytes = (count + per - 1) / per;
  const std::size_t avail = start < size ? static_cast<std::size_t>(std::min<std::uint64_t>(size - start, row_bytes)) : 0;
  if (per == 1) {
    if (avail) std::memcpy(out, src + start, avail);
    if (avail < count) std::memset(out + avail, 0, count - avail);
    return;
  }
  const std::uint8_t* table = kSpread[bits == 1 ? 0 : bits == 2 ? 1 : 2].data();
  const std::size_t whole = std::min(avail, count / per);
  for (std::size_t i = 0; i < whole; ++i) std::memcpy(out + i * per, table + std::size_t{src[start + i]} * per, per);
  for (std::size_t k = whole * per; k < count; ++k) {
    const std::size_t byte = k / per;
    out[k] = table[std::size_t{byte < avail ? src[start + byte] : std::uint8_t{0}} * per + k % per];
  }
}

namespace {

// Set bits x0 .. x1 - 1 of packed rows (the first in the high bit).
std::uint32_t count_ones(const std::uint8_t* row, std::size_t x0, std::size_t x1) {
  std::uint32_t n = 0;
  for (; x0 < x1 && (x0 & 7); ++x0) n += (row[x0 >> 3] >> (7 - (x0 & 7))) & 1u;
  for (; x0 + 8 <= x1; x0 += 8) n += static_cast<std::uint32_t>(std::popcount(row[x0 >> 3]));
  for (; x0 < x1; ++x0) n += (row[x0 >> 3] >> (7 - (x0 & 7))) & 1u;
  return n;
}

// The samples of 1 in each block of u columns of a bilevel image over a run of its rows, counted
// from the packed bits (the padding after a row's last sample never counts; bytes beyond the
// data read as 0). Blocks of 2 or 4 columns are counted a byte at a time by table, into lanes
// of 8 bits that a block's u x u samples cannot overflow.
class BlockOnes {
 public:
  BlockOnes(const std::string& samples, std::size_t width, std::size_t u)
      : samples_(samples), w_(width), u_(u), stride_((width + 7) / 8), row_(stride_), blocks_((width + u - 1) / u) {
    if (u == 2 || u == 4) lanes_.resize(stride_);
    last_mask_ = static_cast<std::uint8_t>(w_ % 8 == 0 ? 0xFF : 0xFF << (8 - w_ % 8));
  }

  std::size_t blocks() const { return blocks_; }

  // ones[0 .. blocks()) over rows y0 .. y1 - 1.
  void count(std::int64_t y0, std::int64_t y1, std::uint32_t* ones) {
    std::fill(ones, ones + blocks_, 0u);
    std::fill(lanes_.begin(), lanes_.end(), 0u);
    const std::uint32_t* table = u_ == 2 ? kTables.pairs.data() : u_ == 4 ? kTables.nibbles.data() : nullptr;
    for (std::int64_t y = y0; y < y1; ++y) {
      load(y);
      if (table) {
        for (std::size_t i = 0; i < stride_; ++i) lanes_[i] += table[row_[i]];
        continue;
      }
      for (std::size_t bx = 0; bx < blocks_; ++bx) ones[bx] += count_ones(row_.data(), bx * u_, std::min(w_, bx * u_ + u_));
    }
    if (!table) return;
    const std::size_t per = 8 / u_;
    for (std::size_t i = 0; i < stride_; ++i)
      for (std::size_t k = 0; k < per && i * per + k < blocks_; ++k) ones[i * per + k] = (lanes_[i] >> (8 * k)) & 0xFFu;
  }

 private:
  struct Tables {
    std::array<std::uint32_t, 256> pairs{}, nibbles{};  // lane k: the byte's k-th block from its high bit
    Tables() {
      for (std::uint32_t v = 0; v < 256; ++v)
        for (std::uint32_t k = 0; k < 4; ++k) {
          pairs[v] |= static_cast<std::uint32_t>(std::popcount((v >> (6 - 2 * k)) & 3u)) << (8 * k);
          if (k < 2) nibbles[v] |= static_cast<std::uint32_t>(std::popcount((v >> (4 - 4 * k)) & 15u)) << (8 * k);
        }
    }
  };
  static inline const Tables kTables;

  void load(std::int64_t y) {
    const std::uint64_t start = stride_ * static_cast<std::uint64_t>(y);
    const std::size_t have =
        start < samples_.size() ? static_cast<std::size_t>(std::min<std::uint64_t>(stride_, samples_.size() - start)) : 0;
    if (have) std::memcpy(row_.data(), samples_.data() + start, have);
    std::fill(row_.begin() + static_cast<std::ptrdiff_t>(have), row_.end(), 0);
    if (stride_) row_.back() &= last_mask_;
  }

  const std::string& samples_;
  std::size_t w_, u_, stride_;
  std::vector<std::uint8_t> row_;
  std::vector<std::uint32_t> lanes_;
  std::size_t blocks_;
  std::uint8_t last_mask_ = 0xFF;
};

// Colour rows of an image averaged over blocks of u x u pixels (the last blocks of a row and
// of the image cut by its edges) into the image of the blocks, one row of blocks summed at a
// time.
class BlockAverage {
 public:
  BlockAverage(std::int64_t width, std::int64_t height, int u, DecodedImage* out)
      : width_(static_cast<std::size_t>(width)), height_(height), u_(u), out_(out) {
    out->alpha_only = false;
    out->width = static_cast<std::int32_t>((width + u - 1) / u);
    out->height = static_cast<std::int32_t>((height + u - 1) / u);
    out->px.assign(static_cast<std::size_t>(out->width) * static_cast<std::size_t>(out->height) * 4, 255);
    sums_.assign(static_cast<std::size_t>(out->width) * 4, 0);
  }

  // The next row of `width` RGBA pixels.
  void add(const std::uint8_t* rgba) {
    const std::size_t u = static_cast<std::size_t>(u_);
    for (std::size_t bx = 0, x = 0; x < width_; ++bx) {
      const std::size_t x1 = std::min(width_, x + u);
      std::uint32_t* sum = &sums_[bx * 4];
      for (; x < x1; ++x)
        for (int c = 0; c < 4; ++c) sum[c] += rgba[x * 4 + static_cast<std::size_t>(c)];
    }
    if (++rows_ == u_ || y_ + rows_ == height_) flush();
  }

  // A whole row of blocks of a two-colour image, its last `rows` rows at most, given as the
  // count of samples of colour `one` in each block (the others `zero`, packed RGBA): the
  // averages of the pixels themselves. Blocks of one size share one pixel for each count.
  void put_count_rows(const std::uint32_t* ones, int rows, std::uint32_t zero, std::uint32_t one) {
    std::uint8_t c0[4], c1[4];
    std::memcpy(c0, &zero, 4);
    std::memcpy(c1, &one, 4);
    auto average = [&](std::uint32_t k, std::uint32_t n, std::uint8_t* dst) {
      for (int c = 0; c < 4; ++c) dst[c] = static_cast<std::uint8_t>((k * c1[c] + (n - k) * c0[c] + n / 2) / n);
    };
    const std::size_t u = static_cast<std::size_t>(u_);
    const auto full = static_cast<std::uint32_t>(u * static_cast<std::size_t>(rows));
    if (pixel_of_.size() != full + 1 || pixel_colours_ != std::pair{zero, one}) {
      pixel_of_.resize(full + 1);
      pixel_colours_ = {zero, one};
      for (std::uint32_t k = 0; k <= full; ++k) average(k, full, reinterpret_cast<std::uint8_t*>(&pixel_of_[k]));
    }
    std::uint8_t* dst = &out_->px[static_cast<std::size_t>(y_ / u_) * static_cast<std::size_t>(out_->width) * 4];
    for (std::size_t bx = 0; bx * u < width_; ++bx) {
      const std::size_t cols = std::min(width_ - bx * u, u);
      if (cols == u) std::memcpy(dst + bx * 4, &pixel_of_[std::min(ones[bx], full)], 4);
      else average(std::min<std::uint32_t>(ones[bx], static_cast<std::uint32_t>(cols) * rows), static_cast<std::uint32_t>(cols) * rows, dst + bx * 4);
    }
    y_ += rows;
  }
  int block() const { return u_; }

 private:
  void flush() {
    const std::size_t u = static_cast<std::size_t>(u_);
    std::uint8_t* dst = &out_->px[static_cast<std::size_t>(y_ / u_) * static_cast<std::size_t>(out_->width) * 4];
    for (std::size_t bx = 0; bx < static_cast<std::size_t>(out_->width); ++bx) {
      const std::uint32_t n = static_cast<std::uint32_t>(std::min(width_ - bx * u, u)) * static_cast<std::uint32_t>(rows_);
      for (int c = 0; c < 4; ++c) {
        std::uint32_t& sum = sums_[bx * 4 + static_cast<std::size_t>(c)];
        dst[bx * 4 + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>((sum + n / 2) / n);
        sum = 0;
      }
    }
    y_ += rows_;
    rows_ = 0;
  }

  std::size_t width_;
  std::int64_t height_;
  int u_;
  DecodedImage* out_;
  std::vector<std::uint32_t> sums_;
  std::vector<std::uint32_t> pixel_of_;  // of put_count_rows: the pixel for each count
  std::pair<std::uint32_t, std::uint32_t> pixel_colours_{};
  int rows_ = 0;
  std::int64_t y_ = 0;
};

}  // namespace

void reduce_by_blocks(DecodedImage& img, int reduction) {
  if (reduction < 2 || img.alpha_only || img.empty() ||
      img.px.size() < static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height) * 4)
    return;
  DecodedImage small;
  BlockAverage blocks(img.width, img.height, std::min(reduction, 64), &small);
  for (std::int64_t y = 0; y < img.height; ++y) blocks.add(&img.px[static_cast<std::size_t>(y * img.width) * 4]);
  img = std::move(small);
}

int sample_block_size(int width, int height, bool stencil, int reduction) {
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  const std::uint64_t budget = stencil ? codec_limits::kMaxStencilPixels : codec_limits::kMaxImagePixels;
  int u = std::max(1, std::min(reduction, 64));
  if (pixels <= budget) return u;
  u = std::max(u, 2);
  auto reduced = [&](std::int64_t f) {
    return static_cast<std::uint64_t>((width + f - 1) / f) * static_cast<std::uint64_t>((height + f - 1) / f);
  };
  while (reduced(u) > budget) ++u;
  return u;
}

bool one_colour_per_sample(int bits, const pdfm::ColorSpaceRef& cs) {
  return bits <= 8 && (cs.family == pdfm::CsFamily::Indexed || std::max(1, cs.ncomps) == 1);
}

bool oversized_image_drawable(Interp& in, QPDFObjectHandle dict, const Resources& scope) {
  const pdfm::ColorSpaceRef cs = pdfm::parse_color_space(in.qpdf, image_color_space(dict, scope), nullptr);
  return cs.family != pdfm::CsFamily::Unknown && cs.family != pdfm::CsFamily::Pattern &&
         one_colour_per_sample(image_bits(dict, false), cs);
}

namespace {

// 8-bit DeviceCMYK samples into `px` (RGBA; made opaque white first when it is not yet of the
// image's size) through `run`, which a worker's draw runs with the document let go: the
// conversion reads only the samples.
template <typename Run, typename ByteAt>
void convert_cmyk_samples(const Run& run, std::size_t pixels, const ByteAt& byte_at, std::vector<std::uint8_t>& px_out) {
  run([&] {
    if (px_out.size() != pixels * 4) px_out.assign(pixels * 4, 255);
    std::uint8_t* out = px_out.data();
    // Distinct colours repeat a lot in real CMYK images: convert each once.
    std::unordered_map<std::uint32_t, std::uint32_t> seen;
    for (std::size_t i = 0; i < pixels; ++i) {
      const std::uint8_t c = byte_at(i * 4), m = byte_at(i * 4 + 1), y = byte_at(i * 4 + 2), k = byte_at(i * 4 + 3);
      const std::uint32_t key = static_cast<std::uint32_t>(c) << 24 | static_cast<std::uint32_t>(m) << 16 |
                                static_cast<std::uint32_t>(y) << 8 | k;
      std::uint8_t* px = &out[i * 4];
      auto it = seen.size() < (1u << 20) ? seen.find(key) : seen.end();
      if (it != seen.end()) {
        px[0] = static_cast<std::uint8_t>(it->second >> 16);
        px[1] = static_cast<std::uint8_t>(it->second >> 8);
        px[2] = static_cast<std::uint8_t>(it->second);
        continue;
      }
      float r, g, b;
      cmyk_to_rgb(c / 255.0, m / 255.0, y / 255.0, k / 255.0, &r, &g, &b);
      pack_rgba(r, g, b, px);
      if (seen.size() < (1u << 20))
        seen.emplace(key, static_cast<std::uint32_t>(px[0]) << 16 | static_cast<std::uint32_t>(px[1]) << 8 | px[2]);
    }
  });
}

// From this many pixels on, an image's memory is filled, and its RGB samples copied, by the
// sample work's runner.
constexpr std::uint64_t kLargePixels = std::uint64_t{1} << 18;

}  // namespace

bool image_from_samples(Interp& in, QPDFObjectHandle dict, const Resources& scope, const std::string& samples,
                        int width, int height, bool stencil, DecodedImage* out, int reduction,
                        const SampleWork& aside) {
  if (width < 1 || height < 1) return false;
  const auto run = [&aside](const std::function<void()>& work) {
    if (aside) aside(work);
    else work();
  };
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  SampleReader rd;
  rd.width = width;
  rd.height = height;
  rd.bits_per_component = image_bits(dict, stencil);
  rd.decode = decode_array(dict);
  rd.samples = &samples;
  const int bits = rd.bits_per_component;
  const std::size_t w = static_cast<std::size_t>(width);

  if (stencil) {
    if (pixels > codec_limits::kMaxStencilSamples) return false;
    const bool inverted = rd.decode.size() >= 2 && rd.decode[0] > rd.decode[1];
    rd.decode.clear();
    rd.components = 1;
    // v = raw / max; v < 0.5 (or > 0.5 inverted) compared in integers.
    const std::uint64_t maxv = (std::uint64_t{1} << bits) - 1;
    auto paints = [&](std::uint32_t raw) {
      const std::uint64_t twice = std::uint64_t{raw} * 2;
      return inverted ? twice > maxv : twice < maxv;
    };
    // Whether each raw value paints, looked up per sample (up to 8 bits).
    std::array<std::uint8_t, 256> painting{};
    if (bits <= 8)
      for (std::uint32_t r = 0; r <= maxv; ++r) painting[r] = paints(r) ? 1 : 0;
    const std::uint64_t stride = rd.row_bytes();
    std::vector<std::uint8_t> raw(w);
    // Row y as 0 or `on` per sample.
    auto paint_row = [&](std::int64_t y, std::uint8_t on, std::uint8_t* dst) {
      if (bits <= 8) {
        unpack_row(samples, stride * static_cast<std::uint64_t>(y), w, bits, raw.data());
        for (std::size_t x = 0; x < w; ++x) dst[x] = static_cast<std::uint8_t>(painting[raw[x]] * on);
      } else {
        for (std::size_t x = 0; x < w; ++x) dst[x] = paints(rd.raw(static_cast<std::int64_t>(x), y, 0)) ? on : 0;
      }
    };
    DecodedImage img;
    img.alpha_only = true;
    run([&] {
      const std::int64_t u = sample_block_size(width, height, true, reduction);
      if (u < 2) {
        img.width = width;
        img.height = height;
        img.px.resize(pixels);
        for (std::int64_t y = 0; y < height; ++y) paint_row(y, 255, &img.px[static_cast<std::size_t>(y) * w]);
      } else {
        img.width = static_cast<std::int32_t>((width + u - 1) / u);
        img.height = static_cast<std::int32_t>((height + u - 1) / u);
        img.px.resize(static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height));
        // Painted samples of each block, summed row by row.
        std::vector<std::uint32_t> painted(static_cast<std::size_t>(img.width));
        std::vector<std::uint8_t> row(w);
        std::vector<std::uint8_t> coverage_of;
        std::optional<BlockOnes> ones;
        if (bits == 1) ones.emplace(samples, w, static_cast<std::size_t>(u));
        for (std::int64_t by = 0; by < img.height; ++by) {
          std::fill(painted.begin(), painted.end(), 0u);
          const std::int64_t y1 = std::min<std::int64_t>(height, by * u + u);
          if (ones) {
            // A bilevel mask paints its 0 samples (its 1 samples when inverted).
            ones->count(by * u, y1, painted.data());
            if (!painting[1])
              for (std::int64_t bx = 0; bx < img.width; ++bx)
                painted[static_cast<std::size_t>(bx)] = static_cast<std::uint32_t>(
                    (y1 - by * u) * (std::min<std::int64_t>(width, bx * u + u) - bx * u) - painted[static_cast<std::size_t>(bx)]);
          }
          for (std::int64_t y = by * u; y < y1 && !ones; ++y) {
            paint_row(y, 1, row.data());
            for (std::size_t bx = 0, x = 0; bx < painted.size(); ++bx) {
              const std::size_t x1 = std::min(w, x + static_cast<std::size_t>(u));
              std::uint32_t sum = 0;
              for (; x < x1; ++x) sum += row[x];
              painted[bx] += sum;
            }
          }
          const std::int64_t rows = y1 - by * u;
          // Whole blocks share one coverage for each count.
          const std::int64_t full = rows * u;
          if (static_cast<std::int64_t>(coverage_of.size()) != full + 1) {
            coverage_of.resize(static_cast<std::size_t>(full + 1));
            for (std::int64_t k = 0; k <= full; ++k) coverage_of[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>((k * 255 + full / 2) / full);
          }
          for (std::int64_t bx = 0; bx < img.width; ++bx) {
            const std::int64_t cols = std::min<std::int64_t>(width, bx * u + u) - bx * u;
            const std::int64_t n = rows * cols;
            const std::uint32_t k = painted[static_cast<std::size_t>(bx)];
            img.px[static_cast<std::size_t>(by * img.width + bx)] =
                n == full && k <= full ? coverage_of[k] : static_cast<std::uint8_t>((k * 255 + n / 2) / n);
          }
        }
      }
    });
    *out = std::move(img);
    return true;
  }

  if (pixels > codec_limits::kMaxStencilSamples) return false;
  QPDFObjectHandle cs_obj = image_color_space(dict, scope);
  const pdfm::ColorSpaceRef cs = pdfm::parse_color_space(in.qpdf, cs_obj, nullptr);
  if (cs.family == pdfm::CsFamily::Unknown || cs.family == pdfm::CsFamily::Pattern) {
    bump(in.stats.unresolved_spaces);
    return false;
  }
  rd.components = std::max(1, cs.ncomps);
  // A Lab image's samples span L 0-100 and a, b over the space's range unless it says otherwise.
  if (cs.family == pdfm::CsFamily::Lab && rd.decode.empty()) {
    const std::array<double, 4> range = lab_range(cs_obj);
    rd.decode = {0, 100, range[0], range[1], range[2], range[3]};
  }
  DecodedImage img;
  // Samples of one colour per raw value are turned into colours a row at a time: an image to
  // be averaged by blocks never holds its pixels at full size.
  const bool by_raw = one_colour_per_sample(bits, cs);
  // Beyond the pixel budget (a bilevel page scanned at 1,200 dpi) only such an image is drawn,
  // and only over blocks large enough to bring it within the budget.
  if (pixels > codec_limits::kMaxImagePixels && !by_raw) return false;
  const int u = sample_block_size(width, height, false, reduction);
  // An 8-bit CMYK image's pixels are all made by its conversion, which fills their memory too
  // (tens of megabytes for a page-sized scan), let go on a worker.
  const bool cmyk8 = bits == 8 && rd.decode.empty() && !by_raw &&
                     (cs.family == pdfm::CsFamily::DeviceCMYK || (cs.family == pdfm::CsFamily::ICCBased && cs.ncomps == 4));
  std::optional<BlockAverage> blocks;
  if (u >= 2 && by_raw) {
    blocks.emplace(width, height, u, &img);
  } else {
    img.width = width;
    img.height = height;
  }
  // Filling a large image's memory takes long: done by `run` below (it reads nothing).
  const bool fill_white = !blocks && (!cmyk8 || in.separation_preview);
  const auto make_white = [&] { img.px.assign(static_cast<std::size_t>(pixels) * 4, 255); };
  if (fill_white) {
    if (pixels >= kLargePixels) run(make_white);
    else make_white();
  }
  // A tinted space's alternate and transform are resolved once for the image, not per sample.
  const FnLoader loader = [&in](QPDFObjectHandle f) { return in.load_function(f); };
  const IccProvider icc = [&in](QPDFObjectHandle a) { return in.icc_profile_id(a); };
  const bool tinted =
      !in.separation_preview && (cs.family == pdfm::CsFamily::Separation || cs.family == pdfm::CsFamily::DeviceN);
  TintPlan plan = tinted ? tint_plan(in.qpdf, loader, cs, cs_obj) : TintPlan{};
  // All the conversions below read of the document (a tinted space's alternate, an Indexed
  // space's table and base, nested spaces, profiles) is read now: the samples are then turned
  // into colours by `run`, on a worker with the document let go. The separation preview reads
  // its plates as it goes.
  std::shared_ptr<const DetachedSpace> own;
  if (plan.resolved) plan.detached_alt = detach_space(in.qpdf, loader, icc, plan.alt, plan.alt_obj, 1);
  else if (!in.separation_preview) own = detach_space(in.qpdf, loader, icc, cs, cs_obj, 0);
  const bool reads_nothing = plan.resolved || own;
  auto convert = [&](const std::vector<double>& comps, std::uint8_t* px) {
    gfx::Color4f c;
    bool budget_hit = false;
    if (plan.resolved) c = tinted_to_rgba(in.qpdf, &in.stats, loader, icc, plan, comps, 0, &budget_hit);
    else if (own) c = detached_to_rgba(&in.stats, *own, comps, 0, &budget_hit);
    else c = in.color_of(cs, cs_obj, comps);
    if (budget_hit) in.stop(in.stats.budget_calculator);
    pack_rgba(c.r, c.g, c.b, px);
  };
  // A colour table made by `table`, then the samples painted from it by `paint`: both by `run`
  // when the conversions read nothing of the document, else the table held.
  const auto table_then_paint = [&](const std::function<void()>& table, const std::function<void()>& paint) {
    if (reads_nothing) {
      run([&] {
        table();
        paint();
      });
    } else {
      table();
      run(paint);
    }
  };
  const std::uint8_t* src = reinterpret_cast<const std::uint8_t*>(samples.data());
  auto byte_at = [&](std::size_t i) -> std::uint8_t { return i < samples.size() ? src[i] : 0; };
  const std::uint64_t stride = rd.row_bytes();

  // Images of up to 8 bits a sample with one colour per raw value: rows are unpacked whole and
  // each sample's colour looked up.
  auto paint_by_raw = [&](const std::vector<std::uint32_t>& colour_of) {
    if (blocks && bits == 1) {
      // A bilevel scan: each block's samples of 1 are counted from the packed bits, a row of
      // blocks at a time.
      const int u = blocks->block();
      BlockOnes counter(samples, w, static_cast<std::size_t>(u));
      std::vector<std::uint32_t> ones(counter.blocks());
      for (std::int64_t y = 0; y < height; y += u) {
        const std::int64_t y1 = std::min<std::int64_t>(height, y + u);
        counter.count(y, y1, ones.data());
        blocks->put_count_rows(ones.data(), static_cast<int>(y1 - y), colour_of[0], colour_of[1]);
      }
      return;
    }
    std::vector<std::uint8_t> raw(w);
    std::vector<std::uint8_t> row(blocks ? w * 4 : 0);
    std::uint8_t* dst = img.px.data();
    for (std::int64_t y = 0; y < height; ++y) {
      unpack_row(samples, stride * static_cast<std::uint64_t>(y), w, bits, raw.data());
      std::uint8_t* at = blocks ? row.data() : dst;
      for (std::size_t x = 0; x < w; ++x, at += 4) std::memcpy(at, &colour_of[raw[x]], 4);
      if (blocks) blocks->add(row.data());
      else dst = at;
    }
  };

  if (cs.family == pdfm::CsFamily::Indexed) {
    // /Decode maps a sample to the index it stands for (Dmin + raw * (Dmax - Dmin) / max), so
    // [255 0] reverses the palette; without one the raw value is the index (16-bit values
    // are scaled down to the 256 entries).
    const double maxv = std::ldexp(1.0, bits) - 1;
    const bool has_decode = rd.decode.size() >= 2;
    const int last = has_decode ? 255 : (1 << std::min(bits, 8)) - 1;
    auto index_of = [&](std::uint32_t raw) {
      const double v = has_decode ? rd.decode[0] + raw * (rd.decode[1] - rd.decode[0]) / maxv : raw / maxv * last;
      return std::isfinite(v) ? static_cast<int>(std::clamp(std::floor(v + 0.5), 0.0, static_cast<double>(last))) : 0;
    };
    if (bits <= 8) {
      std::vector<std::uint32_t> colour_of(std::size_t{1} << bits);
      table_then_paint(
          [&] {
            for (std::uint32_t r = 0; r < colour_of.size(); ++r) {
              std::uint8_t px[4];
              convert({static_cast<double>(index_of(r))}, px);
              std::memcpy(&colour_of[r], px, 4);
            }
          },
          [&] { paint_by_raw(colour_of); });
    } else {
      std::vector<std::uint8_t> palette(static_cast<std::size_t>(last + 1) * 4);
      table_then_paint(
          [&] {
            for (int i = 0; i <= last; ++i) convert({static_cast<double>(i)}, &palette[static_cast<std::size_t>(i) * 4]);
          },
          [&] {
            for (std::int64_t y = 0; y < height; ++y)
              for (std::int64_t x = 0; x < width; ++x)
                std::copy_n(&palette[static_cast<std::size_t>(index_of(rd.raw(x, y, 0))) * 4], 4,
                            &img.px[static_cast<std::size_t>(y * width + x) * 4]);
          });
    }
  } else if (bits == 8 && rd.decode.empty() &&
             (cs.family == pdfm::CsFamily::DeviceRGB || cs.family == pdfm::CsFamily::CalRGB ||
              (cs.family == pdfm::CsFamily::ICCBased && cs.ncomps == 3))) {
    const auto copy = [&] {
      const std::size_t whole = std::min<std::size_t>(pixels, samples.size() / 3);
      for (std::size_t i = 0; i < whole; ++i) std::memcpy(&img.px[i * 4], src + i * 3, 3);
      for (std::size_t i = whole; i < pixels; ++i) {
        img.px[i * 4] = byte_at(i * 3);
        img.px[i * 4 + 1] = byte_at(i * 3 + 1);
        img.px[i * 4 + 2] = byte_at(i * 3 + 2);
      }
    };
    if (pixels >= kLargePixels) run(copy);
    else copy();
    // The preview shows each triple as its plate grey (converted once per distinct colour).
    if (in.separation_preview && !in.plate_image(&img)) return false;
  } else if (bits == 8 && rd.decode.empty() &&
             (cs.family == pdfm::CsFamily::DeviceCMYK || (cs.family == pdfm::CsFamily::ICCBased && cs.ncomps == 4))) {
    bool done = false;
    if (cs.family == pdfm::CsFamily::ICCBased && !in.separation_preview && samples.size() >= pixels * 4) {
      // The profile is read and registered once per stream object, and its transform is kept with
      // it: the images of a page that share a profile do not decode and parse it each.
      const unsigned profile = in.icc_profile_id(cs_obj);
      if (profile != 0) {
        std::vector<std::uint8_t> rgba;
        // The profile's transform reads nothing of the document: a worker runs it let go.
        run([&] {
          try {
            rgba.resize(static_cast<std::size_t>(pixels) * 4);
            done = shared_converter().transform_profile(profile, colr::kPixelCmyk8, colr::kPixelRgba8,
                                                        static_cast<std::size_t>(pixels), src, rgba.data());
          } catch (const std::exception&) {
            done = false;
          }
          if (done)
            for (std::size_t i = 0; i < pixels; ++i) rgba[i * 4 + 3] = 255;
        });
        if (done) {
          img.px.swap(rgba);
          bump(in.stats.icc_cmyk_converted);
        }
      }
    }
    if (!done && in.separation_preview) {
      // A process plate shows its own channel; a spot plate gets no ink from process colours.
      bump(in.stats.cmyk_converted);
      const int channel = in.plate_index;
      for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t v = channel >= 0 && channel <= 3 ? byte_at(i * 4 + static_cast<std::size_t>(channel)) : 0;
        img.px[i * 4] = img.px[i * 4 + 1] = img.px[i * 4 + 2] = v;
      }
      done = true;
    }
    if (!done) {
      bump(in.stats.cmyk_converted);
      convert_cmyk_samples(run, pixels, byte_at, img.px);
    }
  } else if (rd.components == 1) {
    const int table_size = bits < 8 ? 1 << bits : 256;
    std::vector<std::uint8_t> table(static_cast<std::size_t>(table_size) * 4);
    auto index_of = [&](std::uint32_t raw) {
      const double v = std::clamp(rd.value(raw, 0), 0.0, 1.0);
      return static_cast<int>(std::floor(v * (table_size - 1) + 0.5));
    };
    const auto make_table = [&] {
      for (int i = 0; i < table_size; ++i)
        convert({static_cast<double>(i) / (table_size - 1)}, &table[static_cast<std::size_t>(i) * 4]);
    };
    if (bits <= 8) {
      std::vector<std::uint32_t> colour_of(std::size_t{1} << bits);
      table_then_paint(
          [&] {
            make_table();
            for (std::uint32_t r = 0; r < colour_of.size(); ++r)
              std::memcpy(&colour_of[r], &table[static_cast<std::size_t>(index_of(r)) * 4], 4);
          },
          [&] { paint_by_raw(colour_of); });
    } else {
      table_then_paint(make_table, [&] {
        for (std::int64_t y = 0; y < height; ++y)
          for (std::int64_t x = 0; x < width; ++x)
            std::copy_n(&table[static_cast<std::size_t>(index_of(rd.raw(x, y, 0))) * 4], 4,
                        &img.px[static_cast<std::size_t>(y * width + x) * 4]);
      });
    }
  } else {
    const std::size_t ncomp = static_cast<std::size_t>(rd.components);
    std::vector<double> comps(ncomp);
    // Up to 8 bits, each component's value per raw sample is computed once and rows are
    // unpacked whole.
    std::vector<double> values;
    std::vector<std::uint8_t> raw;
    if (bits <= 8) {
      const std::size_t levels = std::size_t{1} << bits;
      values.resize(ncomp * levels);
      for (std::size_t c = 0; c < ncomp; ++c)
        for (std::size_t r = 0; r < levels; ++r)
          values[c * levels + r] = rd.value(static_cast<std::uint32_t>(r), static_cast<int>(c));
      raw.resize(w * ncomp);
    }
    const std::size_t levels = std::size_t{1} << std::min(bits, 8);
    // Colours repeat, in runs and across the image, and a tint transform costs far more than a
    // look-up: samples of up to eight components of up to 8 bits keep their conversions in a
    // table indexed by a hash of the raw tuple, each entry holding its whole tuple. Others
    // remember the last conversion.
    const bool keyed = bits <= 8 && ncomp <= 8;
    struct Slot {
      std::uint64_t key = 0;
      bool used = false;
      std::uint8_t px[4] = {0, 0, 0, 255};
    };
    constexpr int kSlotBits = 12;
    std::vector<Slot> memo(keyed ? std::size_t{1} << kSlotBits : 0);
    auto key_of = [&](const std::uint8_t* r) {
      std::uint64_t key = 0;
      for (std::size_t c = 0; c < ncomp; ++c) key |= std::uint64_t{r[c]} << (8 * c);
      return key;
    };
    auto slot_of = [](std::uint64_t key) {
      return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits));
    };
    std::vector<double> last;
    std::uint8_t last_px[4] = {0, 0, 0, 255};
    // A calculator's tint transform runs over a row's new tuples together. The table ends each
    // row as it would taking them one by one: a tuple that misses is pending in its slot, and
    // the row's later samples of it wait for the same conversion.
    const bool batched = keyed && plan.resolved && plan.fn && plan.fn->valid && plan.fn->type == 4;
    std::vector<std::int32_t> pending(batched ? memo.size() : 0, -1);
    std::vector<std::int32_t> source(batched ? w : 0);  // the row's samples: their batch entry
    std::vector<double> batch_comps;
    std::vector<std::uint64_t> batch_keys;
    std::vector<gfx::Color4f> batch_colours;
    std::vector<std::array<std::uint8_t, 4>> packed;
    // The table pays where tuples repeat: after a row in which few samples found theirs, the
    // next rows convert every sample without it (to the same colours), and try it again after.
    constexpr int kRowsWithoutTable = 15;
    int rows_without = 0;
    const auto rows = [&] {
      for (std::int64_t y = 0; y < height; ++y) {
        if (bits <= 8) unpack_row(samples, stride * static_cast<std::uint64_t>(y), w * ncomp, bits, raw.data());
        if (batched) {
          batch_comps.clear();
          batch_keys.clear();
          const bool with_table = rows_without == 0;
          if (!with_table) --rows_without;
          std::size_t found = 0;
          for (std::size_t x = 0; x < w; ++x) {
            const std::uint8_t* r = &raw[x * ncomp];
            if (!with_table) {
              source[x] = static_cast<std::int32_t>(batch_keys.size());
              batch_keys.push_back(0);
              for (std::size_t c = 0; c < ncomp; ++c) batch_comps.push_back(values[c * levels + r[c]]);
              continue;
            }
            const std::uint64_t key = key_of(r);
            const std::size_t at = slot_of(key);
            Slot& slot = memo[at];
            source[x] = -1;
            if (slot.used && slot.key == key) {
              ++found;
              if (pending[at] >= 0) source[x] = pending[at];
              else std::copy_n(slot.px, 4, &img.px[(static_cast<std::size_t>(y) * w + x) * 4]);
              continue;
            }
            slot.key = key;
            slot.used = true;
            pending[at] = static_cast<std::int32_t>(batch_keys.size());
            source[x] = pending[at];
            batch_keys.push_back(key);
            for (std::size_t c = 0; c < ncomp; ++c) batch_comps.push_back(values[c * levels + r[c]]);
          }
          if (with_table && found * 8 < w && w >= 64) rows_without = kRowsWithoutTable;
          if (batch_keys.empty()) continue;
          batch_colours.resize(batch_keys.size());
          bool budget_hit = false;
          tinted_to_rgba_many(in.qpdf, &in.stats, loader, icc, plan, batch_comps.data(), static_cast<int>(ncomp),
                              static_cast<int>(batch_keys.size()), batch_colours.data(), &budget_hit);
          if (budget_hit) in.stop(in.stats.budget_calculator);
          packed.assign(batch_keys.size(), {0, 0, 0, 255});
          for (std::size_t b = 0; b < batch_keys.size(); ++b) {
            const gfx::Color4f& c = batch_colours[b];
            pack_rgba(c.r, c.g, c.b, packed[b].data());
            if (!with_table) continue;
            const std::size_t at = slot_of(batch_keys[b]);
            if (pending[at] == static_cast<std::int32_t>(b)) {
              std::copy_n(packed[b].data(), 4, memo[at].px);
              pending[at] = -1;
            }
          }
          for (std::size_t x = 0; x < w; ++x)
            if (source[x] >= 0)
              std::copy_n(packed[static_cast<std::size_t>(source[x])].data(), 4, &img.px[(static_cast<std::size_t>(y) * w + x) * 4]);
          continue;
        }
        for (std::int64_t x = 0; x < width; ++x) {
          std::uint8_t* px = &img.px[static_cast<std::size_t>(y * width + x) * 4];
          if (keyed) {
            const std::uint8_t* r = &raw[static_cast<std::size_t>(x) * ncomp];
            const std::uint64_t key = key_of(r);
            Slot& slot = memo[slot_of(key)];
            if (!slot.used || slot.key != key) {
              for (std::size_t c = 0; c < ncomp; ++c) comps[c] = values[c * levels + r[c]];
              convert(comps, slot.px);
              slot.key = key;
              slot.used = true;
            }
            std::copy_n(slot.px, 4, px);
            continue;
          }
          for (std::size_t c = 0; c < ncomp; ++c)
            comps[c] = bits <= 8 ? values[c * levels + raw[static_cast<std::size_t>(x) * ncomp + c]]
                                 : rd.sample(x, y, static_cast<int>(c));
          if (comps != last) {
            convert(comps, last_px);
            last = comps;
          }
          std::copy_n(last_px, 4, px);
        }
      }
    };
    if (reads_nothing) run(rows);
    else rows();
  }
  // Averaging reads only the pixels made.
  if (!blocks && reduction >= 2) run([&] { reduce_by_blocks(img, reduction); });
  *out = std::move(img);
  return true;
}

}  // namespace pdfi
