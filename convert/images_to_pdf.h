// Images, Photoshop files and SVG drawings turned into PDF bytes, which the caller then opens
// like any PDF. An SVG drawing is exported as it is (svg_export.h); images are laid out as one
// SVG drawing, one page per image page, stacked top to bottom 16 points apart, each embedded as
// a data: URI, and cut into pages of exactly their own size.
//
// Conversions never throw; a failure is an empty result with one English sentence in `*err`
// (the sentence of the step that failed when it has one).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/image_import.h"
#include "convert/svg_export.h"

namespace velo {

// One input of images_to_pdf.
struct ImportFile {
  std::string bytes;
  std::string kind;  // lower-case extension without its dot ("png", "jpg", "tif", "psd", "svg" ...)
  std::string name;  // how the file is named in the skip list
};

// What a conversion made.
struct ConvertInfo {
  std::int32_t page_count = 0;
  std::int32_t pixel_width = 0;   // of the first image frame; 0 for a drawing
  std::int32_t pixel_height = 0;
  double dpi_x = 72;              // of that frame; 72 for a drawing
  double dpi_y = 72;
  double page_width = 0;          // of the first page, in points
  double page_height = 0;
};

// The kind of a file for these conversions: from its first bytes when they are an image, a
// Photoshop file or SVG markup, else the lower-cased extension of `file_name` (empty when it
// has none).
std::string import_kind(const std::string& bytes, const std::string& file_name);

// One file. A drawing (kind "svg") reads image files only inside `base_folder` (a caller that
// opened an SVG file passes that file's folder); empty, the default, reads only data: URIs.
std::string convert_to_pdf(const std::string& bytes, const std::string& kind, ConvertInfo* info = nullptr,
                           std::string* err = nullptr, const std::string& base_folder = std::string());

// Several image files as one PDF, pages in order. A file that fails leaves no page behind and
// its name goes to `*skipped`; `*err` keeps the sentence of the last file that failed.
std::string images_to_pdf(const std::vector<ImportFile>& files, std::vector<std::string>* skipped = nullptr,
                          ConvertInfo* info = nullptr, std::string* err = nullptr);

// -- The steps, shared with other imports that lay pages out as one drawing.

// Appends the pages of one image file at `top` to `body` and `pages`. On success `*bottom` is
// the last page's bottom edge and `*frames` (when given) the file's frame list. A failure may
// leave pages of this file behind (the caller cuts them away).
bool append_image_pages(const std::string& bytes, const std::string& kind, double top, std::string& body,
                        std::vector<svgexport::ExportPage>& pages, double* bottom,
                        std::vector<ImageFrameInfo>* frames, std::string* err);

// `body` wrapped as one SVG document as large as the pages reach, exported page by page.
std::string wrap_pages_as_pdf(const std::string& body, const std::vector<svgexport::ExportPage>& pages,
                              std::string* err);

// One line: " <image x=.. y=.. width=.. height=.. preserveAspectRatio="none" xlink:href=../>\n".
std::string svg_image_element(const std::string& href, double x, double y, double width, double height);

// A coordinate: a whole number below 1e9 in magnitude as an integer, anything else with four
// decimals (locale-free).
std::string svg_number(double value);

}  // namespace velo
