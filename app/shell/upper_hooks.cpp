// The record and step lists the layers above the shell fill.
#include "app/shell/upper_hooks.h"

#include <algorithm>

namespace {

struct Step {
  int order;
  std::function<void()> run;
};

std::vector<Step>& ready_steps() {
  static std::vector<Step> steps;
  return steps;
}

std::vector<Step>& first_frame_steps() {
  static std::vector<Step> steps;
  return steps;
}

std::vector<Step>& first_frame_drawn_steps() {
  static std::vector<Step> steps;
  return steps;
}

std::vector<Step>& exit_steps() {
  static std::vector<Step> steps;
  return steps;
}

void add(std::vector<Step>& list, int order, std::function<void()> step) {
  // Stable: ties keep their registration order.
  const auto at = std::upper_bound(list.begin(), list.end(), order, [](int o, const Step& s) { return o < s.order; });
  list.insert(at, Step{order, std::move(step)});
}

}  // namespace

ShellUpperHooks& shell_upper_hooks() {
  static ShellUpperHooks hooks;
  return hooks;
}

void register_window_ready_step(int order, std::function<void()> step) { add(ready_steps(), order, std::move(step)); }
void register_app_exit_step(int order, std::function<void()> step) { add(exit_steps(), order, std::move(step)); }
void register_first_frame_step(int order, std::function<void()> step) {
  add(first_frame_steps(), order, std::move(step));
}

void run_window_ready_steps(int from_order, int to_order) {
  // A copy: a step may register further steps.
  const std::vector<Step> steps = ready_steps();
  for (const Step& s : steps)
    if (s.order >= from_order && s.order <= to_order && s.run) s.run();
}

void register_first_frame_drawn_step(int order, std::function<void()> step) {
  add(first_frame_drawn_steps(), order, std::move(step));
}

void run_first_frame_drawn_steps() {
  // A copy: a step may register further steps.
  const std::vector<Step> steps = first_frame_drawn_steps();
  for (const Step& s : steps)
    if (s.run) s.run();
}

void run_first_frame_steps() {
  // A copy: a step may register further steps.
  const std::vector<Step> steps = first_frame_steps();
  for (const Step& s : steps)
    if (s.run) s.run();
}

void run_app_exit_steps() {
  const std::vector<Step> steps = exit_steps();
  for (const Step& s : steps)
    if (s.run) s.run();
}
