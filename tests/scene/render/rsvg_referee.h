// rsvg-convert's renderings without a process per picture: librsvg, the library of the same
// release that rsvg-convert is built from, loaded into the test program and driven as
// `rsvg-convert -w WIDTH FILE` drives it. The pixels come out as the program's PNG decodes
// (premultiplied again after the PNG's straight alpha), so a comparison sees the same numbers.
#pragma once

#include <string>

#include "scene/render/image_compare.h"

namespace scenetest {

// Whether librsvg could be loaded here.
bool rsvg_available();

// `path` drawn `width` pixels wide, the height following the document's aspect; false when
// librsvg is not there or the document does not load.
bool rsvg_render(const std::string& path, int width, Rgba& out);

// Whether the rsvg-convert program draws `path` `width` pixels wide exactly as `drawn` (what
// rsvg_render made of it): the tests check this on a share of their pictures.
bool same_as_rsvg_convert(const std::string& path, int width, const Rgba& drawn);

// How often the tests ask the program as well: every this many pictures.
inline constexpr int kRsvgConvertEvery = 40;

}  // namespace scenetest
