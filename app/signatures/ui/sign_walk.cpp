// The walk over every signing spot: its stops, its state machine, its keys and its summary.
#include "app/signatures/ui/sign_walk.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "app/dialogs/dialog_host.h"
#include "app/signatures/ui/placement.h"
#include "app/signatures/ui/walk_hud.h"
#include "foundation/seams.h"
#include "foundation/settings.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// The rectangle that covers every page of the layout.
constexpr double kEverywhere = -10'000'000, kEverywhereSize = 20'000'000;

// The last exact count, with the document state it belongs to. The null host and generation -1
// make the first comparison fail, so the host is asked. The host pointer is only compared here,
// never followed.
struct StopCount {
  DocumentHost* host = nullptr;
  std::int64_t generation = -1;
  // A window opened after another closed can get a host at the same address, at the same
  // generation: the document's path tells them apart.
  std::string path;
  std::int32_t count = 0;
};

// One entry serves the whole process: when two hosts are asked about in turn, each exact answer
// replaces the other's and the next question goes to the host again.
StopCount& stop_count_memory() {
  static StopCount memory;
  return memory;
}

bool auto_date_setting() { return settings_read_bool(std::string_view("velo_signature_auto_date"), true); }

// Without a message hook the text is dropped; callers that need it later keep it in `refusal`.
void show_message(const std::string& title, const std::string& text) {
  if (const auto& message = sign_walk_shell_hooks().message) message(title, text);
}

}  // namespace

SignWalkShellHooks& sign_walk_shell_hooks() {
  static SignWalkShellHooks hooks;
  return hooks;
}

std::vector<SignWalkStop> collect_walk_stops(DocumentHost& host) {
  std::vector<SignWalkStop> stops;
  if (host.page_count() <= 0) return stops;
  for (const DocumentHost::FillSpot& s : host.detect_fill_spots(kEverywhere, kEverywhere, kEverywhereSize, kEverywhereSize)) {
    // A spot without a page has nowhere to put a signature, so it is neither a stop nor part of
    // the order.
    if (s.page < 0) continue;
    SignWalkStop stop;
    stop.page = s.page;
    stop.box = s.page_rect;
    stop.area = s.canvas_rect;
    stop.has_date = s.has_date;
    if (s.has_date) stop.date_box = s.date_page_rect;
    stop.label = s.label;
    stop.initials = s.initials;
    stop.form_field = s.is_field;
    stops.push_back(std::move(stop));
  }
  std::stable_sort(stops.begin(), stops.end(), [](const SignWalkStop& a, const SignWalkStop& b) {
    if (a.page != b.page) return a.page < b.page;
    if (std::fabs(a.area.y - b.area.y) > 2) return a.area.y < b.area.y;
    return a.area.x < b.area.x;
  });
  return stops;
}

// A match of host, generation and path answers from memory, and `arrived` is then dropped
// uncalled. Otherwise it is handed to the host along with the question.
std::int32_t count_walk_stops(DocumentHost& host, std::function<void()> arrived) {
  StopCount& memory = stop_count_memory();
  const std::int64_t generation = host.model_generation();
  std::string path = host.document_path();
  if (memory.host != &host || memory.generation != generation || memory.path != path) {
    // The host keeps each page's spots and sums them on a worker: until the sum is of this
    // state the last one stands, and is not kept as this state's.
    const DocumentHost::MarkTallies known = host.mark_tallies(std::move(arrived));
    // The lower bound is -1 here, so "no number yet" reaches the caller, while an exact count
    // below is held to 0 or more. Memory stays as it was, so the next call asks again.
    if (!known.current) return std::int32_t(std::clamp<std::int64_t>(known.signing_spots, -1, INT32_MAX));
    memory.host = &host;
    memory.generation = generation;
    memory.path = std::move(path);
    memory.count = std::int32_t(std::clamp<std::int64_t>(known.signing_spots, 0, INT32_MAX));
  }
  return memory.count;
}

SignWalk::SignWalk() {
  key_held = [](int vk) { return velowinui::key_down(vk); };
}

