/*
 * Fills the welcome card with recent files, samples and tool tiles, answers its presses and loads
 * the recent files' previews on a worker thread. welcome_show sets the content, shows and sizes
 * the card, then starts the worker, whose results return through the main-thread queue to
 * apply_preview. One Overlay, held by overlay_slot, keeps the records that presses, previews and
 * the dump look up by index. It outlives a hide and goes with welcome_destroy.
 */
#include "app/surfaces/welcome.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

#include "app/frame/frame.h"
#include "app/frame/welcome_card.h"
#include "app/shell/dump_writer.h"
#include "app/shell/start_screen.h"
#include "app/surfaces/shortcuts.h"
#include "foundation/json.h"
#include "foundation/main_thread_queue.h"
#include "foundation/translations.h"
#include "foundation/utf.h"

namespace velowinui {

namespace {

using velowin::JsonValue;

// Sizes before scaling: fit_welcome_card caps the card at the first two, and welcome_banner_pixels
// multiplies the card width and the banner height by the scale.
constexpr double kCardWidth = 700, kCardHeight = 520, kBannerHeight = 130;
constexpr int kPreviewSize = 128;

// The records behind the card, in the order of its rows. The vectors and the generation belong to
// the user-interface thread; the worker gets a copy of the paths and touches only the two atomics.
struct Overlay {
  std::vector<RecentEntry> recent;
  std::uint64_t generation = 0;
  std::thread preview_thread;
  std::atomic<bool> cancel_previews{false};
  std::atomic<bool> previews_running{false};
  std::vector<std::string> tile_groups;  // the group of each tile, for the dump
  std::vector<WelcomeCardTile> samples, tiles;

