/*
 * Shares a document by writing a copy into a new temporary folder and starting a desktop program
 * on it. A package is made first, then shown, and the folders are deleted only at the end, because
 * the started program may still read the copy after share_show returns. The list of folders ties
 * these steps together: each created folder is added to it, and the clean-up works from it alone.
 * Failures travel as translated sentences in the package or the outcome.
 */
#include "app/exchange/engine/share.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/exchange/engine/text_format.h"
#include "foundation/atomic_file.h"
#include "foundation/translations.h"

// POSIX leaves declaring environ to the program; it is passed on so that the started program
// inherits this process's environment.
extern char** environ;

namespace velowin {

using veloui::tr;

SharePackage make_share_package(std::string bytes, const std::string& title) {
  SharePackage package;
  if (bytes.empty()) {
    package.error = tr("Native PDF rendering failed.");
    return package;
  }
  package.bytes = std::move(bytes);
  package.file_name = share_file_name(title, u".pdf");
  // The extension has just been appended, so the last dot is its own: "a.b.pdf" gives the title
  // "a.b".
  const auto dot = package.file_name.rfind(u'.');
  package.title = dot == std::u16string::npos ? package.file_name : package.file_name.substr(0, dot);
  package.description = veloui::widen(tr("PDF document"));
  package.has_content = true;
  return package;
}

std::u16string share_file_name(const std::string& title, const std::u16string& extension) {
  std::u16string name = veloui::widen(title);
  if (name.empty()) name = u"Untitled";
  const auto dot = name.rfind(u'.');
  // Cuts an old extension of at most six characters, dot included, so "Report.docx" becomes
  // "Report.pdf" and not "Report.docx.pdf". The ending of "notes.chapter" has eight and stays.
  if (dot != std::u16string::npos && name.size() - dot <= 6) name.resize(dot);
  for (char16_t& c : name)
    if (c < 0x20 || c == u'\\' || c == u'|' || c == u'"' || c == u'*' || c == u'/' || c == u':' || c == u'<' ||
        c == u'>' || c == u'?')
      c = u'_';
  while (!name.empty() && (name.back() == u' ' || name.back() == u'.')) name.pop_back();
  // Checked again because the trimming can use up the name: "..." loses one dot as an extension
  // and the other two as trailing dots.
  if (name.empty()) name = u"Untitled";
  return name + extension;
}

std::vector<std::string>& share_folders() {
  // Allocated once and never destroyed, so the list is still valid for clean-up that runs while
  // static objects are being torn down.
  static auto* folders = new std::vector<std::string>();
  return *folders;
}

std::string make_share_folder() {
  std::string base;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run == '/') base = run;
  struct stat st {};
  // A runtime folder that is unset, relative or not an existing directory falls back to TMPDIR,
  // and that to /tmp unless it is an absolute path.
  if (base.empty() || ::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    const char* tmp = std::getenv("TMPDIR");
    base = tmp && *tmp == '/' ? tmp : "/tmp";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string path = base + "/VELOShare-XXXXXX";
  // mkdtemp replaces the X's in place, so path holds the real name afterwards. Only folders
  // created here are recorded, which keeps the clean-up away from others.
  if (!::mkdtemp(path.data())) return {};
  share_folders().push_back(path);
  return path;
}

bool launch_program(const std::vector<std::string>& argv, int wait_ms) {
  if (argv.empty()) return false;
  // posix_spawnp wants writable char pointers and a null at the end. The pointers refer into
  // copies, which must not change until the call has returned.
  std::vector<std::string> copies = argv;
  std::vector<char*> args;
  for (std::string& a : copies) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    // A program that could not be executed may show up only here, as a child with exit status 127.
    // Death by a signal counts as failure too.
    if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (done < 0 && errno != EINTR) return false;
    // Tested after the poll, so even a wait_ms of 0 looks at the child once.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Still running (a mail program that stays in the foreground): it was started; reap it later.
  std::thread([pid] {
    int status = 0;
    // Waiting for the child keeps it from staying behind as a zombie, and doing it on a detached
    // thread keeps the caller from blocking. An interrupted wait is repeated.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

ShareOutcome share_show(bool has_window, const SharePackage& package) {
  ShareOutcome out;
  if (!package.has_content || package.bytes.empty()) {
    out.message = package.error.empty() ? tr("This PDF document is not open, so there is nothing to share.") : package.error;
    return out;
  }
  if (!has_window) {
    out.message = tr("There is no window to share from, so the share pane could not be opened.");
    return out;
  }
  const std::string folder = make_share_folder();
  if (folder.empty()) {
    out.message = tr("A temporary folder for the shared copy could not be created.");
    return out;
  }
  const std::string path = folder + "/" + veloui::narrow(package.file_name);
  if (!velo::write_file_or_say(path, package.bytes, tr("The shared copy could not be written."), &out.message)) {
    return out;
  }
  // The file manager is tried only when the mail program fails. One still running after 5000 ms
  // counts as started, so the folder is not opened as well.
  if (launch_program({"xdg-email", "--attach", path}, 5000) || launch_program({"xdg-open", folder}, 5000)) {
    out.ok = true;
    out.pane_shown = true;
    return out;
  }
  out.message = tr("No mail program or file manager could be started to share the file.");
  return out;
}

void delete_temp_folder() {
  for (const std::string& folder : share_folders()) {
    if (DIR* dir = ::opendir(folder.c_str())) {
      while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "/" + name;
        struct stat st {};
        // lstat looks at a symbolic link itself, so the link is removed and its target is left
        // alone. Subdirectories are skipped, and rmdir then leaves a folder that still holds one.
        if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(path.c_str());
      }
      ::closedir(dir);
    }
    ::rmdir(folder.c_str());
  }
  // Emptying the list makes a second call do nothing.
  share_folders().clear();
}

}  // namespace velowin