SignWalk::~SignWalk() = default;

SignWalk& SignWalk::shared() {
  static SignWalk* walk = [] {
    // Never destroyed: the HUD's window must not outlive the window layer's shutdown order.
    auto* w = new SignWalk;
    // The listeners look the walk up when they are called. Calling shared() directly inside this
    // initializer would re-enter the initialization of the static.
    set_sign_walk_hooks([](bool ok) { SignWalk::shared().spot_placed(ok); },
                        [] { SignWalk::shared().spot_cancelled(); });
    return w;
  }();
  return *walk;
}

// The shell's library comes first; a missing hook, or one that returns null, falls back to the
// process's own.
SignatureLibrary& SignWalk::library() const {
  if (const auto& from = sign_walk_shell_hooks().signature_library)
    if (SignatureLibrary* l = from()) return *l;
  return signature_library();
}

// Null when there are no stops, as after stop() or finish(), so callers test it instead of the
// index.
const SignWalkStop* SignWalk::current() const {
  return index >= 0 && std::size_t(index) < stops.size() ? &stops[std::size_t(index)] : nullptr;
}

// Any earlier walk is ended first, with its window and highlight. The new state is set only once
// spots are found, so a refused start leaves no walk running and its reason in `refusal`. A null
// host counts as a document without spots.
bool SignWalk::start(DocumentHost* on, std::string* error) {
  stop();
  std::vector<SignWalkStop> found = on ? collect_walk_stops(*on) : std::vector<SignWalkStop>{};
  if (found.empty()) {
    refusal = tr(
        "Velomark looks for signature form fields and for signing captions the page itself carries (\u201cYour "
        "signature\u201d, \u201cSign here\u201d, \u201cX ____\u201d) with a rule or a cell to write in. This document "
        "has none it can point at \u2014 a scanned page carries no text to read, so nothing is found there. Drag a "
        "signature onto the page to place one by hand.");
    if (error) *error = refusal;
    show_message(tr("No signing spots were found in this document"), refusal);
    return false;
  }
  refusal.clear();
  if (error) error->clear();
  host = on;
  stops = std::move(found);
  index = placed = skipped = 0;
  running = true;
  awaiting = false;
  const SignWalkShellHooks& h = sign_walk_shell_hooks();
  // Without an owner window the walk still runs, driven by the keys alone.
  const velowinui::WindowId owner = h.owner_window ? h.owner_window() : velowinui::kNoWindow;
  if (owner != velowinui::kNoWindow) {
    hud = std::make_unique<WalkHud>();
    const bool made = hud->create(
        owner,
        [](int id) {
          SignWalk& w = SignWalk::shared();
          if (id == kHudPlace) w.place_current();
          if (id == kHudSkip) w.skip();
          if (id == kHudChange) w.choose_for_current();
          if (id == kHudStop) w.stop();
        },
        [] { SignWalk::shared().stop(); });
    // A window that could not be made leaves `hud` null, which every later use tests for.
    if (!made) hud.reset();
  }
  show_current();
  return true;
}

void SignWalk::show_current() {
  const SignWalkStop* stop = current();
  if (!stop) return;
  const SignWalkShellHooks& h = sign_walk_shell_hooks();
  if (h.show_page) h.show_page(stop->page, stop->area.x, stop->area.y, stop->area.width, stop->area.height);
  if (h.highlight_area) h.highlight_area(stop->area.x, stop->area.y, stop->area.width, stop->area.height);
  refresh_hud();
  if (hud) hud->raise();
}

void SignWalk::refresh_hud() {
  if (!hud || !current()) return;
  hud->set_view(walk_hud_view(*this, bool(sign_walk_shell_hooks().choose_signature)));
}

void SignWalk::refuse(const std::string& message) {
  refusal = message;
  show_message(tr("Signature not placed"), message);
}

