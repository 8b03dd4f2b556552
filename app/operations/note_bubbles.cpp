// The note bubble windows: creation, placement, input, commit and the process-wide list.
#include "app/operations/note_bubbles.h"

#include <algorithm>
#include <memory>

#include "app/frame/frame.h"
#include "host/velo_document_host.h"
#include "app/palettes/fields.h"
#include "app/shell/scripted_run.h"
#include "app/shell/window_state.h"
#include "foundation/clipboard.h"

namespace veloui {

namespace {

// One open bubble. The list holds the owning pointer and the window's hooks hold weak ones, so a
// bubble lives until it leaves the list and the last running handler lets go of it.
struct NoteBubble {
  int page = 0;
  // 0 until the note exists in the document; commit then adds a note instead of editing one.
  std::uint64_t object = 0;
  bool blank_at_open = false;
  std::string initial;
  // A transient bubble closes when it loses the focus, and opening one closes the others first.
  bool transient = false;
  bool has_had_focus = false;
  bool committed = false;
  // The page point for a new note. Existing notes pass 0, 0, as commit reads it just for adding.
  double x = 0, y = 0;
  std::string author, date;
  velowinui::Surface window;
  velowinui::WindowId owner = velowinui::kNoWindow;
  PaletteTextField field;
  bool tail_left = true;
  double tail_y = 30;
  double scale = 1;
  bool hover_done = false;
  // The document the bubble was opened on.
  DocumentHost* host = nullptr;
  // Kept for comparison alone and never dereferenced, since the document may be gone by then.
  const void* document = nullptr;
  std::string document_path;
  // A move of the bubble by its body when no window manager takes it.
  bool dragging = false;
  int drag_x = 0, drag_y = 0;
  velowinui::PixelRect drag_rect;
};

using BubbleList = std::vector<std::shared_ptr<NoteBubble>>;

// In order of creation: the newest is at the back, which pasting and the newest rectangle rely on.
BubbleList& bubbles() {
  static BubbleList* list = new BubbleList;  // never freed: bubbles may close while the process ends
  return *list;
}

velowinui::WindowId& attached_shell() {
  static velowinui::WindowId id = velowinui::kNoWindow;
  return id;
}

std::function<void(const NoteCaret&)>& caret_listener() {
  static std::function<void(const NoteCaret&)> listener;
  return listener;
}

// Null for a host of another kind. Both sides of the comparison in same_document are null then,
// and the path decides.
const void* document_of(DocumentHost* host) {
  auto* real = dynamic_cast<VeloDocumentHost*>(host);
  return real ? static_cast<const void*>(real->document_for_tools()) : nullptr;
}

// The host still belongs to a window (or is the one the program hands out now) and still holds
// the document the bubble was opened on.
bool same_document(const NoteBubble& b) {
  if (!b.host) return false;
  // The stored host may already be freed, so its pointer is merely compared until document_host()
  // or an open window is found to hold it. Only then may it be dereferenced.
  bool alive = b.host == document_host();
  if (!alive)
    for (const auto& state : window_state_list())
      if (state && !state->closed && state->host.get() == b.host) alive = true;
  return alive && b.host->has_document() && document_of(b.host) == b.document && b.host->document_path() == b.document_path;
}

// Writes the bubble's text to the document, at most once. The caller must hold its own shared
// pointer: erasing the list entry could otherwise free b in the middle of this function.
void commit(NoteBubble& b) {
  if (b.committed) return;
  // Set before the document is touched, so a call that comes back here during the change returns
  // at once.
  b.committed = true;
  auto& list = bubbles();
  list.erase(std::remove_if(list.begin(), list.end(), [&b](const auto& p) { return p.get() == &b; }), list.end());
  const std::string text = b.field.text;
  const int action = note_commit_action(b.object, b.blank_at_open, b.initial, text);
  if (action == 0) return;
  // The document was closed or replaced meanwhile. The text is dropped with a beep rather than
  // written to a page of another document.
  if (!same_document(b)) {
    velowinui::message_beep(velowinui::MB_ICONWARNING);
    return;
  }
  if (action == 1) {
    b.host->delete_annotation(b.page, int(b.object));
  } else if (action == 2) {
    b.host->edit_note(b.page, int(b.object), text.c_str());
  } else {
    const std::int64_t made = b.host->add_note(b.page, b.x, b.y, text.c_str());
    if (made <= 0)
      velowinui::message_beep(velowinui::MB_ICONWARNING);
    else
      b.object = std::uint64_t(made);
  }
}

// Closing a bubble by any route commits it first. The pointer passed in must not be a reference to
// the list's own entry, which commit erases; callers pass a copy or a locked weak pointer.
void destroy(const std::shared_ptr<NoteBubble>& keep) {
  NoteBubble& b = *keep;
  commit(b);
  b.field.end_edit();
  // The member is emptied before the window is destroyed, so a hook that fires during destruction
  // finds it invalid and does not start a second close.
  velowinui::Surface window = b.window;
  b.window = velowinui::Surface();
  window.destroy();
}

// Reports a fixed place at the left edge and near the bottom of the text box, in screen pixels,
// whatever the text. At scale 2 with the tail on the right it is 24 pixels right of and 336 below
// the window's corner. Without a window the result is a default NoteCaret.
NoteCaret caret_of(const NoteBubble& b) {
  NoteCaret c;
  if (!b.window.valid()) return c;
  const velowinui::PixelRect frame = b.window.frame_rect();
  const double d = b.tail_left ? kBubbleTail : 0;
  const double s = b.scale;
  c.window = b.window.native();
  c.rect.left = frame.left + int((d + 12) * s);
  c.rect.top = frame.top + int(168 * s);
  c.rect.right = c.rect.left + std::max(1, int(s));
  c.rect.bottom = c.rect.top + int(17 * s);
  return c;
}

void place_ime_window(const NoteBubble& b) {
  if (caret_listener()) caret_listener()(caret_of(b));
}

// Needed after each change of tail side, tail height or scale, as the mask is computed from these
// three.
void update_region(NoteBubble& b) {
  if (b.window.valid()) b.window.set_mask(note_bubble_region(b.tail_left, b.tail_y, b.scale));
}

void repaint(NoteBubble& b) {
  if (b.window.valid()) b.window.invalidate();
}

void after_edit(NoteBubble& b) {
  b.field.select_all = false;
  place_ime_window(b);
  repaint(b);
}

void type_char(NoteBubble& b, std::uint32_t c) {
  if (c == 27) return;
  // Drops control codes such as 1 and 22, which Ctrl+A and Ctrl+V can produce as characters;
  // on_key handles those keys itself.
  if (c < 32 && c != 8 && c != 10 && c != 13) return;
  if (c == 10 || c == 13) {
    if (b.field.select_all) b.field.text.clear();
    // Line breaks are appended here, both codes as "\n", and bypass on_char; the size limit is
    // therefore tested here too.
    if (b.field.editing && b.field.text.size() < kNoteMaxBytes) b.field.text += "\n";
  } else {
    // A typed character replaces the selected text. Backspace is left to on_char with select_all
    // still set.
    if (b.field.select_all && c != 8) {
      b.field.text.clear();
      b.field.select_all = false;
    }
    b.field.on_char(c, kNoteMaxBytes);
  }
  after_edit(b);
}

void paste(NoteBubble& b) {
  const std::optional<std::string> clip = velo::clipboard_read_text();
  // An unreadable or empty clipboard changes nothing, and the selection stays.
  if (!clip || clip->empty()) return;
  b.field.text = note_paste_result(b.field.text, b.field.select_all, *clip);
  after_edit(b);
}

bool on_key(const std::shared_ptr<NoteBubble>& keep, const velowinui::ShellMessage& m) {
  NoteBubble& b = *keep;
  if (m.message == velowinui::WM_KEYDOWN) {
    const int vk = int(m.wparam);
    const bool ctrl = velowinui::key_down(velowinui::VK_CONTROL);
    if (vk == velowinui::VK_ESCAPE) {
      // Escape closes through destroy and so saves the text; it does not discard the edit.
      destroy(keep);
    } else if (ctrl && vk == 'A') {
      b.field.select_all = true;
      repaint(b);
    } else if (ctrl && vk == 'V') {
      paste(b);
    } else if (vk == velowinui::VK_BACK) {
      // The window layer sends no character for Backspace and Enter.
      type_char(b, 8);
    } else if (vk == velowinui::VK_RETURN) {
      type_char(b, 13);
    }
    // Every key press counts as handled, whether or not it did something.
    return true;
  }
  if (m.message == velowinui::WM_CHAR) {
    type_char(b, std::uint32_t(m.wparam & 0xFFFF));
    return true;
  }
  return m.message == velowinui::WM_KEYUP;
}

// Hit testing uses the position inside the bubble, dragging the position on the screen: the window
// moves under the pointer, so its own coordinates would shift with it.
bool on_pointer(const std::shared_ptr<NoteBubble>& keep, const velowinui::SurfacePointer& e) {
  NoteBubble& b = *keep;
  const int hit = note_bubble_hit_test(e.x, e.y, b.tail_left);
  if (e.phase == 0 && e.button == 1) {
    if (hit == 2) {
      destroy(keep);
      return true;
    }
    b.window.focus();
    if (hit == 1) {
      b.field.select_all = false;
      repaint(b);
      return true;
    }
    // The window manager is asked first; if it declines, the bubble follows the pointer itself,
    // with the pointer captured so that fast moves are not lost.
    if (!b.window.start_system_move()) {
      b.dragging = true;
      b.drag_x = e.screen_x;
      b.drag_y = e.screen_y;
      b.drag_rect = b.window.frame_rect();
      b.window.capture(true);
    }
    return true;
  }
  if (e.phase == 1) {
    // Computed from the starting rectangle, so rounding and missed moves do not add up. A window
    // at 300 pressed at 500 stands at 320 once the pointer reaches 520.
    if (b.dragging) b.window.move(b.drag_rect.left + e.screen_x - b.drag_x, b.drag_rect.top + e.screen_y - b.drag_y);
    const bool hover = hit == 2;
    if (hover != b.hover_done) {
      b.hover_done = hover;
      repaint(b);
    }
    return true;
  }
  if (e.phase == 2 || e.phase == 5) {
    if (b.dragging) b.window.capture(false);
    b.dragging = false;
    return true;
  }
  return e.phase != 4;
}

void on_focus(const std::shared_ptr<NoteBubble>& keep, bool focused) {
  NoteBubble& b = *keep;
  if (focused) {
    b.has_had_focus = true;
    place_ime_window(b);
    return;
  }
  // A loss before the bubble ever had the focus is ignored, or it could close while being opened.
  // The close is posted, not done here, so that on_message can look again at who has the focus.
  if (b.transient && b.has_had_focus && !b.committed && b.window.valid()) {
    velowinui::ShellMessage close;
    close.message = velowinui::WM_CLOSE;
    b.window.post(close);
  }
}

void on_message(const std::shared_ptr<NoteBubble>& keep, const velowinui::ShellMessage& m) {
  NoteBubble& b = *keep;
  if (m.message == velowinui::WM_CLOSE) {
    // Focus moved back to the bubble before the posted close arrived: it stays.
    if (b.transient && b.window.valid() && b.window.has_focus()) return;
    destroy(keep);
  } else if (m.message == velowinui::WM_DPICHANGED) {
    // The mask is built in device pixels, so a new scale needs a new one.
    b.scale = b.window.scale() > 0 ? b.window.scale() : 1;
    update_region(b);
    repaint(b);
  }
}

std::shared_ptr<NoteBubble> find_open(int page, std::uint64_t object) {
  // All unsaved notes share the number 0, so it identifies none of them.
  if (object == 0) return nullptr;
  for (const auto& b : bubbles())
    if (b->page == page && b->object == object && !b->committed) return b;
  return nullptr;
}

std::shared_ptr<NoteBubble> note_bubble_create(int page, std::uint64_t object, const std::string& contents,
                                               const std::string& author, const std::string& date,
                                               const velowinui::PixelRect& anchor, bool transient, double x, double y) {
  if (transient) {
    // destroy takes entries out of the list, so the loop runs over a copy. The copy also keeps
    // each bubble alive through its own commit.
    const BubbleList copy = bubbles();
    for (const auto& b : copy) destroy(b);
  }
  auto b = std::make_shared<NoteBubble>();
  b->page = page;
  b->object = object;
  b->author = author;
  b->date = date;
  b->x = x;
  b->y = y;
  b->transient = transient;
  b->blank_at_open = is_blank(contents);
  b->initial = contents;
  b->field.begin_edit(contents);
  b->field.select_all = false;
  // Host, document and path are noted now; same_document compares them when the bubble commits.
  b->host = document_host();
  b->document = document_of(b->host);
  b->document_path = b->host ? b->host->document_path() : std::string();
  const velowinui::WindowId owner = attached_shell();
  // The attached main window may have closed since; the bubble then opens without an owner.
  b->owner = owner != velowinui::kNoWindow && velowinui::window_exists(owner) ? owner : velowinui::kNoWindow;
  double s = 1;
  if (b->owner != velowinui::kNoWindow) {
    velowinui::WindowScope scope(b->owner);
    s = velowinui::canvas_scale();
  }
  b->scale = s > 0 ? s : 1;

  velowinui::SurfaceSpec spec;
  spec.kind = velowinui::SurfaceKind::popup;
  spec.owner = b->owner;
  spec.title = veloui::tr("Note");
  spec.name = "VELONoteBubbleWindow";
  spec.x = 0;
  spec.y = 0;
  spec.width = int(kBubbleWidth * b->scale);
  spec.height = int(kBubbleHeight * b->scale);
  // Stays hidden until it is placed and masked, so it does not flash as a plain rectangle at 0, 0.
  spec.visible = false;
  spec.frameless = true;
  spec.show_inactive = true;
  // Owning pointers in the hooks could keep the bubble alive through its own window. Each hook
  // locks the weak one, which also holds the bubble while a handler destroys it.
  const std::weak_ptr<NoteBubble> weak = b;
  velowinui::SurfaceHooks hooks;
  hooks.paint = [weak](gfx::Canvas& canvas, double scale) {
    if (const auto p = weak.lock())
      paint_note_bubble(canvas, scale, BubblePaintState{p->field.text, p->field.select_all, p->tail_left, p->tail_y,
                                                         p->author, p->date, p->hover_done});
  };
  hooks.pointer = [weak](const velowinui::SurfacePointer& e) {
    const auto p = weak.lock();
    return p && p->window.valid() && on_pointer(p, e);
  };
  hooks.key = [weak](const velowinui::ShellMessage& m) {
    const auto p = weak.lock();
    return p && p->window.valid() && on_key(p, m);
  };
  hooks.focus = [weak](bool focused) {
    if (const auto p = weak.lock()) on_focus(p, focused);
  };
  hooks.close = [weak]() {
    if (const auto p = weak.lock(); p && p->window.valid()) destroy(p);
    return true;
  };
  hooks.message = [weak](const velowinui::ShellMessage& m) {
    if (const auto p = weak.lock(); p && p->window.valid()) on_message(p, m);
  };
  b->window = velowinui::create_surface(spec, hooks);
  // The bubble has not joined the list yet, so nothing else needs undoing. Bubbles closed for a
  // transient one stay closed.
  if (!b->window.valid()) {
    b->field.end_edit();
    return nullptr;
  }
  // The window's own scale replaces the owner's, which was an estimate for the first size.
  if (b->window.scale() > 0) b->scale = b->window.scale();
  // Added before placement, so the count passed to place_default includes this bubble: the first
  // one gets n = 1.
  bubbles().push_back(b);

  BubblePlacement place;
  if (!anchor.empty()) {
    velowinui::PixelRect work;
    // When no screen area is found for the anchor, the owner's work area is used.
    if (!velowinui::screen_work_area(anchor, &work)) work = velowinui::window_work_area(b->owner);
    place = place_beside_anchor(anchor, work, b->scale);
  } else {
    velowinui::PixelRect reference;
    if (b->owner != velowinui::kNoWindow) reference = velowinui::window_frame_rect(b->owner);
    const velowinui::PixelRect work = velowinui::window_work_area(b->owner);
    place = place_default(reference, work, int(bubbles().size()), b->scale);
  }
  b->tail_left = place.tail_left;
  b->tail_y = place.tail_y;
  b->window.move(place.rect.left, place.rect.top);
  b->window.resize(place.rect.width(), place.rect.height());
  // Must follow the placement, which decides the tail's side and height, and precede show.
  update_region(*b);
  b->window.show(true);
  // The keys typed next are the note's: under X the focus follows only an activated window.
  b->window.activate();
  return b;
}

}  // namespace

// kNoWindow is ignored, so an earlier window stays attached.
void note_bubbles_attach_shell(velowinui::WindowId main_window) {
  if (main_window != velowinui::kNoWindow) attached_shell() = main_window;
}

// Opens an empty transient bubble for a new note. The document is not changed until the bubble
// commits, and not at all if the text is still blank then.
void note_bubble_new_at(int page, double x, double y) {
  // The box the document gives a new note's icon at that point.
  constexpr double kNoteIcon = 20;
  velowinui::PixelRect anchor;
  const velowinui::WindowId owner = attached_shell();
  const velowinui::PixelRect frame =
      owner != velowinui::kNoWindow && velowinui::window_exists(owner) ? velowinui::window_frame_rect(owner)
                                                                         : velowinui::PixelRect{};
  // Scrolled out of the window, the note has no place to stand beside.
  if (!page_box_on_screen(page, x, y, kNoteIcon, kNoteIcon, &anchor) || anchor.right <= frame.left ||
      anchor.left >= frame.right || anchor.bottom <= frame.top || anchor.top >= frame.bottom)
    anchor = velowinui::PixelRect{};
  // An empty anchor makes note_bubble_create use the default placement instead of standing beside
  // the icon.
  note_bubble_create(page, 0, std::string(), note_author_name(), format_local_now(), anchor, true, x, y);
}

namespace {

// The notes of `page` given to `use`: at once from a host that reads them itself (late false),
// else when its worker's read lands (late true), only while the host is still the window's and
// its document as when asked. kNoHost, kReadNow or kAsked.
enum NotesAnswer { kNoHost, kReadNow, kAsked };
NotesAnswer with_page_notes(int page, std::function<void(const std::vector<PageNote>&, bool late)> use) {
  DocumentHost* host = document_host();
  if (!host) return kNoHost;
  const std::int64_t asked_at = host->model_generation();
  const bool asked = host->notes_json_async(page, [host, asked_at, use](const std::string& json, std::uint64_t at) {
    // The order matters: the captured host is compared with the current one before it is
    // dereferenced, as it may be gone when the read lands.
    if (document_host() != host || std::int64_t(at) != asked_at || host->model_generation() != asked_at) return;
    use(page_notes_of(json), true);
  });
  // A host that declines the asynchronous read is read here, and `use` runs before this function
  // returns.
  if (asked) return kAsked;
  use(page_notes_read(*host, page), false);
  return kReadNow;
}

// Opens the bubble of `object` among `notes`; false when it is not there.
bool open_among(const std::vector<PageNote>& notes, int page, std::uint64_t object,
                const velowinui::PixelRect& anchor, bool transient) {
  // Opened meanwhile by another ask.
  if (find_open(page, object)) return true;
  for (const PageNote& n : notes) {
    if (n.object != object) continue;
    // The point is 0, 0 because an existing note is edited or deleted by its number.
    note_bubble_create(page, object, n.contents, n.author, format_pdf_date(n.date), anchor, transient, 0, 0);
    return true;
  }
  return false;
}

}  // namespace

bool note_bubble_open(int page, std::uint64_t object, const velowinui::PixelRect& anchor, bool transient) {
  // A second bubble on the same note could overwrite the first one's text, so the open one is
  // brought forward.
  if (const auto open = find_open(page, object)) {
    open->window.raise();
    open->window.activate();
    return true;
  }
  // Shared with the read that may land later.
  const auto found = std::make_shared<bool>(false);
  const auto open_it = [found, page, object, anchor, transient](const std::vector<PageNote>& notes, bool /*late*/) {
    *found = open_among(notes, page, object, anchor, transient);
  };
  const NotesAnswer answer = with_page_notes(page, open_it);
  // Answered at once: whether the note was there; asked: it opens when the read lands.
  return answer == kAsked || (answer == kReadNow && *found);
}

// Opens the page's notes as lasting bubbles; as transient ones each would close the one before it.
// Notes already open are skipped but still count, so the result is true when the page has any note
// or the answer is yet to come.
bool note_bubbles_open_page(int page) {
  const auto any = std::make_shared<bool>(false);
  const NotesAnswer answer = with_page_notes(page, [any, page](const std::vector<PageNote>& notes, bool late) {
    for (const PageNote& n : notes)
      if (!find_open(page, n.object))
        note_bubble_create(page, n.object, n.contents, n.author, format_pdf_date(n.date), velowinui::PixelRect{},
                           false, 0, 0);
    *any = !notes.empty();
    // Nobody is left to say that the page has none.
    if (late && notes.empty()) velowinui::message_beep(velowinui::MB_ICONINFORMATION);
  });
  return answer == kAsked || (answer == kReadNow && *any);
}

// True means that there was a bubble to paste into, even if the clipboard held no text.
bool note_bubbles_paste_into_newest() {
  if (bubbles().empty()) return false;
  paste(*bubbles().back());
  return true;
}

int note_bubbles_count() { return int(bubbles().size()); }

velowinui::PixelRect note_bubbles_newest_rect() {
  if (bubbles().empty() || !bubbles().back()->window.valid()) return {};
  return bubbles().back()->window.frame_rect();
}

void note_bubbles_repaint_all() {
  for (const auto& b : bubbles()) repaint(*b);
}

// Each bubble is committed as it closes, so unsaved text is written while its document is still
// open.
void note_bubbles_destroy_all() {
  const BubbleList copy = bubbles();
  for (const auto& b : copy) destroy(b);
}

// Meant to run while the host is still usable: commit needs it to save the text. Bubbles of other
// hosts stay open.
void note_bubbles_destroy_for_host(const DocumentHost* host) {
  const BubbleList copy = bubbles();
  for (const auto& b : copy)
    if (b->host == host) destroy(b);
}

void note_bubbles_enable_all(bool enable) {
  for (const auto& b : bubbles())
    if (b->window.valid()) b->window.enable(enable);
}

// Replaces the previous listener; an empty function stops the reports, as place_ime_window tests
// for it.
void set_note_caret_listener(std::function<void(const NoteCaret&)> listener) { caret_listener() = std::move(listener); }

// Gives the caret of the bubble that has the focus, or a default NoteCaret when none has it.
NoteCaret note_bubble_caret() {
  for (const auto& b : bubbles())
    if (b->window.valid() && b->window.has_focus()) return caret_of(*b);
  return {};
}

}  // namespace veloui
