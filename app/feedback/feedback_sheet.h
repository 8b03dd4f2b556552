// The one-shot "Send Feedback" sheet on the dialog framework: a message, up to six screenshots
// pasted or dropped into a drawn well, a check box that files the report as AI content, and a
// status line that follows the report until the sender says it was delivered, queued or refused.
// The finished report goes to a send hook that the program installs at start.
//
// The sheet's state lives in one shared record per opened sheet, held by the dialog's callbacks
// and by the current-sheet slot; outcomes reach only the current sheet. User-interface thread
// only (the slots are not locked).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/dialog_model.h"
#include "app/frame/frame.h"
#include "services/feedback/attachments.h"

namespace velowin {

struct FeedbackSheetState {
  std::string message;  // as last read from "fb_message"
  std::vector<velofeedback::Attachment> attachments;  // the well, at most 6
  std::string category;  // "ai-content" or empty
  bool ai_content = false;  // opened as the AI-content variant; never changes
  std::string status;
  bool status_is_error = false;
  bool sending = false;
  double report_id = 0;  // the report in flight, 0 when none
  std::int32_t hover_index = -1;
  std::uint64_t close_at = 0;  // feedback_sheet_ticks() at which the sheet dismisses itself
};

// True when queued (the outcome comes later through feedback_sheet_on_report_status); false with
// the reason (possibly empty) in *error.
using FeedbackSendHook = std::function<bool(double report_id, const std::string& message,
                                            const std::vector<velofeedback::Attachment>& attachments,
                                            const std::string& category, std::string* error)>;

inline constexpr std::size_t kSheetMaxScreenshots = 6;

// -- Entry points

// The plain variant, empty (nothing without a dialog host).
void feedback_sheet_open(velowinui::WindowId owner);
// The AI-content variant with `text` as its message (nothing without a dialog host).
void feedback_sheet_open_with_text(velowinui::WindowId owner, const std::string& text);
// Opens a sheet whether or not a host is installed (the two above ask).
void feedback_sheet_show(bool ai_content, const std::string& text);
// A report's outcome (1 sent, 2 queued, 3 failed) for the current sheet.
void feedback_sheet_on_report_status(double report_id, int status, const std::string& detail);
void feedback_sheet_set_send_hook(FeedbackSendHook hook);
// Redraws the open sheet (after a change between light and dark).
void feedback_sheet_refresh();

// The current sheet's state; null when none is open.
std::shared_ptr<FeedbackSheetState> feedback_sheet_current();

// A picture on the clipboard (image/png, else another image type the program decodes) as PNG
// bytes; false when there is none or it does not decode.
bool clipboard_image_png(std::string* png);

// -- The sheet's parts (the callbacks are made of these)

DlgSpec feedback_sheet_spec(const std::shared_ptr<FeedbackSheetState>& state);
void feedback_sheet_update_fields(FeedbackSheetState& state, std::vector<DlgField>& fields, bool* primary_enabled);
// The message without carriage returns, trimmed of spaces, tabs and line feeds at both ends.
std::string feedback_sheet_message(const FeedbackSheetState& state);
// The accept callback: always false, so the dialog stays open.
bool feedback_sheet_send(FeedbackSheetState& state);
void feedback_sheet_apply_status(FeedbackSheetState& state, double report_id, int status, const std::string& detail);
// Adds up to the well's room; the number added.
std::size_t feedback_sheet_add_screenshots(FeedbackSheetState& state, std::vector<velofeedback::Attachment> items);
void feedback_sheet_remove_screenshot(FeedbackSheetState& state, int index);
// Dropped files: each picture decoded and re-encoded to fit; anything else skipped silently.
void feedback_sheet_add_files(FeedbackSheetState& state, const std::vector<std::string>& paths);
// Ctrl+V: a picture on the clipboard, unless it also offers text.
void feedback_sheet_paste(FeedbackSheetState& state);
// "" for 0, else "Up to 6 screenshots per report — N were not added."
std::string feedback_sheet_skipped_text(std::size_t skipped);
// The well at width x height pixels (premultiplied BGRA words, rows from the top).
bool feedback_sheet_draw_well(const FeedbackSheetState& state, int width, int height,
                              std::vector<std::uint32_t>& pixels);
// The screenshot under a point in well units (-1 for none), and whether it is on its badge.
int feedback_sheet_hit_test(double x, double y, bool* on_badge);
void feedback_sheet_pointer(FeedbackSheetState& state, const DlgPointerEvent& event);
// The tick: dismisses the sheet once close_at has come.
void feedback_sheet_tick(FeedbackSheetState& state);

// Milliseconds of a monotonic clock (the sheet's close_at runs on it).
std::uint64_t feedback_sheet_ticks();

}  // namespace velowin
