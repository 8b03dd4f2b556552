// Adding a new text object to a page: one line of text in a page font (or a standard face minted
// for it), at a baseline origin in the page's default user space, upright as the page is shown
// (its /Rotate undone), in a device colour, at full opacity whatever the ambient state. One
// journal step "Insert Text".
#pragma once

#include <array>
#include <string>

#include "edit/objects/wb_result.h"
#include "pdf/colour/converter.h"
#include "pdf/model/doc.h"

namespace pdfw {

struct InsertTextSpec {
  std::string text;   // UTF-8
  std::string font;   // a page font resource name with its slash; empty to choose one
  double size = 12.0;
  colr::ColorSpec color;        // DeviceGray, DeviceRGB or DeviceCMYK
  std::array<double, 2> origin{};  // baseline origin in default user space
  std::string anchor;  // object after which to insert; empty for the end of the content
};

// On success new_oid names the new Text object, font_name its font and minted says whether a
// font was minted for it.
WbResult insert_text_object(pdfm::Doc& doc, int page, const InsertTextSpec& spec);

}  // namespace pdfw
