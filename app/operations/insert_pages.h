// Insert Pages: copies pages of another PDF file into the open document, from the Open dialog,
// the probe of the source (asking for its password as often as needed) and the Insert Pages
// dialog, or from the scripted twin VELO_INSERT_FILE ("path[;gap]"). The document host inserts
// the pages as one undoable step.
//
// The probe has an asynchronous form (the interactive command, prompting through the dialog
// host) and a synchronous one (the twin, through the source password hook alone).
//
// User-interface thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/dialog_model.h"
#include "app/frame/shell_message.h"
#include "host/document_host.h"

namespace veloui {

// -- The source probe and its password prompt

using SourcePasswordHook = std::function<bool(velowinui::WindowId owner, const std::string& name,
                                              const std::string& message, std::string* password)>;
void set_source_password_hook(SourcePasswordHook hook);
const SourcePasswordHook& source_password_hook();

using ProbeDone = std::function<void(bool ok, const DocumentHost::ImportSource& source, std::string password,
                                     std::string error)>;
// Probes the bytes; on a password refusal asks (the dialog host, else the hook) and tries each
// answer until the source opens or the user gives up (failure with an empty error).
void import_source_probe_async(DocumentHost& host, velowinui::WindowId owner, const std::string& bytes,
                               const std::string& name, ProbeDone done);
bool import_source_probe(DocumentHost& host, velowinui::WindowId owner, const std::string& bytes,
                         const std::string& name, DocumentHost::ImportSource* source, std::string* password,
                         std::string* error);
void pdf_password_ask_async(velowinui::WindowId owner, const std::string& name, const std::string& message,
                            std::function<void(bool, const std::string&)> done);
// The prompt's spec: "Velomark", "Enter the password for “NAME”.", the host's message.
velowin::DlgSpec pdf_password_spec(const std::string& name, const std::string& message);

// -- Insert Pages

struct InsertPagesInfo {
  std::string name;
  int source_pages = 1;
  bool encrypted = false;
  bool repaired = false;
  int document_pages = 0;
  int anchor = 1;  // 1-based
};

struct InsertPagesParams {
  bool all = true;
  int from = 1;
  int to = 1;
  int placement = 1;  // 0 Before Page, 1 After Page, 2 At the End
  int anchor = 1;
};

InsertPagesParams default_insert_pages_params(const InsertPagesInfo& info);
// Document pages kept in front of the inserted block.
int insert_index(int document_pages, int placement, int anchor);

void run_insert_pages_from_file_async(velowinui::WindowId owner, int page, std::function<void(bool)> done);
void insert_pages_dialog_async(velowinui::WindowId owner, const InsertPagesInfo& info,
                               std::function<void(bool, InsertPagesParams)> done);
velowin::DlgSpec insert_pages_spec(const InsertPagesInfo& info);
bool apply_insert_pages(DocumentHost& host, const std::string& bytes, const InsertPagesInfo& info,
                        const InsertPagesParams& params, const std::string& password,
                        DocumentHost::InsertOutcome* outcome, std::string* error);
InsertPagesParams insert_pages_params_from_values(const std::vector<velowin::DlgField>& fields,
                                                  const InsertPagesInfo& info);
std::string insert_pages_summary(const InsertPagesInfo& info, const InsertPagesParams& params);
std::string form_field_collision_notice(int count);
bool parse_insert_file_spec(const std::string& value, std::string* path, int* gap, std::string* error = nullptr);

// The twin: reads the file, probes it (the password hook answers a protected one) and inserts
// all of its pages. False for any failure (the caller beeps); the document changes only on true.
bool run_insert_file_twin(DocumentHost& host, velowinui::WindowId owner, int current_page, const std::string& value,
                          std::string* error = nullptr);

}  // namespace veloui
