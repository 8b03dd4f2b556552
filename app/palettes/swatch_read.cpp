#include "app/palettes/swatch_read.h"

#include <algorithm>

#include "host/document_host.h"

namespace veloui {

DocumentSwatchList read_document_swatches(DocumentHost& host) {
  DocumentSwatchList out;
  std::string space = host.document_color_model();
  const bool model_pending = host.document_color_model_pending();
  const std::string inks = host.document_inks_json();
  const bool inks_pending = host.document_inks_pending();
  out.pending = model_pending || inks_pending;
  // The defaults without the document's space, or without its inks, would be a list that is not
  // the document's: none is made until both have landed once.
  out.reading = out.pending && host.document_colors_unread();
  if (out.reading) return out;
  out.doc_space = std::move(space);
  out.swatches = document_swatches(inks, out.doc_space);
  return out;
}

std::vector<std::uint32_t> swatch_colors(const std::vector<Swatch>& swatches) {
  std::vector<std::uint32_t> out;
  for (const Swatch& s : swatches) {
    if (s.kind == 0 || s.kind == 3) continue;
    const std::uint32_t argb = hex_to_argb(s.hex);
    if (std::find(out.begin(), out.end(), argb) == out.end()) out.push_back(argb);
  }
  return out;
}

}  // namespace veloui
