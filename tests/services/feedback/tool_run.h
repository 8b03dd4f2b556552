// velotool feedback run as a new user would (see common/velotool_run.h).
#pragma once

#include <string>
#include <vector>

#include "common/velotool_run.h"

namespace feedbacktest {

using ToolRun = testshell::VelotoolRun;

// `env`: "NAME=value" entries; PATH is added.
inline ToolRun run_feedback_tool(std::vector<std::string> args, std::vector<std::string> env) {
  args.insert(args.begin(), "feedback");
  return testshell::run_velotool(args, std::move(env));
}

}  // namespace feedbacktest
