/*
 * Sets up a single PDF page, draws the scene on it through a SceneRenderer and closes the document
 * into `bytes`.
 */
#include "scene/render/document_pdf.h"

#include "platform/gfx/pdf_document.h"
#include "scene/render/renderer.h"
#include "scene/render/viewport.h"

namespace svgscene {

bool document_pdf(const Node& root, const Node& svg, const std::string& base_dir, double pixel_size,
                  std::string* bytes, std::string* error, bool* healthy) {
  const DocumentSize size = intrinsic_size(svg);
  const Mat3 fit = document_view_matrix(svg, size);
  gfx::PdfDocument doc;
  // Page sizes are in points, 72 an inch against 96 units, hence 0.75: 400 units make 300 points.
  gfx::Canvas* page = doc.begin_page(size.width * 0.75, size.height * 0.75);
  if (!page) {
    if (error) *error = "cannot start a PDF page: " + doc.error();
    return false;
  }
  page->set_matrix(Mat3::scale(0.75, 0.75) * fit);
  SceneRenderer renderer(root);
  renderer.base_dir = base_dir;
  renderer.pdf_output = true;
  renderer.pixel_size = pixel_size;
  // The page rectangle taken back through `fit`, which is treated as scale and translation only.
  const Rect area{(0 - fit.e) / fit.a, (0 - fit.f) / fit.d, (size.width - fit.e) / fit.a, (size.height - fit.f) / fit.d};
  renderer.draw(page, area);
  doc.end_page();
  std::string why;
  if (!doc.close(bytes, &why)) {
    if (error) *error = "cannot make the PDF: " + why;
    return false;
  }
  if (healthy) *healthy = doc.error().empty();
  return true;
}

}  // namespace svgscene
