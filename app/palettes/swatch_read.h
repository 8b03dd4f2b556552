// The open document's swatch list as its host can give it now, for the swatches palette and the
// colour picker's document colours. A window's host reads the colour model and the ink census on
// workers and serves the last ones landed meanwhile; until this document's first ones have
// landed there is no list that is the document's, only the news that it is being read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/palettes/swatch_model.h"

namespace veloui {

class DocumentHost;

struct DocumentSwatchList {
  std::vector<Swatch> swatches;  // empty while `reading`
  std::string doc_space;         // "" while `reading`
  // An answer was of an earlier state (or none): the host tells the window when this one lands.
  bool pending = false;
  // None of this document's colour model and census has landed yet.
  bool reading = false;
};

// The window's thread; the host has a document.
DocumentSwatchList read_document_swatches(DocumentHost& host);

// The distinct full-strength colours (opaque ARGB) of the list's colour swatches (the defaults
// of the document's space, then its inks), in list order.
std::vector<std::uint32_t> swatch_colors(const std::vector<Swatch>& swatches);

}  // namespace veloui
