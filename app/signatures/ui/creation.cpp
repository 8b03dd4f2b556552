/*
 * Connects the palette's hooks to the creation sheets and turns chosen files or an existing
 * signature's name into new records. A picked path is read, converted where needed and decoded,
 * then goes to the photo sheet or straight into a CreatedSignature. In the single-record flows,
 * `done` is either called here with the outcome or moved on to the next sheet, never both. A
 * cancelled file dialog is reported without an alert, while unusable input shows one first.
 */
#include "app/signatures/ui/creation.h"

#include "app/dialogs/async_dialogs.h"
#include "app/signatures/camera.h"
#include "app/signatures/files.h"
#include "app/signatures/library.h"
#include "app/signatures/photo_image.h"
#include "app/signatures/text_helpers.h"
#include "app/signatures/typed.h"
#include "foundation/image_codec.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// Passes an empty completion, so nothing here learns when the alert is closed; callers report
// their failure right after this returns.
void alert(WindowId owner, const std::string& title, const std::string& message) {
  velowin::dialog_alert_async(owner, title, message, {});
}

}  // namespace

// Built on first use and handed out by reference, so the installer and the palette work on the
// same object whatever the order of static initialisation.
SignatureCreationHooks& signature_creation_hooks() {
  static SignatureCreationHooks hooks;
  return hooks;
}

// Until this has run, the palette commands that depend on a hook find it empty and return without
// opening anything.
void install_signature_creation_hooks() {
  SignatureCreationHooks& h = signature_creation_hooks();
  h.camera_available = camera_available;
  h.draw = signature_draw_dialog_async;
  h.type = signature_type_dialog_async;
  h.from_photo = signature_from_photo_async;
  h.import_files = import_signature_files_async;
  h.new_profile = signature_new_profile_dialog_async;
  h.initials_from_signature = initials_from_signature_async;
  h.take_photo = signature_take_photo_dialog_async;
}

bool camera_available() { return !list_cameras().empty(); }

std::vector<FileDialogFilter> photo_file_filters() {
  return {FileDialogFilter{tr("Photos"), {"png", "jpg", "jpeg", "tif", "tiff", "heic", "heif"}},
          FileDialogFilter{tr("All Files"), {}}};
}

// The dot is searched in the leaf only, so dots in directory names do not cut it:
// "/scans.old/sign.v2.png" gives "sign.v2". A leaf such as ".png" gives an empty name.
std::string file_stem_utf8(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = leaf.rfind('.');
  return dot == std::string::npos ? leaf : leaf.substr(0, dot);
}

// "Scan.PDF" gives "pdf", so callers compare with lower-case words without a dot.
std::string file_extension_lower(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  return dot == std::string::npos ? std::string() : ascii_lower(path.substr(dot + 1));
}

bool pick_image_files(WindowId owner, const std::vector<FileDialogFilter>& filters, const std::string& title,
                      bool multiple, std::vector<std::string>* out) {
  FileDialogRequest request;
  request.owner = owner;
  request.title = title;
  request.filters = filters;
  request.multiple = multiple;
  std::vector<std::string> chosen;
  // A cancelled dialog and an empty choice are treated alike, so the dialog's second output is not
  // asked for.
  if (!request.pick_open_files(&chosen, nullptr) || chosen.empty()) return false;
  if (out) *out = std::move(chosen);
  return true;
}

// The read's own result is dropped: an empty string is the only sign of failure, and
// read_image_file therefore reports an empty file as unreadable too.
std::string read_whole_file(const std::string& path) {
  std::string bytes;
  read_file_bytes(path, &bytes);
  return bytes;
}

bool read_image_file(const std::string& path, std::string* bytes, std::string* error) {
  std::string data = read_whole_file(path);
  if (data.empty()) {
    if (error) *error = tr("The file could not be read.");
    return false;
  }
  // Either the extension or the data is enough, so a file with a misleading name is still
  // converted when its bytes show the format. Anything else passes through unchanged and is left
  // for the caller to decode.
  if (is_wic_image_extension(file_extension_lower(path)) || is_wic_image_data(data)) {
    // Must come before the conversion, which would otherwise decode an oversized picture in full
    // just to have it refused.
    if (!image_header_fits(data)) {
      if (error) *error = tr("This image is too large to use as a signature.");
      return false;
    }
    std::string png, reason;
    if (!image_file_to_png(data, &png, &reason)) {
      if (error) *error = reason;
      return false;
    }
    data = std::move(png);
  }
  // `bytes` is written only on success; on failure the caller's string keeps its old content.
  if (bytes) *bytes = std::move(data);
  return true;
}

void signature_from_photo_async(WindowId owner, CreationDone done) {
  std::vector<std::string> paths;
  if (!pick_image_files(owner, photo_file_filters(),
                        tr("Choose a photo of your signature on paper \u2014 the sheet becomes transparent, the ink is kept"),
                        false, &paths)) {
    if (done) done(false, CreatedSignature{});
    return;
  }
  signature_from_photo_file(owner, paths.front(), std::move(done));
}

