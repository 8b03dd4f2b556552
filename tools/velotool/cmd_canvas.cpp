// velotool canvas FILE SCRIPT.json [--shot OUT.png] [-o OUT.pdf] [--password P] [--live-text on|off]
//
// Opens FILE in a document host, binds a page canvas and an interaction controller with the
// shell's hooks (alerts and diagnostics recorded, a virtual clock, no feedback button, pages
// drawn from their scene pictures unless VELO_CANVAS_RASTER_PAGE is set), runs the script's
// events in order and draws one raster frame after each; the last frame goes to --shot (or
// VELO_CANVAS_SHOT) as PNG; a "shot" event writes the frame at once, or with "page" only that
// page's rectangle. View units count from the viewport's top-left corner; pages from 1.
// Exit 2 for a malformed script (checked first), 1 when the file does not open or the shot or
// the save fails.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "app/canvas/backend.h"
#include "app/canvas/controller/controller.h"
#include "app/canvas/page_canvas.h"
#include "app/canvas/overlay.h"
#include "app/canvas/page_pictures.h"
#include "host/velo_document_host.h"
#include "document/document.h"
#include "foundation/clipboard.h"
#include "foundation/json.h"
#include "foundation/seams.h"
#include "foundation/utf.h"
#include "tools/velotool/command.h"

namespace velotool::canvascmd {
namespace {

using velowin::JsonValue;

// Serves both as the registered description and as the text printed after "usage: velotool".
constexpr const char* kCanvasUsage =
    "canvas FILE SCRIPT.json [--shot OUT.png] [-o OUT.pdf] [--password P] [--live-text on|off]: page canvas events";

// Null when the key is absent; the helpers below build on that to treat a missing member like one
// of the wrong type.
const JsonValue* member(const JsonValue& o, const char* key) { return velowin::json_find_member(o, key); }

// The fallback also covers a member of the wrong type, so the script checks have to reject those
// first or a typing error would pass silently as the default.
double num(const JsonValue& o, const char* key, double fallback) {
  const JsonValue* v = member(o, key);
  return v && v->is_number() ? v->number : fallback;
}

bool flag(const JsonValue& o, const char* key, bool fallback) {
  const JsonValue* v = member(o, key);
  return v && v->is_bool() ? v->boolean : fallback;
}

// Absent, not a string and empty all come back as an empty string. Events for which empty text is
// valid, such as "find" or "text", are therefore checked through member() instead.
std::string text(const JsonValue& o, const char* key) {
  const JsonValue* v = member(o, key);
  return v && v->is_string() ? v->text : std::string();
}

// -- Script checks

const std::map<std::string, int>& key_codes() {
  static const std::map<std::string, int> codes = {
      {"Backspace", 8}, {"Tab", 9},   {"Enter", 13}, {"Escape", 27}, {"Space", 32},  {"PageUp", 33},
      {"PageDown", 34}, {"End", 35},  {"Home", 36},  {"Left", 37},   {"Up", 38},     {"Right", 39},
      {"Down", 40},     {"Delete", 46}};
  return codes;
}

// Numbers are taken as key codes as they are, names go through the table, and a single capital
// letter stands for its character code, so "A" is 65. Lower-case letters and digits written as
// strings give -1; the digit 5 has to be written as the number 53.
int key_code(const JsonValue& v) {
  if (v.is_number()) return int(v.number);
  if (!v.is_string()) return -1;
  const auto it = key_codes().find(v.text);
  if (it != key_codes().end()) return it->second;
  if (v.text.size() == 1 && v.text[0] >= 'A' && v.text[0] <= 'Z') return v.text[0];
  return -1;
}

// The ids that check_event lets through and run_event compares one by one. An id added here
// without a branch there would pass the check and then do nothing.
const char* const kCommands[] = {"x_first_page", "x_prev_page",   "x_next_page",  "x_last_page",
                                 "x_zoom_in",    "x_zoom_out",    "x_zoom_fit",   "x_fit_spread",
                                 "x_actual_size", "x_view_rulers"};

// Editing commands: the object commands, the page-text commands and the host's undo and redo.
bool editing_command(const std::string& id) {
  static const char* const ids[] = {"select_all", "copy", "deselect", "clear_find", "undo", "redo"};
  for (const char* c : ids)
    if (id == c) return true;
  // Whatever the object command table knows also counts as an editing command. run_editing_command
  // looks there first, then at the ids listed above.
  return !object_command_id(id).empty();
}

bool is_point(const JsonValue* v) {
  return v && v->is_array() && v->items.size() == 2 && v->items[0].is_number() && v->items[1].is_number();
}

// With at_least 0 an empty array passes, which the "map" event uses; a drag asks for 2 because its
// first point is the press and the rest are moves.
bool points(const JsonValue* v, size_t at_least) {
  if (!v || !v->is_array() || v->items.size() < at_least) return false;
  for (const JsonValue& p : v->items)
    if (!is_point(&p)) return false;
  return true;
}

// Missing modifiers are fine, but an unknown word is refused here. mods_of depends on this: it
// takes any word that is neither shift nor ctrl as alt.
bool mods_ok(const JsonValue& e) {
  const JsonValue* m = member(e, "mods");
  if (!m) return true;
  if (!m->is_array()) return false;
  for (const JsonValue& x : m->items)
    if (!x.is_string() || (x.text != "shift" && x.text != "ctrl" && x.text != "alt")) return false;
  return true;
}

// Required members must be present and finite numbers; optional ones may be missing but are held
// to the same test when given. The names refer to members of the event, not to values.
bool numbers(const JsonValue& e, std::initializer_list<const char*> required, std::initializer_list<const char*> optional) {
  for (const char* k : required) {
    const JsonValue* v = member(e, k);
    if (!v || !v->is_number() || !std::isfinite(v->number)) return false;
  }
  for (const char* k : optional) {
    const JsonValue* v = member(e, k);
    if (v && (!v->is_number() || !std::isfinite(v->number))) return false;
  }
  return true;
}

// Why the event cannot run, or empty.
std::string check_event(const JsonValue& e) {
  if (!e.is_object()) return "is not an object";
  const std::string ev = text(e, "ev");
  // Modifiers are checked for every kind of event, before the kind itself is looked at.
  if (!mods_ok(e)) return "has bad \"mods\"";
  if (ev == "view") return numbers(e, {}, {"width", "height", "scale"}) ? "" : "has bad sizes";
  if (ev == "display") {
    const std::string mode = text(e, "mode");
    if (member(e, "mode") && mode != "single" && mode != "continuous" && mode != "facing") return "has a bad mode";
    return "";
  }
  if (ev == "zoom") {
    // Percent wins over fit, and fit over rect. run_event branches in the same order, so the
    // member checked here is the one it later reads; changing one side alone would let it use an
    // unchecked value.
    if (member(e, "percent")) return numbers(e, {"percent"}, {"x", "y"}) ? "" : "has a bad percent";
    if (member(e, "fit")) {
      const std::string f = text(e, "fit");
      return f == "page" || f == "spread" || f == "actual" || f == "in" || f == "out" ? "" : "has a bad fit";
    }
    const JsonValue* r = member(e, "rect");
    if (r && r->is_array() && r->items.size() == 4 &&
        std::all_of(r->items.begin(), r->items.end(), [](const JsonValue& x) { return x.is_number(); }))
      return "";
    return "needs percent, fit or rect";
  }
  if (ev == "go") return numbers(e, {"page"}, {"x", "y"}) ? "" : "needs a page";
  if (ev == "scroll") {
    if (is_point(member(e, "to")) || is_point(member(e, "by"))) return "";
    // The fallback 0 is neither 1 nor -1, so an event without any of the three members is refused
    // too.
    const double p = num(e, "pages", 0);
    return p == 1 || p == -1 ? "" : "needs to, by or pages +-1";
  }
  if (ev == "wheel") return numbers(e, {"x", "y", "delta"}, {}) ? "" : "needs x, y and delta";
  if (ev == "down" || ev == "click") return numbers(e, {"x", "y"}, {"clicks"}) ? "" : "needs x and y";
  if (ev == "move") return numbers(e, {"x", "y"}, {}) ? "" : "needs x and y";
  if (ev == "up" || ev == "leave" || ev == "state" || ev == "frame") return "";
  if (ev == "drag") return points(member(e, "path"), 2) && numbers(e, {}, {"steps"}) ? "" : "needs a path of points";
  if (ev == "pan") return is_point(member(e, "from")) && is_point(member(e, "to")) ? "" : "needs from and to";
  if (ev == "space") return member(e, "down") && member(e, "down")->is_bool() ? "" : "needs down";
  if (ev == "pen") return numbers(e, {}, {"pressure", "tilt_x", "tilt_y", "kind"}) ? "" : "has bad pen values";
  if (ev == "key") {
    // key_code gives -1 for unknown names, and a negative number in the script fails by the same
    // test.
    const JsonValue* k = member(e, "key");
    return k && key_code(*k) >= 0 ? "" : "has an unknown key";
  }
  if (ev == "tool") return text(e, "id").empty() ? "needs an id" : "";
  if (ev == "command") {
    const std::string id = text(e, "id");
    for (const char* c : kCommands)
      if (id == c) return "";
    return editing_command(id) ? "" : "has an unknown command";
  }
  if (ev == "grid") return member(e, "on") && member(e, "on")->is_bool() ? "" : "needs on";
  if (ev == "find") return member(e, "query") && member(e, "query")->is_string() ? "" : "needs a query";
  if (ev == "map") return points(member(e, "view"), 0) || points(member(e, "doc"), 0) ? "" : "needs view or doc points";
  if (ev == "shot") return text(e, "path").empty() ? "needs a path" : numbers(e, {}, {"page"}) ? "" : "has a bad page";
  // -- Editing events
  if (ev == "text" || ev == "clipboard") return member(e, "text") && member(e, "text")->is_string() ? "" : "needs a text";
  if (ev == "ime")
    return numbers(e, {"start", "end"}, {}) && member(e, "text") && member(e, "text")->is_string() ? "" : "needs start, end and text";
  // Negative waits are refused, so the virtual clock cannot be set back by a script.
  if (ev == "wait") return numbers(e, {"seconds"}, {}) && num(e, "seconds", -1) >= 0 ? "" : "needs seconds";
  if (ev == "blur") return "";
  if (ev == "menu") return numbers(e, {"x", "y"}, {}) ? "" : "needs x and y";
  if (ev == "pick")
    return member(e, "id") && (member(e, "id")->is_string() || member(e, "id")->is_number()) ? "" : "needs an id";
  // -- Annotation, drawing, text box, link and form events
  if (ev == "fill-sign" || ev == "area-mode") return member(e, "on") && member(e, "on")->is_bool() ? "" : "needs on";
  if (ev == "confirm") return member(e, "answer") && member(e, "answer")->is_bool() ? "" : "needs answer";
  return "has an unknown kind \"" + ev + "\"";
}

// Collects the words into one bit mask; ["shift", "ctrl"] gives kModShift | kModCtrl, and a
// repeated word changes nothing.
int mods_of(const JsonValue& e) {
  int m = 0;
  if (const JsonValue* list = member(e, "mods"))
    for (const JsonValue& x : list->items) m |= x.text == "shift" ? kModShift : x.text == "ctrl" ? kModCtrl : kModAlt;
  return m;
}

JsonValue pair(double a, double b) {
  JsonValue v = JsonValue::array();
  v.items.emplace_back(a);
  v.items.emplace_back(b);
  return v;
}

JsonValue quad(double a, double b, double c, double d) {
  JsonValue v = JsonValue::array();
  for (double x : {a, b, c, d}) v.items.emplace_back(x);
  return v;
}

// -- The run

struct Run {
  // Declared first and so destroyed last: doc points into the host, and the canvas and the
  // controller hold callbacks that use both.
  std::unique_ptr<veloui::VeloDocumentHost> host;
  // Not owned; it comes from host->document_for_tools() and must be set before bind(), which
  // captures the pointer by value.
  velo::Document* doc = nullptr;
  veloui::PageCanvas canvas;
  std::unique_ptr<PdfCanvasController> controller;
  velowinui::CompositionCanvas frame;
  std::string tool = "xhand";
  // Virtual seconds. Frames, clicks, drag steps and "wait" events move it by fixed amounts, so
  // timing seen by the controller does not depend on how fast the machine runs.
  double clock = 0;
  int width = 1200, height = 900;
  double scale = 1;
  bool dark = false;
  // Starts apart from cached_generation (1 against -1), so the first layout() call fetches the
  // pages. Code that changes the page display or the grid has to raise it, or the old rectangles
  // stay in use.
  std::int64_t layout_generation = 1;
  std::int64_t cached_generation = -1;
  std::vector<velo::LayoutPage> layout_cache;
  // Index of the event being run, from 0. Hook calls and alerts are stamped with it, which ties
  // them to the entry of the same index in "events".
  int at = 0;
  JsonValue frames = JsonValue::array(), events = JsonValue::array(), hooks = JsonValue::array();
  JsonValue alerts = JsonValue::array(), diags = JsonValue::array();
  int redraws = 0;
  // Whether a "down" has not yet been followed by an "up"; it decides if a "move" is a drag or a
  // hover.
  bool pressed = false;
  double last_x = 0, last_y = 0;
  int last_mods = 0;
  // Kept between events so that a later "pick" can choose from it.
  std::vector<CanvasMenuItem> menu;  // the last object menu

