/*
 * Finds the embedded program of a PDF font, decodes it within a size budget, classifies its bytes,
 * and caches Type 1 to CFF conversions for the process. font_program goes through descendant_font
 * to the descriptor, and embedded_font_program picks and decodes the stream; exceptions from qpdf
 * become an empty or unloaded result. The cache is a separate path: convert_type1_cached hashes
 * the bytes, then the detail function looks up, converts and stores under one mutex.
 */
#include "pdf/text/font_program.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include <qpdf/Pipeline.hh>

#include "pdf/text/font_limits.h"

namespace pdfp {

namespace {

// Collects decoded bytes and stops the decoding once the budget is exceeded.
class BoundedSink : public Pipeline {
 public:
  explicit BoundedSink(std::vector<std::uint8_t>& out) : Pipeline("font program", nullptr), out_(out) {}
  void write(unsigned char const* data, size_t len) override {
    // The subtraction cannot wrap, because out_ starts empty and grows only after this test. over_
    // stays set, so the caller sees the overrun even if the exception is handled on the way.
    if (over_ || len > pdft::limits::kMaxFontProgramBytes - out_.size()) {
      over_ = true;
      throw std::length_error("font program larger than the decoded-size budget");
    }
    out_.insert(out_.end(), data, data + len);
  }
  void finish() override {}
  bool over() const { return over_; }

 private:
  std::vector<std::uint8_t>& out_;
  bool over_ = false;
};

bool is_name(QPDFObjectHandle& h, const char* name) { return h.isName() && h.getName() == name; }

}  // namespace

QPDFObjectHandle descendant_font(QPDFObjectHandle font) {
  try {
    if (font.isDictionary()) {
      QPDFObjectHandle subtype = font.getKey("/Subtype");
      QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
      if (is_name(subtype, "/Type0") && descendants.isArray() && descendants.getArrayNItems() > 0) {
        return descendants.getArrayItem(0);
      }
    }
  } catch (const std::exception&) {
  }
  return font;
}

FontProgram embedded_font_program(QPDFObjectHandle descriptor, bool read_bytes) {
  FontProgram fp;
  QPDFObjectHandle stream;
  try {
    if (!descriptor.isDictionary()) return fp;
    for (const char* key : {"/FontFile2", "/FontFile3", "/FontFile"}) {
      QPDFObjectHandle v = descriptor.getKey(key);
      // A key whose value is not a stream is passed over, so a null /FontFile2 still lets
      // /FontFile3 be found.
      if (v.isStream()) {
        fp.found = true;
        fp.key = key;
        stream = v;
        break;
      }
    }
  } catch (const std::exception&) {
    return FontProgram();
  }
  if (!fp.found || !read_bytes) return fp;

  std::vector<std::uint8_t> bytes;
  BoundedSink sink(bytes);
  bool ok = false;
  try {
    bool filtered = false;
    // filtered tells whether qpdf could apply the stream's filters; when it is false the sink may
    // hold still-encoded bytes, which must not count as a program.
    ok = stream.pipeStreamData(&sink, &filtered, 0, qpdf_dl_all, true, false) && filtered;
  } catch (const std::exception&) {
    ok = false;
  }
  // Bytes gathered before a failure stay in the local vector, so fp.bytes is empty whenever loaded
  // is false, while found and key remain set.
  if (!ok || sink.over()) return fp;
  fp.loaded = true;
  fp.bytes = std::move(bytes);
  // The program's kind by its bytes, whatever the key it sits under says (the other readers
  // sniff too): a CFF header (major version 1, then minor 0), a TrueType or OpenType header, else
  // under /FontFile a Type 1 program.
  const std::vector<std::uint8_t>& b = fp.bytes;
  const bool cff = b.size() >= 4 && b[0] == 1 && b[1] == 0 && b[2] >= 4;
  const bool sfnt = b.size() >= 4 && ((b[0] == 0 && b[1] == 1 && b[2] == 0 && b[3] == 0) ||
                                      std::memcmp(b.data(), "OTTO", 4) == 0 || std::memcmp(b.data(), "true", 4) == 0);
  // /FontFile3 needs only a first byte of 1, the other keys the stricter header test. Bytes 01 00
  // 04 02 under /FontFile give bare_cff true and type1 false; 00 01 00 00 there gives both false.
  fp.bare_cff = !b.empty() && (fp.key == "/FontFile3" ? b[0] == 1 : cff);
  fp.type1 = fp.key == "/FontFile" && !b.empty() && !cff && !sfnt;
  return fp;
}

FontProgram font_program(QPDFObjectHandle font, bool read_bytes) {
  try {
    if (!font.isDictionary()) return FontProgram();
    QPDFObjectHandle subtype = font.getKey("/Subtype");
    if (is_name(subtype, "/Type3")) return FontProgram();
    QPDFObjectHandle holder = descendant_font(font);
    if (!holder.isDictionary()) return FontProgram();
    return embedded_font_program(holder.getKey("/FontDescriptor"), read_bytes);
  } catch (const std::exception&) {
    return FontProgram();
  }
}

// Words are read in the machine's byte order, so the value suits lookups within a process, not
// storage. Twenty bytes take two word steps and four byte steps.
std::uint64_t type1_program_hash(const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::uint64_t h = 0x14650fb0739d0383ULL;
  // Eight bytes a step: a page's fonts are hashed on every load, and a byte a step made the
  // multiply's latency the cost of a whole program.
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = (h ^ w) * 0x9E3779B97F4A7C15ULL;
    // The multiply carries changes only towards higher bits; this shift brings them back down
    // before the next step.
    h ^= h >> 29;
  }
  for (; i < size; ++i) {
    h ^= p[i];
    h *= 0x100000001b3ULL;
  }
  return h;
}

