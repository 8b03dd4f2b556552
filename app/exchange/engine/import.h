// Opening other files as PDF: a file's kind from its first bytes and its name, Word packages,
// images, Photoshop files and SVG drawings converted through the document host, several images
// as one document, a graphic prepared for placing, and the sentences that say why a file cannot
// be opened. Nothing here reads files: the callers hand the bytes in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/dialogs/file_dialog.h"

namespace veloui {

class DocumentHost;

enum ImportKind : std::int32_t {
  kImportPdf = 0,
  kImportIllustrator = 1,
  kImportRaster = 2,
  kImportPhotoshop = 3,
  kImportWord = 4,
  kImportSvg = 5,
  kImportPostScript = 6,
  kImportRichText = 7,
  kImportUnsupported = 8,
};

struct ImportProbe {
  ImportKind kind = kImportUnsupported;
  std::string extension;
  std::string sniffed;
  std::string kind_text;
};

struct ImportResult {
  std::int32_t status = 2;  // 0 a PDF (open it as such), 1 converted, 2 refused
  std::string pdf_bytes;
  std::string name;
  std::string title;  // "Could not open this file" (translated)
  std::string message;
  bool show_notice = false;
  std::string notice_title;
  std::string notice_message;
  std::vector<std::string> approximations;
  ImportResult();
};

struct ImportBatch {
  std::int32_t page_count = 0;
  std::string pdf_bytes;
  std::string name;
  std::vector<std::string> failed;
  std::string title;
  std::string message;
  ImportBatch();
};

struct PlaceSource {
  std::int32_t status = 2;  // 0 raster image bytes, 1 PDF bytes, 2 refused
  std::string bytes;
  std::string kind_text;
  std::string message;
};

// The lower-case extension of the file name (after its last "."), empty without one. (The
// signature sheets' file_extension_lower reads the last "." of the whole path instead.)
std::string file_name_extension_lower(const std::string& path);
ImportKind import_kind_of(const std::string& kind_text);
bool head_contains(const std::string& bytes, const std::string& text);
std::string sniff_file_kind(const std::string& bytes);
ImportProbe classify_import_file(const std::string& path, const std::string& bytes);
// A sentence about a file: the translated format with the file's name for its first blank (the
// format quotes it as its language does) and `more` for the blanks after it.
std::string file_message(const std::string& path, const std::string& format, const std::vector<std::string>& more = {});
// A file's name quoted, then a reason that is a sentence of its own ("“a.pdf”: ...").
std::string quoted_file_message(const std::string& path, const std::string& text);

// One file whose whole content is `bytes`. With `notice_shown`, the Word notice is prepared only
// while it is false, and preparing it sets it.
ImportResult import_file_as_pdf(DocumentHost& host, const std::string& path, const std::string& bytes,
                                bool* notice_shown);
ImportBatch import_images_as_pdf(const std::vector<std::string>& paths, const std::vector<std::string>& contents);
std::string unconverted_files_report(const std::vector<std::string>& paths);
PlaceSource prepare_graphic_for_placing(DocumentHost& host, const std::string& path, const std::string& bytes);
// Also the classification of a graphic's source by its content and name.
inline ImportProbe classify_graphic_source(const std::string& path, const std::string& bytes) {
  return classify_import_file(path, bytes);
}
bool fit_into_box(double box_width, double box_height, double width, double height, double* x, double* y,
                  double* fitted_width, double* fitted_height);

// An open-error sentence for a file: the file name in curly quotation marks and the reason.
inline std::string format_open_error(const std::string& path, const std::string& reason) {
  return quoted_file_message(path, reason);
}

// -- File dialog filters and Save As choices


const std::vector<std::string>& pdf_extensions();
const std::vector<std::string>& raster_image_extensions();
std::vector<std::string> concat_extensions(const std::vector<const std::vector<std::string>*>& lists,
                                           const std::vector<const char*>& more);
std::vector<FileDialogFilter> open_dialog_filters();
std::vector<FileDialogFilter> pdf_dialog_filters();
std::vector<FileDialogFilter> graphic_dialog_filters();
std::string suggested_pdf_name(const std::string& document_path, const std::string& display_name);
std::string folder_of(const std::string& path);

struct SaveCompressionChoice {
  std::int32_t mode = 0;  // 0 no recompression, 1 reduce file size, 2 maximum quality (lossless)
  double dpi = 150;
  double quality = 0.75;
  bool keeps_images() const { return mode == 0; }
};

std::vector<std::string> compression_mode_labels();
std::vector<std::string> quality_labels();
std::vector<std::string> dpi_labels();
int nearest_quality_index(double quality);
int nearest_dpi_index(double dpi);
SaveCompressionChoice make_compression_choice(int mode, int quality_index, int dpi_index);

// -- Wheel steps

struct WheelAction {
  bool zoom = false;
  double zoom_factor = 1.0;
  double dx = 0.0;
  double dy = 0.0;
};

inline constexpr std::uint32_t kMkShift = 4, kMkControl = 8;
std::uint32_t wheel_mode(std::uint32_t key_flags, bool force_zoom);
WheelAction wheel_action(double delta, bool horizontal_wheel, std::uint32_t mode, std::int32_t lines_per_notch);

}  // namespace veloui
