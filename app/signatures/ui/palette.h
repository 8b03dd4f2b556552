// The signatures palette: the library as two columns of thumbnail tiles in three sections
// (signatures, initials, signer profiles), the options panel of the selected item, the Sign Every
// Spot and Fill in the date too rows, and what the mouse, the keyboard, dropped files, menus and
// tooltips do. The view (SignaturesView) holds the state and is drawn and driven without a
// window; the palette (SignaturesPalette) is the floating window of the palette framework around
// it.
//
// The palette reaches the shell only through signature_ui_state()'s callbacks, each tested for
// emptiness first. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/palettes/fields.h"
#include "app/palettes/palette.h"
#include "app/signatures/library.h"
#include "app/signatures/ui/creation.h"

namespace veloui {

// The shell's callbacks for the signature user interface; all empty until the shell fills them.
struct SignatureUiState {
  std::function<bool(int screen_x, int screen_y, int* page, double* x, double* y)> drop_point_to_page;  // 0
  std::function<WindowId()> owner_window;                                                               // 1
  std::function<void(const std::string& title, const std::string& message)> alert;                     // 2
  std::function<void()> document_changed;                                                               // 3
  std::function<bool()> start_sign_walk;                                                                // 4
  std::function<bool(std::int32_t* index, std::int32_t* total)> sign_walk_progress;                     // 5
  std::function<void()> stop_sign_walk;                                                                 // 6
  std::function<bool()> auto_date_enabled;                                                              // 7
  std::function<void(bool)> set_auto_date_enabled;                                                      // 8
  std::function<bool(int page, double x, double y, double w, double h)> fill_spot_date;                // 9
};
SignatureUiState& signature_ui_state();

// "Which signature? Click one to place it on the signing spot on page N." and its three
// siblings (initials, empty library), translated.
std::string signature_spot_prompt(int page, bool initials, bool library_empty);
// "Last fitted at N pt — a drop on a page uses that until you set a width above."
std::string last_fitted_note(double width);

class SignaturesView {
 public:
  struct Section {
    std::int32_t kind = 0;
    double y = 0;  // top of the header band, scrolled list coordinates
    std::vector<SignatureAsset> items;
  };
  struct Tile {
    std::string key;
    double x = 0, y = 0, w = 0, h = 0;  // list coordinates
  };

  explicit SignaturesView(SignatureLibrary* library);

  // -- State and drawing
  void reload();
  void select(const std::string& id);
  void sync_fields();
  void end_edits();
  void layout(double width, double height);
  void draw(gfx::Canvas& canvas, double scale, bool dark, double width, double height);
  double banner_height(double scale, double width);
  double panel_height(double scale, double width);
  double ink_row_offset(double scale, double width);
  std::int32_t spot_count();

  // -- Input (palette slots 3 to 13, 21 to 23)
  // Returns the auto-repeat step (+8, -8) when a width stepper arrow was pressed, else 0; the
  // palette then repeats step_width while the button is held.
  double press(double x, double y);
  // True when the press opened nothing but belongs to the Add Signature button.
  bool on_add_button(double x, double y);
  void drag(double x, double y);
  // Where the pointer was released on the screen (for a drop on a page).
  void release(double x, double y, bool left_still_down, int screen_x, int screen_y);
  void capture_lost();
  // True when the press was on a tile (the item menu should open).
  bool right_click(double x, double y);
  void wheel(double delta);
  bool key_down(int vk);
  bool char_typed(int code_unit);
  void drop_files(const std::vector<std::string>& paths);
  void set_drop_highlight(bool on);
  std::string tooltip_at(double x, double y);
  std::vector<PaletteMenuItem> add_menu_items();
  std::vector<PaletteMenuItem> title_menu_items();
  std::vector<PaletteMenuItem> item_menu_items();

  // -- Commands
  void menu_command(int id);
  void item_menu_command(int id);
  void cancel_spot();
  std::string import_paths(const std::vector<std::string>& paths);
  void add_created(bool ok, const CreatedSignature& created);
  void commit_width();
  void step_width(double step);
  void commit_profile();
  // Enters spot mode for a signing spot (0-based page, rectangle in page coordinates).
  void begin_spot(int page, double x, double y, double w, double h, bool initials);

