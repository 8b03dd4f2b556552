// A private CUPS scheduler for print tests: cupsd -f with its configuration, spool and socket in a
// temporary folder (CUPS_SERVER names the socket), and a cups-pdf queue "velopdf" as its default.
// cups-pdf writes into "PDF" in the submitting user's home folder; tests find their files there
// by job title and remove them.
#pragma once

#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "common/shell.h"

namespace exfix {

class PrivateCups {
 public:
  PrivateCups() {
    if (::geteuid() != 0) {
      why_ = "cups-pdf's backend runs only for a scheduler started as root";
      return;
    }
    if (!std::filesystem::exists("/usr/sbin/cupsd") || !std::filesystem::exists("/usr/lib/cups/backend/cups-pdf") ||
        !testshell::tool_exists("lpadmin")) {
      why_ = "cupsd, lpadmin or cups-pdf missing";
      return;
    }
    dir_ = testshell::temp_dir("velo-cups");
    for (const char* sub : {"spool", "cache", "log", "state"}) std::filesystem::create_directories(dir_ + "/" + sub);
    socket_ = dir_ + "/cups.sock";
    testshell::spit(dir_ + "/cupsd.conf", "Listen " + socket_ +
                                              "\nLogLevel warn\nDefaultPaperSize A4\nWebInterface No\nBrowsing No\n<Location />\n  Order "
                                              "allow,deny\n  Allow all\n</Location>\n<Policy default>\n  <Limit All>\n"
                                              "    Order deny,allow\n  </Limit>\n</Policy>\n");
    testshell::spit(dir_ + "/cups-files.conf",
                    "ServerRoot " + dir_ + "\nRequestRoot " + dir_ + "/spool\nCacheDir " + dir_ + "/cache\nStateDir " +
                        dir_ + "/state\nTempDir " + dir_ + "/spool\nErrorLog " + dir_ + "/log/error_log\nAccessLog " +
                        dir_ + "/log/access_log\nPageLog " + dir_ +
                        "/log/page_log\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\nFileDevice No\n");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", (dir_ + "/cupsd.conf").c_str(), "-s",
              (dir_ + "/cups-files.conf").c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 200 && !std::filesystem::exists(socket_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (!std::filesystem::exists(socket_)) {
      why_ = "cupsd did not start";
      return;
    }
    ::setenv("CUPS_SERVER", socket_.c_str(), 1);
    int status = -1;
    testshell::capture("lpadmin -h " + testshell::q(socket_) +
                           " -p velopdf -E -v cups-pdf:/ -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd > /dev/null 2>&1 && "
                           "lpadmin -h " + testshell::q(socket_) + " -d velopdf > /dev/null 2>&1",
                       &status);
    if (status != 0) {
      why_ = "the cups-pdf queue could not be added";
      return;
    }
    if (const passwd* pw = ::getpwuid(::getuid())) out_dir_ = std::string(pw->pw_dir) + "/PDF";
    ready_ = true;
  }
  ~PrivateCups() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    ::unsetenv("CUPS_SERVER");
    testshell::remove_dir(dir_);
  }
  PrivateCups(const PrivateCups&) = delete;
  PrivateCups& operator=(const PrivateCups&) = delete;

  bool ready() const { return ready_; }
  const std::string& why() const { return why_; }
  const std::string& socket() const { return socket_; }
  const std::string& folder() const { return dir_; }

  // The PDF cups-pdf wrote for a job whose title contains `title`, empty when none came; the
  // file is moved out of the user's folder into `into`. It is taken once the scheduler counts the
  // job completed: cups-pdf writes it in steps, so a size that stays put for a while proves
  // nothing on a loaded machine. `seconds` bounds the wait for a job to come; a job the scheduler
  // still holds is waited for until it ends (ghostscript can take minutes over a long document on
  // busy cores), within a bound of its own far above that.
  std::string take_output(const std::string& title, const std::string& into, int seconds = 30) const {
    namespace fs = std::filesystem;
    const auto now = [] { return std::chrono::steady_clock::now(); };
    const auto held_bound = now() + std::chrono::seconds(240);
    auto deadline = now() + std::chrono::seconds(seconds);
    while (now() < deadline) {
      const Jobs jobs = job_states();
      if (jobs.held) deadline = std::max(deadline, held_bound);
      if (jobs.listed && !jobs.held && jobs.completed) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(out_dir_, ec)) {
          const std::string name = e.path().filename().string();
          if (name.find(title) == std::string::npos || e.path().extension() != ".pdf") continue;
          const std::string target = into + "/" + name;
          fs::copy_file(e.path(), target, fs::copy_options::overwrite_existing, ec);
          fs::remove(e.path(), ec);
          return target;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return {};
  }

 private:
  struct Jobs {
    bool listed = false;     // the scheduler answered
    bool held = false;       // a job is pending or printing
    bool completed = false;  // at least one has completed
  };
  Jobs job_states() const {
    Jobs jobs;
    int status = -1;
    // -W must stand before -o, or lpstat takes its default.
    const std::string host = "lpstat -h " + testshell::q(socket_) + " -W ";
    const std::string pending = testshell::capture(host + "not-completed -o velopdf 2>/dev/null", &status);
    if (status != 0) return jobs;
    const std::string done = testshell::capture(host + "completed -o velopdf 2>/dev/null", &status);
    if (status != 0) return jobs;
    jobs.listed = true;
    jobs.held = !pending.empty();
    jobs.completed = !done.empty();
    return jobs;
  }

  std::string dir_, socket_, out_dir_, why_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace exfix
