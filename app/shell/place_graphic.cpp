// Placing a graphic on the current page: a raster image (measured by its pixels and stated
// resolution) or the first page of a PDF or drawing, fitted into the page without enlarging and
// centred; every failure names the file in one alert.
#include <cstdio>

#include "app/exchange/engine/import.h"
#include "app/shell/shell.h"
#include "app/shell/upper_hooks.h"
#include "foundation/image_codec.h"
#include "foundation/log.h"
#include "foundation/translations.h"

namespace {

const char* kQuoteOpen = "\xE2\x80\x9C";

void show_place_message(const std::string& message) { show_alert("Velomark", message); }

}  // namespace

// Measures the first frame only. The outputs are written after the last check, so a false result
// leaves the caller's values untouched.
bool probe_raster_image(const std::string& bytes, int* width, int* height, double* dpi_x, double* dpi_y, bool* upright) {
  if (bytes.empty()) return false;
  std::vector<ImageFrameGeometry> frames;
  if (list_image_frames(bytes, &frames) != ImageFrameListing::ok || frames.empty()) return false;
  const ImageFrameGeometry& f = frames.front();
  if (f.width == 0 || f.height == 0) return false;
  *width = int(f.width);
  *height = int(f.height);
  // Both resolutions must be stated or neither is used; at the fallback of 72, one pixel becomes
  // one point.
  const bool stated = f.dpi_x > 0 && f.dpi_y > 0;
  *dpi_x = stated ? f.dpi_x : 72;
  *dpi_y = stated ? f.dpi_y : 72;
  *upright = image_orientation(bytes) < 2;
  return true;
}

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
  veloui::PlaceSource source = veloui::prepare_graphic_for_placing(*s->host, path, bytes);
  // Status 2 is a refusal that carries its own message, 0 takes the raster path, and anything else
  // is opened as a document.
  if (source.status == 2) {
    velo::log_line("place: RIFIUTATO \xE2\x80\x94 " + source.message);
    show_place_message(source.message);
    return;
  }
  double w = 0, h = 0;
  if (source.status == 0) {
    int px = 0, py = 0;
    double dx = 72, dy = 72;
    bool upright = true;
    if (!probe_raster_image(source.bytes, &px, &py, &dx, &dy, &upright)) {
      show_place_message(kQuoteOpen + name +
                         veloui::tr("\xE2\x80\x9D could not be prepared for placing: its pixel size could not be read, or it "
                                    "could not be converted to an image the document can hold."));
      return;
    }
    // Pixels to points, each axis by its own resolution: 600 pixels at 300 dpi make 144 points.
    w = px / dx * 72;
    h = py / dy * 72;
    const std::string& ext = source.kind_text;
    // Only upright PNG and JPEG bytes go to the document as they are; other kinds, and images that
    // are not upright, are converted to PNG first.
    if (!((ext == "png" || ext == "jpg" || ext == "jpeg") && upright)) {
      std::string png, why;
      if (!image_file_to_png(source.bytes, &png, &why) || png.empty()) {
        show_place_message(kQuoteOpen + name + veloui::tr("\xE2\x80\x9D could not be converted to an image the document can hold") +
                           (why.empty() ? std::string(".") : ": " + why));
        return;
      }
      // The size must describe the bytes that get placed, so the PNG is measured again before it
      // is moved into source; if that fails, the first measurement stands.
      if (probe_raster_image(png, &px, &py, &dx, &dy, &upright)) {
        w = px / dx * 72;
        h = py / dy * 72;
      }
      source.bytes = std::move(png);
    }
  } else {
    velo::Error error;
    std::unique_ptr<velo::Document> graphic = velo::Document::initWithBytes(source.bytes, &error);
    const std::vector<velo::LayoutPage> pages = graphic ? graphic->pageLayout() : std::vector<velo::LayoutPage>{};
    // A graphic that did not open has an empty page list and ends here too; the negated
    // comparisons also turn away NaN sizes.
    if (pages.empty() || !(pages.front().width > 0) || !(pages.front().height > 0)) {
      show_place_message(std::string(veloui::tr("The page size of \xE2\x80\x9C")) + name + veloui::tr("\xE2\x80\x9D could not be read."));
      return;
    }
    w = pages.front().width;
    h = pages.front().height;
  }
  const int page = s->page_canvas.current_page;
  const veloui::DocumentHost::PageSize size = s->host->page_layout(page);
  double x = 0, y = 0, ow = 0, oh = 0;
  // An invalid page size never reaches the fit. On success x, y, ow and oh hold the graphic's box
  // on the page.
  if (!size.valid || !veloui::fit_into_box(size.width, size.height, w, h, &x, &y, &ow, &oh)) {
    // Pages count from 0, so page 0 is reported as Page 1.
    show_place_message(veloui::fill_format(veloui::tr("Page %d could not be measured, so there is nowhere to put the graphic."),
                                           {std::to_string(std::int64_t(page) + 1)}));
    return;
  }
  const bool ok = source.status == 1 ? s->host->place_graphic(source.bytes, page, x, y, ow, oh)
                                   : s->host->place_image(source.bytes, page, x, y, ow, oh);
  if (!ok) {
    show_place_message(kQuoteOpen + name + veloui::tr("\xE2\x80\x9D could not be placed. The document was left unchanged."));
    return;
  }
  // The interface catches up with the changed document before the hook is asked to select the new
  // graphic by its page and box.
  sync_ui_with_document(true);
  if (const auto& select = shell_upper_hooks().select_placed_graphic) select(page, x, y, ow, oh, true);
}

void drop_files_on_canvas(const std::vector<std::string>& paths) {
  WindowState* s = current_window_state();
  if (!s->host || !s->host->has_document()) return;
  // Files are placed one after another, and one that is refused does not stop the rest.
  for (const std::string& path : paths) place_graphic_file(path);
}
