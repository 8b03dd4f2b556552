// The file-kind and conversion services the shell's opening and placing roads need, thin over the
// document host's conversions: a file's kind from its first bytes and extension, the conversion
// of a non-PDF file for opening, several images as one document, what a file may be placed as,
// the centred fit, and the failure texts. (The file-exchange folder offers the full services to
// the layers above; these are the shell's own, in their own namespace.)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/host/document_host.h"

namespace veloshell {

// Kinds: 0 PDF, 1 PDF in an "ai" file, 2 raster image, 3 Photoshop, 4 Word package, 5 SVG,
// 6 PostScript, 7 rich text, 8 other content.
struct ImportKind {
  std::int32_t kind = 8;
  std::string extension;
  std::string sniffed_type;
  std::string type_name;
  bool extension_differs = false;
  bool sniffed = false;
};

std::string sniff_file_type(const std::string& head);
std::string normalize_type_name(const std::string& name);
std::int32_t file_kind_of(const std::string& type_name);
ImportKind classify_import_file(const std::string& path, const std::string& head);
// "“name” reason".
std::string format_open_error(const std::string& path, const std::string& reason);
// The file name without its extension (cut at the last '.', unless that is the first character).
std::string name_without_extension(const std::string& file_name);

struct ImportResult {
  std::int32_t status = 2;  // 0 open as a PDF, 1 converted, 2 failed
  std::int32_t kind = 8;
  std::string pdf_bytes;
  std::string display_name;
  std::string error_title;
  std::string error_text;
  bool show_notice = false;
  std::string notice_title;
  std::string notice_text;
  std::vector<std::string> approximations;
};
ImportResult import_file_as_pdf(veloui::DocumentHost& host, const std::string& path, const std::string& bytes,
                                bool* word_notice_given);

struct ImportBatch {
  std::int32_t page_count = 0;
  std::int32_t image_count = 0;
  std::string pdf_bytes;
  std::string name;
  std::vector<std::string> skipped;
  std::string error_title;
  std::string error_text;
};
ImportBatch build_import_batch(const std::vector<std::string>& paths, const std::vector<std::string>& contents);

// What a file may be placed as: 0 raster image, 1 PDF graphic, 2 refused (with a message).
struct GraphicSource {
  std::int32_t kind = 2;
  std::string bytes;
  std::string extension;
  std::string message;
};
GraphicSource classify_graphic_source(veloui::DocumentHost& host, const std::string& path, const std::string& bytes);

// Scale = min(area_w / w, area_h / h, 1), centred; false when a size is not positive.
bool fit_centered(double area_w, double area_h, double w, double h, double* x, double* y, double* out_w,
                  double* out_h);

// Natural order of file names: runs of digits compare by their value ("2" before "10").
bool natural_less(const std::string& a, const std::string& b);

}  // namespace veloshell
