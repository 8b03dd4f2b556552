// Variable font axes (FreeType's MM interface), their order and names, axis value text and the
// parser of variation-settings text.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <mutex>

#include "app/palettes/fonts_catalogue.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// Held for the whole of read_font_axes: it guards the shared FT_Library, on which faces must not
// be opened and closed by several threads at once.
std::mutex& axis_cache_mutex() {
  static std::mutex m;
  return m;
}

// Trailing zeros, then a trailing point, removed.
std::string axis_trim_fraction(std::string s) {
  // Without a point the zeros are part of the number: "400" stays, while "12.500" becomes "12.5"
  // and "3.000" becomes "3".
  if (s.find('.') == std::string::npos) return s;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// The carriage return counts only when the ends of the whole text are trimmed; between tokens it
// is an ordinary character.
bool axis_space(char c, bool with_cr) { return c == ' ' || c == '\t' || c == '\n' || (with_cr && c == '\r'); }

}  // namespace

std::string axis_tag_string(std::uint32_t tag) {
  std::string out;
  // Reads the highest byte first: 0x77676874 becomes "wght". A byte outside printable ASCII gives
  // an empty string, which read_font_axes rejects by its length.
  for (int shift = 24; shift >= 0; shift -= 8) {
    const unsigned char c = static_cast<unsigned char>((tag >> shift) & 0xFF);
    if (c < 32 || c > 126) return std::string();
    out += char(c);
  }
  return out;
}

std::string axis_display_name(const std::string& tag) {
  if (tag == "wght") return tr_string("Weight");
  if (tag == "wdth") return tr_string("Width");
  if (tag == "opsz") return tr_string("Optical Size");
  if (tag == "ital") return tr_string("Italic");
  if (tag == "slnt") return tr_string("Slant");
  // An axis without a known name shows its tag.
  return tag;
}

int axis_rank(const std::string& tag) {
  static const char* const kOrder[] = {"wght", "wdth", "opsz", "ital", "slnt"};
  for (int i = 0; i < 5; ++i)
    if (tag == kOrder[i]) return i;
  return -1;
}

void sort_font_axes(std::vector<FontAxis>& axes) {
  std::stable_sort(axes.begin(), axes.end(), [](const FontAxis& a, const FontAxis& b) {
    // Ranked axes come first in rank order, the others after them by tag: GRAD, opsz, wght becomes
    // wght, opsz, GRAD.
    const int ra = axis_rank(a.tag), rb = axis_rank(b.tag);
    if (ra >= 0 && rb >= 0) return ra < rb;
    if (ra >= 0 || rb >= 0) return ra >= 0;
    return a.tag < b.tag;
  });
}

std::vector<FontAxis> read_font_axes(const std::string& file, int index) {
  std::vector<FontAxis> out;
  if (file.empty()) return out;
  static FT_Library library = nullptr;
  static bool tried = false;
  std::lock_guard<std::mutex> guard(axis_cache_mutex());
  // The library is set up once and kept; a failed start is remembered too, and later calls then
  // return no axes.
  if (!tried) {
    tried = true;
    if (FT_Init_FreeType(&library) != 0) library = nullptr;
  }
  if (!library) return out;
  FT_Face face = nullptr;
  if (FT_New_Face(library, file.c_str(), FT_Long(index), &face) != 0 || !face) return out;
  FT_MM_Var* mm = nullptr;
  // A font without variation axes skips this block and yields an empty list.
  if (FT_HAS_MULTIPLE_MASTERS(face) && FT_Get_MM_Var(face, &mm) == 0 && mm) {
    for (FT_UInt i = 0; i < mm->num_axis; ++i) {
      const FT_Var_Axis& a = mm->axis[i];
      FT_UInt flags = 0;
      if (FT_Get_Var_Axis_Flags(mm, i, &flags) == 0 && (flags & FT_VAR_AXIS_FLAG_HIDDEN)) continue;
      FontAxis axis;
      axis.tag = axis_tag_string(std::uint32_t(a.tag));
      // FreeType gives axis values as 16.16 fixed point: 26214400 / 65536 = 400.
      axis.min_value = double(a.minimum) / 65536.0;
      axis.max_value = double(a.maximum) / 65536.0;
      // Drops axes that cannot be moved or named. It has to come before the clamp below, which
      // needs the minimum not to exceed the maximum.
      if (axis.tag.size() != 4 || !(axis.max_value > axis.min_value)) continue;
      axis.default_value = std::clamp(double(a.def) / 65536.0, axis.min_value, axis.max_value);
      axis.name = axis_display_name(axis.tag);
      out.push_back(std::move(axis));
    }
    // The axis record is a separate allocation, freed through the library that made it; closing
    // the face does not release it.
    FT_Done_MM_Var(library, mm);
  }
  FT_Done_Face(face);
  sort_font_axes(out);
  return out;
}

