/*
 * Shrinks the images of a document copy by storing them again as JPEG. A first pass walks the page
 * contents and the forms they draw, tracking the transformation matrix, and notes the lowest
 * resolution at which an image is drawn. A second pass decodes the noted images to 8-bit samples,
 * averages them down when that resolution exceeds the target, encodes them and swaps the stream
 * when the result is smaller. The scan state is shared by the pages, so its work budget covers the
 * whole document. Reasons for skipping an image are counted and end up in the save's notes.
 */
#include "edit/save/recompress.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <utility>

#include <qpdf/Buffer.hh>

#include "foundation/jpeg_glue.h"
#include "pdf/interp/codec_limits.h"
#include "pdf/interp/dct_decode.h"
#include "pdf/interp/filter_chain.h"
#include "pdf/model/doc.h"

namespace pdfm {
namespace {

namespace limits = pdfi::codec_limits;

// Page content draws its forms at depth 0, so eight nested forms are entered and the ninth is not.
constexpr int kMaxFormDepth = 8;
// Bounding each side at 2^20 first keeps the product of the sides within 2^40, so the pixel check
// that follows cannot overflow, and both sides fit an int.
constexpr int64_t kMaxImageSide = 1048576;

// The bytes are still encoded by the stream's filters. QPDF throws when it cannot read them, so
// callers need a handler.
std::string raw_stream_data(QPDFObjectHandle stream) {
  std::shared_ptr<Buffer> b = stream.getRawStreamData();
  return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
}

// A missing key and a value of another type, such as a real number, both give the fallback.
int64_t int_or(QPDFObjectHandle dict, const char* key, int64_t fallback) {
  QPDFObjectHandle v = dict.getKey(key);
  return v.isInteger() ? v.getIntValue() : fallback;
}

// ---- Scanning

Matrix multiply(const Matrix& m, const Matrix& n) {  // m applied first, then n
  // The order matters: scaling by 2 and then moving by 10 gives an offset of 10, while moving
  // first and then scaling gives 20.
  return {m[0] * n[0] + m[1] * n[2],        m[0] * n[1] + m[1] * n[3],
          m[2] * n[0] + m[3] * n[2],        m[2] * n[1] + m[3] * n[3],
          m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

constexpr Matrix kIdentity = {1, 0, 0, 1, 0, 0};

// One bad element makes the whole matrix the identity, so a partly filled matrix is not returned.
Matrix form_matrix(QPDFObjectHandle dict) {
  QPDFObjectHandle m = dict.getKey("/Matrix");
  if (!m.isArray() || m.getArrayNItems() != 6) return kIdentity;
  Matrix out{};
  for (int i = 0; i < 6; ++i) {
    QPDFObjectHandle v = m.getArrayItem(i);
    if (!v.isNumber()) return kIdentity;
    out[static_cast<size_t>(i)] = v.getNumericValue();
  }
  return out;
}

// An image fills the unit square, so the lengths of the matrix's two axis vectors are its drawn
// width and height in units of 1/72 inch. An image of 1000 by 500 pixels drawn 240 by 240 has 300
// and 150 dpi, and 150 is taken. Using the lower axis, and below the lowest of several uses, keeps
// the largest drawing from falling under the target once scaled.
void record_image(QPDFObjectHandle image, const Matrix& ctm, ImageUseScan& scan) {
  QPDFObjectHandle dict = image.getDict();
  const int64_t w = int_or(dict, "/Width", 0), h = int_or(dict, "/Height", 0);
  if (w < 1 || h < 1) return;
  const double sx = std::hypot(ctm[0], ctm[1]), sy = std::hypot(ctm[2], ctm[3]);
  // A drawing collapsed to a line or point has no usable resolution and would divide by nearly
  // zero.
  if (sx < 1e-6 || sy < 1e-6) return;
  const double dpi = std::min(static_cast<double>(w) * 72.0 / sx, static_cast<double>(h) * 72.0 / sy);
  auto [it, added] = scan.images.emplace(image.getObjGen(), dpi);
  if (!added && dpi < it->second) it->second = dpi;
}

// `active` holds the forms now being drawn, which stops a form that draws itself directly or
// through others. The id is taken out afterwards, so the same form can be scanned again at another
// size.
void scan_form(QPDFObjectHandle form, const XObjectNames& names, const Matrix& ctm, ImageUseScan& scan,
               std::set<QPDFObjGen>& active, int depth) {
  const QPDFObjGen id = form.getObjGen();
  if (depth >= kMaxFormDepth || active.count(id)) return;
  QPDFObjectHandle dict = form.getDict();
  // The form's own names override those of its surroundings, and names it does not define fall
  // back to them. Working on a copy keeps the overrides from leaking into the caller's later
  // operators.
  XObjectNames inner = names;
  QPDFObjectHandle res = dict.getKey("/Resources");
  QPDFObjectHandle xobjects = res.isDictionary() ? res.getKey("/XObject") : QPDFObjectHandle::newNull();
  if (xobjects.isDictionary()) {
    for (const std::string& key : xobjects.getKeys()) inner[key] = xobjects.getKey(key);
  }
  std::string text;
  if (decode_stream_fully(form, &text) != Decoded::ok) {
    ++scan.content_unscannable;
    return;
  }
  const pdfc::ContentList content = pdfc::parse_content(text);
  active.insert(id);
  // The form's matrix applies before the matrix in force where the form is drawn.
  scan_image_uses(content, inner, multiply(form_matrix(dict), ctm), scan, active, depth + 1);
  active.erase(id);
}

// ---- Colour spaces and samples

bool name_components(const std::string& name, int* n) {
  if (name == "/DeviceRGB" || name == "/CalRGB") *n = 3;
  else if (name == "/DeviceGray" || name == "/CalGray") *n = 1;
  else if (name == "/DeviceCMYK" || name == "/CalCMYK") *n = 4;
  else return false;
  return true;
}

// A name and a one-element array mean the same. A JPEG wrapped in a further filter does not count
// here and goes through the general decoder instead.
bool is_dct_only(QPDFObjectHandle filter) {
  if (filter.isName()) return filter.getName() == "/DCTDecode";
  return filter.isArray() && filter.getArrayNItems() == 1 && filter.getArrayItem(0).isName() &&
         filter.getArrayItem(0).getName() == "/DCTDecode";
}

bool fail_with(std::string* reason, const std::string& text) {
  *reason = text;
  return false;
}

}  // namespace

// ---- Stream data

Decoded decode_stream_fully(QPDFObjectHandle stream, std::string* out, size_t want) {
  // A nonzero `want` is the number of leading bytes the caller needs; 0 asks for the whole stream.
  // Failures are returned as a result, not thrown, and on failure `out` is empty.
  out->clear();
  try {
    if (!stream.isStream()) return Decoded::failed;
    QPDFObjectHandle dict = stream.getDict();
    const std::vector<std::string> filters = pdfi::filter_names(dict);
    size_t codec = filters.size();
    for (size_t i = 0; i < filters.size(); ++i) {
      if (pdfi::is_image_codec(filters[i])) {
        codec = i;
        break;
      }
    }
    // With no image codec in the list, `codec` equals the list's size, so the first test fails
    // before `filters[codec]` could be read past the end. A JPEG codec is accepted only as the
    // last filter.
    const bool jpeg = codec + 1 == filters.size() && filters[codec] == "/DCTDecode";
    if (codec < filters.size() && !jpeg) return Decoded::failed;
    std::string data = raw_stream_data(stream);
    pdfi::FilterBudget budget;
    // A truncating budget would cut the encoded JPEG, not its samples, so for JPEG the shortening
    // waits until after decoding.
    if (want > 0 && !jpeg) {
      budget.max_bytes = want;
      budget.truncate = true;
    }
    pdfi::decode_stream_filters(dict, filters, data, budget);
    if (jpeg) {
      pdfi::JpegFrame frame;
      const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
      if (!pdfi::scan_jpeg_frame(bytes, data.size(), &frame)) return Decoded::failed;
      if (frame.components != 1 && frame.components != 3 && frame.components != 4) return Decoded::failed;
      std::string samples, reason;
      int w = 0, h = 0;
      bool adobe = false;
      // The reason text tells the two failures apart, so this string has to stay equal to the one
      // the decoder reports.
      if (!jpeg_decode(bytes, data.size(), frame.components, &w, &h, &samples, &adobe, &reason))
        return reason == "image too large" ? Decoded::too_large : Decoded::failed;
      if (want > 0 && samples.size() > want) samples.resize(want);
      data = std::move(samples);
    }
    *out = std::move(data);
    return Decoded::ok;
  } catch (const std::exception& e) {
    out->clear();
    // Here too the exact message of the exception selects the result; rewording it where it is
    // thrown would turn too_large into failed.
    return std::strcmp(e.what(), "stream too large") == 0 ? Decoded::too_large : Decoded::failed;
  }
}

// One unreadable part fails the whole page, because an operator lost from it could change the
// matrix for everything after. On false `out` may still hold the earlier parts.
bool page_content_text(QPDFObjectHandle page, std::string* out) {
  out->clear();
  QPDFObjectHandle contents = page.getKey("/Contents");
  std::string part;
  if (contents.isStream()) return decode_stream_fully(contents, out) == Decoded::ok;
  if (!contents.isArray()) return false;
  const int n = contents.getArrayNItems();
  for (int i = 0; i < n; ++i) {
    QPDFObjectHandle s = contents.getArrayItem(i);
    if (!s.isStream() || decode_stream_fully(s, &part) != Decoded::ok) return false;
    // The parts of a content array are separate at token level, so without a break a part ending
    // in "q" and one starting with "Q" would merge into "qQ".
    if (i > 0) out->push_back('\n');
    if (out->size() + part.size() > limits::kMaxFilteredBytes) return false;
    out->append(part);
  }
  return true;
}

void scan_image_uses(const pdfc::ContentList& content, const XObjectNames& names, const Matrix& ctm,
                     ImageUseScan& scan, std::set<QPDFObjGen>& active_forms, int depth) {
  std::vector<Matrix> stack;
  Matrix current = ctm;
  for (const pdfc::Op& op : content.ops) {
    // The budget is counted per operator across pages and forms. When it runs out, `cut` is set
    // and the interruption is counted once, however many nested scans it unwinds.
    if (--scan.work_left < 0) {
      if (!scan.cut) ++scan.content_unscannable;
      scan.cut = true;
      return;
    }
    switch (op.code) {
      case pdfc::OpCode::q:
        if (stack.size() < (size_t{1} << 16)) stack.push_back(current);
        break;
      case pdfc::OpCode::Q:
        // A Q without a matching q leaves the current matrix unchanged.
        if (!stack.empty()) {
          current = stack.back();
          stack.pop_back();
        }
        break;
      case pdfc::OpCode::cm: {
        double m[6];
        // The new matrix goes first, since cm applies to coordinates before the matrix already in
        // force.
        if (op.operands.size() == 6 && pdfc::last_numbers(op, 6, m))
          current = multiply({m[0], m[1], m[2], m[3], m[4], m[5]}, current);
        break;
      }
      case pdfc::OpCode::BI:
        ++scan.inline_images;
        break;
      case pdfc::OpCode::Do: {
        if (op.operands.size() != 1 || op.operands[0].kind != pdfc::OperandKind::Name) break;
        auto it = names.find(op.operands[0].value);
        if (it == names.end()) break;
        QPDFObjectHandle x = it->second;
        if (!x.isStream()) break;
        QPDFObjectHandle subtype = x.getDict().getKey("/Subtype");
        if (!subtype.isName()) break;
        if (subtype.getName() == "/Image") {
          record_image(x, current, scan);
        } else if (subtype.getName() == "/Form") {
          scan_form(x, names, current, scan, active_forms, depth);
          // Without this return the outer content would go on scanning after the budget ran out
          // inside the form.
          if (scan.cut) return;
        }
        break;
      }
      default:
        break;
    }
  }
}

// `components` is the number of samples stored per pixel and `channels` the number of colour
// values after palette lookup. They differ just for /Indexed: over an RGB base they are 1 and 3.
// Pattern, Separation and other families are refused with a reason.
bool describe_image_colorspace(QPDFObjectHandle cs, StreamDecoder decode, ImageColorInfo* out, std::string* reason) {
  *out = ImageColorInfo();
  int n = 0;
  if (cs.isName()) {
    if (!name_components(cs.getName(), &n)) return fail_with(reason, "colorspace " + cs.getName());
    out->components = out->channels = n;
    return true;
  }
  if (!cs.isArray() || cs.getArrayNItems() < 1 || !cs.getArrayItem(0).isName())
    return fail_with(reason, "colorspace shape unsupported");
  const std::string family = cs.getArrayItem(0).getName();
  const int items = cs.getArrayNItems();
  if (family == "/ICCBased" && items == 2) {
    QPDFObjectHandle profile = cs.getArrayItem(1);
    const int64_t icc_n = profile.isStream() ? int_or(profile.getDict(), "/N", 0) : 0;
    // A profile that is not a stream, or lacks an integer /N, arrives here as 0 and is refused.
    if (icc_n != 1 && icc_n != 3 && icc_n != 4) return fail_with(reason, "ICCBased N=" + std::to_string(icc_n));
    out->components = out->channels = static_cast<int32_t>(icc_n);
    return true;
  }
  if (family == "/Indexed" && items == 4) {
    ImageColorInfo base;
    std::string why;
    QPDFObjectHandle base_cs = cs.getArrayItem(1);
    if (!describe_image_colorspace(base_cs, decode, &base, &why)) return fail_with(reason, "Indexed base: " + why);
    if (base.indexed) return fail_with(reason, "Indexed base: colorspace /Indexed");
    QPDFObjectHandle hival_obj = cs.getArrayItem(2);
    const int64_t hival = hival_obj.isInteger() ? hival_obj.getIntValue() : -1;
    QPDFObjectHandle table = cs.getArrayItem(3);
    std::string lookup;
    bool read = false;
    if (table.isString()) {
      lookup = table.getStringValue();
      read = true;
    } else if (table.isStream()) {
      read = decode(table, &lookup, 0) == Decoded::ok;
    }
    // The palette needs an entry for 0 through `hival`: 255 over an RGB base takes 256 * 3 = 768
    // bytes. A longer table is accepted. This check is what lets the expansion in recompress_image
    // copy entries without testing bounds again.
    if (!read || hival < 0 || hival > 255 ||
        lookup.size() < static_cast<size_t>(hival + 1) * static_cast<size_t>(base.components))
      return fail_with(reason, "Indexed lookup unreadable");
    out->components = 1;
    out->channels = base.components;
    out->indexed = true;
    out->base = base_cs;
    out->lookup = std::move(lookup);
    out->hival = hival;
    return true;
  }
  return fail_with(reason, "colorspace " + family);
}

bool jpeg_decode(const unsigned char* data, size_t length, int expected_components, int* width, int* height,
                 std::string* samples, bool* adobe, std::string* reason) {
  if (!data || length == 0) return fail_with(reason, "JPEG empty");
  const char* failure = nullptr;
  if (!pdfi::decode_jpeg_samples(data, length, expected_components, width, height, samples, adobe, &failure))
    return fail_with(reason, failure);
  return true;
}

bool jpeg_encode(const std::string& samples, int width, int height, int channels, double quality,
                 std::string* out, std::string* reason) {
  // Quality runs from 0 to 1 and is clamped, so 0.75 encodes at 75, and a negative or NaN value at
  // 0.
  double q = quality > 0 ? quality : 0;
  if (q > 1) q = 1;
  const J_COLOR_SPACE space = channels == 1 ? JCS_GRAYSCALE : channels == 3 ? JCS_RGB : JCS_CMYK;
  // The encoder gets a bare pointer, so the buffer must be known to hold the full picture before
  // the call.
  if (width < 1 || height < 1 ||
      samples.size() < size_t(width) * size_t(height) * size_t(channels))
    return fail_with(reason, "JPEG encode failed");
  std::string jpeg;
  if (!jpeg_encode_memory(reinterpret_cast<const std::uint8_t*>(samples.data()), static_cast<uint32_t>(width),
                          static_cast<uint32_t>(height), channels, space, static_cast<int>(std::lround(q * 100)),
                          &jpeg) ||
      jpeg.empty())
    return fail_with(reason, "JPEG encode failed");
  *out = std::move(jpeg);
  return true;
}

// Each output pixel is the average of the source block it covers, channel by channel.
void box_downsample(const std::string& in, int width, int height, int channels, int new_width, int new_height,
                    std::string* out) {
  const auto* src = reinterpret_cast<const unsigned char*>(in.data());
  const int64_t W = width, H = height, W2 = new_width, H2 = new_height, C = channels;
  out->assign(static_cast<size_t>(W2 * H2 * C), '\0');
  // Gives the source range [a, b) for output index j, with at least one source pixel in it. Going
  // from 5 to 2 pixels, index 0 covers 0 to 2 and index 1 covers 2 to 5, so the blocks meet
  // without gaps or overlap.
  auto span = [](int64_t j, int64_t from, int64_t to, int64_t* a, int64_t* b) {
    *a = std::min(j * from / to, from - 1);
    *b = std::min(std::max((j + 1) * from / to, *a + 1), from);
  };
  std::vector<uint64_t> sums(static_cast<size_t>(C));
  for (int64_t y = 0; y < H2; ++y) {
    int64_t y0, y1;
    span(y, H, H2, &y0, &y1);
    for (int64_t x = 0; x < W2; ++x) {
      int64_t x0, x1;
      span(x, W, W2, &x0, &x1);
      std::fill(sums.begin(), sums.end(), 0);
      for (int64_t sy = y0; sy < y1; ++sy) {
        const unsigned char* row = src + (sy * W + x0) * C;
        for (int64_t sx = x0; sx < x1; ++sx, row += C)
          for (int64_t c = 0; c < C; ++c) sums[static_cast<size_t>(c)] += row[c];
      }
      const uint64_t area = static_cast<uint64_t>((y1 - y0) * (x1 - x0));
      // Adding half the area rounds to nearest: a sum of 7 over 2 pixels gives (7 + 1) / 2 = 4.
      for (int64_t c = 0; c < C; ++c)
        (*out)[static_cast<size_t>((y * W2 + x) * C + c)] =
            static_cast<char>((sums[static_cast<size_t>(c)] + area / 2) / area);
    }
  }
}

// Leaves the image object itself unchanged and puts the new JPEG and its size in `out`, so the
// caller can still decide against the replacement. The checks on the dictionary come first, before
// the cost of decoding.
bool recompress_image(QPDFObjectHandle image, double scale, double quality, StreamDecoder decode,
                      RecompressedImage* out, std::string* reason) {
  QPDFObjectHandle dict = image.getDict();
  const int64_t w = int_or(dict, "/Width", 0), h = int_or(dict, "/Height", 0);
  if (w < 1 || h < 1 || w > kMaxImageSide || h > kMaxImageSide) return fail_with(reason, "degenerate size");
  if (static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > limits::kMaxImagePixels)
    return fail_with(reason, "image too large");
  if (int_or(dict, "/BitsPerComponent", 0) != 8) return fail_with(reason, "bpc != 8");
  QPDFObjectHandle mask = dict.getKey("/ImageMask");
  if (mask.isBool() && mask.getBoolValue()) return fail_with(reason, "/ImageMask");
  // A colour-key mask matches exact sample values, which lossy encoding would shift.
  if (dict.getKey("/Mask").isArray()) return fail_with(reason, "color-key /Mask");
  // The mere presence of /Decode refuses the image, even when the array would change nothing.
  if (dict.hasKey("/Decode")) return fail_with(reason, "/Decode array");
  ImageColorInfo color;
  if (!describe_image_colorspace(dict.getKey("/ColorSpace"), decode, &color, reason)) return false;

  const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
  std::string samples;
  if (is_dct_only(dict.getKey("/Filter"))) {
    if (color.indexed) return fail_with(reason, "Indexed /DCTDecode");
    std::string raw;
    try {
      raw = raw_stream_data(image);
    } catch (const std::exception&) {
      return fail_with(reason, "raw stream unreadable");
    }
    int jw = 0, jh = 0;
    bool adobe = false;
    if (!jpeg_decode(reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), color.components, &jw, &jh,
                     &samples, &adobe, reason))
      return false;
    // The dictionary's size was used for the resolution, so a JPEG of another size would make the
    // scale wrong.
    if (jw != w || jh != h) return fail_with(reason, "JPEG size mismatch");
    if (color.components == 4 && !adobe) return fail_with(reason, "CMYK JPEG without Adobe APP14 marker");
  } else {
    if (color.channels == 4) return fail_with(reason, "CMYK samples not from a JPEG (Adobe inversion unknown)");
    // Samples are 8 bits, so rows have no padding and the byte count is a plain product. An
    // /Indexed image needs one byte per pixel.
    const size_t needed = pixels * static_cast<size_t>(color.components);
    const Decoded d = decode(image, &samples, needed);
    if (d == Decoded::too_large) return fail_with(reason, "image too large");
    if (d != Decoded::ok) return fail_with(reason, "stream not decodable");
    if (samples.size() < needed) return fail_with(reason, "decoded size mismatch");
    samples.resize(needed);
    if (color.indexed) {
      std::string expanded(pixels * static_cast<size_t>(color.channels), '\0');
      const size_t c = static_cast<size_t>(color.channels);
      for (size_t i = 0; i < pixels; ++i) {
        // An index above the palette is clamped to its last entry: with `hival` 3, a sample of 9
        // reads entry 3.
        const size_t entry = std::min<size_t>(static_cast<unsigned char>(samples[i]), static_cast<size_t>(color.hival));
        std::memcpy(&expanded[i * c], &color.lookup[entry * c], c);
      }
      samples.swap(expanded);
    }
  }

  // The size is rounded and kept at 1 or more: a 3-pixel side scaled by 0.1 rounds to 0 and
  // becomes 1.
  const int64_t nw = std::max<int64_t>(1, std::llround(static_cast<double>(w) * scale));
  const int64_t nh = std::max<int64_t>(1, std::llround(static_cast<double>(h) * scale));
  if (nw != w || nh != h) {
    std::string smaller;
    box_downsample(samples, static_cast<int>(w), static_cast<int>(h), color.channels, static_cast<int>(nw),
                   static_cast<int>(nh), &smaller);
    samples.swap(smaller);
  }
  if (!jpeg_encode(samples, static_cast<int>(nw), static_cast<int>(nh), color.channels, quality, &out->jpeg, reason))
    return false;
  out->width = static_cast<int32_t>(nw);
  out->height = static_cast<int32_t>(nh);
  // A palette image was expanded to its base colours, so the JPEG no longer fits the /Indexed
  // space and the caller has to put the base in its place.
  out->replace_colorspace = color.indexed;
  out->base = color.indexed ? color.base : QPDFObjectHandle();
  return true;
}

// Objects are read from and replaced in `copy`, while page order and edited content come from
// `doc`.
void run_image_recompression(QPDF& copy, const Doc& doc, const SaveOptions& options, SaveStats& stats) {
  const DocModel& m = doc.model;
  ImageUseScan scan;
  std::set<QPDFObjGen> scanned_pages;
  for (int32_t index : m.page_order) {
    if (index < 0 || static_cast<size_t>(index) >= m.pages.size()) continue;
    const PageRec* rec = &m.pages[static_cast<size_t>(index)];
    const bool own_content = rec->content_edited && rec->parsed;
    if (rec->added_since_open && !own_content) {
      // A copy of a page draws what its source draws.
      if (rec->duplicate_of < 0 || static_cast<size_t>(rec->duplicate_of) >= m.pages.size()) continue;
      rec = &m.pages[static_cast<size_t>(rec->duplicate_of)];
      if (rec->added_since_open) continue;
    }
    // Pages that share an object, such as a source and its unedited duplicate, are scanned once.
    // Pages with edited content bypass the check because their operators are their own.
    if (!own_content && !scanned_pages.insert(rec->object).second) continue;
    if (scan.cut) {
      ++scan.content_unscannable;
      continue;
    }
    try {
      XObjectNames names;
      for (const auto& [name, ref] : rec->resources().xobject) {
        if (!ref.direct) names[name] = copy.getObject(ref.ref);
      }
      if (names.empty()) continue;
      // A fresh set per page keeps an exception in the middle of one form from blocking that form
      // on later pages.
      std::set<QPDFObjGen> active;
      if (own_content) {
        scan_image_uses(rec->content, names, kIdentity, scan, active, 0);
        continue;
      }
      std::string text;
      if (!page_content_text(copy.getObject(rec->object), &text)) {
        ++scan.content_unscannable;
        continue;
      }
      scan_image_uses(pdfc::parse_content(text), names, kIdentity, scan, active, 0);
    } catch (const std::exception&) {
      ++scan.content_unscannable;
    }
  }

  stats.images_seen = static_cast<int32_t>(scan.images.size());
  std::map<std::string, int32_t> skipped;
  for (const auto& [id, dpi] : scan.images) {
    std::string reason;
    try {
      QPDFObjectHandle image = copy.getObject(id);
      if (!image.isStream()) continue;
      double scale = 1;
      // After a cut, an unscanned use might draw the image larger than the noted one, so nothing
      // is downsampled and images are just re-encoded at full size. The 1.001 factor ignores tiny
      // excesses: with a target of 150, 150.1 dpi stays at scale 1 and 300 dpi gives 0.5.
      if (!scan.cut && options.image_target_dpi > 0 && dpi > options.image_target_dpi * 1.001)
        scale = options.image_target_dpi / dpi;
      RecompressedImage result;
      if (!recompress_image(image, scale, options.image_jpeg_quality, decode_stream_fully, &result, &reason)) {
        ++stats.images_skipped;
        ++skipped[reason];
        continue;
      }
      int64_t raw_size = 0;
      // The old size has to be read before the stream data is replaced, as the comparison and the
      // byte statistics use it.
      try {
        raw_size = static_cast<int64_t>(image.getRawStreamData()->getSize());
      } catch (const std::exception&) {
        ++stats.images_skipped;
        ++skipped["raw stream unreadable"];
        continue;
      }
      // An equal size also keeps the original, since re-encoding would cost quality for no gain.
      if (static_cast<int64_t>(result.jpeg.size()) >= raw_size) {
        ++stats.images_skipped;
        ++skipped["replacement not smaller"];
        continue;
      }
      const int64_t out_size = static_cast<int64_t>(result.jpeg.size());
      image.replaceStreamData(result.jpeg, QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
      QPDFObjectHandle dict = image.getDict();
      // The dictionary has to describe the new JPEG: its size, its 8-bit depth and, for a former
      // palette image, its base colour space.
      dict.replaceKey("/Width", QPDFObjectHandle::newInteger(result.width));
      dict.replaceKey("/Height", QPDFObjectHandle::newInteger(result.height));
      dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
      if (result.replace_colorspace) dict.replaceKey("/ColorSpace", result.base);
      // These parameters belonged to the old filter and would be applied to /DCTDecode if left
      // behind.
      if (dict.hasKey("/DecodeParms")) dict.removeKey("/DecodeParms");
      if (dict.hasKey("/DP")) dict.removeKey("/DP");
      ++stats.images_recompressed;
      stats.image_bytes_in += raw_size;
      stats.image_bytes_out += out_size;
    } catch (const std::exception&) {
      ++stats.images_skipped;
      ++skipped["image unreadable"];
    }
  }

  if (scan.inline_images > 0)
    stats.notes.push_back("inline images not recompressed: " + std::to_string(scan.inline_images));
  if (scan.content_unscannable > 0)
    stats.notes.push_back("content/form streams not scannable: " + std::to_string(scan.content_unscannable));
  if (scan.cut) stats.notes.push_back("image scan stopped at its work budget: no image was downsampled");
  // The map sorts the reasons, so the note lists them in a stable order; two images refused for
  // /Decode appear as "/Decode array=2".
  if (!skipped.empty()) {
    std::string note = "images skipped:";
    for (const auto& [reason, count] : skipped) note += " " + reason + "=" + std::to_string(count);
    stats.notes.push_back(std::move(note));
  }
}

}  // namespace pdfm
