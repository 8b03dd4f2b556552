// velotool settings: the per-user settings store of $XDG_CONFIG_HOME/velomark (as the program
// reads it): one value's name, type and value, a text, number or sealed value written, a value
// deleted, every value listed. Sealed values are printed in the clear only with --unseal; a
// value given as "-" is read from standard input (so that a key need not be on the command line).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/json.h"
#include "foundation/settings.h"
#include "tools/velotool/command.h"

namespace {

using velowin::JsonValue;

// Gets, sets, deletes and lists per-user settings by verb, with what is read printed as JSON on
// standard output. Both get and list parse the settings file through settings_stored_values, while
// writes, deletion and the reading of sealed bytes go through the settings library. The JSON type
// of a stored value decides the type that is shown, and an object stands for bytes, whose content
// is held back unless get is told to unseal it. Misuse ends in settings_usage with exit code 2; a
// missing setting or a failed store or delete gives 1.
int settings_usage() {
  std::fprintf(stderr,
               "usage: velotool settings get NAME [--unseal]\n"
               "       velotool settings set NAME VALUE [--sealed|--number]   (VALUE \"-\": read from standard input)\n"
               "       velotool settings delete NAME\n"
               "       velotool settings list\n");
  return 2;
}

void settings_print(const JsonValue& v) { std::printf("%s\n", velowin::json_dump(v).c_str()); }

// The stored values as the file holds them (an absent or unreadable file holds none).
JsonValue settings_stored_values() {
  // The early returns below hand out this empty object, so a missing, oversized or malformed file
  // makes get report no such setting and list print an empty array.
  JsonValue values = JsonValue::object();
  std::ifstream in(settings_file_path(), std::ios::binary);
  if (!in) return values;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.size() > velo::limits::kSettingsMaxFileBytes) return values;
  JsonValue parsed;
  std::string error;
  if (!velowin::json_parse(text, &parsed, &error) || !parsed.is_object()) return values;
  // The member is moved out of parsed, which is local and not used again. If "values" is absent or
  // not an object, the result stays empty.
  if (JsonValue* stored = velowin::json_find_member(parsed, "values"); stored && stored->is_object())
    values = std::move(*stored);
  return values;
}

// Booleans, arrays and null have no name here and come out as "unknown".
const char* settings_type_of(const JsonValue& v) {
  if (v.is_string()) return "text";
  if (v.is_number()) return "number";
  if (v.is_object()) return "bytes";
  return "unknown";
}

JsonValue settings_entry(const std::string& name, const char* type, JsonValue value) {
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, "name", JsonValue(name));
  velowin::json_set_member(o, "type", JsonValue(std::string(type)));
  velowin::json_set_member(o, "value", std::move(value));
  return o;
}

int settings_get(const std::string& name, bool unseal) {
  const JsonValue values = settings_stored_values();
  const JsonValue* v = velowin::json_find_member(values, name);
  if (!v) {
    std::fprintf(stderr, "velotool: no setting %s\n", name.c_str());
    return 1;
  }
  if (v->is_object()) {
    if (!unseal) {
      // Without --unseal the entry still confirms that the name exists, but carries an empty
      // JsonValue in place of the content.
      settings_print(settings_entry(name, "bytes", JsonValue()));
      return 0;
    }
    // The bytes are read again through the settings library instead of being decoded from the JSON
    // object. Once they are unsealed, the printed type changes from "bytes" to "sealed".
    const auto bytes = settings_read_bytes(name);
    std::string text;
    if (!bytes || !unseal_text(*bytes, &text)) {
      std::fprintf(stderr, "velotool: %s is not sealed for this user\n", name.c_str());
      return 1;
    }
    settings_print(settings_entry(name, "sealed", JsonValue(text)));
    return 0;
  }
  settings_print(settings_entry(name, settings_type_of(*v), *v));
  return 0;
}

int settings_set(const std::string& name, std::string value, bool sealed, bool number) {
  // Standard input is read to its end and trailing line ends are dropped, so "abc\r\n" is stored
  // as "abc"; line breaks inside the text stay. This happens before the type is looked at, so it
  // serves numbers and sealed values too.
  if (value == "-") {
    value.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
  }
  bool ok = false;
  if (number) {
    long long n = 0;
    // The limits make the cast below exact: 2147483648 is refused. A bad number counts as misuse
    // and exits with 2, unlike a failed store.
    if (!velotool::parse_int(value, INT32_MIN, INT32_MAX, &n)) return settings_usage();
    ok = settings_write_number(name, std::int32_t(n));
  } else if (sealed) {
    ok = settings_write_sealed(name, value);
  } else {
    ok = settings_write_string(name, value);
  }
  if (!ok) {
    std::fprintf(stderr, "velotool: %s could not be stored\n", name.c_str());
    return 1;
  }
  return 0;
}

int cmd_settings(const std::vector<std::string>& args) {
  if (args.empty()) return settings_usage();
  const std::string& verb = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  const std::vector<std::string> names = velotool::positionals(rest, {});
  if (verb == "get") {
    if (names.size() != 1) return settings_usage();
    return settings_get(names[0], velotool::has_flag(rest, "--unseal"));
  }
  if (verb == "set") {
    // "-" reads the value from standard input; positionals() would drop it as a flag.
    std::vector<std::string> operands;
    // With "set k - --sealed" the operands are k and "-". A single dash passes, so "set n -5
    // --number" works, but a literal value that starts with "--" is dropped as a flag and has to
    // come from standard input.
    for (const std::string& a : rest)
      if (a == "-" || a.rfind("--", 0) != 0) operands.push_back(a);
    const bool sealed = velotool::has_flag(rest, "--sealed");
    const bool number = velotool::has_flag(rest, "--number");
    if (operands.size() != 2 || (sealed && number)) return settings_usage();
    return settings_set(operands[0], operands[1], sealed, number);
  }
  if (verb == "delete") {
    if (names.size() != 1) return settings_usage();
    // A failed delete shows in the exit code; no message is printed here.
    return settings_delete_value(std::string_view(names[0])) ? 0 : 1;
  }
  if (verb == "list") {
    if (!names.empty()) return settings_usage();
    JsonValue list = JsonValue::array();
    // Binding the loop to the data member keeps the whole temporary alive until the loop ends.
    // Turning members into a function that returns a reference could end that. Object values are
    // blanked as in get, and list has no way to unseal them.
    for (const auto& [name, value] : settings_stored_values().members)
      list.items.push_back(settings_entry(name, settings_type_of(value), value.is_object() ? JsonValue() : value));
    settings_print(list);
    return 0;
  }
  return settings_usage();
}

}  // namespace

VELOTOOL_COMMAND("settings", "settings get NAME [--unseal] | set NAME VALUE [--sealed|--number] | delete NAME | list",
                 cmd_settings);
