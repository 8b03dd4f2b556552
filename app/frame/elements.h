// Native controls for the panels (header, status bar, pages pane, find bar), behind handles.
//
// The layers above the window layer build their controls here without seeing the toolkit: an
// element is a number (Element, 0 for none) that names one control of a kind below. Elements are
// made unparented, given properties, appended to a container and told which events to report.
// The window layer's named parts (Shell's "Tools", "Sections", "StatusRow", ...) are elements too,
// found by name; a missing part is 0 and every call on 0 does nothing (getters answer the
// property's default).
//
// One backend serves the process. The window layer installs the toolkit's (controls/panels/) at
// start; a model test installs MemoryElements (elements_memory.h), which keeps every property in
// a table and counts writes, so panel code runs without a display.
//
// Properties are addressed by Prop and typed: strings (UTF-8), flags and numbers. A property a
// kind does not have is kept and answered back but shows nothing. Getters read what the control
// shows now, so a toggle the user clicked or a field the user typed into answers its own state.
//
// Accessibility: `name` and `help` are the accessible name and description, `automation_id` the
// object name, `live_polite` makes text changes polite announcements; `tab_stop`, `focus_on_click`
// and `tab_index` decide the keyboard focus chain of the window (ascending tab index, ties in
// creation order; the menu bar counts as 10 and the canvas as 70), rebuilt after any change.
//
// Events run on the user-interface thread with the element's window made current (WindowScope).
// A handler answers true when it handled the event: a handled key goes no further.
//
// Qt-free. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/frame/placement.h"
#include "app/frame/shell_message.h"
#include "app/frame/theme.h"

namespace velowinui {

using Element = std::uint64_t;
inline constexpr Element kNoElement = 0;

enum class ElementKind : std::int32_t {
  none = 0,
  panel,          // a row or column of children (`vertical`, `spacing`)
  slot,           // a border holding at most one child (set_slot_child)
  selector,       // a row of selectable items (the sections); children are selector_items
  selector_item,  // text, icon, name; `indicator_width` sizes the mark under the selected item
  command_bar,    // a tool row; children are bar_* elements; what does not fit goes to its overflow
                  // menu (`dynamic_overflow`); `content` (set_content) is shown before the buttons
  bar_button,     // a push button of a command bar: label under an icon; may own a flyout
  bar_toggle,     // a toggle button of a command bar (`checked`)
  bar_separator,  // a separator of a command bar
  button,         // a push button elsewhere: icon glyph and label side by side; may own a flyout
                  // (a menu or a popover), which it opens when clicked
  divider,        // a thin vertical line between groups
  text_field,     // a one-line text box
  text,           // a text block
  flyout,         // a menu; children are flyout_* elements
  flyout_item,    // a plain menu item
  flyout_toggle,  // a menu item with a check mark
  flyout_radio,   // a menu item of a radio group (`group_name`; at most one checked per group)
  flyout_separator,
  popover,        // a pop-up panel; its one child (set_content) is what it shows
  other,          // a named part of another kind (the menu bar, the window title ...)
};

enum class Prop : std::int32_t {
  // strings
  text = 0,        // text field, text block, selector item, menu item, window title
  label,           // the caption of a button
  tooltip,
  name,            // accessible name
  help,            // accessible description
  automation_id,   // object name
  tag,             // free text for the owner ("kind:id")
  icon_glyph,      // icon-font glyph (UTF-8); empty for no icon
  group_name,      // radio group of a flyout_radio
  placeholder,     // text field: the grey hint shown while it is empty
  // flags
  enabled = 100,   // default true
  checked,         // bar_toggle, flyout_toggle, flyout_radio
  visible,         // default true; a collapsed element takes no room
  tab_stop,        // default false
  focus_on_click,  // default false: clicking leaves the keyboard focus where it was
  vertical,        // panel: a column instead of a row
  semibold,
  wrap,            // text: wraps at max_width
  ellipsis,        // text: trimmed with an ellipsis
  align_right,     // text field
  live_polite,     // text changes are announced politely
  dynamic_overflow,  // command bar: entries that do not fit go to the overflow menu
  // numbers (device-independent pixels unless said otherwise)
  tab_index = 200,
  width,           // 0: natural width
  height,          // 0: natural height
  min_width,
  max_width,       // 0: none
  font_size,       // 0: the toolkit's
  spacing,         // panel
  margin_left,
  margin_right,
  icon_size,
  foreground,      // ARGB; 0 the theme's default
  icon_foreground, // ARGB; 0 the theme's default
  indicator_width, // selector_item
  checked_fill,    // bar_toggle: background while checked (ARGB; 0 the theme's)
  checked_fill_hover,
  checked_ink,     // bar_toggle: text colour while checked
};

enum class ElementEvent : std::int32_t {
  click = 0,        // buttons and menu items
  checked,          // a toggle became checked
  unchecked,
  text_changed,     // text field
  key,              // text field: a key pressed (ElementEventArgs::key, a Windows virtual key)
  got_focus,
  lost_focus,
  opening,          // flyout or popover: about to show (refill it here)
  opened,
  closed,
  selection_changed,  // selector: the user (or select_index) chose another item
  resized,          // the element's size changed (selector items, the title row)
  content_changed,  // a panel's content asks for another size (a new label, a child shown or hidden)
};

struct ElementEventArgs {
  ElementEvent event = ElementEvent::click;
  Element source = kNoElement;
  std::int32_t key = 0;  // ElementEvent::key
};
using ElementHandler = std::function<bool(const ElementEventArgs&)>;

class ElementBackend {
 public:
  virtual ~ElementBackend() = default;

