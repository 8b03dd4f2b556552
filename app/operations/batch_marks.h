// The page-mark commands of the Layout menu: Bates numbering, header and footer, and watermark,
// each through one declarative dialog (previews, the affected page count, the permanence note
// and the Apply rule kept live while the user edits), their runner over the document host,
// Remove Watermarks, and the scripted twin VELO_BATCH, which stamps without the dialog.
//
// The dialog never touches the document: the runner gathers the document facts, shows it and
// applies what it returns. Pages are numbered from 1. User-interface thread only; each flow
// completes exactly once.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "app/dialogs/dialog_model.h"
#include "app/frame/shell_message.h"
#include "host/document_host.h"

namespace veloui {

enum class BatchKind : std::int32_t { bates = 0, header_footer = 1, watermark = 2 };

// "Bates Numbering", "Header and Footer", "Watermark".
const char* batch_kind_name(BatchKind kind);

struct BatchOpsInfo {
  std::int32_t page_count = 1;
  std::int32_t current_page = 1;  // 1-based, at most page_count
  std::string date;               // what "{date}" stands for
};

struct BatchOpsParams {
  bool all_pages = true;
  std::int32_t from_page = 1;
  std::int32_t to_page = 1;
  std::int32_t parity = 0;  // 0 every page, 1 odd, 2 even
  std::int32_t font = 0;    // index into batch_font_names()
  double size = 10.0;
  double color_r = 0.0, color_g = 0.0, color_b = 0.0;
  double opacity = 1.0;
  std::int32_t anchor = 5;  // 0 top left .. 5 bottom right, 6 centre
  double margin_h = 36.0;
  double margin_v = 24.0;
  std::string prefix, suffix;
  std::int64_t start = 1;
  std::int32_t digits = 6;
  // Top left, top centre, top right, bottom left, bottom centre, bottom right.
  std::array<std::string, 6> box_texts{"", "", "", "", "", "{page} / {pages}"};
  std::string date;
  std::string text = "DRAFT";
  double rotation = 45.0;
  std::int32_t medium = 2;  // 0 page content over, 1 page content behind, 2 removable annotation
};

// The option lists, built once.
const std::vector<std::u16string>& batch_font_names();
const std::vector<std::u16string>& batch_position_names();

BatchOpsParams default_batch_params(BatchKind kind, const BatchOpsInfo& info);
velowin::DlgSpec batch_ops_spec(BatchKind kind, const BatchOpsInfo& info);
// The values read back from the dialog's fields (closed or live).
BatchOpsParams batch_params_from_values(const std::vector<velowin::DlgField>& fields, BatchKind kind,
                                        const BatchOpsInfo& info);
BatchOpsParams batch_params_from_values(const velowin::DlgValues& values, BatchKind kind, const BatchOpsInfo& info);
// Pages of the range that match the parity; 0 without pages.
int batch_affected_count(const BatchOpsInfo& info, const BatchOpsParams& params);
bool batch_params_applicable(BatchKind kind, const BatchOpsInfo& info, const BatchOpsParams& params);
std::string bates_preview_text(const BatchOpsInfo& info, const BatchOpsParams& params);
std::string header_footer_preview_text(const BatchOpsInfo& info, const BatchOpsParams& params);
std::string expand_mark_placeholders(const std::string& text, long long page, long long pages, const std::string& date);
// tr("1 page") or the count + tr(" pages").
std::string affected_pages_text(int count);
// Negative values print as 0; "0"s in front up to `width`.
std::string zero_padded_number(std::int64_t value, int width);
// The note under the range, and whether it is shown as an alert (page content).
std::string batch_permanence_text(BatchKind kind, std::int32_t medium, bool* alert);

// Shows the dialog; `done(true, values)` on Apply, `done(false, default record)` otherwise (at
// once without a dialog host).
void batch_ops_dialog_async(velowinui::WindowId owner, BatchKind kind, const BatchOpsInfo& info,
                            std::function<void(bool, BatchOpsParams)> done);

// -- The runner

// Page count and date from the host; false (the record untouched) when `out` is null or the
// document has no pages.
bool gather_batch_ops_info(DocumentHost& host, int current_page_index, BatchOpsInfo* out);
// Gathers, shows the dialog, applies, reports in an alert; `done(true)` exactly when the document
// changed.
void run_batch_op_async(velowinui::WindowId owner, BatchKind kind, int current_page_index,
                        std::function<void(bool)> done);
bool apply_batch_op(DocumentHost& host, BatchKind kind, int page_count, const BatchOpsParams& params,
                    DocumentHost::BatchMarkResult* result = nullptr, std::string* error = nullptr);
std::string batch_result_error_text(const DocumentHost::BatchMarkResult& result);
// True when the document changed (alerts for a missing document, a refusal or a note).
bool run_remove_watermarks(velowinui::WindowId owner);
bool remove_all_watermarks(DocumentHost& host, DocumentHost::BatchMarkResult* result = nullptr,
                           std::string* error = nullptr);

// -- VELO_BATCH: "bates;prefix;start;digits", "header;text;position", "watermark;text;medium"

bool parse_batch_env(const std::string& text, const BatchOpsInfo& info, BatchKind* kind, BatchOpsParams* out,
                     std::string* error = nullptr);
// 0..5 for the box words, their short forms and single digits; -1 otherwise.
int header_box_index(const std::string& word);
// The twin of the command of `kind`: gathers, parses, requires the command's own kind, applies.
// False for every failure (the caller beeps).
bool run_batch_twin(DocumentHost& host, BatchKind kind, int current_page_index, const std::string& value,
                    std::string* error = nullptr);

}  // namespace veloui
