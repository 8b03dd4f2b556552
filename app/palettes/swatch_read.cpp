#include "app/palettes/swatch_read.h"

#include <algorithm>
#include <cstdint>

#include "host/document_host.h"

namespace veloui {

DocumentSwatchList read_document_swatches(DocumentHost &host) {
  // Whether this host's model and census have landed once: the host gives ""
  // and "[]" both for none yet and for a landed answer that says so, so a
  // landing is remembered when seen.
  struct Landed {
    std::uint64_t host = 0;
    bool model = false, inks = false;
  };
  static Landed landed;
  if (landed.host != host.host_serial())
    landed = Landed{host.host_serial()};
  DocumentSwatchList out;
  const std::string space = host.document_color_model();
  const bool model_pending = host.document_color_model_pending();
  const std::string inks = host.document_inks_json();
  const bool inks_pending = host.document_inks_pending();
  landed.model = landed.model || !model_pending || !space.empty();
  landed.inks = landed.inks || !inks_pending || inks != "[]";
  out.pending = model_pending || inks_pending;
  out.reading = !landed.model || !landed.inks;
  if (out.reading)
    return out;
  out.doc_space = space;
  out.swatches = document_swatches(inks, space);
  return out;
}

std::vector<std::uint32_t>
spot_swatch_colors(const std::vector<Swatch> &swatches) {
  std::vector<std::uint32_t> out;
  for (const Swatch &s : swatches) {
    if (!s.spot)
      continue;
    const std::uint32_t argb = hex_to_argb(s.hex);
    if (std::find(out.begin(), out.end(), argb) == out.end())
      out.push_back(argb);
  }
  return out;
}

} // namespace veloui