  // The worker holds raw pointers to the atomics above, so it must be joined before they go.
  // Destroying a std::thread that is still joinable would also end the program.
  ~Overlay() {
    cancel_previews = true;
    if (preview_thread.joinable()) preview_thread.join();
  }
};

// Null until the first welcome_show and again after welcome_destroy, so callers test it before
// use.
std::shared_ptr<Overlay>& overlay_slot() {
  static std::shared_ptr<Overlay> overlay;
  return overlay;
}

std::string file_name_part(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// "C:\Docs\a.pdf" gives "Docs". A bare file name, or a path whose only separator is its first
// character, gives empty text.
std::string parent_name(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/");
  if (cut == std::string::npos || cut == 0) return {};
  const std::string folder = path.substr(0, cut);
  return file_name_part(folder);
}

std::u16string folded(const std::string& text) { return velowin::lowercase(velo::utf8_decode_to_utf16(text)); }

// Written as left, top, width, height; an empty rectangle becomes four zeros wherever it lies.
JsonValue rect_json(const PixelRect& r) {
  JsonValue a = JsonValue::array();
  for (int v : {r.left, r.top, r.width(), r.height()}) a.items.emplace_back(double(r.empty() ? 0 : v));
  return a;
}

// Blocks until the worker ends, which can take as long as the thumbnail it is making.
void stop_previews(Overlay& o) {
  o.cancel_previews = true;
  if (o.preview_thread.joinable()) {
    if (o.preview_thread.get_id() == std::this_thread::get_id())
      throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    o.preview_thread.join();
  }
  // Lowered only after the join: earlier, the old worker could miss the cancel; left raised, the
  // next worker would end before its first file.
  o.cancel_previews = false;
}

struct PreviewResult {
  std::size_t index = 0;
  std::uint64_t generation = 0;
  bool ok = false;
  std::vector<std::uint32_t> pixels;
  int width = 0, height = 0, pages = 0;
};

void apply_preview(const PreviewResult& r) {
  const std::shared_ptr<Overlay> o = overlay_slot();
  // A result may have been queued before the overlay was destroyed or its list rebuilt. The same
  // index could then mean another file, so a result from an earlier generation is dropped.
  if (!o || o->generation != r.generation || r.index >= o->recent.size()) return;
  RecentEntry& entry = o->recent[r.index];
  if (r.ok && r.width > 0 && r.height > 0) {
    welcome_card_set_preview(int(r.index), r.pixels, r.width, r.height);
    entry.preview = welcome_card_has_preview(int(r.index));
  }
  // Runs after a failed thumbnail too: with a page count of 0 the line is the date alone.
  entry.details = details_line(r.pages, entry.date_text);
  welcome_card_set_details(int(r.index), entry.details);
  write_welcome_dump();
}

void start_previews(Overlay& o) {
  if (!welcome_card_exists()) return;
  stop_previews(o);
  // Raised before the return for an empty list, so that results the previous worker left in the
  // queue no longer match. Joining that worker does not take them back.
  ++o.generation;
  std::vector<std::string> paths;
  for (const RecentEntry& e : o.recent) paths.push_back(e.path);
  if (paths.empty()) return;
  const std::uint64_t generation = o.generation;
  std::atomic<bool>* cancel = &o.cancel_previews;
  std::atomic<bool>* running = &o.previews_running;
  // Set before the thread starts; otherwise welcome_previews_idle could report idle between the
  // launch and the worker's first step.
  running->store(true);
  o.preview_thread = std::thread([paths = std::move(paths), generation, cancel, running] {
    // The flag is looked at between files and again after each thumbnail, so a cancel waits for
    // the file in hand and then discards its result.
    for (std::size_t i = 0; i < paths.size() && !cancel->load(); ++i) {
      PreviewResult r;
      r.index = i;
      r.generation = generation;
      r.ok = welcome_document_thumbnail(paths[i], kPreviewSize, &r.pixels, &r.width, &r.height, &r.pages);
      if (cancel->load()) break;
      // The shared pointer lets the callback be copied without copying the pixels.
      veloui::post_to_main_thread([result = std::make_shared<PreviewResult>(std::move(r))] { apply_preview(*result); });
    }
    running->store(false);
  });
}

void render_banner() {
  if (!welcome_card_exists()) return;
  int w = 0, h = 0;
  welcome_banner_pixels(welcome_card_scale(), &w, &h);
  std::vector<std::uint32_t> pixels;
  // A buffer with fewer than w × h pixels is refused, as it would be shorter than the size handed
  // over with it; the banner then stays as it was.
  if (!render_start_artwork(w, h, &pixels) || pixels.size() < std::size_t(w) * std::size_t(h)) return;
  welcome_card_set_banner(pixels, w, h);
}

// When the room is still 1 or less in either direction, the card keeps its size.
void fit_to_room() {
  double rw = 0, rh = 0, w = 0, h = 0;
  welcome_card_room(&rw, &rh);
  if (fit_welcome_card(rw, rh, &w, &h)) welcome_card_set_size(w, h);
}

// Fills the card's content and the overlay's records in step, so that row i of one is row i of the
// other. on_recent and apply_preview depend on this.
WelcomeCardContent build_content(Overlay& o) {
  WelcomeCardContent c;
  c.product = "Velomark";
  c.version = "26.14";
  c.version_line = welcome_version_line();
  c.release_line = welcome_release_line();
  c.open_label = veloui::tr("Open\xE2\x80\xA6");
  c.recent_heading = veloui::tr("Recent Files");
  c.no_recent = veloui::tr("No recent files.");
  o.recent.clear();
  std::vector<std::string> paths;
  for (const std::u16string& p : welcome_recent_files()) paths.push_back(velo::utf16_to_utf8(p));
  // Cut before the display names are made, so a file beyond the sixth cannot give a listed one a
  // folder suffix.
  if (paths.size() > 6) paths.resize(6);
  const std::vector<std::string> names = recent_display_names(paths);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    RecentEntry e;
    e.path = paths[i];
    e.date_text = welcome_file_date(paths[i]);
    e.name = names[i];
    // The page count is not known until the worker has opened the file, so the line starts as the
    // date and apply_preview rewrites it.
    e.details = details_line(0, e.date_text);
    c.recent.push_back(WelcomeCardRecent{e.name, e.details, e.path});
    o.recent.push_back(std::move(e));
  }
  c.tools_heading = veloui::tr("PDF tools to get started");
  c.samples_heading = veloui::tr("Samples");
  o.samples.clear();
  for (int i = 0; i < welcome_sample_count(); ++i) {
    const WelcomeTile s = welcome_sample(i);
    WelcomeCardTile t{s.title, s.description, s.symbol,
                      std::string(veloui::tr("Open ")) + s.title +
                          veloui::tr(" \xE2\x80\x94 a copy is made in your Documents folder the first time."),
                      true};
    c.samples.push_back(t);
    o.samples.push_back(std::move(t));
  }
  o.tiles.clear();
  o.tile_groups.clear();
  for (int i = 0; i < welcome_tool_count(); ++i) {
    const WelcomeTile tool = welcome_tool(i);
    const std::string group = welcome_tool_group(i);
    // Only the previous tile's group is compared, so tools of one group must follow each other:
    // the order A, A, B, A would make three groups.
    if (c.groups.empty() || c.groups.back().heading != group) c.groups.push_back(WelcomeCardGroup{group, {}});
    WelcomeCardTile t;
    t.title = tool.title;
    t.description = tool.description;
    t.symbol = tool.symbol;
    t.help = tool.note ? tool.note : tool.description;
    // A note wins: it replaces the help text and disables the tile. Without one, the command's
    // availability decides, and a tile with no command counts as enabled.
    t.enabled = tool.note ? false : tool.command ? welcome_command_available(tool.command) : true;
    c.groups.back().tiles.push_back(t);
    o.tiles.push_back(std::move(t));
    o.tile_groups.push_back(group);
  }
  return c;
}

// Every press on the card hides it first, then acts.
void on_open() {
  welcome_hide_overlay();
  welcome_open_dialog();
}

void on_recent(int index) {
  const std::shared_ptr<Overlay> o = overlay_slot();
  if (!o || index < 0 || std::size_t(index) >= o->recent.size()) return;
  // Copied out before the hide, so the path no longer depends on the list during the calls that
  // follow.
  const std::string path = o->recent[std::size_t(index)].path;
  welcome_hide_overlay();
  welcome_open_path(velo::utf8_decode_to_utf16(path));
}

void on_sample(int index) {
  welcome_hide_overlay();
  welcome_open_sample(welcome_sample_file(index));
}

void on_tile(int index) {
  const WelcomeTile tool = welcome_tool(index);
  // Tested before the hide, so pressing a tile without a command leaves the card up.
  if (!tool.command) return;
  welcome_hide_overlay();
  welcome_run_command(tool.command);
}

}  // namespace

bool fit_welcome_card(double room_width, double room_height, double* width, double* height) {
  // Written as negations so that a NaN is refused as well.
  if (!(room_width > 1) || !(room_height > 1)) return false;
  // A room of 600 by 700 gives 568 by 520. A room of 100 by 100 gives the minimum, 200 by 160,
  // which is larger than the room.
  if (width) *width = std::clamp(room_width - 32, 200.0, kCardWidth);
  if (height) *height = std::clamp(room_height - 32, 160.0, kCardHeight);
  return true;
}

void welcome_banner_pixels(double scale, int* width, int* height) {
  // A scale that is not finite counts as 1. At 1.5 the banner is 1050 by 195 pixels; from 3
  // upwards it stays at 2100 by 390.
  const double s = std::min(3.0, std::max(1.0, std::isfinite(scale) ? scale : 1.0));
  if (width) *width = std::max(1, int(std::lround(kCardWidth * s)));
  if (height) *height = std::max(1, int(std::lround(kBannerHeight * s)));
}

std::vector<std::string> recent_display_names(const std::vector<std::string>& paths) {
  std::vector<std::string> names;
  std::vector<std::u16string> keys;
  for (const std::string& p : paths) {
    names.push_back(file_name_part(p));
    keys.push_back(folded(names.back()));
  }
  std::vector<std::string> out = names;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    bool shared = false;
    // Compares the folded bare names, not the finished ones, so a suffix already given to one file
    // does not hide the clash from the other: "C:\A\x.pdf" and "C:\B\X.pdf" become "x.pdf — A" and
    // "X.pdf — B".
    for (std::size_t j = 0; j < paths.size() && !shared; ++j) shared = j != i && keys[j] == keys[i];
    if (!shared) continue;
    const std::string folder = parent_name(paths[i]);
    if (!folder.empty()) out[i] = names[i] + " \xE2\x80\x94 " + folder;
  }
  return out;
}

