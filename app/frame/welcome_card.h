// The welcome card as the window layer draws it: a card over the whole content of a main window
// (a banner picture across its top, a left column with the product, the Open button and the
// recent files, a right column with samples and tool tiles in a scrolling area). The surfaces
// layer decides its content, size and picture and what its presses do; this header builds,
// fills, moves, queries and removes it.
//
// While the card is shown, every press outside it (or on its banner) reaches the hook
// press_outside, and a wheel turned over the card reaches the hook wheel instead of any control;
// a wheel anywhere else counts as a press outside. Presses on the card's buttons reach their own
// hooks.
//
// Object names stand for the automation ids: "welcome_card", "welcome_release", "welcome_open",
// "welcome_recent_N", "welcome_sample_N", "welcome_tile_N".
//
// Qt-free. User-interface thread only. Texts are UTF-8; sizes are DIPs, rectangles screen pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/frame/placement.h"

namespace velowinui {

struct WelcomeCardTile {
  std::string title, description, symbol;  // symbol: "doc.text", "signature" ...
  std::string help;                        // the accessible help text
  bool enabled = true;
};

struct WelcomeCardRecent {
  std::string name;     // the display name
  std::string details;  // the details line (date, later "N pages · date")
  std::string path;     // the accessible help text
};

struct WelcomeCardGroup {
  std::string heading;
  std::vector<WelcomeCardTile> tiles;
};

struct WelcomeCardContent {
  std::string product, version, version_line, release_line;
  std::string open_label, recent_heading, no_recent;
  std::vector<WelcomeCardRecent> recent;
  std::string tools_heading, samples_heading;
  std::vector<WelcomeCardTile> samples;
  std::vector<WelcomeCardGroup> groups;  // tiles numbered across the groups
};

struct WelcomeCardHooks {
  std::function<void()> open;
  std::function<void(int index)> recent;
  std::function<void(int index)> sample;
  std::function<void(int index)> tile;  // only enabled tiles
  std::function<void()> press_outside;
  std::function<bool(int delta)> wheel;  // 120 per notch, positive away from the user
  std::function<void(double width, double height)> resized;  // the space the card is laid over
  std::function<void()> changed;  // scrolled, moved or shown
};
void set_welcome_card_hooks(WelcomeCardHooks hooks);

// Builds the card (hidden) over the current main window; true when it exists afterwards.
bool welcome_card_ensure();
bool welcome_card_exists();
void welcome_card_destroy();
// Rebuilds both columns (the right column scrolled to the top).
void welcome_card_set_content(const WelcomeCardContent& content);
// Premultiplied BGRA, width x height values row by row; shown stretched over the banner row.
void welcome_card_set_banner(const std::vector<std::uint32_t>& pixels, int width, int height);
int welcome_card_banner_width();   // the picture's pixel size; 0 before one
int welcome_card_banner_height();
void welcome_card_set_size(double width, double height);
void welcome_card_size(double* width, double* height);
void welcome_card_set_visible(bool visible);
bool welcome_card_visible();
// The space the card is laid over (the main window's content), DIPs.
void welcome_card_room(double* width, double* height);
// Device pixels per DIP of the card's window (1 without one).
double welcome_card_scale();
double welcome_card_scroll();
double welcome_card_scroll_max();
void welcome_card_set_scroll(double offset);
// A recent row's preview (replaces its placeholder; shown within 40 x 40) and details line.
void welcome_card_set_preview(int index, const std::vector<std::uint32_t>& pixels, int width, int height);
bool welcome_card_has_preview(int index);
void welcome_card_set_details(int index, const std::string& text);
// Whether the point lies on the shown card (edges included).
bool welcome_card_contains(int screen_x, int screen_y);
// The main window the card belongs to (0 for none).
std::int32_t welcome_card_window();

struct WelcomeCardGeometry {
  PixelRect card, open_button;
  std::vector<PixelRect> recent, samples, tiles;
};
// Where the shown card's parts are; empty rectangles while hidden.
WelcomeCardGeometry welcome_card_geometry();

// The icon-font glyph (UTF-8) of a welcome symbol name; empty for a name it does not know.
std::string welcome_symbol_glyph(const std::string& symbol);

}  // namespace velowinui
