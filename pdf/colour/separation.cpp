/*
 * Turns a page into one-byte-per-pixel coverage plates and multiplies those plates back into a
 * colour preview. A render calls the installed renderer once per requested plate on a four-byte
 * scratch surface and keeps the first byte of each pixel. The preview works only from the stored
 * plates and ink list, so it needs no renderer, but it does need a render that included all four
 * process plates. Two objects are process-wide: the renderer slot, reached under a mutex, and the
 * preview converter.
 */
#include "pdf/colour/separation.h"

#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "pdf/colour/function.h"
#include "pdf/colour/inks.h"
#include "pdf/colour/limits.h"

namespace pdfm {
namespace {

std::mutex& renderer_mutex() {
  static std::mutex mu;
  return mu;
}

// Callers must hold renderer_mutex() while they use the reference. The object is never deleted, so
// it stays usable while other statics are destroyed at exit.
PlateRenderer& renderer_slot() {
  static PlateRenderer* r = new PlateRenderer();
  return *r;
}

// Returns a copy so that the drawing runs without the lock, and a renderer replaced meanwhile does
// not affect a render already under way.
PlateRenderer current_renderer() {
  std::lock_guard<std::mutex> lock(renderer_mutex());
  return renderer_slot();
}

// The index must be 0 to 3, as the array is read unchecked.
const char* process_name(std::int32_t index) {
  static const char* const kNames[4] = {"Cyan", "Magenta", "Yellow", "Black"};
  return kNames[index];
}

// Page size in pixels, rounded half away from zero; false when not positive or too large.
bool plate_size(double points, float scale, std::int32_t* out) {
  const double v = std::round(points * static_cast<double>(scale));
  // Written as a negated range test so that NaN fails too. 612 points at scale 1.5 give 918, while
  // 0.4 rounds to 0 and is refused.
  if (!(v >= 1 && v <= 2147483647.0)) return false;
  *out = static_cast<std::int32_t>(v);
  return true;
}

}  // namespace

void set_plate_renderer(PlateRenderer renderer) {
  std::lock_guard<std::mutex> lock(renderer_mutex());
  renderer_slot() = std::move(renderer);
}

bool has_plate_renderer() {
  std::lock_guard<std::mutex> lock(renderer_mutex());
  return static_cast<bool>(renderer_slot());
}

colr::Converter& preview_converter() {
  static colr::Converter* conv = new colr::Converter();
  return *conv;
}

SeparationRender render_separation_plates(Doc& doc, std::int32_t page, float scale,
                                          const std::vector<std::int32_t>* plate_indexes) {
  SeparationRender r;
  // Filled before any check, so a render that returns early still reports the inks, with no
  // plates.
  r.inks = spot_inks(doc);
  if (page < 0 || static_cast<std::size_t>(page) >= doc.model.pages.size()) return r;
  const PageRec& rec = doc.model.pages[static_cast<std::size_t>(page)];
  std::int32_t width = 0, height = 0;
  if (!plate_size(rec.width, scale, &width) || !plate_size(rec.height, scale, &height)) return r;
  // Multiplied in 64 bits, as two valid 32-bit sides can overflow 32 bits.
  if (static_cast<std::int64_t>(width) * height > colr::limits::kPlateMaxPixels) return r;

  const std::int32_t count = static_cast<std::int32_t>(4 + r.inks.size());
  std::vector<std::int32_t> list;
  if (plate_indexes && !plate_indexes->empty()) {
    for (std::int32_t i : *plate_indexes)
      if (i >= 0 && i < count) list.push_back(i);
  } else {
    for (std::int32_t i = 0; i < count; ++i) list.push_back(i);
  }

  const PlateRenderer draw = current_renderer();
  if (!draw) return r;
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<std::uint8_t> surface;
  std::int64_t kept = 0;
  for (std::int32_t index : list) {
    // Tested before drawing, so the kept coverage cannot pass the cap. Only the one byte per pixel
    // that is stored counts, not the scratch surface.
    if (kept + static_cast<std::int64_t>(pixels) > colr::limits::kPlateMaxTotalBytes) break;
    try {
      // Cleared for each plate, since the surface still holds the previous plate's pixels.
      surface.assign(pixels * 4, 0);
      for (std::size_t p = 0; p < pixels; ++p) surface[p * 4 + 3] = 255;  // opaque black
      PlateSelector sel;
      sel.plate = index;
      // Points into the result being built, so the ink list must not change while plates are
      // drawn.
      sel.inks = &r.inks;
      PlateRenderStats stats;
      if (!draw(doc, page, scale, sel, width, height, surface.data(), &stats)) continue;
      r.info.add(stats);
      SeparationPlate plate;
      plate.index = index;
      // With two spot inks, index 5 is the last valid one and takes its name from r.inks[1].
      plate.name = index < 4 ? process_name(index) : r.inks[static_cast<std::size_t>(index - 4)].name;
      plate.spot = index >= 4;
      plate.width = width;
      plate.height = height;
      plate.coverage.resize(pixels);
      for (std::size_t p = 0; p < pixels; ++p) plate.coverage[p] = surface[p * 4];
      r.plates.push_back(std::move(plate));
      kept += static_cast<std::int64_t>(pixels);
    } catch (const std::exception&) {
      // A plate that cannot be drawn (allocation, renderer failure) is left out.
    }
  }
  return r;
}

bool SeparationRender::compose_preview(std::string* rgba, std::int32_t* width, std::int32_t* height) const {
  const SeparationPlate* process[4] = {nullptr, nullptr, nullptr, nullptr};
  std::vector<const SeparationPlate*> spots;
  for (const SeparationPlate& p : plates) {
    // When a process plate was rendered more than once, the last one is used.
    if (p.index >= 0 && p.index <= 3) process[p.index] = &p;
    else if (p.index > 3) spots.push_back(&p);
  }
  for (const SeparationPlate* p : process)
    if (!p) return false;
  const std::int32_t w = process[0]->width, h = process[0]->height;
  if (w < 1 || h < 1) return false;
  const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  // Accepting only equal sizes and at least n bytes lets the pixel loop index every plate by the
  // same i.
  auto fits = [&](const SeparationPlate* p) { return p->width == w && p->height == h && p->coverage.size() >= n; };
  for (const SeparationPlate* p : process)
    if (!fits(p)) return false;
  for (const SeparationPlate* p : spots)
    if (!fits(p)) return false;

  colr::Converter& conv = preview_converter();
  // Each spot ink at its 256 tints, as a multiplying filter.
  std::vector<std::vector<double>> tables;
  tables.reserve(spots.size());
  for (const SeparationPlate* p : spots) {
    // Starts as all ones, which leaves colours unchanged, so a plate whose index has no entry in
    // the ink list adds nothing.
    std::vector<double> table(256 * 3, 1.0);
    const std::size_t ink = static_cast<std::size_t>(p->index - 4);
    if (ink < inks.size()) {
      const SpotInk& s = inks[ink];
      // Shared by the 256 specs below, so the alternate space is copied once per ink.
      auto base = std::make_shared<colr::ColorSpec>(s.alternate);
      for (int t = 0; t < 256; ++t) {
        colr::ColorSpec spec;
        spec.family = colr::SpecFamily::Separation;
        spec.comps = {t / 255.0};
        spec.colorants = {s.name};
        spec.base = base;
        spec.tint = s.tint;
        std::uint32_t v = 0;
        conv.convert(spec, &v, colr::kOutputSrgb);
        table[static_cast<std::size_t>(t) * 3 + 0] = colr::rgba_r(v) / 255.0;
        table[static_cast<std::size_t>(t) * 3 + 1] = colr::rgba_g(v) / 255.0;
        table[static_cast<std::size_t>(t) * 3 + 2] = colr::rgba_b(v) / 255.0;
      }
    }
    tables.push_back(std::move(table));
  }

  // Converts each distinct CMYK combination once, as pages tend to repeat few of them.
  std::unordered_map<std::uint32_t, std::uint32_t> cmyk_cache;
  cmyk_cache.reserve(4096);
  std::string out(n * 4, static_cast<char>(255));
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t c = process[0]->coverage[i], m = process[1]->coverage[i], y = process[2]->coverage[i],
                       k = process[3]->coverage[i];
    // One byte per ink, so different combinations never share a key: cyan 255 with black 128 gives
    // 0x800000FF. The casts keep the shift by 24 out of a signed int's sign bit.
    const std::uint32_t key = static_cast<std::uint32_t>(c) | (static_cast<std::uint32_t>(m) << 8) |
                              (static_cast<std::uint32_t>(y) << 16) | (static_cast<std::uint32_t>(k) << 24);
    auto it = cmyk_cache.find(key);
    if (it == cmyk_cache.end()) {
      colr::ColorSpec spec;
      spec.family = colr::SpecFamily::Cmyk;
      spec.comps = {c / 255.0, m / 255.0, y / 255.0, k / 255.0};
      std::uint32_t v = 0;
      conv.convert(spec, &v, colr::kOutputSrgb);
      it = cmyk_cache.emplace(key, v).first;
    }
    double rgb[3] = {colr::rgba_r(it->second) / 255.0, colr::rgba_g(it->second) / 255.0,
                     colr::rgba_b(it->second) / 255.0};
    for (std::size_t s = 0; s < spots.size(); ++s) {
      const std::size_t t = spots[s]->coverage[i];
      // Inks multiply like stacked filters: 0.8 under a tint of 0.5 becomes 0.4, stored below as
      // 102.
      for (int ch = 0; ch < 3; ++ch) rgb[ch] *= tables[s][t * 3 + static_cast<std::size_t>(ch)];
    }
    // Only three channels are written, so the fourth byte keeps the 255 it was filled with and the
    // pixel stays opaque.
    for (int ch = 0; ch < 3; ++ch)
      out[i * 4 + static_cast<std::size_t>(ch)] =
          static_cast<char>(static_cast<int>(colr::clamp_finite(rgb[ch], 0.0, 1.0) * 255.0 + 0.5));
  }
  *rgba = std::move(out);
  *width = w;
  *height = h;
  return true;
}

}  // namespace pdfm
