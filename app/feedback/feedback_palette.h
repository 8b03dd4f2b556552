// The Feedback palette: the chat with the makers on the palette framework. It owns the composer
// (the conversation, the waiting attachments, the stash of sent reports), draws it with the
// feedback service's paint through the palettes' kit, and turns the framework's events into the
// composer's operations: presses on the recorded regions, typing into the composer's text area,
// the clipboard's files, artwork, pictures and text, dropped files and the attach dialog.
//
// One palette per process (shared()); the program gives it its host when the main window is
// ready and forwards every send outcome to on_report_status. User-interface thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "app/palettes/fields.h"
#include "app/palettes/palette.h"
#include "services/feedback/composer.h"
#include "services/feedback/palette_view.h"

namespace veloui {

class FeedbackPalette : public Palette {
 public:
  FeedbackPalette();
  ~FeedbackPalette() override;

  static FeedbackPalette& shared();

  void set_host(FeedbackPaletteHost* host);
  void on_report_status(double id, int status, const std::string& detail);

  void draw(gfx::Canvas& canvas, double scale, bool dark) override;
  void on_mouse_down(double x, double y, int clicks) override;
  void on_mouse_up(double x, double y) override;
  void on_mouse_move(double x, double y) override;
  void on_mouse_leave() override;
  void on_wheel(double x, double y, double delta) override;
  bool on_key_down(int vk, bool shift, bool ctrl) override;
  bool on_char(int code_unit) override;
  void on_drop_files(const std::vector<std::string>& paths) override;
  void set_drop_highlight(bool on) override;
  void on_hide() override;
  void on_show() override;
  void on_timer(int id) override;
  std::string tooltip_at(double x, double y) override;
  std::vector<PaletteMenuItem> menu_items() override;
  void on_menu_command(int id) override;
  // {"editing","draft","notice","attachments":[names],"messages":[{"id","ok","queued","err"}],
  //  "in_flight":N,"regions":[{"kind","id","index","rect"}]}
  std::string dump_content() override;

  // The paste button and Ctrl+V: clipboard files, the host's artwork, a picture, then text.
  void paste();
  // The attach dialog (after the button's release).
  void attach_files();
  // The Send button, Enter and Ctrl+Enter.
  void send();

  FeedbackPaletteHost* host = nullptr;
  FeedbackComposer composer;
  FeedbackPaletteView view;
  // The composer's text area; the view's copy is brought up to date before every paint.
  PaletteTextField text_field;
  std::size_t text_limit = 20000;
  bool attach_pending = false;
  bool ai_report_pending = false;

 private:
  void begin_editing();
  // The field's text becomes the draft and editing ends.
  void end_editing();
  void sync_view_field();
  void previews_changed();
  void hover_at(double x, double y);

  std::unique_ptr<FeedbackPaintKit> kit_;
};

// The forum address the intro card's link opens: the setting velo_feedback_forum_url (https
// only), else the build's.
std::string feedback_forum_url();

// File paths of a text/uri-list (file: URIs, percent-decoded; other schemes and lines starting
// with '#' skipped; each path at most 4096 bytes).
std::vector<std::string> paths_of_uri_list(const std::string& list);

}  // namespace veloui
