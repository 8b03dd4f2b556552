// Save and Save As: Save writes over the document's own file (a document without one goes to
// Save As); Save As asks for a file and, in the same dialog, whether and how embedded images are
// recompressed. The choice stays for the rest of the process.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/frame/shell_message.h"

// The current compression options (not stored between runs).
struct CompressionOptions {
  int mode = 0;  // 0 no recompression, 1 reduce file size, 2 maximum quality (lossless)
  double downsample_dpi = 150.0;
  double quality = 0.75;
};
CompressionOptions& compression_options();

// The options the three lists of the Save As dialog choose (their labels and tables are file
// exchange's: compression_mode_labels, quality_labels, dpi_labels, make_compression_choice).
CompressionOptions compression_options_from_choices(int compression, int quality, int resolution);

// What the Save As dialog is asked and answers.
struct SaveAsRequest {
  velowinui::WindowId owner = 0;
  std::string folder;     // initial folder; empty for none
  std::string file_name;  // proposed name, ".pdf" included
  int compression = 0, quality = 2, resolution = 2;
};
struct SaveAsAnswer {
  bool chosen = false;
  std::string path;
  int compression = 0, quality = 2, resolution = 2;
};
// A stand-in for the save dialog (tests, automation); empty, the default, shows the file dialog.
std::function<SaveAsAnswer(const SaveAsRequest&)>& save_as_dialog();

// The request Save As makes for the current window's document.
SaveAsRequest save_as_request();
bool save_document_as();
// Save As with the assembly, its check and the write on a worker where the save allows it: the
// window goes on meanwhile, and what it came to is told when it lands.
void start_saving_document_as();
// Save in place with the check and the write on a worker where the save allows it: the window
// goes on while they run, and what the save came to is told when it lands.
void start_saving_document();
// Save in place as start_saving_document does, `done` told whether it saved once it lands (a
// document without a file goes to Save As, told at once).
void save_document_then(std::function<void(bool)> done);
