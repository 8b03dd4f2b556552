// The page-picture cache: one gfx::Picture per page, recorded in layout units from the
// document's scene through svgscene::SceneRenderer and replayed at any zoom. A page is recorded
// again when the model generation moved, or on every zoom change when it holds advanced text
// or placed graphics and baked images (drawn for one raster scale, they would be stretched
// onto another).
// At most 32 pictures stay, the least recently drawn going first; drawn aside (below), a page
// whose picture went keeps its rasters, and is drawn again only for what they do not show (a frame
// of more pages than that, Organize's grid, settles on them). Drawn aside, what the window and the
// drawing thread keep for pages out of view (copies, renderers, pictures, rasters) stays within
// one byte budget together (kDrawingBytes). Process-wide (one scene at a time: the current
// window's); it reaches the document only through its seams.
//
// With `picture_landed` set (the window), a page is not recorded on the calling thread: a copy of
// what the page draws from (the scene without the other pages' groups) is taken and recorded on
// one drawing thread, and the page shows its last picture meanwhile, or nothing (the caller draws
// the page's raster). A picture lands only while the scene and the model generation are still
// the ones it was drawn from; then `picture_landed` is called on the user-interface thread (to
// repaint). A picture asked of a page the view has since left (by more than its height) and the
// last two frames did not draw is not drawn after all, nor its copy kept waiting; the page is asked
// again should it show. A change of scene or a reset stops what was asked and waits for nothing; a
// projection of the same document keeps the pages' last pictures up until their new ones land,
// and pages spliced into the scene in place leave every page's picture as it is.
// There the calling thread never replays a picture either: the drawing thread also draws it into
// a raster at the zoom shown (the whole page, or the part in view and a margin round it with the
// whole page smaller beneath, so that a high zoom stays within memory), and a frame only puts
// rasters on the screen: pixel for pixel when one is of the zoom and place asked, else the last
// ones scaled while that one is drawn.
// Without it (tools, tests), pages are recorded at once, as they are asked.
// User-interface thread only, but for the drawing thread's own state.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gfx/canvas.h"
#include "platform/gfx/picture.h"

namespace svgscene {
class Scene;
class SceneRenderer;
}  // namespace svgscene

