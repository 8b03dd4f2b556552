// velotool leftovers: what killed saves left beside a file, as its opening in the window sees
// them: the temporary files of dead saves are removed, and a complete new version that a save of
// a file with other names left while copying it in is reported, restored into the file or
// discarded.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/atomic_file.h"
#include "foundation/json.h"
#include "tools/velotool/command.h"

namespace {

using velowin::JsonValue;

int run_leftovers(const std::vector<std::string>& args) {
  const auto files = velotool::positionals(args, {});
  const bool restore = velotool::has_flag(args, "--restore"), discard = velotool::has_flag(args, "--discard");
  if (files.size() != 1 || (restore && discard)) {
    std::fprintf(stderr, "usage: velotool leftovers FILE [--restore | --discard]\n");
    return 2;
  }
  JsonValue out = JsonValue::object();
  velowin::json_set_member(out, "swept", double(velo::sweep_dead_leftovers(files[0])));
  std::filesystem::path copy;
  const bool found = velo::find_complete_copy(files[0], &copy);
  velowin::json_set_member(out, "complete_copy", found ? JsonValue(copy.string()) : JsonValue());
  int rc = 0;
  if (found && restore) {
    std::string error;
    const bool ok = velo::restore_complete_copy(files[0], copy, &error);
    velowin::json_set_member(out, "restored", ok);
    if (!ok) {
      std::fprintf(stderr, "velotool: %s\n", error.c_str());
      rc = 1;
    }
  } else if (found && discard) {
    velowin::json_set_member(out, "discarded", velo::discard_complete_copy(files[0], copy));
  }
  std::printf("%s\n", velowin::json_dump(out).c_str());
  return rc;
}

VELOTOOL_COMMAND("leftovers", "leftovers FILE [--restore | --discard]: what killed saves left beside a file",
                 run_leftovers);

}  // namespace
