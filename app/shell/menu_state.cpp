// The menu state: every command's enabled, checked and title from the document and the window,
// the named commands' flags, the Window list, the mirror, and the three dumps that follow.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>

#include "app/canvas/page_pictures.h"
#include "app/shell/dispatch.h"
#include "app/shell/dumps.h"
#include "app/shell/closing.h"
#include "app/shell/menus.h"
#include "app/shell/organize.h"
#include "app/shell/recent.h"
#include "app/shell/upper_hooks.h"
#include "app/shell/providers.h"
#include "app/shell/shell.h"
#include "foundation/perf_trace.h"
#include "foundation/translations.h"

namespace {

// Recomputes the menu commands' enabled flags, check marks and titles from the current window, its
// document host and its canvas controller, then brings the menu bar, header, input method and
// dumps up to date. refresh_menu_state does this in one pass whose order matters: facts first,
// then commands, then the outputs that show them. A small process-wide memory keeps what must last
// between passes: the last reported unsaved state and the counts that are asked for when a menu
// opens. A trace object times the pass part by part when performance tracing is on.
struct MenuStateMemory {
  // The value last reported to the shutdown hook. It starts false, so nothing is reported until
  // some window is modified.
  bool unsaved = false;
  int signing_spots = -1;  // -1: not counted
  int watermarks = -1;      // -1: not counted
  int redaction_marks = -1;  // -1: not counted
  // The host whose marks were counted, by its serial: a closed window's address may be taken
  // by the next one.
  std::uint64_t counted_host = 0;
};

// One record serves all windows, so the counts in it belong to whichever host was counted last and
// must be dropped when another becomes current.
MenuStateMemory& memory() {
  static MenuStateMemory m;
  return m;
}

// Calls the hook just when the answer changes, since menu refreshes are far more frequent than
// changes between saved and unsaved.
void update_shutdown_block_reason() {
  const bool unsaved = any_window_modified();
  if (unsaved == memory().unsaved) return;
  memory().unsaved = unsaved;
  if (const auto& block = shell_providers().shutdown_block) block(unsaved, veloui::tr("Velomark has unsaved changes"));
}

// These have no condition on the document, but they still pass through enable below and so stay
// off while command_available refuses them.
const char* const kAlwaysEnabled[] = {"openDocument:",     "runPageLayout:",   "terminate:",        "x_keyboard_shortcuts",
                               "showAppSettings:",  "x_zoom_in",        "x_zoom_out",        "x_actual_size",
                               "x_reset_palettes",  "performMiniaturize:", "performZoom:",   "arrangeInFront:",
                               "x_show_help",       "x_send_feedback",  "x_open_sample_document", "x_about",
                               "x_check_for_updates"};
// These need an open document, even one with no pages; the next list also needs at least one page.
const char* const kNeedsDocument[] = {"performClose:", "saveDocumentAs:", "x_share_document", "x_layout_crop_pages",
                                      "x_export_pdf"};
const char* const kNeedsPages[] = {
    "x_print",          "x_add_note",           "x_show_notes",            "x_record_sound",
    "x_find_text",      "x_select_all",         "x_place",                 "x_layout_extract_pages",
    "x_layout_organize_pages", "x_sign_document", "x_export_png",          "x_export_tiff",
    "x_export_jpeg",    "x_export_compressed",  "x_export_docx",           "x_layout_bates_numbering",
    "x_layout_header_footer", "x_layout_watermark", "x_layout_recognize_text", "x_add_stamp_approved",
    "x_add_stamp_draft", "x_add_stamp_confidential", "x_add_stamp_custom"};
// The same names serve as menu commands and as the keys given to palette_toggle_state.
const char* const kPaletteToggleNames[] = {
    "x_toggle_swatches_palette",    "x_toggle_text_palette",      "x_toggle_info_palette",
    "x_toggle_pages_palette",       "x_toggle_separations_palette", "x_toggle_bookmarks_palette",
    "x_toggle_annotations_palette", "x_toggle_signatures_palette", "x_toggle_edit_palette",
    "x_toggle_tags_palette",        "x_toggle_doc_info_palette",  "x_toggle_ai_console",
    "x_toggle_feedback_palette",    "x_toggle_performance_palette"};
// These go through set_named_command_enabled, so unlike the lists above they are not tested
// against command_available here.
const char* const kSignatureCommands[] = {"x_show_signatures_palette", "x_signature_draw",
                                          "x_signature_draw_initials", "x_signature_type",
                                          "x_signature_type_initials", "x_signature_from_photo",
                                          "x_signature_take_photo", "x_signature_import",
                                          "x_signature_initials_from", "x_signature_new_profile"};

// The menu state's trace line carries the window thread's processor time for it and its switches
// away, so that a slow one tells work from waiting for a core; a slow one also gets a line for
// each part that took its time. The parts are marked by the steady clock alone (the processor
// clock is a system call, read at the ends only), so that a quick one costs next to nothing.
class MenuStateTrace {
 public:
  // With tracing off, traced_ stays false and the later calls return at their first test, before
  // reading a clock.
  explicit MenuStateTrace(bool menu_opening) : menu_opening_(menu_opening) {
    if (!velo::perf_enabled()) return;
    traced_ = true;
    // The processor clock brackets the wall clock: a switch away at the return of its own system
    // call then counts with the time it took.
    clock_ = veloui::thread_clock();
    start_ = last_ = std::chrono::steady_clock::now();
  }
  // Ends the part that began at the last mark.
  void mark(const char* part) {
    // Marks beyond kParts are dropped, and their time then shows in the total alone.
    // refresh_menu_state makes 17 marks, which leaves room for three more.
    if (!traced_ || parts_ == kParts) return;
    const auto now = std::chrono::steady_clock::now();
    // Just the pointer is kept until end, so the name must outlive the trace; string literals do.
    part_[parts_++] = {part, ms_between(last_, now)};
    last_ = now;
  }
  // Tracing is tested again because it may have been switched off during the pass. A pass that
  // leaves early never gets here and records nothing.
  void end(int pages) {
    if (!traced_ || !velo::perf_enabled()) return;
    const double ms = ms_between(start_, std::chrono::steady_clock::now());
    const veloui::ThreadClock now = veloui::thread_clock();
    char detail[48];
    // The text reads like "12 pages, cpu 1.85 sw 3/0", where the last pair is waits and
    // preemptions since the start. snprintf cuts a longer text to fit the buffer.
    std::snprintf(detail, sizeof detail, "%d pages, cpu %.2f sw %ld/%ld", pages, now.cpu_ms - clock_.cpu_ms,
                  now.waits - clock_.waits, now.preempted - clock_.preempted);
    velo::perf_record(menu_opening_ ? "menu state (a menu opens)" : "menu state", ms, detail);
    // A total of 3.1 ms with parts of 2.4, 0.5 and 0.1 ms gives the total line and two part lines;
    // a total of 1.9 ms gives the total line alone.
    if (ms < kSlowMs) return;
    for (int i = 0; i < parts_; ++i)
      if (part_[i].ms >= kPartMs) velo::perf_record(part_[i].name, part_[i].ms, nullptr);
  }

