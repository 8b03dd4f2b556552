// Pages as pixels outside the scene: PNG pages at a resolution, cached page rasters for the
// canvas, and thumbnails (as pixels or PNG) recorded under the document mutex but drawn without it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

#include "document/document.h"
#include "document/lock_witness.h"
#include "document/png_resolution.h"
#include "foundation/perf_trace.h"
#include "projection/layout.h"
#include "pdf/interp/interp.h"
#include "platform/gfx/picture.h"
#include "platform/gfx/surface.h"

namespace velo {
namespace {

constexpr long kMaxPngSide = 20000;

// The page at a position and its drawable size, read with the mutex held by a worker: an edit
// lays the pages out again under it, but in a hold of its own after the edit's, so the size is
// read from the page itself, not from a placement that may not have followed yet.
bool page_to_draw(const Document& doc, std::int64_t position, int* page, double* width, double* height) {
  if (!doc.pdfDoc || position < 0 || std::uint64_t(position) >= doc.pagePlacements.size()) return false;
  const int record = doc.pagePlacements[std::size_t(position)].page;
  if (record < 0 || std::size_t(record) >= doc.pdfDoc->model.pages.size()) return false;
  const pdfm::PageRec& rec = doc.pdfDoc->page(record);
  if (rec.tombstone) return false;
  std::tie(*width, *height) = pdfp::page_display_size(rec);
  *page = record;
  return *width > 0 && *height > 0;
}

// A page's raster draws a hairline a pixel wide, and a thumbnail drawn itself a third of one (as
// in a page drawn three times larger and reduced): a raster two to four times the
// thumbnail's size shows its lines as light, where one eight times it (the window's at reading
// size, beside the pane's medium size) makes a figure's lines faint and one at its size heavy.
constexpr double kLeastReduction = 2;
constexpr double kMostReduction = 4;

// A raster reduced shows a text note's icon at its size on the page, where a thumbnail drawn
// itself makes it larger (min_note_px): a page with notes, or with more annotations than are
// worth looking through, is drawn for its thumbnail.
constexpr int kMostAnnotationsLookedAt = 256;

bool from_raster(const pdfm::Doc& doc, int page) {
  try {
    if (!doc.minted_annotation_records(page).empty()) return false;
    const pdfm::PageRec& rec = doc.page(page);
    QPDFObjectHandle annots = pdfm::page_annots_array(rec);
    if (!annots.isArray()) return true;
    const int n = annots.getArrayNItems();
    if (n > kMostAnnotationsLookedAt) return false;
    for (int i = 0; i < n; ++i) {
      QPDFObjectHandle annot = annots.getArrayItem(i);
      if (annot.isDictionary() && annot.getKey("/Subtype").isNameAndEquals("/Text") &&
          !pdfm::annotation_removed(rec, annot))
        return false;
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The raster averaged over the area of each pixel of a w x h picture of it, no larger than it:
// a reduction by a power of two then a bilinear filter moves and thickens small text, where an
// average over the area is what a page drawn at the small size shows.
std::unique_ptr<gfx::RasterSurface> reduced(const gfx::Image& raster, int w, int h) {
  const int rw = raster.draw_width(), rh = raster.draw_height();
  if (raster.is_alpha_only() || w < 1 || h < 1 || rw < w || rh < h) return nullptr;
  const int channels = raster.is_grey() ? 1 : 4;
  const std::uint8_t* pixels = raster.draw_pixels();
  const std::size_t stride = std::size_t(raster.draw_stride());
  const double sx = double(rw) / w, sy = double(rh) / h;
  // Each source column's share of the one or two picture columns it falls in.
  struct Share {
    int column;
    float first, second;  // of `column`, and of the next one
  };
  std::vector<Share> shares;
  shares.resize(std::size_t(rw));
  for (int x = 0; x < rw; ++x) {
    const int column = std::min(w - 1, int(x / sx));
    const double edge = (column + 1) * sx;  // where the next picture column starts
    const double part = std::clamp(edge - x, 0.0, 1.0);
    shares[std::size_t(x)] = {column, float(part), float(1 - part)};
  }
  // Source rows summed into the picture's line they fall in and the next (a row spans two at
  // most), a line written out once no row falls in it any more.
  const std::size_t line_floats = std::size_t(w) * 4;
  std::vector<float> row(line_floats), current(line_floats, 0.0f), next(line_floats, 0.0f);
  std::vector<std::uint8_t> bgra(line_floats * std::size_t(h));
  const float area = float(sx * sy);
  int at = 0;  // the line `current` sums
  const auto write_out = [&] {
    std::uint8_t* out = &bgra[std::size_t(at) * line_floats];
    for (std::size_t i = 0; i < line_floats; ++i) out[i] = std::uint8_t(std::clamp(std::lround(current[i] / area), 0L, 255L));
    current.swap(next);
    std::fill(next.begin(), next.end(), 0.0f);
    ++at;
  };
  for (int y = 0; y < rh; ++y) {
    std::fill(row.begin(), row.end(), 0.0f);
    const std::uint8_t* in = pixels + std::size_t(y) * stride;
    for (int x = 0; x < rw; ++x) {
      const Share& s = shares[std::size_t(x)];
      float* to = &row[std::size_t(s.column) * 4];
      for (int c = 0; c < 4; ++c) {
        const float v = channels == 1 ? (c == 3 ? 255.0f : float(in[x])) : float(in[std::size_t(x) * 4 + std::size_t(c)]);
        to[c] += v * s.first;
        if (s.second > 0 && s.column + 1 < w) to[4 + c] += v * s.second;
      }
    }
    const int line = std::min(h - 1, int(y / sy));
    while (at < line) write_out();
    const float part = float(std::clamp((line + 1) * sy - y, 0.0, 1.0));
    for (std::size_t i = 0; i < line_floats; ++i) current[i] += row[i] * part;
    if (part < 1 && line + 1 < h)
      for (std::size_t i = 0; i < line_floats; ++i) next[i] += row[i] * (1 - part);
  }
  while (at < h) write_out();
  const gfx::ImagePtr image = gfx::Image::adopt_premul_bgra(w, h, std::move(bgra));
  auto surface = gfx::RasterSurface::make_white(w, h);
  if (!image || !surface) return nullptr;
  surface->canvas().draw_image(image, 0, 0, gfx::Sampling::Nearest);
  return surface;
}

std::optional<std::string> encode(gfx::RasterSurface& surface, gfx::PngEffort effort = gfx::PngEffort::Small) {
  std::string png;
  if (!gfx::encode_png(surface, &png, nullptr, effort) || png.empty()) return std::nullopt;
  return png;
}

}  // namespace

std::unique_ptr<gfx::RasterSurface> Document::renderPageRaster(std::int64_t position, double dpi) {
  if (!(dpi > 0)) return nullptr;
  const double scale = dpi / 72;
  // An export draws on a worker: a waiting locker (the window's thread) is let in between the
  // page's operators. When it edited the document the page is drawn again from the new state (its
  // size read again too), so the pixels are of one state; after a few such tries the last draw
  // keeps the mutex throughout.
  constexpr int kAttempts = 4;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const bool last = attempt + 1 == kAttempts;
    static constexpr LockSite kStepping{"export page", true}, kWhole{"export page (held)", false};
    const LockSiteScope site(last ? kWhole : kStepping);
    std::unique_lock<std::mutex> lock = documentMutex->hold_behind_window();
    int page = -1;
    double width = 0, height = 0;
    if (!page_to_draw(*this, position, &page, &width, &height)) return nullptr;
    const double fw = std::round(width * scale), fh = std::round(height * scale);
    if (!(fw >= 1 && fw <= kMaxPngSide && fh >= 1 && fh <= kMaxPngSide)) return nullptr;
    pdfi::RenderOptions options;
    options.scale = float(scale);
    options.draw_annotations = true;
    options.transient_content = true;  // drawn once: parsing it for keeps would only be trimmed
    bool overtaken = false;
    if (!last && link) {
      options.safe_point = steppingAsidePoint(link, *documentMutex, lock, overtaken, page);
      options.let_go = lettingGoPoint(link, lock, overtaken, page);
    }
    // A large page's pixels take long to fill white: made with the document let go but last.
    std::unique_ptr<gfx::RasterSurface> surface;
    const auto make = [&] { surface = gfx::RasterSurface::make_white(int(fw), int(fh)); };
    if (!options.let_go) make();
    else if (!options.let_go(make)) continue;
    if (!surface) return nullptr;
    if (!last && link && !readPageLettingGo(link, pdfDoc.get(), page, lock, options.safe_point)) continue;
    pdfi::draw_page(*pdfDoc, page, &surface->canvas(), &options, nullptr);
    trimParsedPages();
    if (!overtaken) return surface;
  }
  return nullptr;
}

std::optional<std::string> Document::renderPagePNG(std::int64_t position, double dpi) {
  const std::unique_ptr<gfx::RasterSurface> surface = renderPageRaster(position, dpi);
  if (!surface) return std::nullopt;
  std::optional<std::string> png = encode(*surface);
  if (!png) return std::nullopt;
  return set_png_resolution(*png, dpi);
}

gfx::ImagePtr Document::pageImage(std::int64_t position, double scale) {
  // Called on the document's own thread, which alone replaces the placements: read without the
  // document mutex, so a raster already made is not held up by a background job.
  if (position < 0 || std::uint64_t(position) >= pagePlacements.size()) return nullptr;
  return recordPagePicture(link, documentMutex, pageImages, pagePlacements[std::size_t(position)].page, scale, nullptr,
                           false);
}

gfx::ImagePtr Document::readyPageImage(std::int64_t position, double scale, bool* exact) {
  if (exact) *exact = false;
  if (!pageImages || position < 0 || std::uint64_t(position) >= pagePlacements.size()) return nullptr;
  return pageImages->try_find(pagePlacements[std::size_t(position)].page, scale, exact);
}

std::unique_ptr<gfx::RasterSurface> Document::renderThumbnailRaster(std::int64_t position, std::int64_t size,
                                                                    const std::atomic<bool>* give_up) {
  // Shown in the pages pane: a report's walk lets it in between its steps.
  const ScreenDrawScope for_the_screen;
  // Asked to give up (the window waits for the worker to go idle): nothing more is drawn, waited
  // for or handed out.
  const auto given_up = [give_up] { return give_up && give_up->load(std::memory_order_acquire); };
  size = std::clamp<std::int64_t>(size, 16, 512);
  // A waiting locker is let in between the page's operators; when it edited the document the
  // recording is stale and made again, a few times at most, so the pane is not left blank.
  constexpr int kAttempts = 3;
  bool waited = false, use_raster = true;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (given_up()) return nullptr;
    int w = 0, h = 0;
    std::unique_ptr<gfx::RasterSurface> drawn;
    bool overtaken = false;
    // The page's raster, kept or being drawn, reduced: the page shown in the window is then not
    // interpreted twice, its pictures decoded twice over. A raster being drawn is waited for
    // first in any case, so that the two draws of the page do not hold their memory at once.
    gfx::ImagePtr raster;
    std::optional<PageImageKey> drawing;
    std::uint64_t generation = 0;
    {
      // Set before the lock is asked for and cleared after it is released, also when recording
      // throws: the canvas skips materializing while it is set, so it never waits on the mutex.
      struct Busy {
        std::atomic<bool>& flag;
        explicit Busy(std::atomic<bool>& f) : flag(f) { flag.store(true, std::memory_order_release); }
        ~Busy() { flag.store(false, std::memory_order_release); }
      } busy(thumbnailBusy);
      static constexpr LockSite kThumbnail{"thumbnail", true};
      const LockSiteScope site(kThumbnail);
      std::unique_lock<std::mutex> lock = documentMutex->hold_behind_window();
      if (!link || link->doc != pdfDoc.get()) return nullptr;
      int page = -1;
      double width = 0, height = 0;
      if (!page_to_draw(*this, position, &page, &width, &height)) return nullptr;
      const double scale = double(size) / std::max(width, height);
      w = int(std::max(1L, std::lround(width * scale)));
      h = int(std::max(1L, std::lround(height * scale)));
      if (use_raster && pageImages && from_raster(*pdfDoc, page))
        raster = pageImages->find_covering(page, w, h, kLeastReduction, kMostReduction, waited ? nullptr : &drawing,
                                           &generation);
      if (!raster && !drawing) {
        PerfScope timing("thumbnail: draw");
        pdfi::RenderOptions options;
        options.scale = float(scale);
        options.draw_annotations = true;
        options.min_note_px = 10;
        options.transient_content = true;
        options.reduce_detail = true;
        // Hairlines as light as in a page drawn three times larger and reduced: at a thumbnail's
        // size a pixel-wide line outweighs the text beside it.
        options.min_stroke_px = 1.0f / 3;
        options.safe_point = [given_up, step_aside = steppingAsidePoint(link, *documentMutex, lock, overtaken, page)] {
          return !given_up() && step_aside();
        };
        options.let_go = [given_up, let_go = lettingGoPoint(link, lock, overtaken, page)](
                             const std::function<void()>& work) { return !given_up() && let_go(work); };
        // Drawn straight into the thumbnail's few pixels: a recording of the whole page to play
        // back small held megabytes for a page of text (12 MB for some), and its playback
        // little time. Whoever waits for the document is let in between the operators still.
        if (readPageLettingGo(link, pdfDoc.get(), page, lock, options.safe_point)) {
          drawn = gfx::RasterSurface::make_white(w, h);
          if (!drawn) return nullptr;
          pdfi::draw_page(*pdfDoc, page, &drawn->canvas(), &options, nullptr);
        } else {
          overtaken = true;
        }
        trimParsedPages();
        std::snprintf(timing.text, sizeof timing.text, "page %lld (lock held)", static_cast<long long>(position));
      }
    }
    if (drawing && !raster) {
      waited = true;
      raster = pageImages->wait_covering(*drawing, w, h, kLeastReduction, kMostReduction, generation, give_up);
      if (!raster) continue;  // none that serves, or an edit came: drawn here
    }
    if (given_up()) return nullptr;  // a draw its safe points ended is no thumbnail
    if (raster) {
      PerfScope timing("thumbnail: from the page's raster");
      if (auto surface = reduced(*raster, w, h)) return surface;
      use_raster = false;
      continue;
    }
    if (overtaken) continue;
    return drawn;
  }
  return nullptr;
}

std::uint64_t Document::pageShowStamp(std::int64_t position) { return pageShown(position).stamp; }

Document::PageShown Document::pageShown(std::int64_t position) {
  PageShown shown;
  if (!documentMutex) return shown;
  const ScreenDrawScope for_the_screen;
  static constexpr LockSite kStamp{"thumbnail: page stamp", true};
  const LockSiteScope site(kStamp);
  std::unique_lock<std::mutex> lock = documentMutex->hold_behind_window();
  if (!link || link->doc != pdfDoc.get()) return shown;
  int page = -1;
  double width = 0, height = 0;
  if (!page_to_draw(*this, position, &page, &width, &height)) return shown;
  const pdfm::PageRec& rec = pdfDoc->page(page);
  shown.record = page;
  shown.stamp = rec.change_stamp;
  shown.edits = pdfDoc->edit_generation();
  shown.rotation = rec.rotation;
  return shown;
}

std::optional<std::string> Document::pageThumbnail(std::int64_t position, std::int64_t size) {
  const std::unique_ptr<gfx::RasterSurface> surface = renderThumbnailRaster(position, size);
  if (!surface) return std::nullopt;
  // Thumbnails are decoded as soon as they arrive and never kept: deflated for speed.
  return encode(*surface, gfx::PngEffort::Quick);
}

void Document::wakeThumbnailWaits() {
  if (!pageImages) return;
  // Under the rasters' mutex: a waiter between its look at give_up and its sleep is not missed.
  std::lock_guard<std::mutex> lock(pageImages->mutex);
  pageImages->landed.notify_all();
}

gfx::ImagePtr Document::pageThumbnailImage(std::int64_t position, std::int64_t size, const std::atomic<bool>* give_up) {
  const std::unique_ptr<gfx::RasterSurface> surface = renderThumbnailRaster(position, size, give_up);
  if (!surface) return nullptr;
  // An opaque page is its own straight colour; a translucent one takes the straight bytes a PNG
  // would carry, so both hand-overs show the same pixels.
  if (gfx::ImagePtr image = gfx::Image::from_premul_bgra(surface->width(), surface->height(), surface->pixels(),
                                                          std::size_t(surface->stride()));
      image && image->is_opaque())
    return image;
  return gfx::Image::adopt_rgba(surface->width(), surface->height(), surface->read_rgba());
}

}  // namespace velo
