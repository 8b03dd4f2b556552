// Runs `velotool host` on a file and a script and reads what it printed.
#pragma once

#include <sys/stat.h>

#include <string>

#include "common/shell.h"
#include "foundation/json.h"

namespace hosttest {

// The velotool the tree built; empty when it is not there.
inline std::string velotool_path() {
  const std::string tool = std::string(VELO_BINARY_DIR) + "/tools/velotool/velotool";
  struct stat st {};
  return stat(tool.c_str(), &st) == 0 ? tool : std::string();
}

// `velotool host FILE SCRIPT ARGS`: the printed JSON (null when it printed none) and the exit
// status in *status.
inline velowin::JsonValue run_host_script(const std::string& file, const std::string& script, const std::string& args,
                                          int* status) {
  const std::string out =
      testshell::capture("'" + velotool_path() + "' host '" + file + "' '" + script + "' " + args + " 2>/dev/null", status);
  velowin::JsonValue v;
  if (!velowin::json_parse(out, &v, nullptr)) return velowin::JsonValue();
  return v;
}

// The steps' records of a run, in order.
inline const std::vector<velowin::JsonValue>& host_steps(const velowin::JsonValue& run) {
  static const std::vector<velowin::JsonValue> none;
  const velowin::JsonValue* steps = velowin::json_find_member(run, "steps");
  return steps && steps->is_array() ? steps->items : none;
}

}  // namespace hosttest
