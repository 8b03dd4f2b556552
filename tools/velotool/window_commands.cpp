// velotool runs the commands that need the window's libraries as velotool-window, the program
// built beside it: linked here, those libraries (Qt, X11, OpenGL and theirs) were loaded and
// bound at the start of every run. The child shares the standard streams, so `velotool batch`
// captures its output as any command's.
#ifdef VELOTOOL_WINDOW_TOOL

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/velotool/command.h"
#include "tools/velotool/window_commands.h"

extern char** environ;

namespace {

int run_in_window_tool(const char* name, const std::vector<std::string>& args) {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    std::fprintf(stderr, "velotool: cannot find its own program to run %s\n", name);
    return 1;
  }
  std::string path(self, static_cast<std::size_t>(n));
  path.resize(path.rfind('/') + 1);
  path += "velotool-window";
  std::vector<std::string> words{path, name};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  pid_t pid = 0;
  const int err = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
  if (err != 0) {
    std::fprintf(stderr, "velotool: cannot run %s: %s\n", path.c_str(), std::strerror(err));
    return 1;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return 1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  std::fprintf(stderr, "velotool: %s ended by signal %d\n", name, WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  return 1;
}

int run_colour(const std::vector<std::string>& args) { return run_in_window_tool("colour", args); }
int run_swatches(const std::vector<std::string>& args) { return run_in_window_tool("swatches", args); }
int run_font_catalogue(const std::vector<std::string>& args) { return run_in_window_tool("font-catalogue", args); }

VELOTOOL_COMMAND("colour", velotool::kColourUsage, run_colour);
VELOTOOL_COMMAND("swatches", velotool::kSwatchesUsage, run_swatches);
VELOTOOL_COMMAND("font-catalogue", velotool::kFontCatalogueUsage, run_font_catalogue);

}  // namespace

#endif
