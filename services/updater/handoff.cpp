#include "services/updater/handoff.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "services/updater/apply.h"
#include "services/updater/manifest.h"
#include "services/updater/package.h"
#include "services/updater/state.h"

extern char** environ;

namespace veloupdate {

namespace {

UpdaterHooks& hooks() {
  static UpdaterHooks held;
  return held;
}

// Starts a program with an argument vector (no shell), in a session of its own, its standard
// input on /dev/null. The process id, or 0 with errno set.
pid_t spawn_detached(const std::vector<std::string>& args, const std::string& folder) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  pid_t child = 0;
  const int rc = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    errno = rc;
    return 0;
  }
  return child;
}

}  // namespace

void set_hooks(const UpdaterHooks& h) { hooks() = h; }

void offer_install(WindowId owner, const StageOutcome& outcome) {
  ConfirmRequest request;
  request.title = "Velomark";
  request.message = ui_text("Ready to Install");
  request.informative =
      ui_text("Velomark ") + display_version(outcome.item) +
      ui_text(" has been downloaded and verified. Velomark will quit and relaunch with the new version.");
  request.ok_label = ui_text("Install and Relaunch");
  request.cancel_label = ui_text("Later");
  ask_confirm(owner, request, [owner, outcome](bool install) {
    if (install)
      install_and_relaunch(owner, outcome);
    else
      log_update("install postponed by the user (Later)");
  });
}

void install_and_relaunch(WindowId owner, const StageOutcome& outcome) {
  if (!hooks().before_install) {
    hand_over_update(owner, outcome);
    return;
  }
  hooks().before_install([owner, outcome](bool go_on) {
    if (go_on)
      hand_over_update(owner, outcome);
    else
      log_update("install postponed: unsaved document");
  });
}

int start_update_helper(const StageOutcome& outcome, const std::string& app_dir, const std::string& document,
                        std::string* error) {
  const std::string folder = ensure_updates_folder();
  const std::string helper = folder + "/apply";
  ::unlink(helper.c_str());
  std::string why;
  if (folder.empty() || !copy_file_with_retry(outcome.staging_dir + "/" + kProgramName, helper, &why) ||
      ::chmod(helper.c_str(), 0700) != 0) {
    log_update("could not copy the helper: " + (why.empty() ? std::system_category().message(errno) : why));
    if (error) *error = ui_text("The update helper could not be prepared. The update was not installed.");
    return 0;
  }
  std::vector<std::string> args{helper, "--apply-update", outcome.staging_dir, std::to_string(::getpid()), app_dir};
  if (!document.empty()) args.push_back(document);
  const pid_t child = spawn_detached(args, folder);
  if (child == 0) {
    log_update("could not start the helper: " + std::system_category().message(errno));
    if (error) *error = ui_text("The update helper could not be started. The update was not installed.");
    return 0;
  }
  log_update("helper started (pid " + std::to_string(child) + "); quitting for the update");
  if (error) error->clear();
  return child;
}

void hand_over_update(WindowId owner, const StageOutcome& outcome) {
  const std::string app_dir = parent_folder(module_path());
  if (!folder_is_writable(app_dir)) {
    say_not_writable(owner, outcome, app_dir);
    return;
  }
  const std::string document = hooks().document_to_reopen ? hooks().document_to_reopen() : std::string();
  std::string error;
  if (start_update_helper(outcome, app_dir, document, &error) == 0) {
    show_alert(owner, "Velomark", error);
    return;
  }
  if (hooks().quit) hooks().quit();
}

bool folder_is_writable(const std::string& folder) {
  const std::string probe = folder + "/.velo-write-probe";
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

void say_not_writable(WindowId owner, const StageOutcome& outcome, const std::string& app_dir) {
  const std::string downloads = downloads_folder();
  std::string name, copy_path;
  bool copied = false;
  if (!downloads.empty()) {
    name = package_name_from_url(outcome.item.url);
    copy_path = downloads + "/" + name;
    copied = copy_file_with_retry(outcome.package_path, copy_path, nullptr);
  }
  log_update("app folder not writable: " + app_dir +
             (copied ? ui_text("; verified package copied to ") + copy_path
                     : ui_text("; could not copy the package to Downloads")));
  ConfirmRequest request;
  request.title = "Velomark";
  request.message = ui_text("Velomark can\xE2\x80\x99t update itself here.");
  request.informative =
      ui_text("The folder ") + app_dir +
      ui_text(" isn\xE2\x80\x99t writable, so the update can\xE2\x80\x99t replace the app in place.") +
      (copied ? ui_text("\n\nThe verified update package has been copied to your Downloads folder as ") + name +
                    ui_text(": unzip it over this copy, or move Velomark to a folder you can write to.")
              : ui_text("\n\nMove Velomark to a folder you can write to and check for updates again."));
  request.ok_label = copied ? ui_text("Open Downloads Folder") : "OK";
  request.cancel_label = ui_text("Later");
  ask_confirm(owner, request, [copied, downloads](bool open) {
    if (open && copied) spawn_detached({"xdg-open", downloads}, {});
  });
}

}  // namespace veloupdate
