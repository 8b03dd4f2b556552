// Placing a raster image on a page: a PNG or JPEG file becomes a new image XObject drawn by a
// new content object that fills a destination rectangle, shown upright (the page's rotation and
// the file's EXIF orientation undone) and unaffected by the ambient alpha, blend and soft mask.
// JPEG files ride DCTDecode byte for byte; PNG files are decoded (image_intake.h) and stored as
// 8-bit grey or RGB under FlateDecode with their alpha as a soft mask. One undo step, "Place
// Image".
#pragma once

#include <cstdint>
#include <string>

#include <qpdf/QPDFObjectHandle.hh>

#include "edit/objects/wb_result.h"
#include "pdf/model/doc.h"

namespace pdfw {

struct InsertImageSpec {
  std::string bytes;  // the whole PNG or JPEG file
  double x = 0, y = 0;  // lower-left corner in the page's default user space
  double w = 0, h = 0;
  std::string after_oid;  // the content object the image is drawn after; empty: after everything
};

// On success new_oid names the new image object.
WbResult insert_image_object(pdfm::Doc& doc, int page, const InsertImageSpec& spec);

// A new image stream in the document's in-memory object layer (not its file's): `data` already
// encoded under `filter`, with /Width, /Height, /ColorSpace and /BitsPerComponent 8. Exceptions
// of the object layer pass through.
QPDFObjectHandle make_image_xobject(pdfm::Doc& doc, const std::string& data, const std::string& filter, int32_t width,
                                    int32_t height, const std::string& colour_space);

}  // namespace pdfw
