/*
 * Logs each refused change first, then hands it to the installed sink, or to an asynchronous alert
 * over the current window when the sink is empty.
 */
#include "app/palettes/refusal.h"

#include "app/dialogs/async_dialogs.h"
#include "app/shell/shell.h"
#include "foundation/log.h"

namespace veloui {

namespace {

std::function<void(const std::string&, const std::string&)>& refusal_sink() {
  // A function-local static, so it exists whenever a caller first needs it.
  static std::function<void(const std::string&, const std::string&)> sink;
  return sink;
}

}  // namespace

void show_palette_refusal(const std::string& title, const std::string& message) {
  velo::log_line("palette: " + title + " (" + message + ")");
  if (refusal_sink()) {
    refusal_sink()(title, message);
    return;
  }
  velowin::dialog_alert_async(current_window_state()->hwnd, title, message, {});
}

void set_palette_refusal_sink(std::function<void(const std::string& title, const std::string& message)> sink) {
  refusal_sink() = std::move(sink);
}

}  // namespace veloui
