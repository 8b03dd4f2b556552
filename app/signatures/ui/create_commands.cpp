// The palette's nine creation commands: each opens its creation sheet through the creation
// hooks (or, for importing, the signature image dialog), and what a sheet makes comes back to
// the view's add_created.
#include "app/signatures/names.h"
#include "app/signatures/ui/palette.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// The signature initials are derived from: the selected one when it is a signature, else the
// newest signature (added-at texts compared byte by byte; the first in library order on a tie).
const SignatureAsset* initials_base(const std::vector<SignatureAsset>& signatures, const std::string& selected) {
  const SignatureAsset* newest = nullptr;
  for (const SignatureAsset& a : signatures) {
    if (a.id == selected) return &a;
    if (!newest || a.addedAt > newest->addedAt) newest = &a;
  }
  return newest;
}

}  // namespace

void SignaturesView::run_create(int id) {
  const SignatureUiState& ui = signature_ui_state();
  const WindowId owner = ui.owner_window ? ui.owner_window() : velowinui::kNoWindow;
  if (id < 1 || id > 9) return;
  const SignatureCreationHooks& hooks = signature_creation_hooks();
  // The view lives as long as the process: the sheets may hold it.
  const CreationDone done = [this](bool created, CreatedSignature record) { add_created(created, record); };
  switch (id) {
    case 1:
    case 7:
      if (hooks.draw) hooks.draw(owner, id == 1 ? SignatureAssetKind::signature : SignatureAssetKind::initials, done);
      return;
    case 2:
    case 8:
      if (hooks.type)
        hooks.type(owner, id == 2 ? SignatureAssetKind::signature : SignatureAssetKind::initials, std::string(), done);
      return;
    case 3:
      if (hooks.from_photo) hooks.from_photo(owner, done);
      return;
    case 4:
      if (hooks.take_photo) hooks.take_photo(owner, done);
      return;
    case 5:
      choose_signature_images(owner);
      return;
    case 6: {
      if (!hooks.initials_from_signature || !library) return;
      const std::vector<SignatureAsset> signatures = library->assets_of_kind(SignatureAssetKind::signature);
      const SignatureAsset* base = initials_base(signatures, selected);
      if (!base) return;
      InitialsBase from;
      from.name = base->name;
      from.source = source_from_key(base->sourceRaw);
      from.typedFace = base->typedFace;
      hooks.initials_from_signature(owner, from, done);
      return;
    }
    case 9:
      if (hooks.new_profile) hooks.new_profile(owner, done);
      return;
    default:
      return;
  }
}

std::string SignaturesView::choose_signature_images(WindowId owner) {
  FileDialogRequest request;
  request.owner = owner;
  request.title = tr("Choose signature images \u2014 a PNG with transparency or a vector PDF works best");
  request.filters = {{tr("Signature images"),
                      {"png", "jpg", "jpeg", "tif", "tiff", "gif", "bmp", "webp", "heic", "heif", "pdf"}},
                     {tr("All Files"), {}}};
  request.multiple = true;
  std::vector<std::string> paths;
  bool shown = false;
  if (!request.pick_open_files(&paths, &shown) || paths.empty()) return {};
  return import_paths(paths);
}

}  // namespace veloui