std::string details_line(int pages, const std::string& date_text) {
  std::string out;
  // A count below 1 stands for unknown and is left out; the dot appears only between two parts
  // that are both there.
  if (pages >= 1) out = veloui::tr_count("%d page", "%d pages", pages);
  if (!date_text.empty()) {
    if (!out.empty()) out += " \xC2\xB7 ";
    out += date_text;
  }
  return out;
}

void welcome_show() {
  if (!welcome_card_ensure()) return;
  std::shared_ptr<Overlay>& slot = overlay_slot();
  // Reused from one showing to the next, so the generation keeps rising and earlier results can be
  // told apart.
  if (!slot) slot = std::make_shared<Overlay>();
  Overlay& o = *slot;
  welcome_card_set_content(build_content(o));
  render_banner();
  welcome_card_set_visible(true);
  fit_to_room();
  welcome_card_set_scroll(0);
  // Comes after the content is set, because results address rows by index. It first joins the
  // worker of the previous showing, so showing again can wait for a thumbnail in progress.
  start_previews(o);
  write_welcome_dump();
}

// The preview worker is not stopped here; its results still reach the hidden card.
void welcome_hide_overlay() {
  if (!overlay_slot() || !welcome_card_exists()) return;
  welcome_card_set_visible(false);
  write_welcome_dump();
}