namespace veloui {

// A page's turn in degrees clockwise (0, 90, 180 or 270; -1 unknown) and the box of its own space
// it shows (x0, y0, x1, y1, y up).
struct PageShown {
  std::int32_t turn = -1;
  std::array<double, 4> box{};
  bool operator==(const PageShown&) const = default;
};

using SceneNodeMap = std::unordered_map<std::uint64_t, std::string>;

struct SceneProviderSeams {
  std::function<svgscene::Scene*()> current_scene;
  std::function<const SceneNodeMap*()> node_map;
  std::function<bool(double x, double y, double width, double height)> project_visible;
  std::function<std::int64_t()> generation;
  std::function<std::vector<std::array<double, 4>>()> page_rects;
  // The key of each page's group in the scene (its data-pdf-page), in page order: after a move
  // the page shown at a place is not the record of that number. Without it, "p" and the page.
  std::function<std::vector<std::string>()> page_groups;
  // One page's rectangle and group key, asked as the page is drawn; given, the two above are
  // not asked (a long document's every page is not made for one page drawn).
  std::function<bool(int page, std::array<double, 4>* rect, std::string* group)> page_entry;
  // Moves whenever the page rectangles would answer otherwise (a change of layout alone too);
  // without it the generation stands in.
  std::function<std::int64_t()> layout_generation;
  // Whether the page (as page_entry numbers it) is still on its way into the scene, which then
  // holds its placeholder: the page is drawn from its raster meanwhile.
  std::function<bool(int page)> page_coming;
  // How the page shows its own space: its turn and the box shown. Asked once a model generation
  // for a page whose rasters are kept: a raster of the page at another turn or crop stands in
  // turned and cut the same way until the page's new one lands.
  std::function<bool(int page, PageShown* out)> page_shown;
  std::function<bool()> busy;
  std::function<void()> retry_later;
  std::function<bool(svgscene::Scene*)> scene_alive;
  std::function<void()> picture_landed;
};
SceneProviderSeams& scene_provider_seams();

inline constexpr std::size_t kMaxPagePictures = 32;
// Bytes the kept pictures' recordings hold together: a page of many glyph runs records to
// megabytes, and a grid of thirty such held a picture each beside the rasters it shows. Past
// it the least recently drawn go (their rasters stay), never the two drawn last.
inline constexpr std::size_t kPagePictureBytes = std::size_t{12} << 20;
inline constexpr std::size_t kPagePicturesAlwaysKept = 2;
// The byte budget above, changed for a test; gives the one before.
std::size_t set_page_picture_bytes(std::size_t bytes);

// Bytes the copies of pages' scenes kept for the drawing thread hold together, about, and the
// same again for the drawing thread's renderers over them: a grid of text-heavy pages (three or
// four megabytes a copy) kept one for each of eight. Enough for the two or three pages a view of
// pages shows; past it the copies of the pages shown longest ago go (the page asked now keeps its
// own whatever it holds) and are made again when their page is drawn anew.
inline constexpr std::size_t kPageCopyBytes = std::size_t{12} << 20;
// The byte budget above, changed for a test; gives the one before.
std::size_t set_page_copy_bytes(std::size_t bytes);

// Bytes the drawing of pages keeps together: the copies of pages' scenes wherever they are held,
// the drawing thread's renderers' caches over them (laid-out text, paths) and the pages' pictures
// with their rasters. Past it what the pages drawn longest ago hold goes, a page at a time; the
// pages the last two frames drew keep theirs whatever they hold (a grid of them may hold more).
// A held PageDown keeps it full, and what it holds comes on top of the pages being made and
// drawn at the window's peak; this much still keeps a page or so of text beyond those shown.
inline constexpr std::size_t kDrawingBytes = std::size_t{8} << 20;
// The budget above, changed for a test; gives the one before.
std::size_t set_drawing_bytes(std::size_t bytes);

// What a raster was drawn of: the page's group key, how it showed its space and its size in
// layout units. A raster of another group is of another page (moved or deleted since) and is
// never shown.
struct PageSheet {
  std::string group;
  PageShown shown;
  double width = 0, height = 0;
};

// Pixels of a page's picture: `area` in device pixels from the page's top-left pixel, for a page
// whose top-left corner falls `fx`, `fy` into that pixel, at `scale` device pixels a layout unit.
struct PageRaster {
  gfx::ImagePtr image;
  gfx::PicturePtr source;
  double scale = 0, fx = 0, fy = 0;
  gfx::IRect area;
  bool whole = false;  // the whole page
  PageSheet sheet;
};

struct PageCacheEntry {
  gfx::PicturePtr picture;
  PageRaster full;  // the whole page, at the zoom shown or smaller (beneath `part`)
  PageRaster part;  // the part in view and round it, at a zoom too large for the whole page
  std::int64_t generation = 0;
  std::int32_t bucket = 0;
  double inverse_zoom = 0;
  bool bucket_bound = false;
  bool zoom_bound = false;
  std::int64_t last_use = 0;
  // How the page showed its space as last asked, and the model generation it was asked at.
  PageShown shown;
  std::int64_t shown_generation = std::numeric_limits<std::int64_t>::min();
};

// The calling thread's processor time and its switches away, for the trace: a step longer than
// its share tells by them whether it worked past it or waited for a core.
struct ThreadClock {
  double cpu_ms = 0;
  long waits = 0, preempted = 0;  // switches away: to wait (a lock, a fault), or for another thread
};
ThreadClock thread_clock();

// Power-of-two step of a raster scale (device pixels per point), -15 .. 16.
std::int32_t zoom_bucket(double scale);

// Takes in the pictures landed so far (a frame does so too), for reports that follow a landing.
void take_page_pictures();
// Whether pictures are asked of the drawing thread, drawn or waiting to be taken in.
bool page_pictures_pending();
// One slice of the copies of the scene under way, as a turn of the event loop makes it; false
// when none is left (tests).
bool copy_page_slice();
// Makes at once the copies of the scene that are made a slice a frame (tests, canvas shots).
void finish_page_copies();
// The window thread's share of a frame for those copies (4000 microseconds; tests make it 0: one
// short step a slice). Within a frame they also end 8 ms after it began (a frame that spliced a
// page leaves them to a turn of their own).
void set_page_copy_slice(int microseconds);
// Until the drawing thread has nothing to draw nor to let go of (tests, and canvas shots that
// show the scene).
void wait_page_pictures_idle();
// Draws frames until every picture they asked for has landed (at most a few rounds; the last one
// has taken them in): for a canvas shot, which shows what the scene draws rather than the rasters
// standing in for it. Waits on the drawing thread: never in answer to the user.
void settle_page_pictures(const std::function<void()>& draw_frame);
// Drops what waits, stops the draw in progress at its next element and ends the thread (at exit).
void stop_page_pictures();
// Called on the drawing thread before each draw (tests hold a draw with it); empty for none.
void set_page_picture_draw_hook(std::function<void()> hook);

bool draw_page_picture(gfx::Canvas& canvas, int page, const gfx::Rect& destination, double zoom, double device_scale);
void sync_page_pictures(double x, double y, double width, double height);
void page_scene_renderer(svgscene::Scene* scene, const SceneNodeMap* node_map);
void detach_renderer(svgscene::Scene* scene, svgscene::SceneRenderer* renderer);
void reset_page_pictures();

// For tests and reports.
struct PagePictureStats {
  std::size_t pictures = 0;
  std::int32_t recordings = 0;
  bool has_renderer = false;
  std::int32_t recordings_aside = 0;  // of `recordings`, those drawn on the drawing thread
  std::int32_t rasters_aside = 0;     // rasters of pictures drawn on the drawing thread and taken in
  std::int32_t replays = 0;           // pictures replayed into a frame (never in the window)
  double raster_scale = 0;            // device pixels a layout unit of the last raster taken in
  std::size_t snapshots = 0;          // copies of pages' scenes kept for the drawing thread
  std::int32_t heap_trims = 0;        // heaps handed back once a new scene's first pictures landed
  std::size_t picture_bytes = 0;      // what the kept pictures' recordings hold
  std::size_t snapshot_bytes = 0;     // what those copies hold, about
  std::size_t renderers = 0;          // the drawing thread's renderers over such copies
  std::size_t renderers_apart = 0;    // of them, those over a copy no longer among those kept
  // Every copy alive wherever it is held (kept, being made, queued, drawn from, waiting to be
  // freed), what the finished ones hold, about, and the most of them of any one page.
  std::size_t copies_alive = 0;
  std::size_t copies_alive_bytes = 0;
  std::size_t most_copies_of_a_page = 0;
  std::size_t raster_bytes = 0;          // the kept rasters' pixels
  std::size_t renderer_cache_bytes = 0;  // the drawing thread's renderers' caches, as it last counted
  // What the budget of kDrawingBytes counts: the finished copies alive, the renderers' caches, the
  // pictures' recordings and the rasters.
  std::size_t drawing_bytes = 0;
  // Page groups' keys the copies have read so far, to find the page's own among the scene's.
  std::size_t group_keys_read = 0;
  // The scene's svg element's children the copies have looked at so far, for what they keep.
  std::size_t svg_children_looked_at = 0;
};
PagePictureStats page_picture_stats();
// The copies of the page's scene alive, wherever they are held.
std::size_t page_copies_alive(int page);
// The entry of a page, or null.
const PageCacheEntry* page_picture_entry(int page);

}  // namespace veloui
