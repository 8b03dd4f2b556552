// A stand-in dialog host for the exchange's dialog tests: every spec shown is kept open in a
// stack with its live fields; refresh runs the top dialog's update over them; a test presses a
// button with close(), which calls on_closed and the completion with the fields as they stand.
#pragma once

#include <chrono>
#include <deque>
#include <thread>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/dialog_model.h"
#include "foundation/main_thread_queue.h"

namespace exfix {

class FakeDialogs {
 public:
  struct Open {
    velowin::DlgSpec spec;
    velowin::DlgDone done;
    std::vector<velowin::DlgField> fields;
    bool primary_enabled = true;
  };

  FakeDialogs() {
    velowin::set_dialog_show_hook([this](const velowin::DlgSpec& spec, velowin::DlgDone done) {
      auto open = std::make_shared<Open>();
      open->spec = spec;
      open->done = std::move(done);
      open->fields = spec.fields;
      ++shown_;
      titles_.push_back(spec.title);
      stack_.push_back(open);
      run_update(*open);
      return true;
    });
    velowin::set_dialog_post_hook([](std::function<void()> fn) { veloui::post_to_main_thread(std::move(fn)); });
    velowin::set_dialog_refresh_dismiss_hooks(
        [this] {
          ++refreshes_;
          if (!stack_.empty()) run_update(*stack_.back());
        },
        [this] {
          ++dismissals_;
          if (!stack_.empty()) close(velowin::DlgButton::close);
        });
  }
  ~FakeDialogs() {
    velowin::set_dialog_show_hook(nullptr);
    velowin::set_dialog_post_hook(nullptr);
    velowin::set_dialog_refresh_dismiss_hooks(nullptr, nullptr);
  }

  bool empty() const { return stack_.empty(); }
  Open& top() { return *stack_.back(); }
  std::u16string top_title() const { return stack_.empty() ? std::u16string() : stack_.back()->spec.title; }
  int shown() const { return shown_; }
  int refreshes() const { return refreshes_; }
  int dismissals() const { return dismissals_; }
  const std::vector<std::u16string>& titles() const { return titles_; }

  velowin::DlgField* field(const std::string& id) {
    for (velowin::DlgField& f : top().fields)
      if (f.id == id) return &f;
    return nullptr;
  }
  // A user's change of a field, then the host's update run.
  void change(const std::function<void(std::vector<velowin::DlgField>&)>& edit) {
    edit(top().fields);
    run_update(top());
  }
  void close(velowin::DlgButton button) {
    std::shared_ptr<Open> open = stack_.back();
    stack_.pop_back();
    velowin::DlgValues values;
    values.fields = open->fields;
    if (open->done) open->done(button, values);
    if (open->spec.on_closed) open->spec.on_closed(button);
  }
  // Drains the main-thread queue until `until` holds or `rounds` drains (with a short sleep) pass.
  static bool drain_until(const std::function<bool()>& until, int rounds = 3000) {
    for (int i = 0; i < rounds; ++i) {
      veloui::main_thread_queue().drain();
      if (until()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return until();
  }

 private:
  static void run_update(Open& open) {
    if (open.spec.update) open.spec.update(open.fields, &open.primary_enabled);
  }
  std::deque<std::shared_ptr<Open>> stack_;
  std::vector<std::u16string> titles_;
  int shown_ = 0, refreshes_ = 0, dismissals_ = 0;
};

}  // namespace exfix
