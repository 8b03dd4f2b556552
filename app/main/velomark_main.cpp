// velomark: the program entry. It installs the crash handler, applies the interface language,
// hands the command line to the update helper's run and the MCP switches, hands the documents to
// an editor that already runs, and otherwise starts the window with the layers it links wired
// into the shell's hooks.
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/ai/ai_palettes.h"
#include "app/canvas/backend.h"
#include "app/canvas/page_canvas.h"
#include "app/colorpick/pick_color.h"
#include "app/commands/commands.h"
#include "app/commands/twins.h"
#include "app/dialogs/dialog_host.h"
#include "app/exchange/exchange.h"
#include "app/feedback/feedback_sheet.h"
#include "app/feedback/install.h"
#include "foundation/perf_trace.h"
#include "host/read_ahead.h"
#include "app/operations/note_bubbles.h"
#include "app/operations/operations.h"
#include "app/palettes/doc_info_palette.h"
#include "app/palettes/kit.h"
#include "app/palettes/shell_wiring.h"
#include "app/panels/panels.h"
#include "app/shell/handover.h"
#include "app/shell/recent.h"
#include "app/shell/shell.h"
#include "app/shell/upper_hooks.h"
#include "app/signatures/ui/digital_sign.h"
#include "app/signatures/ui/palette.h"
#include "app/surfaces/install.h"
#include "app/updater/updater_dialogs.h"
#include "document/document.h"
#include "document/lock_witness.h"
#include "edit/forms/value_appearance.h"
#include "foundation/settings.h"
#include "foundation/threads.h"
#include "foundation/translations.h"
#include "pdf/interp/widget_appearance.h"
#include "pdf/text/platform_font_mgr.h"
#include "services/feedback/crash_handler.h"
#include "services/feedback/crash_test.h"
#include "services/mcp/startup.h"
#include "services/mcp/stdio_transport.h"
#include "services/updater/apply.h"

namespace {

// Runs that dump interface state read the built-in English texts.
bool any_dump_variable() {
  static const char* const names[] = {"VELO_MENU_DUMP",   "VELO_HEADER_DUMP", "VELO_STATUS_DUMP",  "VELO_PAGES_DUMP",
                                      "VELO_FIND_DUMP",   "VELO_DIALOG_DUMP", "VELO_THEME_DUMP",   "VELO_A11Y_DUMP",
                                      "VELO_PALETTES_DUMP", "VELO_CURSOR_DUMP", "VELO_IME_DUMP",   "VELO_NOTE_DUMP",
                                      "VELO_WALK_DUMP"};
  for (const char* n : names)
    if (std::getenv(n)) return true;
  return false;
}

// A run that dumps reads English whatever the machine's locale, unless LANGUAGE names the
// language it is to read (a run that checks a translation sets it on purpose).
void apply_dump_run_language() {
  const char* list = std::getenv("LANGUAGE");
  if (!list) return;
  std::string_view rest(list);
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    std::string tag(rest.substr(0, std::min(colon, rest.find_first_of(".@"))));
    for (char& c : tag)
      if (c == '_') c = '-';
    if (const int i = veloui::language_index(tag); i >= 0) {
      veloui::set_ui_language(veloui::kUiLanguageCodes[i]);
      return;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
}

constexpr const char* kUsage =
    "usage: velomark [--] [FILE...]\n"
    "       velomark --mcp-stdio\n"
    "       velomark --mcp-http [port]\n"
    "  FILE               a document to open in the window (PDF, image, Word or SVG)\n"
    "  --                 ends the options: every argument after it is a FILE, even one starting with -\n"
    "  --mcp-stdio        serve MCP over standard input and output (for a client that starts velomark)\n"
    "  --mcp-http [port]  serve MCP over HTTP on 127.0.0.1 (port 1-65535, default 8722); every request must\n"
    "                     carry Authorization: Bearer <token> (VELO_MCP_TOKEN, or the token printed at start)\n";

// What the services this program links give the shell.
void wire_services() {
  ShellUpperHooks& up = shell_upper_hooks();
  up.set_crash_context = [](const std::string& key, const std::string& value) {
    set_crash_context(key.c_str(), value.c_str());
  };
  // The breadcrumbs of a crash report: the window layer's events and the main window's messages.
  velowinui::set_breadcrumb_sink([](const char* what, int window) { velowin::crash_breadcrumb(what, window); });
  up.message_breadcrumb = [](const velowinui::ShellMessage& m) {
    velowin::crash_breadcrumb_message(m.message, m.wparam, std::uint64_t(m.lparam));
  };
  register_window_ready_step(46, [] { velomcp::start_http_if_enabled(); });
  // The desktop hears that the session may not end without a question while edits are unsaved.
  shell_providers().shutdown_block = velowinui::block_session_end;
  shell_providers().crash_test = [](int kind) {
    velofeedback::crash_deliberately(velofeedback::crash_kind_for_test_number(kind));
  };
  veloui::install_ai_palettes();
  // The signatures palette's own class behind its toggle, before the palettes are made.
  veloui::install_signatures_palette();
  veloui::install_palettes();
  veloui::install_surfaces();
  veloui::install_commands();
  // After the commands: the feedback windows take the report outcomes the commands' sender
  // posts, and the sheet is the Help menu's and the AI console's link's through the twin.
  velowin::install_feedback_windows();
  veloui::set_command_twin("x_send_feedback",
                           {[](const std::string& text) {
                              velowin::feedback_sheet_open_with_text(velowinui::kNoWindow, text);
                              return 0;
                            },
                            [](velowinui::WindowId window, int, std::function<void(bool)> done) {
                              velowin::feedback_sheet_open(window);
                              if (done) done(false);
                            }});
  veloupdate::install_updater_dialogs();
  // The Document Info command's dialog (with the palette when no dialog host is up).
  veloui::set_command_twin("x_document_info",
                           {nullptr, [](velowinui::WindowId, int, std::function<void(bool)> done) {
                              veloui::run_document_info_async(
                                  [] { run_command_by_name("x_document_permissions"); },
                                  [done] {
                                    if (done) done(false);
                                  });
                            }});
  veloui::install_operations();
  // The canvas's notes open in the bubbles' windows: a note double-clicked on a page, one the
  // note tool places and the Annotations palette's "open" reach them here, or nothing opened.
  {
    veloui::NoteBubbleCalls& bubbles = veloui::note_bubble_calls();
    bubbles.open_new = veloui::note_bubble_new_at;
    bubbles.paste_into_last = veloui::note_bubbles_paste_into_newest;
    bubbles.destroy_all = veloui::note_bubbles_destroy_all;
    bubbles.show_page = veloui::note_bubbles_open_page;
    bubbles.open_note = [](int page, std::int64_t object, const velowinui::PixelRect* anchor, int flag) {
      return object > 0 &&
             veloui::note_bubble_open(page, std::uint64_t(object), anchor ? *anchor : velowinui::PixelRect{}, flag != 0);
    };
    bubbles.count = veloui::note_bubbles_count;
    bubbles.last_rect = veloui::note_bubbles_newest_rect;
    bubbles.enable_all = veloui::note_bubbles_enable_all;
  }
  velowinui::install_panels();
  // The redaction area tools take the rectangle the canvas forwards after their drag.
  veloui::set_command_twin("redact_dragged_area", {veloui::run_dragged_area, {}});
  // Digitally Sign with its two scripted variables; after the commands, whose stand-in it replaces.
  veloui::install_digital_signing();
  // The dialog host joins each window's panels; until the first is wired, dialogs fall back.
  velowinui::install_dialog_host();
  // File exchange: the Word export's wait, the stored page setup, the share folders at exit.
  veloui::install_exchange();
}

// The arguments before "--" are options and documents; every one after it is a document.
int end_of_options(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] && std::string_view(argv[i]) == "--") return i;
  return argc;
}

