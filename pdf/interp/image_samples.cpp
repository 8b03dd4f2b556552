// Image samples to pixels (see image_samples.h).
#include "pdf/interp/image_samples.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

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
    return static_cast<std::uint8_t>(std::floor(v * 255.0f + 0.5f));
  };
  px[0] = q(r);
  px[1] = q(g);
  px[2] = q(b);
  px[3] = 255;
}

bool image_from_samples(Interp& in, QPDFObjectHandle dict, const Resources& scope, const std::string& samples,
                        int width, int height, bool stencil, DecodedImage* out) {
  if (width < 1 || height < 1) return false;
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  SampleReader rd;
  rd.width = width;
  rd.height = height;
  rd.bits_per_component = image_bits(dict, stencil);
  rd.decode = decode_array(dict);
  rd.samples = &samples;

  if (stencil) {
    if (pixels > codec_limits::kMaxStencilSamples) return false;
    const bool inverted = rd.decode.size() >= 2 && rd.decode[0] > rd.decode[1];
    rd.decode.clear();
    rd.components = 1;
    // v = raw / max; v < 0.5 (or > 0.5 inverted) compared in integers.
    const std::uint64_t maxv = (std::uint64_t{1} << rd.bits_per_component) - 1;
    auto paints = [&](std::int64_t x, std::int64_t y) {
      const std::uint64_t twice = std::uint64_t{rd.raw(x, y, 0)} * 2;
      return inverted ? twice > maxv : twice < maxv;
    };
    DecodedImage img;
    img.alpha_only = true;
    if (pixels <= codec_limits::kMaxStencilPixels) {
      img.width = width;
      img.height = height;
      img.px.resize(pixels);
      for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x) img.px[static_cast<std::size_t>(y * width + x)] = paints(x, y) ? 255 : 0;
    } else {
      std::int64_t u = 2;
      auto reduced = [&](std::int64_t f) {
        return static_cast<std::uint64_t>((width + f - 1) / f) * static_cast<std::uint64_t>((height + f - 1) / f);
      };
      while (reduced(u) > codec_limits::kMaxStencilPixels) ++u;
      img.width = static_cast<std::int32_t>((width + u - 1) / u);
      img.height = static_cast<std::int32_t>((height + u - 1) / u);
      img.px.resize(static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height));
      for (std::int64_t by = 0; by < img.height; ++by)
        for (std::int64_t bx = 0; bx < img.width; ++bx) {
          int n = 0, painted = 0;
          for (std::int64_t y = by * u; y < std::min<std::int64_t>(height, by * u + u); ++y)
            for (std::int64_t x = bx * u; x < std::min<std::int64_t>(width, bx * u + u); ++x) {
              ++n;
              painted += paints(x, y) ? 1 : 0;
            }
          img.px[static_cast<std::size_t>(by * img.width + bx)] = static_cast<std::uint8_t>((painted * 255 + n / 2) / n);
        }
    }
    *out = std::move(img);
    return true;
  }

  if (pixels > codec_limits::kMaxImagePixels) return false;
  QPDFObjectHandle cs_obj = image_color_space(dict, scope);
  const pdfm::ColorSpaceRef cs = pdfm::parse_color_space(in.qpdf, cs_obj, nullptr);
  if (cs.family == pdfm::CsFamily::Unknown || cs.family == pdfm::CsFamily::Pattern) {
    bump(in.stats.unresolved_spaces);
    return false;
  }
  rd.components = std::max(1, cs.ncomps);
  DecodedImage img;
  img.width = width;
  img.height = height;
  img.px.assign(static_cast<std::size_t>(pixels) * 4, 255);
  const int bits = rd.bits_per_component;
  auto convert = [&](const std::vector<double>& comps, std::uint8_t* px) {
    const gfx::Color4f c = in.color_of(cs, cs_obj, comps);
    pack_rgba(c.r, c.g, c.b, px);
  };
  const std::uint8_t* src = reinterpret_cast<const std::uint8_t*>(samples.data());
  auto byte_at = [&](std::size_t i) -> std::uint8_t { return i < samples.size() ? src[i] : 0; };

  if (cs.family == pdfm::CsFamily::Indexed) {
    const int pbits = std::min(bits, 8);
    const int palette_size = 1 << pbits;
    std::vector<std::uint8_t> palette(static_cast<std::size_t>(palette_size) * 4);
    for (int i = 0; i < palette_size; ++i) convert({static_cast<double>(i)}, &palette[static_cast<std::size_t>(i) * 4]);
    const double maxv = std::ldexp(1.0, bits) - 1;
    for (std::int64_t y = 0; y < height; ++y)
      for (std::int64_t x = 0; x < width; ++x) {
        const double v = rd.raw(x, y, 0) / maxv;
        const int index = std::clamp(static_cast<int>(std::floor((palette_size - 1) * v + 0.5)), 0, palette_size - 1);
        std::copy_n(&palette[static_cast<std::size_t>(index) * 4], 4, &img.px[static_cast<std::size_t>(y * width + x) * 4]);
      }
  } else if (bits == 8 && rd.decode.empty() &&
             (cs.family == pdfm::CsFamily::DeviceRGB || cs.family == pdfm::CsFamily::CalRGB ||
              (cs.family == pdfm::CsFamily::ICCBased && cs.ncomps == 3))) {
    for (std::size_t i = 0; i < pixels; ++i) {
      img.px[i * 4] = byte_at(i * 3);
      img.px[i * 4 + 1] = byte_at(i * 3 + 1);
      img.px[i * 4 + 2] = byte_at(i * 3 + 2);
    }
    // The preview shows each triple as its plate grey (converted once per distinct colour).
    if (in.separation_preview && !in.plate_image(&img)) return false;
  } else if (bits == 8 && rd.decode.empty() &&
             (cs.family == pdfm::CsFamily::DeviceCMYK || (cs.family == pdfm::CsFamily::ICCBased && cs.ncomps == 4))) {
    bool done = false;
    if (cs.family == pdfm::CsFamily::ICCBased && !in.separation_preview && samples.size() >= pixels * 4) {
      std::string profile;
      if (read_icc_profile(cs_obj, &profile)) {
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(pixels) * 4);
        try {
          done = shared_converter().transform_pixels(reinterpret_cast<const std::uint8_t*>(profile.data()), profile.size(),
                                                     colr::kPixelCmyk8, colr::kPixelRgba8,
                                                     static_cast<std::size_t>(pixels), src, rgba.data());
        } catch (const std::exception&) {
          done = false;
        }
        if (done) {
          img.px.swap(rgba);
          for (std::size_t i = 0; i < pixels; ++i) img.px[i * 4 + 3] = 255;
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
      // Distinct colours repeat a lot in real CMYK images: convert each once.
      std::unordered_map<std::uint32_t, std::uint32_t> seen;
      for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t c = byte_at(i * 4), m = byte_at(i * 4 + 1), y = byte_at(i * 4 + 2), k = byte_at(i * 4 + 3);
        const std::uint32_t key = static_cast<std::uint32_t>(c) << 24 | static_cast<std::uint32_t>(m) << 16 |
                                  static_cast<std::uint32_t>(y) << 8 | k;
        std::uint8_t* px = &img.px[i * 4];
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
    }
  } else if (rd.components == 1) {
    const int table_size = bits < 8 ? 1 << bits : 256;
    std::vector<std::uint8_t> table(static_cast<std::size_t>(table_size) * 4);
    for (int i = 0; i < table_size; ++i)
      convert({static_cast<double>(i) / (table_size - 1)}, &table[static_cast<std::size_t>(i) * 4]);
    auto index_of = [&](std::uint32_t raw) {
      const double v = std::clamp(rd.value(raw, 0), 0.0, 1.0);
      return static_cast<int>(std::floor(v * (table_size - 1) + 0.5));
    };
    if (bits <= 8) {
      // Page-sized scans are mostly one bit deep: each raw value's colour is looked up once
      // and rows are read straight from their bytes.
      std::vector<std::uint32_t> colour_of(std::size_t{1} << bits);
      for (std::uint32_t r = 0; r < colour_of.size(); ++r)
        std::memcpy(&colour_of[r], &table[static_cast<std::size_t>(index_of(r)) * 4], 4);
      const std::uint64_t stride = rd.row_bytes();
      const unsigned mask = (1u << bits) - 1;
      std::uint8_t* dst = img.px.data();
      for (std::int64_t y = 0; y < height; ++y) {
        const std::uint64_t row = stride * static_cast<std::uint64_t>(y);
        for (std::int64_t x = 0; x < width; ++x, dst += 4) {
          const std::uint64_t bit = static_cast<std::uint64_t>(x) * static_cast<std::uint64_t>(bits);
          const std::uint64_t at = row + (bit >> 3);
          const unsigned raw = at < samples.size() ? (src[at] >> (8 - (bit & 7) - static_cast<unsigned>(bits))) & mask : 0;
          std::memcpy(dst, &colour_of[raw], 4);
        }
      }
    } else {
      for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x)
          std::copy_n(&table[static_cast<std::size_t>(index_of(rd.raw(x, y, 0))) * 4], 4,
                      &img.px[static_cast<std::size_t>(y * width + x) * 4]);
    }
  } else {
    std::vector<double> comps(static_cast<std::size_t>(rd.components));
    // Colours repeat: remember the last conversion.
    std::vector<double> last;
    std::uint8_t last_px[4] = {0, 0, 0, 255};
    for (std::int64_t y = 0; y < height; ++y)
      for (std::int64_t x = 0; x < width; ++x) {
        for (int c = 0; c < rd.components; ++c) comps[static_cast<std::size_t>(c)] = rd.sample(x, y, c);
        std::uint8_t* px = &img.px[static_cast<std::size_t>(y * width + x) * 4];
        if (comps != last) {
          convert(comps, last_px);
          last = comps;
        }
        std::copy_n(last_px, 4, px);
      }
  }
  *out = std::move(img);
  return true;
}

}  // namespace pdfi
