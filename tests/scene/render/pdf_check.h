// PDF output of velotool scene-render against its PNG: the page is checked by qpdf and drawn back
// by pdftoppm at the PNG's size, and compared with the PNG composited on white (as paper is).
#pragma once

#include <string>

#include "common/shell.h"
#include "foundation/json.h"
#include "process_run.h"
#include "scene/render/image_compare.h"

namespace scenetest {

struct PdfCheck {
  bool drawn = false;    // velotool, pdftoppm and the decoders all did their part
  bool qpdf_ok = false;  // qpdf --check passed
  Comparison comparison;
  Rgba ours, theirs;     // the PNG on white and the page drawn back
};

// The two images compared again with another channel threshold.
inline Comparison compare_with(const PdfCheck& c, int threshold) { return compare(c.ours, c.theirs, threshold); }

// Draws `svg` `width` pixels wide into DIR/c.png and DIR/c.pdf with the velotool at `tool`.
inline PdfCheck check_pdf_output(const std::string& tool, const std::string& svg, int width, const std::string& dir) {
  PdfCheck out;
  const std::string png = dir + "/c.png", pdf = dir + "/c.pdf";
  const ToolRun r = run({tool, "scene-render", svg, "-o", png, "--width", std::to_string(width), "--pdf", pdf});
  if (r.exit_code != 0) return out;
  out.qpdf_ok = run({"qpdf", "--check", pdf}).exit_code == 0;
  velowin::JsonValue v;
  std::string error;
  if (!velowin::json_parse(r.out, &v, &error)) return out;
  const velowin::JsonValue* w = velowin::json_find_member(v, "width");
  const velowin::JsonValue* h = velowin::json_find_member(v, "height");
  if (!w || !h) return out;
  if (run({"pdftoppm", "-png", "-singlefile", "-scale-to-x", std::to_string(int(w->number)), "-scale-to-y",
           std::to_string(int(h->number)), pdf, dir + "/p"})
          .exit_code != 0)
    return out;
  std::string ours_png, theirs_png;
  Rgba ours, theirs;
  if (!testshell::read_file(png, &ours_png) || !testshell::read_file(dir + "/p.png", &theirs_png) ||
      !decode_image(ours_png, ours) || !decode_image(theirs_png, theirs))
    return out;
  for (size_t i = 0; i + 3 < ours.px.size(); i += 4) {
    const int a = ours.px[i + 3];
    for (int k = 0; k < 3; ++k) ours.px[i + k] = uint8_t(ours.px[i + k] + (255 - a));
    ours.px[i + 3] = 255;
  }
  out.comparison = compare(ours, theirs);
  out.ours = std::move(ours);
  out.theirs = std::move(theirs);
  out.drawn = true;
  return out;
}

// The page of DIR/c.pdf (left by check_pdf_output) drawn by mutool at the PNG's size and compared
// with the PNG: a second referee where pdftoppm is known to draw otherwise. Not drawn: size differs.
inline Comparison compare_with_mutool(const PdfCheck& c, const std::string& dir) {
  const std::string out = dir + "/m.png";
  Rgba theirs;
  std::string bytes;
  if (!c.drawn || run({"mutool", "draw", "-q", "-F", "png", "-o", out, "-w", std::to_string(c.ours.width), "-h",
                       std::to_string(c.ours.height), dir + "/c.pdf"})
                          .exit_code != 0 ||
      !testshell::read_file(out, &bytes) || !decode_image(bytes, theirs))
    return Comparison{};
  return compare(c.ours, theirs);
}

}  // namespace scenetest
