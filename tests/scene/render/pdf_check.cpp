/*
 * Draws an SVG once to a raster surface and once to a PDF page, has outside tools turn the page
 * back into pixels, and compares the two. check_pdf_output must run first: it leaves c.pdf in the
 * folder and the raster, already on white, in its result, and compare_with_mutool reads both. A
 * step that fails returns early with drawn still false and a comparison that does not match.
 */
#include "pdf_check.h"

#include <qpdf/QPDFJob.hh>
#include <qpdf/QPDFLogger.hh>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>

#include "common/shell.h"
#include "platform/gfx/limits.h"
#include "process_run.h"
#include "scene/render/document_pdf.h"

namespace scenetest {

namespace {

// A binary PPM (P6, maximum 255) as opaque RGBA; false for anything else.
bool decode_ppm_bytes(const std::string& bytes, Rgba& out) {
  // Smallest case: "P6\n2 1\n255\n" is 11 bytes of header, then 2 * 1 * 3 = 6 sample bytes, so 17
  // in all.
  size_t at = 0;
  int fields[3] = {0, 0, 0};
  if (bytes.compare(0, 2, "P6") != 0) return false;
  at = 2;
  for (int& f : fields) {
    while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\n' || bytes[at] == '\r' || bytes[at] == '\t')) ++at;
    // At most six digits are taken per field, which keeps f far inside int. A field with no digit,
    // such as a "#" comment line, is refused.
    const size_t start = at;
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && at - start < 6) f = f * 10 + (bytes[at++] - '0');
    if (at == start) return false;
  }
  ++at;  // the one white-space byte before the samples
  if (fields[2] != 255 || fields[0] <= 0 || fields[1] <= 0) return false;
  const size_t n = size_t(fields[0]) * size_t(fields[1]);
  // Checked before out is touched, so a cut-off file leaves it as it was; extra bytes at the end
  // are accepted.
  if (bytes.size() < at + n * 3) return false;
  out.width = fields[0];
  out.height = fields[1];
  out.px.resize(n * 4);
  for (size_t i = 0; i < n; ++i) {
    for (int k = 0; k < 3; ++k) out.px[i * 4 + k] = uint8_t(bytes[at + i * 3 + k]);
    out.px[i * 4 + 3] = 255;
  }
  return true;
}

}  // namespace

// The job gets a logger of its own with its info, warning and error output discarded, so only the
// exit code tells the result. qpdf exits with 3 for warnings alone, which callers testing for 0
// count as a failure too.
int qpdf_check_exit_code(const std::string& file) {
  try {
    QPDFJob job;
    auto log = QPDFLogger::create();
    log->setInfo(log->discard());
    log->setWarn(log->discard());
    log->setError(log->discard());
    job.setLogger(log);
    const char* argv[] = {"qpdf", "--check", file.c_str(), nullptr};
    job.initializeFromArgv(argv);
    job.run();
    return job.getExitCode();
  } catch (const std::exception&) {
    return 2;
  }
}

PdfCheck check_pdf_output(const std::string& svg_path, int width, const std::string& dir, int threshold) {
  PdfCheck out;
  std::string text;
  if (!testshell::read_file(svg_path, &text)) return out;
  const svgscene::ParseResult parsed = svgscene::parse(text);
  const svgscene::Node* svg = svgscene::findSvgRoot(parsed.root);
  svgscene::DocumentView view;
  if (!svg || !svgscene::document_view(*svg, 1, width, gfx::limits::kMaxSurfaceSide, view)) return out;
  auto surface = gfx::RasterSurface::make(view.width, view.height);
  if (!surface) return out;
  const std::string base = std::filesystem::path(svg_path).parent_path().string();
  svgscene::SceneRenderer renderer(parsed.root);
  renderer.base_dir = base;
  renderer.pixel_size = view.pixel_size;
  surface->canvas().set_matrix(view.matrix);
  renderer.draw(&surface->canvas(), view.area);
  Rgba ours = from_surface(*surface);

  const std::string pdf = dir + "/c.pdf";
  std::string bytes;
  if (!svgscene::document_pdf(parsed.root, *svg, base, view.pixel_size * view.scale, &bytes, nullptr)) return out;
  {
    // The inner block closes the file before qpdf and pdftoppm open it; the flush brings a failed
    // write to light here.
    std::ofstream f(pdf, std::ios::binary | std::ios::trunc);
    f << bytes;
    if (!f.flush()) return out;
  }
  // A failed check does not stop the run: the page is still drawn and compared.
  out.qpdf_ok = qpdf_check_exit_code(pdf) == 0;
  // pdftoppm's own format: the page's pixels on standard output, with no compression to undo.
  const ToolRun r = run({"pdftoppm", "-singlefile", "-scale-to-x", std::to_string(view.width), "-scale-to-y",
                         std::to_string(view.height), pdf},
                        false);
  Rgba theirs;
  if (r.exit_code != 0 || !decode_ppm_bytes(r.out, theirs)) return out;
  // The PPM has no alpha, so the raster is put on white before comparing. Colours are
  // premultiplied, hence only the white share is added: 64 at alpha 128 becomes 64 + 127 = 191.
  for (size_t i = 0; i + 3 < ours.px.size(); i += 4) {
    const int a = ours.px[i + 3];
    for (int k = 0; k < 3; ++k) ours.px[i + k] = uint8_t(ours.px[i + k] + (255 - a));
    ours.px[i + 3] = 255;
  }
  // Has to come before the moves below, which empty both images.
  out.comparison = compare(ours, theirs, threshold);
  out.ours = std::move(ours);
  out.theirs = std::move(theirs);
  out.drawn = true;
  return out;
}

// Uses compare's default threshold, whatever check_pdf_output was given.
Comparison compare_with_mutool(const PdfCheck& c, const std::string& dir) {
  const std::string out = dir + "/m.png";
  Rgba theirs;
  std::string bytes;
  // The order matters: mutool runs only when a page was drawn, and its PNG is read only after it
  // exits with 0.
  if (!c.drawn || run({"mutool", "draw", "-q", "-F", "png", "-o", out, "-w", std::to_string(c.ours.width), "-h",
                       std::to_string(c.ours.height), dir + "/c.pdf"}, false)
                          .exit_code != 0 ||
      !testshell::read_file(out, &bytes) || !decode_image(bytes, theirs))
    return Comparison{};
  return compare(c.ours, theirs);
}

}  // namespace scenetest
