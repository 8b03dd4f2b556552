// The window-ready hook of the first window: view preferences, its document host, controller and
// seams, the steps of the layers above, menus, then the documents named on the command line, or
// the sample document and the sample copies on an ordinary start without one.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "app/dialogs/async_dialogs.h"
#include "app/dialogs/dialog_model.h"
#include "app/dialogs/info_hooks.h"
#include "app/shell/opening.h"
#include "app/shell/recent.h"
#include "app/shell/samples.h"
#include "app/shell/shell.h"
#include "app/shell/upper_hooks.h"
#include "foundation/main_thread_queue.h"
#include "host/read_ahead.h"

namespace {

std::vector<std::string>& command_line_paths() {
  static std::vector<std::string> paths;
  return paths;
}

constexpr const char* kSamples[] = {"SampleDocument.pdf", "TrailSignage.pdf", "VisitorGuide.pdf"};

void make_sample_copies() {
  static bool made = false;
  if (made) return;
  made = true;
  for (const char* name : kSamples) sample_document_path(name);
}

// The documents named on the command line wait for the first one's reading ahead, without
// which the window is shown: they open when the reading has ended.
bool g_named_open_pending = false;

// The scroll bar's estimate of the pages to come: what a file's tree counts may be anything.
constexpr std::int64_t kMostStandInPages = 100000;

// Page 1 of the first named file, drawn beside the reading of its model, stands in for the
// document until it opens: on a long document the page is up a page tree's reading sooner.
void show_opening_page() {
  if (!g_named_open_pending || command_line_paths().empty()) return;
  WindowState* s = current_window_state_if_any();
  if (!s || s->closed || s->opening_page || (s->host && s->host->has_document()) || s->page_canvas.grid_mode) return;
  const auto page = veloui::document_read_ahead().opening_page(command_line_paths().front());
  if (!page || !page->image) return;
  auto in = std::make_shared<veloui::CanvasStandIn>();
  in->width = page->width;
  in->height = page->height;
  in->page_count = int(std::clamp<std::int64_t>(page->page_count, 1, kMostStandInPages));
  in->image = page->image;
  in->scale = float(page->scale);
  s->opening_page = std::move(in);
  // Where the document opens: its first page at the top.
  s->page_canvas.reset_layout(false);
  s->page_canvas.go_to_page(0);
  redraw();
}

// The page the user scrolled to while page 1 stood in, from 0; -1 when none stood in.
int end_opening_page() {
  WindowState* s = current_window_state_if_any();
  if (!s || !s->opening_page) return -1;
  const int shown = s->page_canvas.current_page;
  s->opening_page.reset();
  s->page_canvas.reset_layout(false);
  redraw();
  return shown;
}

void open_named_documents() {
  g_named_open_pending = false;
  WindowState* const stood_in = current_window_state_if_any();
  const int scrolled_to = end_opening_page();
  // Failures of the start's documents show once the start is done, in the order they came.
  bool opened = false;
  velowin::hold_alerts();
  for (const std::string& path : command_line_paths()) opened = do_open_path(path) || opened;
  velowin::release_alerts();
  // A page scrolled to while page 1 stood in (a slow disk's long reading) is where the document
  // opens, rather than back at page 1.
  if (scrolled_to > 0 && stood_in && stood_in == current_window_state_if_any() && !stood_in->closed &&
      stood_in->host && stood_in->host->has_document() && scrolled_to < stood_in->host->page_count()) {
    stood_in->page_canvas.go_to_page(scrolled_to);
    refresh_menu_state(false);
    redraw();
  }
  // Only the start that opens the sample copies the samples into the user's Documents folder; a
  // start with a file, or a scripted one, leaves the folder alone.
  if (!opened && first_run_wanted()) {
    velowin::hold_alerts();
    if (const std::string sample = sample_document_path(kSamples[0]); !sample.empty()) do_open_path(sample);
    velowin::release_alerts();
    // Each copy is flushed to disk, so the other two wait for the first frame (or the exit of a
    // run that ends sooner); whatever opens a sample before then makes its own copy.
    static bool copies_due = true;
    if (copies_due) {
      copies_due = false;
      register_first_frame_step(50, make_sample_copies);
      register_app_exit_step(70, make_sample_copies);
    }
  }
  // Opened once its reading ended, after the start: the start's showing of held alerts is past.
  // Shown as the start shows them, once the windows the open made have settled.
  if (velowin::alert_hold_count() == 0 && velowin::dialog_host_installed() && velowin::queued_alert_count() > 0)
    velowin::dialog_post_ui([] { velowin::flush_queued_alerts(); });
  update_window_title();
}

}  // namespace

void set_command_line_paths(std::vector<std::string> paths) { command_line_paths() = std::move(paths); }

bool named_documents_pending() { return g_named_open_pending; }

std::string pending_document_name() {
  if (!g_named_open_pending || command_line_paths().empty()) return {};
  return std::filesystem::path(command_line_paths().front()).filename().string();
}

void finish_named_documents_open() {
  if (!g_named_open_pending) return;
  // Told by the reading's end, or asked by a scripted run before its steps: the wait is over, or
  // is the one the open would have made.
  veloui::document_read_ahead().wait_until_read();
  open_named_documents();
}

void on_window_ready() {
  WindowState* s = current_window_state();
  load_view_preferences();
  install_window_document_host();
  if (s->host)
    s->host->set_page_display(s->page_canvas.display_mode == veloui::PageCanvas::kFacing, s->page_canvas.facing_cover);
  install_canvas_controller();
  install_window_seams();
  run_window_ready_steps(11, 39);
  rebuild_recent_files_menu();
  s->action_bar.restore_tab();
  // The command tables, the first menu state and the accelerators; the help documents list this
  // menu bar.
  install_menu_commands();
  // A first document whose model is still being read opens when the reading ends, posted to
  // this thread: meanwhile the window shows its frames with no document, as an empty window
  // does, instead of waiting here for a long document's page tree.
  const std::vector<std::string>& paths = command_line_paths();
  if (!paths.empty() && veloui::document_read_ahead().when_read(paths.front(), [] {
        veloui::post_to_main_thread(finish_named_documents_open);
      })) {
    g_named_open_pending = true;
    veloui::document_read_ahead().when_first_page([] { veloui::post_to_main_thread(show_opening_page); });
    show_opening_page();
    // An exit before the reading ended opens nothing.
    register_app_exit_step(5, [] { g_named_open_pending = false; });
    update_window_title();
  } else {
    open_named_documents();
  }
  run_window_ready_steps(45, 1 << 30);
}