void signature_from_photo_file(WindowId owner, const std::string& path, CreationDone done) {
  std::string bytes, error;
  PhotoImage photo;
  // Both steps write to the same `error`, and the second runs only if the first succeeded, so the
  // alert shows the reason of the step that failed.
  if (!read_image_file(path, &bytes, &error) || !decode_signature_photo(bytes, &photo, &error)) {
    alert(owner, tr("Signature from Photo"), error);
    if (done) done(false, CreatedSignature{});
    return;
  }
  run_photo_sheet_async(std::move(photo), file_stem_utf8(path), std::move(done));
}

// Unusable files are passed over without a message as long as one file works: three paths with one
// bad file give two records, true and no alert. Only the first failure's text is kept.
bool signature_records_from_files(WindowId owner, const std::vector<std::string>& paths,
                                  std::vector<CreatedSignature>* out) {
  if (!out) return false;
  out->clear();
  std::string first_error;
  for (const std::string& path : paths) {
    CreatedSignature r;
    r.name = file_stem_utf8(path);
    r.kind = SignatureAssetKind::signature;
    r.source = SignatureSource::imported;
    if (file_extension_lower(path) == "pdf") {
      // A PDF is stored byte for byte, unlike pictures, which are re-encoded below.
      r.bytes = read_whole_file(path);
      r.format = "pdf";
      // Only a PDF whose first page opens can ever be placed.
      double w = 0, h = 0;
      // The page size is only a test that the first page opens; its values are not used. The
      // record is moved away only in this branch, so the failure text below can still read r.name.
      if (r.bytes.size() > 4 && r.bytes.compare(0, 5, "%PDF-") == 0 && pdf_first_page_size(r.bytes, &w, &h))
        out->push_back(std::move(r));
      else if (first_error.empty())
        first_error = r.name + tr(" is not a PDF file.");
      continue;
    }
    std::string bytes, error;
    if (!read_image_file(path, &bytes, &error)) {
      if (first_error.empty()) first_error = r.name + ": " + error;
      continue;
    }
    PhotoImage image;
    // Decoding and encoding again makes the stored bytes PNG whatever came in, which matches the
    // record's default format.
    if (decode_rgba(bytes, &image) && photo_image_to_png(image, &r.bytes)) {
      out->push_back(std::move(r));
    } else if (first_error.empty()) {
      first_error = r.name + tr(" could not be read as an image.");
    }
  }
  if (!out->empty()) return true;
  if (!first_error.empty()) alert(owner, tr("Import Signature"), first_error);
  return false;
}

bool pick_signature_files(WindowId owner, std::vector<CreatedSignature>* out) {
  if (!out) return false;
  std::vector<std::string> paths;
  const std::vector<FileDialogFilter> filters = {
      FileDialogFilter{tr("Signatures"),
                       {"png", "jpg", "jpeg", "tif", "tiff", "gif", "bmp", "heic", "heif", "webp", "pdf"}},
      FileDialogFilter{tr("All Files"), {}}};
  if (!pick_image_files(owner, filters, tr("Choose signature images \u2014 a PNG with transparency or a vector PDF works best"),
                        true, &paths))
    return false;
  return signature_records_from_files(owner, paths, out);
}

// Choosing and reading finish inside this call, so `done` runs before it returns. On failure it
// gets an empty list.
void import_signature_files_async(WindowId owner, ImportDone done) {
  std::vector<CreatedSignature> records;
  const bool ok = pick_signature_files(owner, &records);
  if (done) done(ok, ok ? std::move(records) : std::vector<CreatedSignature>{});
}

// Has two outcomes once there are initials: "red-green blue" gives "RGB", which is either rendered
// at once in the signature's own face or offered as the starting text of the type sheet.
void initials_from_signature_async(WindowId owner, const InitialsBase& base, CreationDone done) {
  const std::string initials = initials_from_name(base.name);
  if (initials.empty()) {
    alert(owner, tr("No initials could be derived"),
          fill_format(tr("\u201C%s\u201D has no letters to take initials from. Rename the signature to the signer's "
                         "name, or draw or type the initials instead."),
                      {base.name}));
    if (done) done(false, CreatedSignature{});
    return;
  }
  // The face recorded with the signature may not be installed here, so it is looked up before use.
  if (base.source == SignatureSource::typed && !base.typedFace.empty() && find_installed_face(base.typedFace)) {
    std::string png;
    // Size 96 at scale 2 draws the letters at 192 pixels to the em. A failed rendering is not
    // reported but falls through to the type sheet.
    if (render_typed_png(initials, base.typedFace, 96, 2, &png)) {
      CreatedSignature r;
      r.bytes = std::move(png);
      r.name = initials;
      r.kind = SignatureAssetKind::initials;
      r.source = SignatureSource::typed;
      r.typedText = initials;
      r.typedFace = base.typedFace;
      if (done) done(true, std::move(r));
      return;
    }
  }
  // `done` has not been called on any path that reaches this point, so it can be handed over
  // whole.
  signature_type_dialog_async(owner, SignatureAssetKind::initials, initials, std::move(done));
}

}  // namespace veloui
