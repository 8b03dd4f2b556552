/*
 * Turns font requests into typefaces and text into shaped runs and measurements, with caches in
 * front of the costly steps. A request goes through font_for, which asks typeface_for on a miss,
 * and the resulting font is passed to the shaper by shape, cached_run or measure. The typeface and
 * shaped-run caches belong to one layout and share a mutex, which is not held while a typeface is
 * looked up or a text is shaped. The last font is remembered per thread and is valid only for the
 * same layout serial and registry generation.
 */
#include "scene/render/text/text_layout.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>

#include "foundation/utf.h"
#include "pdf/text/platform_font_mgr.h"
#include "scene/render/text/font_manager.h"
#include "scene/render/text/font_registry.h"
#include "scene/render/text/run_handlers.h"
#include "scene/render/text/text_limits.h"
#include "scene/render/text/text_shaper.h"

namespace svgscene {

namespace {

// The first serial is 1, so the 0 in a fresh LastFont matches no layout. Relaxed order is enough,
// since only the uniqueness of the number matters.
std::uint64_t next_layout_serial() {
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The last font made on this thread, for the layout that made it.
struct LastFont {
  std::uint64_t layout = 0;
  std::uint64_t registry = 0;
  bool antialias = true;
  TextFontSpec request;
  TextFont font;
};
thread_local LastFont t_last_font;

// Compares just the fields that shape the resulting TextFont. Spacing, kerning and the two scales
// are left out because font_for does not use them; a field that font_for or typeface_for starts to
// read must be added here.
bool same_font_request(const TextFontSpec& a, const TextFontSpec& b) {
  return a.size == b.size && a.weight == b.weight && a.slant == b.slant && a.width_class == b.width_class &&
         a.stretch_percent == b.stretch_percent && a.family == b.family && a.variations == b.variations;
}

// Nine significant digits tell any two floats apart, and to_chars ignores the locale, so equal
// values give equal key text.
void append_number(std::string& out, double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 9);
  out.append(buf, r.ptr);
}

// An estimate for the byte budget: it counts elements in use, not vector capacity. The amount
// added for an entry is never subtracted singly, as the cache is only emptied whole.
std::size_t entry_bytes(const std::string& key, const ShapedRunEntry& e) {
  std::size_t n = key.size() + sizeof(ShapedRunEntry) + 64;  // 64: the map's node and bookkeeping
  for (const CapturedRun& r : e.runs)
    n += sizeof(CapturedRun) + r.glyphs.size() * sizeof(std::uint16_t) + r.positions.size() * sizeof(gfx::Point) +
         r.clusters.size() * sizeof(std::uint32_t);
  return n;
}

}  // namespace

bool TextLayoutCaches::find_typeface(const std::string& key, gfx::TypefacePtr& out) {
  std::lock_guard<std::mutex> lock(mutex);
  auto it = typeface_index.find(key);
  if (it == typeface_index.end()) return false;
  // splice relinks the list node without copying it, so the iterators held in typeface_index stay
  // valid.
  typefaces.splice(typefaces.begin(), typefaces, it->second);
  out = it->second->second;
  return true;
}

void TextLayoutCaches::store_typeface(const std::string& key, gfx::TypefacePtr typeface) {
  std::lock_guard<std::mutex> lock(mutex);
  auto it = typeface_index.find(key);
  if (it != typeface_index.end()) {
    it->second->second = std::move(typeface);
    typefaces.splice(typefaces.begin(), typefaces, it->second);
    return;
  }
  typefaces.emplace_front(key, std::move(typeface));
  typeface_index.emplace(key, typefaces.begin());
  while (typefaces.size() > text_limits::kTypefaceCacheEntries) {
    // The index entry goes first, because its key is read from the list node that pop_back
    // destroys.
    typeface_index.erase(typefaces.back().first);
    typefaces.pop_back();
  }
}

TextLayout::TextLayout() : TextLayout(pdft::PlatformFontMgr::shared()) {}

TextLayout::TextLayout(std::shared_ptr<pdft::PlatformFontMgr> platform)
    : caches_(new TextLayoutCaches), serial_(next_layout_serial()) {
  // The caches exist even then, so caches() can be dereferenced on a layout that is not ready.
  if (!platform) return;
  mgr_ = std::make_shared<lumofont::WebKitCompatFontMgr>(std::move(platform));
  shaper_ = std::make_unique<TextShaper>(mgr_);
}

TextLayout::~TextLayout() = default;

bool TextLayout::ready() const { return mgr_ && shaper_; }

void TextLayout::register_font(const std::string& name, gfx::TypefacePtr typeface) {
  register_font_family(name, std::move(typeface));
}

std::int64_t TextLayout::unregister_fonts(const std::string& prefix) { return remove_font_families(prefix); }

// The unit separator keeps the family text apart from the numbers. Family Sans with weight 400,
// width 5, slant 0 and stretch 100 gives "Sans", the separator, then "400,5,0,100"; a wght
// variation of 650 adds another separator and "wght=650".
std::string typeface_cache_key(const TextFontSpec& request, int weight, int width_class, int slant) {
  std::string key = request.family;
  key += '\x1f';
  key += std::to_string(weight) + ',' + std::to_string(width_class) + ',' + std::to_string(slant) + ',';
  append_number(key, request.stretch_percent);
  for (const FontVariation& v : request.variations) {
    key += '\x1f';
    // Writes the tag's bytes from the highest down and stops at a zero byte.
    for (int shift = 24; shift >= 0; shift -= 8) {
      const char c = char((v.tag >> shift) & 0xFF);
      if (!c) break;
      key += c;
    }
    key += '=';
    append_number(key, double(v.value));
  }
  return key;
}

bool has_width_axis(const gfx::Typeface* typeface) {
  if (!typeface) return false;
  for (const gfx::VariationAxis& a : typeface->variation_axes())
    if (a.tag == gfx::font_tag('w', 'd', 't', 'h') && a.max >= 50) return true;
  return false;
}

gfx::TypefacePtr TextLayout::typeface_for(const TextFontSpec& request) const {
  if (!mgr_) return nullptr;
  // A registered typeface is returned as it is, before the cache and without variations or
  // stretch. As it is never stored under the request's key, a later change of the registry needs
  // no purge here.
  if (auto registered = find_registered_typeface(request.family)) return registered;
  // Normalised before the key is built, so requests that resolve alike share an entry: weight 0
  // becomes 400, weight 1200 becomes 1000, and a slant other than 1 or 2 becomes upright.
  const int weight = request.weight < 1 ? 400 : std::min(request.weight, 1000);
  const int width = std::clamp(request.width_class, 1, 9);
  const int slant = request.slant == 1 || request.slant == 2 ? request.slant : 0;
  const std::string key = typeface_cache_key(request, weight, width, slant);
  gfx::TypefacePtr typeface;
  if (caches_->find_typeface(key, typeface)) return typeface;

  pdft::FontStyle style;
  style.weight = weight;
  style.width = width;
  style.slant = pdft::FontStyle::Slant(slant);
  typeface = mgr_->legacy_make_typeface(request.family, style);
  if (!typeface) typeface = mgr_->legacy_make_typeface("", style);

  std::vector<gfx::Variation> coords;
  for (const FontVariation& v : request.variations) coords.push_back(gfx::Variation{v.tag, double(v.value)});
  const std::uint32_t wdth = gfx::font_tag('w', 'd', 't', 'h');
  const bool explicit_width =
      std::any_of(request.variations.begin(), request.variations.end(), [&](const FontVariation& v) { return v.tag == wdth; });
  // Stretch becomes a wdth coordinate only when the request does not set that axis itself, so an
  // explicit variation wins over the percentage.
  if (request.stretch_percent > 0 && request.stretch_percent != 100 && !explicit_width &&
      has_width_axis(typeface.get()))
    coords.push_back(gfx::Variation{wdth, request.stretch_percent});
  if (typeface && !coords.empty())
    if (auto clone = typeface->with_variations(coords)) typeface = std::move(clone);

  // A null result is stored too, so a request that finds nothing is not looked up again while its
  // entry lasts.
  caches_->store_typeface(key, typeface);
  return typeface;
}

TextFont TextLayout::font_for(const TextFontSpec& request, bool antialias) const {
  LastFont& last = t_last_font;
  const std::uint64_t registry = registry_generation();
  if (last.layout == serial_ && last.registry == registry && last.antialias == antialias &&
      same_font_request(last.request, request))
    return last.font;
  TextFont font;
  font.typeface = typeface_for(request);
  // Narrowed to float so that the size bits in cached_run's key describe the size exactly.
  font.size = double(float(request.size));
  font.antialias = antialias;
  last.layout = serial_;
  last.registry = registry;
  last.antialias = antialias;
  last.request = request;
  last.font = font;
  return font;
}

bool TextLayout::shape(const std::string& utf8, const TextFont& font, RunHandler& handler, bool kerning,
                       double pen_limit) const {
  // Without a shaper the empty result counts as complete, hence true.
  return shaper_ ? shaper_->shape(utf8, font, handler, kerning, pen_limit) : true;
}

ShapedRunPtr TextLayout::cached_run(const TextFont& font, const std::string& utf8, bool kerning) const {
  if (!ready() || utf8.empty()) return nullptr;
  auto shape_now = [&]() -> ShapedRunPtr {
    CapturingRunHandler h;
    shape(utf8, font, h, kerning);
    if (h.runs.empty()) return nullptr;
    auto entry = std::make_shared<ShapedRunEntry>();
    entry->runs = std::move(h.runs);
    entry->advance = h.advance;
    return entry;
  };
  if (utf8.size() > text_limits::kShapedRunMaxText) return shape_now();

  std::string key;
  // 13 is the fixed part of the key: 8 bytes of typeface id, 4 of size and 1 of flags. With a
  // prefix of constant length, the text after it needs no separator. The flag byte is 3 with
  // kerning and anti-aliasing both on, 1 with kerning alone.
  key.reserve(utf8.size() + 13);
  const std::uint64_t id = font.typeface ? font.typeface->unique_id() : 0;
  const float size = float(font.size);
  std::uint32_t size_bits = 0;
  std::memcpy(&size_bits, &size, sizeof size_bits);
  key.append(reinterpret_cast<const char*>(&id), sizeof id);
  key.append(reinterpret_cast<const char*>(&size_bits), sizeof size_bits);
  key += char((kerning ? 1 : 0) + 2 * (font.antialias ? 1 : 0));
  key += utf8;
  {
    std::lock_guard<std::mutex> lock(caches_->mutex);
    auto it = caches_->shaped.find(key);
    if (it != caches_->shaped.end()) return it->second;
  }
  // Shaped outside the lock: other threads keep using the cache meanwhile. Two threads may
  // shape the same text; the later store wins.
  ShapedRunPtr entry = shape_now();
  if (!entry) return nullptr;
  const std::size_t bytes = entry_bytes(key, *entry);
  std::lock_guard<std::mutex> lock(caches_->mutex);
  auto& shaped = caches_->shaped;
  auto it = shaped.find(key);
  // If another thread stored this text meanwhile, its entry is shared and this one is dropped, so
  // shaped_bytes does not count the key twice.
  if (it != shaped.end()) return it->second;
  if (shaped.size() >= text_limits::kShapedRunEntries ||
      caches_->shaped_bytes + bytes > text_limits::kShapedRunBytes) {
    // Callers still holding an entry keep it alive through their shared pointer. The byte count
    // must be reset together with the map.
    shaped.clear();
    caches_->shaped_bytes = 0;
  }
  shaped.emplace(std::move(key), entry);
  caches_->shaped_bytes += bytes;
  return entry;
}

TextMeasurement TextLayout::measure(const std::string& text, const TextFontSpec& request, bool antialias) const {
  TextMeasurement m;
  if (!ready()) return m;
  // Offsets then refer to the sanitised text, the one that is shaped.
  const std::string sanitized = velo::utf8_is_valid(text) ? std::string() : velo::utf8_sanitize(text);
  const std::string& utf8 = sanitized.empty() ? text : sanitized;
  const TextFont font = font_for(request, antialias);
  gfx::FontMetrics metrics = font.metrics();
  MeasuringRunHandler h;
  if (!utf8.empty()) {
    shape(utf8, font, h, request.kerning);
    // A run's own font may differ from the requested one, so ascent and descent come from the last
    // run shaped; an empty text keeps the requested font's metrics.
    if (h.has_run) metrics = h.last_font.metrics();
  }
  m.advance = h.pen.x;
  m.ascent = metrics.ascent;
  m.descent = metrics.descent;

  // x of a byte offset: its cluster's first glyph, else interpolated between the clusters
  // around it (inside a ligature).
  const std::size_t len = utf8.size();
  std::vector<std::pair<std::uint32_t, double>> firsts;  // cluster, x of its first glyph
  firsts.reserve(h.glyphs.size());
  for (const MeasuredGlyph& g : h.glyphs) firsts.emplace_back(g.cluster, g.x);
  // Clusters need not arrive in ascending order, as in right-to-left text. The stable sort keeps
  // glyph order within a cluster, so unique leaves the cluster's first glyph.
  std::stable_sort(firsts.begin(), firsts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  firsts.erase(std::unique(firsts.begin(), firsts.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
               firsts.end());
  auto x_at = [&](std::size_t offset) -> double {
    if (offset == 0) return 0;
    if (offset >= len) return m.advance;
    auto it = std::lower_bound(firsts.begin(), firsts.end(), offset,
                               [](const auto& e, std::size_t o) { return e.first < o; });
    if (it != firsts.end() && it->first == offset) return it->second;
    if (it == firsts.begin()) return 0;
    const auto& lower = *(it - 1);
    double ux = m.advance, uc = double(len);
    if (it != firsts.end() && it->first < len) {
      ux = it->second;
      uc = double(it->first);
    }
    // With clusters at byte 0 (x 0) and byte 3 (x 12), offset 1 lies at 0 + 12 * 1 / 3 = 4. The
    // divisor is positive because the lower cluster is below the offset and uc is above it.
    return lower.second + (ux - lower.second) * (double(offset) - lower.first) / (uc - lower.first);
  };

  const std::vector<std::size_t> bounds = grapheme_boundaries(utf8);
  m.graphemes.reserve(bounds.size());
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i)
    m.graphemes.push_back(GraphemeExtent{bounds[i], bounds[i + 1], x_at(bounds[i]), x_at(bounds[i + 1])});

  if (request.letter_spacing != 0 && !m.graphemes.empty()) {
    for (std::size_t i = 0; i < m.graphemes.size(); ++i) {
      // Each grapheme is moved by the spacing of those before it and widened by its own: with
      // spacing 2, the third one gains 4 at x0 and 6 at x1. The last one is widened too, so the
      // advance includes trailing spacing.
      m.graphemes[i].x0 += double(i) * request.letter_spacing;
      m.graphemes[i].x1 += double(i + 1) * request.letter_spacing;
    }
    m.advance = m.graphemes.back().x1;
  }
  if (request.word_spacing != 0 && !m.graphemes.empty()) {
    double sum = 0;
    for (GraphemeExtent& g : m.graphemes) {
      g.x0 += sum;
      // The sum grows between x0 and x1, so the space itself widens and whatever follows it moves.
      if (g.end - g.start == 1 && utf8[g.start] == ' ') sum += request.word_spacing;
      g.x1 += sum;
    }
    m.advance = m.graphemes.back().x1;
  }
  // Applied after both spacings, so these are scaled along with the glyphs.
  if (request.hscale != 1) {
    for (GraphemeExtent& g : m.graphemes) {
      g.x0 *= request.hscale;
      g.x1 *= request.hscale;
    }
    m.advance *= request.hscale;
  }
  if (request.vscale != 1) {
    m.ascent *= request.vscale;
    m.descent *= request.vscale;
  }
  return m;
}

TextLayout& text_layout_instance() {
  // Initialised once even if several threads arrive together.
  static TextLayout* layout = new TextLayout();
  return *layout;
}

}  // namespace svgscene
