// What the real-program tests of the document commands share: one run of velomark under a
// virtual X server of its own in a folder of its own (settings, data and runtime folders there,
// the scripted twins' variables of the caller's environment removed), and readers of what it
// wrote: page text by poppler, page count, annotations by qpdf --json.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/json_file.h"
#include "common/shell.h"
#include "foundation/json.h"

namespace opsx {

using velowin::JsonValue;
using testshell::at;
using testshell::read_json;

inline bool have_x_tools() {
  for (const char* tool : {"xvfb-run", "xdotool", "pdfinfo", "pdftotext", "qpdf"})
    if (!testshell::tool_exists(tool)) return false;
  return true;
}

// The shared waits of the Python drivers for a run's shell driver: `kXWait + " json FILE EXPR"`
// and the rest of tests/common/xwait.py, each on the drivers' limits (three minutes for what may
// come first after the start, one for a step's outcome), its time-out said on standard error.
inline const std::string kXWait = "/usr/bin/python3 '" VELO_SOURCE_DIR "/tests/common/xwait.py'";

// A run's own bound: beyond every wait of its driver and a quit bound of kQuitBeyondWaits, and
// under the test's own time-out (600 s).
constexpr int kRunSeconds = 540;
// VELO_QUIT_AFTER_MS for a run that a driver ends: the bound only ends a run whose driver never
// got to the end, and it lies beyond the driver's waits.
inline const std::string kQuitBeyondWaits = "420000";

// One run of the program. `env` entries with the value "-" are removed.
struct XRun {
  std::string dir = testshell::temp_dir("velo-ops-x");
  int status = -1;
  std::string log;
  std::string wm;  // a window manager started (and waited for) before the program, when not empty
  XRun() { ::chmod(dir.c_str(), 0700); }
  ~XRun() {
    if (!::testing::Test::HasFailure()) testshell::remove_dir(dir);
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  // `driver`: a shell command run beside the program under the same X server (it sees $PROGRAM_PID).
  void go(std::vector<std::pair<std::string, std::string>> env, const std::string& driver = "") {
    std::string cmd = "env";
    for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "LC_ALL", "LANG", "LANGUAGE", "TMPDIR",
                             "VELO_CROP_MARGINS", "VELO_EXTRACT_PAGES", "VELO_INSERT_FILE", "VELO_NOTE_PASTE",
                             "VELO_NOTE_TEXT", "VELO_BATCH", "VELO_OCR", "VELO_REDACT", "VELO_SIGN",
                             "VELO_SIGN_CREATE_ID", "VELO_DIALOG_DUMP", "OMP_NUM_THREADS", "OMP_THREAD_LIMIT"})
      cmd += std::string(" -u ") + name;
    env.insert(env.begin(), {{"XDG_CONFIG_HOME", dir + "/config"},
                             {"XDG_DATA_HOME", dir + "/data"},
                             {"XDG_RUNTIME_DIR", dir},
                             {"HOME", dir},
                             {"VELO_NO_SPLASH", "1"}});
    // A later entry of the same name wins: env takes the last assignment.
    for (const auto& [k, v] : env)
      if (v == "-") cmd += " -u " + k;
    for (const auto& [k, v] : env)
      if (v != "-") cmd += " " + k + "=" + testshell::q(v);
    const std::string script = path("run.sh");
    std::string manager;
    if (!wm.empty())
      manager = wm + " > '" + path("wm.log") + "' 2>&1 &\nWM_PID=$!\nend=$(($(date +%s) + 180)); while [ $(date +%s) "
                "-lt $end ] && ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do sleep 0.05; "
                "done\n";
    std::ofstream(script) << "#!/bin/sh\n" << manager << "'" << VELOMARK_PATH << "' > '" << path("out.log")
                          << "' 2>&1 &\nPROGRAM_PID=$!\nexport PROGRAM_PID\n"
                          << (driver.empty() ? std::string() : driver + "\n") << "wait $PROGRAM_PID\n"
                          << (wm.empty() ? std::string() : "kill $WM_PID\n");
    cmd += " '" VELO_SOURCE_DIR "/tests/common/xvfb-run' -a -s '-screen 0 1280x900x24 -nolisten tcp' sh " + testshell::q(script) + " > " +
           testshell::q(path("xvfb.log")) + " 2>&1";
    // Two virtual servers started at once may pick one display number: such a run is repeated.
    for (int attempt = 0; attempt < 3; ++attempt) {
      status = std::system(("timeout " + std::to_string(kRunSeconds) + " " + cmd).c_str());
      log = testshell::slurp(path("out.log"));
      if (log.find("could not connect to display") == std::string::npos) break;
    }
  }
};

