// The swatch model: census, list, tints, labels and paint requests.
#include "app/palettes/swatch_model.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

#include "foundation/json.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// The finite test comes first because clamp would let NaN through. Infinity therefore gives 0, not
// 1.
double sw_clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

// Halves away from zero; non-finite values give 0.
long sw_round(double v) { return std::isfinite(v) ? std::lround(std::clamp(v, -1e15, 1e15)) : 0; }

int sw_hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool sw_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Drops "#" and white space and upper-cases the digits; any other character empties the text.
std::string sw_normalize_hex(const std::string& text) {
  // An empty result means either that there were no digits or that a character was refused;
  // hex_to_argb treats both alike by checking the length.
  std::string out;
  for (char c : text) {
    if (c == '#' || sw_blank(c)) continue;
    if (sw_hex_digit(c) < 0) return std::string();
    out += (c >= 'a' && c <= 'f') ? char(c - 'a' + 'A') : c;
  }
  return out;
}

std::string sw_lower_ascii(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

struct RgbDefault {
  const char* name;
  const char* hex;
};
constexpr RgbDefault kRgbDefaults[] = {{"Red", "#FF0000"},     {"Green", "#00FF00"},  {"Blue", "#0000FF"},
                                       {"Cyan", "#00FFFF"},    {"Magenta", "#FF00FF"}, {"Yellow", "#FFFF00"},
                                       {"Black", "#000000"},   {"White", "#FFFFFF"}};

struct ProcessDefault {
  const char* name;
  double c, m, y, k;
};
constexpr ProcessDefault kProcessDefaults[] = {
    {"Cyan", 100, 0, 0, 0}, {"Magenta", 0, 100, 0, 0}, {"Yellow", 0, 0, 100, 0}, {"Black", 0, 0, 0, 100}};

}  // namespace

// Clamping here means that colours built through this constructor start within 0 to 1, whatever a
// census or a calculation supplies.
Rgb::Rgb(double red, double green, double blue) : r(sw_clamp01(red)), g(sw_clamp01(green)), b(sw_clamp01(blue)) {}

// The number of characters, not the value, decides how the text is read. "#F80" counts 3, so each
// digit is divided by 15 and gives 1, 0.533 and 0. Other lengths take two digits per channel from
// the low 24 bits.
Rgb hex_to_rgb(const std::string& text) {
  std::size_t count = 0;
  std::uint64_t value = 0;
  bool reading = true;
  for (char c : text) {
    if (c == '#' || sw_blank(c)) continue;
    ++count;
    const int d = sw_hex_digit(c);
    if (d < 0) reading = false;
    if (!reading) continue;
    // Holds at the largest value instead of wrapping when another digit would not fit.
    value = value > (UINT64_MAX >> 4) ? UINT64_MAX : (value << 4) | std::uint64_t(d);
  }
  if (count == 3)
    return Rgb(double((value >> 8) & 0xF) / 15.0, double((value >> 4) & 0xF) / 15.0, double(value & 0xF) / 15.0);
  // Eight digits lose their last two: "#11223344" is read as 112233.
  if (count == 8) value >>= 8;
  return Rgb(double((value >> 16) & 0xFF) / 255.0, double((value >> 8) & 0xFF) / 255.0, double(value & 0xFF) / 255.0);
}

