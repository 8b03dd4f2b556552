// What the Text and Feedback palettes ask of the shell: the style of the text at the caret and
// its changes, the Text tool's defaults; the feedback chat history, sending through the feedback
// transport, the intro flag and reporting AI content. The palettes' host interfaces forward to
// these two process-wide objects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TextPaletteStyle {
  bool valid = false;
  std::string family;
  std::string face;
  bool style_flag = false;
  bool family_mixed = false;
  double size = 12.0;
  bool size_mixed = false;
  bool bold = false;
  bool italic = false;
  bool has_color = false;
  std::uint32_t color = 0xFF000000;  // ARGB
  std::string note;
};

class ShellTextPaletteHost {
 public:
  TextPaletteStyle text_style();
  bool set_font_size(double points, std::string* error);
  bool set_font(const std::string& font, std::string* error);
  // 0xRRGGBB
  bool set_text_color(std::uint32_t rgb, std::string* error);
  std::string resolve_font_note(const std::string& family);
  void set_tool_defaults(const std::string& family, double size);
  bool query() { return false; }
};

class ShellFeedbackPaletteHost {
 public:
  std::string load_chat_history();
  void save_chat_history(const std::string& text);
  bool send_feedback(double job, const std::string& message, const std::vector<std::string>& attachments,
                     std::string* error);
  std::string selection_svg() { return {}; }
  bool intro_hidden();
  void set_intro_hidden(bool hidden);
  void report_ai_content();
};

ShellTextPaletteHost& shell_text_palette_host();
ShellFeedbackPaletteHost& shell_feedback_palette_host();
