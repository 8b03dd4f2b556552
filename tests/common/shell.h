// Small helpers of tests that run external tools (referee renderers, fixture scripts) and keep
// their files in temporary directories.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace testshell {

inline bool tool_exists(const char* name) {
  const std::string cmd = std::string("command -v ") + name + " > /dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// A fresh directory /tmp/<stem>-XXXXXX; empty when it cannot be made.
inline std::string temp_dir(const std::string& stem) {
  std::string tmpl = "/tmp/" + stem + "-XXXXXX";
  const char* d = mkdtemp(tmpl.data());
  return d ? d : "";
}

inline void remove_dir(const std::string& dir) {
  if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
}

inline bool read_file(const std::string& path, std::string* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream ss;
  ss << f.rdbuf();
  *out = ss.str();
  return true;
}

}  // namespace testshell
