/*
 * Finds the swatch list in the raw SVG text, turns it into JSON text, parses that into a tree of
 * values and maps the usable entries from colour to CMYK fractions. The parser is recursive
 * descent over one shared cursor: a parse method is entered with the cursor on the first character
 * of its value and, on success, leaves it just past the last. parse_value skips no leading
 * whitespace itself, so its callers do that first. A false result at any depth fails the whole
 * parse, and the table then comes back empty.
 */
#include "convert/swatches.h"

#include <charconv>
#include <cmath>
#include <set>

#include "foundation/json.h"

namespace svgexport {

namespace {

bool swatch_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Picks the length from the size of the code point and puts six bits in each following byte. For
// example 0xE9 takes two bytes: 0xC0 | 3 gives 0xC3, and 0x80 | 0x29 gives 0xA9.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | cp >> 6);
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | cp >> 12);
    out += char(0x80 | (cp >> 6 & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | cp >> 18);
    out += char(0x80 | (cp >> 12 & 0x3F));
    out += char(0x80 | (cp >> 6 & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// The text after the first `marker` up to the next double quote.
bool swatch_attribute(const std::string& text, const std::string& marker, std::string& out) {
  const std::size_t at = text.find(marker);
  if (at == std::string::npos) return false;
  const std::size_t start = at + marker.size();
  if (start >= text.size()) return false;
  const std::size_t end = text.find('"', start);
  if (end == std::string::npos) return false;
  out = text.substr(start, end - start);
  return true;
}

// Every `entity` replaced by `with`, left to right, resuming after the inserted character.
std::string replace_entity(const std::string& text, const std::string& entity, char with) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t at = text.find(entity, i);
    if (at == std::string::npos) break;
    out.append(text, i, at - i);
    out += with;
    i = at + entity.size();
  }
  out.append(text, i, std::string::npos);
  return out;
}

std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

}  // namespace

const MiniJson* MiniJson::member(const std::string& key) const {
  const auto it = members.find(key);
  return it == members.end() ? nullptr : &it->second;
}

std::string MiniJson::to_text() const {
  switch (kind) {
    case 0: return "<null>";
    case 1: return number != 0 ? "1" : "0";
    case 2: {
      char buf[64];
      std::to_chars_result r;
      // The bound is tested before the cast because converting a double outside the range of long
      // long is undefined; infinity equals its own floor but fails the bound. So 12.0 gives "12",
      // 2.5 gives "2.5" and 1e15 gives "1e+15".
      if (std::floor(number) == number && std::fabs(number) < 1e15)
        r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(number));
      else
        r = std::to_chars(buf, buf + sizeof buf, number, std::chars_format::general, 6);
      return std::string(buf, r.ptr);
    }
    case 3: return text;
    default: return {};
  }
}

void MiniJsonParser::skip_space() {
  while (pos_ < text_.size() && swatch_space(text_[pos_])) ++pos_;
}

bool MiniJsonParser::literal(const char* word) {
  const std::size_t n = std::char_traits<char>::length(word);
  // compare stops at the end of the text, so a cut-off "tru" is simply unequal. The cursor moves
  // only on a match.
  if (text_.compare(pos_, n, word) != 0) return false;
  pos_ += n;
  return true;
}

bool MiniJsonParser::parse_value(MiniJson& out) {
  if (pos_ >= text_.size()) return false;
  // Clears what an earlier parse left in the value; the null case relies on this, since kind 0 is
  // the default and is not set again.
  out = MiniJson();
  const char c = text_[pos_];
  if (c == '"') {
    out.kind = 3;
    return parse_string(out.text);
  }
  if (c == '[' || c == '{') {
    // Each array or object costs a level of recursion, so this bounds stack use: 64 nested
    // containers parse and the 65th fails. The count drops again after the nested call whether or
    // not it succeeded, so siblings do not add up.
    if (depth_ >= kMaxDepth) return false;
    ++depth_;
    const bool ok = c == '[' ? parse_array(out) : parse_object(out);
    --depth_;
    return ok;
  }
  if (c == 't' || c == 'f') {
    out.kind = 1;
    out.number = c == 't' ? 1.0 : 0.0;
    return literal(c == 't' ? "true" : "false");
  }
  if (c == 'n') return literal("null");
  // Any other character ends up here, including a stray ']' or ',', and fails because parse_number
  // finds no digit.
  return parse_number(out);
}

