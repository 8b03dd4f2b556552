// A picker host for tests: fixed theme, identity translation, text widths of 0.55 em per
// character, recorded calls, and lists the test sets.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/colorpick/dialog.h"
#include "app/colorpick/host.h"
#include "foundation/utf.h"

namespace testpick {

// Stands in for the program around the colour dialog. Picker fills a FakeHost, then builds the
// Dialog on that host and a Recorder, so a test drives the dialog directly and reads the outcome
// from public fields. The host answers from fields a test may change between calls; what the
// dialog sends back lands in drawn, added, saved and the call counters, and its callbacks land in
// the Recorder. Nothing resets itself, so a test clears previews before checking a later step.
struct DrawnText {
  std::string text;
  double x, y, size;
  std::uint32_t color;
  int align;
  bool fixed, semibold;
};

class FakeHost : public colorpick::Host {
 public:
  colorpick::Theme theme_value = colorpick::Theme::light();
  std::vector<std::uint32_t> recent, saved, documents, extras, added;
  std::vector<colorpick::Library> libs;
  std::string import_answer;
  bool can_add = true;
  int libraries_calls = 0, import_calls = 0, place_calls = 0, begin_calls = 0, end_calls = 0;
  std::vector<DrawnText> drawn;

  colorpick::Theme theme() override { return theme_value; }
  std::string translate(const std::string& english) override { return english; }
  void draw_text(gfx::Canvas&, const std::string& text, double x, double y, double size, double, std::uint32_t color,
                 int align, bool fixed, bool semibold) override {
    drawn.push_back(DrawnText{text, x, y, size, color, align, fixed, semibold});
  }
  double measure_text(const std::string& text, double size, bool, bool) override {
    // Counts UTF-16 units, not bytes: an accented letter is one unit, a character beyond the BMP
    // two. Twelve ASCII characters at size 12 measure 0.55 * 12 * 12 = 79.2, a term the hit tests
    // use in their coordinates.
    return 0.55 * size * double(velo::utf8_decode_to_utf16(text).size());
  }
  std::vector<std::uint32_t> document_colors() override { return documents; }
  std::vector<std::uint32_t> extra_colors() override { return extras; }
  bool can_add_swatch() override { return can_add; }
  void add_swatch(const std::vector<std::uint32_t>& colors) override { added = colors; }
  std::vector<colorpick::Library> libraries() override {
    ++libraries_calls;
    return libs;
  }
  std::string choose_ase_file(velowinui::Surface&) override {
    ++import_calls;
    return import_answer;
  }
  std::vector<std::uint32_t> load_recent_colors() override { return recent; }
  void save_recent_colors(const std::vector<std::uint32_t>& colors) override {
    saved = colors;
    // A later load returns what was last saved, as a real store would.
    recent = colors;
  }
  void place_window(velowinui::Surface&) override { ++place_calls; }
  void begin_modal(velowinui::Surface&) override { ++begin_calls; }
  void end_modal(velowinui::Surface&) override { ++end_calls; }

  bool drew(const std::string& text) const {
    for (const DrawnText& d : drawn)
      if (d.text == text) return true;
    return false;
  }
};

// Callbacks that record what the dialog announces.
struct Recorder {
  std::vector<std::pair<std::uint32_t, colorpick::Phase>> previews;
  int accepts = 0, cancels = 0, repaints = 0, model = -1;
  colorpick::DialogCallbacks callbacks;
  Recorder() {
    // The lambdas hold this Recorder's address, so it must stay where it was built.
    callbacks.preview = [this](std::uint32_t argb, colorpick::Phase p) { previews.emplace_back(argb, p); };
    callbacks.accept = [this] { ++accepts; };
    callbacks.cancel = [this] { ++cancels; };
    callbacks.close_with_model = [this](int m) {
      model = m;
      // A model switch also counts as a cancel; model tells the two apart, as it stays -1
      // otherwise.
      ++cancels;
    };
    callbacks.repaint = [this] { ++repaints; };
  }
};

// A picker on a fake host, with what it announced.
struct Picker {
  FakeHost host;
  Recorder rec;
  // Declared last so it is destroyed first: it was given the host and the address of the
  // callbacks.
  std::unique_ptr<colorpick::Dialog> d;
  explicit Picker(const colorpick::DialogRequest& request = colorpick::DialogRequest{},
                  std::vector<std::uint32_t> recent = {}) {
    host.recent = std::move(recent);
    d = std::make_unique<colorpick::Dialog>(host, request, &rec.callbacks);
  }
  // A press and release at one point.
  void click(double x, double y) {
    if (d->on_pointer_down(x, y)) d->on_pointer_up(x, y);
  }
  // Focuses a field and types the characters.
  void type(int field, const std::string& text) {
    d->focus_field(field);
    // One call per byte, so the text must be ASCII.
    for (char ch : text) d->on_char(static_cast<unsigned char>(ch));
  }
  void enter() { d->on_key_down(velowinui::VK_RETURN, false, false); }
};

}  // namespace testpick
