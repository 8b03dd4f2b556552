// The canvas's side of the input-method protocol: the layer above installs one client, and every
// canvas answers the input method from it. While `enabled` answers true the canvas takes input
// methods (compose sequences, preedit and commit); otherwise it takes plain keys only.
//
// Offsets are UTF-16 code units into the text being edited; the caret rectangle is in DIPs of
// the canvas.
//
// Qt-free. User-interface thread only.
#pragma once

#include <functional>
#include <string>

namespace velowinui {

struct ImeClient {
  std::function<bool()> enabled;
  std::function<std::u16string()> text;
  std::function<void(int* start, int* end)> selection;
  std::function<bool(double* x, double* y, double* width, double* height)> caret;
  // A composition opened (a preedit string appeared) or closed.
  std::function<void(bool open)> composing;
  // While true, characters of key presses are not passed to the canvas.
  std::function<bool()> is_composing;
  // Committed text replacing [start, end); false when nothing takes it.
  std::function<bool(int start, int end, const std::u16string& text)> commit;
  std::function<bool(int start, int end)> select;
  // The canvas lost the keyboard focus.
  std::function<void()> focus_out;
};

// Installs the client for every canvas, present and future; an empty record removes it.
void set_ime_client(ImeClient client);
bool ime_client_installed();
// Tells the input method that the canvas's state (enabled, text, caret) changed.
void ime_update();
// Whether the current window's canvas has the keyboard focus.
bool canvas_has_focus();

}  // namespace velowinui

namespace velowinui {
// The input method's language as a BCP 47 tag ("it-IT"); empty when unknown.
std::string input_method_language();
}  // namespace velowinui