bool welcome_is_shown() { return overlay_slot() && welcome_card_visible(); }

bool welcome_is_over_card(std::int32_t window) {
  if (!welcome_is_shown()) return false;
  // kNoWindow skips the window test, leaving the cursor position to decide.
  if (window != kNoWindow && window != welcome_card_window()) return false;
  int x = 0, y = 0;
  return cursor_screen_position(&x, &y) && welcome_card_contains(x, y);
}

bool welcome_scroll_by_wheel(int delta) {
  if (!overlay_slot() || !welcome_card_exists()) return false;
  // A delta of 120 takes 60 off the scroll offset and a negative one adds to it. Only the lower
  // end is bounded here.
  welcome_card_set_scroll(std::max(0.0, welcome_card_scroll() - delta * 0.5));
  write_welcome_dump();
  return true;
}

void welcome_refresh_banner() {
  if (overlay_slot()) render_banner();
}

// The worker is joined before the card goes, and the slot is emptied last; results still queued
// then find no overlay in apply_preview.
void welcome_destroy() {
  std::shared_ptr<Overlay> o = overlay_slot();
  if (o) stop_previews(*o);
  welcome_card_destroy();
  overlay_slot().reset();
}

const std::vector<RecentEntry>& welcome_recent_entries() {
  // Gives the returned reference something to point at without an overlay. The list itself is
  // rebuilt by each welcome_show, so callers should not hold on to its entries.
  static const std::vector<RecentEntry> none;
  return overlay_slot() ? overlay_slot()->recent : none;
}

std::uint64_t welcome_preview_generation() { return overlay_slot() ? overlay_slot()->generation : 0; }

// Does not wait, only asks. Idle means the worker has left its loop; results it posted may still
// be in the queue.
bool welcome_previews_idle() { return !overlay_slot() || !overlay_slot()->previews_running.load(); }

