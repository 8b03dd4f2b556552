// The commands built into velotool-window (they link the window's libraries) and the usage line
// each shows in both tools' help.
#pragma once

namespace velotool {

inline constexpr const char* kColourUsage =
    "colour SCRIPT.json   convert {\"colors\":[{rgb|hsv|hsl|lab|lch|cmyk:[..]}|{hex:TEXT}]} by the picker's models";
inline constexpr const char* kSwatchesUsage =
    "swatches parse FILE.ase | import FILE.ase | list   the picker's swatch libraries (spotlibs.json)";
inline constexpr const char* kFontCatalogueUsage =
    "font-catalogue [FAMILY...] [--all]: installed families, faces, axes, matches";

}  // namespace velotool
