// What the program entry installs of the commands: the wiring of the command table, the
// controller hooks' extension, the action bar's model behind the shell's tab switches, and the
// window-ready steps of this layer (find, palette seams, feedback transport, the previous
// launch's crash, the updater's hooks and start check, the usage ping) with the services' window
// callbacks.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands/actionbar.h"
#include "app/commands/commands.h"
#include "app/commands/core/find_controller.h"
#include "app/dialogs/async_dialogs.h"
#include "app/commands/twins.h"
#include "app/palettes/palette.h"
#include "app/shell/dispatch.h"
#include "app/shell/prefilter.h"
#include "app/shell/start_screen.h"
#include "app/shell/shell.h"
#include "app/shell/upper_hooks.h"
#include "foundation/log.h"
#include "services/feedback/attachments.h"
#include "services/feedback/crash_handler.h"
#include "services/feedback/helpers.h"
#include "services/feedback/previous_crash.h"
#include "services/feedback/pulse.h"
#include "services/ai/console_view.h"
#include "services/ai/report.h"
#include "services/feedback/sender.h"
#include "services/updater/check.h"
#include "services/updater/handoff.h"
#include "services/updater/staging.h"
#include "services/updater/ui.h"

namespace veloui {

void install_find();
void fill_signature_ui_state();
void install_preference_reader();

namespace {

// The process's own arguments, as the usage ping reads them.
std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> out;
  std::string arg;
  while (std::getline(in, arg, '\0')) out.push_back(arg);
  return out;
}

void install_updater_ui() {
  veloupdate::UpdaterUi& ui = veloupdate::updater_ui();
  ui.post = [](veloupdate::WindowId window, std::uint64_t wparam, std::int64_t lparam) {
    velowinui::ShellMessage m;
    m.message = veloupdate::kUpdaterMessage;
    m.wparam = wparam;
    m.lparam = lparam;
    m.window = window;
    velowinui::post_message(window, m);
  };
  ui.alert = [](veloupdate::WindowId window, const std::string& title, const std::string& text) {
    velowin::dialog_alert_async(window, title, text);
  };
  ui.confirm = [](veloupdate::WindowId window, const veloupdate::ConfirmRequest& r, std::function<void(bool)> done) {
    velowin::dialog_confirm_async(window, r.title, r.message, r.informative, r.ok_label, r.cancel_label,
                                  r.cancel_is_default, std::move(done));
  };
  ShellUpperHooks& up = shell_upper_hooks();
  up.updater_message = [](const velowinui::ShellMessage& m) {
    veloupdate::on_message(m.window != velowinui::kNoWindow ? m.window : current_window_state()->hwnd, m.wparam,
                           m.lparam);
  };
}

void install_feedback_transport() {
  ShellUpperHooks& up = shell_upper_hooks();
  up.send_feedback = [](double job, const std::string& message, const std::vector<std::string>& paths,
                        std::string* error) {
    std::vector<velofeedback::Attachment> attachments;
    for (const std::string& path : paths) {
      velofeedback::Attachment a;
      std::string bytes, why;
      if (velofeedback::load_attachment_file(path, &a, &bytes, &why) == 0) attachments.push_back(std::move(a));
    }
    return velofeedback::submit_feedback(velofeedback::sender(), job, message, attachments, "palette", "feedback",
                                         error);
  };
  // WM_APP + 7: a report's outcome, taken on the user-interface thread.
  up.feedback_result = [](std::uint64_t seq) {
    velofeedback::SendResult result;
    if (!velofeedback::sender().take_result(unsigned(seq), &result)) return;
    velo::log_line("feedback report " + std::to_string(std::int64_t(result.report_id)) + ": state " +
                   std::to_string(int(result.state)) + (result.detail.empty() ? "" : " (" + result.detail + ")"));
  };
}

// Step 37: the sender's outcomes reach the window as WM_APP + 7 while the window layer is up.
void start_feedback_sender() {
  velofeedback::Sender& sender = velofeedback::sender();
  if (velowinui::shell_is_up() && !sender.running()) {
    const velowinui::WindowId window = current_window_state()->hwnd;
    sender.set_state_hook([window](unsigned seq, velofeedback::SendState) {
      velowinui::ShellMessage m;
      m.message = velowinui::WM_APP + 7;
      m.wparam = seq;
      m.window = window;
      velowinui::post_message(window, m);
    });
  }
  try {
    sender.start();
  } catch (const std::system_error& e) {
    velo::log_line(std::string("feedback sender not started: ") + e.what());
  }
}

// Step 38: a report of the previous launch's crash leaves only when the user turned diagnostics on.
void take_previous_crash() {
  const char* folder = velowin::crash_folder();
  velofeedback::take_previous_launch_crash(folder ? folder : "", velofeedback::diagnostics_allowed(),
                                           velofeedback::sender());
}

void install_updater_hooks() {
  veloupdate::UpdaterHooks hooks;
  hooks.before_install = [](std::function<void(bool)> done) { confirm_discard_changes_async(std::move(done)); };
  hooks.document_to_reopen = [] { return current_window_state()->document_path; };
  // The install asked about unsaved changes already: the windows close without asking again.
  hooks.quit = [] {
    for (const auto& state : window_state_list())
      if (!state->closed) state->force_close = true;
    for (velowinui::WindowId id : velowinui::window_ids()) velowinui::close_window(id);
  };
  veloupdate::set_hooks(hooks);
}

void usage_ping() {
  std::vector<std::string> args = own_arguments();
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  const std::string skipped = velowin::pulse_app_open(int(args.size()), argv.data());
  if (!skipped.empty()) velo::log_line("usage ping: " + skipped);
}

}  // namespace