void install_welcome_host() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  WelcomeCardHooks card;
  card.open = on_open;
  card.recent = on_recent;
  card.sample = on_sample;
  card.tile = on_tile;
  card.press_outside = [] { welcome_hide_overlay(); };
  card.wheel = [](int delta) { return welcome_scroll_by_wheel(delta); };
  card.resized = [](double w, double h) {
    double cw = 0, ch = 0;
    if (overlay_slot() && fit_welcome_card(w, h, &cw, &ch)) welcome_card_set_size(cw, ch);
  };
  card.changed = [] {
    if (overlay_slot()) write_welcome_dump();
  };
  set_welcome_card_hooks(std::move(card));

  WelcomeHostHooks hooks;
  hooks.show = [](bool) { welcome_show(); };
  hooks.hide = welcome_hide_overlay;
  hooks.is_shown = welcome_is_shown;
  hooks.cursor_over_overlay = [](WindowId window) { return welcome_is_over_card(window); };
  hooks.scroll = welcome_scroll_by_wheel;
  hooks.refresh_banner = welcome_refresh_banner;
  hooks.shutdown = welcome_destroy;
  set_welcome_host_hooks(std::move(hooks));
}

std::string welcome_dump_json() {
  const std::shared_ptr<Overlay> o = overlay_slot();
  const WelcomeCardGeometry g = welcome_card_geometry();
  JsonValue root = JsonValue::object();
  velowin::json_set_member(root, "shown", JsonValue(welcome_is_shown()));
  velowin::json_set_member(root, "card", rect_json(g.card));
  velowin::json_set_member(root, "scroll", JsonValue(welcome_card_exists() ? welcome_card_scroll() : 0.0));
  velowin::json_set_member(root, "scroll_max", JsonValue(welcome_card_exists() ? welcome_card_scroll_max() : 0.0));
  velowin::json_set_member(root, "open_button", rect_json(g.open_button));
  // Created outside the overlay test, so the three arrays are in the dump even when empty.
  JsonValue recent = JsonValue::array(), samples = JsonValue::array(), tiles = JsonValue::array();
  if (o) {
    for (std::size_t i = 0; i < o->recent.size(); ++i) {
      const RecentEntry& e = o->recent[i];
      JsonValue row = JsonValue::object();
      velowin::json_set_member(row, "name", JsonValue(e.name));
      velowin::json_set_member(row, "path", JsonValue(e.path));
      velowin::json_set_member(row, "details", JsonValue(e.details));
      velowin::json_set_member(row, "preview", JsonValue(e.preview));
      // The geometry may hold fewer rectangles than there are records; a default one stands in
      // instead of a read past the end.
      velowin::json_set_member(row, "rect", rect_json(i < g.recent.size() ? g.recent[i] : PixelRect{}));
      recent.items.push_back(std::move(row));
    }
    for (std::size_t i = 0; i < o->samples.size(); ++i) {
      JsonValue s = JsonValue::object();
      velowin::json_set_member(s, "title", JsonValue(o->samples[i].title));
      velowin::json_set_member(s, "enabled", JsonValue(o->samples[i].enabled));
      velowin::json_set_member(s, "rect", rect_json(i < g.samples.size() ? g.samples[i] : PixelRect{}));
      samples.items.push_back(std::move(s));
    }
    for (std::size_t i = 0; i < o->tiles.size(); ++i) {
      JsonValue t = JsonValue::object();
      velowin::json_set_member(t, "title", JsonValue(o->tiles[i].title));
      velowin::json_set_member(t, "group", JsonValue(o->tile_groups[i]));
      velowin::json_set_member(t, "enabled", JsonValue(o->tiles[i].enabled));
      velowin::json_set_member(t, "help", JsonValue(o->tiles[i].help));
      velowin::json_set_member(t, "rect", rect_json(i < g.tiles.size() ? g.tiles[i] : PixelRect{}));
      tiles.items.push_back(std::move(t));
    }
  }
  velowin::json_set_member(root, "recent", std::move(recent));
  velowin::json_set_member(root, "samples", std::move(samples));
  velowin::json_set_member(root, "tiles", std::move(tiles));
  return velowin::json_dump(root);
}

void write_welcome_dump() {
  const std::string path = dump_target("VELO_WELCOME_DUMP");
  // Returns before the JSON is built, which matters because each wheel step and each applied
  // preview comes through here.
  if (path.empty()) return;
  post_dump_file(path, welcome_dump_json());
}

}  // namespace velowinui
