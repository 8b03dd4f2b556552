// Placing a vector graphic on a page: the first page of another PDF file becomes a new form
// XObject (its content, its resources with every object they reach, its transparency group) and
// a new content object draws it filling a destination rectangle. The placed page shows as on its
// own page (its crop box, turned by its /Rotate), upright on the page as that page is shown, and
// under the default graphics state whatever state is in force where it is drawn. One undo step,
// "Place Graphic". Page marks (stamps) place their graphics through this too.
#pragma once

#include <cstddef>
#include <string>

#include <qpdf/QPDFObjectHandle.hh>

#include "edit/objects/wb_result.h"
#include "pdf/model/doc.h"

namespace pdfw {

// Objects copied with one placed page besides its form.
inline constexpr size_t kMaxPlacedObjects = 4096;

struct InsertVectorSpec {
  std::string bytes;  // the whole PDF file whose first page is placed
  double x = 0, y = 0;  // lower-left corner in the page's default user space
  double w = 0, h = 0;
  std::string after_oid;  // the content object the graphic is drawn after; empty: after everything
  bool at_start = false;  // before all content (underneath it); not with an after_oid
};

// On success new_oid names the new form object.
WbResult insert_vector_object(pdfm::Doc& doc, int page, const InsertVectorSpec& spec);

// Whether `value` is an indirect reference or a direct dictionary or array holding one at any
// depth (nesting past the written-text limit counts as holding one).
bool contains_indirect(QPDFObjectHandle value);

}  // namespace pdfw
