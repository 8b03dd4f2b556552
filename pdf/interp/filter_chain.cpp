// Stream filters for image data (see filter_chain.h).
#include "pdf/interp/filter_chain.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace pdfi {

namespace {

// Undoes the general-purpose stream filters in front of image data, and any predictor, while
// bounding the memory the output may take. decode_stream_filters runs the stages in order, each
// reading the previous stage's output from the same string, and stops at an image codec, whose
// bytes it leaves encoded. The decoders write no more than the cap they are given and report
// reaching it through a flag rather than as a failure; the chain then decides whether that is a
// wanted truncation or an error. Malformed data is reported by a false result, which the chain
// turns into an exception.
bool is_white(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0;
}

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends while room remains; false (and *capped) once the cap is reached.
struct Sink {
  std::string* out;
  std::size_t max;
  bool* capped;
  // The flag is raised only when a byte is refused, so output of exactly max bytes does not count
  // as capped.
  bool put(char c) {
    if (out->size() >= max) {
      if (capped) *capped = true;
      return false;
    }
    out->push_back(c);
    return true;
  }
  bool put(const char* p, std::size_t n) {
    // Taking the smaller of max and the size keeps the unsigned subtraction from wrapping if the
    // string is already longer than max.
    const std::size_t room = max - std::min(max, out->size());
    if (n > room) {
      // The part that fits is kept, so a truncating caller gets exactly max bytes.
      out->append(p, room);
      if (capped) *capped = true;
      return false;
    }
    out->append(p, n);
    return true;
  }
  // `n` copies of `c`, in one step: a run-length bomb fills memory at memory speed.
  bool fill(std::size_t n, char c) {
    const std::size_t room = max - std::min(max, out->size());
    if (n > room) {
      out->append(room, c);
      if (capped) *capped = true;
      return false;
    }
    out->append(n, c);
    return true;
  }
};

}  // namespace

// A single name and an array of names give the same kind of list; a missing filter gives an empty
// one, which decode_stream_filters treats as nothing to do.
std::vector<std::string> filter_names(QPDFObjectHandle dict) {
  std::vector<std::string> names;
  if (!dict.isDictionary()) return names;
  QPDFObjectHandle f = dict.getKey("/Filter");
  if (f.isName()) {
    names.push_back(f.getName());
  } else if (f.isArray()) {
    const int n = f.getArrayNItems();
    for (int i = 0; i < n; ++i) {
      QPDFObjectHandle e = f.getArrayItem(i);
      if (e.isName()) names.push_back(e.getName());
    }
  }
  return names;
}

QPDFObjectHandle decode_parms_for(QPDFObjectHandle dict, int filter_index) {
  if (!dict.isDictionary()) return QPDFObjectHandle::newNull();
  QPDFObjectHandle p = dict.getKey("/DecodeParms");
  // /DP is the short form of the key; it is read only when the long one is absent or null.
  if (p.isNull()) p = dict.getKey("/DP");
  if (p.isArray()) {
    if (filter_index < 0 || filter_index >= p.getArrayNItems()) return QPDFObjectHandle::newNull();
    return p.getArrayItem(filter_index);
  }
  return p;
}

// Builds a dictionary that filter_names and decode_parms_for can read like the original. Names and
// integers are created anew, so the result holds no reference into the source dictionary.
QPDFObjectHandle filter_parameters_copy(QPDFObjectHandle dict) {
  QPDFObjectHandle out = QPDFObjectHandle::newDictionary();
  const std::vector<std::string> names = filter_names(dict);
  QPDFObjectHandle filters = QPDFObjectHandle::newArray(), parms = QPDFObjectHandle::newArray();
  for (std::size_t i = 0; i < names.size(); ++i) {
    filters.appendItem(QPDFObjectHandle::newName(names[i]));
    QPDFObjectHandle from = decode_parms_for(dict, static_cast<int>(i));
    QPDFObjectHandle copy = QPDFObjectHandle::newNull();
    if (from.isDictionary()) {
      copy = QPDFObjectHandle::newDictionary();
      // These are the parameters decode_stream_filters reads. Values that are not integers are
      // left out, so int_param later falls back to its default for them.
      for (const char* key : {"/Predictor", "/Columns", "/Colors", "/BitsPerComponent", "/EarlyChange"})
        if (QPDFObjectHandle v = from.getKey(key); v.isInteger()) copy.replaceKey(key, QPDFObjectHandle::newInteger(v.getIntValue()));
    }
    // A null is appended for a filter without parameters, so both arrays keep the same indexes.
    parms.appendItem(copy);
  }
  out.replaceKey("/Filter", filters);
  out.replaceKey("/DecodeParms", parms);
  return out;
}

