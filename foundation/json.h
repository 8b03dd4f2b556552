// The one JSON value type of the program, with its parser and writer.
//
// JsonValue is a plain value: it owns its children by value, copies deeply and moves cheaply.
// Strings are byte strings (UTF-8 as read); the writer writes what is not well-formed UTF-8 as
// U+FFFD, so its output is always UTF-8.
#pragma once

#include <concepts>
#include <string>
#include <utility>
#include <vector>

namespace velowin {

struct JsonValue {
  // Tags held in `type`.
  static constexpr int kNull = 0;
  static constexpr int kBool = 1;
  static constexpr int kNumber = 2;
  static constexpr int kString = 3;
  static constexpr int kArray = 4;
  static constexpr int kObject = 5;

  int type = kNull;
  bool boolean = false;
  double number = 0.0;
  std::string text;
  std::vector<JsonValue> items;                              // tag 4, document order
  std::vector<std::pair<std::string, JsonValue>> members;    // tag 5, insertion order

  JsonValue() = default;
  JsonValue(bool b) : type(kBool), boolean(b) {}
  JsonValue(double d) : type(kNumber), number(d) {}
  // Integers are numbers (without this an int would be ambiguous between bool and double).
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  JsonValue(T n) : type(kNumber), number(static_cast<double>(n)) {}
  JsonValue(const std::string& s) : type(kString), text(s) {}
  JsonValue(std::string&& s) : type(kString), text(std::move(s)) {}
  // A string literal is a string, never the bool it would otherwise convert to.
  JsonValue(const char* s) : type(kString), text(s ? s : "") {}

  static JsonValue array() { JsonValue v; v.type = kArray; return v; }
  static JsonValue object() { JsonValue v; v.type = kObject; return v; }

  bool is_null() const { return type == kNull; }
  bool is_bool() const { return type == kBool; }
  bool is_number() const { return type == kNumber; }
  bool is_string() const { return type == kString; }
  bool is_array() const { return type == kArray; }
  bool is_object() const { return type == kObject; }
};

// The member value of an object with exactly this key, or null when `object` is not an object
// or has no such member (were a key present twice, the last one wins).
const JsonValue* json_find_member(const JsonValue& object, const std::string& key);
JsonValue* json_find_member(JsonValue& object, const std::string& key);

// Makes `object` an object (other payloads are left alone) and sets the member: the first member
// with the key keeps its place and gets the value, else a new member is appended. `value` is
// moved from.
void json_set_member(JsonValue& object, const std::string& key, JsonValue&& value);

// Parses one JSON value filling the whole text into *out. Returns false at once for a null
// `out`. On failure returns false and, when `error` is not null, stores the first error as an
// Italian developer text with its byte offset, e.g. "atteso ':' (offset 7)"; *out then keeps
// what was built before the error. Lenient in a few places: a leading UTF-8 byte-order mark is
// skipped, a number may start with '+' or '.', duplicate keys keep the last value. Nesting is
// limited (65 levels below the top value are refused). Never throws for bad text.
bool json_parse(const std::string& text, JsonValue* out, std::string* error);

// Compact text of the value, no white space. With `sort_keys`, every object's members are printed
// ordered by key as unsigned bytes (stable; the value is not changed).
std::string json_dump(const JsonValue& value, bool sort_keys = false);

// Body of a JSON string literal (without the quotes) for the bytes: '"', '\\' and control
// characters escaped, every ill-formed UTF-8 byte as U+FFFD (utf8_sanitize).
std::string json_escape(const std::string& text);

// The number as the writer prints it: the shortest fixed ("%.*f") form for 1e-6 <= |x| < 1e21,
// else the shortest "%.*g" form, that reads back as exactly x. Zero, infinities and NaN print
// as 0 (JSON has no text for them). Locale-free.
std::string json_format_number(double x);

// Standard base64 (RFC 4648 alphabet, '=' padding, no line breaks).
std::string base64_encode(const std::string& bytes);
// The bytes of standard base64 text (padding required, no white space); false for anything else.
bool base64_decode(const std::string& in, std::string& out);
// The 6-bit value of a character of the standard base64 alphabet; -1 for any other character.
int base64_digit(char c);

}  // namespace velowin
