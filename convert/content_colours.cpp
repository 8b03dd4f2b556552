/*
 * Replaces swatch colours in a content stream by collecting text splices and applying them in one
 * pass at the end. The tokeniser yields words with byte offsets, and the rewrite walks them while
 * keeping a state for fill and one for stroke, saved and restored with q and Q. Each replaced
 * operator leaves its side marked as switched, with the original text kept for replay, so later
 * operators and forms can get the expected space back. The analysis of inherited spaces uses the
 * same tokens and operator table but only tracks which sides the stream has set.
 */
#include "convert/content_colours.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace svgexport {

namespace {

bool pdf_space(char c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool pdf_delimiter(char c) {
  switch (c) {
    case '%': case '(': case ')': case '/': case '<': case '>': case '[': case ']': case '{': case '}': return true;
    default: return false;
  }
}

// The character check keeps out words such as inf or nan and exponents. The plus sign is stripped
// because from_chars does not accept one, and the whole token must be consumed, so "1.2.3" is no
// number.
bool number_token(const std::string& t, double& value) {
  if (t.empty()) return false;
  for (const char c : t)
    if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
  std::string_view text(t);
  if (text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// Device names are matched with their slash, resource names without it, hence the substr. Anything
// unresolved becomes other, which the rewrite leaves alone.
SpaceFamily family_of(const std::string& name, const ContentNames* names) {
  if (name == "/DeviceGray") return SpaceFamily::gray;
  if (name == "/DeviceRGB") return SpaceFamily::rgb;
  if (name == "/DeviceCMYK") return SpaceFamily::cmyk;
  if (names && name.size() > 1) {
    const auto it = names->spaces.find(name.substr(1));
    if (it != names->spaces.end()) return it->second;
  }
  return SpaceFamily::other;
}

// What the colour operators of one stream do to the two sides, shared by the rewrite and the
// analysis of inherited spaces.
enum class Op { none, q, Q, cs, sc, rg, g, k, Do, BI };

// The longest operator of interest is SCN, so longer tokens leave early. In the returns below, the
// comma expression sets the side first and then yields the operator; upper case means stroke.
Op op_of(const std::string& t, bool& stroke) {
  stroke = false;
  if (t.size() > 3) return Op::none;
  if (t == "q") return Op::q;
  if (t == "Q") return Op::Q;
  if (t == "BI") return Op::BI;
  if (t == "Do") return Op::Do;
  if (t == "cs" || t == "CS") return stroke = t[0] == 'C', Op::cs;
  if (t == "sc" || t == "scn" || t == "SC" || t == "SCN") return stroke = t[0] == 'S', Op::sc;
  if (t == "rg" || t == "RG") return stroke = t[0] == 'R', Op::rg;
  if (t == "g" || t == "G") return stroke = t[0] == 'G', Op::g;
  if (t == "k" || t == "K") return stroke = t[0] == 'K', Op::k;
  return Op::none;
}

// Replaces the bytes from start up to end; with start equal to end it is a pure insertion.
struct Splice {
  std::size_t start, end;
  std::string text;
};

}  // namespace

// Strings, comments and brackets are stepped over without a token, so text such as "(1 0 0 rg)" is
// never taken for an operator. Names keep their slash, which is how callers tell them from
// operators.
bool tokenize_content(const std::string& s, std::vector<ContentToken>& tokens) {
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = s[i];
    if (pdf_space(c)) {
      ++i;
    } else if (c == '(') {
      int depth = 0;
      while (i < n) {
        const char d = s[i++];
        // The escaped byte is skipped, so "\)" does not close the string and "\(" does not deepen
        // it.
        if (d == '\\') {
          ++i;
        } else if (d == '(') {
          ++depth;
        } else if (d == ')' && --depth == 0) {
          break;
        }
      }
    } else if (c == '<') {
      // Only the dictionary brackets are skipped, so its keys and values still become tokens; a
      // hex string is skipped whole, or to the end of the data when unclosed.
      if (i + 1 < n && s[i + 1] == '<') {
        i += 2;
      } else {
        const std::size_t close = s.find('>', i + 1);
        i = close == std::string::npos ? n : close + 1;
      }
    } else if (c == '>') {
      i += i + 1 < n && s[i + 1] == '>' ? 2 : 1;
    } else if (c == '%') {
      while (i < n && s[i] != '\r' && s[i] != '\n') ++i;
    } else if (c == '[' || c == ']' || c == '{' || c == '}' || c == ')') {
      ++i;
    } else {
      const std::size_t start = i++;
      while (i < n && !pdf_space(s[i]) && !pdf_delimiter(s[i])) ++i;
      tokens.push_back(ContentToken{s.substr(start, i - start), start, i});
    }
  }
  return true;
}

// Reads one number more than needed so that callers can detect a surplus: "9 1 0 0 rg" with three
// needed gives four values, and the size test then rejects it.
std::vector<double> trailing_operands(const std::vector<ContentToken>& tokens, std::size_t i, std::size_t needed) {
  std::vector<double> out;
  std::size_t j = i;
  while (j > 0 && out.size() < needed + 1) {
    double v = 0;
    if (!number_token(tokens[j - 1].text, v)) break;
    out.push_back(v);
    --j;
  }
  return std::vector<double>(out.rbegin(), out.rend());
}

std::int32_t rgb_key(double r, double g, double b) {
  std::int32_t key = 0;
  for (const double v : {r, g, b}) {
    const double x = std::round(v * 255);
    // Written as a negated range test so that NaN fails too. For 1, 0.5, 0 the steps are 255, 128
    // and 0, giving 0xFF8000.
    if (!(x >= 0 && x <= 255)) return -1;
    key = key << 8 | static_cast<std::int32_t>(x);
  }
  return key;
}

std::string format_operand(double x) {
  char buf[64];
  std::to_chars_result r;
  if (std::isfinite(x) && x == std::round(x) && std::fabs(x) < 1e18) {
    r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(x));
    return std::string(buf, r.ptr);
  }
  r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 4);
  std::string s(buf, r.ptr);
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  // A tiny negative such as -0.00001 prints as "-0.0000" and is trimmed to "-0", which is turned
  // into a plain zero here.
  if (s == "-0") s = "0";
  return s;
}

