// JPEG 2000 decoding (see jpx_decode.h).
#include "pdf/interp/jpx_decode.h"

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "pdf/interp/codec_limits.h"

namespace pdfi {

namespace {

struct JpxMemoryStream {
  const std::uint8_t* data;
  std::uint64_t length;
  std::uint64_t pos;
};

OPJ_SIZE_T jpx_read(void* buffer, OPJ_SIZE_T n, void* user) {
  auto* s = static_cast<JpxMemoryStream*>(user);
  if (s->pos >= s->length) return static_cast<OPJ_SIZE_T>(-1);
  const std::uint64_t k = std::min<std::uint64_t>(n, s->length - s->pos);
  std::memcpy(buffer, s->data + s->pos, static_cast<std::size_t>(k));
  s->pos += k;
  return static_cast<OPJ_SIZE_T>(k);
}

OPJ_OFF_T jpx_skip(OPJ_OFF_T n, void* user) {
  auto* s = static_cast<JpxMemoryStream*>(user);
  if (n < 0) {
    const std::uint64_t back = std::min<std::uint64_t>(s->pos, static_cast<std::uint64_t>(-n));
    s->pos -= back;
    return -static_cast<OPJ_OFF_T>(back);
  }
  const std::uint64_t left = s->length - s->pos;
  if (static_cast<std::uint64_t>(n) > left) {
    s->pos = s->length;
    return left ? static_cast<OPJ_OFF_T>(left) : -1;
  }
  s->pos += static_cast<std::uint64_t>(n);
  return n;
}

OPJ_BOOL jpx_seek(OPJ_OFF_T offset, void* user) {
  auto* s = static_cast<JpxMemoryStream*>(user);
  if (offset < 0 || static_cast<std::uint64_t>(offset) > s->length) return OPJ_FALSE;
  s->pos = static_cast<std::uint64_t>(offset);
  return OPJ_TRUE;
}

void quiet(const char*, void*) {}

struct Cleanup {
  opj_stream_t* stream = nullptr;
  opj_codec_t* codec = nullptr;
  opj_image_t* image = nullptr;
  ~Cleanup() {
    if (image) opj_image_destroy(image);
    if (codec) opj_destroy_codec(codec);
    if (stream) opj_stream_destroy(stream);
  }
};

std::uint8_t to_byte(std::int64_t v, int prec, std::int64_t maxv) {
  if (prec == 8) return static_cast<std::uint8_t>(v);
  if (prec < 8) return static_cast<std::uint8_t>(v * 255 / maxv);
  return static_cast<std::uint8_t>(v >> (prec - 8));
}

// The SIZ marker of a code stream, checked before OpenJPEG sees it: OpenJPEG allocates its
// per-tile records in the header read, so a header claiming millions of tiles costs memory
// before any pixel is decoded.
bool siz_within_budget(const std::uint8_t* d, std::size_t n) {
  if (n < 4 + 2 + 36 || d[0] != 0xFF || d[1] != 0x4F || d[2] != 0xFF || d[3] != 0x51) return false;
  auto u32 = [&](std::size_t o) {
    return static_cast<std::uint64_t>(d[o]) << 24 | static_cast<std::uint64_t>(d[o + 1]) << 16 |
           static_cast<std::uint64_t>(d[o + 2]) << 8 | d[o + 3];
  };
  const std::size_t b = 8;  // after FF4F FF51 Lsiz Rsiz
  const std::uint64_t xs = u32(b), ys = u32(b + 4), xo = u32(b + 8), yo = u32(b + 12);
  const std::uint64_t xt = u32(b + 16), yt = u32(b + 20), xto = u32(b + 24), yto = u32(b + 28);
  if (xs <= xo || ys <= yo || xt == 0 || yt == 0 || xto > xo || yto > yo) return false;
  const std::uint64_t w = xs - xo, h = ys - yo;
  if (w > codec_limits::kMaxJpxSide || h > codec_limits::kMaxJpxSide || w * h > codec_limits::kMaxJpxPixels)
    return false;
  const std::uint64_t tiles = ((xs - xto + xt - 1) / xt) * ((ys - yto + yt - 1) / yt);
  return tiles <= codec_limits::kMaxJpxTiles;
}

// The code stream inside a JP2 file's "jp2c" box.
bool jp2_codestream(const std::uint8_t* d, std::size_t n, const std::uint8_t** cs, std::size_t* cs_len) {
  std::size_t pos = 0;
  while (pos + 8 <= n) {
    std::uint64_t len = static_cast<std::uint64_t>(d[pos]) << 24 | static_cast<std::uint64_t>(d[pos + 1]) << 16 |
                        static_cast<std::uint64_t>(d[pos + 2]) << 8 | d[pos + 3];
    std::size_t header = 8;
    if (len == 1) {
      if (pos + 16 > n) return false;
      len = 0;
      for (int i = 0; i < 8; ++i) len = len << 8 | d[pos + 8 + static_cast<std::size_t>(i)];
      header = 16;
    } else if (len == 0) {
      len = n - pos;
    }
    if (len < header || len > n - pos) len = n - pos;  // a box running past the end ends the file
    if (std::memcmp(d + pos + 4, "jp2c", 4) == 0) {
      *cs = d + pos + header;
      *cs_len = static_cast<std::size_t>(len) - header;
      return true;
    }
    pos += static_cast<std::size_t>(len);
  }
  return false;
}

// One decoding with `*factor` resolution levels left out (lowered to what the main header
// allows; 0 decodes at full size), the image left in `c` once its components are checked.
// With `raw`, a JP2 file's palette, component mapping and channel definitions are not applied:
// the code stream's own samples come out.
bool decode_jpx_levels(const std::uint8_t* data, std::size_t size, bool jp2, bool raw, Cleanup& c,
                       JpxMemoryStream& mem, int* factor_io) {
  mem = JpxMemoryStream{data, size, 0};
  c.stream = opj_stream_default_create(OPJ_TRUE);
  if (!c.stream) return false;
  opj_stream_set_read_function(c.stream, jpx_read);
  opj_stream_set_skip_function(c.stream, jpx_skip);
  opj_stream_set_seek_function(c.stream, jpx_seek);
  opj_stream_set_user_data(c.stream, &mem, nullptr);
  opj_stream_set_user_data_length(c.stream, size);
  c.codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  if (!c.codec) return false;
  // OpenJPEG prints its messages to the console unless handlers are set.
  opj_set_info_handler(c.codec, quiet, nullptr);
  opj_set_warning_handler(c.codec, quiet, nullptr);
  opj_set_error_handler(c.codec, quiet, nullptr);
  opj_dparameters_t params;
  opj_set_default_decoder_parameters(&params);
  if (raw) params.flags |= OPJ_DPARAMETERS_IGNORE_PCLR_CMAP_CDEF_FLAG;
  if (!opj_setup_decoder(c.codec, &params)) return false;
  if (!opj_read_header(c.stream, c.codec, &c.image) || !c.image) return false;
  // Budgets from the header, before any tile is decoded.
  {
    const opj_image_t* im = c.image;
    if (im->numcomps < 1 || im->numcomps > codec_limits::kMaxJpxComponents || im->x1 <= im->x0 || im->y1 <= im->y0)
      return false;
    const std::uint64_t w = im->x1 - im->x0, h = im->y1 - im->y0;
    if (w > codec_limits::kMaxJpxSide || h > codec_limits::kMaxJpxSide || w * h > codec_limits::kMaxJpxPixels)
      return false;
    if (w * h * im->numcomps * 4 > codec_limits::kMaxJpxSampleBytes) return false;
  }
  // A refused factor is still kept by OpenJPEG (and would be decoded with): each try is
  // followed by the one that holds, 0 at last.
  int& factor = *factor_io;
  while (factor > 0 && !opj_set_decoded_resolution_factor(c.codec, static_cast<OPJ_UINT32>(factor))) --factor;
  if (factor == 0 && !opj_set_decoded_resolution_factor(c.codec, 0)) return false;
  if (!opj_decode(c.codec, c.stream, c.image)) return false;
  if (!opj_end_decompress(c.codec, c.stream)) return false;
  const opj_image_t* im = c.image;
  if (im->numcomps < 1 || !im->comps || im->x0 >= im->x1 || im->y0 >= im->y1) return false;
  for (OPJ_UINT32 i = 0; i < im->numcomps; ++i) {
    const opj_image_comp_t& k = im->comps[i];
    if (!k.dx || !k.dy || !k.w || !k.h || !k.data) return false;
  }
  return true;
}

// The output grid of a decoded image: the finest component's step, and the size in it.
struct JpxGrid {
  OPJ_UINT32 sx = 1, sy = 1;
  std::uint64_t ow = 0, oh = 0;
};

bool jpx_grid(const opj_image_t* im, int factor, JpxGrid* g) {
  const OPJ_UINT32 n = im->numcomps;
  OPJ_UINT32 sx = im->comps[0].dx, sy = im->comps[0].dy;
  for (OPJ_UINT32 i = 1; i < n; ++i) {
    sx = std::min(sx, im->comps[i].dx);
    sy = std::min(sy, im->comps[i].dy);
  }
  std::uint64_t ow = (static_cast<std::uint64_t>(im->x1 - im->x0) + sx - 1) / sx;
  std::uint64_t oh = (static_cast<std::uint64_t>(im->y1 - im->y0) + sy - 1) / sy;
  if (factor > 0) {
    // The components hold the reduced levels; the image box stays that of the full size.
    ow = oh = 0;
    for (OPJ_UINT32 i = 0; i < n; ++i) {
      ow = std::max<std::uint64_t>(ow, (std::uint64_t{im->comps[i].w} * im->comps[i].dx + sx - 1) / sx);
      oh = std::max<std::uint64_t>(oh, (std::uint64_t{im->comps[i].h} * im->comps[i].dy + sy - 1) / sy);
    }
  }
  if (ow == 0 || oh == 0 || ow > codec_limits::kMaxJpxSide || oh > codec_limits::kMaxJpxSide ||
      ow * oh > codec_limits::kMaxJpxPixels)
    return false;
  *g = JpxGrid{sx, sy, ow, oh};
  return true;
}

// One component's samples on the output grid: replicated where it is sub-sampled, offset to
// unsigned and clamped to its precision.
struct JpxChannel {
  const opj_image_comp_t* k = nullptr;
  int prec = 8;
  std::int64_t maxv = 255, off = 0;
  JpxChannel() = default;
  explicit JpxChannel(const opj_image_comp_t& comp) : k(&comp) {
    prec = std::clamp<int>(static_cast<int>(comp.prec), 1, 31);
    maxv = (std::int64_t{1} << prec) - 1;
    off = comp.sgnd ? (std::int64_t{1} << (prec - 1)) : 0;
  }
  std::int64_t at(const JpxGrid& g, std::uint64_t X, std::uint64_t Y) const {
    const std::uint64_t cy = std::min<std::uint64_t>(Y * g.sy / k->dy, k->h - 1);
    const std::uint64_t cx = std::min<std::uint64_t>(X * g.sx / k->dx, k->w - 1);
    return std::clamp<std::int64_t>(k->data[cy * k->w + cx] + off, 0, maxv);
  }
  std::uint8_t byte(std::int64_t v) const { return to_byte(v, prec, maxv); }
};

bool jpx_to_rgba(const opj_image_t* im, const JpxGrid& g, const JpxWant& want, DecodedImage* out) {
  OPJ_COLOR_SPACE cs = im->color_space;
  const OPJ_UINT32 n = im->numcomps;
  if (n < 3) cs = OPJ_CLRSPC_GRAY;
  else if (n == 3 && cs != OPJ_CLRSPC_SYCC && im->comps[0].dx == im->comps[0].dy && im->comps[1].dx != 1)
    cs = OPJ_CLRSPC_SYCC;
  OPJ_UINT32 v = n;
  while (v > 1 && im->comps[v - 1].alpha) --v;
  // The opacity channel: the first one marked alpha; without marks (a bare code stream has
  // none), the channel after the colour ones the image dictionary names, or without a colour
  // space the last one after grey, RGB (unless signalled CMYK) or CMYK: the stream holds one
  // opacity channel.
  int alpha = -1;
  if (want.alpha) {
    for (OPJ_UINT32 i = 0; i < n && alpha < 0; ++i)
      if (im->comps[i].alpha) alpha = static_cast<int>(i);
    if (alpha < 0 && want.colour_components > 0 && n == static_cast<OPJ_UINT32>(want.colour_components) + 1) {
      alpha = static_cast<int>(n - 1);
      v = n - 1;
    } else if (alpha < 0 && want.colour_components == 0 &&
               (n == 2 || (n == 4 && cs != OPJ_CLRSPC_CMYK) || n == 5)) {
      alpha = static_cast<int>(n - 1);
      v = n - 1;
    }
  }
  JpxChannel ch[4];
  const OPJ_UINT32 used = std::min<OPJ_UINT32>(v, 4);
  for (OPJ_UINT32 i = 0; i < used; ++i) ch[i] = JpxChannel(im->comps[i]);
  const JpxChannel opacity = alpha >= 0 ? JpxChannel(im->comps[alpha]) : JpxChannel();
  const bool cmyk = v >= 4 && (cs == OPJ_CLRSPC_CMYK || cs == OPJ_CLRSPC_UNSPECIFIED || cs == OPJ_CLRSPC_UNKNOWN);
  const bool sycc = !cmyk && v >= 3 && cs == OPJ_CLRSPC_SYCC;
  const bool rgb = !cmyk && !sycc && v >= 3;
  DecodedImage img;
  img.width = static_cast<std::int32_t>(g.ow);
  img.height = static_cast<std::int32_t>(g.oh);
  img.px.assign(static_cast<std::size_t>(g.ow * g.oh * 4), 255);
  for (std::uint64_t Y = 0; Y < g.oh; ++Y) {
    for (std::uint64_t X = 0; X < g.ow; ++X) {
      std::uint8_t* p = img.px.data() + (Y * g.ow + X) * 4;
      if (cmyk) {
        const float k = 1.0f - static_cast<float>(ch[3].at(g, X, Y)) / static_cast<float>(ch[3].maxv);
        for (int c = 0; c < 3; ++c)
          p[c] = static_cast<std::uint8_t>(
              (1.0f - static_cast<float>(ch[c].at(g, X, Y)) / static_cast<float>(ch[c].maxv)) * 255.0f * k);
      } else if (sycc) {
        const std::int64_t h = std::int64_t{1} << (ch[0].prec - 1);
        const std::int64_t y = ch[0].at(g, X, Y);
        const float cb = static_cast<float>(ch[1].at(g, X, Y) - h), cr = static_cast<float>(ch[2].at(g, X, Y) - h);
        const std::int64_t r = y + static_cast<std::int64_t>(1.402 * cr);
        const std::int64_t gr = y - static_cast<std::int64_t>(0.344 * cb + 0.714 * cr);
        const std::int64_t b = y + static_cast<std::int64_t>(1.772 * cb);
        p[0] = ch[0].byte(std::clamp<std::int64_t>(r, 0, ch[0].maxv));
        p[1] = ch[0].byte(std::clamp<std::int64_t>(gr, 0, ch[0].maxv));
        p[2] = ch[0].byte(std::clamp<std::int64_t>(b, 0, ch[0].maxv));
      } else if (rgb) {
        for (int c = 0; c < 3; ++c) p[c] = ch[c].byte(ch[c].at(g, X, Y));
      } else {
        p[0] = p[1] = p[2] = ch[0].byte(ch[0].at(g, X, Y));
      }
      if (opacity.k) p[3] = opacity.byte(opacity.at(g, X, Y));
    }
  }
  *out = std::move(img);
  return true;
}

bool jpx_first_component(const opj_image_t* im, const JpxGrid& g, bool indices, std::string* out) {
  const JpxChannel c(im->comps[0]);
  std::string s(static_cast<std::size_t>(g.ow * g.oh), '\0');
  std::size_t i = 0;
  for (std::uint64_t Y = 0; Y < g.oh; ++Y)
    for (std::uint64_t X = 0; X < g.ow; ++X) {
      const std::int64_t v = c.at(g, X, Y);
      s[i++] = static_cast<char>(indices ? std::min<std::int64_t>(v, 255) : c.byte(v));
    }
  out->swap(s);
  return true;
}

// Decodes at the reduction asked for and hands the image to `convert`. A tile may have fewer
// levels than the main header says, which fails the reduced decoding: then the image is
// decoded at full size.
template <typename Convert>
bool with_jpx_image(const std::uint8_t* data, std::size_t size, bool jp2, bool raw, int reduction, Convert convert) {
  if (!data || size == 0) return false;
  {
    const std::uint8_t* cs = data;
    std::size_t cs_len = size;
    if (jp2 && !jp2_codestream(data, size, &cs, &cs_len)) return false;
    if (!siz_within_budget(cs, cs_len)) return false;
  }
  // Fewer resolution levels decoded: each level left out halves both sides and skips the
  // finest code blocks, by far the most work.
  int factor = 0;
  while (factor < 5 && (2 << factor) <= reduction) ++factor;
  for (int attempt = 0; attempt < 2; ++attempt) {
    JpxMemoryStream mem{};
    Cleanup c;
    JpxGrid g;
    if (decode_jpx_levels(data, size, jp2, raw, c, mem, &factor) && jpx_grid(c.image, factor, &g)) return convert(c.image, g);
    if (factor == 0) return false;
    factor = 0;
  }
  return false;
}

bool jpx_kind(const std::uint8_t* data, std::size_t size, bool* jp2) {
  static const std::uint8_t kJp2[8] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20};
  if (size > 3 && data[0] == 0xFF && data[1] == 0x4F && data[2] == 0xFF && data[3] == 0x51) {
    *jp2 = false;
    return true;
  }
  if (size >= 8 && std::memcmp(data, kJp2, 8) == 0) {
    *jp2 = true;
    return true;
  }
  return false;
}

}  // namespace

