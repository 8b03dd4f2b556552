/*
 * Reads JSON text into a JsonValue tree, looks up and sets members in such a tree, prints it back
 * as compact text, and converts bytes to and from base64. json_parse runs a one-shot
 * recursive-descent Parser whose methods share one cursor: a value or string method starts at the
 * cursor and, on success, leaves it just past what it read. json_dump walks the tree in the other
 * direction and takes its leaves from json_format_number and json_escape. Number conversion does
 * not depend on the process locale in either direction.
 */
#include "foundation/json.h"

#include <locale.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <unordered_map>

#include "foundation/limits.h"
#include "foundation/utf.h"

namespace velowin {

// -- Members

const JsonValue* json_find_member(const JsonValue& object, const std::string& key) {
  if (object.type != JsonValue::kObject) return nullptr;
  // From the back, so that a duplicated key finds its last occurrence.
  for (auto it = object.members.rbegin(); it != object.members.rend(); ++it)
    if (it->first == key) return &it->second;
  return nullptr;
}

// Shares the const search; casting the const away is sound because the object came in as
// non-const. The pointer leads into the members vector, so adding a member can invalidate it.
JsonValue* json_find_member(JsonValue& object, const std::string& key) {
  return const_cast<JsonValue*>(json_find_member(static_cast<const JsonValue&>(object), key));
}

void json_set_member(JsonValue& object, const std::string& key, JsonValue&& value) {
  object.type = JsonValue::kObject;
  for (auto& member : object.members) {
    if (member.first == key) {
      member.second = std::move(value);
      // Moving copies the tag and the scalars and takes only the strings and vectors, so this
      // reset leaves the caller with a plain null instead of a half-emptied value.
      value = JsonValue();
      return;
    }
  }
  object.members.emplace_back(key, std::move(value));
  value = JsonValue();
}

// -- Numbers

namespace {

// strtod in the C locale whatever the process locale is (the UI toolkit sets it from the
// environment, and a decimal comma must never change what a JSON number means).
double c_strtod(const std::string& digits) {
  // Created once, on first use, and kept for the life of the process. A null result sends the
  // conversion to from_chars below, which ignores locales as well.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (c_locale) return strtod_l(digits.c_str(), nullptr, c_locale);
  double v = 0.0;
  const char* b = digits.c_str();
  // from_chars does not accept a leading '+', while strtod does.
  if (*b == '+') ++b;
  std::from_chars(b, digits.c_str() + digits.size(), v);
  return v;
}

// True only if the whole range is a number and equals x exactly. This is the test that lets the
// formatter stop at the first precision that loses nothing.
bool reads_back(const char* begin, const char* end, double x) {
  double v = 0.0;
  const auto r = std::from_chars(begin, end, v);
  return r.ec == std::errc() && r.ptr == end && v == x;
}

}  // namespace

std::string json_format_number(double x) {
  // Negative zero also compares equal to 0.0, so it loses its sign here.
  if (x == 0.0 || !std::isfinite(x)) return "0";
  char buf[64];
  const double mag = std::fabs(x);
  if (mag >= 1e-6 && mag < 1e21) {
    // Tries decimals from none upwards, so the first text that reads back is the shortest. For
    // 2.5, precision 0 gives "2", which reads back as 2 and is rejected; precision 1 gives "2.5"
    // and is returned.
    for (int p = 0; p <= velo::limits::kJsonMaxPrecision; ++p) {
      const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, p);
      if (r.ec == std::errc() && reads_back(buf, r.ptr, x)) return std::string(buf, r.ptr);
    }
  }
  // Reached by magnitudes outside the fixed range and by small numbers that 17 decimals cannot
  // reproduce. Here the precision counts significant digits, so it starts at 1: 1e21 gives "1e+21"
  // on the first try.
  std::to_chars_result last{buf, std::errc()};
  for (int p = 1; p <= velo::limits::kJsonMaxPrecision; ++p) {
    last = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, p);
    if (last.ec == std::errc() && reads_back(buf, last.ptr, x)) return std::string(buf, last.ptr);
  }
  return std::string(buf, last.ptr);
}

// -- Parser

namespace {

// Holds a reference to the text, which must outlive the parser and stay unchanged. The cursor
// never passes end_, so the subtraction end_ - pos_ cannot wrap around.
class Parser {
 public:
  // Skipping the byte-order mark only moves the cursor, so error offsets still count from the
  // first byte of the text, mark included.
  explicit Parser(const std::string& text) : text_(text), pos_(0), end_(text.size()) {
    if (end_ >= 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
        static_cast<unsigned char>(text[2]) == 0xBF)
      pos_ = 3;
  }

