/*
 * Builds and runs the feedback dialog: a message, a row of screenshots, an AI-content tick and a
 * status line. The open sheet's state is shared between a process-wide slot and the dialog's
 * callbacks, which read fields into it, draw from it and change it. Sending marks the state busy
 * under a report id and passes the report to the installed hook; the outcome comes back through
 * feedback_sheet_apply_status, which ignores an id that isn't being waited for. A sent or queued
 * report sets a closing time, and the dialog's tick closes the sheet once it has passed. The
 * clipboard picture reader here also serves the Feedback palette.
 */
#include "app/feedback/feedback_sheet.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "app/dialogs/theming.h"
#include "app/palettes/kit.h"
#include "foundation/clipboard.h"
#include "foundation/translations.h"
#include "foundation/utf.h"
#include "platform/gfx/surface.h"
#include "services/feedback/file_read.h"
#include "services/feedback/helpers.h"
#include "services/feedback/palette_shapes.h"

namespace velowin {

namespace {

namespace sh = veloui::shapes;

// The well's design size. Drawing scales up from it and the pointer code scales back down to it,
// so both depend on these two numbers.
constexpr double kWellWidth = 420, kWellHeight = 120;
constexpr const char* kPlainTextFormats[] = {velo::kClipboardPlainText, "text/plain", "UTF8_STRING", "STRING"};
// The order is a preference: clipboard_image_png() takes the first format that holds data of an
// acceptable size.
constexpr const char* kImageFormats[] = {"image/png", "image/jpeg", "image/bmp", "image/gif", "image/webp",
                                         "image/tiff"};

// The slot is empty while no sheet is open. The hook isn't tied to a sheet and stays installed
// from one to the next.
struct SheetSlots {
  std::shared_ptr<FeedbackSheetState> current;
  FeedbackSendHook send_hook;
};
SheetSlots& slots() {
  static SheetSlots s;
  return s;
}

std::u16string u16(const std::string& utf8) { return velo::utf8_decode_to_utf16(utf8); }
using veloui::tr16;

// The pointer goes into the caller's vector and holds only until that vector grows or shrinks. It
// is null for an unknown id, so check it before use.
DlgField* field_of(std::vector<DlgField>& fields, const char* id) {
  for (DlgField& f : fields)
    if (f.id == id) return &f;
  return nullptr;
}

DlgField make_field(int kind, const char* id, const std::u16string& label) {
  DlgField f;
  f.kind = kind;
  f.id = id;
  f.label = label;
  return f;
}

// The 6 is plain text here, as in the limit messages further down, while the code enforces
// kSheetMaxScreenshots. Change them together.
std::string shots_label() {
  return std::string(veloui::tr("Screenshots (Ctrl+V to paste \xE2\x80\x94 up to ")) + "6" + ")";
}

const char* title_text(bool ai) { return ai ? "Report AI-generated content" : "Tell us what happened"; }
const char* hint_text(bool ai) {
  return ai ? "This report is about a result the AI created. Say what is wrong with it."
            : "Describe the problem or suggestion. Paste screenshots with Ctrl+V.";
}

// The extension of a screenshot's name, from its last '.', or ".png".
std::string name_extension(const std::string& name) {
  const std::size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? ".png" : name.substr(dot);
}

// Names follow position: after the second of three screenshots is removed, the third becomes
// number 2, so names stay unique and without gaps.
void renumber(FeedbackSheetState& state, bool keep_extension) {
  for (std::size_t i = 0; i < state.attachments.size(); ++i) {
    velofeedback::Attachment& a = state.attachments[i];
    a.name = "screenshot-" + std::to_string(i + 1) + (keep_extension ? name_extension(a.name) : ".png");
  }
}

// How far the well is shifted left so that the last screenshot and its badge show whole (the
// design width fits five).
double well_scroll(std::size_t count) {
  if (count == 0) return 0;
  // Left margin, 80 per earlier screenshot, the last one's 72 and a right margin, less the well's
  // width. Five need 8 + 320 + 72 + 8 = 408, so there is no shift; six need 488 and shift by 68.
  return std::max(0.0, 8 + 80.0 * double(count - 1) + 72 + 8 - kWellWidth);
}

// The clipboard must already be open; the caller opens and closes it.
bool clipboard_offers_text(velo::Clipboard& board) {
  for (const char* f : kPlainTextFormats)
    if (board.available(f)) return true;
  return false;
}

}  // namespace

// Milliseconds from a steady clock, so a change of the system time can't close a sheet early or
// hold it open. Compare the value only with close_at, not with report ids, which come from
// now_ms().
std::uint64_t feedback_sheet_ticks() {
  return std::uint64_t(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Null when no sheet is open. The caller shares ownership, so the state it gets stays valid even
// if the sheet closes meanwhile.
std::shared_ptr<FeedbackSheetState> feedback_sheet_current() { return slots().current; }

void feedback_sheet_set_send_hook(FeedbackSendHook hook) { slots().send_hook = std::move(hook); }

void feedback_sheet_open(velowinui::WindowId) {
  // Without an installed dialog host the request is dropped, and no state is left in the slot.
  if (dialog_host_installed()) feedback_sheet_show(false, "");
}

void feedback_sheet_open_with_text(velowinui::WindowId, const std::string& text) {
  // Opening with text also makes it an AI report: the title and hint change and the tick starts
  // on.
  if (dialog_host_installed()) feedback_sheet_show(true, text);
}

void feedback_sheet_refresh() {
  if (slots().current) dialog_refresh();
}

void feedback_sheet_on_report_status(double report_id, int status, const std::string& detail) {
  // The local copy keeps the state alive through the call, even if the slot is emptied on the way.
  if (const std::shared_ptr<FeedbackSheetState> s = slots().current)
    feedback_sheet_apply_status(*s, report_id, status, detail);
}

// The ids given here are the link to the callbacks: feedback_sheet_update_fields() finds fields by
// them, and the well's drawing and pointer code test for "fb_well". Rename an id in every place at
// once.
DlgSpec feedback_sheet_spec(const std::shared_ptr<FeedbackSheetState>& state) {
  DlgSpec spec;
  spec.title = u16(veloui::tr("Send Feedback"));
  spec.ok_label = u16(veloui::tr("Send"));
  spec.cancel_label = u16(veloui::tr("Cancel"));
  const bool ai = state->ai_content;
  spec.fields.push_back(make_field(kDlgHeading, "fb_title", tr16(title_text(ai))));
  spec.fields.push_back(make_field(kDlgNote, "fb_hint", tr16(hint_text(ai))));
  DlgField message = make_field(kDlgText, "fb_message", u"");
  message.multiline = true;
  message.lines = 8;
  message.text = u16(state->message);
  message.enabled = !state->sending;
  spec.fields.push_back(message);
  spec.fields.push_back(make_field(kDlgNote, "fb_shots", u16(shots_label())));
  DlgField well = make_field(kDlgCanvas, "fb_well", u"");
  well.width = int(kWellWidth);
  well.height = int(kWellHeight);
  spec.fields.push_back(well);
  DlgField check = make_field(kDlgCheck, "fb_ai_content", tr16("Report AI Content"));
  check.checked = state->category == "ai-content";
  spec.fields.push_back(check);
  spec.fields.push_back(make_field(
      kDlgNote, "fb_ai_note",
      tr16("Tick this when the report is about something the AI wrote or drew. It changes one thing in what is sent "
           "\xE2\x80\x94 the report is filed as AI content \xE2\x80\x94 and nothing else: the same message, the same "
           "screenshots, the same everything.")));
  DlgField status = make_field(kDlgNote, "fb_status", u16(state->status));
  status.alert = state->status_is_error;
  spec.fields.push_back(status);

  // Each callback holds its own share of the state, so it stays valid for as long as the dialog
  // keeps the spec, even after the slot has been emptied.
  spec.update = [state](std::vector<DlgField>& fields, bool* primary) {
    feedback_sheet_update_fields(*state, fields, primary);
  };
  spec.render = [state](const std::string& id, int width, int height, std::vector<std::uint32_t>& pixels) {
    return id == "fb_well" && feedback_sheet_draw_well(*state, width, height, pixels);
  };
  spec.on_pointer = [state](const std::string& id, const DlgPointerEvent& event) {
    if (id == "fb_well") feedback_sheet_pointer(*state, event);
  };
  spec.on_drop = [state](const std::vector<std::u16string>& paths) {
    // An empty list stands for a paste: the picture then comes from the clipboard instead of from
    // files.
    if (paths.empty()) {
      feedback_sheet_paste(*state);
    } else {
      std::vector<std::string> utf8;
      for (const std::u16string& p : paths) utf8.push_back(velo::utf16_to_utf8(p));
      feedback_sheet_add_files(*state, utf8);
    }
    dialog_refresh();
  };
  spec.on_accept = [state](std::vector<DlgField>&) { return feedback_sheet_send(*state); };
  // The closing time is looked at only on these ticks, so the sheet closes at the first one after
  // it, not at the exact moment.
  spec.tick_ms = 150;
  spec.on_tick = [state](std::vector<DlgField>&) { feedback_sheet_tick(*state); };
  return spec;
}

void feedback_sheet_show(bool ai_content, const std::string& text) {
  auto state = std::make_shared<FeedbackSheetState>();
  state->message = text;
  state->ai_content = ai_content;
  if (ai_content) state->category = "ai-content";
  DlgSpec spec = feedback_sheet_spec(state);
  // Stored before the dialog is started, so that refreshes and send outcomes can find the sheet
  // from the beginning.
  slots().current = state;
  dialog_show_spec_async(spec, [state](DlgButton, const DlgValues&) {
    // Empties the slot only if it still holds this sheet. If another was opened meanwhile, the
    // older one's end must not make it unreachable.
    if (slots().current == state) slots().current.reset();
  });
}

// Runs in two directions: the message and the tick are read from the dialog into the state first,
// then labels, alert and enabled flags are written back. The button's state comes last because it
// depends on the message just read.
void feedback_sheet_update_fields(FeedbackSheetState& state, std::vector<DlgField>& fields, bool* primary_enabled) {
  if (DlgField* f = field_of(fields, "fb_message")) state.message = velo::utf16_to_utf8(f->text);
  if (DlgField* f = field_of(fields, "fb_ai_content")) state.category = f->checked ? "ai-content" : "";
  if (DlgField* f = field_of(fields, "fb_title")) f->label = tr16(title_text(state.ai_content));
  if (DlgField* f = field_of(fields, "fb_hint")) f->label = tr16(hint_text(state.ai_content));
  if (DlgField* f = field_of(fields, "fb_shots")) f->label = u16(shots_label());
  if (DlgField* f = field_of(fields, "fb_status")) {
    f->label = u16(state.status);
    f->alert = state.status_is_error;
  }
  if (DlgField* f = field_of(fields, "fb_message")) f->enabled = !state.sending;
  // A message of nothing but blanks counts as empty, so Send needs real text or a screenshot, and
  // stays off while a report is on its way.
  if (primary_enabled)
    *primary_enabled = (!feedback_sheet_message(state).empty() || !state.attachments.empty()) && !state.sending;
}

// Gives the text as it is sent: without carriage returns and without blanks at either end. "\r\n
// hi\t\n" becomes "\n hi\t\n" and then "hi"; a text of blanks alone gives an empty string. Spaces
// and line breaks inside are kept.
std::string feedback_sheet_message(const FeedbackSheetState& state) {
  std::string text;
  text.reserve(state.message.size());
  for (const char c : state.message)
    if (c != '\r') text += c;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  std::size_t begin = 0, end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Returns false on every path, also when the send has started: the sheet stays open to show the
// status, and feedback_sheet_tick() closes it later.
bool feedback_sheet_send(FeedbackSheetState& state) {
  if (state.sending) return false;
  const std::string message = feedback_sheet_message(state);
  if (message.empty() && state.attachments.empty()) {
    state.status = "Add a message or a screenshot first.";
    state.status_is_error = true;
    return false;
  }
  // The busy flag and the id must be set before the hook runs, since an outcome delivered during
  // the call is accepted only when both match.
  state.sending = true;
  state.status = "Sending\xE2\x80\xA6";
  state.status_is_error = false;
  state.report_id = double(velofeedback::now_ms());
  // The hook may deliver an outcome before it returns: keep the id this send is about.
  const double id = state.report_id;
  std::string error;
  // Called through a copy, so the running hook stays alive even if another is installed during the
  // call.
  const FeedbackSendHook hook = slots().send_hook;
  if (hook && hook(id, message, state.attachments, state.category, &error)) return false;
  // Reached when there is no hook or it refused the report. Status 3 takes the failure branch, but
  // if the hook has already delivered an outcome for this id, the sheet is no longer sending and
  // this call changes nothing.
  feedback_sheet_apply_status(state, id, 3, error.empty() ? std::string(veloui::tr("feedback transport is off")) : error);
  return false;
}

void feedback_sheet_apply_status(FeedbackSheetState& state, double report_id, int status, const std::string& detail) {
  // Lets each send finish once: a repeated outcome, or one for an earlier report, is dropped here.
  if (!state.sending || state.report_id != report_id) return;
  state.sending = false;
  state.report_id = 0;
  if (status == 1) {
    state.status = "Thanks! Your feedback was sent.";
    state.status_is_error = false;
    // Leaves 800 ms to read the thanks. The screenshots and the message aren't cleared, as the
    // sheet is about to go.
    state.close_at = feedback_sheet_ticks() + 800;
  } else if (status == 2) {
    state.status =
        "You\xE2\x80\x99re offline \xE2\x80\x94 your feedback is queued and will be sent automatically when "
        "you\xE2\x80\x99re back online.";
    state.status_is_error = false;
    // A queued report counts as a success for the sheet: it isn't shown as an error, and the sheet
    // closes by itself after 1.8 seconds.
    state.close_at = feedback_sheet_ticks() + 1800;
  } else {
    state.status = detail.empty() ? std::string(veloui::tr("Could not send feedback")) : detail;
    state.status_is_error = true;
    // Zero means no closing is planned. After a failure the sheet stays open with its message and
    // screenshots, so the user can send again.
    state.close_at = 0;
  }
  dialog_refresh();
}

std::string feedback_sheet_skipped_text(std::size_t skipped) {
  // The empty text also clears an older status line when everything fitted.
  if (skipped == 0) return "";
  // The count left out takes its own plural form, so it is a counted phrase of its own.
  return veloui::fill_format(veloui::tr("Up to 6 screenshots per report \xE2\x80\x94 %s"),
                             {veloui::tr_count("%d were not added.", "%d were not added.", static_cast<long long>(skipped))});
}

// Takes as many items as there is room for, from the front, and returns that number. With a limit
// of six, four present and five offered, room is 2, two are added and the status says that three
// were not.
std::size_t feedback_sheet_add_screenshots(FeedbackSheetState& state, std::vector<velofeedback::Attachment> items) {
  if (items.empty()) return 0;
  const std::size_t have = state.attachments.size();
  const std::size_t room = have >= kSheetMaxScreenshots ? 0 : kSheetMaxScreenshots - have;
  const std::size_t take = std::min(room, items.size());
  // The list isn't empty at this point, so zero means that the sheet is full.
  if (take == 0) {
    state.status = veloui::tr("Up to 6 screenshots per report \xE2\x80\x94 nothing was added.");
    state.status_is_error = true;
    return 0;
  }
  for (std::size_t i = 0; i < take; ++i) state.attachments.push_back(std::move(items[i]));
  renumber(state, true);
  // Moving the items out leaves the vector's size unchanged, so the count of those left out is
  // still right here.
  state.status = feedback_sheet_skipped_text(items.size() - take);
  state.status_is_error = take < items.size();
  return take;
}

void feedback_sheet_remove_screenshot(FeedbackSheetState& state, int index) {
  // An index outside the list, such as the -1 of a missed hit, is ignored.
  if (index < 0 || std::size_t(index) >= state.attachments.size()) return;
  state.attachments.erase(state.attachments.begin() + index);
  renumber(state, false);
}

// Files that can't be read, are too large, are empty or don't hold a usable picture are skipped
// without a message. If none is left, the sheet doesn't change.
void feedback_sheet_add_files(FeedbackSheetState& state, const std::vector<std::string>& paths) {
  std::vector<velofeedback::Attachment> collected;
  for (const std::string& path : paths) {
    std::string bytes;
    bool over = false;
    if (!velofeedback::read_regular_file(path, velofeedback::kAttachmentReadMaxBytes, true, &bytes, &over) || over ||
        bytes.empty())
      continue;
    std::string ext = velofeedback::file_extension(path);
    // Lowers ASCII letters only, so "PNG" and "png" are handled alike whatever the locale.
    for (char& c : ext)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    velofeedback::Attachment a;
    std::string note, error;
    if (velofeedback::prepare_image_attachment(bytes, "screenshot", ext, false, &a, &note, &error))
      collected.push_back(std::move(a));
  }
  // Added in one call, so that the limit message counts the whole batch and not just its last
  // file.
  if (!collected.empty()) feedback_sheet_add_screenshots(state, std::move(collected));
}

// Opens and closes the clipboard itself, so don't call it with the clipboard open. Whatever format
// is found, the result is a PNG; *png is written only on success, and a null png just asks whether
// there is a usable picture.
bool clipboard_image_png(std::string* png) {
  velo::Clipboard& board = velo::clipboard();
  if (!board.open()) return false;
  std::string bytes;
  for (const char* format : kImageFormats) {
    if (!board.available(format)) continue;
    const std::string* data = board.get(format);
    // A picture larger than any file the sheet reads is not taken either.
    if (data && !data->empty() && data->size() <= velofeedback::kAttachmentReadMaxBytes) {
      // Copied while the clipboard is open, because the data is used after close().
      bytes = *data;
      break;
    }
  }
  board.close();
  gfx::ImagePtr image;
  if (bytes.empty() || !velofeedback::decode_image_bytes(bytes, &image) || !image) return false;
  std::string out;
  if (!velofeedback::encode_png(image, &out)) return false;
  if (png) *png = std::move(out);
  return true;
}

void feedback_sheet_paste(FeedbackSheetState& state) {
  velo::Clipboard& board = velo::clipboard();
  if (board.open()) {
    const bool text = clipboard_offers_text(board);
    board.close();
    // If text is on offer, nothing is attached, even when a picture lies beside it. A copy from a
    // program that offers both therefore doesn't add a screenshot.
    if (text) return;
  }
  std::string png;
  if (!clipboard_image_png(&png)) return;
  velofeedback::Attachment a;
  a.name = "screenshot.png";
  a.mime = "image/png";
  a.data = std::move(png);
  std::vector<velofeedback::Attachment> items;
  items.push_back(std::move(a));
  feedback_sheet_add_screenshots(state, std::move(items));
}

// Works in design units with the well's shift already added. Each place is 72 wide and they start
// 80 apart, so the gaps of 8 give -1. It doesn't know how many screenshots exist; the caller must
// check the index.
int feedback_sheet_hit_test(double x, double y, bool* on_badge) {
  if (on_badge) *on_badge = false;
  for (int i = 0; i < int(kSheetMaxScreenshots); ++i) {
    const double left = 8 + 80.0 * i;
    if (x >= left && x < left + 72 && y >= 8 && y < 80) {
      const double dx = x - (left + 68), dy = y - 12;
      // A circle of radius 9 (81 is its square) around the badge's centre, one unit more than is
      // drawn. At x 150, y 15 the place is 1 with left 88, so dx is -6, dy is 3, and 36 + 9 = 45
      // hits the badge.
      if (on_badge) *on_badge = dx * dx + dy * dy <= 81;
      return i;
    }
  }
  return -1;
}

void feedback_sheet_pointer(FeedbackSheetState& state, const DlgPointerEvent& event) {
  const double fx = event.width > 0 ? kWellWidth / event.width : 1;
  const double fy = event.height > 0 ? kWellHeight / event.height : 1;
  // Undoes the drawing's scale, then its shift. In a well 840 wide, x 100 becomes 50; with six
  // screenshots the shift of 68 makes it 118, which lies in the second place (88 to 160).
  const double x = event.x * fx + well_scroll(state.attachments.size()), y = event.y * fy;
  bool badge = false;
  int hit = feedback_sheet_hit_test(x, y, &badge);
  // Places beyond the last screenshot are empty and count as no hit.
  if (hit >= int(state.attachments.size())) hit = -1;
  switch (event.action) {
    case 0:
      if (hit >= 0 && badge) {
        feedback_sheet_remove_screenshot(state, hit);
        // Removal moves the later screenshots down by one, so the old hover index would point at
        // another picture.
        state.hover_index = -1;
        dialog_refresh();
      }
      break;
    case 1:
      // A refresh only when the hovered screenshot changes, not on every move.
      if (hit != state.hover_index) {
        state.hover_index = hit;
        dialog_refresh();
      }
      break;
    case 3:
      if (state.hover_index != -1) {
        state.hover_index = -1;
        dialog_refresh();
      }
      break;
    default:
      break;
  }
}

void feedback_sheet_tick(FeedbackSheetState& state) {
  if (state.close_at == 0 || feedback_sheet_ticks() < state.close_at) return;
  // Cleared before the dismissal, so that a further tick can't dismiss a second time.
  state.close_at = 0;
  dialog_dismiss();
}

// Draws the well into a bitmap of its own and copies it to pixels, which are left alone on
// failure. Both directions use the scale taken from the width, while the pointer code scales the
// height separately, so the two agree only when the size keeps the 420 to 120 proportion.
bool feedback_sheet_draw_well(const FeedbackSheetState& state, int width, int height,
                              std::vector<std::uint32_t>& pixels) {
  if (width <= 0 || height <= 0) return false;
  std::unique_ptr<gfx::RasterSurface> surface = gfx::RasterSurface::make(width, height);
  if (!surface) return false;
  gfx::Canvas& c = surface->canvas();
  c.clear(gfx::Color4f{0, 0, 0, 0});
  const bool dark = dark_mode_enabled();
  const double s = double(width) / kWellWidth;
  const double W = width, H = height;
  // Inset by half a pixel, so that a border one pixel wide fills whole pixels instead of blurring
  // over two.
  sh::stroke(c, sh::round_rect_path(0.5, 0.5, W - 1, H - 1, 6 * s), dark ? 0xFF505050 : 0xFFC4C4C4,
             std::max(1.0, s));
  if (state.attachments.empty()) {
    // The position is divided by the scale because draw_text() gets the scale as well; in pixels
    // the text ends up at the centre.
    veloui::draw_text(c, veloui::tr("Paste screenshots here (Ctrl+V)"), W / 2 / s, H / 2 / s + 4, 12, s,
                      dark ? 0xFF9A9A9A : 0xFF767676, 1);
  } else {
    const double scroll = well_scroll(state.attachments.size());
    const int px = int(std::lround(72 * s));
    for (std::size_t i = 0; i < state.attachments.size(); ++i) {
      const double left = 8 + 80.0 * double(i) - scroll;
      const double x = s * left, y = 8 * s, side = 72 * s;
      // Screenshots shifted wholly out of sight are passed over, which saves making their
      // thumbnails.
      if (x + side < 0 || x > W) continue;
      const gfx::ImagePtr thumb = velofeedback::attachment_thumbnail(state.attachments[i], px);
      // Without a thumbnail a plain square takes its place, so the badge still has something to
      // sit on and the screenshot can be removed.
      if (thumb) c.draw_image_rect(thumb, gfx::Rect::xywh(x, y, side, side), gfx::Sampling::Linear);
      else c.draw_rect(gfx::Rect::xywh(x, y, side, side), gfx::Paint::fill(sh::color_of(dark ? 0xFF1E1E1E : 0xFFFFFFFF)));
      // The same centre, 68 across and 12 down, as in feedback_sheet_hit_test(). Move both
      // together, or the cross and the spot that reacts come apart.
      const double cx = s * (left + 68);
      sh::dot(c, cx, 12 * s, 8 * s, int(i) == state.hover_index ? 0xFF3C3C3C : 0xFF6E6E6E);
      const double w = std::max(1.0, 1.5 * s);
      sh::stroke(c, sh::line(cx - 3 * s, 9 * s, cx + 3 * s, 15 * s), 0xFFFFFFFF, w);
      sh::stroke(c, sh::line(cx + 3 * s, 9 * s, cx - 3 * s, 15 * s), 0xFFFFFFFF, w);
    }
  }
  const std::uint8_t* data = surface->pixels();
  const int stride = surface->stride();
  if (!data) return false;
  pixels.resize(std::size_t(width) * std::size_t(height));
  // Copied row by row, because the surface's rows may be longer than width * 4 bytes while the
  // result has no padding.
  for (int row = 0; row < height; ++row)
    std::memcpy(pixels.data() + std::size_t(row) * std::size_t(width), data + std::size_t(row) * std::size_t(stride),
                std::size_t(width) * 4);
  return true;
}

}  // namespace velowin
