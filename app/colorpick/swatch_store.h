// Swatch libraries for the picker's Libraries tab: the built-in "css" and "werner" libraries,
// the user's libraries imported from Adobe Swatch Exchange (.ase) files and kept in
// spotlibs.json in the per-user data folder, and the reader of .ase data. .ase files are read,
// never written. User-interface thread (the built-ins are made once, thread-safely).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace veloui {

struct SpotSwatch {
  std::string name;  // UTF-8, may be empty
  std::string hex;   // #RRGGBB (upper case when made here; as stored when read from the store)
  bool is_cmyk = false;
  double c = 0, m = 0, y = 0, k = 0;  // percent, meaningful when is_cmyk
};

struct SpotLibrary {
  std::string id;  // "css", "werner", or "ase:" + name
  std::string name;
  std::vector<SpotSwatch> swatches;
  bool builtin = false;  // never stored
};

struct BuiltinRow {
  const char* name;
  const char* hex;
};
const BuiltinRow* css_rows(std::size_t* count);
const BuiltinRow* werner_rows(std::size_t* count);

// Largest .ase file an import reads, and largest store file read (a bigger store is set aside,
// not parsed, when an import would replace it).
inline constexpr std::size_t kAseMaxBytes = std::size_t{16} << 20;
inline constexpr std::size_t kSpotlibsMaxBytes = std::size_t{32} << 20;

// The colours of .ase data in file order, groups flattened; empty when it is not such data.
// Entries of an unknown model, with components that do not fit their block or are not finite,
// give no swatch.
std::vector<SpotSwatch> parse_ase(const std::uint8_t* data, std::size_t size);

// "#RRGGBB" of channels 0..1 (clamped, rounded half away from zero).
std::string rgb_to_hex(double r, double g, double b);
// "#RRGGBB" of CIE L*a*b* (D50) through Bradford-adapted XYZ, clipped to sRGB.
std::string lab_to_hex(double L, double a, double b);

// $XDG_DATA_HOME/velomark/spotlibs.json (the folder is made when missing); empty when there is
// no per-user data folder.
std::string spotlibs_path();
// The user's libraries, sorted by name with ASCII letters compared lowered; none when the store
// is missing, unreadable or malformed (malformed entries are skipped one by one).
std::vector<SpotLibrary> load_spot_libraries();
// The list as the whole store, replaced atomically; false (with the reason in *error when
// given) when it was not written.
bool save_spot_libraries(const std::vector<SpotLibrary>& libraries, std::string* error = nullptr);
void make_builtin_library(SpotLibrary& library, const std::string& id, const std::string& name,
                          const BuiltinRow* rows, std::size_t count);
// "css", "werner", then the user's libraries (the store is read on every call).
std::vector<SpotLibrary> all_spot_libraries();
// Imports an .ase file as the library named by the file's stem (text after the last "/", up to
// its last "."; "Imported" when that is empty), replacing a stored library of the same name.
// The new id, or empty when the file could not be read, held no colour, or the store could not
// be written (the reason is logged).
std::string import_ase_file(const std::string& path);

}  // namespace veloui