  bool run_editing_event(const std::string& ev, const JsonValue& e, JsonValue& out, bool* taken);
  // -- Annotation, drawing, text box, link and form state: the Fill & Sign tab, the answer
  // given to link confirmations, what was asked and opened, and the last annotation menu.
  bool fill_sign = false;
  // Links are not opened unless a "confirm" event has set this to true before the click that asks.
  bool confirm_answer = false;
  JsonValue confirms = JsonValue::array(), urls = JsonValue::array();
  AnnotationMenu annotation_menu;
  void bind_annotation_tools(PdfCanvasController::Hooks& h);
  bool run_annotation_event(const std::string& ev, const JsonValue& e, bool* taken);
  bool run_editing_command(const std::string& id);
  JsonValue selection_json();
  JsonValue editors_json();

  const std::vector<velo::LayoutPage>& layout() {
    if (cached_generation != layout_generation) {
      layout_cache = doc->pageLayout();
      cached_generation = layout_generation;
    }
    return layout_cache;
  }

  // Adds one entry to the record of calls made to the shell, in the order they happen.
  void hook(const char* name, JsonValue args) {
    JsonValue h = JsonValue::object();
    velowin::json_set_member(h, "at", JsonValue(at));
    velowin::json_set_member(h, "hook", JsonValue(name));
    velowin::json_set_member(h, "args", std::move(args));
    hooks.items.push_back(std::move(h));
  }