// The text of every page, pages joined by "|" (line breaks and page breaks squeezed into one).
inline std::string page_text(const std::string& file) {
  return testshell::capture("pdftotext " + testshell::q(file) + " - 2>/dev/null | tr -s '\\n\\f' '|'");
}

// One page's text as pdftotext gives it.
inline std::string text_of_page(const std::string& file, int page) {
  const std::string p = std::to_string(page);
  return testshell::capture("pdftotext -f " + p + " -l " + p + " " + testshell::q(file) + " - 2>/dev/null");
}

inline int pdf_pages(const std::string& file) {
  return std::atoi(
      testshell::capture("pdfinfo " + testshell::q(file) + " 2>/dev/null | sed -n 's/^Pages: *//p'").c_str());
}

// The annotations of a file as qpdf --json sees them, in object order.
struct Annot {
  int object = 0;
  std::string subtype, name, contents;
  std::vector<double> rect;
};
inline std::vector<Annot> annotations(const std::string& file, const std::vector<std::string>& subtypes) {
  JsonValue v;
  velowin::json_parse(testshell::capture("qpdf --json " + testshell::q(file)), &v, nullptr);
  std::vector<Annot> out;
  const JsonValue& qpdf = at(v, "qpdf");
  if (!qpdf.is_array() || qpdf.items.size() < 2) return out;
  std::map<int, Annot> by_number;
  for (const auto& [key, obj] : qpdf.items[1].members) {
    const JsonValue& value = at(obj, "value");
    const JsonValue& subtype = at(value, "/Subtype");
    if (!subtype.is_string()) continue;
    bool wanted = false;
    for (const std::string& s : subtypes) wanted = wanted || subtype.text == s;
    if (!wanted) continue;
    Annot a;
    a.object = std::atoi(key.c_str() + 4);  // "obj:N 0 R"
    a.subtype = subtype.text;
    a.name = at(value, "/Name").text;
    a.contents = at(value, "/Contents").text;
    if (a.contents.rfind("u:", 0) == 0) a.contents = a.contents.substr(2);
    for (const JsonValue& n : at(value, "/Rect").items) a.rect.push_back(n.number);
    by_number[a.object] = a;
  }
  for (auto& [n, a] : by_number) out.push_back(a);
  return out;
}

// The fields of a dialog dump, one line each: "id kind text checked enabled hidden" (the last
// three as 0 or 1).
inline std::vector<std::string> dump_fields(const JsonValue& dump) {
  std::vector<std::string> fields;
  for (const JsonValue& f : at(dump, "fields").items)
    fields.push_back(at(f, "id").text + " " + at(f, "kind").text + " " + at(f, "text").text + " " +
                     (at(f, "checked").boolean ? "1" : "0") + " " + (at(f, "enabled").boolean ? "1" : "0") + " " +
                     (at(f, "hidden").boolean ? "1" : "0"));
  return fields;
}

inline std::vector<std::string> dump_buttons(const JsonValue& dump) {
  std::vector<std::string> out;
  for (const JsonValue& b : at(dump, "buttons").items) out.push_back(b.text);
  return out;
}

}  // namespace opsx