  // A named part of the window, made an element on first ask; 0 when the window has none.
  virtual Element part(WindowId window, const std::string& name) = 0;
  virtual Element create(ElementKind kind) = 0;
  virtual ElementKind kind(Element e) const = 0;
  // The main window an element lives in; kNoWindow while it is not in one.
  virtual WindowId window_of(Element e) const = 0;

  // -- The tree. Appending an element that has a parent moves it. clear destroys the children
  // (their handles then name nothing); remove takes one child out without destroying it.
  virtual void append(Element parent, Element child) = 0;
  virtual void remove(Element parent, Element child) = 0;
  virtual void clear(Element parent) = 0;
  virtual std::vector<Element> children(Element parent) const = 0;
  virtual Element parent(Element e) const = 0;
  // Slot: its child (0 for none) and replacing it (0 empties the slot; the old child is kept,
  // unparented, not destroyed).
  virtual Element slot_child(Element slot) const = 0;
  virtual void set_slot_child(Element slot, Element child) = 0;
  // The flyout or popover a button opens; the content a command bar or popover shows.
  virtual void set_flyout(Element button, Element flyout) = 0;
  virtual Element flyout(Element button) const = 0;
  virtual void set_content(Element owner, Element content) = 0;
  virtual Element content(Element owner) const = 0;

  // -- Properties
  virtual void set_string(Element e, Prop p, const std::string& value) = 0;
  virtual std::string get_string(Element e, Prop p) const = 0;
  virtual void set_flag(Element e, Prop p, bool value) = 0;
  virtual bool get_flag(Element e, Prop p) const = 0;
  virtual void set_number(Element e, Prop p, double value) = 0;
  virtual double get_number(Element e, Prop p) const = 0;
  // A colour property that follows the theme: the brush's colour now, and again after every
  // change between dark and light (a colour set as a number stays what it was).
  virtual void set_brush(Element e, Prop p, const std::string& brush_key) {
    set_number(e, p, double(brush_argb(brush_key.c_str())));
  }

  // -- Selector: the chosen item's index (-1 for none) and choosing one (raises
  // selection_changed when it changes).
  virtual int selected_index(Element selector) const = 0;
  virtual void select_index(Element selector, int index) = 0;