std::string format_cmyk(const SwatchCmyk& c) {
  return format_operand(c.c) + ' ' + format_operand(c.m) + ' ' + format_operand(c.y) + ' ' + format_operand(c.k);
}

bool rewrite_content_colours(const std::string& content, const SwatchTable& table, std::string& out,
                             std::int32_t& count, const ContentNames* names, ColourStart start) {
  count = 0;
  std::vector<ContentToken> tokens;
  tokenize_content(content, tokens);
  ColourSideState fill, stroke;
  fill.space = start.fill;
  stroke.space = start.stroke;
  std::vector<std::pair<ColourSideState, ColourSideState>> stack;
  std::vector<Splice> splices;
  std::int32_t rewritten = 0;

  // The text that gives a switched side its own space back.
  auto space_text = [](const ColourSideState& side, bool is_stroke) {
    // The switched flag is set only on rgb or gray sides, so these two device names cover every
    // side without a name of its own.
    std::string name = side.space_name;
    if (name.empty()) name = side.space == SpaceFamily::gray ? "/DeviceGray" : "/DeviceRGB";
    return name + (is_stroke ? " CS " : " cs ");
  };
  auto lookup = [&](std::int32_t key, SwatchCmyk& cmyk) {
    // A colour outside the range has key -1 and matches no swatch.
    const auto it = key < 0 ? table.end() : table.find(key);
    if (it == table.end()) return false;
    cmyk = it->second;
    return true;
  };

  for (std::size_t i = 0; i < tokens.size(); ++i) {
    bool is_stroke = false;
    const Op op = op_of(tokens[i].text, is_stroke);
    if (op == Op::none) continue;
    ColourSideState& side = is_stroke ? stroke : fill;
    const std::size_t end = tokens[i].end;
    switch (op) {
      // Image data is raw bytes that would be read as operators, so the stream is given up whole,
      // including splices already collected.
      case Op::BI: return false;
      // The switched flag and replay text are saved too, because the viewer restores the switched
      // colour at Q just as it would the original.
      case Op::q: stack.emplace_back(fill, stroke); break;
      case Op::Q:
        if (!stack.empty()) {
          fill = stack.back().first;
          stroke = stack.back().second;
          stack.pop_back();
        }
        break;
      case Op::cs:
        if (i > 0 && tokens[i - 1].text[0] == '/') {
          // The cs operator stays in the output and sets the space itself, so a switched side
          // needs no repair here.
          side = ColourSideState();
          side.space_name = tokens[i - 1].text;
          side.space = family_of(side.space_name, names);
        }
        break;
      case Op::k: {
        const std::vector<double> v = trailing_operands(tokens, i, 4);
        // The file's own CMYK: the family keeps a following sc from being rewritten, and the flag
        // stays false as there is nothing to give back.
        if (v.size() == 4) side = ColourSideState{{}, SpaceFamily::cmyk, false, {}};
        break;
      }
      case Op::rg:
      case Op::g: {
        const std::size_t needed = op == Op::rg ? 3 : 1;
        const std::vector<double> v = trailing_operands(tokens, i, needed);
        if (v.size() != needed) break;
        const std::size_t first = tokens[i - needed].start;
        const std::int32_t key = needed == 3 ? rgb_key(v[0], v[1], v[2]) : rgb_key(v[0], v[0], v[0]);
        side = ColourSideState{{}, needed == 3 ? SpaceFamily::rgb : SpaceFamily::gray, false, {}};
        SwatchCmyk cmyk;
        if (lookup(key, cmyk)) {
          // With a swatch 0xFF0000 of recipe 0 1 1 0, "1 0 0 rg" becomes "0 1 1 0 k", the splice
          // running from the first operand to the end of the operator.
          splices.push_back(Splice{first, end, format_cmyk(cmyk) + (is_stroke ? " K" : " k")});
          side.cmyk = true;
          side.replay = content.substr(first, end - first) + ' ';
          ++rewritten;
        }
        break;
      }
      case Op::sc: {
        const std::vector<double> v = trailing_operands(tokens, i, 4);
        std::size_t first = v.empty() ? tokens[i].start : tokens[i - v.size()].start;
        // A pattern's name and the numbers before it are operands too.
        if (v.empty() && i > 0 && tokens[i - 1].text[0] == '/') {
          const std::size_t before = trailing_operands(tokens, i - 1, 4).size();
          first = tokens[i - 1 - before].start;
        }
        // The tracked family is the original one even on a switched side, so a run of sc operators
        // goes on matching by its RGB or grey values.
        const bool device = side.space == SpaceFamily::rgb || side.space == SpaceFamily::gray;
        const std::size_t needed = side.space == SpaceFamily::rgb ? 3 : 1;
        SwatchCmyk cmyk;
        if (device && v.size() == needed &&
            lookup(needed == 3 ? rgb_key(v[0], v[1], v[2]) : rgb_key(v[0], v[0], v[0]), cmyk)) {
          const std::string original = content.substr(first, end - first);
          splices.push_back(Splice{first, end,
                                   std::string(is_stroke ? "/DeviceCMYK CS " : "/DeviceCMYK cs ") + format_cmyk(cmyk) +
                                       (is_stroke ? " SCN" : " scn")});
          // An sc alone would not restore the colour, since the space has changed as well; the
          // replay therefore sets the space before repeating the operator.
          side.replay = space_text(side, is_stroke) + original + ' ';
          side.cmyk = true;
          ++rewritten;
        } else if (side.cmyk) {
          // This operator is kept, so its space is inserted ahead of its operands. From then on
          // the side is in its original space and the next sc needs no insertion.
          splices.push_back(Splice{first, first, space_text(side, is_stroke)});
          side.cmyk = false;
          side.replay.clear();
        }
        break;
      }
      case Op::Do: {
        // A form that paints with the space it inherits must find the original one.
        if (!names || i == 0) break;
        const std::string& name = tokens[i - 1].text;
        if (name.size() < 2 || name[0] != '/') break;
        const auto it = names->inheriting_forms.find(name.substr(1));
        if (it == names->inheriting_forms.end()) break;
        std::string text;
        // Only sides that are both switched and inherited by the form are replayed. The text goes
        // in before the form's name, since Do must directly follow its operand.
        for (ColourSideState* s : {&fill, &stroke}) {
          if (!s->cmyk || !(it->second & (s == &fill ? 1 : 2))) continue;
          text += s->replay;
          s->cmyk = false;
          s->replay.clear();
        }
        if (!text.empty()) splices.push_back(Splice{tokens[i - 1].start, tokens[i - 1].start, text});
        break;
      }
      case Op::none: break;
    }
  }
  if (rewritten == 0) return false;
  std::string result;
  result.reserve(content.size() + splices.size() * 24);
  std::size_t at = 0;
  // Splices were added in token order and do not overlap, so a single forward copy is enough.
  for (const Splice& s : splices) {
    result.append(content, at, s.start - at);
    result += s.text;
    at = s.end;
  }
  result.append(content, at, std::string::npos);
  out = std::move(result);
  count = rewritten;
  return true;
}

