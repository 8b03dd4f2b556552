/*
 * Runs the Feedback palette: turns presses, keys, drops, menu commands and timers into calls on
 * the composer, then repaints. The text being typed lives in text_field, the saved draft in
 * composer.draft, and the paint works on a third copy in view.text_field, so handlers that change
 * the text have to carry it between them in the right direction. Mouse handlers look up the
 * regions held in view, the same ones dump_content lists. Opening the attach dialog and the AI
 * report is spread over three events: the press sets a flag, the release starts a short timer, and
 * the timer does the work. A small adapter lets the feedback paint draw with the palettes' own
 * text, scroll and picture functions.
 */
#include "app/feedback/feedback_palette.h"

#include <cmath>

#include "app/dialogs/file_dialog.h"
#include "app/feedback/feedback_sheet.h"
#include "app/palettes/kit.h"
#include "app/palettes/svg_image.h"
#include "foundation/clipboard.h"
#include "foundation/json.h"
#include "foundation/settings.h"
#include "foundation/translations.h"
#include "services/ai/console_view.h"

namespace veloui {

namespace {

constexpr int kAttachTimer = 1;
constexpr int kAiReportTimer = 2;
// A menu command id. It shares the value 1 with kAttachTimer without a clash, because
// on_menu_command and on_timer each get their own ids.
constexpr int kClearConversation = 1;
constexpr int kKeyReturn = 0x0D, kKeyEscape = 0x1B, kKeyV = 0x56;
constexpr std::size_t kMaxUriPath = 4096;

// The palettes' kit as the feedback paint asks for it. The paint has scaled the canvas to DIPs,
// so the kit is called at scale 1; the text area draws the palette's own field (it counts as
// editing for the shell's shortcuts).
class PaletteKitForFeedback final : public FeedbackPaintKit {
 public:
  // Keeps a reference, not a copy, so the field must outlive the kit. FeedbackPalette declares
  // text_field before kit_, which gives that order both when it is built and when it is destroyed.
  explicit PaletteKitForFeedback(PaletteTextField& field) : field_(field) {}

  void draw_text(gfx::Canvas& canvas, const std::string& text, double x, double y, double size, double,
                 std::uint32_t argb, int align, bool semibold) override {
    veloui::draw_text(canvas, text, x, y, size, 1, argb, align, false, semibold);
  }
  double measure_text(const std::string& text, double size, double, bool semibold) override {
    return veloui::measure_text(text, size, 1, false, semibold);
  }
  double draw_wrapped_text(gfx::Canvas& canvas, const std::string& text, double x, double y, double width,
                           double line_height, double size, double, std::uint32_t argb, int align,
                           bool semibold) override {
    return veloui::draw_wrapped_text(canvas, text, x, y, width, line_height, size, 1, argb, align, semibold);
  }
  double wrapped_text_height(const std::string& text, double width, double line_height, double size, double,
                             bool semibold) override {
    return veloui::wrapped_text_height(text, width, line_height, size, 1, semibold);
  }
  void draw_text_area(gfx::Canvas& canvas, double, bool dark, double x, double y, double w, double h,
                      FeedbackTextField& field, const std::string& placeholder, double text_size,
                      double placeholder_size, bool enabled) override {
    // The paint's text, selection and scroll go into the palette's field, but its editing flag is
    // not touched: whether typing is active stays the palette's decision. Only the scroll comes
    // back, since drawing may adjust it.
    field_.text = field.text;
    field_.select_all = field.select_all;
    field_.scroll = field.scroll;
    veloui::draw_text_area(canvas, 1, dark, x, y, w, h, field_, placeholder, text_size, placeholder_size, enabled);
    field.scroll = field_.scroll;
  }
  void draw_report_ai_link(gfx::Canvas& canvas, double, bool dark, double x, double y, bool hovered,
                           bool pressed) override {
    veloui::draw_report_ai_link(canvas, 1, dark, x, y, hovered, pressed);
  }
  double report_ai_link_width(double) override { return veloui::report_ai_link_width(1); }
  void draw_scroll_thumb(gfx::Canvas& canvas, double, bool dark, double x, double top,
                         const FeedbackScroll& scroll) override {
    // A temporary filled from the paint's three numbers. Nothing is copied back, so drawing the
    // thumb can't move the conversation.
    PaletteScroll s;
    s.offset = scroll.offset;
    s.content = scroll.content;
    s.view = scroll.view;
    s.draw(canvas, 1, dark, x, top);
  }
  gfx::ImagePtr render_svg(const std::string& svg, int width, int height) override {
    // A failed render gives a null image, so the caller has to be ready for null.
    gfx::ImagePtr out;
    return render_svg_to_image(svg, width, height, &out) ? out : nullptr;
  }
  std::uint32_t user_accent(bool dark) override { return palette_accent_color(dark); }

