// The conversions the shell runs before it opens or inserts a file that is not a PDF: images
// and drawings to PDF, Photoshop files to PNG and Word packages to PDF. They answer bytes and a
// report and never touch the host's document.
#include <utility>

#include "host/velo_document_host.h"
#include "convert/docx-import/docx_import.h"
#include "convert/images_to_pdf.h"
#include "convert/psd.h"
#include "foundation/translations.h"

namespace veloui {

ConvertResult VeloDocumentHost::convert_to_pdf(const std::string& bytes, const std::string& kind) {
  ConvertResult out;
  velo::ConvertInfo info;
  std::string error;
  std::string pdf = velo::convert_to_pdf(bytes, kind, &info, &error);
  if (pdf.empty()) {
    out.error = error.empty() ? tr("It could not be converted to a PDF document. The file on disk was left untouched.")
                              : error;
    return out;
  }
  out.ok = true;
  out.pdf = std::move(pdf);
  // Only the drawing path reports its page; an image's caller reads the page from the PDF.
  if (kind == "svg") {
    out.page_count = info.page_count;
    out.converted = info.pixel_width;
    out.converted_bytes = info.pixel_height;
    out.resolution_x = info.dpi_x;
    out.resolution_y = info.dpi_y;
    out.page_width = info.page_width;
    out.page_height = info.page_height;
  }
  return out;
}

std::string VeloDocumentHost::psd_to_png(const std::string& bytes, std::string* error) {
  std::string why;
  std::string png = velo::psd_to_png(bytes, &why);
  if (png.empty() && error) *error = why;
  return png;
}

DocumentHost::ImportOutcome VeloDocumentHost::import_docx(const std::string& bytes) {
  ImportOutcome out;
  velo::DocxImportReport report;
  std::string pdf = velo::docx_to_pdf(bytes, &report);
  out.ok = report.ok && !pdf.empty();
  if (!out.ok) {
    out.error = report.error.empty() ? tr("The document could not be laid out as PDF pages.") : report.error;
    return out;
  }
  out.pdf = std::move(pdf);
  out.pages = report.pages;
  out.paragraphs = report.paragraphs;
  out.runs = report.runs;
  out.text_bytes = report.text_bytes;
  out.page_width = report.page_width;
  out.page_height = report.page_height;
  out.approximations = report.approximations;
  return out;
}

}  // namespace veloui