// True only when this call ended the walk. host_open is asked first because it takes the pointer
// as a mere key: the host of a closed window must not be reached through has_document().
bool SignWalk::end_if_document_gone() {
  if (!running || !host) return false;
  if ((!host_open || host_open(host)) && host->has_document()) return false;
  // No summary: the walk did not reach its end. What was placed went with the document.
  host = nullptr;
  // `running` is still true here, which is what carries stop() past its early return.
  stop();
  return true;
}

// Tries the last used picture of the spot's kind. The tests below run in order, and the first that
// fails supplies the message; the placement itself is the last of them. A refused spot adds to
// neither count, and the walk still moves on.
void SignWalk::place_current() {
  if (end_if_document_gone() || !running || !host || !current()) return;
  // A copy, because a hook called below may end the walk, and that clears `stops`.
  const SignWalkStop stop = *current();
  SignatureLibrary& lib = library();
  lib.reload();
  const SignatureAsset* picked = lib.last_used(stop.initials ? SignatureAssetKind::initials : SignatureAssetKind::signature);
  // With nothing used before, the choice goes to the palette and the walk stays on this spot until
  // it reports back.
  if (!picked) return choose_for_current();
  // Copied before the further library calls, so none of them can leave a stale pointer in use.
  const SignatureAsset asset = *picked;
  lib.remember_last_used(asset);
  std::string bytes;
  double nw = 0, nh = 0;
  FitRect fitted;
  if (!lib.placement_bytes(asset, &bytes) || bytes.empty()) {
    refuse(picture_file_unreadable_message(asset));
  } else if (!lib.natural_size(asset, &nw, &nh)) {
    refuse(picture_unreadable_message(asset));
  } else if (!fit_signature_in_box(stop.box.x, stop.box.y, stop.box.width, stop.box.height, nw, nh, asset.defaultWidth,
                                   &fitted)) {
    refuse(spot_too_small_message());
  } else if (!host_place_picture(*host, asset, bytes, stop.page, fitted)) {
    refuse(picture_not_placed_message(asset));
  } else {
    refusal.clear();
    // Keeps the width the picture got in this spot, which may differ from the default width passed
    // to the fit.
    lib.set_last_fitted_width(asset, fitted.width);
    if (stop.has_date && auto_date_setting()) {
      std::string why;
      if (!fill_date_box(*host, stop.page, stop.date_box.x, stop.date_box.y, stop.date_box.width, stop.date_box.height,
                         &why)) {
        // A date that cannot be written does not undo the signature: the spot still counts as
        // placed, and only the message tells of it.
        refusal = date_failure_message(why);
        show_message(tr("Signature placed"), refusal);
      }
    }
    if (const auto& select = ui_state().select_object_in_rect)
      select(stop.page, fitted.x, fitted.y, fitted.width, fitted.height, false);
    ++placed;
    if (const auto& changed = sign_walk_shell_hooks().document_changed) changed();
  }
  advance();
}

// With three stops, index 1 moves to 2; at index 2, 2 + 1 reaches the size and the walk finishes.
// The `running` test covers a walk that a hook or message ended just before.
void SignWalk::advance() {
  if (!running) return;
  if (std::size_t(index) + 1 >= stops.size()) return finish();
  ++index;
  show_current();
}

void SignWalk::skip() {
  if (end_if_document_gone() || !running) return;
  ++skipped;
  advance();
}

// Only the index moves: what was placed stays in the document. On the first spot nothing happens.
void SignWalk::back() {
  if (end_if_document_gone() || !running || index <= 0) return;
  --index;
  show_current();
}

void SignWalk::choose_for_current() {
  const auto& choose = sign_walk_shell_hooks().choose_signature;
  if (end_if_document_gone() || !running || !current() || !choose) return;
  // Set before the call, since spot_placed() and spot_cancelled() ignore reports while it is false
  // and the chooser may report before it returns.
  awaiting = true;
  refresh_hud();
  if (!choose(*current())) {
    awaiting = false;
    refresh_hud();
  }
}

// Reports that arrive while the walk is not waiting are ignored, as they belong to no choice it
// asked for. A failed placement moves on too, uncounted.
void SignWalk::spot_placed(bool ok) {
  if (end_if_document_gone() || !running || !awaiting) return;
  awaiting = false;
  if (ok) ++placed;
  advance();
}

