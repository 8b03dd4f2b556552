// velotool json: parse standard input and print it back compact.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "foundation/json.h"
#include "tools/velotool/command.h"

namespace {

// Reads standard input to its end, parses it as one document and prints either the compact form,
// returning 0, or the parser's message on standard output, returning 1.
int run_json(const std::vector<std::string>& args) {
  const bool sort_keys = velotool::has_flag(args, "--sort-keys");
  std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  velowin::JsonValue value;
  std::string error;
  if (!velowin::json_parse(text, &value, &error)) {
    std::printf("%s\n", error.c_str());
    return 1;
  }
  const std::string out = velowin::json_dump(value, sort_keys);
  // Written by length, so the output doesn't depend on a terminating null or on format characters
  // in it.
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

}  // namespace

VELOTOOL_COMMAND("json", "json [--sort-keys] < file.json   parse JSON from stdin, print it compact (or the parse error)",
                 run_json);