std::int32_t int_param(QPDFObjectHandle dict, const char* key, std::int32_t fallback) {
  if (!dict.isDictionary()) return fallback;
  QPDFObjectHandle v = dict.getKey(key);
  if (!v.isInteger()) return fallback;
  return static_cast<std::int32_t>(v.getIntValue());
}

// Formats that decode_stream_filters does not undo: it stops in front of them and leaves their
// data for an image decoder.
bool is_image_codec(const std::string& name) {
  return name == "/DCTDecode" || name == "/JPXDecode" || name == "/CCITTFaxDecode" || name == "/JBIG2Decode";
}

bool asciihex_decode(std::string_view in, std::string* out, std::size_t max_out, bool* capped) {
  out->clear();
  Sink sink{out, max_out, capped};
  // Holds the high digit of an unfinished pair, or -1 between pairs. White space may therefore
  // fall between the two digits of a byte.
  int pending = -1;
  for (unsigned char c : in) {
    if (c == '>') break;
    const int v = hex_value(c);
    if (v >= 0) {
      if (pending < 0) {
        pending = v;
      } else {
        // Reaching the cap is not malformed data, hence true; the capped flag tells the two apart.
        if (!sink.put(static_cast<char>(pending << 4 | v))) return true;
        pending = -1;
      }
    } else if (!is_white(c)) {
      return false;
    }
  }
  // An odd last digit counts as if followed by 0: "7>" gives the byte 0x70.
  if (pending >= 0) sink.put(static_cast<char>(pending << 4));
  return true;
}

// Five characters in base 85 make four bytes, most significant first. White space is skipped, '~'
// ends the data, and other characters outside '!' to 'u' fail.
bool ascii85_decode(std::string_view in, std::string* out, std::size_t max_out, bool* capped) {
  out->clear();
  Sink sink{out, max_out, capped};
  std::uint32_t value = 0;
  int count = 0;
  for (unsigned char c : in) {
    if (c == '~') break;
    if (is_white(c)) continue;
    if (c == 'z') {
      // 'z' stands for a whole group of four zero bytes, so it is invalid inside a group.
      if (count != 0) return false;
      if (!sink.put("\0\0\0\0", 4)) return true;
      continue;
    }
    if (c < '!' || c > 'u') return false;
    value = value * 85u + static_cast<std::uint32_t>(c - '!');
    if (++count == 5) {
      const char b[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                         static_cast<char>(value)};
      if (!sink.put(b, 4)) return true;
      value = 0;
      count = 0;
    }
  }
  // One leftover character carries less than a byte, so it cannot end valid data.
  if (count == 1) return false;
  if (count > 1) {
    // A short last group is filled up with the highest digit, 84, and gives one byte fewer than it
    // has characters. "5l" has digits 20 and 75; padded, it becomes 1090685999, whose top byte is
    // 0x41, the single byte written. Padding with zeros would give 0x40 here.
    for (int i = count; i < 5; ++i) value = value * 85u + 84u;
    const char b[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                       static_cast<char>(value)};
    sink.put(b, static_cast<std::size_t>(count - 1));
  }
  return true;
}

void runlength_decode(std::string_view in, std::string* out, std::size_t max_out, bool* capped) {
  out->clear();
  Sink sink{out, max_out, capped};
  std::size_t i = 0;
  while (i < in.size()) {
    const unsigned char len = static_cast<unsigned char>(in[i++]);
    // 128 marks the end of the data; data that simply runs out is accepted as well.
    if (len == 128) break;
    if (len < 128) {
      // A length of 0 to 127 copies one byte more than its value. If the input is shorter, what is
      // there is copied.
      const std::size_t n = std::min<std::size_t>(len + 1u, in.size() - i);
      if (!sink.put(in.data() + i, n)) return;
      i += n;
    } else {
      if (i >= in.size()) break;
      const char b = in[i++];
      // Lengths 129 to 255 repeat the next byte 257 - len times: 255 gives 2 copies and 129 gives
      // 128.
      if (!sink.fill(257u - len, b)) return;
    }
  }
}

