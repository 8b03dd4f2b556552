// The start screen's content: the welcome overlay (drawn by the welcome surface above the shell)
// takes its hooks, texts, catalogues, sizes and pictures from here; what it asks of the shell
// goes through veloui::WelcomeShellHooks (hosts.h). `show_splash` shows it as the
// About screen. Each calling function does nothing, answers false or returns an empty result
// while the callback it needs is missing.
//
// User-interface thread, except welcome_document_thumbnail (the overlay's thumbnail thread; it
// works on a document host of its own).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/frame/shell_message.h"

namespace veloui {
class DocumentHost;
}

// The overlay's own hooks, installed by the overlay.
struct WelcomeHostHooks {
  std::function<void(bool at_startup)> show;
  std::function<void()> hide;
  std::function<bool()> is_shown;
  std::function<bool(velowinui::WindowId window)> cursor_over_overlay;
  std::function<bool(int delta)> scroll;
  std::function<void()> refresh_banner;
  std::function<void()> shutdown;
};

struct WelcomeTile {
  const char* title = "";
  const char* description = "";
  const char* symbol = "";
  const char* command = nullptr;  // a command name, or null
  const char* note = nullptr;     // why the tile is not available, or null
};

void set_welcome_host_hooks(WelcomeHostHooks hooks);
const WelcomeHostHooks& welcome_host_hooks();

void show_splash();
void welcome_hide();

void welcome_open_dialog();
void welcome_open_path(const std::u16string& path);
void welcome_open_sample(const char* file_name);
void welcome_run_command(const char* command);
bool welcome_command_available(const char* command);
// At most the first six.
std::vector<std::u16string> welcome_recent_files();

int welcome_sample_count();
WelcomeTile welcome_sample(int index);
const char* welcome_sample_file(int index);
int welcome_tool_count();
WelcomeTile welcome_tool(int index);
const char* welcome_tool_group(int index);

std::string welcome_release_line();
std::string welcome_version_line();
// The file's modification date as "MMM d, yyyy" in the user's locale; empty when it cannot be
// read or formatted.
std::string welcome_file_date(const std::string& path);
double welcome_card_width();
double welcome_card_height();
double welcome_banner_height();
double welcome_left_column_width();

// The banner at width x height pixels, premultiplied BGRA values row by row: the artwork
// "splash/SplashArtwork.png" of the assets folder scaled to fit and centred on the colour of its
// left edge at half height, or a flat 0xFF202020 without it. False (the vector untouched) for a
// null vector, a size below 1 or no memory.
bool render_start_artwork(int width, int height, std::vector<std::uint32_t>* pixels);
inline bool render_splash_banner(int width, int height, std::vector<std::uint32_t>* pixels) {
  return render_start_artwork(width, height, pixels);
}
void load_splash_artwork();
// Lets the next banner read the artwork anew (tests change the assets folder).
void forget_splash_artwork();
// The first page of a document at most `max_size` pixels a side, premultiplied BGRA.
bool welcome_document_thumbnail(const std::string& path, int max_size, std::vector<std::uint32_t>* pixels,
                                int* width, int* height, int* page_count);
// The whole file, or empty.
std::string read_file_bytes(const std::string& path);
