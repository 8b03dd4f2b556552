// The walk over every signing spot of the open document: one spot at a time in reading order,
// the canvas scrolled to it and the spot highlighted, and a small heads-up window (the HUD,
// "Sign Every Spot") with the spot's description and Place, Skip, Change… and Stop. Return
// places the last used signature (or initials) fitted into the spot, Right skips, Left goes
// back, Escape stops; each placement is its own undo step, with the block's Date box filled in
// the same step. A summary ends the walk.
//
// The walk reaches the shell only through SignWalkShellHooks (all empty until the shell's
// window-ready step fills them) and meets the signatures palette through the foundation's spot
// listeners. One walk per process; user-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/frame/shell_message.h"
#include "host/document_host.h"
#include "app/signatures/library.h"

namespace veloui {

struct SignWalkStop {
  std::int32_t page = 0;
  velo::Rect box;       // where the signature goes, page coordinates
  velo::Rect area;      // the spot in layout coordinates: highlighted, and what orders the walk
  bool has_date = false;
  velo::Rect date_box;  // page coordinates; zero without a Date box
  std::string label;    // the caption found on the page, or a signature field's name
  bool initials = false;
  bool form_field = false;
};

// What the walk asks of the shell; each member is tested before use.
struct SignWalkShellHooks {
  std::function<void(int page, double x, double y, double w, double h)> show_page;    // 0
  std::function<void(double x, double y, double w, double h)> highlight_area;         // 1
  std::function<void()> clear_highlight;                                              // 2
  std::function<bool(const SignWalkStop& stop)> choose_signature;                     // 3
  std::function<void()> dismiss_palette_spot;                                         // 4
  std::function<velowinui::WindowId()> owner_window;                                  // 5
  std::function<void()> document_changed;                                             // 6
  std::function<bool()> text_editing_active;                                          // 7
  std::function<SignatureLibrary*()> signature_library;                               // 8
  std::function<void(const std::string& title, const std::string& text)> message;     // 9
};
SignWalkShellHooks& sign_walk_shell_hooks();

class WalkHud;

class SignWalk {
 public:
  // The walk; its first use installs its spot listeners (replacing any before).
  static SignWalk& shared();

  bool start(DocumentHost* host, std::string* error = nullptr);
  void stop();
  void place_current();
  void skip();
  void back();
  void choose_for_current();
  void advance();
  void show_current();
  void refresh_hud();
  // A key-down message of the user-interface thread, before the shell's accelerators: true when
  // the walk used it.
  bool handle_key(const velowinui::ShellMessage& message);
  // The listeners' bodies: a placement into the palette's spot was tried, or the spot abandoned.
  void spot_placed(bool ok);
  void spot_cancelled();

  DocumentHost* host = nullptr;
  std::vector<SignWalkStop> stops;
  std::int32_t index = 0;
  std::int32_t placed = 0;
  std::int32_t skipped = 0;
  bool running = false;
  bool awaiting = false;
  std::string refusal;
  std::unique_ptr<WalkHud> hud;
  // Where the walk reads whether a key is held (the window layer's key state); tests put theirs.
  std::function<bool(int vk)> key_held;
  // Whether the walk's host still belongs to an open window, and whether it is the current
  // window's; the shell fills both (empty: yes).
  std::function<bool(const DocumentHost* host)> host_open, host_current;

  // Ends the walk when the window it runs in was closed or its document was: the host is never
  // used again then. True when it ended.
  bool end_if_document_gone();

  SignatureLibrary& library() const;
  const SignWalkStop* current() const;

 private:
  SignWalk();
  ~SignWalk();
  void finish();
  void refuse(const std::string& message);
  void close_hud();
};

// start on the current window's host, without an error text.
bool start_sign_walk();
// The spots a walk would visit, in walking order: spots with a page, by page, then top to
// bottom, and left to right when their tops are within 2 points.
std::vector<SignWalkStop> collect_walk_stops(DocumentHost& host);
// The number of stops; asked again only when the host or its model generation changed. While
// the host is still counting, the last number it knew (-1 for none), and `arrived` runs on the
// window's thread once it has counted.
std::int32_t count_walk_stops(DocumentHost& host, std::function<void()> arrived = {});

// -- The HUD's window, for the shell and the palette framework's floating windows
// Whether the HUD exists as a window.
bool walk_hud_exists();
// The HUD's X11 id; 0 without one.
std::uint64_t walk_hud_window();
// True also when there is no HUD.
bool walk_hud_enabled();
// The HUD is kept above its owner (an owned tool window); false without one.
bool walk_hud_topmost();
void enable_walk_hud(bool enabled);
void follow_owner_walk_hud();

// Gives the shell the walk's keys, count and dump, binds x_sign_all_spots, and at window-ready
// fills the walk's shell hooks and the walk and date members of the signature UI state.
void install_sign_walk();

}  // namespace veloui
