// The welcome overlay, which is also the About screen: a card over the main window's content
// with a banner, the product and its recent files on the left, samples and tool tiles on the
// right. It is built on its first showing, hidden (not destroyed) between showings and rebuilt
// at each one; the shell shows, hides and steers it through the hooks installed here, and
// every press on it first hides it and then acts. The recent files get first-page previews
// from one worker per showing, each file opened by a window-less document host (a file that
// wants a password simply fails), the results applied through the main-thread queue, results
// of an earlier showing dropped. VELO_WELCOME_DUMP describes what it shows.
//
// Qt-free: the card is the window layer's (app/frame/welcome_card.h). User-interface thread,
// except the preview worker.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velowinui {

struct RecentEntry {
  std::string path;
  std::string date_text;
  std::string name;     // display name
  std::string details;  // the details line shown
  bool preview = false;
};

// Installs the overlay's hooks with the shell and the window layer, once.
void install_welcome_host();

void welcome_show();
void welcome_hide_overlay();
bool welcome_is_shown();
bool welcome_is_over_card(std::int32_t window);
bool welcome_scroll_by_wheel(int delta);
void welcome_refresh_banner();
void welcome_destroy();
// The overlay's records of the rows shown, and the generation of the latest preview run.
const std::vector<RecentEntry>& welcome_recent_entries();
std::uint64_t welcome_preview_generation();
// Waits for the preview worker (tests and the bench); true once it is idle.
bool welcome_previews_idle();

// -- The maths and texts, for tests

// The card's size for the space it lies over: W - 32 within 200..700, H - 32 within 160..520;
// false (nothing to change) unless both exceed 1.
bool fit_welcome_card(double room_width, double room_height, double* width, double* height);
// The banner's pixel size at a rasterization scale (raised to 1, capped at 3).
void welcome_banner_pixels(double scale, int* width, int* height);
// The file name after the last "\" or "/", with " — " and its folder's name when another
// listed file has the same name ignoring case.
std::vector<std::string> recent_display_names(const std::vector<std::string>& paths);
// "12 pages · Mar 4, 2025", "1 page", "Mar 4, 2025" or nothing.
std::string details_line(int pages, const std::string& date_text);

// VELO_WELCOME_DUMP's text, and its writer (nothing when the variable is unset).
std::string welcome_dump_json();
void write_welcome_dump();

}  // namespace velowinui
