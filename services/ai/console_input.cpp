// The AI console's pointer, wheel, keys, typing, drops and tooltips.
#include "foundation/translations.h"
#include "services/ai/console_view.h"
#include "services/ai/replies.h"

namespace veloui {

namespace {

// Kept in pressed and hover. draw() compares both with a literal 1 for the report link, so kReport
// must keep that value.
enum Pressed { kNone = 0, kReport = 1, kAttach = 2, kPaste = 3, kPromptMenu = 4, kSend = 5, kStop = 6 };

// The right and bottom edges are excluded, so a point on the border of two touching boxes belongs
// to one of them.
bool inside(double x, double y, double left, double top, double w, double h) {
  return x >= left && x < left + w && y >= top && y < top + h;
}

}  // namespace

// A press on a button only records which one; on_mouse_up acts on it. Links, image removal,
// scrolling and text focus act at once. Returns whether the press was used.
bool AIConsoleView::on_mouse_down(double x, double y, int) {
  pressed = kNone;
  scroll.drag_anchor = -1;
  const double V = transcript_view_height(), E = editor_height();
  const double editor_top = input_row_top() + 8;
  if (inside(x, y, 0, 6, kit->report_ai_link_width(1), 22)) {
    pressed = kReport;
    repaint();
    return true;
  }
  if (busy && inside(x, y, stop_button_x(), 35 + V + 4, stop_button_width(), 20)) {
    pressed = kStop;
    return true;
  }
  // Tested before the input row, whose text area starts at 76 and would otherwise take the press.
  if (inside(x, y, width - 30, editor_top, 20, E)) {
    pressed = kSend;
    return true;
  }
  if (y >= 35 && y < 35 + V) {
    // The last 10 units belong to the scroll bar: first the thumb, then a page jump if the content
    // overflows. With nothing to scroll, the press goes on to the links.
    if (x >= width - 10) {
      if (scroll.begin_thumb_drag(y, 35)) return true;
      if (scroll.content > V + 0.5) {
        if (scroll.page_click(y, 35)) repaint();
        return true;
      }
    }
    for (const LinkRegion& link : links)
      if (inside(x, y, link.x, link.y, link.width, link.height)) {
        if (open_link) open_link(link.url);
        else open_web_address(link.url);
        break;
      }
    return true;
  }
  const double strip = strip_top();
  if (!attachments.empty() && y >= strip && y < strip + 52) {
    for (std::size_t i = 0; i < attachments.size(); ++i) {
      // The hit box is a little larger than the cross: for the first image it spans 42 to 54,
      // ending before the next tile at 56.
      const double left = 10 + 46.0 * double(i) + 32;
      if (x >= left && x < left + 12 && y >= strip + 4 && y < strip + 16) {
        // Return at once: the erase has changed the list this loop is walking.
        remove_attachment(i);
        return true;
      }
    }
    return true;
  }
  const double row = input_row_top();
  if (y >= row && y < row + 8 + E + 8) {
    if (x >= 10 && x < 26) pressed = kAttach;
    else if (x >= 32 && x < 48) pressed = kPaste;
    else if (x >= 54 && x < 70) pressed = kPromptMenu;
    else if (x >= 76) {
      input.edit_in_place();
      repaint();
    }
    return true;
  }
  return false;
}

// Only a drag that began on the scroll thumb has an effect; others are reported as unused.
bool AIConsoleView::on_mouse_drag(double, double y) {
  if (scroll.drag_thumb(y)) {
    repaint();
    return true;
  }
  return false;
}

void AIConsoleView::on_mouse_up(double x, double y) {
  // The press is cleared before any callback runs, so a callback that comes back into this view
  // finds no button held.
  const int was = pressed;
  pressed = kNone;
  scroll.drag_anchor = -1;
  const double E = editor_height(), editor_top = input_row_top() + 8;
  // A button fires only if the pointer is released over it, so dragging away cancels the click.
  auto on_button = [&](double left, double right) { return x >= left && x <= right && y >= editor_top && y < editor_top + E; };
  switch (was) {
    case kReport:
      if (inside(x, y, 0, 6, kit->report_ai_link_width(1), 22) && on_report) on_report(report);
      break;
    case kAttach:
      if (on_button(10, 26) && on_attach) on_attach();
      break;
    case kPaste:
      if (on_button(32, 48)) paste_image();
      break;
    case kPromptMenu:
      if (on_button(54, 70) && open_prompt_menu) open_prompt_menu(54, editor_top + E);
      break;
    case kSend:
      if (inside(x, y, width - 30, editor_top, 20, E)) send();
      break;
    case kStop:
      // busy is tested again because the request may have ended between press and release.
      if (busy && inside(x, y, stop_button_x(), 35 + transcript_view_height() + 4, stop_button_width(), 20)) {
        // Only raises a flag and changes the label; the request ends when the code that runs it
        // acts on the flag.
        stop_requested = true;
        progress_text = tr("stopping\u2026");
        if (changed) changed();
      }
      break;
    default: break;
  }
  repaint();
}

void AIConsoleView::on_mouse_move(double x, double y) {
  int h = 0;
  if (inside(x, y, 0, 6, kit->report_ai_link_width(1), 22)) h = kReport;
  else if (busy && inside(x, y, stop_button_x(), 35 + transcript_view_height() + 4, stop_button_width(), 20)) h = kStop;
  // Repaints only when the hovered control changes, not on every move.
  if (h != hover) {
    hover = h;
    repaint();
  }
}

bool AIConsoleView::on_wheel(double, double, double amount) {
  if (scroll.scroll_by(amount)) {
    repaint();
    return true;
  }
  return false;
}

bool AIConsoleView::on_key_down(int vk, bool shift, bool ctrl) {
  const double V = transcript_view_height();
  // Handled before the editing test, so these keys scroll the transcript even while text is being
  // typed, and the editor never gets Home or End.
  if (vk == kVkPageUp || vk == kVkPageDown || vk == kVkHome || vk == kVkEnd) {
    // A page is 17 units short of the view to keep some context: 332 gives 315. It is at least 40,
    // so a tiny view still moves.
    const double before = scroll.offset, page = std::max(40.0, V - 17);
    if (vk == kVkPageUp) scroll.offset -= page;
    else if (vk == kVkPageDown) scroll.offset += page;
    else if (vk == kVkHome) scroll.offset = 0;
    else scroll.offset = scroll.max_offset();
    scroll.clamp();
    if (scroll.offset != before) repaint();
    return true;
  }
  if (!input.editing) return false;
  // The editor goes first. Ctrl+V becomes an image paste only when the editor reports neither an
  // edit nor a submit for it.
  switch (input.on_editor_key(vk, shift, input_limit)) {
    case AiTextField::KeyResult::Submit: send(); return true;
    case AiTextField::KeyResult::Edited:
      // Typing can add or remove a wrapped line, which changes the editor's height and so the
      // transcript's.
      update_layout();
      repaint();
      return true;
    default: break;
  }
  if (vk == kVkV && ctrl) {
    paste_image();
    return true;
  }
  return false;
}

bool AIConsoleView::on_char(char32_t ch) {
  if (!input.editing || !input.on_char(ch, input_limit)) return false;
  update_layout();
  repaint();
  return true;
}

// Each file is tried on its own, and a failure does not stop the rest. With three images attached
// and three good files dropped, one is attached and the other two each add an error entry.
void AIConsoleView::on_drop_files(const std::vector<std::string>& paths) {
  for (const std::string& p : paths) attach_file(p);
}

// Repeats the hit areas of on_mouse_down, so the two must be changed together. Empty text means no
// tooltip.
std::string AIConsoleView::tooltip_at(double x, double y) const {
  const double V = transcript_view_height(), E = editor_height(), editor_top = input_row_top() + 8;
  if (inside(x, y, 0, 6, kit->report_ai_link_width(1), 22))
    return "Report inappropriate AI-generated content \u2014 opens a report form with the most recent AI Console "
           "result already filled in";
  if (busy && inside(x, y, stop_button_x(), 35 + V + 4, stop_button_width(), 20)) return tr("Stop the AI request");
  // Without a key the send button explains what is missing instead of offering to send.
  if (inside(x, y, width - 30, editor_top, 20, E))
    return no_key ? veloai::missing_key_hint(profile.provider) : std::string(tr("Send"));
  const double strip = strip_top();
  if (!attachments.empty() && y >= strip && y < strip + 52) {
    for (std::size_t i = 0; i < attachments.size(); ++i) {
      const double left = 10 + 46.0 * double(i);
      // Covers the whole 40-unit tile, unlike the click, which needs the cross; the gaps between
      // tiles show nothing.
      if (x >= left && x < left + 40) return attachments[i].name + tr(" \u2014 click \u2715 to remove");
    }
    return "";
  }
  const double row = input_row_top();
  if (y >= row && y < row + 8 + E + 8) {
    if (x >= 10 && x < 26) return tr("Attach an image to generate a vector from");
    if (x >= 32 && x < 48) return tr("Paste an image (Ctrl+V)");
    if (x >= 54 && x < 70) return tr("Choose the AI base (system) prompt");
  }
  return "";
}

}  // namespace veloui