 private:
  PaletteTextField& field_;
};

// Gives -1 for a character that is not a hex digit; the URI decoder uses that to leave a stray '%'
// as it is.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text cut to at most `limit` bytes at a character boundary.
std::string cut_utf8(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // Steps back while the first byte to be cut off is a UTF-8 continuation byte (10xxxxxx). With
  // "abc\xC3\xA9" and a limit of 4, byte 4 is A9, so end moves to 3, where C3 starts the
  // character, and the result is "abc" rather than half a letter.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

// Writes a double as a whole number for the JSON dump, dropping any fraction. Below 9e15 a double
// still holds every whole number exactly and the cast can't overflow; infinities, NaN and larger
// values become "0", so the dump stays valid JSON.
std::string number_text(double v) {
  if (std::isfinite(v) && std::fabs(v) < 9e15) return std::to_string(static_cast<long long>(v));
  return "0";
}

}  // namespace

std::string feedback_forum_url() {
  const std::string url = settings_read_string(std::string_view("velo_feedback_forum_url"), "");
  // The match is exact and case-sensitive. An empty result means there is no page to open, and the
  // press on the link then does nothing.
  return url.rfind("https://", 0) == 0 ? url : std::string();
}

std::vector<std::string> paths_of_uri_list(const std::string& list) {
  std::vector<std::string> out;
  std::size_t at = 0;
  // The last line needs no line break: end becomes list.size(), at becomes one more than that, and
  // the loop stops. At most 1000 paths are collected, however long the list is.
  while (at <= list.size() && out.size() < 1000) {
    std::size_t end = list.find('\n', at);
    if (end == std::string::npos) end = list.size();
    std::string line = list.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#' || line.rfind("file://", 0) != 0) continue;
    std::string rest = line.substr(7);
    // file://host/path: only the local host.
    if (!rest.empty() && rest[0] != '/') {
      const std::size_t slash = rest.find('/');
      if (slash == std::string::npos || rest.compare(0, slash, "localhost") != 0) continue;
      rest = rest.substr(slash);
    }
    std::string path;
    bool bad = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      // Both digits must exist and be hex, otherwise the '%' is kept as a plain character. In
      // "/tmp/a%20b" the pair gives 2 * 16 + 0 = 32, a space, and i skips the two digits.
      if (rest[i] == '%' && i + 2 < rest.size() && hex_value(rest[i + 1]) >= 0 && hex_value(rest[i + 2]) >= 0) {
        const char c = char(hex_value(rest[i + 1]) * 16 + hex_value(rest[i + 2]));
        // A decoded zero byte would end the path early in any call that takes a C string and so
        // name another file; the whole entry is dropped instead.
        if (c == '\0') bad = true;
        path += c;
        i += 2;
      } else {
        path += rest[i];
      }
    }
    // The length is checked after decoding, and an overlong path is left out rather than cut,
    // since a cut path would name something else.
    if (!bad && !path.empty() && path.size() <= kMaxUriPath) out.push_back(path);
  }
  return out;
}

FeedbackPalette::FeedbackPalette()
    : Palette("feedback", "Feedback", 310, 440), kit_(std::make_unique<PaletteKitForFeedback>(text_field)) {
  no_activate = false;
  accept_files = true;
}

FeedbackPalette::~FeedbackPalette() = default;

FeedbackPalette& FeedbackPalette::shared() {
  // Kept until the process ends, as every palette is.
  static FeedbackPalette* palette = new FeedbackPalette();
  return *palette;
}

// A null host is accepted: the intro card then counts as not hidden, paste() passes over the
// artwork step, and the AI report timer does nothing.
void FeedbackPalette::set_host(FeedbackPaletteHost* h) {
  host = h;
  view.intro_hidden = host ? host->intro_hidden() : false;
  composer.attach_host(host);
  view.scroll_to_end = true;
  invalidate();
}

void FeedbackPalette::on_report_status(double id, int status, const std::string& detail) {
  composer.on_report_status(id, status, detail);
  invalidate();
}

// Copies one way, from text_field to the view. Call it after changing the field outside draw(), so
// that the view doesn't keep old text until the next paint.
void FeedbackPalette::sync_view_field() {
  view.text_field.editing = text_field.editing;
  view.text_field.text = text_field.text;
  view.text_field.select_all = text_field.select_all;
  view.text_field.scroll = text_field.scroll;
}

void FeedbackPalette::begin_editing() {
  // Without this return, a second call would load the older draft over what has been typed since
  // editing began.
  if (text_field.editing) return;
  text_field.begin_edit(composer.draft);
  text_field.select_all = false;
  sync_view_field();
}

void FeedbackPalette::end_editing() {
  if (!text_field.editing) return;
  // The text is saved before end_edit(), so the draft doesn't depend on what that call leaves in
  // the field.
  composer.draft = text_field.text;
  text_field.end_edit();
  text_field.scroll = 0;
  sync_view_field();
}

// Drops the previews held in the view, so that none from an earlier attachment list remain. Call
// it after any change to composer.attachments made here.
void FeedbackPalette::previews_changed() {
  view.previews.clear();
  view.preview_count = 0;
}

// The field goes to the view before the paint and the scroll comes back after it. Without the way
// back, a scroll position adjusted while drawing would be overwritten by the next
// sync_view_field().
void FeedbackPalette::draw(gfx::Canvas& canvas, double scale, bool dark) {
  view.content_width = width;
  view.content_height = height;
  sync_view_field();
  draw_feedback_palette(canvas, scale, dark, view, composer, *kit_);
  text_field.scroll = view.text_field.scroll;
}

void FeedbackPalette::on_mouse_down(double x, double y, int) {
  const FeedbackHitRegion* hit = feedback_hit_test(view, x, y);
  // A press outside the recorded regions ends editing, which keeps the typed text as the draft.
  if (!hit) {
    view.pressed_kind = kHitNone;
    end_editing();
    invalidate();
    return;
  }
  // Worked on as a copy, because the branches below change the view and the composer while the id
  // and index are still needed.
  const FeedbackHitRegion r = *hit;
  view.pressed_kind = r.kind;
  switch (r.kind) {
    case kHitIntroDismiss:
      view.intro_hidden = true;
      if (host) host->set_intro_hidden(true);
      view.scroll_to_end = true;
      break;
    case kHitForumLink: {
      const std::string url = feedback_forum_url();
      if (!url.empty()) open_web_address(url);
      break;
    }
    case kHitRetry: composer.retry(r.id); break;
    case kHitSendTextOnly: composer.send_text_only(r.id); break;
    case kHitRestoreToComposer:
      // The typed text becomes the draft first, so that restore_to_composer() works from what the
      // user sees. If editing is already on, begin_editing() returns at once, which is why the
      // field is then filled from the draft by hand.
      if (text_field.editing) composer.draft = text_field.text;
      composer.restore_to_composer(r.id);
      previews_changed();
      begin_editing();
      text_field.text = composer.draft;
      text_field.select_all = false;
      break;
    case kHitAttachmentChip:
      composer.remove_attachment(r.index);
      previews_changed();
      break;
    case kHitNoticeDismiss: composer.notice.clear(); break;
    case kHitTextArea: begin_editing(); break;
    // Only a flag: the dialog waits for on_mouse_up() and a timer, so that it doesn't open in the
    // middle of a press and the button gets its release.
    case kHitAttachButton: attach_pending = true; break;
    case kHitPasteButton: paste(); break;
    case kHitSendButton: send(); break;
    case kHitConversation: end_editing(); break;
    case kHitReportAiLink: ai_report_pending = true; break;
    default: break;
  }
  sync_view_field();
  invalidate();
}

void FeedbackPalette::on_mouse_up(double, double) {
  if (attach_pending) {
    attach_pending = false;
    // The 10 ms timer lets this handler return before the dialog opens. The release position isn't
    // looked at; the flag set by the press decides.
    set_timer(kAttachTimer, 10);
  }
  if (ai_report_pending) {
    ai_report_pending = false;
    set_timer(kAiReportTimer, 10);
  }
  if (view.pressed_kind != kHitNone) {
    view.pressed_kind = kHitNone;
    invalidate();
  }
}

void FeedbackPalette::hover_at(double x, double y) {
  const FeedbackHitRegion* hit = feedback_hit_test(view, x, y);
  const int kind = hit ? hit->kind : kHitNone;
  const int index = hit ? hit->index : -1;
  const double id = hit ? hit->id : 0;
  // Repaints only when the region under the pointer changes. The id and index are compared too,
  // because two chips or two messages share a kind.
  if (kind == view.hover_kind && index == view.hover_index && id == view.hover_id) return;
  view.hover_kind = kind;
  view.hover_index = index;
  view.hover_id = id;
  invalidate();
}

void FeedbackPalette::on_mouse_move(double x, double y) { hover_at(x, y); }

void FeedbackPalette::on_mouse_leave() {
  view.pressed_kind = kHitNone;
  if (view.hover_kind == kHitNone) return;
  view.hover_kind = kHitNone;
  view.hover_index = -1;
  view.hover_id = 0;
  invalidate();
}

void FeedbackPalette::on_wheel(double x, double y, double delta) {
  const FeedbackHitRegion* hit = feedback_hit_test(view, x, y);
  if (hit && hit->kind == kHitTextArea) {
    // No limit is applied here; draw() takes over whatever scroll the paint leaves. A positive
    // delta lowers the offset.
    text_field.scroll -= delta;
    invalidate();
    return;
  }
  if (view.scroll.scroll_by(delta)) invalidate();
}

bool FeedbackPalette::on_key_down(int vk, bool shift, bool ctrl) {
  if (vk == kKeyReturn) {
    // While editing, Enter sends and Shift+Enter adds a line break; with Ctrl it sends in either
    // case, even when the field isn't being edited. Plain Enter outside editing is left to others.
    if (!text_field.editing && !ctrl) return false;
    if (!shift || ctrl) {
      send();
      return true;
    }
    if (text_field.text.size() < text_limit) text_field.text += '\n';
    invalidate();
    return true;
  }
  if (vk == kKeyEscape && text_field.editing) {
    end_editing();
    invalidate();
    return true;
  }
  if (vk == kKeyV && ctrl) {
    paste();
    return true;
  }
  return false;
}

bool FeedbackPalette::on_char(int code_unit) {
  if (!text_field.editing) {
    // A control character doesn't start editing, but a printable one does. begin_editing() loads
    // the draft first, so the new character joins it instead of replacing it.
    if (code_unit < 32) return false;
    begin_editing();
  }
  if (!text_field.on_char(std::uint32_t(code_unit), text_limit)) return false;
  invalidate();
  return true;
}

void FeedbackPalette::on_drop_files(const std::vector<std::string>& paths) {
  composer.add_files(paths);
  previews_changed();
  invalidate();
}

void FeedbackPalette::set_drop_highlight(bool on) {
  if (view.drop_highlight == on) return;
  view.drop_highlight = on;
  invalidate();
}

// Hiding ends editing as well, so unsent text survives as the draft until the palette is shown
// again.
void FeedbackPalette::on_hide() {
  end_editing();
  view.hover_kind = kHitNone;
}

void FeedbackPalette::on_show() {
  view.scroll_to_end = true;
  if (host) view.intro_hidden = host->intro_hidden();
}

void FeedbackPalette::on_timer(int id) {
  if (id == kAttachTimer) {
    // Stopped before the dialog opens, which makes the timer fire once. Left running, it could
    // fire again while the dialog waits and open a second one.
    kill_timer(kAttachTimer);
    attach_files();
  } else if (id == kAiReportTimer) {
    kill_timer(kAiReportTimer);
    if (host) host->report_ai_content();
  }
}

std::string FeedbackPalette::tooltip_at(double x, double y) { return feedback_tooltip(view, composer, x, y); }

std::vector<PaletteMenuItem> FeedbackPalette::menu_items() {
  PaletteMenuItem clear;
  clear.id = kClearConversation;
  clear.label = tr("Clear Conversation");
  clear.enabled = !composer.messages.empty();
  return {clear};
}

void FeedbackPalette::on_menu_command(int id) {
  if (id != kClearConversation) return;
  composer.clear_history();
  view.scroll_to_end = true;
  invalidate();
}

// Tries the sources in a fixed order and stops at the first that gives something, so one paste
// adds files, artwork, a picture or text, but not a mix.
void FeedbackPalette::paste() {
  velo::Clipboard& board = velo::clipboard();
  // 1: files.
  if (board.open()) {
    std::vector<std::string> paths;
    if (board.available("text/uri-list"))
      if (const std::string* list = board.get("text/uri-list")) paths = paths_of_uri_list(*list);
    // Closed before the later steps, because clipboard_image_png() opens the clipboard itself. The
    // paths are the palette's own strings by then.
    board.close();
    if (!paths.empty()) {
      composer.add_files(paths);
      previews_changed();
      invalidate();
      return;
    }
  }
  // 2: the host's artwork.
  if (host) {
    const std::string svg = host->selection_svg();
    if (!svg.empty()) {
      // Numbered from the attachment count: with two attachments waiting, the artwork becomes
      // "selection-3.svg".
      composer.add_artwork_svg(svg, "selection-" + std::to_string(composer.attachments.size() + 1) + ".svg");
      previews_changed();
      invalidate();
      return;
    }
  }
  // 3: a picture.
  std::string png;
  if (velowin::clipboard_image_png(&png)) {
    composer.add_pasted_images({png});
    previews_changed();
    invalidate();
    return;
  }
  // 4: text.
  const std::optional<std::string> text = velo::clipboard_read_text();
  if (!text || text->empty()) return;
  std::string pasted;
  // Dropping the carriage returns turns CR LF line ends into plain line feeds.
  for (const char c : *text)
    if (c != '\r') pasted += c;
  begin_editing();
  // Text is added at the end of the field, after begin_editing() has loaded the draft. The limit
  // counts bytes, so cut_utf8() keeps the last character whole.
  text_field.text = cut_utf8(text_field.text + pasted, text_limit);
  text_field.select_all = false;
  sync_view_field();
  invalidate();
}

void FeedbackPalette::attach_files() {
  FileDialogRequest request;
  request.owner = velowinui::kNoWindow;
  request.title = tr("Attach files");
  request.multiple = true;
  request.filters = {{tr("Images and files"),
                      {"png", "jpg", "jpeg", "gif", "webp", "svg", "bmp", "ico", "tif", "tiff", "heic", "heif", "pdf",
                       "eps", "ai", "psd", "sketch", "indd", "afdesign", "cdr", "idml", "zip"}},
                     {tr("All files"), {}}};
  std::vector<std::string> paths;
  bool created = false;
  // A cancelled dialog leaves the attachments as they were.
  if (!request.pick_open_files(&paths, &created) || paths.empty()) return;
  composer.add_files(paths);
  previews_changed();
  invalidate();
}

void FeedbackPalette::send() {
  // composer.send() takes the message from the draft, so the typed text has to be moved there
  // first.
  if (text_field.editing) composer.draft = text_field.text;
  const double id = composer.send();
  // Zero means that nothing was sent. The field keeps its text, so the user can correct it and try
  // again.
  if (id == 0) return;
  if (text_field.editing) {
    // Editing stays on for the next message. If the field kept the old text, end_editing() would
    // later write it back as the draft.
    text_field.text.clear();
    text_field.select_all = false;
  }
  previews_changed();
  view.scroll_to_end = true;
  sync_view_field();
  invalidate();
}

std::string FeedbackPalette::dump_content() {
  const auto json_quote = [](const std::string& t) { return "\"" + velowin::json_escape(t) + "\""; };
  std::string out = "{\"editing\":";
  out += text_field.editing ? "true" : "false";
  // This is the saved draft: text being typed shows here only after end_editing(), send() or
  // another step has copied it over.
  out += ",\"draft\":" + json_quote(composer.draft) + ",\"notice\":" + json_quote(composer.notice) + ",\"attachments\":[";
  for (std::size_t i = 0; i < composer.attachments.size(); ++i)
    out += (i ? "," : "") + json_quote(composer.attachments[i].name);
  out += "],\"messages\":[";
  for (std::size_t i = 0; i < composer.messages.size(); ++i) {
    const FeedbackChatMessage& m = composer.messages[i];
    out += std::string(i ? "," : "") + "{\"id\":" + number_text(m.ts) + ",\"ok\":" + std::to_string(m.ok) +
           ",\"queued\":" + (m.queued ? "true" : "false") + ",\"err\":" + json_quote(m.err) + "}";
  }
  out += "],\"in_flight\":" + std::to_string(composer.in_flight.size()) + ",\"regions\":[";
  for (std::size_t i = 0; i < view.regions.size(); ++i) {
    const FeedbackHitRegion& r = view.regions[i];
    out += std::string(i ? "," : "") + "{\"kind\":" + std::to_string(r.kind) + ",\"id\":" + number_text(r.id) +
           ",\"index\":" + std::to_string(r.index) + ",\"rect\":" + content_rect_json(r.x, r.y, r.width, r.height) +
           "}";
  }
  return out + "]}";
}

}  // namespace veloui
