// velotool render-times: how long each page takes to draw, measured inside one process (the
// document opened once), as bench/render.sh compares it with mutool's own page timings.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "foundation/json.h"
#include "pdf/interp/interp.h"
#include "pdf/model/doc.h"
#include "pdf/text/platform_font_mgr.h"
#include "platform/gfx/surface.h"
#include "tools/velotool/command.h"
#include "tools/velotool/page_args.h"

namespace {

constexpr const char* kRenderTimesUsage = "render-times FILE [--dpi D] [--password P]   milliseconds (wall and processor) to draw each page (JSON)";

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Processor time of the process in milliseconds: on a loaded machine it shows the work a page
// took where wall time also shows the waiting.
double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

int run_render_times(const std::vector<std::string>& args) {
  // Installed fonts are listed while the document opens, not when its first page needs one.
  pdft::PlatformFontMgr::prepare_shared();
  const std::vector<std::string> files = velotool::positionals(args, {"--dpi", "--password"});
  std::string dpi_text = "72", password;
  velotool::take_option(args, "--dpi", &dpi_text);
  velotool::take_option(args, "--password", &password);
  int dpi = 0;
  for (char c : dpi_text) dpi = (c >= '0' && c <= '9' && dpi < 100000) ? dpi * 10 + (c - '0') : -1;
  if (files.size() != 1 || dpi < 1 || dpi > 4800) {
    std::fprintf(stderr, "usage: velotool %s\n", kRenderTimesUsage);
    return 2;
  }
  const auto t_open = std::chrono::steady_clock::now();
  velo::FileBytes bytes;
  if (!velotool::read_document_file(files[0], &bytes)) return 1;
  pdfm::Doc doc;
  pdfm::OpenResult opened;
  doc.open(&opened, std::move(bytes), password);
  if (!opened.ok) {
    std::fprintf(stderr, "velotool render-times: cannot open %s: %s\n", files[0].c_str(), opened.message.c_str());
    return 1;
  }
  const double open_ms = ms_since(t_open);
  pdfi::RenderOptions options;
  options.scale = static_cast<float>(dpi / 72.0);
  options.transient_content = true;  // each page is drawn once
  options.reduce_detail = true;
  velowin::JsonValue pages = velowin::JsonValue::array();
  for (int number = 1;; ++number) {
    const int rec = velotool::record_of_page(doc, number);
    if (rec < 0) break;
    // As `velotool render` draws a page: a white surface of the page's size, then the page.
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = cpu_ms();
    double w = 0, h = 0;
    pdfi::page_display_size(doc.page(rec), &w, &h);
    const int pw = velotool::pixels_at_dpi(w, double(dpi));
    const int ph = velotool::pixels_at_dpi(h, double(dpi));
    auto surface = gfx::RasterSurface::make_white(pw, ph);
    if (!surface) continue;
    pdfi::draw_page(doc, rec, &surface->canvas(), &options, nullptr);
    doc.trim_parsed_pages(nullptr, 0, 0);  // as `velotool render` does after each page
    velowin::JsonValue page = velowin::JsonValue::object();
    velowin::json_set_member(page, "page", number);
    velowin::json_set_member(page, "ms", ms_since(t0));
    velowin::json_set_member(page, "cpu_ms", cpu_ms() - c0);
    pages.items.push_back(std::move(page));
  }
  velowin::JsonValue out = velowin::JsonValue::object();
  velowin::json_set_member(out, "open_ms", open_ms);
  velowin::json_set_member(out, "pages", std::move(pages));
  std::printf("%s\n", velowin::json_dump(out).c_str());
  return 0;
}

}  // namespace

VELOTOOL_COMMAND("render-times", kRenderTimesUsage, run_render_times);
