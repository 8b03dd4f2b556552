/*
 * Joins the feedback palette and the feedback sheet to one sender and brings each outcome back to
 * both. Going out, the palette host's send_feedback and the sheet's send hook meet in
 * feedback_submit, each with its own source. Coming back, the shell's feedback_result hook passes
 * a sequence number, feedback_take_result claims the result behind it and feedback_deliver_result
 * shows it. install_feedback_windows sets this up; the host and the send hook wait for a
 * window-ready step.
 */
#include "app/feedback/install.h"

#include "app/feedback/feedback_palette.h"
#include "app/feedback/feedback_sheet.h"
#include "app/frame/frame.h"
#include "app/frame/theme.h"
#include "app/palettes/registry.h"
#include "app/shell/palette_hosts.h"
#include "app/shell/upper_hooks.h"
#include "app/shell/window_state.h"
#include "services/ai/console_view.h"
#include "services/ai/report.h"

namespace velowin {

namespace {

// The shell's palette host seen as the palette's: the conversation and the intro flag are the
// shell's settings; reports go straight to the sender with the composer's attachments.
class ShellFeedbackHost final : public veloui::FeedbackPaletteHost {
 public:
  std::string load_chat_history() override { return shell_feedback_palette_host().load_chat_history(); }
  void save_chat_history(const std::string& text) override { shell_feedback_palette_host().save_chat_history(text); }
  bool send_feedback(double report_id, const std::string& text,
                     const std::vector<velofeedback::Attachment>& attachments, std::string* error) override {
    return feedback_submit(report_id, text, attachments, "palette", "", error);
  }
  bool intro_hidden() override { return shell_feedback_palette_host().intro_hidden(); }
  void set_intro_hidden(bool hidden) override { shell_feedback_palette_host().set_intro_hidden(hidden); }
  std::string selection_svg() override { return shell_feedback_palette_host().selection_svg(); }
  void report_ai_content() override { feedback_report_ai_content(); }
};

// Built on the first call and kept until the program exits, so the raw pointer given to set_host
// stays good while the program runs.
ShellFeedbackHost& shell_host() {
  static ShellFeedbackHost host;
  return host;
}

velowinui::WindowId main_window() {
  // Without a window state the sheet is asked to open with no owner (kNoWindow).
  WindowState* s = current_window_state_if_any();
  return s ? s->hwnd : velowinui::kNoWindow;
}

}  // namespace

bool feedback_submit(double report_id, const std::string& message,
                     const std::vector<velofeedback::Attachment>& attachments, const std::string& source,
                     const std::string& category, std::string* error) {
  return velofeedback::submit_feedback(velofeedback::sender(), report_id, message, attachments, source, category,
                                       error);
}

void feedback_deliver_result(const velofeedback::SendResult& result) {
  // Nothing here picks the surface that sent the report: both are told, and the report id goes
  // along for them to match.
  veloui::FeedbackPalette::shared().on_report_status(result.report_id, int(result.state), result.detail);
  feedback_sheet_on_report_status(result.report_id, int(result.state), result.detail);
}

bool feedback_take_result(std::uint64_t seq) {
  velofeedback::SendResult result;
  // take_result gets an unsigned, so a wider number is turned away before the cast; 0x100000001
  // would otherwise be cut to 1 and claim the result of another report.
  if (seq > 0xFFFFFFFFu || !velofeedback::sender().take_result(unsigned(seq), &result)) return false;
  feedback_deliver_result(result);
  return true;
}

void feedback_report_ai_content() {
  feedback_sheet_open_with_text(main_window(), veloai::ai_content_report_text(veloui::ai_console_view().report));
}

void install_feedback_windows() {
  // A second call would register the ready step and the theme listener again, so it returns at
  // once.
  static bool installed = false;
  if (installed) return;
  installed = true;
  veloui::set_palette_accessor("x_toggle_feedback_palette",
                               [] { return static_cast<veloui::Palette*>(&veloui::FeedbackPalette::shared()); });
  ShellUpperHooks& up = shell_upper_hooks();
  up.feedback_result = [](std::uint64_t seq) { feedback_take_result(seq); };
  up.report_ai_content = feedback_report_ai_content;
  // Before the sender starts (the commands' step 37): the palette's host and the sheet's send
  // path.
  register_window_ready_step(36, [] {
    veloui::FeedbackPalette::shared().set_host(&shell_host());
    feedback_sheet_set_send_hook([](double id, const std::string& message,
                                    const std::vector<velofeedback::Attachment>& attachments,
                                    const std::string& category, std::string* error) {
      return feedback_submit(id, message, attachments, "window", category, error);
    });
  });
  // The well's colours follow the theme.
  velowinui::add_theme_listener([](bool) { feedback_sheet_refresh(); });
}

}  // namespace velowin
