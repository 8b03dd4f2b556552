/*
 * Turns attribute text into numbers, matrices, paths, colours and bytes, in layers over one
 * cursor-based number reader. read_number handles signs and range; the whole-string readers
 * require it to reach the end of the text, while the list, matrix and path readers loop over it
 * and step over blanks and commas between items. Results go to out parameters, and the return
 * value alone says whether to use them, because the path and number list readers fill their output
 * as they go. The functions share no state and can be called in any order.
 */
#include "writeback/wb_parse.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace velo {

bool parse_device_space(const std::string& name, int* family, int* components) {
  // Callers cast these family numbers straight to colr::SpecFamily, so the table and that enum
  // have to change together.
  static const struct {
    const char* name;
    int family, components;
  } kSpaces[] = {{"DeviceGray", 0, 1}, {"DeviceRGB", 1, 3}, {"DeviceCMYK", 2, 4}, {"Separation", 5, 1}};
  for (const auto& s : kSpaces)
    if (name == s.name) {
      *family = s.family;
      *components = s.components;
      return true;
    }
  return false;
}

}  // namespace velo

namespace pdfp {
namespace {

// Spelled out instead of calling isspace, whose answer depends on the C locale.
bool is_c_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_separator(char c) { return is_c_space(c) || c == ','; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Tested before read_number in the list readers, since from_chars would also take a word such as
// "inf" or "nan" as a number.
bool starts_number(char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+'; }

void skip_separators(const char*& p, const char* end) {
  while (p < end && is_separator(*p)) ++p;
}

}  // namespace

bool read_number(const char*& p, const char* end, double* out) {
  const char* q = p;
  while (q < end && is_c_space(*q)) ++q;
  bool negative = false;
  if (q < end && (*q == '+' || *q == '-')) {
    negative = *q == '-';
    ++q;
  }
  // from_chars takes no sign of its own here, so "+-1" and "--1" stay refused.
  if (q >= end || *q == '+' || *q == '-') return false;
  double v = 0;
  // Stops at the first character that cannot continue the number, so "10-5" yields 10 and leaves
  // "-5" to be read as the next one.
  const auto r = std::from_chars(q, end, v, std::chars_format::general);
  if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) return false;
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity and underflow as zero, as a C reader would give them.
    const std::string text(q, r.ptr);
    const size_t e = text.find_first_of("eE");
    // The sign of the exponent tells the two range errors apart: "1e-400" becomes 0 and "1e400"
    // becomes HUGE_VAL.
    const bool tiny = e != std::string::npos && e + 1 < text.size() && text[e + 1] == '-';
    v = tiny ? 0.0 : HUGE_VAL;
  }
  *out = negative ? -v : v;
  p = r.ptr;
  return true;
}

bool parse_whole_number(const std::string& text, double* out) {
  const char* p = text.data();
  const char* end = p + text.size();
  double v = 0;
  // Only leading blanks are skipped by read_number, so "12 " fails here: the cursor stops on the
  // trailing blank.
  if (!read_number(p, end, &v) || p != end) return false;
  *out = v;
  return true;
}

bool parse_plain_number(const std::string& text, double* out) {
  double v = 0;
  if (text.empty() || !parse_whole_number(text, &v) || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

bool parse_transform_list(const std::string& text, svgscene::Mat3* out) {
  constexpr double kPi = 3.141592653589793;
  const char* p = text.data();
  const char* end = p + text.size();
  svgscene::Mat3 m;
  for (;;) {
    skip_separators(p, end);
    if (p == end) break;
    const char* name_start = p;
    while (p < end && is_letter(*p)) ++p;
    const std::string name(name_start, p);
    if (name.empty()) return false;
    skip_separators(p, end);
    if (p == end || *p != '(') return false;
    ++p;
    double v[6];
    int n = 0;
    for (;;) {
      skip_separators(p, end);
      if (p == end) return false;
      if (*p == ')') {
        ++p;
        break;
      }
      // The count is tested before v[n] is written, so a seventh argument refuses the list instead
      // of running past the array.
      if (n == 6 || !starts_number(*p) || !read_number(p, end, &v[n])) return false;
      ++n;
    }
    svgscene::Mat3 item;
    if (name == "matrix" && n == 6) {
      item = svgscene::Mat3{v[0], v[1], v[2], v[3], v[4], v[5]};
    } else if (name == "translate" && (n == 1 || n == 2)) {
      item = svgscene::Mat3{1, 0, 0, 1, v[0], n == 2 ? v[1] : 0};
    } else if (name == "scale" && (n == 1 || n == 2)) {
      // With one argument the factor serves both axes; translate above differs, its missing second
      // argument being 0.
      item = svgscene::Mat3{v[0], 0, 0, n == 2 ? v[1] : v[0], 0, 0};
    } else if (name == "rotate" && (n == 1 || n == 3)) {
      const double a = v[0] * kPi / 180;
      item = svgscene::Mat3{std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 0, 0};
      // Rotation about a point: move the centre to the origin, turn, move back. "rotate(90 10 10)"
      // takes (20,10) to (10,0), then (0,10), then (10,20).
      if (n == 3)
        item = svgscene::Mat3{1, 0, 0, 1, v[1], v[2]} * item * svgscene::Mat3{1, 0, 0, 1, -v[1], -v[2]};
    } else if (name == "skewX" && n == 1) {
      item = svgscene::Mat3{1, 0, std::tan(v[0] * kPi / 180), 1, 0, 0};
    } else if (name == "skewY" && n == 1) {
      item = svgscene::Mat3{1, std::tan(v[0] * kPi / 180), 0, 1, 0, 0};
    } else {
      return false;
    }
    // Multiplying on the right makes the last item act on a point first: "translate(10) scale(2)"
    // takes x = 3 to 6 and then to 16.
    m = m * item;
  }
  *out = m;
  return true;
}

// `out` is cleared at once and filled element by element, so after a failure it may hold the part
// read so far.
bool parse_path_data(const std::string& d, pdfw::PathGeometry* out) {
  out->clear();
  const char* p = d.data();
  const char* end = p + d.size();
  auto pair = [&](double* x, double* y) { return read_number(p, end, x) && (skip_separators(p, end), read_number(p, end, y)); };
  // Moves past separators and tells whether another number begins, which is how a command letter
  // can be followed by repeated coordinate groups.
  auto number_follows = [&] {
    skip_separators(p, end);
    return p < end && starts_number(*p);
  };
  skip_separators(p, end);
  if (p == end) return false;
  while (true) {
    skip_separators(p, end);
    if (p == end) break;
    const char command = *p++;
    pdfw::PathElement s;
    switch (command) {
      case 'M':
      case 'L': {
        s.verb = command == 'M' ? 0 : 1;
        skip_separators(p, end);
        if (!pair(&s.x[0], &s.y[0])) return false;
        out->push_back(s);
        // Further pairs after M are lines, not moves: "M0 0 10 0" gives a move to (0,0) and a line
        // to (10,0).
        while (number_follows()) {
          pdfw::PathElement l;
          l.verb = 1;
          if (!pair(&l.x[0], &l.y[0])) return false;
          out->push_back(l);
        }
        break;
      }
      case 'C': {
        s.verb = 2;
        // Every round overwrites all three points of `s`, so one element can be reused; a group
        // cut short refuses the path.
        do {
          for (int k = 0; k < 3; ++k) {
            skip_separators(p, end);
            if (!pair(&s.x[k], &s.y[k])) return false;
          }
          out->push_back(s);
        } while (number_follows());
        break;
      }
      case 'Z':
        s.verb = 3;
        out->push_back(s);
        skip_separators(p, end);
        if (p < end && !is_letter(*p)) return false;
        break;
      default:
        return false;
    }
  }
  return true;
}

// Collects six bits per character and emits a byte whenever eight are there. "TQ==" gives 12 bits:
// the first eight are 'M' and the other four are dropped.
bool decode_base64(const std::string& text, std::string* bytes) {
  bytes->clear();
  uint32_t bits = 0;
  int count = 0;
  bool padding = false;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      padding = true;
      continue;
    }
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else v = -1;
    if (v < 0 || padding) {
      bytes->clear();
      return false;
    }
    // Old bits fall off the top of the unsigned word harmlessly, as at most 12 pending bits matter
    // at any time.
    bits = (bits << 6) | static_cast<uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes->push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return true;
}

bool parse_data_url(const std::string& url, std::string* mime, std::string* bytes) {
  bytes->clear();
  if (url.compare(0, 5, "data:") != 0) return false;
  const size_t comma = url.find(',', 5);
  if (comma == std::string::npos) return false;
  const std::string header = url.substr(5, comma - 5);
  static const std::string kTag = ";base64";
  // The length test comes first so that the subtraction cannot wrap. The tag has to end the
  // header: "image/png;base64" leaves "image/png" as the mime.
  if (header.size() < kTag.size() || header.compare(header.size() - kTag.size(), kTag.size(), kTag) != 0) return false;
  if (!decode_base64(url.substr(comma + 1), bytes)) return false;
  *mime = header.substr(0, header.size() - kTag.size());
  return true;
}

bool parse_number_list(const std::string& text, std::vector<double>* out) {
  out->clear();
  const char* p = text.data();
  const char* end = p + text.size();
  for (;;) {
    skip_separators(p, end);
    if (p == end) break;
    double v = 0;
    if (!starts_number(*p) || !read_number(p, end, &v) || !std::isfinite(v)) return false;
    out->push_back(v);
  }
  return !out->empty();
}

bool parse_picker_colour(const std::string& text, colr::ColorSpec* out) {
  if ((text.size() != 7 && text.size() != 4) || text[0] != '#') return false;
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<double> comps;
  const bool short_form = text.size() == 4;
  for (int k = 0; k < 3; ++k) {
    int v;
    if (short_form) {
      const int h = digit(text[1 + k]);
      if (h < 0) return false;
      // Multiplying by 17 doubles the hex digit: 8 becomes 136, which is 0x88, and f becomes 255.
      v = h * 17;
    } else {
      const int hi = digit(text[1 + 2 * k]), lo = digit(text[2 + 2 * k]);
      if (hi < 0 || lo < 0) return false;
      v = hi * 16 + lo;
    }
    comps.push_back(v / 255.0);
  }
  out->family = colr::SpecFamily::Rgb;
  out->comps = std::move(comps);
  return true;
}

bool parse_alternate_colour(const std::string& text, colr::ColorSpec* out) {
  const size_t space = text.find(' ');
  if (space == std::string::npos) return false;
  int family = 0, count = 0;
  // The family limit keeps out Separation (5), so the alternate is one of the device spaces.
  if (!velo::parse_device_space(text.substr(0, space), &family, &count) || family > 2) return false;
  std::vector<double> comps;
  if (!parse_number_list(text.substr(space + 1), &comps) || static_cast<int>(comps.size()) != count) return false;
  out->family = static_cast<colr::SpecFamily>(family);
  out->comps = std::move(comps);
  return true;
}

}  // namespace pdfp
