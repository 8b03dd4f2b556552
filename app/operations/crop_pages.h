// Crop Pages: the dialog that sets the crop margins of a run of pages (with a live preview of the
// current page and the page size that results) and its scripted twin VELO_CROP_MARGINS
// ("top,left,bottom,right[;range[;parity]]", points). Both apply through the document host's
// crop_pages as one undoable step.
//
// User-interface thread; the dialog's callbacks share its state and release it with the last.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/dialog_model.h"
#include "app/frame/shell_message.h"
#include "host/document_host.h"
#include "platform/gfx/canvas.h"

namespace veloui {

struct CropPagesInfo {
  int page_count = 1;
  int page = 1;  // the preview's page, 1-based
  double page_width = 612;
  double page_height = 792;
  double top = 0, left = 0, bottom = 0, right = 0;
};

struct CropUnits {
  double factor = 1;  // points per unit; <= 0 counts as 1
  std::string name = "pt";
};

struct CropPagesParams {
  double top = 0, left = 0, bottom = 0, right = 0;  // points, 0 .. 100000
  bool all = true;
  int from = 1, to = 1;
  int parity = 0;  // 0 every page, 1 odd, 2 even
};

struct CropPreviewCache {
  gfx::ImagePtr image;
  bool valid = false;
  int width = 0;
};

using CropDone = std::function<void(bool, CropPagesParams)>;
// The geometry of another page (1-based) for the dialog; false when the host has none.
using CropPageLookup = std::function<bool(int page, CropPagesInfo* out)>;

void run_crop_pages_async(velowinui::WindowId owner, int page, std::function<void(bool)> done);
void crop_pages_dialog_async(velowinui::WindowId owner, const CropPagesInfo& info, int page, CropDone done);
// With `lookup`, the page-size line (and the dialog's preview) describe the pages chosen: the
// current page while it is among them, else the first of them.
velowin::DlgSpec crop_pages_spec(const CropPagesInfo& info, const CropUnits& units, CropPageLookup lookup = {});
// The page the preview and the page-size line describe for these parameters (1-based), and its
// geometry (the info's own when the lookup has none).
int crop_shown_page(const CropPagesInfo& info, const CropPagesParams& params);
CropPagesInfo crop_shown_info(const CropPagesInfo& info, const CropPagesParams& params, const CropPageLookup& lookup);
bool crop_pages_info_for(DocumentHost& host, int page, CropPagesInfo* out);
CropPagesParams crop_pages_params_from_values(const std::vector<velowin::DlgField>& fields, const CropPagesInfo& info,
                                              const CropUnits& units);
int crop_affected_page_count(const CropPagesInfo& info, const CropPagesParams& params);
std::string crop_size_summary(const CropPagesInfo& info, const CropPagesParams& params, const CropUnits& units);
void draw_crop_preview(gfx::Canvas& canvas, int width, int height, const CropPagesInfo& info,
                       const DocumentHost::Margins& margins, const CropPreviewCache& cache);
// The preview's pixels into `pixels` (width x height, premultiplied B,G,R,A words); the picture
// is fetched again only when the width changed. False when the raster cannot be made.
bool render_crop_preview(int width, int height, const CropPagesInfo& info, int page,
                         const DocumentHost::Margins& margins, CropPreviewCache& cache,
                         std::vector<std::uint32_t>& pixels);
bool apply_crop_pages(DocumentHost& host, const CropPagesParams& params, std::string* error = nullptr);
bool parse_crop_margins_spec(const std::string& value, int page_count, CropPagesParams* out,
                             std::string* error = nullptr);

// The twin: VELO_CROP_MARGINS parsed against the current document and applied. False (nothing
// changed) for a bad value or a refused crop; the caller beeps.
bool run_crop_margins_twin(DocumentHost& host, const std::string& value, std::string* error = nullptr);

}  // namespace veloui
