// The navigation and inspection palettes joined to the framework and the shell: their classes in
// place of the bare palettes, their reloads, the pages sidebar's and the thumbnail worker's
// shell hooks, the Organize Pages grid model, and the seams' hooks the shell's command layer has
// not filled. install_palettes calls it once, before the window layer starts.
#pragma once

namespace veloui {

void install_navigation_palettes();

}  // namespace veloui