// Stays on the same spot; with `awaiting` cleared, the walk's keys work again.
void SignWalk::spot_cancelled() {
  if (end_if_document_gone() || !running || !awaiting) return;
  awaiting = false;
  refresh_hud();
  if (hud) hud->raise();
}

void SignWalk::close_hud() {
  if (hud) hud->destroy();
  hud.reset();
}

void SignWalk::stop() {
  // Makes a repeated call harmless: start() calls this every time, walk or no walk.
  if (!running && !hud) return;
  // Cleared before the hooks run, so a cancel report raised by dismissing the palette's spot finds
  // no walk and does nothing. The counts and `refusal` are left as they are until the next start.
  running = awaiting = false;
  const SignWalkShellHooks& h = sign_walk_shell_hooks();
  if (h.dismiss_palette_spot) h.dismiss_palette_spot();
  if (h.clear_highlight) h.clear_highlight();
  close_hud();
  host = nullptr;
  stops.clear();
  index = 0;
}

void SignWalk::finish() {
  // Read before the state is cleared: the total comes from `stops`, which is emptied below.
  const std::int32_t done = placed, passed = skipped, n = std::int32_t(stops.size());
  running = awaiting = false;
  if (const auto& clear = sign_walk_shell_hooks().clear_highlight) clear();
  close_hud();
  host = nullptr;
  stops.clear();
  index = 0;
  // Shown last, when the walk is fully taken down, so nothing here touches the state after the
  // message.
  show_message(tr_count("Finished walking %d signing spot", "Finished walking %d signing spots", n),
               fill_format(tr("%d signed, %d skipped. Each one is its own undo step."),
                           {std::to_string(done), std::to_string(passed)}));
}

// False leaves the key to the shell. While a choice is awaited every key is passed on, Escape
// included.
bool SignWalk::handle_key(const velowinui::ShellMessage& m) {
  if (m.message != velowinui::WM_KEYDOWN || !running || awaiting) return false;
  // Keys typed into another window are that window's; a walk whose document is gone takes none.
  if (end_if_document_gone() || (host_current && !host_current(host))) return false;
  // A text being typed keeps its keys: a sheet or question of the dialog host, a palette's
  // field, a text box of the window.
  if (velowinui::dialog_is_open()) return false;
  if (const auto& editing = sign_walk_shell_hooks().text_editing_active; editing && editing()) return false;
  // Combinations with Ctrl, Alt or Shift are not the walk's. An empty key_held counts as no key
  // held.
  if (key_held && (key_held(velowinui::VK_CONTROL) || key_held(velowinui::VK_MENU) || key_held(velowinui::VK_SHIFT)))
    return false;
  switch (int(m.wparam)) {
    case velowinui::VK_RETURN:
      place_current();
      // The key is used up even when the spot was refused, so it does not also act on the
      // document.
      return true;
    case velowinui::VK_ESCAPE:
      stop();
      return true;
    case velowinui::VK_LEFT:
      back();
      return true;
    case velowinui::VK_RIGHT:
      skip();
      return true;
    default:
      return false;
  }
}

bool start_sign_walk() { return SignWalk::shared().start(document_host()); }

// Even this query creates the shared walk, and installs its listeners, if nothing has done so yet.
bool walk_hud_exists() { return SignWalk::shared().hud && SignWalk::shared().hud->exists(); }

std::uint64_t walk_hud_window() { return walk_hud_exists() ? SignWalk::shared().hud->native() : 0; }

bool walk_hud_enabled() { return !walk_hud_exists() || SignWalk::shared().hud->enabled(); }

bool walk_hud_topmost() { return walk_hud_exists() && SignWalk::shared().hud->topmost(); }

void enable_walk_hud(bool enabled) {
  if (walk_hud_exists()) SignWalk::shared().hud->enable(enabled);
}

void follow_owner_walk_hud() {
  if (walk_hud_exists()) SignWalk::shared().hud->follow_owner();
}

}  // namespace veloui