  bool parse_document(JsonValue& out) {
    if (!parse_value(out, 0)) return false;
    skip_ws();
    // Only white space may follow the top value: "1 x" parses the 1 and then fails at offset 2.
    if (pos_ < end_) {
      error_ = "spazzatura dopo il valore (offset " + std::to_string(pos_) + ")";
      return false;
    }
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  // Keeps the first message and returns false, so a method can report and leave in one statement,
  // and callers just pass the false upwards.
  bool fail(const char* message) {
    if (error_.empty()) error_ = std::string(message) + " (offset " + std::to_string(pos_) + ")";
    return false;
  }

  // The cursor must be before end_.
  unsigned char peek() const { return static_cast<unsigned char>(text_[pos_]); }

  void skip_ws() {
    while (pos_ < end_) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  // Picks the method from the first byte after white space. `out` must be a fresh value, because
  // the string, array and object methods add to what it holds.
  bool parse_value(JsonValue& out, int depth) {
    // The top value has depth 0 and each array or object passes depth + 1 to its children. The
    // check comes before anything is read, so recursion stops here however long the text is.
    if (depth > velo::limits::kJsonMaxDepth) return fail("annidamento troppo profondo");
    skip_ws();
    if (pos_ >= end_) return fail("fine prematura");
    const char c = text_[pos_];
    if (c == '"') {
      out.type = JsonValue::kString;
      return parse_string(out.text);
    }
    if (c == '[') return parse_array(out, depth);
    if (c == '{') return parse_object(out, depth);
    if (c == 't') return parse_literal("true", "atteso 'true'", out, JsonValue(true));
    if (c == 'f') return parse_literal("false", "atteso 'false'", out, JsonValue(false));
    if (c == 'n') return parse_literal("null", "atteso 'null'", out, JsonValue());
    // Any other first byte lands here, so a stray character such as ']' after the comma in "[1,]"
    // is reported as an unrecognised value.
    return parse_number(out);
  }

  bool parse_literal(std::string_view word, const char* message, JsonValue& out, JsonValue value) {
    // The length is checked first, and the comparison uses views, so no part of the text is
    // copied.
    if (end_ - pos_ < word.size() || std::string_view(text_).substr(pos_, word.size()) != word) return fail(message);
    pos_ += word.size();
    out = std::move(value);
    return true;
  }

  bool parse_number(JsonValue& out) {
    const size_t start = pos_;
    size_t scan = start;
    // Reading this byte needs no bounds check because parse_value has already made sure that one
    // is there.
    if (text_[scan] == '+' || text_[scan] == '-') ++scan;
    bool digit = false;
    while (scan < end_) {
      const char c = text_[scan];
      if (c >= '0' && c <= '9') {
        digit = true;
      } else if (c != '+' && c != '-' && c != '.' && c != 'e' && c != 'E') {
        break;
      }
      ++scan;
    }
    // At least one digit is required, which refuses a lone "-" or "." as well as any word that is
    // not a literal. The cursor has not moved yet, so the offset points at the start of the value.
    if (!digit) return fail("valore non riconosciuto");
    out.type = JsonValue::kNumber;
    out.number = c_strtod(text_.substr(start, scan - start));
    pos_ = scan;
    return true;
  }

  // Reads four hex digits without moving the cursor, so the caller can look ahead and still decide
  // not to consume them. "00e9" gives 14 * 16 + 9 = 233. `at` must not exceed end_.
  bool parse_hex4(size_t at, unsigned& value) const {
    if (end_ - at < 4) return false;
    value = 0;
    for (size_t i = at; i < at + 4; ++i) {
      const char c = text_[i];
      unsigned d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return false;
      value = value * 16 + d;
    }
    return true;
  }

  // Appends the decoded bytes to `out`, alternating between plain runs and single escapes. On
  // failure `out` keeps what was decoded up to that point.
  bool parse_string(std::string& out) {
    if (pos_ >= end_ || text_[pos_] != '"') return fail("attesa una stringa");
    ++pos_;
    while (pos_ < end_) {
      // Copy plain runs in one go.
      size_t run = pos_;
      while (run < end_) {
        const unsigned char c = static_cast<unsigned char>(text_[run]);
        // Bytes from 0x80 up belong to the run and are copied unchecked, so ill-formed UTF-8 stays
        // in the value until the writer replaces it.
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++run;
      }
      out.append(text_, pos_, run - pos_);
      pos_ = run;
      // The text ended inside the string; leaving the loop reports it as unclosed.
      if (pos_ >= end_) break;
      const unsigned char c = peek();
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return fail("carattere di controllo non quotato");
      // Backslash.
      ++pos_;
      if (pos_ >= end_) return fail("escape troncato");
      const char e = text_[pos_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '/': out.push_back('/'); break;
        case '\\': out.push_back('\\'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          unsigned unit;
          if (!parse_hex4(pos_, unit)) return fail("\\u malformato");
          pos_ += 4;
          char32_t cp = unit;
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            unsigned low;
            // A high surrogate counts only together with a low one escaped right after it. Six
            // bytes must remain for the backslash, the 'u' and four digits.
            if (end_ - pos_ >= 6 && text_[pos_] == '\\' && text_[pos_ + 1] == 'u' && parse_hex4(pos_ + 2, low) &&
                low >= 0xDC00 && low <= 0xDFFF) {
              cp = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
              pos_ += 6;
            } else {
              // Only the lone high half is replaced. The cursor stays in front of whatever
              // follows, which is then read in its own right.
              cp = velo::kReplacementChar;
            }
          } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            cp = velo::kReplacementChar;
          }
          velo::utf8_append(out, cp);
          break;
        }
        default:
          return fail("escape sconosciuto");
      }
    }
    return fail("stringa non chiusa");
  }

