// The live state of the compressed-export dialog: the record the dialog's callbacks and the
// background measurement share (by shared ownership), and the completion step that stores a
// finished measurement and brings the open dialog up to date (dialog_refresh). It is the pattern
// every owner follows that pushes background results into an open dialog.
//
// Qt-free. User-interface thread only (the measuring thread never touches the record).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/document_host.h"

namespace veloui {

struct Live {
  std::int32_t page_count = 1;
  std::int32_t preview_page = 0;
  const char* measure_status = nullptr;
  std::int32_t preset = 2;
  bool reencode_images = true;
  double downsample_dpi = 150.0;
  double quality = 0.75;
  bool flatten = false;
  bool measuring = false;
  bool has_result = false;
  std::string size_text;
  std::int64_t size = 0;
  std::string ledger_text;
  std::string comparison_text;
  std::string error_text;
  std::int64_t generation = 0;
  std::string note_text;
  std::shared_ptr<const std::string> before_picture;  // PNG bytes of the preview page
  std::shared_ptr<const std::string> after_picture;
  bool last_flag = false;
};

// Stores a finished measurement in the record when it still exists (clears `measuring`; on
// success the texts, size and pictures, on failure the error text with both pictures
// released), then refreshes the open dialog. Nothing at all when the record is gone.
void complete_export_measurement(const std::weak_ptr<Live>& live, const DocumentHost::ExportMeasurement& result);

// "%d of %d images re-encoded (%s → %s); %d left untouched." (translated, counted by the images
// seen), sizes by format_byte_size; empty when the measurement has no image statistics.
std::string export_ledger_text(const DocumentHost::ImageStats& stats);
// "Page %d, before and after: MAD %.3f, %.2f%% of pixels visibly changed. ..." when compared,
// else "No comparison for page %d: %s" with the note; locale-free numbers.
std::string export_comparison_text(const DocumentHost::ExportMeasurement& result);

}  // namespace veloui