  // -- Events: one handler per element and event; a later one replaces it, an empty one removes it.
  virtual void on(Element e, ElementEvent event, ElementHandler handler) = 0;

  // -- Geometry and focus
  // The laid-out size (DIPs); 0 while collapsed or not laid out.
  virtual double actual_width(Element e) const = 0;
  virtual double actual_height(Element e) const = 0;
  // The width the element asks for with all its content shown (DIPs), also while a narrow row
  // squeezes it (a selector shows the rest behind scroll arrows); the laid-out width where the
  // two do not differ.
  virtual double natural_width(Element e) const { return actual_width(e); }
  // Where the element is on the screen (screen pixels: X11 root pixels); empty while not shown.
  virtual PixelRect screen_rect(Element e) const = 0;
  virtual bool has_focus(Element e) const = 0;
  virtual void focus(Element e) = 0;
  // Text field: selects the whole text.
  virtual void select_all(Element e) = 0;
  // Opens or closes a flyout or popover under its button (tests, and keyboard use).
  virtual void open_flyout(Element button) = 0;
  virtual void close_flyout(Element flyout) = 0;
  virtual bool flyout_open(Element flyout) const = 0;
  // Opens a menu flyout at a point of the screen (screen pixels), owned by no button (a context
  // menu); `owner`, the element it opens from, names it among its children to assistive
  // technology. A backend without menus ignores it.
  virtual void open_flyout_at(Element flyout, int screen_x, int screen_y, Element owner = kNoElement) {
    (void)flyout;
    (void)screen_x;
    (void)screen_y;
    (void)owner;
  }
};

// The backend in use (never null once the window layer started or a test installed one).
ElementBackend& elements();
bool elements_available();
// Installs a backend for the process (a test's MemoryElements); null restores the window layer's.
void set_element_backend(std::unique_ptr<ElementBackend> backend);

// -- Shorthands over elements()

inline Element part(WindowId window, const std::string& name) { return elements().part(window, name); }
inline Element make_element(ElementKind kind) { return elements().create(kind); }
inline void set_prop(Element e, Prop p, const std::string& v) { elements().set_string(e, p, v); }
inline void set_prop(Element e, Prop p, const char* v) { elements().set_string(e, p, v ? v : ""); }
inline void set_prop(Element e, Prop p, bool v) { elements().set_flag(e, p, v); }
inline void set_prop(Element e, Prop p, double v) { elements().set_number(e, p, v); }
inline void set_prop(Element e, Prop p, int v) { elements().set_number(e, p, double(v)); }
inline void set_brush(Element e, Prop p, const char* key) { elements().set_brush(e, p, key ? key : ""); }
inline std::string string_prop(Element e, Prop p) { return elements().get_string(e, p); }
inline bool flag_prop(Element e, Prop p) { return elements().get_flag(e, p); }
inline double number_prop(Element e, Prop p) { return elements().get_number(e, p); }
// Writes only when the shown value differs (the panels refresh on every frame); true when it wrote.
bool update_prop(Element e, Prop p, const std::string& v);
bool update_prop(Element e, Prop p, bool v);
bool update_prop(Element e, Prop p, double v);

// -- What the panels need of the window itself

// Width kept free for caption buttons the layer draws itself (screen pixels; 0: the desktop
// draws the caption) and the window's scale (device pixels per DIP, 1.0 when unknown).
double caption_inset_px(WindowId window);
double raster_scale(WindowId window);
// The header's measured widths (DIPs), which the smallest window width takes into account.
void set_header_measures(WindowId window, double sections_width, double views_width);

// Panel refreshers: refresh_chrome calls every chrome refresher, and every rendered frame calls
// every frame refresher before it draws, each with the window current, in registration order.
void add_chrome_refresher(std::function<void()> refresher);
void add_frame_refresher(std::function<void()> refresher);
void run_chrome_refreshers();
void run_frame_refreshers();

}  // namespace velowinui
