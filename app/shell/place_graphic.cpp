// Placing a graphic on the current page: a raster image (measured by its pixels and stated
// resolution) or the first page of a PDF, fitted into the page without enlarging and centred.
#include "app/shell/shell.h"
#include "foundation/image_codec.h"
#include "foundation/log.h"
#include "foundation/translations.h"

namespace {

const char* kQuoteOpen = "\xE2\x80\x9C";
const char* kQuoteClose = "\xE2\x80\x9D";

// "png", "jpg", "gif", "bmp", "tif" or "pdf" by the first bytes; empty for anything else.
std::string sniff(const std::string& b) {
  auto starts = [&b](const char* sig, std::size_t n) { return b.size() >= n && b.compare(0, n, sig, n) == 0; };
  if (starts("\x89PNG\r\n\x1A\n", 8)) return "png";
  if (starts("\xFF\xD8\xFF", 3)) return "jpg";
  if (starts("GIF87a", 6) || starts("GIF89a", 6)) return "gif";
  if (starts("BM", 2)) return "bmp";
  if (starts("II*\0", 4) || starts("MM\0*", 4)) return "tif";
  if (b.substr(0, 1024).find("%PDF-") != std::string::npos) return "pdf";
  return {};
}

std::string extension_of(const std::string& path) {
  const std::string name = veloui::file_name_of(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 >= name.size()) return {};
  std::string ext = name.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return ext;
}

// Pixel size and resolution of frame 0 (72 dpi when the file states none).
bool probe_raster(const std::string& bytes, double* width_pt, double* height_pt, bool* upright) {
  std::vector<ImageFrameGeometry> frames;
  if (list_image_frames(bytes, &frames) != ImageFrameListing::ok || frames.empty()) return false;
  const ImageFrameGeometry& f = frames.front();
  if (f.width == 0 || f.height == 0) return false;
  const double dx = f.dpi_x > 0 ? f.dpi_x : 72, dy = f.dpi_y > 0 ? f.dpi_y : 72;
  *width_pt = f.width / dx * 72;
  *height_pt = f.height / dy * 72;
  if (upright) *upright = image_orientation(bytes) < 2;
  return true;
}

bool fit_centered(double area_w, double area_h, double w, double h, double* x, double* y, double* ow, double* oh) {
  if (!(area_w > 0) || !(area_h > 0) || !(w > 0) || !(h > 0)) return false;
  const double scale = std::min({area_w / w, area_h / h, 1.0});
  *ow = scale * w;
  *oh = scale * h;
  *x = (area_w - *ow) / 2;
  *y = (area_h - *oh) / 2;
  return true;
}

}  // namespace

void place_graphic_file(const std::string& path) {
  WindowState* s = current_window_state();
  if (!s->host || !s->host->has_document()) {
    velo::log_line("place: nessun modello");
    return;
  }
  velo::log_line("place: " + path);
  const std::string name = veloui::file_name_of(path);
  std::string bytes;
  veloui::read_whole_file(path, &bytes);
  if (bytes.empty()) {
    show_alert("Velomark", kQuoteOpen + name + kQuoteClose + veloui::tr(" could not be read."));
    return;
  }
  const std::string kind = sniff(bytes);
  double w = 0, h = 0;
  bool pdf = false;
  if (kind == "pdf") {
    velo::Error error;
    std::unique_ptr<velo::Document> graphic = velo::Document::initWithBytes(bytes, &error);
    const std::vector<velo::LayoutPage> pages = graphic ? graphic->pageLayout() : std::vector<velo::LayoutPage>{};
    if (pages.empty() || !(pages.front().width > 0) || !(pages.front().height > 0)) {
      show_alert("Velomark", std::string(veloui::tr("The page size of \xE2\x80\x9C")) + name +
                                 veloui::tr("\xE2\x80\x9D could not be read."));
      return;
    }
    w = pages.front().width;
    h = pages.front().height;
    pdf = true;
  } else if (!kind.empty()) {
    bool upright = true;
    if (!probe_raster(bytes, &w, &h, &upright)) {
      show_alert("Velomark", kQuoteOpen + name +
                                 veloui::tr("\xE2\x80\x9D could not be prepared for placing: its pixel size could not be read, "
                                            "or it could not be converted to an image the document can hold."));
      return;
    }
    const std::string ext = extension_of(path);
    if (!((ext == "png" || ext == "jpg" || ext == "jpeg") && upright && (kind == "png" || kind == "jpg"))) {
      std::string png, why;
      if (!image_file_to_png(bytes, &png, &why) || png.empty()) {
        show_alert("Velomark", kQuoteOpen + name +
                                   veloui::tr("\xE2\x80\x9D could not be converted to an image the document can hold") +
                                   (why.empty() ? std::string(".") : ": " + why));
        return;
      }
      bytes = std::move(png);
      probe_raster(bytes, &w, &h, nullptr);
    }
  } else {
    velo::log_line("place: RIFIUTATO \xE2\x80\x94 " + name);
    show_alert("Velomark", kQuoteOpen + name + kQuoteClose +
                               veloui::tr(" cannot be placed: only images (PNG, JPEG, GIF, BMP, TIFF) and PDF pages can."));
    return;
  }
  const int page = s->page_canvas.current_page;
  const veloui::DocumentHost::PageSize size = s->host->page_layout(page);
  double x = 0, y = 0, ow = 0, oh = 0;
  if (!size.valid || !fit_centered(size.width, size.height, w, h, &x, &y, &ow, &oh)) {
    show_alert("Velomark", veloui::tr("Page ") + std::to_string(page + 1) +
                               veloui::tr(" could not be measured, so there is nowhere to put the graphic."));
    return;
  }
  const bool ok = pdf ? s->host->place_graphic(bytes, page, x, y, ow, oh) : s->host->place_image(bytes, page, x, y, ow, oh);
  if (!ok) {
    show_alert("Velomark", kQuoteOpen + name + veloui::tr("\xE2\x80\x9D could not be placed. The document was left unchanged."));
    return;
  }
  sync_ui_with_document(true);
}

void drop_files_on_canvas(const std::vector<std::string>& paths) {
  WindowState* s = current_window_state();
  if (!s->host || !s->host->has_document()) return;
  for (const std::string& path : paths) place_graphic_file(path);
}
