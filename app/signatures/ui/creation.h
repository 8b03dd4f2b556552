// Making new library entries: the record every creation sheet hands back, the process-wide
// record of the eight creation hooks the palette calls, the sheets' entry points, and the file
// helpers they share. The sheets run on the dialog framework and never touch the library; the
// caller stores what they hand back. User-interface thread only (the camera's capture thread
// reaches a sheet only through the main-thread queue).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/dialogs/file_dialog.h"
#include "app/signatures/photo_image.h"
#include "app/signatures/signature_types.h"

namespace veloui {

using velowinui::WindowId;

struct CreatedSignature {
  std::string bytes;           // a PNG, or a PDF for an imported PDF
  std::string format = "png";  // "png" or "pdf"
  std::string name;
  SignatureAssetKind kind = SignatureAssetKind::signature;
  SignatureSource source = SignatureSource::unknown;
  std::string typedText;
  std::string typedFace;
  bool hasProfile = false;
  SignerProfile profile;
};

// Called at most once per sheet; false comes with a default record.
using CreationDone = std::function<void(bool created, CreatedSignature record)>;
using ImportDone = std::function<void(bool created, std::vector<CreatedSignature> records)>;

// What the caller knows of a signature initials are derived from.
struct InitialsBase {
  std::string name;
  SignatureSource source = SignatureSource::unknown;
  std::string typedFace;
};

// An empty member means the operation is not available.
struct SignatureCreationHooks {
  std::function<bool()> camera_available;                                                          // 0
  std::function<void(WindowId, SignatureAssetKind, CreationDone)> draw;                            // 1
  std::function<void(WindowId, SignatureAssetKind, const std::string& initial_text, CreationDone)> type;  // 2
  std::function<void(WindowId, CreationDone)> from_photo;                                          // 3
  std::function<void(WindowId, ImportDone)> import_files;                                          // 4
  std::function<void(WindowId, CreationDone)> new_profile;                                         // 5
  std::function<void(WindowId, const InitialsBase&, CreationDone)> initials_from_signature;        // 6
  std::function<void(WindowId, CreationDone)> take_photo;                                          // 7
};

// The process-wide record, every member empty until installed.
SignatureCreationHooks& signature_creation_hooks();
// Fills the eight members with the entry points below, replacing what was there.
void install_signature_creation_hooks();

// Whether a camera is listed now (listed afresh on every call).
bool camera_available();

// -- Entry points (each returns once its sheet is handed to the dialog framework)

void signature_draw_dialog_async(WindowId owner, SignatureAssetKind kind, CreationDone done);
// No installed script face: an alert naming the faces and the packages that bring them, and
// false; otherwise the type sheet.
void signature_type_dialog_async(WindowId owner, SignatureAssetKind kind, const std::string& initial_text,
                                 CreationDone done);
void signature_new_profile_dialog_async(WindowId owner, CreationDone done);
// The photo sheet over a decoded photo; the created entry is named `name`.
void run_photo_sheet_async(PhotoImage photo, const std::string& name, CreationDone done);
// The file dialog for one photo, then signature_from_photo_file.
void signature_from_photo_async(WindowId owner, CreationDone done);
// The photo sheet on a photo file, or an alert titled "Signature from Photo" with the reason.
void signature_from_photo_file(WindowId owner, const std::string& path, CreationDone done);
void signature_take_photo_dialog_async(WindowId owner, CreationDone done);
void import_signature_files_async(WindowId owner, ImportDone done);
void initials_from_signature_async(WindowId owner, const InitialsBase& base, CreationDone done);

// The import dialog's choice, then signature_records_from_files.
bool pick_signature_files(WindowId owner, std::vector<CreatedSignature>* out);
// One record per usable file in order; when none is usable, an alert titled "Import Signature"
// with the first failure's text, and false.
bool signature_records_from_files(WindowId owner, const std::vector<std::string>& paths,
                                  std::vector<CreatedSignature>* out);

// -- Shared helpers

// "Photos" (png, jpg, jpeg, tif, tiff, heic, heif), then "All Files".
std::vector<FileDialogFilter> photo_file_filters();
// The text after the last "/" cut before its last ".".
std::string file_stem_utf8(const std::string& path);
// The text after the last "." of the whole path, A-Z lower-cased; empty without a ".".
std::string file_extension_lower(const std::string& path);
// The open dialog; true with the chosen paths when at least one was chosen (`out` untouched
// otherwise).
bool pick_image_files(WindowId owner, const std::vector<FileDialogFilter>& filters, const std::string& title,
                      bool multiple, std::vector<std::string>* out);
// Every byte of a regular file of at most 1 GiB; empty when it cannot be read.
std::string read_whole_file(const std::string& path);
// The picture file ready for decoding: TIFF and HEIF converted to PNG (refused above the
// signature pixel limit, read from the header). False with the translated reason otherwise.
bool read_image_file(const std::string& path, std::string* bytes, std::string* error);

}  // namespace veloui
