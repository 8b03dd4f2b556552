// Note bubbles: small frameless windows shaped like a speech bubble with a tail, in which the
// user reads and edits the text of one note annotation. Several may be open; each writes its
// text back when it closes (Done, Escape, losing the focus when transient, or the shell closing
// them), and only to the document it was opened on: a bubble keeps its document host and that
// host's document, and drops its text (with a warning beep) rather than write into another.
// An unchanged text writes nothing.
//
// The window is a pop-up surface of the window layer, masked to the bubble's outline and painted
// with the palettes' kit; keys, paste (through the program's clipboard) and the Done button reach
// it through the surface's hooks. Its caret rectangle is offered to the input-method bridge
// through set_note_caret_listener.
//
// Geometry is in DIPs unless a name says screen pixels. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/frame/placement.h"
#include "app/frame/shell_message.h"
#include "host/document_host.h"
#include "platform/gfx/canvas.h"

namespace veloui {

inline constexpr std::uint32_t kNoteBubbleColor = 0xfffef4a3;
inline constexpr std::size_t kNoteMaxBytes = 20000;
inline constexpr double kBubbleWidth = 413, kBubbleHeight = 240, kBubbleBody = 400, kBubbleTail = 13;

struct PageNote {
  std::uint64_t object = 0;
  double x = 0, y = 0, w = 0, h = 0;
  std::string author, date, contents;
};

// -- The shell's calls

void note_bubbles_attach_shell(velowinui::WindowId main_window);
// A new note's bubble, beside the note's icon where the window shows it (at the default place
// when it does not show that page).
void note_bubble_new_at(int page, double x, double y);
// The anchor is the note's rectangle in screen pixels (empty: the default place). A host that
// reads the page's notes on a worker opens the bubble when they land, if the note is there and the
// document unchanged since (true then means asked); until then nothing new shows. An ask answered
// late, for another page or state, opens nothing.
bool note_bubble_open(int page, std::uint64_t object, const velowinui::PixelRect& anchor, bool transient);
// Every note of the page; read as above, a beep when the page has none.
bool note_bubbles_open_page(int page);
bool note_bubbles_paste_into_newest();
int note_bubbles_count();
velowinui::PixelRect note_bubbles_newest_rect();
void note_bubbles_repaint_all();
void note_bubbles_destroy_all();
// Closes (and commits) the bubbles opened on that host: before its document closes or is
// replaced.
void note_bubbles_destroy_for_host(const DocumentHost* host);
void note_bubbles_enable_all(bool enable);

// The caret of the focused bubble for the input-method bridge: its window and a rectangle in
// screen pixels at the text area's composition point, told on focus and after every edit.
struct NoteCaret {
  std::uint64_t window = 0;
  velowinui::PixelRect rect;
};
void set_note_caret_listener(std::function<void(const NoteCaret&)> listener);
// The caret of the bubble that has the focus; window 0 when none has.
NoteCaret note_bubble_caret();

// -- Parts, for the bubbles and their tests

std::vector<PageNote> page_notes_read(DocumentHost& host, int page);
std::vector<PageNote> page_notes_of(const std::string& notes_json);
// "D:YYYYMMDDHHmmSS..." as the short date (and time) of LC_TIME; the input when it is not one.
std::string format_pdf_date(const std::string& text);
std::string format_local_now();
// Empty, or only spaces and the characters 9 to 13.
bool is_blank(const std::string& text);
// The user's full name from the password database, else the login name; empty when neither.
std::string note_author_name();

// The window's outline: rectangles in DIPs whose union is the rounded body and the tail, as
// rows of device pixels at scale s. tail_y is limited to 20 .. 220.
std::vector<gfx::Rect> note_bubble_region(bool tail_left, double tail_y, double s);
// 2 the Done button, 1 the text area, 0 the rest.
int note_bubble_hit_test(double x, double y, bool tail_left);

struct BubblePlacement {
  velowinui::PixelRect rect;  // screen pixels
  bool tail_left = true;
  double tail_y = 30;
};
BubblePlacement place_beside_anchor(const velowinui::PixelRect& anchor, const velowinui::PixelRect& work, double s);
// n counts the open bubbles, this one included.
BubblePlacement place_default(const velowinui::PixelRect& reference, const velowinui::PixelRect& work, int n, double s);

struct BubblePaintState {
  std::string text;
  bool select_all = false;
  bool tail_left = true;
  double tail_y = 30;
  std::string author, date;
  bool hover_done = false;
};
void paint_note_bubble(gfx::Canvas& canvas, double s, const BubblePaintState& state);

// What a closing bubble writes: 0 nothing, 1 delete the note, 2 replace its text, 3 add a note.
int note_commit_action(std::uint64_t object, bool blank_at_open, const std::string& initial, const std::string& text);
// A paste's result: CRs removed, replacing or appended, cut to the limit at a character boundary.
std::string note_paste_result(const std::string& text, bool select_all, const std::string& pasted);

}  // namespace veloui