bool MiniJsonParser::parse_array(MiniJson& out) {
  out.kind = 4;
  ++pos_;  // [
  skip_space();
  if (pos_ < text_.size() && text_[pos_] == ']') {
    ++pos_;
    return true;
  }
  for (;;) {
    skip_space();
    MiniJson item;
    // After a comma another value is required, so "[1,]" fails here on the ']'.
    if (!parse_value(item)) return false;
    out.items.push_back(std::move(item));
    skip_space();
    if (pos_ >= text_.size()) return false;
    const char c = text_[pos_++];
    if (c == ']') return true;
    if (c != ',') return false;
  }
}

bool MiniJsonParser::parse_object(MiniJson& out) {
  out.kind = 5;
  ++pos_;  // {
  skip_space();
  if (pos_ < text_.size() && text_[pos_] == '}') {
    ++pos_;
    return true;
  }
  for (;;) {
    skip_space();
    // This test also runs after each comma, so "{"a":1,}" fails because '}' is not the start of a
    // key.
    if (pos_ >= text_.size() || text_[pos_] != '"') return false;
    std::string key;
    if (!parse_string(key)) return false;
    skip_space();
    if (pos_ >= text_.size() || text_[pos_] != ':') return false;
    ++pos_;
    skip_space();
    MiniJson value;
    if (!parse_value(value)) return false;
    out.members[key] = std::move(value);
    skip_space();
    if (pos_ >= text_.size()) return false;
    const char c = text_[pos_++];
    if (c == '}') return true;
    if (c != ',') return false;
  }
}

bool MiniJsonParser::parse_string(std::string& out) {
  ++pos_;  // opening quote
  out.clear();
  auto read_hex4 = [&](std::uint32_t& v) {
    // The subtraction is unsigned and cannot wrap, because the cursor never goes past the end of
    // the text.
    if (text_.size() - pos_ < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hex_digit(text_[pos_ + i]);
      if (h < 0) return false;
      v = v << 4 | std::uint32_t(h);
    }
    pos_ += 4;
    return true;
  };
  while (pos_ < text_.size()) {
    const char c = text_[pos_++];
    if (c == '"') return true;
    // Raw control characters must be escaped in JSON. Without the cast, bytes of 0x80 and up would
    // be negative where char is signed, and UTF-8 text would be refused.
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (pos_ >= text_.size()) return false;
    const char e = text_[pos_++];
    switch (e) {
      case '"': out += '"'; break;
      case '/': out += '/'; break;
      case '\\': out += '\\'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        std::uint32_t cp = 0;
        if (!read_hex4(cp)) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF && text_.compare(pos_, 2, "\\u") == 0) {
          pos_ += 2;
          std::uint32_t low = 0;
          if (!read_hex4(low)) return false;
          cp = (cp - 0xD800) * 1024 + (low - 0xDC00) + 0x10000;
          // The second value is not tested; a result outside Unicode is cut to its range.
          cp &= 0x1FFFFF;
          if (cp > 0x10FFFF) cp = 0xFFFD;
        }
        append_utf8(out, cp);
        break;
      }
      default: return false;
    }
  }
  return false;
}

bool MiniJsonParser::parse_number(MiniJson& out) {
  const std::size_t start = pos_;
  std::size_t i = pos_;
  const std::size_t n = text_.size();
  if (i < n && (text_[i] == '-' || text_[i] == '+')) ++i;
  std::size_t digits = 0;
  while (i < n && text_[i] >= '0' && text_[i] <= '9') ++i, ++digits;
  if (i < n && text_[i] == '.') {
    ++i;
    while (i < n && text_[i] >= '0' && text_[i] <= '9') ++i, ++digits;
  }
  // Digits on both sides of the point are counted together, so ".5" and "5." pass while "-" and
  // "." fail.
  if (digits == 0) return false;
  if (i < n && (text_[i] == 'e' || text_[i] == 'E')) {
    // The exponent is scanned with a separate index and taken only if it has a digit. In "1e" the
    // number is 1 and the cursor stays on the 'e', which the caller then rejects as neither a
    // comma nor a closing bracket.
    std::size_t j = i + 1;
    if (j < n && (text_[j] == '-' || text_[j] == '+')) ++j;
    std::size_t exp_digits = 0;
    while (j < n && text_[j] >= '0' && text_[j] <= '9') ++j, ++exp_digits;
    if (exp_digits > 0) i = j;
  }
  std::string number = text_.substr(start, i - start);
  if (number[0] == '+') number.erase(0, 1);
  // from_chars reads ".5" and "5." but not a leading '+'; a value beyond double range is
  // still a number (infinity or zero, as strtod gives).
  double v = 0;
  const auto r = std::from_chars(number.data(), number.data() + number.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars leaves v untouched when out of range, so the sign of the exponent decides:
    // "1e-400" becomes 0 and "-1e400" becomes minus infinity.
    const bool negative = number[0] == '-';
    const std::size_t e = number.find_first_of("eE");
    const bool tiny = e != std::string::npos && number.find('-', e) != std::string::npos;
    v = tiny ? 0.0 : (negative ? -HUGE_VAL : HUGE_VAL);
  } else if (r.ec != std::errc()) {
    return false;
  }
  out.kind = 2;
  out.number = v;
  pos_ = i;
  return true;
}

