// The palettes joined to the shell: the shell's hooks for the palettes (reload, repaint, owner
// moves and changes, DPI, the feedback palette), the window-ready step that makes every palette
// and its window, the exit step that destroys them, the modal-dialog and theme listeners of the
// window layer, and the reset question. The program entry calls install_palettes once, before
// the window layer starts.
#pragma once

#include <functional>
#include <string>

namespace veloui {

void install_palettes();

// The question before a palette's placement is forgotten, asked over the current window; the
// reset runs only on "Reset", and the menus are refreshed after either answer.
void ask_before_palette_reset(const std::string& title, std::function<void()> reset);

// The window-ready step's order among the layers' steps: after the shell's seams, before its
// menus.
inline constexpr int kPalettesReadyOrder = 20;

}  // namespace veloui