// Inflates a zlib stream through a fixed chunk, so memory grows with real output and not with a
// declared size. False means that nonempty input gave no output because of an error; a later error
// keeps the bytes so far, returns true and sets damaged.
bool inflate_bytes(std::string_view in, std::string* out, std::size_t max_out, bool* capped, bool* damaged) {
  out->clear();
  if (damaged) *damaged = false;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  std::size_t remaining_in = in.size();
  char chunk[65536];
  bool ok = true;
  bool bad = false;
  for (;;) {
    if (z.avail_in == 0 && remaining_in > 0) {
      // avail_in is narrower than size_t on 64-bit platforms, so large input is announced in
      // pieces. next_in needs no reset, since zlib advances it through the same contiguous buffer.
      const std::size_t n = std::min<std::size_t>(remaining_in, 1u << 30);
      z.avail_in = static_cast<uInt>(n);
      remaining_in -= n;
    }
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    const int rc = inflate(&z, Z_NO_FLUSH);
    const std::size_t got = sizeof chunk - z.avail_out;
    if (got > 0) {
      // Checked before appending, and only a chunk that does not fit sets capped. A stream whose
      // output ends exactly at max_out is complete.
      const std::size_t room = max_out - std::min(max_out, out->size());
      if (got > room) {
        out->append(chunk, room);
        if (capped) *capped = true;
        break;
      }
      out->append(chunk, got);
    }
    // Tested after the chunk was appended, because the last call can return output along with the
    // end of the stream.
    if (rc == Z_STREAM_END) break;
    if (rc == Z_BUF_ERROR) {
      // No progress possible: the input ended before the stream did.
      if (z.avail_in == 0 && remaining_in == 0) {
        bad = true;
        break;
      }
      continue;
    }
    if (rc != Z_OK) {
      bad = true;
      break;
    }
    // zlib can report success while it still waits for input; with none left and nothing produced,
    // another round could not help.
    if (z.avail_in == 0 && remaining_in == 0 && got == 0) {
      bad = true;
      break;
    }
  }
  // Every way out of the loop comes through here, so zlib's state is released after errors and
  // after a capped stop too.
  inflateEnd(&z);
  if (bad) {
    if (damaged) *damaged = true;
    // Data bad from its first byte is not a Flate stream; a stream that breaks off keeps the
    // bytes that came out before.
    if (out->empty() && !in.empty()) ok = false;
  }
  return ok;
}

bool lzw_decode(std::string_view in, bool early_change, std::string* out, std::size_t max_out, bool* capped) {
  out->clear();
  Sink sink{out, max_out, capped};
  // Entries as (offset, length) into a flat string of table bytes: no allocation per code.
  struct Entry {
    // Offsets, unlike pointers, stay valid when the byte string grows and moves.
    std::uint32_t off, len;
  };
  std::vector<Entry> table;
  table.reserve(4096);
  std::string bytes;
  bytes.reserve(1 << 16);
  auto reset = [&] {
    table.clear();
    // Cuts the string back to the 256 single-byte entries, so a clear code also drops the bytes of
    // old entries.
    bytes.resize(256);
    for (int i = 0; i < 256; ++i) {
      bytes[static_cast<std::size_t>(i)] = static_cast<char>(i);
      table.push_back({static_cast<std::uint32_t>(i), 1});
    }
    // Codes 256 (clear) and 257 (end) need places in the table so that the first learned entry is
    // number 258. Their zero length marks them as holding no data.
    table.push_back({0, 0});
    table.push_back({0, 0});
  };
  reset();
  const unsigned early = early_change ? 1 : 0;
  int width = 9;
  std::string prev;
  std::string entry;
  std::uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : in) {
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= width) {
      // Codes are packed from the high bit down and acc holds the unread bits at its low end. With
      // 16 bits held and a width of 9, the shift by 7 takes the oldest 9 and leaves 7.
      const std::uint32_t code = (acc >> (bits - width)) & ((1u << width) - 1);
      bits -= width;
      if (code == 256) {
        reset();
        width = 9;
        // The first code after a clear has no predecessor, so it adds no entry to the table.
        prev.clear();
        continue;
      }
      if (code == 257) return true;
      if (code < table.size()) {
        const Entry e = table[code];
        if (e.len == 0) return false;
        entry.assign(bytes, e.off, e.len);
      } else {
        // A code the table does not hold yet can only be built from the previous string, so it
        // cannot come first.
        if (prev.empty()) return false;
        entry = prev;
        // An encoder may use an entry it has only just made, one step before this side adds it.
        // That entry is the previous string plus its own first byte: after "ab" it is "aba".
        entry.push_back(prev[0]);
      }
      if (!sink.put(entry.data(), entry.size())) return true;
      // The new entry is the previous string plus the first byte of this one. Once 4096 entries
      // exist the table stays as it is until a clear code.
      if (!prev.empty() && table.size() < 4096) {
        // Table bytes stay bounded: 4096 entries of at most 4096 bytes each.
        const std::uint32_t off = static_cast<std::uint32_t>(bytes.size());
        bytes += prev;
        bytes.push_back(entry[0]);
        table.push_back({off, static_cast<std::uint32_t>(prev.size() + 1)});
      }
      prev = entry;
      // Runs after the entry is added, since the next code's width depends on it. Nine bits become
      // ten at 511 entries with early change and at 512 without; twelve bits is the limit.
      if (table.size() + early >= (1u << width) && width < 12) ++width;
    }
    // Drops the bits already used; fewer than width remain, so the next shift by eight cannot
    // overflow.
    acc &= (1u << bits) - 1;
  }
  return true;
}

