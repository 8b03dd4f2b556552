// The element backend in use, the write-when-different helpers and the panel refreshers.
#include "app/frame/elements.h"

#include <cmath>

namespace velowinui {

namespace detail {
// The toolkit's backend (controls/panels/); null before the layer started.
ElementBackend* toolkit_element_backend();
}  // namespace detail

namespace {

// Answers nothing and keeps nothing: calls made before any backend exists.
class NullElements : public ElementBackend {
 public:
  Element part(WindowId, const std::string&) override { return kNoElement; }
  Element create(ElementKind) override { return kNoElement; }
  ElementKind kind(Element) const override { return ElementKind::none; }
  WindowId window_of(Element) const override { return kNoWindow; }
  void append(Element, Element) override {}
  void remove(Element, Element) override {}
  void clear(Element) override {}
  std::vector<Element> children(Element) const override { return {}; }
  Element parent(Element) const override { return kNoElement; }
  Element slot_child(Element) const override { return kNoElement; }
  void set_slot_child(Element, Element) override {}
  void set_flyout(Element, Element) override {}
  Element flyout(Element) const override { return kNoElement; }
  void set_content(Element, Element) override {}
  Element content(Element) const override { return kNoElement; }
  void set_string(Element, Prop, const std::string&) override {}
  std::string get_string(Element, Prop) const override { return {}; }
  void set_flag(Element, Prop, bool) override {}
  // Enabled and visible read as true and the other flags as false, so a caller that asks before a
  // backend exists sees an ordinary element.
  bool get_flag(Element, Prop p) const override { return p == Prop::enabled || p == Prop::visible; }
  void set_number(Element, Prop, double) override {}
  double get_number(Element, Prop) const override { return 0; }
  int selected_index(Element) const override { return -1; }
  void select_index(Element, int) override {}
  void on(Element, ElementEvent, ElementHandler) override {}
  double actual_width(Element) const override { return 0; }
  double actual_height(Element) const override { return 0; }
  PixelRect screen_rect(Element) const override { return {}; }
  bool has_focus(Element) const override { return false; }
  void focus(Element) override {}
  void select_all(Element) override {}
  void open_flyout(Element) override {}
  void close_flyout(Element) override {}
  bool flyout_open(Element) const override { return false; }
};

// Held in a function-local static, as the lists below are: it is built at first use, so
// registering from another file's static initialiser works.
std::unique_ptr<ElementBackend>& installed() {
  static std::unique_ptr<ElementBackend> backend;
  return backend;
}

std::vector<std::function<void()>>& chrome_refreshers() {
  static std::vector<std::function<void()>> list;
  return list;
}

std::vector<std::function<void()>>& frame_refreshers() {
  static std::vector<std::function<void()>> list;
  return list;
}

void run_all(const std::vector<std::function<void()>>& list) {
  // A refresher may register another: walk a copy.
  const std::vector<std::function<void()>> copy = list;
  // Refreshers run in the order they were added. An empty one is skipped, and one added during the
  // run waits for the next.
  for (const auto& f : copy)
    if (f) f();
}

}  // namespace

// An installed backend wins over the toolkit's, and NullElements steps in when there is neither,
// so a caller need not test the result. The choice is made anew at each call; a kept reference
// would dangle once set_element_backend replaced the installed backend.
ElementBackend& elements() {
  if (installed()) return *installed();
  if (ElementBackend* toolkit = detail::toolkit_element_backend()) return *toolkit;
  static NullElements none;
  return none;
}

// True when elements() answers with more than NullElements.
bool elements_available() { return installed() || detail::toolkit_element_backend(); }

// Destroys the backend installed before. Passing null brings the toolkit's back.
void set_element_backend(std::unique_ptr<ElementBackend> backend) { installed() = std::move(backend); }

// Returns true when it wrote, so a caller can tell whether something changed. Nothing is written
// for a null element or for a value the backend already reports.
bool update_prop(Element e, Prop p, const std::string& v) {
  if (!e || elements().get_string(e, p) == v) return false;
  elements().set_string(e, p, v);
  return true;
}

bool update_prop(Element e, Prop p, bool v) {
  if (!e || elements().get_flag(e, p) == v) return false;
  elements().set_flag(e, p, v);
  return true;
}

bool update_prop(Element e, Prop p, double v) {
  if (!e) return false;
  const double old = elements().get_number(e, p);
  // NaN differs from itself, so without the second test a NaN property would be written again at
  // each refresh.
  if (old == v || (std::isnan(old) && std::isnan(v))) return false;
  elements().set_number(e, p, v);
  return true;
}

// Nothing here takes a refresher off its list, so what it captures must live as long as the runs
// go on.
void add_chrome_refresher(std::function<void()> refresher) { chrome_refreshers().push_back(std::move(refresher)); }
void add_frame_refresher(std::function<void()> refresher) { frame_refreshers().push_back(std::move(refresher)); }
void run_chrome_refreshers() { run_all(chrome_refreshers()); }
void run_frame_refreshers() { run_all(frame_refreshers()); }

}  // namespace velowinui
