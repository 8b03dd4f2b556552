// The AI script console's view: the user describes a script, a model writes it, the console
// checks that the source is runnable ExtendScript, shows it and keeps the last good one for
// copying. Nothing is saved and nothing is run. Works without a window like the AI console.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/ai/console_view.h"

namespace veloui {

class AIScriptConsoleView {
 public:
  AIScriptConsoleView();
  ~AIScriptConsoleView();
  AIScriptConsoleView(const AIScriptConsoleView&) = delete;
  AIScriptConsoleView& operator=(const AIScriptConsoleView&) = delete;

  std::vector<veloai::ChatEntry> entries;
  std::vector<TranscriptBlock> blocks;
  veloai::AiProfile profile;
  std::string script_name;
  std::string script_source;
  bool no_key = false;
  bool busy = false;
  double width = 480, height = 360;
  AiTextField input;
  std::size_t input_limit = 20000;
  AiScroll scroll;
  std::function<void()> changed;
  std::unique_ptr<AIConsoleWorker> worker;
  // Stand-in for the window layer's clipboard; false when the text could not be placed.
  std::function<bool(const std::string&)> copy_text;
  AiPaintKit* kit = &plain_paint_kit();

  void append_entry(veloai::ChatRole role, const std::string& text);
  void update_layout();
  bool send();
  void shutdown();
  void handle_answer(const std::string& text);
  bool copy_script();

  int editor_lines() const;
  double transcript_view_height() const;

  void draw(gfx::Canvas& canvas, double scale, bool dark);
  bool on_mouse_down(double x, double y, int clicks);
  bool on_wheel(double x, double y, double amount);
  bool on_key_down(int vk, bool shift, bool ctrl);
  bool on_char(char32_t ch);
  void on_resized(double content_width, double content_height);

 private:
  void repaint();
  void complete(std::string text, std::string error);
};

AIScriptConsoleView& ai_script_console_view();
void ai_script_console_shutdown();

// A script name the console keeps: 1 to 64 bytes of ASCII letters, digits, spaces, "-" and "_".
bool acceptable_script_name(const std::string& name);

}  // namespace veloui
