// The signature library: the per-user store of reusable signature pictures (signatures,
// initials, signer profiles), one picture file per asset plus one record in the index file
// signatures.json, all in $XDG_DATA_HOME/velomark/Signatures/ (made 0700; files 0600).
//
// The library keeps every record in memory, in index order, and rewrites the whole index after
// every change. Every file it writes is replaced atomically (a new file of a random name,
// created exclusively, flushed and renamed over the target). An index that cannot be read is
// never overwritten: it is kept aside under a new name and the pictures of the folder are
// listed again. User-interface thread only; no lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/signatures/signature_types.h"
#include "foundation/json.h"
#include "platform/gfx/image.h"

namespace veloui {

struct SignatureAsset {
  std::string id;    // 8-4-4-4-12 upper-case hexadecimal digits
  std::string name;  // shown in the palette
  std::string file;  // id + "." + extension, no folder part
  double defaultWidth = 160;  // page points: free placements, and the widest a fit may be
  std::string addedAt;        // UTC, "yyyy-mm-ddThh:mm:ssZ"
  std::string sourceRaw;      // "drawn", "typed", "photo", "imported"; empty when unknown
  std::string kindRaw;        // "initials", "profile"; empty for a signature
  std::string typedText, typedFace;
  std::string inkRaw;  // "original", "black", "blue", "darkRed"; empty until an ink is chosen
  bool hasProfile = false;
  SignerProfile profile;
  bool monochromeKnown = false, monochrome = false;      // the cached single-colour verdict
  bool lastFittedKnown = false;
  double lastFittedWidth = 0;  // the width it had when last fitted into a signing spot

  SignatureAssetKind kind() const;
  SignatureInk ink() const;
  bool operator==(const SignatureAsset&) const = default;
};

// Exactly "initials" 1, "profile" 2, anything else 0.
int signature_kind_from_name(const std::string& text);
// Exactly "black" 1, "blue" 2, "darkRed" 3, anything else 0.
int signature_ink_from_name(const std::string& text);
// `file` longer than four bytes ending in ".pdf" in any letter case.
bool is_pdf_signature(const SignatureAsset& asset);
// Without leading and trailing spaces, tabs, line feeds and carriage returns (form feeds and
// vertical tabs stay).
std::string trim_space(const std::string& text);
// True for the 36-character identifier form.
bool is_signature_identifier(const std::string& text);

class SignatureLibrary {
 public:
  std::filesystem::path folder;  // empty: the library holds nothing and every write is refused
  std::vector<SignatureAsset> assets;
  // Thumbnails by "id|width|height|inkRaw"; a failure is kept as a null image.
  std::map<std::string, gfx::ImagePtr> thumbnails;
  std::int64_t generation = 0;  // changes with every reload and every save that finds its folder

  // Creates the folder and its missing parents (new ones 0700); true when it is a folder after.
  bool ensure_folder();
  // Replaces the records by the index's, clears the thumbnails and counts a generation. An
  // element whose "file" is empty, "." or "..", or holds "/" or a NUL, or whose picture is
  // missing, is dropped. An index that exists but cannot be read, is not JSON or not an array
  // is renamed signatures.json.damaged-<yyyymmddThhmmssZ> (-2, -3... when taken; never
  // overwritten), every picture of the folder named <identifier>.png, .jpg or .pdf is listed as
  // a signature, and the new index is saved.
  void reload();
  // Writes the index; false when the folder cannot be made or the write fails (the file then
  // keeps its previous content).
  bool save();

  // Stores a new picture and its record; `added` gets a copy of the record, `error` the
  // translated reason of a failure (nothing is stored then).
  bool add(const std::string& bytes, const std::string& extension, const std::string& name, SignatureSource source,
           SignatureAssetKind kind, const std::string& typed_text, const std::string& typed_face,
           SignatureAsset* added = nullptr, std::string* error = nullptr);
  // A picture file taken into the library (import.cpp).
  bool import_file(const std::filesystem::path& path, SignatureAsset* added = nullptr, std::string* error = nullptr);

  // The first record with the identifier; valid until the next add, remove or reload.
  SignatureAsset* find(const std::string& id);
  std::vector<SignatureAsset> assets_of_kind(SignatureAssetKind kind) const;
  // folder / file; empty when either is empty.
  std::filesystem::path asset_path(const SignatureAsset& asset) const;