std::string rgb_to_hex(const Rgb& color) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out = "#";
  for (double v : {color.r, color.g, color.b}) {
    // Half a step rounds up: 0.5 * 255 = 127.5 becomes 128, written "80".
    const long byte = std::clamp(sw_round(sw_clamp01(v) * 255.0), 0L, 255L);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

// Inks are percentages, rounded to thousandths of full strength to form the memo's key. The colour
// is computed from that key, not from the arguments, so inputs sharing a key get the same answer
// whichever came first. Cyan 100 with the rest 0 gives (0, 1, 1).
Rgb cmyk_to_rgb(double c, double m, double y, double k) {
  auto thousandths = [](double percent) { return int(sw_round(sw_clamp01(percent / 100.0) * 1000.0)); };
  const std::tuple<int, int, int, int> key{thousandths(c), thousandths(m), thousandths(y), thousandths(k)};
  static std::mutex lock;
  static std::map<std::tuple<int, int, int, int>, Rgb> memo;
  // The memo is shared by all callers, so the lock is held through lookup, clearing and insertion.
  // Results are returned by value, because a later call may clear the map.
  std::lock_guard<std::mutex> guard(lock);
  if (auto it = memo.find(key); it != memo.end()) return it->second;
  // Bounds the memo by dropping everything at once; dropped colours are simply computed again.
  if (memo.size() > 4096) memo.clear();
  const double cc = std::get<0>(key) / 1000.0, mm = std::get<1>(key) / 1000.0, yy = std::get<2>(key) / 1000.0,
               kk = std::get<3>(key) / 1000.0;
  const Rgb out((1 - cc) * (1 - kk), (1 - mm) * (1 - kk), (1 - yy) * (1 - kk));
  memo.emplace(key, out);
  return out;
}

// False means that the text is not a JSON array. Items that are not objects or have no name are
// skipped without failing the rest, and the output is cleared in either case.
bool parse_ink_census(const std::string& json, std::vector<InkCensusEntry>& out) {
  out.clear();
  velowin::JsonValue root;
  if (!velowin::json_parse(json, &root, nullptr) || !root.is_array()) return false;
  for (const velowin::JsonValue& item : root.items) {
    if (!item.is_object()) continue;
    InkCensusEntry e;
    if (const velowin::JsonValue* name = velowin::json_find_member(item, "name"); name && name->is_string())
      e.name = name->text;
    if (e.name.empty()) continue;
    // A colour that is not at least three numbers leaves has_rgb false but keeps the ink, which
    // document_swatches then shows as black.
    if (const velowin::JsonValue* rgb = velowin::json_find_member(item, "rgb");
        rgb && rgb->is_array() && rgb->items.size() >= 3 && rgb->items[0].is_number() && rgb->items[1].is_number() &&
        rgb->items[2].is_number()) {
      e.has_rgb = true;
      e.r = rgb->items[0].number;
      e.g = rgb->items[1].number;
      e.b = rgb->items[2].number;
    }
    out.push_back(std::move(e));
  }
  return true;
}

std::vector<Swatch> document_swatches(const std::string& inks_json, const std::string& doc_space) {
  std::vector<Swatch> out;
  // Filled only in the process branch. In an "rgb" document it stays empty, so an ink named "Cyan"
  // is listed as a spot beside the default of that name; the id prefixes keep the two apart.
  std::vector<std::string> process_names;
  if (doc_space == "rgb") {
    for (const RgbDefault& d : kRgbDefaults) {
      Swatch s;
      s.name = d.name;
      s.id = "pdfrgb:" + sw_lower_ascii(s.name);
      s.hex = d.hex;
      s.kind = 2;
      out.push_back(std::move(s));
    }
  } else {
    for (const ProcessDefault& d : kProcessDefaults) {
      Swatch s;
      s.name = tr_string(d.name);
      s.id = "pdfprocess:" + sw_lower_ascii(s.name);
      s.kind = 1;
      s.c = d.c;
      s.m = d.m;
      s.y = d.y;
      s.k = d.k;
      s.hex = rgb_to_hex(cmyk_to_rgb(d.c, d.m, d.y, d.k));
      process_names.push_back(s.name);
      out.push_back(std::move(s));
    }
  }
  std::vector<InkCensusEntry> entries;
  // The result can be ignored: a failed parse leaves the list empty, and only the defaults are
  // returned.
  parse_ink_census(inks_json, entries);
  for (const InkCensusEntry& e : entries) {
    // The process inks are already there as the defaults.
    if (std::find(process_names.begin(), process_names.end(), e.name) != process_names.end()) continue;
    Swatch s;
    s.id = "pdfink:" + e.name;
    s.name = e.name;
    s.hex = e.has_rgb ? rgb_to_hex(Rgb(e.r, e.g, e.b)) : std::string("#000000");
    s.kind = 2;
    s.spot = true;
    out.push_back(std::move(s));
  }
  return out;
}

std::string swatch_hex_at_tint(const Swatch& s, double tint) {
  tint = std::isfinite(tint) ? std::clamp(tint, 0.0, 100.0) : 0.0;
  // Full tint returns the stored text as it is, without a round trip through rounding.
  if (tint == 100) return s.hex;
  const double f = tint / 100.0;
  // Process swatches are tinted by scaling their inks, so the result goes through the same
  // conversion as the full colour.
  if (s.kind == 1) return rgb_to_hex(cmyk_to_rgb(f * s.c, f * s.m, f * s.y, f * s.k));
  const Rgb full = hex_to_rgb(s.hex);
  // Other swatches are mixed with white: #FF0000 at 50 gives (1, 0.5, 0.5), which is #FF8080.
  return rgb_to_hex(Rgb(full.r * f + (1 - f), full.g * f + (1 - f), full.b * f + (1 - f)));
}

// Components that round to zero are left out, and a spot shows its name alone. An untranslated
// process cyan reads "Cyan C=100", and the RGB red reads "Red R=255".
std::string swatch_label(const Swatch& s, double tint) {
  std::string out = s.name;
  if (s.kind == 1) {
    const std::pair<const char*, double> inks[] = {{"C", s.c}, {"M", s.m}, {"Y", s.y}, {"K", s.k}};
    for (const auto& [letter, value] : inks)
      if (const long v = sw_round(value); v > 0) out += std::string(" ") + letter + "=" + std::to_string(v);
  } else if (!s.spot) {
    const Rgb c = hex_to_rgb(s.hex);
    const std::pair<const char*, double> channels[] = {{" R=", c.r}, {" G=", c.g}, {" B=", c.b}};
    for (const auto& [prefix, value] : channels)
      if (const long v = sw_round(value * 255.0); v > 0) out += prefix + std::to_string(v);
  }
  if (tint < 100) out += fill_format(tr(" \xE2\x80\x94 tint %d%%"), {std::to_string(sw_round(tint))});
  return out;
}

// Always opaque. Unlike hex_to_rgb it takes six digits only, so a short form such as "#F80", or a
// text with a foreign character, gives black.
std::uint32_t hex_to_argb(const std::string& hex) {
  const std::string digits = sw_normalize_hex(hex);
  if (digits.size() != 6) return 0xFF000000u;
  std::uint32_t v = 0;
  for (char c : digits) v = v << 4 | std::uint32_t(sw_hex_digit(c));
  return 0xFF000000u | v;
}

PaintRequest swatch_paint_request(const Swatch& s, double tint, int target) {
  PaintRequest r;
  r.stroke = target == kSwatchTargetStroke;
  r.label = tr_string(r.stroke ? "Stroke Color" : "Fill Color");
  const double f = (std::isfinite(tint) ? std::clamp(tint, 0.0, 100.0) : 0.0) / 100.0;
  // Spot is tested before kind because document_swatches gives spots the same kind as the RGB
  // defaults.
  if (s.spot) {
    r.space = "Separation";
    r.ink = s.name;
    r.comps = {f};
    r.alt_space = "DeviceRGB";
    const Rgb full = hex_to_rgb(s.hex);
    // The alternate colour is the ink at full strength, since the tint is already carried by the
    // single component in comps.
    r.alt_comps = {full.r, full.g, full.b};
  } else if (s.kind == 1) {
    r.space = "DeviceCMYK";
    // Both factors are brought from percent to 0 to 1: an ink of 50 at tint 50 gives 0.5 * 50 /
    // 100 = 0.25.
    r.comps = {f * s.c / 100.0, f * s.m / 100.0, f * s.y / 100.0, f * s.k / 100.0};
  } else {
    r.space = "DeviceRGB";
    // Going through the tinted hex text rounds the paint to the same 8-bit colour that
    // swatch_hex_at_tint reports.
    const Rgb c = hex_to_rgb(swatch_hex_at_tint(s, tint));
    r.comps = {c.r, c.g, c.b};
  }
  return r;
}

}  // namespace veloui