// Each side is a bit in open until the stream sets its space. In "q 1 g Q 0.5 sc", g closes fill,
// Q opens it again, and the sc then reports bit 1.
int inherited_colour_sides(const std::string& content, const ContentNames* names) {
  std::vector<ContentToken> tokens;
  tokenize_content(content, tokens);
  int open = 3, inherits = 0;  // sides not yet set by the stream itself
  std::vector<int> saved;
  // With both sides set, the scan can stop only if no saved state is left, because a later Q could
  // reopen a side.
  for (std::size_t i = 0; i < tokens.size() && (open != 0 || !saved.empty()); ++i) {
    bool is_stroke = false;
    const Op op = op_of(tokens[i].text, is_stroke);
    const int bit = is_stroke ? 2 : 1;
    switch (op) {
      case Op::q: saved.push_back(open); break;
      case Op::Q:
        if (!saved.empty()) {
          open = saved.back();
          saved.pop_back();
        }
        break;
      case Op::BI: return inherits | open;
      case Op::cs: case Op::rg: case Op::g: case Op::k: open &= ~bit; break;
      case Op::sc:
        if (open & bit) inherits |= bit;
        // The side counts as settled after its first use; its inheritance is already recorded.
        open &= ~bit;
        break;
      case Op::Do:
        if (names && i > 0 && tokens[i - 1].text.size() > 1) {
          const auto it = names->inheriting_forms.find(tokens[i - 1].text.substr(1));
          // A form's need matters only for sides still open here; the others get the space this
          // stream has set.
          if (it != names->inheriting_forms.end()) inherits |= it->second & open;
        }
        break;
      default: break;
    }
  }
  return inherits;
}

}  // namespace svgexport
