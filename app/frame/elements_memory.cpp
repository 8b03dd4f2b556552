// The table-backed element backend of the model tests.
#include "app/frame/elements_memory.h"

#include <algorithm>

namespace velowinui {

namespace {
// These two flags read as true until written; every other flag reads as false. get_flag answers
// the same default for a handle that names nothing.
bool flag_default(Prop p) { return p == Prop::enabled || p == Prop::visible; }
bool is_flyout_kind(ElementKind k) { return k == ElementKind::flyout || k == ElementKind::popover; }
}  // namespace

// Null for 0 and for destroyed elements, which is how calls on them come to do nothing. The
// pointer stays good while other rows are added or erased, since map nodes do not move; only
// erasing this row ends it.
MemoryElements::Row* MemoryElements::row(Element e) {
  auto it = rows_.find(e);
  return it == rows_.end() ? nullptr : &it->second;
}

const MemoryElements::Row* MemoryElements::row(Element e) const {
  auto it = rows_.find(e);
  return it == rows_.end() ? nullptr : &it->second;
}

// Writes the row directly, so setting up a window adds nothing to the write counts. Adding the
// same window and name again points the name at the new element.
Element MemoryElements::add_part(WindowId window, const std::string& name, ElementKind kind) {
  const Element e = create(kind);
  rows_[e].window = window;
  rows_[e].strings[Prop::automation_id] = name;
  parts_[{window, name}] = e;
  return e;
}

// A destroyed part keeps its entry in parts_, so the handle must be checked before it is given
// out.
Element MemoryElements::part(WindowId window, const std::string& name) {
  auto it = parts_.find({window, name});
  return it == parts_.end() || !alive(it->second) ? kNoElement : it->second;
}

Element MemoryElements::create(ElementKind kind) {
  // Counts up from 1 and never goes back, so 0 stays free for none and an old handle cannot come
  // to name a newer element.
  const Element e = next_++;
  rows_[e].kind = kind;
  return e;
}

ElementKind MemoryElements::kind(Element e) const {
  const Row* r = row(e);
  return r ? r->kind : ElementKind::none;
}

WindowId MemoryElements::window_of(Element e) const {
  const Row* r = row(e);
  return r ? r->window : kNoWindow;
}

// Carries the window down through children, flyout and content, so a subtree built before it was
// appended learns its window in one call.
void MemoryElements::set_window(Element e, WindowId window) {
  Row* r = row(e);
  if (!r) return;
  r->window = window;
  for (Element c : r->children) set_window(c, window);
  if (r->flyout) set_window(r->flyout, window);
  if (r->content) set_window(r->content, window);
}

// Undoes both kinds of link to a parent, as a list child and as its content. The element and its
// own subtree stay alive.
void MemoryElements::detach(Element child) {
  Row* c = row(child);
  if (!c || !c->parent) return;
  if (Row* p = row(c->parent)) {
    p->children.erase(std::remove(p->children.begin(), p->children.end(), child), p->children.end());
    if (p->content == child) p->content = kNoElement;
  }
  c->parent = kNoElement;
}

// Takes the children, flyout and content down before the row itself. Focus on a destroyed element
// is dropped without raising lost_focus.
void MemoryElements::destroy(Element e) {
  Row* r = row(e);
  if (!r) return;
  const std::vector<Element> kids = r->children;
  const Element fly = r->flyout, content = r->content;
  for (Element c : kids) destroy(c);
  if (fly) destroy(fly);
  if (content) destroy(content);
  if (focus_ == e) focus_ = kNoElement;
  rows_.erase(e);
}

void MemoryElements::append(Element parent, Element child) {
  Row* p = row(parent);
  if (!p || !row(child) || parent == child) return;
  // Must come before the push: detach erases every entry of the child, so the new one would go
  // too. Appending 3 again to children 3, 4 gives 4, 3.
  detach(child);
  p->children.push_back(child);
  rows_[child].parent = parent;
  set_window(child, p->window);
}

void MemoryElements::remove(Element parent, Element child) {
  const Row* c = row(child);
  if (c && c->parent == parent) detach(child);
}

void MemoryElements::clear(Element parent) {
  Row* p = row(parent);
  if (!p) return;
  const std::vector<Element> kids = p->children;
  // The list is emptied before the children die, so it never holds dead handles. A selector falls
  // back to -1 without raising selection_changed.
  p->children.clear();
  if (p->kind == ElementKind::selector) p->selected = -1;
  for (Element c : kids) destroy(c);
}

std::vector<Element> MemoryElements::children(Element parent) const {
  const Row* p = row(parent);
  return p ? p->children : std::vector<Element>{};
}

Element MemoryElements::parent(Element e) const {
  const Row* r = row(e);
  return r ? r->parent : kNoElement;
}

Element MemoryElements::slot_child(Element slot) const {
  const Row* r = row(slot);
  return r && !r->children.empty() ? r->children.front() : kNoElement;
}

void MemoryElements::set_slot_child(Element slot, Element child) {
  Row* r = row(slot);
  if (!r) return;
  // Works on a copy because detach edits the list being walked.
  const std::vector<Element> kids = r->children;
  for (Element c : kids) detach(c);
  if (child) append(slot, child);
}

void MemoryElements::set_flyout(Element button, Element fly) {
  Row* b = row(button);
  if (!b) return;
  // The button owns its flyout: another one, or 0, destroys the old one, while setting the same
  // one again keeps it.
  if (b->flyout && b->flyout != fly) destroy(b->flyout);
  b = row(button);
  b->flyout = fly;
  if (Row* f = row(fly)) f->owner = button;
  set_window(fly, b->window);
}

Element MemoryElements::flyout(Element button) const {
  const Row* r = row(button);
  return r ? r->flyout : kNoElement;
}

void MemoryElements::set_content(Element owner, Element c) {
  Row* o = row(owner);
  if (!o) return;
  if (o->content && o->content != c) destroy(o->content);
  o = row(owner);
  // Has to precede the assignment: when c is already this owner's content, detach resets the
  // content field to 0.
  detach(c);
  o->content = c;
  // The content gets a parent but does not join the children list, so children() leaves it out
  // while remove() still finds it.
  if (Row* r = row(c)) r->parent = owner;
  set_window(c, o->window);
}

Element MemoryElements::content(Element owner) const {
  const Row* r = row(owner);
  return r ? r->content : kNoElement;
}

// Counts each write to a living element, even one that repeats the stored value, so a test can see
// needless refreshes.
void MemoryElements::count(Prop p) {
  ++writes_;
  ++writes_by_[p];
}

int MemoryElements::writes_of(Prop p) const {
  auto it = writes_by_.find(p);
  return it == writes_by_.end() ? 0 : it->second;
}

void MemoryElements::reset_writes() {
  writes_ = 0;
  writes_by_.clear();
}

void MemoryElements::set_string(Element e, Prop p, const std::string& value) {
  Row* r = row(e);
  if (!r) return;
  count(p);
  r->strings[p] = value;
}

std::string MemoryElements::get_string(Element e, Prop p) const {
  const Row* r = row(e);
  if (!r) return {};
  auto it = r->strings.find(p);
  return it == r->strings.end() ? std::string() : it->second;
}

void MemoryElements::set_flag(Element e, Prop p, bool value) {
  Row* r = row(e);
  if (!r) return;
  count(p);
  // Goes through set_checked to keep radio groups exclusive. No checked or unchecked event is
  // raised here; click does that.
  if (p == Prop::checked)
    set_checked(e, value);
  else
    r->flags[p] = value;
}

void MemoryElements::set_checked(Element e, bool value) {
  Row* r = row(e);
  if (!r) return;
  r->flags[Prop::checked] = value;
  // One radio item of a group is checked at a time.
  if (value && r->kind == ElementKind::flyout_radio && r->parent) {
    // Siblings are unchecked directly, without an event or a counted write. Checking B in a group
    // where A was checked leaves only B; unchecking B leaves none.
    const std::string group = get_string(e, Prop::group_name);
    for (Element s : children(r->parent))
      if (s != e && kind(s) == ElementKind::flyout_radio && get_string(s, Prop::group_name) == group)
        rows_[s].flags[Prop::checked] = false;
  }
}

bool MemoryElements::get_flag(Element e, Prop p) const {
  const Row* r = row(e);
  if (!r) return flag_default(p);
  auto it = r->flags.find(p);
  return it == r->flags.end() ? flag_default(p) : it->second;
}

void MemoryElements::set_number(Element e, Prop p, double value) {
  Row* r = row(e);
  if (!r) return;
  count(p);
  r->numbers[p] = value;
}

double MemoryElements::get_number(Element e, Prop p) const {
  const Row* r = row(e);
  if (!r) return 0;
  auto it = r->numbers.find(p);
  return it == r->numbers.end() ? 0 : it->second;
}

int MemoryElements::selected_index(Element selector) const {
  const Row* r = row(selector);
  return r ? r->selected : -1;
}

void MemoryElements::select_index(Element selector, int index) {
  Row* r = row(selector);
  if (!r) return;
  // An index out of range means no selection: with three items, 3 becomes -1. The event follows
  // only if the stored index changes.
  if (index < 0 || index >= int(r->children.size())) index = -1;
  if (r->selected == index) return;
  r->selected = index;
  fire(selector, ElementEvent::selection_changed);
}

void MemoryElements::on(Element e, ElementEvent event, ElementHandler handler) {
  Row* r = row(e);
  if (!r) return;
  if (handler)
    r->handlers[event] = std::move(handler);
  else
    r->handlers.erase(event);
}

// False when the element or the handler is absent. The element may be gone on return, so callers
// look it up again before going on.
bool MemoryElements::fire(Element e, ElementEvent event, int key) {
  Row* r = row(e);
  if (!r) return false;
  auto it = r->handlers.find(event);
  if (it == r->handlers.end()) return false;
  ElementHandler h = it->second;  // the handler may replace itself or destroy the element
  ElementEventArgs args;
  args.event = event;
  args.source = e;
  args.key = key;
  return h(args);
}

void MemoryElements::click(Element e) {
  // Read up front, because a handler may destroy the element and the kind is still needed at the
  // end.
  const ElementKind k = kind(e);
  if (!alive(e) || !get_flag(e, Prop::enabled)) return;
  if (k == ElementKind::bar_toggle || k == ElementKind::flyout_toggle || k == ElementKind::flyout_radio) {
    // A radio item can only be clicked on, so clicking a checked one raises checked again; the
    // other toggles flip.
    const bool now = k == ElementKind::flyout_radio ? true : !get_flag(e, Prop::checked);
    set_checked(e, now);
    fire(e, now ? ElementEvent::checked : ElementEvent::unchecked);
  }
  if (!alive(e)) return;
  if (Element f = flyout(e); f && is_flyout_kind(kind(f))) {
    // Opening the flyout takes the place of the click event.
    open_flyout(e);
    return;
  }
  fire(e, ElementEvent::click);
  // A menu closes once an item was chosen.
  if (alive(e) && (k == ElementKind::flyout_item || k == ElementKind::flyout_toggle || k == ElementKind::flyout_radio))
    if (Element menu = parent(e); menu && flyout_open(menu)) close_flyout(menu);
}

void MemoryElements::type_text(Element e, const std::string& text) {
  Row* r = row(e);
  if (!r) return;
  // Stored directly, so typing is not counted as a write by the panel. text_changed comes from
  // here, not from set_string.
  r->strings[Prop::text] = text;
  r->all_selected = false;
  fire(e, ElementEvent::text_changed);
}

void MemoryElements::set_size(Element e, double width, double height) {
  Row* r = row(e);
  if (!r) return;
  // Compared before storing; the handler then already reads the new size, and repeating a size
  // raises nothing.
  const bool changed = r->width != width || r->height != height;
  r->width = width;
  r->height = height;
  if (changed) fire(e, ElementEvent::resized);
}

void MemoryElements::set_screen_rect(Element e, const PixelRect& rect) {
  if (Row* r = row(e)) r->rect = rect;
}

double MemoryElements::actual_width(Element e) const {
  const Row* r = row(e);
  // A collapsed element measures 0 but keeps its stored size, which returns once it is visible
  // again.
  return r && get_flag(e, Prop::visible) ? r->width : 0;
}

double MemoryElements::actual_height(Element e) const {
  const Row* r = row(e);
  return r && get_flag(e, Prop::visible) ? r->height : 0;
}

PixelRect MemoryElements::screen_rect(Element e) const {
  const Row* r = row(e);
  return r ? r->rect : PixelRect{};
}

// The test for 0 keeps none from counting as focused while nothing has the focus.
bool MemoryElements::has_focus(Element e) const { return e && focus_ == e; }

void MemoryElements::focus(Element e) {
  if (focus_ == e) return;
  const Element old = focus_;
  // Moved before either event, so a lost_focus handler already sees the new holder. A dead handle
  // or 0 just clears the focus.
  focus_ = alive(e) ? e : kNoElement;
  if (old && alive(old)) fire(old, ElementEvent::lost_focus);
  if (focus_) fire(focus_, ElementEvent::got_focus);
}

void MemoryElements::select_all(Element e) {
  if (Row* r = row(e)) r->all_selected = true;
}

void MemoryElements::open_flyout(Element button) {
  const Element f = flyout(button);
  Row* r = row(f);
  if (!r || r->open) return;
  // Raised while the flyout still counts as closed, so the handler can refill it before it shows.
  fire(f, ElementEvent::opening);
  // The opening handler may have destroyed the flyout, and indexing rows_ would then create an
  // empty row under its handle.
  if (!alive(f)) return;
  rows_[f].open = true;
  fire(f, ElementEvent::opened);
}

void MemoryElements::open_flyout_at(Element f, int screen_x, int screen_y, Element owner) {
  (void)owner;
  Row* r = row(f);
  if (!r || r->open) return;
  // Recorded before opening is raised, so handlers can read the point. A menu already open keeps
  // its earlier one.
  flyout_at_x = screen_x;
  flyout_at_y = screen_y;
  fire(f, ElementEvent::opening);
  if (!alive(f)) return;
  rows_[f].open = true;
  fire(f, ElementEvent::opened);
}

void MemoryElements::close_flyout(Element f) {
  Row* r = row(f);
  if (!r || !r->open) return;
  // Cleared before the event, so a handler that closes the flyout again returns at once instead of
  // recursing.
  r->open = false;
  fire(f, ElementEvent::closed);
}

bool MemoryElements::flyout_open(Element f) const {
  const Row* r = row(f);
  return r && r->open;
}

}  // namespace velowinui
