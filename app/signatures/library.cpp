/*
 * Keeps the signature list in memory and mirrors it in a JSON index beside the picture files.
 * Loading drops records whose picture is gone, and rebuilds the list from the pictures when the
 * index cannot be used. Edits find the live record by the id of the asset passed in, change it and
 * rewrite the whole index, so callers may hold copies. The generation counter rises on loading and
 * saving, and thumbnails are emptied when a picture's look may have changed. After a damaged index
 * could not be moved aside, saving is refused.
 */
#include "app/signatures/library.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <system_error>

#include "app/signatures/files.h"
#include "app/signatures/inks.h"
#include "app/signatures/names.h"
#include "app/signatures/text_helpers.h"
#include "app/signatures/typed.h"
#include "foundation/atomic_file.h"
#include "foundation/json.h"
#include "foundation/settings.h"
#include "foundation/translations.h"

namespace veloui {

namespace fs = std::filesystem;
using velowin::JsonValue;
using velowin::json_set_member;

namespace {

constexpr const char* kIndexName = "signatures.json";
constexpr const char* kFolderFailure = "The signature library folder could not be created.";
constexpr const char* kLastUsedPrefix = "velo_signature_last_used_";
// Names tried for a damaged index kept aside before giving up ("...-2" to "...-N").
constexpr int kMaxAsideNames = 10000;

constexpr double kMinWidth = 24, kMaxWidth = 600;

// The format must take six unsigned values in the order year, month, day, hour, minute, second. A
// time that cannot be broken down gives an empty string.
std::string utc_text(std::time_t when, const char* format) {
  std::tm utc{};
  if (!gmtime_r(&when, &utc)) return {};
  return format_c_locale(64, format, unsigned(utc.tm_year + 1900), unsigned(utc.tm_mon + 1), unsigned(utc.tm_mday),
                         unsigned(utc.tm_hour), unsigned(utc.tm_min), unsigned(utc.tm_sec));
}

// The fields have fixed widths and run from year to second, so comparing two of these strings as
// text compares their times; last_used relies on that.
std::string added_at(std::time_t when) { return utc_text(when, "%04u-%02u-%02uT%02u:%02u:%02uZ"); }

// Gives 36 characters of uppercase hex and dashes, the form is_signature_identifier accepts.
// Recovery without an index finds pictures by that form, so the two must change together.
std::string new_identifier() {
  unsigned char b[16];
  std::size_t got = 0;
  while (got < sizeof b) {
    const ssize_t n = getrandom(b + got, sizeof b - got, 0);
    // A signal may interrupt the call before any byte arrives; that is retried, while any other
    // failure falls through to the clock.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += std::size_t(n);
  }
  if (got < sizeof b) {
    // No random bytes: the time, as the 8-4-4-4-12 form of its two halves.
    const auto ns = std::uint64_t(std::chrono::system_clock::now().time_since_epoch().count());
    return format_c_locale(40, "%08lX-%04X-%04X-%04X-%08lX%04X", (unsigned long)(ns >> 32), 0u, 0u, 0u,
                           (unsigned long)(ns & 0xFFFFFFFFu), 0u);
  }
  return format_c_locale(40, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1], b[2],
                         b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

// A NaN would pass through the clamp unchanged, so callers reject it first.
double clamp_width(double w) { return std::clamp(w, kMinWidth, kMaxWidth); }

// A missing member and one of another type both read as empty, so one odd member does not cost the
// whole record.
std::string string_member(const JsonValue& v, const char* key) {
  const JsonValue* m = velowin::json_find_member(v, key);
  return m && m->is_string() ? m->text : std::string();
}

// A "file" of the index names a picture in the folder only: no folder part, no way out of it.
bool safe_file_name(const std::string& file) {
  return !file.empty() && file != "." && file != ".." && file.find('/') == std::string::npos &&
         file.find('\0') == std::string::npos;
}

// Follows symbolic links: a link to a picture counts, a dangling one does not.
bool picture_exists(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

// Optional members are written only when set, so that asset_from_json finds them unset again. The
// index is rebuilt from these members alone, so a member unknown here is lost at the next save.
JsonValue signature_asset_json(const SignatureAsset& a) {
  JsonValue o = JsonValue::object();
  json_set_member(o, "addedAt", a.addedAt);
  json_set_member(o, "defaultWidth", a.defaultWidth);
  json_set_member(o, "file", a.file);
  json_set_member(o, "id", a.id);
  if (!a.inkRaw.empty()) json_set_member(o, "inkRaw", a.inkRaw);
  if (!a.kindRaw.empty()) json_set_member(o, "kindRaw", a.kindRaw);
  if (a.lastFittedKnown) json_set_member(o, "lastFittedWidth", a.lastFittedWidth);
  if (a.monochromeKnown) json_set_member(o, "monochrome", a.monochrome);
  json_set_member(o, "name", a.name);
  if (a.hasProfile) {
    JsonValue p = JsonValue::object();
    json_set_member(p, "company", a.profile.company);
    json_set_member(p, "includeDate", a.profile.includeDate);
    json_set_member(p, "name", a.profile.name);
    json_set_member(p, "title", a.profile.title);
    json_set_member(o, "profile", std::move(p));
  }
  if (!a.sourceRaw.empty()) json_set_member(o, "sourceRaw", a.sourceRaw);
  if (!a.typedFace.empty()) json_set_member(o, "typedFace", a.typedFace);
  if (!a.typedText.empty()) json_set_member(o, "typedText", a.typedText);
  return o;
}

namespace {

SignatureAsset asset_from_json(const JsonValue& v) {
  SignatureAsset a;
  a.id = string_member(v, "id");
  a.name = string_member(v, "name");
  a.file = string_member(v, "file");
  a.addedAt = string_member(v, "addedAt");
  // Without a number here, the width the record was constructed with stays.
  if (const JsonValue* w = velowin::json_find_member(v, "defaultWidth"); w && w->is_number()) a.defaultWidth = w->number;
  a.sourceRaw = string_member(v, "sourceRaw");
  a.kindRaw = string_member(v, "kindRaw");
  a.typedText = string_member(v, "typedText");
  a.typedFace = string_member(v, "typedFace");
  a.inkRaw = string_member(v, "inkRaw");
  if (const JsonValue* w = velowin::json_find_member(v, "lastFittedWidth"); w && w->is_number()) {
    a.lastFittedKnown = true;
    a.lastFittedWidth = w->number;
  }
  if (const JsonValue* m = velowin::json_find_member(v, "monochrome"); m && m->is_bool()) {
    a.monochromeKnown = true;
    a.monochrome = m->boolean;
  }
  if (const JsonValue* p = velowin::json_find_member(v, "profile"); p && p->is_object()) {
    a.hasProfile = true;
    a.profile.name = string_member(*p, "name");
    a.profile.title = string_member(*p, "title");
    a.profile.company = string_member(*p, "company");
    const JsonValue* d = velowin::json_find_member(*p, "includeDate");
    // A profile stored without this flag shows the date.
    a.profile.includeDate = d && d->is_bool() ? d->boolean : true;
  }
  return a;
}

// Renames `from` to `to` unless `to` exists.
bool rename_no_replace(const fs::path& from, const fs::path& to) {
  // The kernel checks and renames in one step, so a file that appears in between is not
  // overwritten. The caller reads errno to tell a taken name from other failures.
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

}  // namespace

SignatureAssetKind SignatureAsset::kind() const { return SignatureAssetKind(signature_kind_from_name(kindRaw)); }
SignatureInk SignatureAsset::ink() const { return SignatureInk(signature_ink_from_name(inkRaw)); }

// The numbers are cast straight to the enum. Unknown text reads as 0, and so does the empty text
// that add stores for kinds other than 1 and 2.
int signature_kind_from_name(const std::string& text) {
  if (text == "initials") return 1;
  if (text == "profile") return 2;
  return 0;
}

// The reverse of ink_key; the numbers also index the ink table, so the two must stay in step.
int signature_ink_from_name(const std::string& text) {
  if (text == "black") return 1;
  if (text == "blue") return 2;
  if (text == "darkRed") return 3;
  return 0;
}

// Goes by the stored file name, not the content. The name must be longer than the extension, so a
// bare ".pdf" does not count.
bool is_pdf_signature(const SignatureAsset& asset) {
  return asset.file.size() > 4 && ascii_lower(asset.file.substr(asset.file.size() - 4)) == ".pdf";
}

std::string trim_space(const std::string& text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::size_t a = 0, b = text.size();
  while (a < b && blank(text[a])) ++a;
  while (b > a && blank(text[b - 1])) --b;
  return text.substr(a, b - a);
}

// Lowercase hex digits are refused, since new_identifier writes uppercase only.
bool is_signature_identifier(const std::string& t) {
  if (t.size() != 36) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? t[i] != '-' : !((t[i] >= '0' && t[i] <= '9') || (t[i] >= 'A' && t[i] <= 'F'))) return false;
  }
  return true;
}

bool write_file_replacing(const fs::path& path, const std::string& bytes) {
  return !path.empty() && velo::replace_file(path, bytes, 0600);
}

// Without a data folder the path is empty, which reload takes as an empty library and
// ensure_folder as a failure.
fs::path signature_library_folder() {
  const fs::path data = user_data_folder();
  return data.empty() ? fs::path() : data / "Signatures";
}

// Built and loaded on the first call and never freed, so the reference stays valid until the
// process ends.
SignatureLibrary& signature_library() {
  static SignatureLibrary* library = [] {
    auto* l = new SignatureLibrary;
    l->folder = signature_library_folder();
    l->reload();
    return l;
  }();
  return *library;
}

bool SignatureLibrary::ensure_folder() {
  if (folder.empty()) return false;
  // Each missing component is made 0700, as the XDG base directories ask of the data home.
  fs::path made;
  // For /home/u/Signatures this tries /, /home, /home/u and then the folder itself; a component
  // that exists already is no failure.
  for (const fs::path& part : folder) {
    made /= part;
    if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  // mkdir reports EEXIST for a plain file of that name as well, so the result is checked to be a
  // directory.
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void SignatureLibrary::reload() {
  assets.clear();
  thumbnails.clear();
  ++generation;
  if (folder.empty()) return;
  const fs::path index = folder / kIndexName;
  struct stat st {};
  // lstat also sees a dangling link, which therefore goes to recovery and is not mistaken for a
  // missing index.
  if (::lstat(index.c_str(), &st) != 0) return;  // no index yet: an empty library
  std::string text, error;
  JsonValue doc;
  // An index that cannot be read, is empty or is not an array counts as damaged; "[]" is valid and
  // gives an empty library.
  if (!read_file_bytes(index, &text) || text.empty() || !velowin::json_parse(text, &doc, &error) || !doc.is_array()) {
    recover_damaged_index(index);
    return;
  }
  for (const JsonValue& item : doc.items) {
    if (!item.is_object()) continue;
    SignatureAsset a = asset_from_json(item);
    // A record skipped here disappears from the index at the next save, but its picture file is
    // left alone.
    if (a.id.empty() || !safe_file_name(a.file) || !picture_exists(folder / a.file)) continue;
    assets.push_back(std::move(a));
  }
}

// Moves the index aside, then builds one record for each recognised picture. Names, kinds, inks
// and typed text were held only in the index, so the new records carry defaults.
void SignatureLibrary::recover_damaged_index(const fs::path& index) {
  const std::string stamp = utc_text(std::time(nullptr), "%04u%02u%02uT%02u%02u%02uZ");
  const std::string base = std::string(kIndexName) + ".damaged-" + stamp;
  bool kept = false;
  for (int n = 1; n <= kMaxAsideNames && !kept; ++n) {
    // The plain stamped name is tried first, then "-2", "-3" and so on. Only a taken name leads to
    // another try, as a different error would most likely repeat.
    const fs::path aside = folder / (n == 1 ? base : base + "-" + std::to_string(n));
    if (rename_no_replace(index, aside)) kept = true;
    else if (errno != EEXIST) break;
  }
  // Every picture of the folder named by an identifier comes back as a signature.
  struct Found {
    std::time_t when;
    std::string name;
  };
  std::vector<Found> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::size_t dot = name.rfind('.');
    // The identifier test also keeps the index and its set-aside copies out.
    if (dot == std::string::npos || !is_signature_identifier(name.substr(0, dot))) continue;
    const std::string ext = name.substr(dot + 1);
    if (ext != "png" && ext != "jpg" && ext != "pdf") continue;
    struct stat st {};
    // lstat does not follow links, so a symbolic link is not taken in as a picture.
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    found.push_back({st.st_mtime, name});
  }
  // Oldest first, as add appends. The name settles equal times, so that the result does not depend
  // on directory order.
  std::sort(found.begin(), found.end(),
            [](const Found& a, const Found& b) { return a.when != b.when ? a.when < b.when : a.name < b.name; });
  for (const Found& f : found) {
    SignatureAsset a;
    a.id = f.name.substr(0, f.name.rfind('.'));
    a.file = f.name;
    a.name = kind_display_name(SignatureAssetKind::signature);
    a.defaultWidth = kind_default_width(SignatureAssetKind::signature);
    // The file's modification time stands in for the lost date of adding.
    a.addedAt = added_at(f.when);
    assets.push_back(std::move(a));
  }
  // Were the damaged index still in place, a save would destroy it: keep the list in memory only.
  if (kept) save();
  else index_kept_aside_failed_ = true;
}

bool SignatureLibrary::save() {
  if (index_kept_aside_failed_ || !ensure_folder()) return false;
  JsonValue list = JsonValue::array();
  for (const SignatureAsset& a : assets) list.items.push_back(signature_asset_json(a));
  // Raised before the write, because the list in memory has changed even if writing fails.
  ++generation;
  return write_file_replacing(folder / kIndexName, velowin::json_dump(list, true));
}

// The picture is written before its record exists, so a failed write leaves no record behind, and
// the index does not name a picture that was never stored.
bool SignatureLibrary::add(const std::string& bytes, const std::string& extension, const std::string& name,
                           SignatureSource source, SignatureAssetKind kind, const std::string& typed_text,
                           const std::string& typed_face, SignatureAsset* added, std::string* error) {
  if (bytes.empty()) {
    if (error) *error = not_converted_message(name);
    return false;
  }
  if (!ensure_folder()) {
    if (error) *error = tr(kFolderFailure);
    return false;
  }
  SignatureAsset a;
  a.id = new_identifier();
  a.file = a.id + "." + extension;
  // The extension comes from the caller, so the finished name is checked for a folder part before
  // it is joined to the folder.
  if (!safe_file_name(a.file) || !write_file_replacing(asset_path(a), bytes)) {
    if (error) *error = tr(kFolderFailure);
    return false;
  }
  a.name = trim_space(name);
  if (a.name.empty()) a.name = kind_display_name(kind);
  a.defaultWidth = kind_default_width(kind);
  a.addedAt = added_at(std::time(nullptr));
  a.sourceRaw = source == SignatureSource::unknown ? std::string() : source_key(source);
  const auto k = static_cast<std::int32_t>(kind);
  // Kinds other than 1 and 2 are stored as empty text and then left out of the index.
  a.kindRaw = k == 1 || k == 2 ? kind_key(kind) : std::string();
  a.typedText = typed_text;
  a.typedFace = typed_face;
  assets.push_back(a);
  save();
  // The caller gets a copy, which later changes to the list cannot invalidate.
  if (added) *added = a;
  return true;
}

// The pointer leads into the vector, so adding, removing or reloading can invalidate it. Look the
// record up again after such a call.
SignatureAsset* SignatureLibrary::find(const std::string& id) {
  for (SignatureAsset& a : assets)
    if (a.id == id) return &a;
  return nullptr;
}

std::vector<SignatureAsset> SignatureLibrary::assets_of_kind(SignatureAssetKind kind) const {
  std::vector<SignatureAsset> out;
  for (const SignatureAsset& a : assets)
    if (a.kind() == kind) out.push_back(a);
  return out;
}

fs::path SignatureLibrary::asset_path(const SignatureAsset& asset) const {
  if (folder.empty() || asset.file.empty()) return {};
  return folder / asset.file;
}

void SignatureLibrary::rename(const SignatureAsset& asset, const std::string& name) {
  const std::string trimmed = trim_space(name);
  SignatureAsset* a = find(asset.id);
  if (trimmed.empty() || !a || a->name == trimmed) return;
  a->name = trimmed;
  save();
}

void SignatureLibrary::set_default_width(const SignatureAsset& asset, double width) {
  SignatureAsset* a = find(asset.id);
  // Only NaN differs from itself, so this turns it away before the clamp.
  if (!a || !(width == width)) return;
  const double w = clamp_width(width);
  // An unchanged width still goes on when a fitted width is recorded, because choosing a default
  // also clears that one.
  if (w == a->defaultWidth && !a->lastFittedKnown) return;
  a->defaultWidth = w;
  a->lastFittedKnown = false;
  a->lastFittedWidth = 0;
  save();
}

void SignatureLibrary::set_last_fitted_width(const SignatureAsset& asset, double width) {
  SignatureAsset* a = find(asset.id);
  // Written as a negation so that NaN is refused along with widths up to 1. A width of 5 passes
  // and is raised to 24.
  if (!a || !(width > 1)) return;
  const double w = clamp_width(width);
  if (a->lastFittedKnown && a->lastFittedWidth == w) return;
  a->lastFittedKnown = true;
  a->lastFittedWidth = w;
  save();
}

// Decoding the picture is costly, so a verdict of 1 or 0 is stored in the record and the index,
// and later calls skip the file. PDFs are refused by name without being read.
std::string SignatureLibrary::recolour_refusal(const SignatureAsset& asset) {
  if (is_pdf_signature(asset)) return veloui::recolour_refusal(-1, true);
  SignatureAsset* a = find(asset.id);
  int verdict;
  if (a && a->monochromeKnown) {
    verdict = a->monochrome ? 1 : 0;
  } else {
    std::string bytes;
    const fs::path path = asset_path(a ? *a : asset);
    verdict = !path.empty() && read_file_bytes(path, &bytes) && !bytes.empty() ? signature_single_colour(bytes) : -1;
    // A verdict of -1 is not stored, so a picture that could not be read now is tested again next
    // time.
    if (verdict >= 0 && a) {
      a->monochromeKnown = true;
      a->monochrome = verdict == 1;
      save();
    }
  }
  return veloui::recolour_refusal(verdict, false);
}

void SignatureLibrary::set_ink(const SignatureAsset& asset, SignatureInk ink) {
  SignatureAsset* a = find(asset.id);
  if (!a) return;
  // Going back to the original ink needs no test. Only the record changes here; the stored picture
  // keeps its own colours.
  if (ink != SignatureInk::original && !recolour_refusal(*a).empty()) return;
  a = find(asset.id);  // the verdict's save leaves the records in place; look again all the same
  const std::string key = ink_key(ink);
  if (!a || a->inkRaw == key) return;
  a->inkRaw = key;
  thumbnails.clear();
  save();
}

// Acts only on records of the profile kind. The display name is derived from the profile, so it
// replaces any name given through rename.
void SignatureLibrary::set_profile(const SignatureAsset& asset, const SignerProfile& profile) {
  SignatureAsset* a = find(asset.id);
  if (!a || a->kind() != SignatureAssetKind::profile) return;
  if (a->hasProfile && a->profile == profile) return;
  a->hasProfile = true;
  a->profile = profile;
  a->name = profile_display_name(profile);
  if (!profile_is_empty(profile)) {
    std::string png;
    // The new picture takes the old one's file name, so the record's file member stays right, and
    // thumbnails made from the old content must be dropped.
    if (render_profile_png(profile, today_long_date(), 2, &png) && !png.empty()) write_file_replacing(asset_path(*a), png);
  }
  thumbnails.clear();
  save();
}

void SignatureLibrary::remove(const SignatureAsset& asset) {
  const auto it = std::find_if(assets.begin(), assets.end(), [&](const SignatureAsset& a) { return a.id == asset.id; });
  if (it == assets.end()) return;
  // Taken before the erase, which invalidates the iterator.
  const fs::path path = asset_path(*it);
  // The picture goes before the index is saved. If the process stops in between, the next load
  // finds a record without a picture and drops it.
  if (!path.empty()) ::unlink(path.c_str());
  assets.erase(it);
  thumbnails.clear();
  save();
}

// The remembered id wins if a record of this kind still has it. Otherwise the newest by date is
// returned, the earlier in the list on a tie, or null when the kind has no records.
const SignatureAsset* SignatureLibrary::last_used(SignatureAssetKind kind) const {
  const std::string remembered = settings_read_string(std::string(kLastUsedPrefix) + kind_key(kind), "");
  const SignatureAsset* newest = nullptr;
  for (const SignatureAsset& a : assets) {
    if (a.kind() != kind) continue;
    if (!remembered.empty() && a.id == remembered) return &a;
    if (!newest || a.addedAt > newest->addedAt) newest = &a;
  }
  return newest;
}

// Each kind has its own settings key, so using initials does not displace the remembered
// signature. The index is not touched.
void SignatureLibrary::remember_last_used(const SignatureAsset& asset) {
  settings_write_string(std::string(kLastUsedPrefix) + kind_key(asset.kind()), asset.id);
}

}  // namespace veloui
