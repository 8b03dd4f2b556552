// The Text and Feedback palettes' hosts.
#include "app/shell/palette_hosts.h"

#include <algorithm>

#include "app/shell/shell.h"
#include "app/shell/upper_hooks.h"
#include "foundation/settings.h"
#include "foundation/translations.h"

namespace {

std::uint32_t channel(double v) { return std::uint32_t(std::clamp(v, 0.0, 1.0) * 255 + 0.5); }

}  // namespace

TextPaletteStyle ShellTextPaletteHost::text_style() {
  TextPaletteStyle out;
  veloui::DocumentHost::TextStyle style;
  // With no style to report, the defaults go back with valid still false, so callers must test
  // valid before reading the rest.
  if (!veloui::document_host()->caret_text_style(&style)) return out;
  out.valid = true;
  out.family = style.family;
  out.face = style.face;
  out.size = style.size;
  out.style_flag = style.face_resolved;
  out.family_mixed = style.mixed_fonts;
  out.size_mixed = style.mixed_sizes;
  out.bold = style.bold;
  out.italic = style.italic;
  if (style.has_colour) {
    out.has_color = true;
    // The top byte is opaque alpha; red 1, green 0.5 and blue 0 pack to 0xFFFF8000.
    out.color = 0xFF000000u | channel(style.red) << 16 | channel(style.green) << 8 | channel(style.blue);
  }
  return out;
}

bool ShellTextPaletteHost::set_font_size(double points, std::string* error) {
  return veloui::document_host()->set_text_size(points, error);
}

bool ShellTextPaletteHost::set_font(const std::string& font, std::string* error) {
  return veloui::document_host()->set_text_font(font, error);
}

bool ShellTextPaletteHost::set_text_color(std::uint32_t rgb, std::string* error) {
  // Splits 0xRRGGBB into 0 to 1 components and ignores the top byte; 0x80 becomes 128 / 255, which
  // channel() rounds back to 128.
  return veloui::document_host()->set_text_color(((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                                                (rgb & 0xFF) / 255.0, error);
}

std::string ShellTextPaletteHost::resolve_font_note(const std::string& family) {
  return veloui::document_host()->text_box_font(family);
}

void ShellTextPaletteHost::set_tool_defaults(const std::string& family, double size) {
  WindowState* s = current_window_state();
  if (!s->controller) return;
  // An empty family, or a size of zero or less, leaves that default as it was, so a caller can
  // change one alone.
  if (!family.empty()) s->controller->text_box.font_family = family;
  if (size > 0) s->controller->text_box.font_size = size;
}

std::string ShellFeedbackPaletteHost::load_chat_history() { return settings_read_string(std::string_view("VELOFeedbackChatHistory"), ""); }

void ShellFeedbackPaletteHost::save_chat_history(const std::string& text) {
  settings_write_string(std::string_view("VELOFeedbackChatHistory"), text);
}

bool ShellFeedbackPaletteHost::send_feedback(double job, const std::string& message,
                                             const std::vector<std::string>& attachments, std::string* error) {
  if (const auto& send = shell_upper_hooks().send_feedback) return send(job, message, attachments, error);
  // Without a transport hook the send fails with a translated reason; on this path error may be
  // null.
  if (error) *error = veloui::tr("feedback transport is off");
  return false;
}

bool ShellFeedbackPaletteHost::intro_hidden() { return settings_read_bool(std::string_view("velo_feedback_intro_hidden"), false); }

void ShellFeedbackPaletteHost::set_intro_hidden(bool hidden) {
  settings_write_bool(std::string_view("velo_feedback_intro_hidden"), hidden);
}

void ShellFeedbackPaletteHost::report_ai_content() {
  if (shell_upper_hooks().report_ai_content) shell_upper_hooks().report_ai_content();
}

ShellTextPaletteHost& shell_text_palette_host() {
  // Built on the first call and kept for the life of the process, so callers may hold the
  // reference.
  static ShellTextPaletteHost host;
  return host;
}

ShellFeedbackPaletteHost& shell_feedback_palette_host() {
  static ShellFeedbackPaletteHost host;
  return host;
}