  void bind();
  void draw_frame();
  bool run_event(const JsonValue& e, JsonValue& out);
  JsonValue view_json();
  // Every hit's boxes (layout units); `boxes` gets [page, x, y, width, height] of each.
  std::vector<velo::Rect> find(const std::string& query, int* hits, JsonValue* boxes);
};

// Connects canvas, scene provider and controller to this run. The lambdas capture "this" and the
// document pointer, so the Run must stay at its address afterwards and must not be moved or
// copied. The controller is created at the end; the hooks that use it are called later, while
// events run.
void Run::bind() {
  velo::Document* d = doc;
  veloui::DocumentHost* document_host = host.get();
  veloui::CanvasHostView& view = canvas.host;
  view.page_count = [d] { return int(d->pageCount()); };
  view.page_layout = [this](int page) {
    // Pages count from 0 on this side. An index outside the layout gives a default size, and a
    // page with a zero side is marked as not valid.
    const auto& pages = layout();
    veloui::CanvasPageSize size;
    if (page < 0 || size_t(page) >= pages.size()) return size;
    size.width = pages[size_t(page)].width;
    size.height = pages[size_t(page)].height;
    size.valid = size.width > 0 && size.height > 0;
    return size;
  };
  view.page_rects = [this] {
    std::vector<veloui::CanvasPageRect> out;
    for (const velo::LayoutPage& p : layout()) {
      veloui::CanvasPageRect r;
      r.x = p.x;
      r.y = p.y;
      r.width = p.width;
      r.height = p.height;
      r.cell_x = p.groupRect.x;
      r.cell_y = p.groupRect.y;
      r.cell_width = p.groupRect.width;
      r.cell_height = p.groupRect.height;
      out.push_back(r);
    }
    return out;
  };
  // Tests half-open rectangles: a page from y 0 with height 800 holds 0 up to but not including
  // 800, so a point on an edge shared by two pages belongs to one. Gaps between pages give -1.
  view.page_at_point = [this](double x, double y) {
    const auto& pages = layout();
    for (size_t i = 0; i < pages.size(); ++i) {
      const velo::LayoutPage& p = pages[i];
      if (x >= p.x && x < p.x + p.width && y >= p.y && y < p.y + p.height) return int(i);
    }
    return -1;
  };
  view.grid_page_at_point = [d](double x, double y) { return d->insertionIndexAt(x, y); };
  // The host moves its generation on document changes; display and grid changes move ours.
  view.model_generation = [this, document_host] { return document_host->model_generation() * 1000000 + layout_generation; };
  // A scale of zero or less counts as 1, and the rest is held to 0.25 to 8, which bounds the size
  // of the bitmap asked for.
  view.page_image = [d](int page, float s) {
    return d->pageImage(page, std::clamp(double(s > 0 ? s : 1), 0.25, 8.0));
  };
  // Built after the callbacks above are in place, since it works from the view.
  canvas.page_band = veloui::band_from_host(view);
  // The variable's presence is what counts: set to any value, it leaves draw_page as it was.
  if (!std::getenv("VELO_CANVAS_RASTER_PAGE")) canvas.draw_page = veloui::draw_page_picture;
  canvas.visible_area = veloui::sync_page_pictures;
  // Scripts count pages from 1, so page + 1 is recorded; grid insertion positions below go out
  // unchanged.
  canvas.grid_page_clicked = [this](int page, bool shift, bool ctrl, int clicks) {
    JsonValue a = JsonValue::array();
    a.items = {JsonValue(page + 1), JsonValue(shift), JsonValue(ctrl), JsonValue(clicks)};
    hook("grid_page_clicked", std::move(a));
  };
  canvas.grid_drag_over = [this](int index) { hook("grid_drag_over", pair(index, 0).items[0]); };
  canvas.grid_drop = [this](int page, int index) { hook("grid_drop", pair(page + 1, index)); };
  canvas.tooltip = [this](const std::string& t) { hook("tooltip", JsonValue(t)); };

  // These seams live outside the Run and keep lambdas that point into it. run_canvas resets them
  // before it returns, on both of its ways out after bind().
  veloui::SceneProviderSeams& seams = veloui::scene_provider_seams();
  seams.current_scene = [d] { return d->currentScene(); };
  seams.node_map = [d] { return d->nodeIdIndexIfAny(); };
  // Reports a change when the document says it projected something, or when the scene pointer is a
  // different one afterwards. The second test catches a replaced scene even if the call returned
  // false.
  seams.project_visible = [d](double x, double y, double w, double h) {
    const svgscene::Scene* before = d->currentScene();
    const bool projected = d->materializeViewWithNeighbours(x, y, w, h);
    return projected || d->currentScene() != before;
  };
  seams.generation = [document_host] { return document_host->model_generation(); };
  seams.page_rects = [this] {
    std::vector<std::array<double, 4>> out;
    for (const velo::LayoutPage& p : layout()) out.push_back({p.x, p.y, p.width, p.height});
    return out;
  };
  seams.busy = [d] { return d->isRecordingThumbnail(); };
  // Compares addresses without following the pointer, so it can be asked about a scene that is
  // already gone.
  seams.scene_alive = [d](svgscene::Scene* s) { return s == d->currentScene(); };

  PdfCanvasController::Hooks h;
  h.document = [d] { return d; };
  h.current_tool = [this] { return tool; };
  // The controller itself asks for the change here. The new tool is stored before tool_changed
  // runs, so current_tool already answers with it during that call.
  h.set_tool = [this](const std::string& id) {
    hook("set_tool", JsonValue(id));
    const std::string previous = tool;
    tool = id;
    controller->tool_changed(previous, id);
  };
  h.view_to_doc = [this](velo::Point p) {
    const veloui::ViewPoint v = canvas.view_to_doc(p.x, p.y);
    return velo::Point{v.x, v.y};
  };
  h.doc_to_view = [this](velo::Point p) {
    const veloui::ViewPoint v = canvas.doc_to_view(p.x, p.y);
    return velo::Point{v.x, v.y};
  };
  // Zoom is a percentage: 150 at a display scale of 2 gives 3 pixels per document unit.
  h.view_scale = [this] { return canvas.zoom / 100 * scale; };
  h.ui_scale = [this] { return scale; };
  h.visible_doc_rect = [this] {
    const gfx::Rect r = canvas.visible_doc_rect();
    return CanvasRect{r.x0, r.y0, r.width(), r.height()};
  };
  // Counted for the report, with no drawing of its own; run_canvas draws once after the event
  // anyway.
  h.request_redraw = [this] { ++redraws; };
  h.zoom_at = [this](const CanvasPointerEvent& e, double factor) {
    hook("zoom_at", pair(factor, 0).items[0]);
    canvas.zoom_by(factor, e.view_x, e.view_y);
  };
  h.zoom_to_rect = [this](double x0, double y0, double x1, double y1) {
    hook("zoom_to_rect", quad(x0, y0, x1, y1));
    canvas.zoom_to_rect(x0, y0, x1, y1);
  };
  // Recorded instead of shown, so a script never stops at a dialog; the index tells which event
  // raised it.
  h.show_alert = [this](const std::string& title, const std::string& message) {
    JsonValue a = JsonValue::object();
    velowin::json_set_member(a, "at", JsonValue(at));
    velowin::json_set_member(a, "title", JsonValue(title));
    velowin::json_set_member(a, "message", JsonValue(message));
    alerts.items.push_back(std::move(a));
  };
  h.log_diag = [this](const std::string& t) { diags.items.emplace_back(t); };
  h.clock = [this] { return clock; };
  h.show_tooltip = [this](const std::string& t) { hook("show_tooltip", JsonValue(t)); };
  // The record holds the page and the number of rectangles. The canvas moves when there are none;
  // otherwise the scroll position stays as the script left it.
  h.reveal = [this](int page, const std::vector<CanvasRect>& rects) {
    hook("reveal", pair(page + 1, double(rects.size())));
    if (rects.empty()) canvas.go_to_page(page);
  };
  h.create_at = [this](const std::string& id, double x, double y, double w, double hh) {
    JsonValue a = quad(x, y, w, hh);
    a.items.insert(a.items.begin(), JsonValue(id));
    hook("create_at", std::move(a));
  };
  // -- Editing hooks: the input target and the object selection are recorded.
  h.edit_focus_entered = [this](const std::string& id, std::int64_t start) {
    JsonValue a = JsonValue::array();
    a.items = {JsonValue(id), JsonValue(double(start))};
    hook("edit_focus_entered", std::move(a));
  };
  h.edit_focus_left = [this](const std::string& id) { hook("edit_focus_left", JsonValue(id)); };
  h.object_selection_changed = [this] { hook("object_selection_changed", JsonValue::array()); };
  // Has to come before the move below, which hands all hooks over to the controller.
  bind_annotation_tools(h);
  controller = std::make_unique<PdfCanvasController>(std::move(h));
  canvas.controller = controller.get();
}

void Run::draw_frame() {
  // The count of recordings is cumulative, so the difference over this frame shows how many page
  // pictures had to be recorded anew; 0 means the frame was drawn from pictures already there.
  const int before = veloui::page_picture_stats().recordings;
  const auto start = std::chrono::steady_clock::now();
  // The frame is sized in pixels while the canvas draws in view units: 1200 x 900 at scale 1.5
  // makes 1800 x 1350. Without a canvas nothing is drawn, but the frame is still listed and the
  // clock still moves.
  gfx::Canvas* c = frame.begin_frame(int(std::lround(width * scale)), int(std::lround(height * scale)), float(scale));
  if (c) {
    canvas.draw(*c, scale, dark, gfx::Rect{0, 0, double(width), double(height)});
    frame.present();
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  JsonValue f = JsonValue::object();
  // Real elapsed time, rounded to two decimals: 12.3456 becomes 12.35. It varies from run to run,
  // unlike the virtual clock.
  velowin::json_set_member(f, "ms", JsonValue(std::round(ms * 100) / 100));
  velowin::json_set_member(f, "recorded", JsonValue(veloui::page_picture_stats().recordings - before));
  frames.items.push_back(std::move(f));
  clock += 1.0 / 60;
}

std::vector<velo::Rect> Run::find(const std::string& query, int* hits, JsonValue* boxes) {
  std::vector<velo::Rect> rects;
  *hits = 0;
  // An empty query must stop here: the search below steps on by the query's length and would never
  // advance.
  if (query.empty()) return rects;
  const std::int64_t pages = std::int64_t(doc->pageCount());
  for (std::int64_t page = 0; page < pages; ++page) {
    const std::int64_t glyphs = doc->glyphCount(page);
    // The page's text is joined glyph by glyph, with owner naming the glyph behind each byte.
    // Glyphs without text add nothing. Matching compares bytes, so it respects case, and a hit
    // cannot run across two pages.
    std::string joined;
    std::vector<std::int64_t> owner;  // glyph of each byte of `joined`
    for (std::int64_t g = 0; g < glyphs; ++g) {
      const auto t = doc->textOfRange(page, velo::Range{g, 1}, nullptr);
      if (!t) continue;
      joined += *t;
      owner.insert(owner.end(), t->size(), g);
    }
    for (size_t at_byte = joined.find(query); at_byte != std::string::npos;
         at_byte = joined.find(query, at_byte + query.size())) {
      // Turns byte positions back into glyphs. If glyphs 0, 1 and 2 read "o", "ffi" and "ce",
      // owner is 0 1 1 1 2 2; "fic" starts at byte 2 and ends at byte 4, giving glyphs 1 to 2 and
      // a range of two.
      const std::int64_t first = owner[at_byte], last = owner[at_byte + query.size() - 1];
      // A hit counts once even if it yields several rectangles, so "hits" can be smaller than the
      // number of boxes. The search resumes after the match: "aa" is found twice in "aaaa".
      ++*hits;
      for (const velo::Rect& r : doc->textRangeRects(page, velo::Range{first, last - first + 1})) {
        rects.push_back(r);
        JsonValue box = quad(r.x, r.y, r.width, r.height);
        box.items.insert(box.items.begin(), JsonValue(page + 1));
        boxes->items.push_back(std::move(box));
      }
    }
  }
  return rects;
}

JsonValue Run::view_json() {
  JsonValue v = JsonValue::object();
  velowin::json_set_member(v, "page", JsonValue(canvas.current_page + 1));
  velowin::json_set_member(v, "zoom", JsonValue(canvas.zoom));
  velowin::json_set_member(v, "display", JsonValue(veloui::display_mode_text(canvas.display_mode)));
  velowin::json_set_member(v, "cover", JsonValue(canvas.facing_cover));
  velowin::json_set_member(v, "rulers", JsonValue(canvas.rulers_shown));
  velowin::json_set_member(v, "scroll", pair(canvas.scroll_x, canvas.scroll_y));
  velowin::json_set_member(v, "content", pair(canvas.content_width, canvas.content_height));
  velowin::json_set_member(v, "origin", pair(canvas.origin_x, canvas.origin_y));
  JsonValue placements = JsonValue::array(), bands = JsonValue::array();
  // The two lists use different forms: a placement's "rect" holds two corners, x0 y0 x1 y1, while
  // a band's holds x, y, width and height.
  for (const veloui::PageCanvas::Placement& p : canvas.placements) {
    JsonValue one = JsonValue::object();
    velowin::json_set_member(one, "page", JsonValue(p.page + 1));
    velowin::json_set_member(one, "rect", quad(p.x0, p.y0, p.x1, p.y1));
    placements.items.push_back(std::move(one));
    const veloui::PageCanvas::Band b = canvas.band_of(p.page);
    JsonValue band = JsonValue::object();
    velowin::json_set_member(band, "page", JsonValue(p.page + 1));
    velowin::json_set_member(band, "rect", quad(b.x, b.y, b.width, b.height));
    bands.items.push_back(std::move(band));
  }
  velowin::json_set_member(v, "placements", std::move(placements));
  velowin::json_set_member(v, "bands", std::move(bands));
  return v;
}

// Runs one event that check_event has accepted and reads required members without testing them
// again. "taken" in the output tells whether the canvas or controller made use of it. The return
// value is false for a failed shot alone, which ends the whole run.
bool Run::run_event(const JsonValue& e, JsonValue& out) {
  const std::string ev = text(e, "ev");
  const int mods = mods_of(e);
  bool taken = true;
  if (ev == "view") {
    // Sizes that are not given keep their current value. The limits hold the frame to something
    // drawable: a width of 0 becomes 1, and 20000 becomes 16000.
    width = std::clamp(int(num(e, "width", width)), 1, 16000);
    height = std::clamp(int(num(e, "height", height)), 1, 16000);
    scale = std::clamp(num(e, "scale", scale), 0.25, 8.0);
    canvas.rulers_shown = flag(e, "rulers", canvas.rulers_shown);
    dark = flag(e, "dark", dark);
  } else if (ev == "display") {
    if (member(e, "mode")) canvas.set_page_display(veloui::display_mode_from_text(text(e, "mode")));
    if (member(e, "cover")) canvas.set_facing_cover(flag(e, "cover", false));
    // The canvas settles the mode first, then the document is told the result. The generation must
    // move before canvas.layout(), or the canvas would place pages by the cached rectangles of the
    // previous mode. The last call brings the current page back into place in the new layout.
    doc->setPageDisplay(canvas.display_mode == veloui::PageCanvas::kFacing, canvas.facing_cover);
    ++layout_generation;
    canvas.layout();
    canvas.go_to_page(canvas.current_page);
  } else if (ev == "zoom") {
    if (member(e, "percent")) {
      if (member(e, "x") && member(e, "y"))
        canvas.zoom_at(num(e, "percent", 100), num(e, "x", 0), num(e, "y", 0));
      else
        canvas.set_zoom(num(e, "percent", 100));
    } else if (member(e, "fit")) {
      const std::string f = text(e, "fit");
      if (f == "page") canvas.zoom_fit_page();
      if (f == "spread") canvas.zoom_fit_spread();
      if (f == "actual") canvas.actual_size();
      if (f == "in") canvas.zoom_in();
      if (f == "out") canvas.zoom_out();
    } else {
      const auto& r = member(e, "rect")->items;
      canvas.zoom_to_rect(r[0].number, r[1].number, r[2].number, r[3].number);
    }
  } else if (ev == "go") {
    const double page = num(e, "page", 1) - 1;
    // Clamped as a double because converting one outside int's range is undefined. A page the
    // document does not have is passed on as it is, for the canvas to deal with.
    const int p = int(std::clamp(page, -1e9, 1e9));
    if (member(e, "x") && member(e, "y"))
      canvas.center_on_point(p, num(e, "x", 0), num(e, "y", 0));
    else
      canvas.go_to_page(p);
  } else if (ev == "scroll") {
    // "to" wins when both are given. The signs of "by" are turned for pan_by, so by [0, 100] calls
    // pan_by(0, -100).
    if (const JsonValue* to = member(e, "to"); is_point(to))
      taken = canvas.scroll_to(to->items[0].number, to->items[1].number);
    else if (const JsonValue* by = member(e, "by"); is_point(by))
      taken = canvas.pan_by(-by->items[0].number, -by->items[1].number);
    else
      canvas.page_scroll(int(num(e, "pages", 1)));
  } else if (ev == "wheel") {
    const bool ctrl = mods & kModCtrl, shift = mods & kModShift;
    // Without ctrl, a delta of 120 becomes 120 / 120 * 3 * 16 = 48 view units; with ctrl the 120
    // goes through unchanged.
    const double delta = num(e, "delta", 0);
    // The shell's wheel hook: a notch of 120 scrolls three lines of 16 view units.
    taken = canvas.wheel(num(e, "x", 0), num(e, "y", 0), ctrl ? delta : delta / 120 * 3 * 16, ctrl, shift);
  } else if (ev == "down") {
    last_x = num(e, "x", 0);
    last_y = num(e, "y", 0);
    last_mods = mods;
    pressed = true;
    taken = canvas.pointer_down(last_x, last_y, int(num(e, "clicks", 1)), mods);
  } else if (ev == "move") {
    last_x = num(e, "x", 0);
    last_y = num(e, "y", 0);
    taken = pressed ? canvas.pointer_move(last_x, last_y, mods) : canvas.pointer_hover(last_x, last_y);
  } else if (ev == "up") {
    pressed = false;
    // An "up" event has no position of its own: the button is released at the last recorded point,
    // with the modifiers of the last "down".
    taken = canvas.pointer_up(last_x, last_y, last_mods);
  } else if (ev == "leave") {
    canvas.pointer_leave();
  } else if (ev == "click") {
    const double x = num(e, "x", 0), y = num(e, "y", 0);
    const int clicks = std::clamp(int(num(e, "clicks", 1)), 1, 3);
    taken = false;
    for (int n = 1; n <= clicks; ++n) {
      // Each round is a full press and release with the count rising, so clicks 3 sends 1, 2 and
      // 3, 0.05 virtual seconds apart, as a real triple click would. The call stands left of || so
      // that it is made even when an earlier press was taken.
      taken = canvas.pointer_down(x, y, n, mods) || taken;
      canvas.pointer_up(x, y, mods);
      clock += 0.05;
    }
    last_x = x;
    last_y = y;
  } else if (ev == "drag") {
    const auto& path = member(e, "path")->items;
    // Moves per segment of the path, not for the whole drag.
    const int steps = std::clamp(int(num(e, "steps", 10)), 1, 1000);
    taken = canvas.pointer_down(path[0].items[0].number, path[0].items[1].number, 1, mods);
    double x = path[0].items[0].number, y = path[0].items[1].number;
    for (size_t i = 1; i < path.size(); ++i) {
      const double tx = path[i].items[0].number, ty = path[i].items[1].number;
      for (int k = 1; k <= steps; ++k) {
        // Straight-line steps that end exactly on the target: from 0 to 100 in 10 steps gives 10,
        // 20 and so on up to 100. The k / steps factor is applied to the full distance, so
        // rounding does not build up along the way.
        canvas.pointer_move(x + (tx - x) * k / steps, y + (ty - y) * k / steps, mods);
        clock += 1.0 / 120;
      }
      x = tx;
      y = ty;
    }
    canvas.pointer_up(x, y, mods);
    last_x = x;
    last_y = y;
  } else if (ev == "pan") {
    const auto& from = member(e, "from")->items;
    const auto& to = member(e, "to")->items;
    // The hand moves in a single step, and only if the pan began; end_pan is called in either
    // case.
    taken = canvas.begin_pan(from[0].number, from[1].number);
    if (taken) canvas.pan_move(to[0].number, to[1].number);
    canvas.end_pan();
  } else if (ev == "space") {
    canvas.set_pan_latch(flag(e, "down", false));
  } else if (ev == "pen") {
    canvas.set_pointer_details(num(e, "pressure", 1), num(e, "tilt_x", 0), num(e, "tilt_y", 0), int(num(e, "kind", 0)));
  } else if (ev == "key") {
    const int key = key_code(*member(e, "key"));
    // Page up and page down scroll the canvas and do not reach the controller; other keys do.
    if (key == 33 || key == 34) {
      canvas.page_scroll(key == 33 ? -1 : 1);
    } else {
      CanvasKeyEvent k;
      k.key = key;
      k.modifiers = mods;
      k.text = text(e, "text");
      taken = controller->key_down(k);
    }
  } else if (ev == "tool") {
    std::string id = text(e, "id");
    // Accepts the shell's name for a tool or the tool's own id; a name without a mapping is used
    // as given. Unlike a change asked for by the controller, this one leaves no "set_tool" entry
    // among the hooks.
    if (!tool_id_for_shell_name(id).empty()) id = tool_id_for_shell_name(id);
    const std::string previous = tool;
    tool = id;
    controller->tool_changed(previous, id);
  } else if (run_annotation_event(ev, e, &taken) || run_editing_event(ev, e, out, &taken)) {
  } else if (ev == "command") {
    // Editing commands report whether they did something. The view commands below leave taken at
    // true, even when the view is already at its limit.
    const std::string id = text(e, "id");
    if (editing_command(id)) taken = run_editing_command(id);
    if (id == "x_first_page") canvas.go_to_page(0);
    if (id == "x_prev_page") canvas.go_to_page(canvas.current_page - 1);
    if (id == "x_next_page") canvas.go_to_page(canvas.current_page + 1);
    if (id == "x_last_page") canvas.go_to_last_page();
    if (id == "x_zoom_in") canvas.zoom_in();
    if (id == "x_zoom_out") canvas.zoom_out();
    if (id == "x_zoom_fit") canvas.zoom_fit_page();
    if (id == "x_fit_spread") canvas.zoom_fit_spread();
    if (id == "x_actual_size") canvas.actual_size();
    if (id == "x_view_rulers") canvas.rulers_shown = !canvas.rulers_shown;
  } else if (ev == "grid") {
    if (flag(e, "on", false)) {
      // At least one column, however narrow the view. Document first, then the generation, then
      // the canvas, so that the canvas meets the new page rectangles when it switches.
      const int columns = std::max(1, velo::Document::gridColumnsForWidth(width));
      doc->setGridColumns(columns);
      ++layout_generation;
      canvas.set_grid_mode(true, columns);
    } else {
      doc->setGridColumns(0);
      ++layout_generation;
      canvas.set_grid_mode(false, 0);
    }
  } else if (ev == "find") {
    int hits = 0;
    JsonValue boxes = JsonValue::array();
    const std::vector<velo::Rect> rects = find(text(e, "query"), &hits, &boxes);
    // The rectangles, the query and the active flag are set together even without hits, so
    // highlights from an earlier search do not remain.
    controller->set_find_highlights(rects, {});
    controller->find_query = text(e, "query");
    controller->find_active = hits > 0;
    velowin::json_set_member(out, "hits", JsonValue(hits));
    velowin::json_set_member(out, "boxes", std::move(boxes));
    taken = hits > 0;
  } else if (ev == "map") {
    JsonValue list = JsonValue::array();
    const bool from_view = member(e, "view") != nullptr;
    for (const JsonValue& p : member(e, from_view ? "view" : "doc")->items) {
      const veloui::ViewPoint m = from_view ? canvas.view_to_doc(p.items[0].number, p.items[1].number)
                                            : canvas.doc_to_view(p.items[0].number, p.items[1].number);
      list.items.push_back(pair(m.x, m.y));
    }
    velowin::json_set_member(out, from_view ? "doc" : "view", std::move(list));
  } else if (ev == "state") {
    velowin::json_set_member(out, "view", view_json());
    velowin::json_set_member(out, "selection", selection_json());
    velowin::json_set_member(out, "editors", editors_json());
  } else if (ev == "shot") {
    // A shot shows the state after the preceding events. It draws its own frame, and run_canvas
    // skips the usual one for this kind of event.
    draw_frame();
    std::string error;
    if (member(e, "page")) {
      // Only that page's sheet, in frame pixels: what a page renderer would draw of it.
      const veloui::PageCanvas::Band b = canvas.band_of(int(std::clamp(num(e, "page", 1) - 1, -1.0, 1e9)));
      const veloui::ViewPoint a = canvas.doc_to_view(b.x, b.y), z = canvas.doc_to_view(b.x + b.width, b.y + b.height);
      // From view units to frame pixels as left, top, right, bottom: at scale 2, a sheet from (10,
      // 20) to (110, 170) gives 20, 40, 220, 340. Taking the smaller and larger of both corners
      // keeps the order right whichever way they map.
      const int area[4] = {int(std::lround(std::min(a.x, z.x) * scale)), int(std::lround(std::min(a.y, z.y) * scale)),
                           int(std::lround(std::max(a.x, z.x) * scale)), int(std::lround(std::max(a.y, z.y) * scale))};
      taken = b.found && frame.write_shot_png(text(e, "path"), &error, area);
      if (!b.found) error = "no such page";
    } else {
      taken = frame.write_shot_png(text(e, "path"), &error);
    }
    if (!taken) std::fprintf(stderr, "shot %s: %s\n", text(e, "path").c_str(), error.c_str());
    return taken;
  }
  velowin::json_set_member(out, "taken", JsonValue(taken));
  return true;
}

// -- Editing: typed text, the input method, the clock, focus, the clipboard, the object menu and
// the editing commands; the selection and the open editors as output.

bool Run::run_editing_event(const std::string& ev, const JsonValue& e, JsonValue& out, bool* taken) {
  if (ev == "text") {
    // One character at a time, as the window procedure hands them over.
    const std::string t = text(e, "text");
    // Collected over all characters, so one accepted character makes the whole event count as
    // taken; the rest are still sent after a refusal.
    bool any = false;
    for (size_t at_byte = 0; at_byte < t.size();) {
      char32_t cp = 0;
      // At least one byte per round, otherwise text that does not decode could keep the loop at
      // the same place for ever.
      const size_t n = std::max<size_t>(1, velo::utf8_decode_at(t, at_byte, cp));
      CanvasKeyEvent k;
      k.text = t.substr(at_byte, n);
      any = controller->char_input(k) || any;
      at_byte += n;
    }
    *taken = any;
  } else if (ev == "ime") {
    *taken = controller->ime_set_composition(std::int64_t(num(e, "start", 0)), std::int64_t(num(e, "end", 0)),
                                             text(e, "text"));
  } else if (ev == "wait") {
    clock += num(e, "seconds", 0);
  } else if (ev == "blur") {
    controller->end_editing();
  } else if (ev == "clipboard") {
    *taken = velo::clipboard_write_text(text(e, "text"));
  } else if (ev == "menu") {
    const veloui::ViewPoint p = canvas.view_to_doc(num(e, "x", 0), num(e, "y", 0));
    // The object menu goes first; the annotation menu is asked for only when it is empty. Clearing
    // the old annotation menu beforehand means a numeric "pick" cannot act on a menu from an
    // earlier event.
    menu = object_context_menu(*controller, velo::Point{p.x, p.y});
    annotation_menu = AnnotationMenu{};
    JsonValue items = JsonValue::array();
    if (menu.empty()) {
      annotation_menu = controller->annotation_menu_at(velo::Point{p.x, p.y});
      for (const AnnotationMenuItem& item : annotation_menu.items) {
        JsonValue one = JsonValue::object();
        velowin::json_set_member(one, "label", JsonValue(item.label));
        velowin::json_set_member(one, "id", JsonValue(item.id));
        velowin::json_set_member(one, "enabled", JsonValue(item.enabled));
        if (item.separator) velowin::json_set_member(one, "separator", JsonValue(true));
        if (item.swatch) velowin::json_set_member(one, "swatch", JsonValue(true));
        items.items.push_back(std::move(one));
      }
      velowin::json_set_member(out, "menu", JsonValue("annotation"));
    }
    for (const CanvasMenuItem& item : menu) {
      JsonValue one = JsonValue::object();
      velowin::json_set_member(one, "label", JsonValue(item.label));
      velowin::json_set_member(one, "id", JsonValue(item.id));
      velowin::json_set_member(one, "enabled", JsonValue(item.enabled));
      if (item.separator) velowin::json_set_member(one, "separator", JsonValue(true));
      items.items.push_back(std::move(one));
    }
    *taken = !items.items.empty();
    velowin::json_set_member(out, "items", std::move(items));
  } else if (ev == "pick" && member(e, "id")->is_number()) {
    *taken = !annotation_menu.items.empty() &&
             controller->run_annotation_menu_command(annotation_menu, std::int32_t(num(e, "id", 0)));
  } else if (ev == "pick") {
    // Object menu ids are strings, annotation menu ids are numbers, and the type of "id" decides
    // which menu is meant. A string works only if the last object menu offered it as a real entry.
    const std::string id = text(e, "id");
    *taken = false;
    for (const CanvasMenuItem& item : menu)
      if (!item.separator && item.id == id) *taken = controller->run_object_command(id);
  } else {
    return false;
  }
  return true;
}

bool Run::run_editing_command(const std::string& id) {
  if (!object_command_id(id).empty()) return controller->run_object_command(id);
  if (id == "select_all") return controller->select_all_text(true);  // a script reads the selection next
  if (id == "copy") {
    std::int64_t missing = 0;
    // No value means there was no text to copy, in which case the clipboard keeps its content and
    // the command reports false. A clipboard that refuses the text reports false as well.
    const std::optional<std::string> t = controller->copy_selection_text(&missing);
    return t && velo::clipboard_write_text(*t);
  }
  if (id == "deselect") {
    controller->clear_selection();
    return true;
  }
  if (id == "clear_find") {
    controller->clear_find();
    return true;
  }
  if (id == "undo" || id == "redo") {
    // Asked first, since the result should tell whether there was a step to undo or redo.
    const bool can = id == "undo" ? host->can_undo() : host->can_redo();
    if (can) id == "undo" ? host->undo() : host->redo();
    return can;
  }
  return false;
}

// Lists what is selected at this moment. A key is left out when its kind of selection is absent,
// so nothing selected prints as an empty object.
JsonValue Run::selection_json() {
  JsonValue s = JsonValue::object();
  if (doc->hasTextSelection()) {
    JsonValue t = JsonValue::object();
    const std::int64_t first = doc->selectionStartPage(), last = doc->selectionEndPage();
    const velo::Range a = doc->selectionRangeOnPage(first), b = doc->selectionRangeOnPage(last);
    velowin::json_set_member(t, "start", pair(double(first + 1), double(a.start)));
    // The end is the last glyph inside the selection, not one past it: a range starting at 5 with
    // 3 glyphs ends at 7. Pages count from 1, glyphs from 0.
    velowin::json_set_member(t, "end", pair(double(last + 1), double(b.start + b.count - 1)));
    velowin::json_set_member(s, "text", std::move(t));
  }
  // A negative index means there is no caret.
  if (doc->textCaretIndex() >= 0)
    velowin::json_set_member(s, "caret", pair(double(doc->textCaretPage() + 1), double(doc->textCaretIndex())));
  if (const std::optional<velo::ObjectPick>& pick = controller->selected_object) {
    JsonValue o = JsonValue::object();
    velowin::json_set_member(o, "id", JsonValue(pick->oid));
    velowin::json_set_member(o, "page", JsonValue(double(pick->page + 1)));
    velowin::json_set_member(o, "bounds", quad(pick->bounds.x, pick->bounds.y, pick->bounds.width, pick->bounds.height));
    velowin::json_set_member(s, "object", std::move(o));
  }
  if (controller->annot_selection.selected) {
    JsonValue a = JsonValue::object();
    velowin::json_set_member(a, "page", JsonValue(double(controller->annot_selection.page + 1)));
    velowin::json_set_member(a, "object", JsonValue(double(controller->annot_selection.object)));
    const velo::Rect& r = controller->annot_selection.rect;
    velowin::json_set_member(a, "rect", quad(r.x, r.y, r.width, r.height));
    velowin::json_set_member(s, "annotation", std::move(a));
  }
  return s;
}

// One entry per open editor: page text being typed, a text box, a form field. Their buffers are
// UTF-16 and are converted for the JSON. What shows here has been typed but not necessarily
// written to the document.
JsonValue Run::editors_json() {
  const PdfCanvasController& c = *controller;
  JsonValue e = JsonValue::object();
  if (c.typing_active) {
    JsonValue t = JsonValue::object();
    velowin::json_set_member(t, "page", JsonValue(double(c.typing_page + 1)));
    velowin::json_set_member(t, "new_text", JsonValue(c.typing_new_text));
    velowin::json_set_member(t, "text", JsonValue(veloui::utf16_to_utf8_replacing(c.typing_pending)));
    // The range of glyphs being replaced, which exists only when existing text is edited.
    if (!c.typing_new_text) velowin::json_set_member(t, "range", pair(double(c.typing_start), double(c.typing_count)));
    velowin::json_set_member(e, "typing", std::move(t));
  }
  if (c.text_box.editing) {
    JsonValue t = JsonValue::object();
    // Since pages are reported from 1, a 0 here says that the box has no page.
    velowin::json_set_member(t, "page", JsonValue(double(c.text_box.page < 0 ? 0 : c.text_box.page + 1)));
    velowin::json_set_member(t, "object", JsonValue(double(c.text_box.object)));
    velowin::json_set_member(t, "text", JsonValue(veloui::utf16_to_utf8_replacing(c.text_box.text)));
    const velo::Rect& r = c.text_box.box;
    velowin::json_set_member(t, "rect", quad(r.x, r.y, r.width, r.height));
    velowin::json_set_member(t, "caret", JsonValue(double(c.text_box.caret)));
    velowin::json_set_member(t, "anchor", JsonValue(double(c.text_box.anchor)));
    velowin::json_set_member(e, "text_box", std::move(t));
  }
  if (c.field_editor.active) {
    JsonValue f = JsonValue::object();
    velowin::json_set_member(f, "name", JsonValue(c.field_editor.name));
    velowin::json_set_member(f, "text", JsonValue(veloui::utf16_to_utf8_replacing(c.field_editor.buffer)));
    velowin::json_set_member(f, "shown", JsonValue(c.field_editor.text_shown));
    velowin::json_set_member(e, "field", std::move(f));
  }
  return e;
}

// -- annotation, drawing, text box, link and form tools: the shell's hooks, events and output

JsonValue rect_json(const velo::Rect& r) { return quad(r.x, r.y, r.width, r.height); }

void Run::bind_annotation_tools(PdfCanvasController::Hooks& h) {
  h.text_insert_mode = [this] { return fill_sign; };
  h.create_at = [this](const std::string& id, double x, double y, double w, double hh) {
    JsonValue a = quad(x, y, w, hh);
    a.items.insert(a.items.begin(), JsonValue(id));
    hook("create_at", std::move(a));
    if (id == "pdflink") {
      // The flag separates a dragged area from a plain click, which arrives with no width or
      // height.
      controller->author_link_at(CanvasRect{x, y, w, hh}, w > 0 && hh > 0);
    } else if (id == "pdfnote") {
      const std::int64_t page = doc->pageAtPoint(x, y);
      // The point is in layout units while the note wants page units, so the page's corner is
      // subtracted. A point between pages creates no note.
      const auto& pages = layout();
      if (page >= 0 && size_t(page) < pages.size())
        host->add_note(int(page), x - pages[size_t(page)].x, y - pages[size_t(page)].y, "");
    }
  };
  // The host has no text box call yet: the box goes to its document.
  h.commit_text_box = [this](const TextBoxCommit& c) {
    JsonValue a = JsonValue::object();
    velowin::json_set_member(a, "text", JsonValue(c.text));
    velowin::json_set_member(a, "rect", rect_json(c.box));
    velowin::json_set_member(a, "object", JsonValue(double(c.object)));
    hook("commit_text_box", std::move(a));
    // Split into channels from 0 to 1, leaving out the top byte: 0xFF1A1A1A gives 26 / 255, about
    // 0.10, for each of the three.
    const std::uint32_t rgb = veloui::parse_hex_color(c.color, 0xFF1A1A1A);
    const double r = ((rgb >> 16) & 0xFF) / 255.0, g = ((rgb >> 8) & 0xFF) / 255.0, b = (rgb & 0xFF) / 255.0;
    // An empty second color means no outline. Its channels are computed and passed all the same,
    // next to the flag that says whether they apply.
    const bool outlined = !c.second_color.empty();
    const std::uint32_t o = veloui::parse_hex_color(c.second_color, 0xFF000000);
    const double orr = ((o >> 16) & 0xFF) / 255.0, og = ((o >> 8) & 0xFF) / 255.0, ob = (o & 0xFF) / 255.0;
    std::optional<std::string> error;
    // A positive object number means an existing box is edited; its rectangle is not among the
    // arguments, so this path changes text and style. Otherwise a new box is added below.
    if (c.object > 0 && c.page >= 0) {
      doc->editTextBox(c.page, c.object, c.text, c.font_size, r, g, b, outlined, orr, og, ob, c.font_family,
                       int(c.style_value), &error);
      return;
    }
    // The box's top left corner picks the page, and a box that starts between pages is dropped.
    // Its position is then made relative: on a page at y 820, a box at y 900 lands at 80.
    const std::int64_t page = doc->pageAtPoint(c.box.x, c.box.y);
    const auto& pages = layout();
    if (page < 0 || size_t(page) >= pages.size()) return;
    velo::Rect box = c.box;
    box.x -= pages[size_t(page)].x;
    box.y -= pages[size_t(page)].y;
    doc->addTextBoxOnPage(page, box, c.text, c.font_size, r, g, b, outlined, orr, og, ob, c.font_family,
                          int(c.style_value), &error);
  };
  h.open_note = [this](int page, std::int64_t object, const CanvasRect& r) {
    JsonValue a = quad(r.x, r.y, r.width, r.height);
    // Both inserts go to the front, so the later one leads: the entry reads page, object, x, y,
    // width, height.
    a.items.insert(a.items.begin(), JsonValue(double(object)));
    a.items.insert(a.items.begin(), JsonValue(page + 1));
    hook("open_note", std::move(a));
  };
  h.sign_field = [this](const velo::SigSpot& spot) {
    JsonValue a = JsonValue::object();
    velowin::json_set_member(a, "page", JsonValue(double(spot.page + 1)));
    velowin::json_set_member(a, "rect", rect_json(spot.canvasRect));
    velowin::json_set_member(a, "field", JsonValue(spot.fieldName));
    hook("sign_field", std::move(a));
  };
  h.area_dragged = [this](std::int64_t page, const CanvasRect& r) {
    JsonValue a = quad(r.x, r.y, r.width, r.height);
    a.items.insert(a.items.begin(), JsonValue(double(page + 1)));
    hook("area_dragged", std::move(a));
  };
  h.annotation_selection_changed = [this] { hook("annotation_selection_changed", JsonValue::array()); };
  CanvasLinkHooks& links = canvas_link_hooks();
  links.go_to = [this](const velo::LinkHit& hit) {
    // Recorded from 1 for the script; the canvas gets the same page counted from 0.
    hook("go_to", JsonValue(hit.destPage + 1));
    canvas.go_to_page(hit.destPage);
  };
  links.open_url = [this](const std::string& address) {
    std::string why;
    // This really asks the system to open the address, and the outcome is recorded with the reason
    // given. A script that should open nothing leaves the confirm answer at false.
    const bool opened = open_url_with_shell(address, &why);
    JsonValue u = JsonValue::object();
    velowin::json_set_member(u, "url", JsonValue(address));
    velowin::json_set_member(u, "opened", JsonValue(opened));
    velowin::json_set_member(u, "why", JsonValue(why));
    urls.items.push_back(std::move(u));
    return opened;
  };
  links.confirm_open = [this](const std::string& address) {
    JsonValue c = JsonValue::object();
    velowin::json_set_member(c, "url", JsonValue(address));
    velowin::json_set_member(c, "answer", JsonValue(confirm_answer));
    confirms.items.push_back(std::move(c));
    return confirm_answer;
  };
  CanvasLinkAuthoringHooks& authoring = canvas_link_authoring_hooks();
  // No link dialog exists here: the request is recorded and true is returned, so the controller
  // carries on as if it had been handled.
  authoring.create_link = [this](std::int64_t page, double x, double y, double w, double hh) {
    JsonValue a = quad(x, y, w, hh);
    a.items.insert(a.items.begin(), JsonValue(double(page + 1)));
    hook("create_link", std::move(a));
    return true;
  };
  authoring.edit_link = [this](std::int64_t page, double x, double y) {
    JsonValue a = pair(x, y);
    a.items.insert(a.items.begin(), JsonValue(double(page + 1)));
    hook("edit_link", std::move(a));
    return true;
  };
}

// The return value says whether the kind of event belongs here, not whether it had an effect. On
// false, taken is left alone and run_event tries the editing events next.
bool Run::run_annotation_event(const std::string& ev, const JsonValue& e, bool* taken) {
  if (ev == "fill-sign") {
    fill_sign = flag(e, "on", false);
  } else if (ev == "area-mode") {
    controller->set_area_mode(flag(e, "on", false));
  } else if (ev == "confirm") {
    confirm_answer = flag(e, "answer", false);
  } else {
    return false;
  }
  *taken = true;
  return true;
}

// -- end of the annotation, drawing, text box, link and form block

int run_canvas(const std::vector<std::string>& args) {
  // Options with a value are named so that their values are not counted as positionals; two must
  // remain, the document and the script.
  const std::vector<std::string> pos = positionals(args, {"--shot", "-o", "--password", "--live-text"});
  std::string script_text, shot, out_pdf, password, live = "on";
  take_option(args, "--live-text", &live);
  if (pos.size() != 2 || (live != "on" && live != "off")) {
    std::fprintf(stderr, "usage: velotool %s\n", kCanvasUsage);
    return 2;
  }
  take_option(args, "--shot", &shot);
  take_option(args, "-o", &out_pdf);
  take_option(args, "--password", &password);
  // The user's live-text preference, as the shell's settings store would answer it.
  if (live == "off")
    velo::set_preference_reader([](const std::string& key) -> std::optional<std::string> {
      if (key == "LUMOPdfLiveText") return std::string("0");
      return std::nullopt;
    });
  // A scripted run may also name its shot through the environment.
  if (shot.empty())
    if (const char* env = std::getenv("VELO_CANVAS_SHOT")) shot = env;
  if (!read_file(pos[1], &script_text)) return 2;
  JsonValue script;
  std::string error;
  if (!velowin::json_parse(script_text, &script, &error)) {
    std::fprintf(stderr, "script: %s\n", error.c_str());
    return 2;
  }
  // A script whose top level is not an object is treated like one without events.
  const JsonValue* list = script.is_object() ? member(script, "events") : nullptr;
  if (!list || !list->is_array()) {
    std::fprintf(stderr, "script: needs {\"events\": [...]}\n");
    return 2;
  }
  // The whole list is checked before the document is opened, so a mistake in the last event costs
  // nothing and leaves no shot half way through. The number in the message counts from 0.
  for (size_t i = 0; i < list->items.size(); ++i) {
    const std::string why = check_event(list->items[i]);
    if (!why.empty()) {
      std::fprintf(stderr, "script: event %zu %s\n", i, why.c_str());
      return 2;
    }
  }
  Run run;
  // The password dialog of a scripted run: the one given, asked for once.
  auto owner = std::make_shared<veloui::HostOwner>();
  // The counter is shared rather than held by value, so copies of the callback count together. A
  // password that was refused is not offered again, which ends the asking instead of repeating it.
  auto asked = std::make_shared<int>(0);
  owner->ask_password = [password, asked](const std::string&, const std::string&, std::string* typed) {
    if (password.empty() || (*asked)++ > 0) return false;
    *typed = password;
    return true;
  };
  run.host = std::make_unique<veloui::VeloDocumentHost>(owner);
  std::string open_error;
  // A file can also open without giving a document. With no error text, that is reported as a
  // missing password.
  if (!run.host->open_file(pos[0], &open_error) || !run.host->document_for_tools()) {
    std::fprintf(stderr, "canvas: %s cannot be opened: %s\n", pos[0].c_str(),
                 open_error.empty() ? "a password is needed" : open_error.c_str());
    return 1;
  }
  run.doc = run.host->document_for_tools();
  run.bind();
  run.frame.attach(nullptr);
  for (const JsonValue& e : list->items) {
    JsonValue out = JsonValue::object();
    velowin::json_set_member(out, "ev", JsonValue(text(e, "ev")));
    if (!run.run_event(e, out)) {
      // The early way out after a failed shot: no JSON is printed, but pictures and seams are let
      // go just as at the end, because both refer to the document about to be destroyed.
      veloui::reset_page_pictures();
      veloui::scene_provider_seams() = veloui::SceneProviderSeams{};
      return 1;
    }
    run.events.items.push_back(std::move(out));
    if (text(e, "ev") != "shot") run.draw_frame();
    // Raised after the frame, so that hook calls made while drawing still carry the number of the
    // event that caused them.
    ++run.at;
  }
  // A script without events still gets one frame, so that --shot has a picture of the document as
  // it opens.
  if (list->items.empty()) run.draw_frame();
  bool ok = true;
  if (!shot.empty() && !run.frame.write_shot_png(shot, &error)) {
    std::fprintf(stderr, "canvas: the shot %s could not be written: %s\n", shot.c_str(), error.c_str());
    // A shot or a save that fails does not stop the run: the JSON is printed in full, and the
    // failure shows on standard error and in the exit code.
    ok = false;
  }
  JsonValue save = JsonValue::object();
  if (!out_pdf.empty()) {
    const veloui::DocumentHost::SaveOutcome saved = run.host->save_as(out_pdf);
    std::string written;
    // The saved file is read back, so "bytes" is the size found on disk; a file that cannot be
    // read again counts as a failed save.
    if (!saved.ok || !read_file(out_pdf, &written)) {
      std::fprintf(stderr, "canvas: saving %s failed: %s\n", out_pdf.c_str(), saved.message.c_str());
      ok = false;
    } else {
      velowin::json_set_member(save, "tier", JsonValue(veloui::save_report_tier(run.doc->lastSaveReport)));
      velowin::json_set_member(save, "bytes", JsonValue(double(written.size())));
    }
  }
  JsonValue result = JsonValue::object();
  // From here the recorded lists are moved out of the run; nothing may add to them or read them
  // afterwards.
  velowin::json_set_member(result, "backend", JsonValue(run.frame.backend_name()));
  velowin::json_set_member(result, "frames", std::move(run.frames));
  velowin::json_set_member(result, "events", std::move(run.events));
  velowin::json_set_member(result, "hooks", std::move(run.hooks));
  velowin::json_set_member(result, "alerts", std::move(run.alerts));
  velowin::json_set_member(result, "diags", std::move(run.diags));
  velowin::json_set_member(result, "redraws", JsonValue(run.redraws));
  JsonValue cache = JsonValue::object();
  // Read before the reset further down, while the pictures of this run are still counted.
  const veloui::PagePictureStats stats = veloui::page_picture_stats();
  velowin::json_set_member(cache, "pictures", JsonValue(double(stats.pictures)));
  velowin::json_set_member(cache, "recordings", JsonValue(stats.recordings));
  velowin::json_set_member(result, "cache", std::move(cache));
  velowin::json_set_member(result, "view", run.view_json());
  velowin::json_set_member(result, "selection", run.selection_json());
  velowin::json_set_member(result, "editors", run.editors_json());
  velowin::json_set_member(result, "confirms", std::move(run.confirms));
  velowin::json_set_member(result, "urls", std::move(run.urls));
  const std::optional<std::string> board = velo::clipboard_read_text();
  velowin::json_set_member(result, "clipboard", board ? JsonValue(*board) : JsonValue());
  JsonValue undo = JsonValue::object();
  velowin::json_set_member(undo, "undo_label", JsonValue(run.host->undo_label()));
  velowin::json_set_member(undo, "redo_label", JsonValue(run.host->redo_label()));
  velowin::json_set_member(result, "undo", std::move(undo));
  // Present only if -o was given. After a failed save it is an empty object, so a missing "tier"
  // tells the two cases apart.
  if (!out_pdf.empty()) velowin::json_set_member(result, "save", std::move(save));
  std::printf("%s\n", velowin::json_dump(result).c_str());
  // The cache's renderer observes the document's scene: let it go before the document does.
  veloui::reset_page_pictures();
  // The seams would otherwise outlive the Run they point into, which matters under velotool batch,
  // where another command may follow in the same process.
  veloui::scene_provider_seams() = veloui::SceneProviderSeams{};
  return ok ? 0 : 1;
}

}  // namespace

VELOTOOL_COMMAND("canvas", kCanvasUsage, run_canvas);

}  // namespace velotool::canvascmd