  bool parse_array(JsonValue& out, int depth) {
    out.type = JsonValue::kArray;
    ++pos_;
    skip_ws();
    // The empty array is handled before the loop, since the loop expects a value after '[' and
    // after every comma.
    if (pos_ < end_ && text_[pos_] == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      // The element is added first and parsed in place, so a failure deep inside leaves the
      // partial tree attached to its parents. The reference stays valid because the nested call
      // only grows the element's own children.
      out.items.emplace_back();
      if (!parse_value(out.items.back(), depth + 1)) return false;
      skip_ws();
      if (pos_ >= end_) return fail("atteso ',' o ']'");
      const char c = text_[pos_];
      if (c == ',') {
        ++pos_;
        continue;
      }
      if (c == ']') {
        ++pos_;
        return true;
      }
      return fail("atteso ',' o ']'");
    }
  }

  bool parse_object(JsonValue& out, int depth) {
    out.type = JsonValue::kObject;
    ++pos_;
    skip_ws();
    if (pos_ < end_ && text_[pos_] == '}') {
      ++pos_;
      return true;
    }
    // Duplicate keys replace in place; past a few members an index keeps that linear overall,
    // so an object with a million keys cannot turn the check quadratic.
    constexpr size_t kIndexFrom = 8;
    // Maps a key to its position in members. It stays empty, and costs no insertions, until an
    // object already has kIndexFrom members and another key arrives.
    std::unordered_map<std::string, size_t> index;
    for (;;) {
      skip_ws();
      std::string key;
      if (!parse_string(key)) return false;
      skip_ws();
      if (pos_ >= end_ || text_[pos_] != ':') return fail("atteso ':'");
      ++pos_;
      JsonValue value;
      // The result is checked only after the value has been stored, so that a partly parsed member
      // is kept in the tree like a partly parsed array element.
      const bool ok = parse_value(value, depth + 1);
      // A position equal to the size means "not found" and leads to an append. {"a":1,"b":2,"a":3}
      // ends as a = 3, b = 2, with "a" still first.
      size_t found = out.members.size();
      if (out.members.size() < kIndexFrom) {
        for (size_t i = 0; i < out.members.size(); ++i)
          if (out.members[i].first == key) {
            found = i;
            break;
          }
      } else {
        // Built once, from the members collected so far; from then on each append below must add
        // its key too, or later duplicates would be missed.
        if (index.empty())
          for (size_t i = 0; i < out.members.size(); ++i) index.emplace(out.members[i].first, i);
        const auto it = index.find(key);
        if (it != index.end()) found = it->second;
      }
      if (found < out.members.size()) {
        out.members[found].second = std::move(value);
      } else {
        // Must come before the append, which moves the key away and changes the size used as its
        // position.
        if (!index.empty()) index.emplace(key, out.members.size());
        out.members.emplace_back(std::move(key), std::move(value));
      }
      if (!ok) return false;
      skip_ws();
      if (pos_ >= end_) return fail("atteso ',' o '}'");
      const char c = text_[pos_];
      if (c == ',') {
        ++pos_;
        continue;
      }
      if (c == '}') {
        ++pos_;
        return true;
      }
      return fail("atteso ',' o '}'");
    }
  }

