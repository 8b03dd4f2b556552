// Sample documents copied into the documents folder.
#include "app/shell/samples.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>

#include "app/frame/frame.h"
#include "app/shell/settings.h"

namespace {

// Finds the assets and documents folders and hands out the user's own copy of a shipped sample.
// Environment variables come first for each folder, with the program's folder or the home folder
// as fallback. A sample is copied only when nothing stands under its name in the documents folder,
// and the answer rests on a second look at the disk, not on the copy's result. Failures come back
// as empty strings.
std::string home_dir() {
  if (const std::string home = get_env("HOME"); !home.empty()) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

// write may take fewer bytes than asked, so the rest is offered again. An interrupted call is
// repeated; a result of 0 counts as failure, which keeps the loop from spinning.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= std::size_t(n);
  }
  return true;
}

// Copies through a temporary file beside the target, linked into place only when nothing is
// there: an interrupted copy never leaves a partial file under the sample's name, and an
// existing copy (the user's edits) is never replaced.
bool copy_without_replacing(const std::string& source, const std::string& target) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  std::random_device rd;
  // The temporary file must share the target's folder, since a hard link cannot cross file
  // systems.
  const std::string temp = target + ".part-" + std::to_string(rd()) + std::to_string(::getpid());
  const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!write_all(out, buffer, std::size_t(n))) {
      ok = false;
      break;
    }
  }
  // The data is flushed before the link gives it its final name. The call stands left of ok so
  // that it runs even after a failed copy, as does the close below.
  ok = ::fsync(out) == 0 && ok;
  ok = ::close(out) == 0 && ok;
  ::close(in);
  // link() fails with EEXIST rather than replace what is there.
  ok = ok && ::link(temp.c_str(), target.c_str()) == 0;
  ::unlink(temp.c_str());
  return ok;
}

}  // namespace

std::string assets_dir() {
  if (const std::string dir = get_env("VELO_ASSETS_DIR"); !dir.empty()) return dir;
  const std::string exe = velowinui::exe_dir();
  return exe.empty() ? std::string() : exe + "/assets";
}

std::string documents_dir() {
  std::string dir = get_env("XDG_DOCUMENTS_DIR");
  // A relative value is treated like an unset one.
  if (dir.empty() || dir[0] != '/') {
    const std::string home = home_dir();
    if (home.empty()) return {};
    dir = home + "/Documents";
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // This check decides, not the error from creating: an existing folder passes, a plain file of
  // that name does not.
  return std::filesystem::is_directory(dir, ec) ? dir : std::string();
}

std::string sample_document_path(const char* file_name) {
  // Bad names are turned away before documents_dir can create a folder.
  if (!file_name || !*file_name || std::string(file_name).find('/') != std::string::npos) return {};
  const std::string documents = documents_dir(), assets = assets_dir();
  std::error_code ec;
  if (documents.empty() || assets.empty() || !std::filesystem::is_directory(assets, ec)) return {};
  const std::string source = (std::filesystem::path(assets) / "sample" / file_name).string();
  const std::string copy = (std::filesystem::path(documents) / file_name).string();
  struct stat st {};
  // lstat does not follow links, so even a dangling link counts as present and is left alone.
  if (::lstat(copy.c_str(), &st) != 0 && ::access(source.c_str(), R_OK) == 0) copy_without_replacing(source, copy);
  return ::lstat(copy.c_str(), &st) == 0 ? copy : std::string();
}
