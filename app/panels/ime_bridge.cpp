// The input-method bridge: the canvas's input-method client answered from the shell's text-edit
// hooks (52 to 57), the focus kept in step with the canvas, and the state dump.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/frame/frame.h"
#include "app/frame/ime_client.h"
#include "app/panels/panel_state.h"
#include "app/panels/panes.h"
#include "app/shell/dump_writer.h"

namespace velowinui {

namespace {

// Set once a refresh has seen an edit session; ime_refresh uses it to decide whether an idle state
// is still worth dumping.
bool g_seen_active = false;

bool edit_active() {
  const ShellHooks& h = shell_hooks();
  return h.text_editing_active && h.text_editing_active();
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
std::int32_t round_half_away(double v) { return std::int32_t(std::lround(v)); }

// The caret in canvas DIPs, refused far outside the canvas.
bool caret_dips(double* x, double* y, double* w, double* h) {
  const ShellHooks& hooks = shell_hooks();
  if (!hooks.caret_rect || !hooks.caret_rect(x, y, w, h)) return false;
  double cw = 0, ch = 0;
  canvas_size(&cw, &ch);
  // Allows one canvas size of overshoot on each side: for 800 by 600, x may run from -800 to 1600
  // and y from -600 to 1200. A canvas without a size skips the test. On refusal the outputs may
  // already be written, so callers must go by the result.
  if (cw > 0 && ch > 0 && (*x < -cw || *y < -ch || *x > 2 * cw || *y > 2 * ch)) return false;
  return true;
}

std::string dump_path() {
  // Read once: a path of 1 to 1023 bytes, anything else leaves the dump off for good.
  static const std::string path = [] {
    const char* v = std::getenv("VELO_IME_DUMP");
    const std::size_t n = v ? std::strlen(v) : 0;
    return n >= 1 && n <= 1023 ? std::string(v) : std::string();
  }();
  return path;
}

// The callbacks ask the hooks at each call and keep no copy of text or selection, so the input
// method gets the editor's current state.
ImeClient bridge_client() {
  ImeClient c;
  c.enabled = [] { return ime_state().available && edit_active(); };
  c.text = [] { return ime_text(); };
  c.selection = [](int* start, int* end) {
    ime_selection(start, end);
    ime_clamp_range(start, end, ime_text().size());
  };
  c.caret = caret_dips;
  c.composing = ime_set_composing;
  c.is_composing = [] { return ime_composing(); };
  c.commit = ime_commit;
  c.select = ime_select;
  c.focus_out = ime_focus_removed;
  return c;
}

}  // namespace

ImeState& ime_state() {
  static ImeState state;
  return state;
}

// Also clears the one-shot flag, so wire_ime can run again, and replaces the installed client with
// an empty one.
void ime_reset_for_testing() {
  ime_state() = ImeState();
  g_seen_active = false;
  set_ime_client(ImeClient());
}

void wire_ime() {
  ImeState& s = ime_state();
  if (s.tried) return;
  // Set before the checks, so a failed attempt is not repeated; why keeps the reason for the dump.
  s.tried = true;
  const ShellHooks& h = shell_hooks();
  // These three hooks are the minimum. The selection and caret hooks may be missing, and their
  // callers check for them.
  if (!h.text_editing_active || !h.editing_text || !h.insert_editing_text) {
    s.why = "i ganci dell'IME non ci sono (build senza il controller delle interazioni)";
    return;
  }
  if (const char* v = std::getenv("VELO_IME")) {
    const std::size_t n = std::strlen(v);
    // Any value of 1 to 7 characters starting with '0' turns the bridge off. An unset, empty or
    // longer value leaves it on.
    if (n >= 1 && n <= 7 && v[0] == '0') {
      s.why = "spento da VELO_IME=0";
      return;
    }
  }
  set_ime_client(bridge_client());
  s.language = input_method_language();
  s.available = true;
  s.why.clear();
}

bool ime_composing() { return ime_state().composing; }

std::u16string ime_text() {
  const ShellHooks& h = shell_hooks();
  return h.editing_text ? h.editing_text() : std::u16string();
}

void ime_selection(int* start, int* end) {
  int a = 0, b = 0;
  const ShellHooks& h = shell_hooks();
  if (h.editing_selection) h.editing_selection(&a, &b);
  if (start) *start = a;
  if (end) *end = b;
}

// -1 marks an open end, and a reversed range is swapped before limiting to the text. With length
// 5, (-1, -1) gives (0, 5), (4, -1) gives (4, 5) and (9, 2) gives (2, 5). Both pointers must be
// valid.
void ime_clamp_range(int* start, int* end, std::size_t length) {
  const int n = int(std::min<std::size_t>(length, 2147483647u));
  int a = *start, b = *end;
  if (a == -1 && b == -1) {
    a = 0;
    b = n;
  } else {
    if (a == -1) a = 0;
    if (b == -1) b = n;
  }
  if (a > b) std::swap(a, b);
  *start = std::clamp(a, 0, n);
  *end = std::clamp(b, 0, n);
}

// After clamping, 0 <= start <= end <= size holds, so substr cannot throw for a bad position and
// the length is not negative.
std::u16string ime_substring(const std::u16string& text, int start, int end) {
  ime_clamp_range(&start, &end, text.size());
  return text.substr(std::size_t(start), std::size_t(end - start));
}

ImeRect ime_pixel_rect(double x, double y, double w, double h, double origin_x, double origin_y, double scale,
                       int client_x, int client_y) {
  ImeRect r;
  // A scale that is zero, negative or NaN, or a coordinate that is not finite, gives the default
  // rectangle, before any rounding to integers.
  if (!(scale > 0) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h)) return r;
  // Window offset and scale come first, then the client origin in pixels: x 10, origin 20, scale
  // 1.5, client 100 gives 145.
  r.x = round_half_away((x + origin_x) * scale) + client_x;
  r.y = round_half_away((y + origin_y) * scale) + client_y;
  // A caret of zero width still gets one pixel.
  r.w = std::max(round_half_away(w * scale), 1);
  r.h = std::max(round_half_away(h * scale), 1);
  return r;
}

// Writes the output only on success. It needs a plausible caret, a running shell and a known
// client origin.
bool ime_caret_rect(ImeRect* out) {
  double x = 0, y = 0, w = 0, h = 0;
  if (!caret_dips(&x, &y, &w, &h)) return false;
  if (!shell_is_up()) return false;
  double ox = 0, oy = 0;
  canvas_origin_in_window(&ox, &oy);
  int cx = 0, cy = 0;
  if (!client_origin_on_screen(&cx, &cy)) return false;
  const double scale = raster_scale(current_window_id());
  *out = ime_pixel_rect(x, y, w, h, ox, oy, scale, cx, cy);
  return true;
}

bool ime_commit(int start, int end, const std::u16string& text) {
  if (!edit_active()) return false;
  const ShellHooks& h = shell_hooks();
  if (!h.insert_editing_text) return false;
  // Counted before the insertion, which writes the dump: a dump that shows the text counts it.
  ImeState& s = ime_state();
  ++s.updates;
  // A refused insertion takes the count back, so updates counts only accepted commits.
  if (!h.insert_editing_text(start, end, text)) {
    --s.updates;
    return false;
  }
  if (shell_is_up()) {
    queue_render();
    refresh_chrome();
  }
  return true;
}

bool ime_select(int start, int end) {
  const ShellHooks& h = shell_hooks();
  if (!h.set_editing_selection || !h.set_editing_selection(start, end)) return false;
  if (shell_is_up()) queue_render();
  return true;
}

void ime_set_composing(bool open) {
  ImeState& s = ime_state();
  // Only a real change goes on. Closing a composition redraws the canvas and chrome; opening one
  // just sets the flag.
  if (s.composing == open) return;
  s.composing = open;
  if (!open && shell_is_up()) {
    queue_render();
    refresh_chrome();
  }
}

void ime_focus_removed() {
  ImeState& s = ime_state();
  s.focused = false;
  s.composing = false;
}

void ime_sync_focus() {
  ImeState& s = ime_state();
  if (!s.available) return;
  const bool wanted = edit_active() && canvas_has_focus();
  // The input method is told only when the wanted focus differs from the recorded one, so frequent
  // refreshes cost little.
  if (wanted == s.focused) return;
  try {
    // The input method asks again whether the canvas takes it (the focus enters or leaves).
    ime_update();
    if (!wanted) s.composing = false;
    // Recorded after ime_update returns, so a call that throws does not count as a completed focus
    // change.
    s.focused = wanted;
    const std::string language = input_method_language();
    if (!language.empty()) s.language = language;
  } catch (...) {
    // An exception switches the bridge off for good: the client's enabled callback answers false
    // from now on, and wire_ime does not try again because tried stays set.
    s.available = false;
    s.why = "l'aggiornamento del metodo di input ha lanciato: il servizio di testo non e' piu' raggiungibile";
  }
}

// Builds the state as one flat JSON object. The selection is reported as the hook gives it,
// without clamping.
std::string ime_dump_json() {
  const ImeState& s = ime_state();
  const bool session = edit_active();
  const std::u16string text = ime_text();
  int a = 0, b = 0;
  ime_selection(&a, &b);
  ImeRect caret;
  const bool has_caret = ime_caret_rect(&caret);
  if (!has_caret) caret = ImeRect();
  auto flag = [](bool v) { return v ? "true" : "false"; };
  auto num = [](long long v) { return std::to_string(v); };
  std::string j = "{";
  j += std::string("\"tried\":") + flag(s.tried);
  j += std::string(",\"available\":") + flag(s.available);
  j += std::string(",\"focused\":") + flag(s.focused);
  j += std::string(",\"composing\":") + flag(s.composing);
  j += ",\"updates\":" + num(s.updates);
  j += ",\"language\":" + json_quoted(s.language);
  j += ",\"why\":" + json_quoted(s.why);
  j += std::string(",\"session\":") + flag(session);
  j += std::string(",\"panel_focus\":") + flag(canvas_has_focus());
  // Counts UTF-16 units and not characters, so a character outside the basic plane counts as 2.
  j += ",\"text_u16\":" + num((long long)text.size());
  j += ",\"sel_start\":" + num(a);
  j += ",\"sel_end\":" + num(b);
  j += std::string(",\"caret\":") + flag(has_caret);
  j += ",\"caret_x\":" + num(caret.x);
  j += ",\"caret_y\":" + num(caret.y);
  j += ",\"caret_w\":" + num(caret.w);
  j += ",\"caret_h\":" + num(caret.h);
  j += "}";
  return j;
}

void ime_refresh() {
  // Focus is synchronised first, so the dump shows the result, and this happens even when dumping
  // is off.
  ime_sync_focus();
  const std::string path = dump_path();
  if (path.empty()) return;
  const bool active = edit_active();
  // Once a session has been seen, idle refreshes write nothing, so the file keeps the last state
  // from an active session. Before the first session, idle states are still written.
  if (g_seen_active && !active) return;
  if (active) g_seen_active = true;
  post_dump_file(path, ime_dump_json());
}

}  // namespace velowinui