void install_commands() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  add_command_wiring(wire_command_handlers);
  set_controller_hooks_extension(extend_controller_hooks);
  ShellUpperHooks& up = shell_upper_hooks();
  up.select_actionbar_tab = [](ActionBarState& bar, int tab) { select_actionbar_tab(bar, tab); };
  up.load_actionbar_tab = [](ActionBarState& bar) { load_actionbar_tab(bar); };
  up.timer = [](std::uint64_t id) {
    if (id != kFindTypingTimer) return false;
    velowinui::timer_kill(kFindTypingTimer);
    find_timer_tick();
    return true;
  };
  install_updater_ui();
  install_feedback_transport();
  register_window_ready_step(11, install_preference_reader);
  register_window_ready_step(11, install_find);
  register_window_ready_step(15, fill_palette_seams);
  // The AI console's "report this content" opens the feedback sheet with the report's text.
  register_window_ready_step(17, [] {
    ai_console_view().on_report = [](const veloai::GenerationReport& report) {
      const auto it = command_twins().find("x_send_feedback");
      if (it != command_twins().end() && it->second.scripted) it->second.scripted(veloai::ai_content_report_text(report));
    };
  });
  register_window_ready_step(28, fill_signature_ui_state);
  register_window_ready_step(37, start_feedback_sender);
  register_window_ready_step(39, [] { set_palette_reset_hook(forget_tab_hidden_palette); });
  register_window_ready_step(38, take_previous_crash);
  // VELO_ABOUT shows the start screen in its About form (VELO_NO_SPLASH concerns the splash only).
  register_window_ready_step(45, [] {
    if (!get_env("VELO_ABOUT").empty()) show_splash();
  });
  register_window_ready_step(47, install_updater_hooks);
  register_window_ready_step(48, [] { veloupdate::post_start_check(current_window_state()->hwnd); });
  register_window_ready_step(49, usage_ping);
  register_app_exit_step(60, [] {
    find_detach_bar();
    velofeedback::sender().stop();
    pulse_join();
    veloupdate::shutdown();
  });
}

}  // namespace veloui