const std::vector<FontAxis>& family_axes(const std::string& family) {
  static std::map<std::string, std::vector<FontAxis>> cache;
  {
    static std::mutex lookup;
    std::lock_guard<std::mutex> guard(lookup);
    if (auto it = cache.find(family); it != cache.end()) return it->second;
  }
  std::vector<FontAxis> axes;
  if (!family.empty()) {
    // The regular face, else the family's first.
    const std::vector<FamilyFace>& faces = family_faces(family);
    const FamilyFace* regular = match_face_record(faces, false, false);
    // There is no match when the family has no upright face below the bold threshold; its first
    // face then stands in.
    if (!regular && !faces.empty()) regular = &faces.front();
    if (regular) axes = read_font_axes(regular->file, regular->index);
  }
  static std::mutex insert;
  std::lock_guard<std::mutex> guard(insert);
  // An empty list is stored like any other. emplace leaves an existing entry as it is, and map
  // entries do not move, so the returned reference outlives later insertions.
  return cache.emplace(family, std::move(axes)).first->second;
}

std::string format_axis_value(double value) {
  if (!std::isfinite(value)) return "-";
  // Rounds to three decimals, 412.3456 to 412.346; values from 1e15 up are left alone.
  const double rounded = std::fabs(value) < 1e15 ? std::round(value * 1000.0) / 1000.0 : value;
  // Whole numbers print without a point, and the bound keeps the cast within long long. A tiny
  // negative such as -0.0001 rounds to minus zero and prints as "0".
  if (rounded == std::floor(rounded) && std::fabs(rounded) < 1e15) return std::to_string(static_cast<long long>(rounded));
  // Large enough for the longest double in fixed form: sign, 309 digits, point and three decimals.
  char buffer[400];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed, 3);
  if (r.ec != std::errc()) return "-";
  return axis_trim_fraction(std::string(buffer, r.ptr));
}

std::vector<AxisSetting> parse_variation_settings(const std::string& text) {
  std::vector<AxisSetting> out;
  std::size_t begin = 0, end = text.size();
  while (begin < end && axis_space(text[begin], true)) ++begin;
  while (end > begin && axis_space(text[end - 1], true)) --end;
  const std::string trimmed = text.substr(begin, end - begin);
  if (trimmed.empty()) return out;
  std::string lower = trimmed;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  // These keywords stand for the whole property and carry no axis values, so the result is empty.
  for (const char* keyword : {"normal", "inherit", "initial", "unset", "revert"})
    if (lower == keyword) return out;
  std::size_t at = 0;
  // The last item ends at the text's size, which sets at one past it and ends the loop. Empty
  // items between commas yield no tokens and are skipped.
  while (at <= trimmed.size()) {
    const std::size_t comma = std::min(trimmed.find(',', at), trimmed.size());
    const std::string item = trimmed.substr(at, comma - at);
    at = comma + 1;
    std::vector<std::string> tokens;
    // Collects the tag and the value; anything after the second token is ignored.
    for (std::size_t i = 0; i < item.size() && tokens.size() < 2;) {
      while (i < item.size() && axis_space(item[i], false)) ++i;
      std::size_t j = i;
      while (j < item.size() && !axis_space(item[j], false)) ++j;
      if (j > i) tokens.push_back(item.substr(i, j - i));
      i = j;
    }
    if (tokens.size() < 2) continue;
    // Quotes are optional but must match to be removed: 'wght' and wght both give wght.
    std::string tag = tokens[0];
    if (tag.size() > 1 && (tag.front() == '\'' || tag.front() == '"') && tag.back() == tag.front())
      tag = tag.substr(1, tag.size() - 2);
    if (tag.size() != 4) continue;
    // The number in the C locale, whatever the process locale says; it must fill the token.
    const std::string& token = tokens[1];
    const char* first = token.data();
    const char* last = token.data() + token.size();
    // std::from_chars does not accept a leading plus sign.
    if (first < last && *first == '+') ++first;
    double value = 0;
    const auto r = std::from_chars(first, last, value);
    // A partly numeric token such as 400px leaves r.ptr short of the end, so its item is dropped
    // while the others stay.
    if (r.ec != std::errc() || r.ptr != last || !std::isfinite(value)) continue;
    // A repeated tag takes the later value but keeps its first place: wght 400, wdth 80, wght 700
    // gives wght 700, wdth 80.
    auto same = std::find_if(out.begin(), out.end(), [&](const AxisSetting& s) { return s.tag == tag; });
    if (same != out.end())
      same->value = value;
    else
      out.push_back(AxisSetting{tag, value});
  }
  return out;
}

}  // namespace veloui
