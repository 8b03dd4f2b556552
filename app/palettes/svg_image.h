// SVG artwork as pictures, and the program's assets folder.
//
// render_svg_to_image draws an SVG text with the program's own SVG parser and scene renderer
// (the engine that draws document pages) into a picture of a given pixel size: the root's
// viewBox fitted whole, centred, its aspect kept, nothing outside it shown. The splash screen's
// slides and the feedback palette's thumbnails of SVG attachments use it.
//
// render_svg_to_image may run on any thread; assets_dir is a one-time lookup, safe from any
// thread.
#pragma once

#include <string>

#include "platform/gfx/image.h"

namespace veloui {

// False (out untouched) for an empty text, a size that is not positive, a document without an
// svg element, a viewBox that is missing or not four numbers (spaces and commas separate them)
// with a positive width and height, or a picture that cannot be allocated.
bool render_svg_to_image(const std::string& svg, int width, int height, gfx::ImagePtr* out);

// The assets folder, found on first call and kept; empty when none qualifies (a folder
// qualifies when it holds a "toolbox" folder): VELO_ASSETS_DIR, else beside the executable
// "assets", "../win/assets", "../../win/assets", "win/assets", as written (not normalised).
const std::string& assets_dir();
std::string find_assets_dir();
// The search beside an executable at that path (its folder: up to the last "/", else ".").
std::string find_assets_dir_beside(const std::string& executable_path);

// The PNG decoder is always there (libpng is linked): nothing to register.
void ensure_png_codec();

}  // namespace veloui
