// VELO_PALETTE_CONTENT_DUMP: what each palette shows, with its place on the screen, rewritten
// through the shell's dump writer at most every 250 ms after a palette painted.
#include <chrono>
#include <cstdlib>

#include "app/palettes/registry.h"
#include "app/shell/shell.h"
#include "foundation/json.h"

namespace veloui {

namespace {

// In seconds, the unit dump_clock() returns. The millisecond conversion happens where the timer is
// set.
constexpr double kContentDumpInterval = 0.25;

// An unset variable and an empty one both give an empty path, which callers take as "no dump".
std::string content_dump_path() {
  const char* v = std::getenv("VELO_PALETTE_CONTENT_DUMP");
  return v && *v ? std::string(v) : std::string();
}

// Steady rather than wall time, so a change of the system clock cannot stretch or shorten the
// interval. Just the difference of two readings means anything.
double dump_clock() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// last_write starts far in the past so that the first paint writes at once. scheduled keeps a
// second timer from being asked for while one is pending.
struct DumpPacing {
  double last_write = -1e9;
  bool scheduled = false;
};

DumpPacing& pacing() {
  static DumpPacing p;
  return p;
}

// Built on first use, so a registration made during another file's static initialisation finds a
// ready list.
std::vector<std::pair<std::string, std::function<std::string()>>>& extra_members() {
  static std::vector<std::pair<std::string, std::function<std::string()>>> list;
  return list;
}

}  // namespace

// A repeated name replaces the earlier function in place, so one name does not yield two members.
void add_content_dump_member(const std::string& name, std::function<std::string()> json) {
  for (auto& [n, f] : extra_members())
    if (n == name) {
      f = std::move(json);
      return;
    }
  extra_members().emplace_back(name, std::move(json));
}

// The palette's window on the screen, [left, top, right, bottom] in pixels; zeros without one.
static std::string rect_json(Palette* p) {
  const velowinui::PixelRect r = p->window() ? p->screen_rect() : velowinui::PixelRect{};
  return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + "]";
}

std::string palettes_content_dump_json() {
  std::string out = "{\"palettes\":[";
  bool first = true;
  for (Palette* p : palette_registry()) {
    if (!first) out += ",";
    first = false;
    const velowinui::PixelRect origin = p->content_origin_on_screen();
    // A palette without a window is still listed, but its dump_content() is not called. The "{}"
    // keeps the surrounding JSON well formed.
    std::string content = p->has_window() ? p->dump_content() : std::string("{}");
    if (content.empty()) content = "{}";
    out += "{\"id\":\"" + velowin::json_escape(p->key) + "\",\"shown\":" +
           (p->window() && p->window()->shown() ? "true" : "false") + ",\"scale\":" +
           velowin::json_format_number(p->dpi_scale()) + ",\"origin\":[" + std::to_string(origin.left) + "," +
           std::to_string(origin.top) + "],\"rect\":" + rect_json(p) + ",\"content\":" + content + "}";
  }
  out += "]";
  // Names are escaped but results are inserted as they come, so each function must return a
  // complete JSON value.
  for (const auto& [name, json] : extra_members())
    if (json) out += ",\"" + velowin::json_escape(name) + "\":" + json();
  out += "}";
  return out;
}

void palettes_write_content_dump() {
  // Cleared before the early return, or a run without a path would leave later paints unable to
  // schedule.
  pacing().scheduled = false;
  const std::string path = content_dump_path();
  if (path.empty()) return;
  pacing().last_write = dump_clock();
  write_output_file(path, palettes_content_dump_json());
}

void palettes_content_dump_after_paint(Palette& painted) {
  if (content_dump_path().empty()) return;
  DumpPacing& d = pacing();
  const double since = dump_clock() - d.last_write;
  if (since >= kContentDumpInterval) {
    palettes_write_content_dump();
    return;
  }
  // A paint during a pending timer needs nothing more: the dump reads the palettes' state when it
  // is written.
  if (d.scheduled || !painted.window()) return;
  d.scheduled = true;
  // One shot for the rest of the interval. With 0.125 s gone, 0.125 * 1000 + 1 gives 126 ms; the
  // extra millisecond makes up for the fraction the cast drops.
  painted.window()->set_timer(kContentDumpTimer, unsigned((kContentDumpInterval - since) * 1000) + 1, false);
}

}  // namespace veloui
