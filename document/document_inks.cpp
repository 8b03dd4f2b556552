// The colour side of the palettes: the document's inks and separations as JSON, the paint of
// the picked object, and the separation preview drawn in place of page pictures while it is on.
#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <set>

#include "document/document.h"
#include "document/ink_census.h"
#include "foundation/allocator.h"
#include "foundation/perf_trace.h"
#include "document/json_text.h"
#include "pdf/colour/census.h"
#include "pdf/colour/converter.h"
#include "pdf/colour/inks.h"
#include "pdf/colour/separation.h"
#include "pdf/model/format_number.h"
#include "scene/model/node.h"
#include "scene/model/scene.h"

namespace velo {

namespace {

// "[r,g,b]" of the colour in display RGB, each byte over 255.
std::string display_rgb_json(const colr::ColorSpec& spec) {
  // The converter is shared, so its mutex is held for the conversion alone and the text is built
  // after it is let go. A byte of 51 is written as 0.2.
  std::uint32_t rgba = 0;
  {
    std::lock_guard<std::mutex> lock(colour_converter_mutex());
    colour_converter().convert(spec, &rgba);
  }
  return "[" + pdfc::format_number(colr::rgba_r(rgba) / 255.0) + "," + pdfc::format_number(colr::rgba_g(rgba) / 255.0) +
         "," + pdfc::format_number(colr::rgba_b(rgba) / 255.0) + "]";
}

const char* bool_text(bool b) { return b ? "true" : "false"; }

}  // namespace

// The number indexes the table directly, so the order of the names has to follow the numeric
// values of the family enum the callers cast from. Anything outside 0 to 7 gives "Unknown" rather
// than a read past the table.
std::string color_space_name(int family) {
  static const char* const kNames[] = {"DeviceGray", "DeviceRGB", "DeviceCMYK", "ICCBased",
                                       "Lab",        "Separation", "DeviceN",   "Indexed"};
  return family >= 0 && family <= 7 ? kNames[family] : "Unknown";
}

namespace {

std::string inks_json(const std::vector<pdfm::CensusInk>& inks) {
  std::string out = "[";
  for (const pdfm::CensusInk& ink : inks) {
    // The text starts as "[", so a length above 1 means an entry is already there and a comma is
    // due.
    if (out.size() > 1) out += ",";
    out += "{\"name\":";
    json_append_quoted(ink.name, out);
    out += std::string(",\"process\":") + bool_text(ink.process) + ",\"minted\":" + bool_text(ink.minted) +
           ",\"deviceN\":" + bool_text(ink.device_n) + ",\"space\":";
    json_append_quoted(color_space_name(static_cast<int>(ink.family)), out);
    // The swatch is the ink's own components read in its family, with no tint function run;
    // hasTint only reports that there is one.
    colr::ColorSpec alternate;
    alternate.family = ink.family;
    alternate.comps = ink.comps;
    out += std::string(",\"hasTint\":") + bool_text(ink.has_tint) + ",\"rgb\":" + display_rgb_json(alternate) + "}";
  }
  return out + "]";
}

}  // namespace

// Does the whole walk in one hold of the document mutex. The inks are gathered into a local list,
// so the JSON, which takes the converter's mutex, is built after the document is let go.
std::string Document::documentInksJSON() {
  if (!pdfDoc || !documentMutex) return "[]";
  std::vector<pdfm::CensusInk> inks;
  try {
    std::lock_guard lock(*documentMutex);
    for (const pdfm::DocInk& ink : pdfm::document_inks(*pdfDoc, nullptr)) inks.push_back(pdfm::census_ink(ink));
    pdfDoc->end_walk_reads();
  } catch (const std::exception&) {
    return "[]";
  }
  return inks_json(inks);
}

// Gives nullopt only when stopped. Generation stays -1 unless a census ran to its end, and then
// tells which edit state the list belongs to. A census that throws counts as ended: it yields "[]"
// with a generation, not another round.
std::optional<std::string> Document::documentInksJSONLettingLockersIn(const std::atomic<bool>& stop,
                                                                     std::int64_t* generation) {
  if (generation) *generation = -1;
  if (!pdfDoc || !documentMutex) return std::string("[]");
  // From the ask, the lock's wait included: what the swatches wait for.
  const std::int64_t began = velo::perf_begin();
  documentMutex->lock();
  // Adopts the mutex locked on the line above rather than locking it again; the guard then
  // releases it on every return.
  std::unique_lock<std::mutex> lock(*documentMutex, std::adopt_lock);
  for (;;) {
    // Asked again at the top of each round, as is the document itself: both can change during the
    // wait for the lock or while it was let go inside the walk.
    if (stop.load()) return std::nullopt;
    if (!pdfDoc) return std::string("[]");
    // Read before the walk, under the lock, so that the number returned is never newer than what
    // the walk saw.
    const std::uint64_t edits = pdfDoc->edit_generation();
    bool overtaken = false;
    // Never held throughout (a quarter of a second at 20,000 pages when nothing is known yet); the
    // census reads resources and objects, no page's parsed content, so only an edit starts it over.
    std::function<bool()> aside = steppingAsidePoint(link, *documentMutex, lock, overtaken, kNoParsedContent);
    // Stop is looked at first, so a stopped walk ends without letting the lock go and waiting to
    // get it back.
    const std::function<bool()> step_aside = [&stop, aside = std::move(aside)] { return !stop.load() && aside(); };
    std::vector<pdfm::CensusInk> inks;
    bool whole = true;
    // Another census stepped aside is using the kept records: this one reads without them.
    std::unique_ptr<pdfm::InkCensusCache> own;
    if (!inkCensus_) inkCensus_ = std::make_unique<pdfm::InkCensusCache>();
    pdfm::InkCensusCache* cache = inkCensus_.get();
    // The flag is read and written under the document mutex, but stays set while a census steps
    // aside. That is how a second census, let in meanwhile, sees that the kept records are taken.
    if (inkCensusInUse_) {
      own = std::make_unique<pdfm::InkCensusCache>();
      cache = own.get();
    } else {
      inkCensusInUse_ = true;
    }
    try {
      whole = cache->census(*pdfDoc, inks, step_aside);
    } catch (const std::exception&) {
      // What was gathered before the throw is dropped, and whole is still true, so the loop ends
      // with an empty list instead of trying the same failure for ever.
      inks.clear();
    }
    // Only the round that set the flag clears it; one with records of its own would otherwise
    // clear the flag of the census still using the kept ones. It comes before the returns and the
    // continue below, so that no way out leaves it set.
    if (!own) inkCensusInUse_ = false;
    // The pages were read through the walk reader: it goes with the walk.
    if (pdfDoc) pdfDoc->end_walk_reads();
    velo::trim_heaps_aside();
    if (stop.load()) return std::nullopt;
    if (!whole || overtaken) continue;
    // Masking off the top bit keeps the result from being negative, so it can't be taken for the
    // -1 that means no answer.
    if (generation) *generation = std::int64_t(edits & std::uint64_t(std::numeric_limits<std::int64_t>::max()));
    velo::perf_end(began, "ink census", nullptr);
    // The document mutex is still held here while the converter's is taken for each ink. Code
    // holding the converter's mutex must therefore not wait for the document's.
    return inks_json(inks);
  }
}

// Runs the same rounds as the ink census but keeps no records between them, so a round that is
// overtaken starts from nothing. An undetermined mode and a failure both give an empty string;
// nullopt means stopped.
std::optional<std::string> Document::documentColorModelLettingLockersIn(const std::atomic<bool>& stop,
                                                                      std::int64_t* generation) {
  if (generation) *generation = -1;
  if (!pdfDoc || !documentMutex) return std::string();
  const std::int64_t began = velo::perf_begin();
  documentMutex->lock();
  std::unique_lock<std::mutex> lock(*documentMutex, std::adopt_lock);
  for (;;) {
    if (stop.load()) return std::nullopt;
    if (!pdfDoc) return std::string();
    const std::uint64_t edits = pdfDoc->edit_generation();
    bool overtaken = false;
    // The content it parses is read at once, before the lock is let go again: a trim meanwhile
    // takes nothing it uses.
    std::function<bool()> aside = steppingAsidePoint(link, *documentMutex, lock, overtaken, kNoParsedContent);
    const std::function<bool()> step_aside = [&stop, aside = std::move(aside)] { return !stop.load() && aside(); };
    bool stopped = false;
    int mode = pdfm::kColourModeUndetermined;
    try {
      mode = pdfm::document_colour_mode(*pdfDoc, nullptr, step_aside, &stopped);
    } catch (const std::exception&) {
      mode = pdfm::kColourModeUndetermined;
    }
    if (pdfDoc) pdfDoc->end_walk_reads();
    if (stop.load()) return std::nullopt;
    // A mode from a walk that was cut short, or that an edit overtook, is thrown away and worked
    // out again.
    if (stopped || overtaken) continue;
    if (generation) *generation = std::int64_t(edits & std::uint64_t(std::numeric_limits<std::int64_t>::max()));
    velo::perf_end(began, "colour model", nullptr);
    return std::string(mode == pdfm::kColourModeRgb ? "rgb" : mode == pdfm::kColourModeCmyk ? "cmyk" : "");
  }
}

// Counts only what the kept records report: 0 before the first census, and without the reads of a
// census that used records of its own.
std::int64_t Document::inkPagesRead() {
  if (!documentMutex) return 0;
  std::lock_guard lock(*documentMutex);
  return inkCensus_ ? inkCensus_->pages_read() : 0;
}

std::int64_t Document::inkSpacesRead() {
  if (!documentMutex) return 0;
  std::lock_guard lock(*documentMutex);
  return inkCensus_ ? inkCensus_->spaces_read() : 0;
}

std::int64_t Document::inkObjectsRead() {
  if (!documentMutex) return 0;
  std::lock_guard lock(*documentMutex);
  return inkCensus_ ? inkCensus_->objects_read() : 0;
}

std::size_t Document::inkCensusBytes() {
  if (!documentMutex) return 0;
  std::lock_guard lock(*documentMutex);
  return inkCensus_ ? inkCensus_->bytes() : 0;
}

std::string Document::separationsJSON() {
  if (!pdfDoc || !documentMutex) return "[]";
  std::vector<pdfm::SeparationEntry> entries;
  std::vector<pdfm::SpotInk> spots;
  try {
    std::lock_guard lock(*documentMutex);
    // Both lists come from one hold of the lock, because the entries' indices are used below to
    // look into the spot list.
    entries = pdfm::separations(*pdfDoc);
    spots = pdfm::spot_inks(*pdfDoc);
  } catch (const std::exception&) {
    return "[]";
  }
  std::string out = "[";
  for (const pdfm::SeparationEntry& e : entries) {
    colr::ColorSpec shown;
    // Indices 0 to 3 are the process inks, shown at full strength: index 1 becomes 0,1,0,0. Spots
    // follow from 4, so index 5 is spots[1], shown at tint 1 through its alternate space. An index
    // that fits neither is shown as gray 0.
    if (e.index >= 0 && e.index < 4) {
      shown.family = colr::SpecFamily::Cmyk;
      shown.comps.assign(4, 0.0);
      shown.comps[std::size_t(e.index)] = 1;
    } else if (e.index >= 4 && std::size_t(e.index - 4) < spots.size()) {
      const pdfm::SpotInk& ink = spots[std::size_t(e.index - 4)];
      shown.family = colr::SpecFamily::Separation;
      shown.comps = {1};
      shown.colorants = {ink.name};
      shown.base = std::make_shared<colr::ColorSpec>(ink.alternate);
      shown.tint = ink.tint;
    } else {
      shown.family = colr::SpecFamily::Gray;
      shown.comps = {0};
    }
    if (out.size() > 1) out += ",";
    out += "{\"index\":" + std::to_string(e.index) + ",\"name\":";
    json_append_quoted(e.name, out);
    out += std::string(",\"spot\":") + bool_text(e.spot) + ",\"rgb\":" + display_rgb_json(shown) + "}";
  }
  return out + "]";
}

// Hands back the attributes' text as written. An absent fill and one of "none" come out alike, as
// unset, and an object with none of the three values gives nullopt.
std::optional<SelectionPaint> Document::selectionPaint() {
  if (selectedElementId.empty() || !ensureScene()) return std::nullopt;
  const svgscene::Node* n = find_node_by_oid(scene->root, selectedElementId);
  if (!n) return std::nullopt;
  SelectionPaint paint;
  const svgscene::Attr* fill = svgscene::find_attr(*n, "fill");
  if (fill && fill->value != "none") paint.fill = fill->value;
  const svgscene::Attr* stroke = svgscene::find_attr(*n, "stroke");
  if (stroke && stroke->value != "none") paint.stroke = stroke->value;
  if (const svgscene::Attr* opacity = svgscene::find_attr(*n, "opacity")) {
    // Read as atof would: the leading number, 0 for other text; the C locale is the program's.
    const double v = std::atof(opacity->value.c_str());
    // Text such as "inf" or "nan" is dropped, but finite values aren't clamped: "1.5" goes out as
    // 1.5.
    if (std::isfinite(v)) paint.opacity = v;
  }
  if (!paint.fill && !paint.stroke && !paint.opacity) return std::nullopt;
  return paint;
}

// A single ink of 0 or more wins over the list. An empty list still leaves the preview on, with no
// ink visible; only a missing list together with a negative single turns it off.
void Document::setSeparationPreview(const std::optional<std::vector<std::int32_t>>& inks, std::int64_t single) {
  if (!pdfDoc || !documentMutex) return;
  std::lock_guard lock(*documentMutex);
  // The kept pictures are keyed by page and zoom step, not by inks, so they would show the former
  // choice if they outlived this call.
  separationImages.clear();
  separationImageOrder.clear();
  if (single >= 0) {
    separationPreview = true;
    separationInk = static_cast<std::int32_t>(std::min<std::int64_t>(single, INT32_MAX));
    separationInks.clear();
  } else if (inks) {
    separationPreview = true;
    separationInk = -1;
    separationInks = *inks;
  } else {
    separationPreview = false;
    separationInk = -1;
    separationInks.clear();
  }
}

bool render_separation_preview(pdfm::Doc& doc, std::int32_t page, double scale, std::int64_t single,
                               const std::vector<std::int32_t>& visible, std::string* rgba, std::int32_t* width,
                               std::int32_t* height) {
  // Written as a negated comparison so that a NaN scale is refused along with zero and negative
  // ones.
  if (!(scale > 0) || !rgba || !width || !height) return false;
  if (single >= 0) {
    if (single > INT32_MAX) return false;
    const std::vector<std::int32_t> one{static_cast<std::int32_t>(single)};
    const pdfm::SeparationRender r = pdfm::render_separation_plates(doc, page, float(scale), &one);
    if (r.plates.size() != 1 || r.plates[0].width < 1 || r.plates[0].height < 1) return false;
    const pdfm::SeparationPlate& plate = r.plates[0];
    const std::size_t n = std::size_t(plate.width) * std::size_t(plate.height);
    if (plate.coverage.size() < n) return false;
    // Filling with 0xff sets the alpha bytes for good; the loop then writes only the three colour
    // bytes of each pixel.
    rgba->assign(n * 4, '\xff');
    for (std::size_t i = 0; i < n; ++i) {
      // Coverage is turned into a grey level where more ink is darker: 0 gives 255, 64 gives 191
      // and 255 gives 0.
      const char level = static_cast<char>(255 - plate.coverage[i]);
      (*rgba)[i * 4] = (*rgba)[i * 4 + 1] = (*rgba)[i * 4 + 2] = level;
    }
    *width = plate.width;
    *height = plate.height;
    return true;
  }
  // Four process inks come before the spots, so a document with two spots has valid indices 0 to
  // 5.
  const std::size_t total = pdfm::spot_inks(doc).size() + 4;
  // The set drops repeats and the test drops indices out of range, so a size equal to the total
  // proves that every ink is visible.
  std::set<std::int32_t> kept;
  for (std::int32_t i : visible)
    if (i >= 0 && std::size_t(i) < total) kept.insert(i);
  pdfm::SeparationRender r;
  if (kept.size() == total) {
    r = pdfm::render_separation_plates(doc, page, float(scale), nullptr);
  } else if (!kept.empty()) {
    const std::vector<std::int32_t> list(kept.begin(), kept.end());
    r = pdfm::render_separation_plates(doc, page, float(scale), &list);
  } else {
    // With nothing visible no plate is rendered, yet the ink list is still filled in for the
    // composing below.
    r.inks = pdfm::spot_inks(doc);
  }
  std::int32_t w = 0, h = 0;
  if (!r.plates.empty()) {
    w = r.plates[0].width;
    h = r.plates[0].height;
  } else if (page >= 0 && std::size_t(page) < doc.model.pages.size()) {
    // Without a plate to measure, the size comes from the page: 612 wide at scale 0.5 gives 306
    // pixels.
    w = static_cast<std::int32_t>(std::lround(doc.page(page).width * scale));
    h = static_cast<std::int32_t>(std::lround(doc.page(page).height * scale));
  }
  if (w < 1 || h < 1) return false;
  static const char* const kProcess[] = {"Cyan", "Magenta", "Yellow", "Black"};
  // Process inks left out of the render get a plate of zero coverage, so the composing has all
  // four and the hidden ones add nothing. They go at the end, so plates are found by their index
  // field and not by their place.
  for (std::int32_t p = 0; p < 4; ++p) {
    const bool has = std::any_of(r.plates.begin(), r.plates.end(),
                                 [p](const pdfm::SeparationPlate& plate) { return plate.index == p; });
    if (has) continue;
    pdfm::SeparationPlate empty;
    empty.index = p;
    empty.name = kProcess[p];
    empty.width = w;
    empty.height = h;
    empty.coverage.assign(std::size_t(w) * std::size_t(h), 0);
    r.plates.push_back(std::move(empty));
  }
  return r.compose_preview(rgba, width, height);
}

// The page is a position in the layout; the record number for the render and the cache key comes
// from its placement. Returns null when the preview is off, the position is out of range or the
// render fails, and a failure isn't kept, so the next call tries again.
gfx::ImagePtr Document::separationPreviewImage(std::int64_t page, double scale) {
  if (!pdfDoc || !documentMutex || !separationPreview) return nullptr;
  if (page < 0 || std::uint64_t(page) >= pagePlacements.size()) return nullptr;
  const pdfp::PagePlacement placement = pagePlacements[std::size_t(page)];
  if (!(scale > 0)) scale = 1;
  scale = std::clamp(scale, 0.25, 8.0);
  const int step = zoom_step(scale);
  std::lock_guard lock(*documentMutex);
  const PageImageKey key{placement.page, step};
  if (const auto it = separationImages.find(key); it != separationImages.end()) return it->second;
  // Rendered at the step's own scale, two to the power of the step, rather than the one asked for,
  // since every scale that falls in the step shares this picture.
  double render = std::clamp(std::ldexp(1.0, step), 0.25, 8.0);
  const double side = std::max(placement.width, placement.height);
  // Caps the longer side at 4096 pixels: a side of 1000 at scale 8 would be 8000, so the scale
  // drops to 4.096.
  if (side > 0 && side * render > 4096) render = 4096 / side;
  std::string rgba;
  std::int32_t w = 0, h = 0;
  gfx::ImagePtr image;
  try {
    if (!render_separation_preview(*pdfDoc, placement.page, render, separationInk, separationInks, &rgba, &w, &h))
      return nullptr;
    image = gfx::Image::from_rgba(w, h, reinterpret_cast<const std::uint8_t*>(rgba.data()), std::size_t(w) * 4);
  } catch (const std::exception&) {
    return nullptr;
  }
  if (!image) return nullptr;
  separationImages[key] = image;
  separationImageOrder.push_back(key);
  // The oldest made goes first, and a hit above doesn't renew its place. The map and the queue
  // change together; a key is queued once, because it is added only after the lookup missed under
  // this same lock.
  if (separationImageOrder.size() > 16) {
    separationImages.erase(separationImageOrder.front());
    separationImageOrder.pop_front();
  }
  return image;
}

}  // namespace velo