 private:
  static constexpr int kParts = 20;
  static constexpr double kSlowMs = 2.0, kPartMs = 0.2;
  struct Part {
    const char* name;
    double ms;
  };
  static double ms_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
  }
  bool menu_opening_;
  bool traced_ = false;
  std::chrono::steady_clock::time_point start_;
  veloui::ThreadClock clock_;
  std::chrono::steady_clock::time_point last_;
  Part part_[kParts]{};
  int parts_ = 0;
};

}  // namespace

// Must find a current window state once a menu bar exists; its host and controller may be null and
// are tested before use. menu_opening permits the costlier counts over the pages, so ordinary
// refreshes pass false and work with the remembered ones.
void refresh_menu_state(bool menu_opening) {
  MenuStateTrace trace(menu_opening);
  update_shutdown_block_reason();
  trace.mark("menu state, part: shutdown block");
  // The shutdown reason is updated before this return because it matters even when there is no
  // menu bar.
  if (!menu_bar_exists()) return;
  velowinui::MenuModel* bar = shell_menu_bar();
  WindowState* s = current_window_state();
  veloui::DocumentHost* host = s->host.get();
  const ShellProviders& p = shell_providers();
  // D means a document is open, N is its page count (0 without one), and P means there is a page
  // to act on. A document with no pages has D true and P false.
  const bool D = host && host->has_document();
  const int N = D ? host->page_count() : 0;
  const bool P = D && N >= 1;
  // Counted from 0, as the page commands below rely on.
  const int C = s->page_canvas.current_page;
  const int mode = s->page_canvas.display_mode;
  const bool organize = organize_session() != nullptr;
  PdfCanvasController* controller = s->controller.get();
  velo::Document* doc = controller ? controller->document() : nullptr;
  trace.mark("menu state, part: the facts");
  // Generation 0 tells the hook that no document is open.
  if (p.note_content) p.note_content(D ? host->model_generation() : 0);
  trace.mark("menu state, part: note content");

  // Both the condition given here and command_available must hold, so a command switched off
  // elsewhere is not turned back on by this pass.
  auto enable = [bar](const std::string& name, bool condition) {
    enable_menu_command(bar, name, condition && command_available(name));
  };
  for (const char* name : kAlwaysEnabled) enable(name, true);
  for (const char* name : kNeedsDocument) enable(name, D);
  // Held back during a save as well, so that a second one is not started from the menu before the
  // first ends.
  enable("saveDocument:", D && host->is_modified() && !host->save_in_progress());
  for (const char* name : kNeedsPages) enable(name, P);
  check_menu_command(bar, "x_layout_organize_pages", organize);
  trace.mark("menu state, part: document commands");

  // The document keeps its steps' labels in English (the developers' tools read them so); the
  // menu shows them in the user's language.
  enable("undo:", host && host->can_undo());
  const std::string undo_label = host ? host->undo_label() : std::string();
  // An empty label gives the bare word; otherwise the translated label follows it, so a label
  // "Move" reads "Undo Move".
  set_menu_command_title(bar, "undo:",
                         undo_label.empty() ? std::string(veloui::tr("Undo"))
                                            : veloui::tr("Undo ") + veloui::tr_string(undo_label));
  enable("redo:", host && host->can_redo());
  const std::string redo_label = host ? host->redo_label() : std::string();
  set_menu_command_title(bar, "redo:",
                         redo_label.empty() ? std::string(veloui::tr("Redo"))
                                            : veloui::tr("Redo ") + veloui::tr_string(redo_label));

  // Without the hook there are no hits, and both find commands stay off.
  const bool hits = p.find_has_hits && p.find_has_hits();
  enable("x_find_next", hits);
  enable("x_find_previous", hits);
  trace.mark("menu state, part: undo, redo, find");

  const bool text_selection = controller && controller->has_text_selection();
  const bool object_selected = controller && controller->selected_object.has_value();
  enable("x_deselect_all", controller && (text_selection || controller->has_text_caret() || object_selected));
  enable("copy:", text_selection);
  const bool editable = doc && doc->editableSelectionCount() > 0;
  // The arrange commands can act through the controller's object selection or the document's
  // editable selection, so either one is enough.
  for (const char* name : {"x_bring_to_front", "x_bring_forward", "x_send_backward", "x_send_to_back"})
    enable(name, (controller && controller->object_command_enabled(name)) || editable);
  const bool element = doc && !doc->selectedElementId.empty();
  // A text selection enables Copy above but not Cut, which needs an editable node, an element or
  // an object.
  enable("cut:", editable || element || object_selected);
  const bool annotation_selected = controller && controller->annot_selection.selected;
  // Delete covers what Cut does, plus a selected annotation and pages selected in a focused page
  // list.
  enable("delete:", editable || element || object_selected || annotation_selected ||
                        (N > 0 && has_focused_page_selection()));
  enable("paste:", doc && doc->hasPastableNodesNow());
  trace.mark("menu state, part: edit commands");

  // With three pages, page 0 enables next and last, page 1 all four, and page 2 first and
  // previous. With no pages all four are off.
  enable("x_first_page", N >= 1 && C >= 1);
  enable("x_prev_page", N >= 1 && C >= 1);
  enable("x_next_page", N >= 1 && C < N - 1);
  enable("x_last_page", N >= 1 && C < N - 1);
  enable("x_goto_page", N > 1);
  enable("x_zoom_fit", N >= 1);
  enable("x_fit_spread", N >= 1);

  enable("x_view_rulers", true);
  set_menu_command_title(bar, "x_view_rulers",
                         veloui::tr(s->page_canvas.rulers_shown ? "Hide Rulers" : "Show Rulers"));
  // The position in this array is compared with display_mode, so the order must follow the mode
  // numbers.
  const char* const modes[] = {"x_set_page_display:single", "x_set_page_display:continuous",
                               "x_set_page_display:facing"};
  for (int m = 0; m < 3; ++m) {
    enable(modes[m], true);
    check_menu_command(bar, modes[m], mode == m);
  }
  enable("x_toggle_facing_cover", mode == veloui::PageCanvas::kFacing);
  check_menu_command(bar, "x_toggle_facing_cover", s->page_canvas.facing_cover);
  // The sidebar cannot be toggled while an organize session is running.
  enable("x_view_pages_sidebar", !organize);
  const bool sidebar = shell_upper_hooks().pages_sidebar_visible && shell_upper_hooks().pages_sidebar_visible();
  set_menu_command_title(bar, "x_view_pages_sidebar",
                         veloui::tr(sidebar ? "Hide Pages Sidebar" : "Show Pages Sidebar"));

  for (const char* name : kPaletteToggleNames) {
    bool shown = false;
    // A palette the hook does not know, or a missing hook, leaves the command enabled but
    // unchecked.
    const bool known = p.palette_toggle_state && p.palette_toggle_state(name, &shown);
    enable(name, true);
    check_menu_command(bar, name, known && shown);
  }

  trace.mark("menu state, part: view commands");
  const bool pages_to_turn = D && page_commands_have_targets();
  for (const char* name : {"x_layout_rotate_pages_cw", "x_layout_rotate_pages_ccw", "x_layout_rotate_pages_180"})
    enable(name, pages_to_turn);
  trace.mark("menu state, part: pages to turn");

  // The counts over every page are asked for when a menu opens and kept until the next. The host
  // answers what it knows without reading pages here; a count that was not current arrives
  // later and refreshes the menus again. Until then the last one known stands.
  MenuStateMemory& m = memory();
  const std::uint64_t serial = host ? host->host_serial() : 0;
  // Counts from one document must not enable commands in another, so they return to unknown when
  // the host changes or no document is open.
  if (!D || m.counted_host != serial) m.signing_spots = m.watermarks = m.redaction_marks = -1;
  m.counted_host = serial;
  int& spots = m.signing_spots;
  if (!P) {
    spots = -1;
  } else if (menu_opening && p.signing_spot_count) {
    const int counted = p.signing_spot_count();
    // A negative answer means the count is not known yet; the earlier one is kept so that the
    // command does not flicker off.
    if (counted >= 0) spots = counted;
  }
  enable("x_sign_all_spots", P && spots >= 1);
  if (D && menu_opening) {
    // The callback passes true because this branch is skipped otherwise, and the count that has
    // just arrived would not be read.
    const veloui::DocumentHost::MarkTallies known = host->mark_tallies([] { refresh_menu_state(true); });
    // Clamped before narrowing: a tally of 3,000,000,000 becomes 2,147,483,647 instead of wrapping
    // to a negative number that would read as unknown.
    if (known.watermarks >= 0) m.watermarks = int(std::min<std::int64_t>(known.watermarks, INT32_MAX));
    // Whether there are marks is all the commands need, so the tally is reduced to 1 or 0.
    if (known.redaction_marks >= 0) m.redaction_marks = known.redaction_marks > 0 ? 1 : 0;
  }
  // Unknown (-1) and none (0) both leave the command off.
  enable("x_layout_remove_watermarks", D && m.watermarks >= 1);
  const bool has_text_selection = D && host->has_text_selection();
  enable("x_edit_redact_mark_selection", has_text_selection);
  enable("x_edit_redact_selection", has_text_selection);
  // P is tested first, so the host is asked about the current page only when the document has
  // pages.
  const bool redactable = P && host->page_can_be_redacted(C);
  enable("x_edit_redact_mark_area", redactable);
  enable("x_edit_redact_area", redactable);
  const bool marks = P && m.redaction_marks > 0;
  enable("x_edit_redact_apply", marks);
  enable("x_edit_redact_unmark_all", marks);
  trace.mark("menu state, part: spots and marks");

  for (const char* name : {"x_layout_insert_pages_from_file", "x_document_permissions", "x_document_info"})
    set_named_command_enabled(name, D);
  for (const char* name : {"x_page_duplicate_current", "x_place_image"}) set_named_command_enabled(name, P);
  for (const char* name : kSignatureCommands) set_named_command_enabled(name, true);
  // The stamp menu stays open to the user as long as one of its four stamps is available.
  set_named_command_enabled("x_add_stamp_menu", command_available("x_add_stamp_approved") ||
                                                    command_available("x_add_stamp_draft") ||
                                                    command_available("x_add_stamp_confidential") ||
                                                    command_available("x_add_stamp_custom"));

  trace.mark("menu state, part: named commands");
  // Done before the change flag is read, so that the sync below works from the finished Window
  // list.
  rebuild_window_menu();
  trace.mark("menu state, part: window menu");
  // The visible menus are touched only when something changed and the shell is up, which keeps a
  // refresh without changes cheap.
  if (take_menu_changed() && velowinui::shell_is_up()) {
    velowinui::sync_menu_state();
    velowinui::refresh_dynamic_submenus();
  }
  trace.mark("menu state, part: menu bar");
  if (p.refresh_header) p.refresh_header();
  trace.mark("menu state, part: header");
  if (p.ime_refresh) p.ime_refresh();
  trace.mark("menu state, part: input method");
  // The dumps come after the header and input method hooks so that they describe the state this
  // pass ends with.
  write_menu_dump();
  trace.mark("menu state, part: menu dump");
  write_header_dump();
  trace.mark("menu state, part: header dump");
  write_palettes_dump();
  trace.mark("menu state, part: palettes dump");
  trace.end(N);
}
