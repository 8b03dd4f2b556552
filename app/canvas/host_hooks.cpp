/*
 * Keeps one process-wide set of callbacks and forwards calls to the set installed last. For a
 * plain action the returned bool says only that a callback was present and ran, while errors_open
 * and owns_window pass on the callback's own answer.
 */
#include "app/canvas/host_hooks.h"

namespace velowin {

namespace {

HostHooks& hooks_record() {
  // Built on first use, so a call made while other statics are being initialised still finds it
  // constructed.
  static HostHooks record;
  return record;
}

bool call_if(const std::function<void()>& fn) {
  if (!fn) return false;
  fn();
  return true;
}

}  // namespace

void set_host_hooks(HostHooks hooks) { hooks_record() = std::move(hooks); }
const HostHooks& host_hooks() { return hooks_record(); }

bool show_help() { return call_if(hooks_record().show_help); }
bool show_shortcuts() { return call_if(hooks_record().show_shortcuts); }
bool refresh_info_windows() { return call_if(hooks_record().refresh); }
bool close_info_windows() { return call_if(hooks_record().close_all); }

bool append_error(const std::string& text) {
  if (!hooks_record().append_error) return false;
  hooks_record().append_error(text);
  return true;
}

bool errors_open() { return hooks_record().errors_open && hooks_record().errors_open(); }

bool owns_window(void* window) { return window && hooks_record().owns_window && hooks_record().owns_window(window); }

}  // namespace velowin
