// The working host's conversions between the document's annotation, link and form records and
// the host's own, shared by the host and its tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/document_host.h"
#include "document/annotations.h"
#include "document/document_forms.h"

namespace veloui {

// The link request of a link spec: looks and destination always, the position and zoom only
// when given, the address only when not empty.
velo::LinkRequest make_link_edit(const DocumentHost::LinkSpec& spec);
// The rows of a page's links text (`page` from 0, the default destination its number); a text
// that is not a JSON array gives none, elements that are not objects are skipped.
std::vector<DocumentHost::LinkRow> link_rows(const std::string& links_json, int page);
// The selection's paint from its fill and stroke texts (hexadecimal colours) and opacity.
DocumentHost::PaintState paint_state(const std::optional<std::string>& fill, const std::optional<std::string>& stroke,
                                     std::optional<double> opacity);

// A found field's record; the empty record (found 0, maximum length -1) for one not found.
DocumentHost::FormFieldInfo to_form_field_info(const velo::FormFieldInfo& field);
// The document's description of the field a host record names.
velo::FormFieldInfo to_document_field(const DocumentHost::FormFieldInfo& info);
// A spot's record, without the tooltip.
DocumentHost::FillSpot to_fill_spot(const velo::SigSpot& spot);
// The outcome of a form fill: true as it came, else false with the error's text (or the
// fallback sentence when it has none) in *err.
bool form_fill_outcome(bool ok, const velo::Error& error, std::string* err);

}  // namespace veloui