  const std::string& text_;
  size_t pos_;
  size_t end_;
  std::string error_;
};

}  // namespace

// `text` must not live inside *out, because *out is reset before parsing begins. `error` is
// written only on failure, so a success leaves its old content alone.
bool json_parse(const std::string& text, JsonValue* out, std::string* error) {
  if (!out) return false;
  *out = JsonValue();
  Parser parser(text);
  if (!parser.parse_document(*out)) {
    if (error) *error = parser.error();
    return false;
  }
  return true;
}

// -- Writer

std::string json_escape(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  // Strict readers refuse a reply that is not UTF-8: bytes read from a file that are not become
  // U+FFFD here, whatever the caller did with them.
  const std::string sanitized = velo::utf8_is_valid(text) ? std::string() : velo::utf8_sanitize(text);
  // An empty `sanitized` means the input was well formed and is read directly, without a copy.
  for (const char ch : sanitized.empty() ? text : sanitized) {
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  return out;
}

namespace {

// Appends to one shared string through the whole recursion, so nested values are not built
// separately and copied together.
void dump_into(const JsonValue& v, bool sort_keys, std::string& out) {
  switch (v.type) {
    case JsonValue::kNull: out += "null"; break;
    case JsonValue::kBool: out += v.boolean ? "true" : "false"; break;
    case JsonValue::kNumber: out += json_format_number(v.number); break;
    case JsonValue::kString:
      out.push_back('"');
      out += json_escape(v.text);
      out.push_back('"');
      break;
    case JsonValue::kArray:
      out.push_back('[');
      for (size_t i = 0; i < v.items.size(); ++i) {
        if (i) out.push_back(',');
        dump_into(v.items[i], sort_keys, out);
      }
      out.push_back(']');
      break;
    case JsonValue::kObject: {
      // Sorting positions instead of members leaves the value untouched and moves no subtrees;
      // unsorted output uses the same loop with the positions in their initial order.
      std::vector<size_t> order(v.members.size());
      std::iota(order.begin(), order.end(), size_t{0});
      // std::string compares bytes as unsigned char, so UTF-8 keys sort by code point.
      if (sort_keys)
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return v.members[a].first < v.members[b].first; });
      out.push_back('{');
      for (size_t i = 0; i < order.size(); ++i) {
        if (i) out.push_back(',');
        const auto& member = v.members[order[i]];
        out.push_back('"');
        out += json_escape(member.first);
        out += "\":";
        dump_into(member.second, sort_keys, out);
      }
      out.push_back('}');
      break;
    }
    default: break;
  }
}

}  // namespace

std::string json_dump(const JsonValue& value, bool sort_keys) {
  std::string out;
  dump_into(value, sort_keys, out);
  return out;
}

std::string base64_encode(const std::string& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters for every group of three bytes, a partial one included: 5 bytes give 7 / 3 * 4
  // = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Goes through unsigned char so that a byte from 0x80 up is not sign-extended into the
  // neighbouring bits.
  const auto at = [&](size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned n = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(kAlphabet[(n >> 6) & 63]);
    out.push_back(kAlphabet[n & 63]);
  }
  const size_t rest = bytes.size() - i;
  if (rest) {
    // One or two bytes remain and the missing ones count as zero. "Ma" gives 0x4D6100, whose
    // sextets 19, 22 and 4 print as "TWE", and then one '=' completes the group.
    const unsigned n = (at(i) << 16) | (rest == 2 ? at(i + 1) << 8 : 0u);
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(n >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

int base64_digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Works in groups of four characters. Empty input succeeds with empty output; on a bad character
// `out` keeps the groups decoded before it.
bool base64_decode(const std::string& in, std::string& out) {
  if (in.size() % 4 != 0) return false;
  out.clear();
  out.reserve(in.size() / 4 * 3);
  for (std::size_t i = 0; i < in.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = in[i + k];
      // Padding counts only as the third or fourth character of the last group. Elsewhere '='
      // falls through and is refused as a non-alphabet character.
      if (c == '=' && i + 4 == in.size() && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      // Nothing but '=' may follow a '=', so "TQ=A" is refused.
      if (pad) return false;
      v[k] = base64_digit(c);
      if (v[k] < 0) return false;
    }
    const unsigned triple = static_cast<unsigned>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
    out.push_back(static_cast<char>(triple >> 16));
    // Each '=' drops one byte: "TWE=" has one and yields the two bytes of "Ma".
    if (pad < 2) out.push_back(static_cast<char>(triple >> 8 & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(triple & 0xFF));
  }
  return true;
}

}  // namespace velowin
