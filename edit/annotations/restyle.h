// Restyling drawn markup (square, circle, line, ink) and recolouring text markup (highlight,
// strike-out, underline). A session annotation has its dictionary and appearance re-authored in
// place; a stored one gets an object override naming a newly minted appearance, keeping its
// object number. Each success is one journal step; a refusal changes nothing.
#pragma once

#include <string>
#include <vector>

#include "edit/annotations/annot_read.h"

namespace pdfm {

class Doc;

// The changes asked for; a part whose flag is clear keeps the annotation's current value.
struct MarkupRestyle {
  bool set_stroke = false;
  Rgb stroke{};
  bool set_interior = false;
  bool clear_interior = false;  // with set_interior: no fill
  Rgb interior{};
  bool set_width = false;
  double width = 1;
  bool set_opacity = false;
  double opacity = 1;
  bool set_dash = false;
  std::vector<double> dash;  // empty: solid
};

bool restyle_markup(Doc& doc, int page, const MarkupRow& row, const MarkupRestyle& restyle, std::string* error);
bool recolour_text_markup(Doc& doc, int page, const TextMarkupRow& row, double r, double g, double b,
                          std::string* error);

}  // namespace pdfm
