/*
 * Passes the updater's messages, alerts and questions to the callbacks in updater_ui, and falls
 * back to standard error, or to silence for posts, while a callback is empty.
 */
#include "services/updater/ui.h"

#include <cstdio>

#include "foundation/translations.h"

namespace veloupdate {

UpdaterUi& updater_ui() {
  // Built at the first call, so it is ready whichever source file asks first.
  static UpdaterUi ui;
  return ui;
}

std::string ui_text(const char* english) { return veloui::tr(english); }

void post_updater_message(WindowId window, std::uint64_t wparam, std::int64_t lparam) {
  if (window == 0) return;
  if (const auto& post = updater_ui().post) post(window, wparam, lparam);
}

void show_alert(WindowId window, const std::string& title, const std::string& text) {
  if (const auto& alert = updater_ui().alert) {
    alert(window, title, text);
    return;
  }
  // No window: the text goes where a person running the program from a terminal sees it.
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
}

void ask_confirm(WindowId window, const ConfirmRequest& request, std::function<void(bool)> done) {
  if (const auto& confirm = updater_ui().confirm) {
    confirm(window, request, std::move(done));
    return;
  }
  std::fprintf(stderr, "%s: %s\n%s\n", request.title.c_str(), request.message.c_str(), request.informative.c_str());
  // The caller still gets its answer, a refusal, so nothing is accepted without a person's
  // consent.
  if (done) done(false);
}

}  // namespace veloupdate