// The documents the command line names, in order: the arguments before `options_end` that are
// no option, and every one after it.
std::vector<std::string> named_documents(int argc, char** argv, int options_end) {
  std::vector<std::string> out;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i] ? argv[i] : "";
    if (i == options_end || arg.empty() || (i < options_end && arg[0] == '-')) continue;
    out.push_back(absolute_path(arg));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Where glibc's allocator serves the window (a build without jemalloc): page rasters, parses
  // and scene buffers are large and short-lived, so each is given its own mapping and handed back
  // when freed. Left to move its threshold up, the allocator serves them from the threads' heaps
  // after the first one freed, where what they leave stays resident. The threads keep a heap
  // each: sharing fewer, the window's thread waits on the reading and drawing threads'
  // allocations (a 20,000-page book's first page and page turns several times slower with two).
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  // The timing trace is made here, before the reading starts its thread: its entries then tell
  // this thread, the window's, from the workers.
  velo::perf_trace();
  // Before any thread opens a file that could take a closed standard descriptor's number.
  velomcp::hold_standard_descriptors();
  // Then, so that a fault anywhere in the start leaves its report.
  install_crash_handler();
  // fontconfig's configuration (some fifty XML files and the font caches) loads while the rest of
  // the start runs; the toolkit and the page fonts then share it. A first run's list of every
  // installed face, kept for the next, is written after the first frame (the lookups need none).
  pdft::PlatformFontMgr::hold_kept_list();
  pdft::PlatformFontMgr::load_configuration_early();
  // Pages show the values of text fields that carry no appearance of their own.
  pdfi::set_widget_appearance_builder(pdfform::value_appearance);
  // A launch naming only documents starts reading the first now (after handing them over to an
  // editor that runs, which ends this one), once what the reading shares is set up above: the
  // window's first page waits on that reading. A launch with switches reads after they were
  // looked at.
  const int options_end = end_of_options(argc, argv);
  std::vector<std::string> paths;
  bool only_documents = argc > 1;
  for (int i = 1; i < options_end && only_documents; ++i)
    only_documents = argv[i] && argv[i][0] != '\0' && argv[i][0] != '-';
  if (only_documents) paths = named_documents(argc, argv, options_end);
  only_documents = !paths.empty();
  if (only_documents) {
    if (forward_to_running_instance(paths)) return 0;
    veloui::document_read_ahead().start(paths.front());
  }
  // The window's thread: its waits for a document are what the lock-wait witness records.
  velo::lock_witness::watch_this_thread();
  (void)velo::answer_wakes_promptly_on_this_thread();
  if (!any_dump_variable()) apply_saved_ui_language();
  else apply_dump_run_language();
  int exit_code = 0;
  // An update helper's run is the whole process: it installs, relaunches and ends. Neither it
  // nor the MCP switches look past "--", where a document may be named like a switch.
  if (veloupdate::handle_command_line(options_end, argv, &exit_code)) return exit_code;
  if (velomcp::handle_command_line(options_end, argv, &exit_code)) return exit_code;
  if (!only_documents) {
    for (int i = 1; i < options_end; ++i) {
      const std::string arg = argv[i] ? argv[i] : "";
      if (arg == "--help" || arg == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
      }
    }
    for (int i = 1; i < options_end; ++i) {
      const std::string arg = argv[i] ? argv[i] : "";
      if (arg.empty() || arg[0] != '-') continue;
      // A switch this program does not know is never taken for a document, nor dropped in silence.
      std::fprintf(stderr, "%s\n%s",
                   veloui::fill_format(veloui::tr("velomark: unknown option %s. To open a file whose name starts "
                                                  "with \xE2\x80\x9C-\xE2\x80\x9D, put -- before it."),
                                       {"\xE2\x80\x9C" + arg + "\xE2\x80\x9D"})
                       .c_str(),
                   kUsage);
      return 2;
    }
    paths = named_documents(argc, argv, options_end);
    // A second interactive launch hands its documents to the editor that runs and ends.
    if (forward_to_running_instance(paths)) return 0;
    // The first document is read while the toolkit starts and the window is built.
    if (!paths.empty()) veloui::document_read_ahead().start(paths.front());
  }
  // The face the status bar measures its readout with, and the face of the canvas's feedback
  // button, which the first frame draws at the plain scale: each a fontconfig match.
  const auto match_chrome_faces = [] {
    (void)veloui::palette_typeface(false, false, false);
    (void)veloui::emoji_font(veloui::kOverlayGlyphSize, nullptr);
  };
  // The window waits for a large file's model: meanwhile its thread loads the chrome's fonts and
  // those faces.
  veloui::document_read_ahead().set_while_waiting([match_chrome_faces] {
    velowinui::warm_up_text();
    match_chrome_faces();
  });
  // Otherwise the status bar's first measurement and the first frame's feedback button would
  // each wait for the match on the window's thread.
  velowinui::set_font_helper_work(match_chrome_faces);
  if (!velowinui::bootstrap_app_runtime()) {
    std::fprintf(stderr, "%s\n", velowinui::bootstrap_error_text().c_str());
    veloui::document_read_ahead().drop(true);
    shutdown_single_instance();
    return 1;
  }
  // Until the first page is on screen the settings the start writes stay in memory: one write
  // after it instead of a locked, flushed replacement of the file for each.
  // The canvas log's file lines (the drawing path chosen at every start) wait as well.
  settings_hold_writes();
  veloui::canvas_log_hold_file();
  register_first_frame_step(90, [] {
    settings_release_writes();
    veloui::canvas_log_release_file();
    veloui::document_read_ahead().drop(false);
  });
  register_first_frame_step(91, [] { pdft::PlatformFontMgr::release_kept_list(); });
  register_app_exit_step(95, [] { veloui::document_read_ahead().drop(true); });
  // The windows' documents go after these steps: from here on only their jobs are joined, and
  // their memory goes back with the process's (the saves under way are settled as they go).
  register_app_exit_step(96, [] { velo::Document::leaveModelsToProcessEnd(); });
  velowinui::hold_page_thumbnails_until_first_frame();
  set_render_compare_tools(read_setting_bool("velo_render_compare_tools", false));
  wire_services();
  set_command_line_paths(std::move(paths));
  // The first window state exists before any window does.
  current_window_state();
  // Colour wells and colour commands reach the picker through the dialogs' hook.
  veloui::install_color_picker_hooks();
  // A closed document's model is freed off the window's thread, until the windows are gone.
  velo::Document::freeModelsApart();
  const int result = velowinui::run(make_shell_hooks(), 1);
  velo::Document::endFreeingModelsApart();
  veloui::document_read_ahead().drop(true);
  // A run ended soon after its first frame still keeps the list for the next.
  pdft::PlatformFontMgr::finish_kept_list();
  settings_release_writes();
  veloui::canvas_log_release_file();
  shutdown_single_instance();
  velomcp::stop_http();
  velowinui::bootstrap_shutdown();
  return result;
}