bool decode_jpx(const std::uint8_t* data, std::size_t size, bool jp2, DecodedImage* out, const JpxWant& want) {
  return with_jpx_image(data, size, jp2, false, want.reduction, [&](const opj_image_t* im, const JpxGrid& g) {
    return jpx_to_rgba(im, g, want, out);
  });
}

bool decode_jpx_samples(const std::uint8_t* data, std::size_t size, bool indices, int* width, int* height,
                        std::string* out, int reduction, std::string* opacity) {
  bool jp2 = false;
  if (!data || !jpx_kind(data, size, &jp2)) return false;
  if (opacity) opacity->clear();
  // Indices for the image dictionary's palette: a JP2 palette of the file's own would turn them
  // into its colours first.
  return with_jpx_image(data, size, jp2, indices, reduction, [&](const opj_image_t* im, const JpxGrid& g) {
    *width = static_cast<int>(g.ow);
    *height = static_cast<int>(g.oh);
    if (opacity) {
      int alpha = -1;
      for (OPJ_UINT32 i = 1; i < im->numcomps && alpha < 0; ++i)
        if (im->comps[i].alpha) alpha = static_cast<int>(i);
      if (alpha < 0 && im->numcomps == 2) alpha = 1;
      if (alpha > 0) {
        const JpxChannel c(im->comps[alpha]);
        std::string s(static_cast<std::size_t>(g.ow * g.oh), '\0');
        std::size_t i = 0;
        for (std::uint64_t Y = 0; Y < g.oh; ++Y)
          for (std::uint64_t X = 0; X < g.ow; ++X) s[i++] = static_cast<char>(c.byte(c.at(g, X, Y)));
        opacity->swap(s);
      }
    }
    return jpx_first_component(im, g, indices, out);
  });
}

bool decode_jpx_or_encoded(const std::uint8_t* data, std::size_t size, DecodedImage* out, const JpxWant& want) {
  if (!data || size == 0) return false;
  bool jp2 = false;
  if (jpx_kind(data, size, &jp2)) return decode_jpx(data, size, jp2, out, want);
  return decode_encoded_image(data, size, out);
}

bool decode_jpx_or_encoded(const std::uint8_t* data, std::size_t size, DecodedImage* out, int reduction) {
  JpxWant want;
  want.reduction = reduction;
  return decode_jpx_or_encoded(data, size, out, want);
}

}  // namespace pdfi