  // Each acts on the library's record with the asset's id and does nothing for an unknown one.
  void rename(const SignatureAsset& asset, const std::string& name);
  void set_default_width(const SignatureAsset& asset, double width);
  void set_last_fitted_width(const SignatureAsset& asset, double width);
  void set_ink(const SignatureAsset& asset, SignatureInk ink);
  void set_profile(const SignatureAsset& asset, const SignerProfile& profile);
  void remove(const SignatureAsset& asset);

  // Empty when the asset may take an ink other than "original", else the reason.
  std::string recolour_refusal(const SignatureAsset& asset);
  // The asset of the kind placed last (setting velo_signature_last_used_<kind key>), else the
  // newest of the kind; null when there is none.
  const SignatureAsset* last_used(SignatureAssetKind kind) const;
  void remember_last_used(const SignatureAsset& asset);

  // -- Pictures (pictures.cpp)

  // The first page's size in points for a PDF, the picture's displayed size in pixels else.
  bool natural_size(const SignatureAsset& asset, double* width, double* height);
  // The picture scaled into width x height pixels keeping its aspect (cached); null on failure.
  gfx::ImagePtr thumbnail(const SignatureAsset& asset, int width, int height);
  // What placement puts into a document: a profile card drawn anew with today's date, or the
  // picture recoloured to its ink when single-coloured, or the file's bytes.
  bool placement_bytes(const SignatureAsset& asset, std::string* out);

 private:
  // The index could not be read: kept aside, the folder's pictures listed anew.
  void recover_damaged_index(const std::filesystem::path& index);
  // A damaged index that could not be moved aside: saves are refused so as not to destroy it.
  bool index_kept_aside_failed_ = false;
};

// The process-wide library on signature_library_folder(), loaded on first use.
SignatureLibrary& signature_library();
// $XDG_DATA_HOME/velomark/Signatures; empty when there is no home folder.
std::filesystem::path signature_library_folder();

// One record as the index stores it: the members the index writes, in key order.
velowin::JsonValue signature_asset_json(const SignatureAsset& asset);

// Replaces the file atomically with mode 0600; a link at the target is replaced, not followed.
bool write_file_replacing(const std::filesystem::path& path, const std::string& bytes);

// -- Import helpers (import.cpp)

// The characters after the last "." that follows the last "/", A-Z lower-cased; empty without.
std::string lower_extension(const std::filesystem::path& path);
// The leaf name cut before its last ".".
std::string base_name_of(const std::filesystem::path& path);
// The part after the last "/".
std::string leaf_name_utf8(const std::filesystem::path& path);
// "tif", "tiff", "gif", "heic", "heif", "bmp", "webp".
bool is_raster_import_extension(const std::string& extension);
// The first frame of a picture as PNG; false above limits::kSignatureMaxPixels (from the
// header) or when it does not decode.
bool image_bytes_to_png(const std::string& bytes, std::string* png);
// "“" + name + the translated "” could not be converted losslessly to PNG."
std::string not_converted_message(const std::string& name);
std::string ascii_lower(const std::string& text);

// -- Picture helpers (pictures.cpp)

// The picture decoded at full size, upright (the first frame of an animation); null on failure
// or above limits::kSignatureMaxPixels.
gfx::ImagePtr decode_image_bytes(const std::string& bytes);
// The first page's width and height in points (turned pages swapped); false when the bytes do
// not open as a PDF with a page of at least 1 x 1.
bool pdf_first_page_size(const std::string& bytes, double* width, double* height);
// The first page drawn into at most width x height pixels keeping its aspect; null on failure.
gfx::ImagePtr render_pdf_first_page(const std::string& bytes, int width, int height);

struct FitRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const FitRect&) const = default;
};
// The picture in a signing spot: inset by min(0.08 x the shorter side, 2), at most
// `largest_width` wide, keeping its aspect, centred.
bool fit_signature_in_box(double x, double y, double width, double height, double natural_width,
                          double natural_height, double largest_width, FitRect* out);
// The picture at a clicked point: `wanted_width` wide (at most the page), centred on the point,
// kept inside the page.
bool fit_signature_at_point(double page_width, double page_height, double px, double py, double natural_width,
                            double natural_height, double wanted_width, FitRect* out);

}  // namespace veloui
