// What the commands ask first (VELO_EXPORT, VELO_PRINT_XPS, VELO_PAGE_SETUP) and the Share
// command.
#include <fstream>
#include <iterator>

#include "app/dialogs/async_dialogs.h"
#include "app/exchange/engine/share.h"
#include "app/exchange/engine/text_format.h"
#include "app/exchange/exchange.h"
#include "app/frame/frame.h"
#include "app/shell/shell.h"
#include "foundation/atomic_file.h"
#include "foundation/translations.h"

namespace veloui {

// Answers in three ways: 0 when VELO_EXPORT is unset and the normal command should go on, 1 when
// the scripted export succeeded, -1 when it failed, could not be parsed or asks for another kind
// than the command's. The caller must treat 1 and -1 alike as handled, or a failed script would
// open a dialog.
int scripted_export_from_env(int expected_kind) {
  const std::string value = exchange_env("VELO_EXPORT");
  if (value.empty()) return 0;
  ScriptedExport request;
  std::string error;
  if (!parse_export_spec(value, &request, &error) || request.kind != expected_kind) {
    velowinui::message_beep(velowinui::MB_ICONINFORMATION);
    return -1;
  }
  install_exchange();
  return run_scripted_export(request) ? 1 : -1;
}

// Makes the bytes first and touches the output file only once they are complete. Either failure is
// shown in an alert and returns false.
bool run_scripted_print(WindowId owner, const ScriptedPrint& request) {
  DocumentHost* host = document_host();
  std::string bytes, error;
  int sheets = 0;
  const std::string title = narrow(tr_wide(u"Print"));
  if (!scripted_print_bytes(*host, request, selected_page_indices(), &bytes, &sheets, &error)) {
    velowin::dialog_alert_async(owner, title, error);
    return false;
  }
  // Written by atomic replacement: a failed write keeps the file that was there and says so.
  std::string write_error;
  if (!velo::write_file_atomically(request.output, bytes, &write_error)) {
    velowin::dialog_alert_async(owner, title, fill_format(veloui::tr("Could not write “%s”."), {request.output}) +
                                                  (write_error.empty() ? std::string() : " " + write_error));
    return false;
  }
  return true;
}

// With VELO_PRINT_XPS unset this is the ordinary Print command. Once it is set the dialogs are
// never used: a value that can't be parsed beeps and stops there.
void scripted_print_from_env(WindowId owner) {
  const std::string value = exchange_env("VELO_PRINT_XPS");
  if (value.empty()) {
    run_print_command(owner);
    return;
  }
  ScriptedPrint request;
  std::string error;
  if (!parse_print_xps_spec(value, document_host()->page_count(), &request, &error)) {
    velowinui::message_beep(velowinui::MB_ICONINFORMATION);
    return;
  }
  run_scripted_print(owner, request);
}

void run_page_setup_command(WindowId owner) {
  const std::string path = exchange_env("VELO_PAGE_SETUP");
  if (!path.empty()) {
    write_page_setup_dump(path);
    return;
  }
  page_setup_dialog(owner);
}

// Runs the exchange command with this name. True means the name was recognised, not that the work
// succeeded; false means it is none of the names handled here.
bool run_exchange_command(const std::string& name) {
  const WindowId owner = velowinui::current_window_id();
  const int page = int(current_window_state()->page_canvas.current_page);
  struct Export {
    const char* name;
    int kind;
  };
  // The kind is the number matched against the scripted request. The plain and the compressed PDF
  // share 0, so a scripted PDF export answers either command.
  static const Export kExports[] = {{"x_export_pdf", 0},  {"x_export_compressed", 0}, {"x_export_png", 1},
                                    {"x_export_jpeg", 2}, {"x_export_tiff", 3},       {"x_export_docx", 4}};
  for (const Export& e : kExports) {
    if (name != e.name) continue;
    // Any non-zero answer means the script has dealt with the command, so no dialog follows.
    if (scripted_export_from_env(e.kind) != 0) return true;
    if (name == "x_export_pdf") export_pdf_copy(owner);
    else if (name == "x_export_compressed") run_export_compressed_async(owner, page, {});
    else if (name == "x_export_docx") run_export_docx_async(owner, page, {});
    else
      run_export_raster_async(owner, e.kind == 1 ? RasterKind::png : e.kind == 3 ? RasterKind::tiff : RasterKind::jpeg,
                              page, {});
    return true;
  }
  if (name == "x_print") scripted_print_from_env(owner);
  else if (name == "runPageLayout:") run_page_setup_command(owner);
  else if (name == "x_share_document") share_document(owner);
  else return false;
  return true;
}

// Shares the document as a PDF. An unmodified document with a path is sent as the file's own
// bytes; otherwise it is assembled afresh from what is open.
void share_document(WindowId owner) {
  DocumentHost* host = document_host();
  const std::string title = veloui::tr("Share");
  std::string bytes;
  const std::string path = host->document_path();
  // With unsaved changes the file on disk is out of date, so it isn't read.
  if (!path.empty() && !host->is_modified()) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Also reached when the file could not be opened or was empty, since the read then yields no
  // bytes. Assembling is therefore the fallback for a failed read too.
  if (bytes.empty()) {
    DocumentHost::ExportSettings settings;
    settings.preset = 4;
    settings.downsample_images = false;
    settings.target_dpi = 150;
    settings.jpeg_quality = 0.75;
    DocumentHost::AssembleOutcome outcome = host->assemble_with(settings);
    if (!outcome.ok || outcome.bytes.empty()) {
      velowin::dialog_alert_async(owner, title,
                                  outcome.message.empty()
                                      ? veloui::tr("The PDF writer could not assemble this document, so nothing was shared.")
                                      : outcome.message);
      return;
    }
    bytes = std::move(outcome.bytes);
  }
  const velowin::SharePackage package = velowin::make_share_package(std::move(bytes), host->display_name());
  const velowin::ShareOutcome outcome =
      velowin::share_show(velowinui::window_exists(owner ? owner : velowinui::current_window_id()), package);
  if (!outcome.ok) velowin::dialog_alert_async(owner, title, outcome.message);
}

}  // namespace veloui
