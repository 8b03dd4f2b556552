// The AI console and the AI script console as palettes: each forwards the framework's events to
// its view (the process-wide ai_console_view() / ai_script_console_view()), draws it with the
// palettes' kit, runs the busy repaint timer and shows the preset menu.
#pragma once

#include <cstdint>

#include "app/palettes/palette.h"
#include "services/ai/console_view.h"
#include "services/ai/script_view.h"

namespace veloui {

// Turns UTF-16 code units (the framework's character messages) into code points.
struct CodeUnitJoiner {
  std::uint32_t high = 0;
  // The code point, or 0 while a high surrogate waits for its low half (a lone half is dropped).
  char32_t take(int code_unit);
};

class AIConsolePalette : public Palette {
 public:
  AIConsolePalette();
  ~AIConsolePalette() override;

  AIConsoleView& view;

  void draw(gfx::Canvas& canvas, double scale, bool dark) override;
  void on_mouse_down(double x, double y, int clicks) override;
  void on_mouse_drag(double x, double y) override;
  void on_mouse_up(double x, double y) override;
  void on_mouse_move(double x, double y) override;
  void on_wheel(double x, double y, double delta) override;
  bool on_key_down(int vk, bool shift, bool ctrl) override;
  bool on_char(int code_unit) override;
  void on_drop_files(const std::vector<std::string>& paths) override;
  void on_hide() override;
  void on_show() override;
  void on_resized() override;
  void on_timer(int id) override;
  std::string tooltip_at(double x, double y) override;

  // The preset menu at a content point (the prompt button's bottom left).
  void show_prompt_menu(double x, double y);

 private:
  CodeUnitJoiner joiner_;
};

class AIScriptConsolePalette : public Palette {
 public:
  AIScriptConsolePalette();
  ~AIScriptConsolePalette() override;

  AIScriptConsoleView& view;

  void draw(gfx::Canvas& canvas, double scale, bool dark) override;
  void on_mouse_down(double x, double y, int clicks) override;
  void on_wheel(double x, double y, double delta) override;
  bool on_key_down(int vk, bool shift, bool ctrl) override;
  bool on_char(int code_unit) override;
  void on_resized() override;

 private:
  CodeUnitJoiner joiner_;
};

// The single palettes (made on first use).
AIConsolePalette& ai_console_palette_window();
AIScriptConsolePalette& ai_script_console_palette();

// The command ids of the preset menu: the view's command + 43400.
inline constexpr std::uint32_t kPromptMenuBase = 43400;
velowinui::MenuModel prompt_menu_model(const std::vector<AiMenuItem>& items);

// Puts the consoles in the palette registry, the window-ready step that makes the script
// console, the reload that follows the document, the attach dialog, and the shut-down of both
// requests before the palettes go. The program entry calls it once, before install_palettes.
void install_ai_palettes();

}  // namespace veloui
