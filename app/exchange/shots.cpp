/*
 * Takes PNG pictures of the palettes named in VELO_SHOT, logs them in shots.txt in the chosen
 * folder, and then posts a close message to the main window. The variable is a list and a folder
 * parted by the first semicolon; without that nothing is done and the window stays open. Each
 * palette is looked up as a ShotTarget, shown, given time to paint in a nested event loop,
 * captured, and hidden again if it was hidden before. The hooks in shot_palettes() can replace the
 * lookup, the wait and the capture, so they have to be set before the run starts.
 */
#include "app/exchange/shots.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/exchange/engine/text_format.h"
#include "app/exchange/exchange.h"
#include "app/frame/frame.h"
#include "app/palettes/desktop.h"
#include "app/palettes/kit.h"
#include "app/palettes/palette.h"
#include "app/palettes/registry.h"

namespace veloui {

namespace {

struct ShotRun {
  std::string folder;
  int taken = 0;
  int missed = 0;
};

void append_line(const std::string& folder, const std::string& line) { append_to_file(folder + "/shots.txt", line); }

// The sizes are written only when the capture succeeds.
bool default_capture(std::uint64_t window, const std::string& path, int* w, int* h, int* cw, int* ch) {
  velowinui::WindowShot shot;
  if (!velowinui::capture_window_png(window, path, &shot)) return false;
  *w = shot.window_width;
  *h = shot.window_height;
  *cw = shot.client_width;
  *ch = shot.client_height;
  return true;
}

// The palettes of the registry, made on first use; "pal-performance" only once it exists.
bool registry_palette(const std::string& name, ShotTarget* out) {
  Palette* palette = nullptr;
  if (name == "pal-pages") palette = pages_palette();
  else if (name == "pal-bookmarks") palette = bookmarks_palette();
  else if (name == "pal-tags") palette = tags_palette();
  else if (name == "pal-docinfo") palette = doc_info_palette();
  else if (name == "pal-separations") palette = separations_palette();
  else if (name == "pal-signatures") palette = signatures_palette();
  else if (name == "pal-ai") palette = ai_console_palette();
  else if (name == "pal-feedback") palette = feedback_palette();
  else if (name == "pal-performance") palette = find_palette("performance");
  if (!palette) return false;
  // Gives 0 while the palette has no window, which shoot counts as missed. These functions hold a
  // bare pointer, so the palette must outlive the target.
  out->window = [palette] { return palette->has_window() ? palette->window()->native() : std::uint64_t(0); };
  out->visible = [palette] { return palette->visible; };
  out->set_visible = [palette](bool v) { palette->set_visible(v); };
  out->invalidate = [palette] { palette->invalidate(); };
  return true;
}

// A timer of the harness's own, whose ticks only wake the nested loop.
constexpr std::uint64_t kSettleTimer = 0x53484F54;

// Keeps events flowing for ms milliseconds so that the palette can paint. With 0 the deadline has
// already passed and no timer is needed.
void default_settle(unsigned ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // The nested loop looks at the clock only when an event comes: the timer's ticks bring one,
  // where an idle window would leave it waiting for whatever came next (the quit bound).
  if (ms > 0) velowinui::timer_set(kSettleTimer, ms, true);
  velowinui::run_nested([until] { return std::chrono::steady_clock::now() >= until; });
  if (ms > 0) velowinui::timer_kill(kSettleTimer);
}

void shoot(ShotRun& run, const std::string& file, ShotTarget* target, unsigned settle_ms) {
  if (!target) {
    ++run.missed;
    return;
  }
  const bool was_visible = target->visible && target->visible();
  // Shown before its window is asked for, because a palette may have no window until then.
  if (target->set_visible) target->set_visible(true);
  const std::uint64_t window = target->window ? target->window() : 0;
  if (window == 0) {
    ++run.missed;
    return;
  }
  ShotPalettes& hooks = shot_palettes();
  (hooks.settle ? hooks.settle : default_settle)(settle_ms);
  // The long wait lets the content arrive; this asks for a fresh paint of it, and the zero wait
  // after it comes before the capture.
  if (target->invalidate) target->invalidate();
  (hooks.settle ? hooks.settle : default_settle)(0);
  const std::string path = run.folder + "/" + file;
  int w = 0, h = 0, cw = 0, ch = 0;
  if ((hooks.capture ? hooks.capture : default_capture)(window, path, &w, &h, &cw, &ch)) {
    ++run.taken;
    const std::string line = "[shot] " + path + "  finestra " + int_text(w) + "x" + int_text(h) + "  client " +
                             int_text(cw) + "x" + int_text(ch) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    append_line(run.folder, line);
  }
  // Only a palette that this function made visible is hidden again.
  if (!was_visible && target->set_visible) target->set_visible(false);
}

}  // namespace

ShotPalettes& shot_palettes() {
  static ShotPalettes hooks;
  return hooks;
}

// Commas are put around both strings so that only whole names match: "pal-ai" is found in
// "pal-pages,pal-ai", but "pal-a" is not. Spaces are not trimmed, and "all" works only as the
// entire list.
bool shot_list_contains(const std::u16string& list, const std::u16string& name) {
  if (list == u"all") return true;
  return (u"," + list + u",").find(u"," + name + u",") != std::u16string::npos;
}

// Builds the end of the file name from theme and scale, so runs with different settings don't
// overwrite each other. Dark with VELO_UI_DPI at 144 gives "-dark-144dpi"; 96, text without a
// leading number, or a value outside 48 to 600 adds nothing.
std::string shot_suffix(bool dark) {
  std::string suffix = dark ? "-dark" : "-light";
  const std::string dpi = exchange_env("VELO_UI_DPI");
  if (!dpi.empty() && dpi.size() < 16) {
    char* end = nullptr;
    const long value = std::strtol(dpi.c_str(), &end, 10);
    if (end != dpi.c_str() && value >= 48 && value <= 600 && value != 96) suffix += "-" + int_text(value) + "dpi";
  }
  return suffix;
}

void run_interface_shots(velowinui::WindowId main_window) {
  const std::string value = exchange_env("VELO_SHOT");
  const auto semi = value.find(';');
  if (value.empty() || semi == std::string::npos) return;
  const std::u16string list = widen(value.substr(0, semi));
  ShotRun run;
  run.folder = value.substr(semi + 1);
  while (!run.folder.empty() && (run.folder.back() == '/' || run.folder.back() == '\\')) run.folder.pop_back();
  ::mkdir(run.folder.c_str(), 0755);
  const std::string suffix = shot_suffix(veloui::palette_dark_mode());
  // The wait is set per palette, in milliseconds, and the order here is the order of the shots.
  static const struct {
    const char* name;
    unsigned settle_ms;
  } kTable[] = {{"pal-pages", 2500},    {"pal-bookmarks", 1200},  {"pal-tags", 1200},
                {"pal-docinfo", 1200},  {"pal-separations", 2000}, {"pal-signatures", 1200},
                {"pal-ai", 1200},       {"pal-feedback", 1200},   {"pal-performance", 1500}};
  for (const auto& row : kTable) {
    if (!shot_list_contains(list, widen(row.name))) continue;
    ShotTarget target;
    const bool found = shot_palettes().palette ? shot_palettes().palette(row.name, &target)
                                               : registry_palette(row.name, &target);
    // A palette that isn't found is passed as null, so it still shows up as missed in the closing
    // tally.
    shoot(run, std::string(row.name) + suffix + ".png", found ? &target : nullptr, row.settle_ms);
  }
  append_line(run.folder, "[shot] fatte " + int_text(run.taken) + ", mancate " + int_text(run.missed) + "\n");
  velowinui::ShellMessage close;
  close.window = main_window;
  close.message = velowinui::WM_CLOSE;
  velowinui::post_message(main_window, close);
}

}  // namespace veloui