  // -- Placing (placement.cpp): page coordinates; each refusal is kept in last_error and shown
  // through the alert hook under "Signature not placed".
  // The core: the placement bytes through the host as one undo step, then the bookkeeping (last
  // used, the last fitted width when asked, the new object selected, the shell refreshed).
  bool place_signature(const SignatureAsset& asset, int page, double x, double y, double w, double h,
                       bool remember_width);
  // Into the awaited spot, fitted to its box; the spot is left before the host is asked and
  // comes back when the placement fails; the date follows when automatic dates are on. Tells
  // the walk the outcome.
  bool place_on_spot(const std::string& id);
  // Centred on a page point, at the width the asset last had in a spot (else its default).
  bool place_at_point(const std::string& id, int page, double px, double py);

  // -- Creating (create_commands.cpp)
  // Opens creation command `id` (1 to 9) through the creation hooks, or the image import
  // dialog for 5; what the sheet makes comes back to add_created. Returns at once.
  void run_create(int id);
  // The signature image dialog (several files), then import_paths; the last imported id.
  std::string choose_signature_images(WindowId owner);

  // -- Fields, in the palette's documented order (public: the palette and tests read them)
  SignatureLibrary* library;
  std::vector<Section> sections;
  std::vector<Tile> tiles;
  std::string selected;
  std::string last_error;
  std::string delete_label;
  std::int32_t spot_page = -1;
  double spot_rect[4] = {0, 0, 0, 0};
  bool spot_initials = false;
  PaletteTextField name_field, width_field;
  PaletteTextField profile_name_field, profile_title_field, profile_company_field;
  bool profile_date_line = true;
  bool auto_date_local = true;
  std::string pressed;
  bool armed = false, dragging = false;
  double press_x = 0, press_y = 0;
  std::int64_t spot_generation = -1;
  std::uint64_t spot_host = 0;
  std::int32_t cached_spot_count = 0;
  std::int64_t library_generation = -1;
  PaletteScroll scroll;
  double width = 0, height = 0;
  double list_top = 0, list_height = 0, content_height = 0;
  double scale = 1;
  bool drop_highlight = false;
  double width_step = 0;
  std::function<void()> changed;

 private:
  const SignatureAsset* selected_asset();
  bool library_empty() const;
  std::string footer_text();
  double footer_height();
  PaletteTextField* editing_field();
  double width_field_x();
  bool walk_running(std::int32_t* index, std::int32_t* total);
  // Bands below the list: the panel's top divider g, the Sign Every Spot and date rows.
  double panel_top() const { return list_top + list_height; }
  bool start_button(double x, double y, double band);
  bool in_date_toggle(double x) const;
  void repaint() {
    if (changed) changed();
  }
  void refuse_placement(const std::string& message);
  void draw_grid(gfx::Canvas& c, bool dark);
  void draw_general_panel(gfx::Canvas& c, bool dark, const SignatureAsset& a, double t);
  void draw_profile_panel(gfx::Canvas& c, bool dark, const SignatureAsset& a, double t);
  void draw_ink_row(gfx::Canvas& c, bool dark, const SignatureAsset& a, double y);
  void draw_walk_row(gfx::Canvas& c, bool dark, double g);
  void draw_date_row(gfx::Canvas& c, bool dark, double g);
};

class SignaturesPalette final : public Palette {
 public:
  SignaturesPalette();
  SignaturesView view;

  void draw(gfx::Canvas& canvas, double scale, bool dark) override;
  void on_mouse_down(double x, double y, int clicks) override;
  void on_mouse_drag(double x, double y) override;
  void on_mouse_up(double x, double y) override;
  void on_capture_lost() override;
  void on_right_click(double x, double y) override;
  void on_wheel(double x, double y, double delta) override;
  bool on_key_down(int vk, bool shift, bool ctrl) override;
  bool on_char(int code_unit) override;
  void on_drop_files(const std::vector<std::string>& paths) override;
  void set_drop_highlight(bool on) override;
  void on_show() override;
  std::string tooltip_at(double x, double y) override;
  std::vector<PaletteMenuItem> menu_items() override;
  void on_menu_command(int id) override;
  std::string dump_content() override;
};

// The one palette, made on first use.
SignaturesPalette* signatures_palette_instance();
// Puts this palette behind the framework's signatures toggle (before the palettes are made),
// installs the creation hooks, binds the palette's reload to the framework's and the commands
// x_show_signatures_palette and x_signature_* to the palette.
void install_signatures_palette();
// After a document change: forgets the spot count, leaves spot mode when there are no pages,
// repaints.
void reload_signatures_palette();
// Shows the palette waiting for one signing spot.
void show_signatures_palette_for_spot(int page, double x, double y, double w, double h, bool initials);

}  // namespace veloui
