/*
 * Turns .ase bytes into named swatches and moves the user's libraries between memory and the JSON
 * store. An import parses its file first, then loads the stored list, puts the new library in
 * place of one with the same name, sorts, and writes the whole list back. The user's libraries are
 * not cached, so each load reads the disk again. Loading reports both a read status and a
 * malformed flag, and an import needs the two together to tell an absent store from one it must
 * move aside before writing. The built-in tables are filled once per process and copied ahead of
 * the user's libraries.
 */
#include "app/colorpick/swatch_store.h"


#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "app/colorpick/colour.h"
#include "foundation/atomic_file.h"
#include "foundation/file_read.h"
#include "foundation/json.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "foundation/utf.h"

namespace veloui {

namespace {

using velowin::JsonValue;

using velo::ReadStatus;

// A regular file of at most `limit` bytes, read whole; a pipe, a device or a folder is failed.
ReadStatus read_limited(const std::string& path, std::size_t limit, std::string* out) {
  // Something that is there but is not a regular file must not look missing: import_ase_file sets
  // a failed store aside, but treats a missing one as a fresh start.
  const ReadStatus status = velo::read_regular_file(path, {limit}, out);
  return status == ReadStatus::not_regular ? ReadStatus::failed : status;
}

std::uint32_t be32(const std::uint8_t* p) {
  // Each byte is widened before its shift, because a byte of 0x80 or more promoted to int would
  // run into the sign bit at a shift of 24.
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

std::uint16_t be16(const std::uint8_t* p) { return std::uint16_t((p[0] << 8) | p[1]); }

float be_float(const std::uint8_t* p) {
  // Assembling the bits as an integer makes the result independent of the machine's byte order,
  // and memcpy avoids the aliasing rules a pointer cast would break. The bytes 3F 80 00 00 give
  // 1.0.
  const std::uint32_t bits = be32(p);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Testing x > 0 first sends NaN to 0 along with the negative values.
double unit_clamp(double x) { return x > 0 ? (x < 1 ? x : 1) : 0; }

// Bytes outside A to Z stay as they are, so multi-byte UTF-8 characters survive and the locale has
// no influence.
std::string lowered_ascii(const std::string& s) {
  std::string out = s;
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
  return out;
}

void sort_libraries(std::vector<SpotLibrary>& list) {
  // A stable sort keeps names that differ only in letter case in the order they had, so the list
  // does not shuffle between a save and the next load.
  std::stable_sort(list.begin(), list.end(), [](const SpotLibrary& a, const SpotLibrary& b) {
    return lowered_ascii(a.name) < lowered_ascii(b.name);
  });
}

// Reads the store; `state` tells an import whether a file is there that did not read as one.
std::vector<SpotLibrary> load_store(ReadStatus* state, bool* malformed) {
  std::vector<SpotLibrary> out;
  *malformed = false;
  const std::string path = spotlibs_path();
  // Without a data folder the store counts as missing, so an import goes on and gets its error
  // from save_spot_libraries.
  if (path.empty()) {
    *state = ReadStatus::missing;
    return out;
  }
  std::string text;
  *state = read_limited(path, kSpotlibsMaxBytes, &text);
  // Here the malformed flag is still false: a failed or oversized read shows only in the status,
  // so a caller that cares must check both.
  if (*state != ReadStatus::ok) return out;
  JsonValue root;
  const JsonValue* list = nullptr;
  if (!velowin::json_parse(text, &root, nullptr) || !root.is_object() ||
      !(list = velowin::json_find_member(root, "libraries")) || !list->is_array()) {
    *malformed = true;
    return out;
  }
  for (const JsonValue& entry : list->items) {
    const JsonValue* name = velowin::json_find_member(entry, "name");
    const JsonValue* colors = velowin::json_find_member(entry, "colors");
    // One bad entry costs only itself; the rest of the store still loads.
    if (!entry.is_object() || !name || !name->is_string() || !colors || !colors->is_array()) continue;
    SpotLibrary lib;
    lib.name = name->text;
    // The id is derived from the name and not stored, so it must be built the same way here and in
    // import_ase_file.
    lib.id = "ase:" + lib.name;
    for (const JsonValue& c : colors->items) {
      const JsonValue* n = velowin::json_find_member(c, "name");
      const JsonValue* hex = velowin::json_find_member(c, "hex");
      if (!c.is_object() || !n || !n->is_string() || !hex || !hex->is_string()) continue;
      SpotSwatch s;
      s.name = n->text;
      s.hex = hex->text;
      const JsonValue* inks[4] = {velowin::json_find_member(c, "c"), velowin::json_find_member(c, "m"),
                                  velowin::json_find_member(c, "y"), velowin::json_find_member(c, "k")};
      // The inks count only as a full set of four numbers; with one absent or of another type the
      // swatch keeps just its hex.
      if (std::all_of(std::begin(inks), std::end(inks), [](const JsonValue* v) { return v && v->is_number(); })) {
        s.is_cmyk = true;
        s.c = inks[0]->number;
        s.m = inks[1]->number;
        s.y = inks[2]->number;
        s.k = inks[3]->number;
      }
      lib.swatches.push_back(std::move(s));
    }
    if (!lib.swatches.empty()) out.push_back(std::move(lib));
  }
  sort_libraries(out);
  return out;
}

}  // namespace

std::vector<SpotSwatch> parse_ase(const std::uint8_t* data, std::size_t size) {
  std::vector<SpotSwatch> out;
  if (!data || size < 12 || std::memcmp(data, "ASEF", 4) != 0) return out;
  // The header is 12 bytes: the signature, a version that is not examined, and the block count.
  // The count is only an upper bound, as the loop also stops where the data ends.
  const std::uint32_t blocks = be32(data + 8);
  std::size_t at = 12;
  for (std::uint32_t b = 0; b < blocks; ++b) {
    // This subtraction cannot wrap: at starts at 12, within size, and the length check below keeps
    // every later value within size too.
    if (size - at < 6) break;
    const std::uint16_t type = be16(data + at);
    const std::uint64_t length = be32(data + at + 2);
    // A block that claims more than the remaining data ends the reading; the swatches found so far
    // are kept.
    if (length > size || at + 6 + length > size) break;
    const std::uint8_t* body = data + at + 6;
    const std::size_t body_size = std::size_t(length);
    // Stepping past the block before looking at its content lets every continue below land on the
    // next block.
    at += 6 + body_size;
    if ((type != 0x0001 && type != 0xC001) || body_size < 2) continue;
    // The name's length counts UTF-16 units including the closing zero. "Red" has 4 units, so the
    // name ends at byte 2 + 4 * 2 = 10, where the colour model begins.
    const std::size_t units = be16(body);
    std::size_t pos = 2;
    std::u16string name;
    // The loop stops at the block's end even if the unit count promises more, so pos never passes
    // body_size and the subtractions below cannot wrap.
    for (std::size_t u = 0; u < units && pos + 2 <= body_size; ++u, pos += 2) name.push_back(char16_t(be16(body + pos)));
    if (!name.empty() && name.back() == u'\0') name.pop_back();
    if (type == 0xC001) continue;  // group names structure nothing here
    if (body_size - pos < 4) continue;
    const std::uint8_t* model = body + pos;
    pos += 4;
    int components = 0;
    if (std::memcmp(model, "RGB ", 4) == 0 || std::memcmp(model, "LAB ", 4) == 0)
      components = 3;
    else if (std::memcmp(model, "CMYK", 4) == 0)
      components = 4;
    else if (std::memcmp(model, "Gray", 4) == 0)
      components = 1;
    else
      continue;
    // Bytes left over after the components are ignored.
    if (body_size - pos < std::size_t(components) * 4) continue;
    double v[4] = {0, 0, 0, 0};
    bool finite = true;
    for (int i = 0; i < components; ++i) {
      v[i] = be_float(body + pos + 4 * std::size_t(i));
      finite = finite && std::isfinite(v[i]);
    }
    if (!finite) continue;
    SpotSwatch s;
    s.name = velo::utf16_to_utf8(name);
    // The first letter is enough here, since only the four models matched above get this far and
    // their initials differ.
    if (model[0] == 'R') {
      s.hex = rgb_to_hex(v[0], v[1], v[2]);
    } else if (model[0] == 'L') {
      s.hex = lab_to_hex(v[0], v[1], v[2]);
    } else if (model[0] == 'G') {
      s.hex = rgb_to_hex(v[0], v[0], v[0]);
    } else {
      s.is_cmyk = true;
      // The percentages keep the file's values unclamped (0.25 becomes 25); only the hex below is
      // computed from clamped ones.
      s.c = 100 * v[0];
      s.m = 100 * v[1];
      s.y = 100 * v[2];
      s.k = 100 * v[3];
      double q[4];
      // Inks are rounded to thousandths before mixing. Cyan 0.25 and black 0.2 with no magenta or
      // yellow give red 0.75 * 0.8 = 0.6 and green and blue 0.8, so #99CCCC.
      for (int i = 0; i < 4; ++i) q[i] = colorpick::round_half_away(unit_clamp(v[i]) * 1000) / 1000.0;
      s.hex = rgb_to_hex((1 - q[0]) * (1 - q[3]), (1 - q[1]) * (1 - q[3]), (1 - q[2]) * (1 - q[3]));
    }
    out.push_back(std::move(s));
  }
  return out;
}

std::string rgb_to_hex(double r, double g, double b) {
  return colorpick::format_hex(colorpick::Rgb{unit_clamp(r), unit_clamp(g), unit_clamp(b)});
}

std::string lab_to_hex(double L, double a, double b) {
  // The inverse of the CIE lightness curve. With L 100 and a and b 0, all three values are 1, XYZ
  // is the D50 white point, and the result is #FFFFFF.
  const double fy = (L + 16) / 116, fx = a / 500 + fy, fz = fy - b / 200;
  auto t = [](double f) {
    const double f3 = f * f * f;
    // Below the threshold the curve is a straight line; the constant subtracted is 16/116, so L 0
    // gives exactly 0.
    return f3 > 0.008856 ? f3 : (f - 0.13793103448275862) / 7.787;
  };
  const double X = t(fx) * 0.96422, Y = t(fy), Z = t(fz) * 0.82521;
  double rgb[3] = {3.1338561 * X - 1.6168667 * Y - 0.4906146 * Z, -0.9787684 * X + 1.9161415 * Y + 0.033454 * Z,
                   0.0719453 * X - 0.2289914 * Y + 1.4052427 * Z};
  for (double& v : rgb) {
    // Clipping comes before the gamma step, because pow of a negative number with a fractional
    // exponent is NaN.
    v = v < 0 ? 0 : v > 1 ? 1 : v;
    v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
  }
  return rgb_to_hex(rgb[0], rgb[1], rgb[2]);
}

std::string spotlibs_path() {
  const std::filesystem::path folder = user_data_folder();
  if (folder.empty()) return std::string();
  std::error_code ec;
  // An error here is not reported; a folder that could not be made shows up when the store is
  // written.
  std::filesystem::create_directories(folder, ec);
  return (folder / "spotlibs.json").string();
}

std::vector<SpotLibrary> load_spot_libraries() {
  // Status and flag are dropped, so a caller cannot tell an empty store from an unreadable one.
  ReadStatus state;
  bool malformed = false;
  return load_store(&state, &malformed);
}

// The builtin flag is not checked, so pass the user's libraries only, not the list from
// all_spot_libraries.
bool save_spot_libraries(const std::vector<SpotLibrary>& libraries, std::string* error) {
  const std::string path = spotlibs_path();
  if (path.empty()) {
    if (error) *error = "no per-user data folder";
    return false;
  }
  JsonValue list = JsonValue::array();
  for (const SpotLibrary& lib : libraries) {
    JsonValue colors = JsonValue::array();
    for (const SpotSwatch& s : lib.swatches) {
      JsonValue c = JsonValue::object();
      velowin::json_set_member(c, "name", JsonValue(s.name));
      velowin::json_set_member(c, "hex", JsonValue(s.hex));
      // The ink members are left out for other swatches, because load_store takes the presence of
      // all four as the CMYK mark.
      if (s.is_cmyk) {
        velowin::json_set_member(c, "c", JsonValue(s.c));
        velowin::json_set_member(c, "m", JsonValue(s.m));
        velowin::json_set_member(c, "y", JsonValue(s.y));
        velowin::json_set_member(c, "k", JsonValue(s.k));
      }
      colors.items.push_back(std::move(c));
    }
    JsonValue o = JsonValue::object();
    velowin::json_set_member(o, "name", JsonValue(lib.name));
    velowin::json_set_member(o, "colors", std::move(colors));
    list.items.push_back(std::move(o));
  }
  JsonValue root = JsonValue::object();
  velowin::json_set_member(root, "libraries", std::move(list));
  std::string reason;
  if (velo::write_file_atomically(path, velowin::json_dump(root), &reason)) return true;
  if (error) *error = reason;
  return false;
}

void make_builtin_library(SpotLibrary& library, const std::string& id, const std::string& name, const BuiltinRow* rows,
                          std::size_t count) {
  library.id = id;
  library.name = name;
  library.builtin = true;
  // Rows are appended, so the library must come in without swatches.
  for (std::size_t i = 0; i < count; ++i) library.swatches.push_back(SpotSwatch{rows[i].name, rows[i].hex});
}

std::vector<SpotLibrary> all_spot_libraries() {
  static std::once_flag once;
  static SpotLibrary css, werner;
  std::call_once(once, [] {
    std::size_t n = 0;
    const BuiltinRow* rows = css_rows(&n);
    make_builtin_library(css, "css", "CSS / X11 Named Colors", rows, n);
    rows = werner_rows(&n);
    make_builtin_library(werner, "werner", "Werner's Nomenclature (1814)", rows, n);
  });
  // Copies, so a caller may change its list without touching the shared built-ins.
  std::vector<SpotLibrary> out{css, werner};
  for (SpotLibrary& lib : load_spot_libraries()) out.push_back(std::move(lib));
  return out;
}

std::string import_ase_file(const std::string& path) {
  std::string bytes;
  if (read_limited(path, kAseMaxBytes, &bytes) != ReadStatus::ok) return std::string();
  std::vector<SpotSwatch> swatches =
      parse_ase(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  // Up to here the store has not been touched: a file without usable colours leaves it as it was.
  if (swatches.empty()) return std::string();
  // "/home/me/Autumn.v2.ase" gives "Autumn.v2", while a file named just ".ase" ends up empty and
  // becomes "Imported".
  std::string stem = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  if (const std::size_t dot = stem.find_last_of('.'); dot != std::string::npos) stem.resize(dot);
  stem = velo::utf8_sanitize(stem);
  if (stem.empty()) stem = "Imported";

  ReadStatus state;
  bool malformed = false;
  std::vector<SpotLibrary> libraries = load_store(&state, &malformed);
  // A store that is there but does not read as one is set aside, never overwritten unseen.
  if (malformed || state == ReadStatus::too_big || state == ReadStatus::failed) {
    const std::string store = spotlibs_path();
    std::error_code ec;
    std::filesystem::rename(store, store + ".damaged", ec);
    // If the old store cannot be moved, the import gives up, since saving would replace it.
    if (ec) {
      velo::log_line("spotlibs.json could not be read or set aside (" + ec.message() + "); nothing was imported");
      return std::string();
    }
    velo::log_line("spotlibs.json did not read as a swatch store and was kept as spotlibs.json.damaged");
  }
  // Names are compared exactly, unlike in the sort: "Autumn" and "autumn" stay two libraries.
  libraries.erase(std::remove_if(libraries.begin(), libraries.end(), [&](const SpotLibrary& l) { return l.name == stem; }),
                  libraries.end());
  SpotLibrary lib;
  lib.id = "ase:" + stem;
  lib.name = stem;
  lib.swatches = std::move(swatches);
  libraries.push_back(std::move(lib));
  sort_libraries(libraries);
  std::string error;
  if (!save_spot_libraries(libraries, &error)) {
    velo::log_line("spotlibs.json was not written: " + error);
    return std::string();
  }
  // Built from stem again because lib has been moved from.
  return "ase:" + stem;
}

}  // namespace veloui