// Undoes the row prediction applied before compression, in place from the caller's view. Predictor
// 2 works on the data directly; higher values expect a tag byte in front of each row and shrink
// the data. Parameters below their minimum, or a row above the limit, leave the data unchanged.
void apply_predictor(std::int32_t predictor, std::int32_t colors, std::int32_t bpc, std::int32_t columns,
                     std::string& data) {
  if (predictor < 2 || colors < 1 || bpc < 1 || columns < 1) return;
  // Computed in 64 bits and rounded up to whole bytes: 10 columns of one 1-bit colour take 2
  // bytes.
  const std::uint64_t row_bits = static_cast<std::uint64_t>(bpc) * static_cast<std::uint64_t>(columns) *
                                 static_cast<std::uint64_t>(colors);
  const std::uint64_t row64 = (row_bits + 7) / 8;
  if (row64 == 0 || row64 > codec_limits::kMaxPredictorRowBytes) return;
  const std::size_t row = static_cast<std::size_t>(row64);
  if (predictor == 2) {
    if (bpc != 8) return;
    const std::size_t step = static_cast<std::size_t>(colors);
    for (std::size_t start = 0; start + row <= data.size(); start += row) {
      // Runs left to right because each byte is added to its neighbour's restored value. With
      // three colours, 10 20 30 1 1 1 becomes 10 20 30 11 21 31.
      for (std::size_t i = step; i < row; ++i)
        data[start + i] = static_cast<char>(static_cast<unsigned char>(data[start + i]) +
                                            static_cast<unsigned char>(data[start + i - step]));
    }
    return;
  }
  // Distance in bytes to the matching byte of the pixel to the left; pixels smaller than a byte
  // use 1.
  const std::uint64_t bpp64 = (static_cast<std::uint64_t>(colors) * static_cast<std::uint64_t>(bpc) + 7) / 8;
  const std::size_t bpp = static_cast<std::size_t>(std::max<std::uint64_t>(1, bpp64));
  std::string out;
  out.reserve(data.size() / (row + 1) * row + row);
  // The row above the first one counts as all zeros.
  std::vector<unsigned char> prev(row, 0), cur(row, 0);
  std::size_t pos = 0;
  while (pos < data.size()) {
    const unsigned char type = static_cast<unsigned char>(data[pos]);
    if (pos + 1 >= data.size()) break;
    const std::size_t avail = std::min(row, data.size() - pos - 1);
    std::memcpy(cur.data(), data.data() + pos + 1, avail);
    // A last row cut short is filled with zeros, so the output consists of whole rows and nothing
    // is left over from an earlier row.
    std::fill(cur.begin() + static_cast<std::ptrdiff_t>(avail), cur.end(), 0);
    for (std::size_t i = 0; i < row; ++i) {
      // a is the byte to the left, b the one above and c the one above left. a and c are 0 in the
      // first pixel of a row.
      const unsigned a = i >= bpp ? cur[i - bpp] : 0;
      const unsigned b = prev[i];
      const unsigned c = i >= bpp ? prev[i - bpp] : 0;
      unsigned x = cur[i];
      switch (type) {
        case 1: x += a; break;
        case 2: x += b; break;
        case 3: x += (a + b) / 2; break;
        case 4: {
          // Paeth: takes whichever of a, b and c is nearest to a + b - c, with ties going to a,
          // then b. For a = 10, b = 20, c = 15 the estimate is 15, so c is added.
          const int p = static_cast<int>(a + b) - static_cast<int>(c);
          const int pa = std::abs(p - static_cast<int>(a));
          const int pb = std::abs(p - static_cast<int>(b));
          const int pc = std::abs(p - static_cast<int>(c));
          x += (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
          break;
        }
        default: break;
      }
      cur[i] = static_cast<unsigned char>(x);
    }
    out.append(reinterpret_cast<const char*>(cur.data()), row);
    // The restored row becomes the row above for the next pass; the old one is overwritten in
    // full.
    std::swap(prev, cur);
    pos += 1 + row;
  }
  data.swap(out);
}

// Replaces data stage by stage. After an exception it holds the output of the last stage that
// finished, not the original bytes.
void decode_stream_filters(QPDFObjectHandle dict, const std::vector<std::string>& filters, std::string& data,
                           const FilterBudget& budget) {
  // Index of the last general-purpose stage: only it is cut quietly in truncating mode.
  std::size_t last_plain = filters.size();
  for (std::size_t i = 0; i < filters.size(); ++i) {
    if (is_image_codec(filters[i])) break;
    last_plain = i;
  }
  const std::size_t hard_cap = std::max(budget.max_bytes, codec_limits::kMaxFilteredBytes);
  std::size_t chain_left = budget.max_chain_bytes;
  for (std::size_t i = 0; i < filters.size(); ++i) {
    const std::string& name = filters[i];
    if (is_image_codec(name)) {
      // Later filters would need the codec's decoded output, which is not produced here.
      if (i + 1 != filters.size()) throw std::runtime_error("image codec is not terminal");
      return;
    }
    const bool final_stage = i == last_plain;
    QPDFObjectHandle parms = decode_parms_for(dict, static_cast<int>(i));
    const bool has_parms = parms.isDictionary();
    const std::int32_t predictor = has_parms ? int_param(parms, "/Predictor", 1) : 1;
    const std::int32_t columns = has_parms ? int_param(parms, "/Columns", 1) : 1;
    const std::int32_t colors = has_parms ? int_param(parms, "/Colors", 1) : 1;
    const std::int32_t bpc = has_parms ? int_param(parms, "/BitsPerComponent", 8) : 8;
    const bool predicted = (name == "/FlateDecode" || name == "/LZWDecode") && predictor > 1;

    // Cap of this stage's own output. The final stage of a truncating chain stops at what the
    // caller needs (plus the PNG row tags when a predictor follows); other stages stop at the
    // hard cap, which is an error.
    std::size_t cap = hard_cap;
    bool quiet = false;
    if (final_stage && budget.truncate) {
      cap = budget.max_bytes;
      if (predicted && predictor != 2 && colors > 0 && bpc > 0 && columns > 0) {
        const std::uint64_t row = (static_cast<std::uint64_t>(bpc) * static_cast<std::uint64_t>(columns) *
                                       static_cast<std::uint64_t>(colors) + 7) / 8;
        // Rows needed to cover max_bytes, each one byte longer for its tag. For 300-byte rows and
        // 1000 wanted bytes that is 4 rows and a cap of 1204; the predictor turns them into 1200
        // bytes, which are then cut to 1000.
        const std::uint64_t rows = row ? (cap + row - 1) / row : 0;
        const std::uint64_t want = rows * (row + 1);
        cap = static_cast<std::size_t>(std::min<std::uint64_t>(want, hard_cap));
      }
      quiet = true;
    }
    if (cap > chain_left) {
      // The chain's own budget is not the caller's: running out of it is an error.
      cap = chain_left;
      quiet = false;
    }
    bool capped = false;
    std::string out;
    if (name == "/ASCIIHexDecode") {
      if (!asciihex_decode(data, &out, cap, &capped)) throw std::runtime_error("ahx");
    } else if (name == "/ASCII85Decode") {
      if (!ascii85_decode(data, &out, cap, &capped)) throw std::runtime_error("a85");
    } else if (name == "/RunLengthDecode") {
      runlength_decode(data, &out, cap, &capped);
    } else if (name == "/FlateDecode" || name == "/LZWDecode") {
      bool ok;
      if (name == "/LZWDecode") {
        const bool early = !has_parms || int_param(parms, "/EarlyChange", 1) != 0;
        ok = lzw_decode(data, early, &out, cap, &capped);
      } else {
        ok = inflate_bytes(data, &out, cap, &capped);
      }
      if (!ok) throw std::runtime_error("inflate");
    } else {
      throw std::runtime_error("unknown filter");
    }
    // Checked before the predictor runs, so no work is spent on output that is rejected.
    if (capped && !quiet) throw std::runtime_error("stream too large");
    if (predicted) apply_predictor(predictor, colors, bpc, columns, out);
    if (quiet && out.size() > budget.max_bytes) out.resize(budget.max_bytes);
    // Counts what each stage leaves behind, so a chain of several expanding filters shares one
    // allowance.
    chain_left -= std::min(chain_left, out.size());
    data.swap(out);
  }
}

}  // namespace pdfi
