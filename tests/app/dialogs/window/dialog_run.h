// One run of the real velomark under drive_dialogs.py, in a virtual X server of its own: the
// program's arguments and environment, the steps the driver takes, and what it recorded.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/json_file.h"
#include "common/shell.h"
#include "foundation/json.h"

namespace dialogrun {

using velowin::JsonValue;

inline std::string q(const std::string& s) { return "\"" + velowin::json_escape(s) + "\""; }

struct XRun {
  std::string dir;
  std::string wm;  // a window manager to run under, when not empty
  // Without the dialog dump the program reads the user's language (a run that dumps stays in
  // English unless LANGUAGE names one).
  bool dialog_dump = true;
  std::string cwd;  // the program's working folder, when not empty
  std::string screen = "1920x1200x24";
  JsonValue result;
  explicit XRun(const char* prefix = "velo-dialogs") : dir(testshell::temp_dir(prefix)) {}
  ~XRun() {
    if (!::testing::Test::HasFailure()) testshell::remove_dir(dir);
  }
  std::string path(const char* name) const { return dir + "/" + name; }
  void write(const char* name, const std::string& text) const { std::ofstream(path(name), std::ios::binary) << text; }
  void go(const std::vector<std::string>& args, std::vector<std::pair<std::string, std::string>> env,
          const std::string& steps) {
    env.emplace_back("XDG_CONFIG_HOME", dir + "/config");
    env.emplace_back("XDG_DATA_HOME", dir + "/data");
    env.emplace_back("XDG_RUNTIME_DIR", dir);
    if (dialog_dump) env.emplace_back("VELO_DIALOG_DUMP", path("dialog.json"));
    std::string e = "{";
    for (const auto& [k, v] : env) e += (e.size() > 1 ? "," : "") + q(k) + ":" + q(v);
    e += "}";
    std::string a = "[";
    for (const std::string& s : args) a += (a.size() > 1 ? "," : "") + q(s);
    a += "]";
    write("run.json", "{\"program\":" + q(VELOMARK_PATH) + ",\"args\":" + a + ",\"env\":" + e + ",\"result\":" +
                          q(path("result.json")) + (wm.empty() ? "" : ",\"wm\":[" + q(wm) + "]") +
                          (cwd.empty() ? "" : ",\"cwd\":" + q(cwd)) + ",\"steps\":" + steps + "}");
    const std::string cmd = "'" VELO_SOURCE_DIR "/tests/common/xvfb-run' -a -s '-screen 0 " + screen +
                            " -nolisten tcp' /usr/bin/python3 '" VELO_SOURCE_DIR
                            "/tests/app/dialogs/window/drive_dialogs.py' '" +
                            path("run.json") + "' > '" + path("drive.log") + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << testshell::slurp(path("drive.log"));
    result = testshell::read_json(path("result.json"));
  }
  std::string report() const {
    return velowin::json_dump(result) + "\n" + testshell::slurp(path("dialog.json")) + "\n" +
           testshell::slurp(path("drive.log"));
  }
  const JsonValue& record(const char* name) const { return testshell::at(testshell::at(result, "records"), name); }
};

// The driver's waits: until the file holds the text, or until the expression holds for its JSON.
inline std::string wait(const std::string& file, const std::string& text) {
  return "{\"wait\":" + q(file) + ",\"text\":" + q(text) + "}";
}
inline std::string expr_wait(const std::string& file, const std::string& expr) {
  return "{\"wait\":" + q(file) + ",\"expr\":" + q(expr) + "}";
}

inline std::string sample_pdf() { return std::string(VELO_SOURCE_DIR) + "/assets/samples/sample.pdf"; }

}  // namespace dialogrun
