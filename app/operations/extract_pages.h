// Extract Pages: copies a run of pages of the open document into a new PDF file (the document
// itself is not changed), from its dialog and Save dialog or from the scripted twin
// VELO_EXTRACT_PAGES ("from-to;outpath"). The file is written by atomic replacement: an existing
// file stays whole until the new one is complete, and keeps its mode.
//
// User-interface thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/dialogs/dialog_model.h"
#include "app/dialogs/file_dialog.h"
#include "app/frame/shell_message.h"
#include "host/document_host.h"
#include "app/operations/page_range.h"

namespace veloui {

struct ExtractPagesInfo {
  int page_count = 0;
  int current_page = 1;             // 1-based
  std::vector<int> selected_pages;  // 1-based, ascending, within 1 .. page_count
};

using ExtractPagesParams = PageRangeSelection;

// The file filter of the page dialogs' file dialogs: "PDF Documents", pdf.
std::vector<FileDialogFilter> page_dialog_pdf_filters();

void run_extract_pages_async(velowinui::WindowId owner, int page, const std::vector<int>& selected_pages,
                             std::function<void(bool)> done);
void extract_pages_dialog_async(velowinui::WindowId owner, const ExtractPagesInfo& info,
                                std::function<void(bool, ExtractPagesParams)> done);
velowin::DlgSpec extract_pages_spec(const ExtractPagesInfo& info);
ExtractPagesParams extract_pages_params_from_values(const std::vector<velowin::DlgField>& fields,
                                                    const ExtractPagesInfo& info);
bool extract_pages_to_bytes(DocumentHost& host, int page_count, const ExtractPagesParams& params, std::string* bytes,
                            std::string* error = nullptr);
std::string extract_default_file_name(const std::string& base, const std::vector<int>& pages);
// Replaces the file atomically; false (an existing file untouched) when it cannot be written,
// with the reason in *error (when given): the writer's refusal, or that it could not be written.
bool write_file_bytes(const std::string& path, const std::string& bytes, std::string* error = nullptr);
bool parse_extract_pages_spec(const std::string& value, ExtractPagesParams* params, std::string* path,
                              std::string* error = nullptr);

// The twin: parses the value, builds the PDF and writes it. False for a bad value, a failed
// extraction or a failed write (the caller beeps); the document is never changed.
bool run_extract_pages_twin(DocumentHost& host, const std::string& value, std::string* error = nullptr);

}  // namespace veloui
