// File exchange in the window: the export commands with their choosers, progress sheet and
// alerts, the compressed export's measuring dialog, printing (the "PDF Options", "Print" and
// "Page Setup" dialogs over CUPS), sharing, and the scripted twins that the commands ask first
// (VELO_EXPORT, VELO_PRINT_XPS, VELO_PAGE_SETUP).
//
// The work itself is the engine's (app/exchange/engine/); this layer adds the dialogs
// (velowin::DlgSpec through the dialog host) and the window. User-interface thread only;
// every entry reports through its completion and never throws.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/dialog_model.h"
#include "app/dialogs/file_dialog.h"
#include "app/exchange/engine/cups_print.h"
#include "app/exchange/engine/exports.h"
#include "app/exchange/engine/import.h"
#include "app/exchange/engine/print_options.h"
#include "app/exchange/engine/scripted_print.h"
#include "app/frame/shell_message.h"

namespace gfx {
class Image;
}

namespace veloui {

using velowinui::WindowId;

// What the exchange asks of the shell; filled by the layer that knows (the shell's page
// selection lands later). Empty members fall back: the pages a page command acts on are the
// current page of the current window.
struct ExchangeHooks {
  std::function<std::vector<int>()> selected_pages;
  // Answers the export choosers in place of the file dialog (tests and automation).
  std::function<bool(const FileDialogRequest& request, FileDialogRequest::Kind kind, std::string* path, bool* created)>
      file_dialog;
};
ExchangeHooks& exchange_hooks();
// Binds the engine to the window layer (the Word export's wait runs the window's nested loop).
// Harmless to call again.
void install_exchange();

// An automation variable: its value, empty when unset, empty, or 1,024 UTF-16 units or longer.
std::string exchange_env(const char* name);
// The pages the window's page commands act on, 0-based.
std::vector<int> selected_page_indices();

// -- Choosers and preconditions

// The folder an export's chooser opens in: the document's, as Save As does (empty for a document
// never saved, where the dialog chooses).
std::string export_start_folder();
// A file chooser that refuses, over itself, a file the user may not write.
bool choose_export_file(WindowId owner, const std::string& title, const std::string& file_name,
                        const std::string& extension, const std::string& type_label, FileDialogPanel* panel,
                        std::string* path, bool* dialog_created);
bool choose_export_folder(WindowId owner, const std::string& title, const std::string& ok_label,
                          FileDialogPanel* panel, std::string* path, bool* dialog_created);
// "No file dialog could be opened, so nothing was exported."
const char* no_file_dialog_text();

// -- Progress sheet

velowin::DlgSpec progress_sheet_spec(const std::string& title, const std::string& message, std::int32_t total);
void update_progress_fields(std::vector<velowin::DlgField>& fields, std::int32_t done, std::int32_t total);
void open_progress_sheet(const std::shared_ptr<ProgressLive>& live, const std::string& title,
                         const std::string& message);

// -- Exports

bool export_pdf_copy(WindowId owner);
void run_export_docx_async(WindowId owner, int current_page, std::function<void(bool)> done);
void finish_docx_export(const std::shared_ptr<ProgressLive>& live, WindowId owner, const std::string& path,
                        bool sheet_opened, const std::function<void(bool)>& done,
                        const DocumentHost::DocxResult& result);
void show_docx_done_dialog(WindowId owner, const DocxReport& report, const std::string& path,
                           std::function<void(bool)> done);
// Opens the folder that holds the file in the file manager.
void reveal_in_folder(const std::string& path);
RasterJob choose_raster_export(WindowId owner, RasterKind kind, int current_page);
void run_export_raster_async(WindowId owner, RasterKind kind, int current_page, std::function<void(bool)> done);

// -- The compressed export

// The dialog's live record, shared by its callbacks; the measurement callback holds it weakly.
struct CompressedExportLive {
  std::int32_t page_count = 1;
  std::int32_t page_index = 0;
  std::int64_t current_size = 0;
  DocumentHost::ExportSettings settings;
  bool measuring = false;
  bool measured = false;
  bool started = false;
  std::string measured_settings;
  std::int64_t exact_size = 0;
  std::string ledger_text;
  std::string loss_text;
  std::string error_text;
  std::int64_t generation = 0;
  std::string measured_bytes;
  std::string before_png;
  std::string after_png;
  CompressedExportLive();
};

// Stores a finished measurement in the record when the dialog still holds it (on failure the
// error, both pictures let go) and refreshes the open dialog; nothing when the record is gone.
void complete_export_measurement(const std::weak_ptr<CompressedExportLive>& live,
                                 const DocumentHost::ExportMeasurement& result);
std::string export_compressed_title(const std::string& default_name);
velowin::DlgSpec export_compressed_spec(const std::string& default_name, const CompressedExportLive& live);
DocumentHost::ExportSettings export_settings_from_fields(const std::vector<velowin::DlgField>& fields);
int preview_page_from_fields(const std::vector<velowin::DlgField>& fields, int page_count);
void refresh_export_compressed_fields(std::vector<velowin::DlgField>& fields, bool* primary_enabled,
                                      const CompressedExportLive& live);
// PNG bytes as an image; null for empty or undecodable bytes.
std::shared_ptr<const gfx::Image> decode_preview_image(const std::string& png);
// The before or after picture into a width x height raster of premultiplied B,G,R,A pixels:
// the backdrop, the page centred on white, and a one-pixel frame.
bool paint_export_preview(int width, int height, const std::string& png, std::vector<std::uint32_t>& pixels);
void run_export_compressed_async(WindowId owner, int current_page, std::function<void(bool)> done);

// -- Print options, page setup and printing

struct PrintDialogInfo {
  int page_count = 0;
  std::vector<int> selection;
};

velowin::DlgSpec print_options_spec(const velowin::PdfPrintOptions& options, int page_count,
                                    const std::vector<int>& selection);
void print_options_from_values(const velowin::DlgValues& values, int page_count, velowin::PdfPrintOptions* out);
void refresh_print_options_fields(const velowin::PdfPrintOptions& options, int page_count,
                                  const std::vector<int>& selection, std::vector<velowin::DlgField>& fields);
void print_options_dialog_async(WindowId owner, const PrintDialogInfo& info, const velowin::PdfPrintOptions& current,
                                std::function<void(bool, velowin::PdfPrintOptions)> done);

struct PrintResult {
  bool ok = false;
  bool cancelled = false;
  bool vector = false;
  int sheets = 0;
  std::string error;
  std::string note;
};

// The printer chosen for one job: the queue, copies and collation.
struct PrinterChoice {
  std::string printer;
  int copies = 1;
  bool collate = true;
};

velowin::DlgSpec print_dialog_spec(const std::vector<PrinterEntry>& printers);
PrinterChoice printer_choice_from_values(const velowin::DlgValues& values, const std::vector<PrinterEntry>& printers);
// Chooses the printer (the "Print" dialog, or the default queue with VELO_PRINT_DEFAULT), then
// prints: the PDF of sheets first, the sheets as images when the queue refuses it. `done` runs
// once, later or before the call returns.
void print_pdf_document_async(WindowId owner, std::string pdf, std::vector<int> pages, int scaling, double percent,
                              int duplex, bool annotations, const std::string& title,
                              std::function<void(const PrintResult&)> done);
// The sheet a job on `printer` is laid out on: the page setup's paper and orientation when that
// printer was set up, else the printer's default paper. False when CUPS gives no paper.
bool job_sheet_geometry(const std::string& printer, SheetGeometry* sheet, double* dpi, std::string* media);
// The alert text of a result ("" when nothing is to be said).
std::string print_result_text(const PrintResult& result);
// The interactive Print command: options dialog, then printing, then the "Print" alert.
void run_print_command(WindowId owner, std::function<void(bool)> done = {});

velowin::DlgSpec page_setup_spec(const PageSetupRecord& record, const std::vector<PrinterEntry>& printers,
                                 const std::vector<PrinterMedia>& media);
void page_setup_dialog(WindowId owner, std::function<void(bool)> done = {});
// Paper size in points of the stored page setup, else the default printer's default paper.
bool paper_size_points(double* width, double* height, std::string* printer);
bool page_setup_sheet(SheetGeometry* out);
// "paper W H\nimageable X Y W H\n" or "no paper\n" into the file (atomic replacement).
bool write_page_setup_dump(const std::string& path);

// -- The scripted twins the commands ask first

// 0 not set (go on interactively), 1 the scripted export ran and succeeded, -1 otherwise.
int scripted_export_from_env(int expected_kind);
// The body of the print command: VELO_PRINT_XPS when set, else the interactive command.
void scripted_print_from_env(WindowId owner);
// The scripted print of one request; false (after the "Print" alert) when nothing was written.
bool run_scripted_print(WindowId owner, const ScriptedPrint& request);
// "runPageLayout:": VELO_PAGE_SETUP's dump when set, else the Page Setup dialog.
void run_page_setup_command(WindowId owner);

// -- The commands

// Runs an exchange command by its name as the menus and VELO_RUN_VERBS name it
// ("x_export_pdf", "x_export_compressed", "x_export_png", "x_export_tiff", "x_export_jpeg",
// "x_export_docx", "x_print", "runPageLayout:", "x_share_document"): the scripted twin first,
// then the interactive command on the current window's current page. False for another name.
bool run_exchange_command(const std::string& name);

// -- Wheel steps

// The zoom factor or scroll distance of one wheel event, with the desktop's lines per notch.
WheelAction wheel_action_for_event(double delta, bool horizontal_wheel, std::uint32_t key_flags, bool force_zoom);

// -- Sharing

// The Share command: the saved file's bytes, or freshly assembled ones, handed to the mail
// program or the file manager; failures in an alert titled "Share".
void share_document(WindowId owner);

}  // namespace veloui