SwatchTable read_swatch_table(const std::string& svg) {
  std::string value;
  if (!swatch_attribute(svg, "se:swatches=\"", value)) return {};
  // The ampersand entity has to come last: "&amp;lt;" then ends as the text "&lt;", whereas
  // replacing it first would produce a new "&lt;" that the next step would turn into '<'.
  if (value.find('&') != std::string::npos) {
    value = replace_entity(value, "&quot;", '"');
    value = replace_entity(value, "&lt;", '<');
    value = replace_entity(value, "&gt;", '>');
    value = replace_entity(value, "&amp;", '&');
  }
  std::string json;
  // '[' is not in the base64 alphabet, so the first character is enough to tell plain JSON from an
  // encoded list.
  if (!value.empty() && value[0] == '[') {
    json = std::move(value);
  } else if (value.empty() || !velowin::base64_decode(value, json)) {
    return {};
  }
  // The parser keeps a reference to json, which therefore has to stay alive and unchanged until
  // parsing is done.
  MiniJsonParser parser(json);
  MiniJson list;
  parser.skip_space();
  if (!parser.parse_value(list)) return {};
  parser.skip_space();
  // The position test refuses text left over behind the list.
  if (parser.position() != json.size() || list.kind != 4 || list.items.empty()) return {};
  // Only the presence of the three members matters here, not their type. Checking them for the
  // whole list up front is what allows the loop below to dereference "hex" and "id" without a null
  // test.
  for (const MiniJson& item : list.items)
    if (item.kind != 5 || !item.member("name") || !item.member("hex") || !item.member("id")) return {};

  // Collects the ids from both kinds of paint attribute in one set, so it makes no difference
  // which kind named a swatch or how often.
  std::set<std::string> used_ids;
  for (const std::string marker : {"se:fill-swatch=\"", "se:stroke-swatch=\""}) {
    std::size_t from = 0;
    for (;;) {
      const std::size_t at = svg.find(marker, from);
      if (at == std::string::npos) break;
      const std::size_t start = at + marker.size();
      const std::size_t end = svg.find('"', start);
      if (end == std::string::npos) break;
      used_ids.insert(svg.substr(start, end - start));
      from = end;
    }
  }
  // Lowered once outside the loop, as the whole drawing is searched for the hex text of each
  // swatch.
  const std::string lowered = lower_ascii(svg);

  SwatchTable table;
  for (const MiniJson& item : list.items) {
    const MiniJson* c = item.member("c");
    const MiniJson* m = item.member("m");
    const MiniJson* y = item.member("y");
    const MiniJson* k = item.member("k");
    // An entry without four numeric components is passed over and the others still count, unlike
    // the members checked above, whose absence refuses the list. Booleans pass as numbers.
    if (!c || !m || !y || !k || !c->is_number() || !m->is_number() || !y->is_number() || !k->is_number()) continue;
    const std::string hex = lower_ascii(item.member("hex")->to_text());
    if (hex.size() != 7 || hex[0] != '#') continue;
    // Six hex digits are shifted in four bits at a time, so the key stays within 24 bits:
    // "#FF8000" gives 0xFF8000, or 16744448. A bad digit ends the loop and the key is dropped.
    std::int32_t key = 0;
    bool good = true;
    for (std::size_t i = 1; i < 7 && good; ++i) {
      const int h = hex_digit(hex[i]);
      good = h >= 0;
      key = key << 4 | h;
    }
    if (!good) continue;
    // to_text lets an id written as the JSON number 12 match a paint that names "12".
    const bool used = used_ids.count(item.member("id")->to_text()) != 0 || lowered.find(hex) != std::string::npos;
    // An unused swatch does not claim its colour, so a later used one with the same hex can still
    // fill the entry. Percentages become fractions here, 50 giving 0.5.
    if (used && !table.count(key))
      table[key] = SwatchCmyk{c->number / 100, m->number / 100, y->number / 100, k->number / 100};
  }
  return table;
}

}  // namespace svgexport