namespace {

// entries and order hold the same keys, once each, and bytes is the sum of cost over entries. A
// change must keep all three in step, with mutex held by the caller.
struct Type1Cache {
  struct Entry {
    std::vector<std::uint8_t> bytes;  // the program, to confirm a hit
    std::shared_ptr<const Type1Conversion> result;
  };
  using Key = std::pair<std::uint64_t, std::size_t>;
  std::mutex mutex;
  std::map<Key, Entry> entries;
  std::deque<Key> order;  // insertion order, oldest first
  std::size_t bytes = 0;  // held by all entries

  static std::size_t cost(const Entry& e) { return e.bytes.size() + (e.result ? e.result->cff.size() : 0); }
  void evict_oldest() {
    auto it = entries.find(order.front());
    if (it != entries.end()) {
      bytes -= cost(it->second);
      entries.erase(it);
    }
    order.pop_front();
  }
};

Type1Cache& cache() {
  static Type1Cache* c = new Type1Cache();  // process-wide, never destroyed
  return *c;
}

std::shared_ptr<const Type1Conversion> empty_result() {
  static const std::shared_ptr<const Type1Conversion> r = [] {
    Type1Conversion c;
    c.error = "empty program";
    return std::make_shared<const Type1Conversion>(std::move(c));
  }();
  return r;
}

}  // namespace

namespace detail {
std::shared_ptr<const Type1Conversion> convert_type1_cached_with_hash(std::uint64_t hash, const void* data,
                                                                      std::size_t size) {
  if (!data || size == 0) return empty_result();
  const auto* p = static_cast<const std::uint8_t*>(data);
  Type1Cache& c = cache();
  const Type1Cache::Key key{hash, size};
  // Held through the conversion as well, so threads asking for the same new program convert it
  // once and the iterator found below stays valid; other callers wait meanwhile.
  std::lock_guard<std::mutex> lock(c.mutex);
  auto it = c.entries.find(key);
  // The size is part of the key, so the stored bytes are as long as the input and memcmp stays in
  // range. A hit leaves order alone: eviction goes by insertion, not by use.
  if (it != c.entries.end() && std::memcmp(it->second.bytes.data(), p, size) == 0) return it->second.result;

  // Converted before the cache is changed, so an exception here leaves it as it was.
  auto result = std::make_shared<const Type1Conversion>(convert_type1(p, size));
  const std::size_t cost = size + result->cff.size();
  if (it != c.entries.end()) {
    // Same key, other bytes: the newer program takes the slot.
    c.bytes -= Type1Cache::cost(it->second);
    c.entries.erase(it);
    c.order.erase(std::find(c.order.begin(), c.order.end(), key));
  }
  // A result bigger than the whole budget would empty the cache without fitting, so it is handed
  // out uncached.
  if (cost > pdft::limits::kType1CacheBytes) return result;
  while (!c.order.empty() &&
         (c.entries.size() >= pdft::limits::kType1CacheEntries || c.bytes + cost > pdft::limits::kType1CacheBytes)) {
    c.evict_oldest();
  }
  c.order.push_back(key);
  c.entries.emplace(key, Type1Cache::Entry{std::vector<std::uint8_t>(p, p + size), result});
  c.bytes += cost;
  return result;
}
}  // namespace detail

std::shared_ptr<const Type1Conversion> convert_type1_cached(const void* data, std::size_t size) {
  if (!data || size == 0) return empty_result();
  return detail::convert_type1_cached_with_hash(type1_program_hash(data, size), data, size);
}

std::size_t type1_cache_size() {
  Type1Cache& c = cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.entries.size();
}

std::size_t type1_cache_bytes() {
  Type1Cache& c = cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.bytes;
}

}  // namespace pdfp
