// PDF output of the scene renderer against its raster rendering: the page is checked by qpdf and
// drawn back by pdftoppm at the raster's size, and compared with the raster composited on white
// (as paper is). Both drawings are made in this process, as velotool scene-render makes them.
#pragma once

#include <string>

#include "scene/render/image_compare.h"

namespace scenetest {

struct PdfCheck {
  bool drawn = false;    // the renderer, pdftoppm and the decoders all did their part
  bool qpdf_ok = false;  // qpdf --check passed
  Comparison comparison;
  Rgba ours, theirs;     // the raster on white and the page drawn back
};

// Draws `svg` `width` pixels wide and as a PDF page, left in DIR/c.pdf (image files are read in
// the document's folder); `threshold` is the comparison's (see compare).
PdfCheck check_pdf_output(const std::string& svg, int width, const std::string& dir, int threshold = 32);

// The page of DIR/c.pdf (left by check_pdf_output) drawn by mutool at the raster's size and
// compared with it: a second referee where pdftoppm is known to draw otherwise. Not drawn: size
// differs.
Comparison compare_with_mutool(const PdfCheck& c, const std::string& dir);

// What `qpdf --check FILE` exits with, run by the qpdf library in this process (the qpdf program
// is a thin front end of the same job); 2 when it throws.
int qpdf_check_exit_code(const std::string& file);

}  // namespace scenetest
