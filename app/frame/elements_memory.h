// An element backend without a toolkit: every element is a row of a table, every property a
// value in it. Panel code runs on it unchanged, so models are tested without a display: a test
// installs one with set_element_backend, adds the window's named parts (add_part), drives events
// (fire) and reads back properties, sizes and the number of writes.
//
// Sizes are what the test says (set_size); an element that was never sized measures 0. Focus is
// one element at a time (focus). Flyouts open and close only when told (open_flyout, close_flyout),
// raising opening, opened and closed as the toolkit would.
//
// Qt-free. One thread.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/frame/elements.h"

namespace velowinui {

class MemoryElements : public ElementBackend {
 public:
  // A named part of a window (its kind decides how it behaves); answers its element.
  Element add_part(WindowId window, const std::string& name, ElementKind kind);
  // Raises the event on the element as the toolkit would; answers the handler's result.
  bool fire(Element e, ElementEvent event, int key = 0);
  // Clicks a button or menu item as a user: a toggle flips `checked` first (raising checked or
  // unchecked), a button with a flyout opens it, then click is raised.
  void click(Element e);
  // Typing into a text field: replaces the text and raises text_changed.
  void type_text(Element e, const std::string& text);
  void set_size(Element e, double width, double height);
  void set_screen_rect(Element e, const PixelRect& rect);

  // Writes of properties since the last reset: all of them, and those of one property.
  int writes() const { return writes_; }
  int writes_of(Prop p) const;
  void reset_writes();
  bool alive(Element e) const { return rows_.count(e) != 0; }
  Element focused() const { return focus_; }

  // ElementBackend
  Element part(WindowId window, const std::string& name) override;
  Element create(ElementKind kind) override;
  ElementKind kind(Element e) const override;
  WindowId window_of(Element e) const override;
  void append(Element parent, Element child) override;
  void remove(Element parent, Element child) override;
  void clear(Element parent) override;
  std::vector<Element> children(Element parent) const override;
  Element parent(Element e) const override;
  Element slot_child(Element slot) const override;
  void set_slot_child(Element slot, Element child) override;
  void set_flyout(Element button, Element flyout) override;
  Element flyout(Element button) const override;
  void set_content(Element owner, Element content) override;
  Element content(Element owner) const override;
  void set_string(Element e, Prop p, const std::string& value) override;
  std::string get_string(Element e, Prop p) const override;
  void set_flag(Element e, Prop p, bool value) override;
  bool get_flag(Element e, Prop p) const override;
  void set_number(Element e, Prop p, double value) override;
  double get_number(Element e, Prop p) const override;
  int selected_index(Element selector) const override;
  void select_index(Element selector, int index) override;
  void on(Element e, ElementEvent event, ElementHandler handler) override;
  double actual_width(Element e) const override;
  double actual_height(Element e) const override;
  PixelRect screen_rect(Element e) const override;
  bool has_focus(Element e) const override;
  void focus(Element e) override;
  void select_all(Element e) override;
  void open_flyout(Element button) override;
  void close_flyout(Element flyout) override;
  bool flyout_open(Element flyout) const override;
  void open_flyout_at(Element flyout, int screen_x, int screen_y, Element owner) override;
  // Where the last open_flyout_at put its menu.
  int flyout_at_x = 0, flyout_at_y = 0;

 private:
  struct Row {
    ElementKind kind = ElementKind::none;
    WindowId window = kNoWindow;
    Element parent = kNoElement;
    std::vector<Element> children;
    Element flyout = kNoElement, content = kNoElement, owner = kNoElement;
    std::map<Prop, std::string> strings;
    std::map<Prop, bool> flags;
    std::map<Prop, double> numbers;
    std::map<ElementEvent, ElementHandler> handlers;
    double width = 0, height = 0;
    PixelRect rect;
    int selected = -1;
    bool open = false;
    bool all_selected = false;
  };
  Row* row(Element e);
  const Row* row(Element e) const;
  void detach(Element child);
  void destroy(Element e);
  void set_window(Element e, WindowId window);
  void count(Prop p);
  void set_checked(Element e, bool value);

  std::map<Element, Row> rows_;
  std::map<std::pair<WindowId, std::string>, Element> parts_;
  Element next_ = 1;
  Element focus_ = kNoElement;
  int writes_ = 0;
  std::map<Prop, int> writes_by_;
};

}  // namespace velowinui
