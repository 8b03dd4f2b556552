// Ink records of a document: every colorant met, the spot inks of the separation preview and
// the separations it offers. Made by document_inks (inks.h).
#pragma once

#include <cstdint>
#include <string>

#include <qpdf/QPDFObjGen.hh>

#include "pdf/colour/converter.h"

namespace pdfm {

// One colorant of a Separation or DeviceN space of the document.
struct DocInk {
  std::string name;       // without the slash; #xx escapes kept as written
  QPDFObjGen source;      // the colour-space array where first met; 0 0 when direct or minted
  bool device_n = false;  // met in a DeviceN space (else Separation)
  bool minted = false;    // also named by a colour space the editor created
  bool process = false;   // exactly Cyan, Magenta, Yellow or Black
  std::int32_t function_type = -1;  // of the tint transform; -1 when unreadable
  colr::ColorSpec alternate;        // the ink at full tint in the alternate space
  colr::TintFn tint;                // tint (1 input) to the alternate's components; may be empty
};

// A non-process ink as the separation preview uses it.
struct SpotInk {
  std::string name;
  colr::ColorSpec alternate;
  colr::TintFn tint;
};

// A separation offered by the preview: 0..3 the process plates, 4 + i the i-th spot ink.
struct SeparationEntry {
  std::int32_t index = 0;
  std::string name;
  bool spot = false;
};

}  // namespace pdfm
