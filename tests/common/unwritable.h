// Files the user may not write, as each writer's tests meet them: read-only by their mode,
// another user's (a rename over it would make it the writer's), in a folder nobody may write.
// The checks hold for root as for anyone, so these tests run as root too.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/shell.h"

namespace testshell {

enum class Unwritable { read_only_file, other_owners_file, read_only_folder };

struct UnwritableCase {
  Unwritable kind;
  const char* label;
};

inline const std::vector<UnwritableCase>& unwritable_cases() {
  static const std::vector<UnwritableCase> cases = {{Unwritable::read_only_file, "a read-only file"},
                                                    {Unwritable::other_owners_file, "another user's file"},
                                                    {Unwritable::read_only_folder, "a file in a read-only folder"}};
  return cases;
}

// One such file, named `name` and holding `bytes`, made in `dir` (in a folder of its own for the
// read-only folder, whose mode is given back when this ends). `path` is empty when it cannot be
// made here (no other owner can be given).
struct UnwritableFile {
  std::string path, folder;
  mode_t mode = 0;
  uid_t owner = 0;

  UnwritableFile(const std::string& dir, Unwritable kind, const std::string& name, const std::string& bytes) {
    const std::string where = kind == Unwritable::read_only_folder ? dir + "/locked" : dir;
    if (kind == Unwritable::read_only_folder && ::mkdir(where.c_str(), 0755) != 0) return;
    const std::string file = where + "/" + name;
    spit(file, bytes);
    owner = ::geteuid();
    mode = kind == Unwritable::read_only_file ? 0444 : 0644;
    if (kind == Unwritable::other_owners_file) {
      owner = ::geteuid() == 65534 ? 65533 : 65534;
      if (::chown(file.c_str(), owner, gid_t(-1)) != 0) return;
    }
    if (::chmod(file.c_str(), mode) != 0) return;
    if (kind == Unwritable::read_only_folder) {
      if (::chmod(where.c_str(), 0555) != 0) return;
      folder = where;
    }
    path = file;
  }
  ~UnwritableFile() {
    if (!folder.empty()) ::chmod(folder.c_str(), 0755);
  }
  UnwritableFile(const UnwritableFile&) = delete;
  UnwritableFile& operator=(const UnwritableFile&) = delete;

  // The file as it was made: its bytes, mode and owner.
  bool unchanged(const std::string& bytes) const {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 07777) == mode && st.st_uid == owner && slurp(path) == bytes;
  }
};

// The writers' sentence for each, naming the file as `name`.
inline std::string unwritable_sentence(Unwritable kind, const std::string& name) {
  const std::string quoted = "\xE2\x80\x9C" + name + "\xE2\x80\x9D";
  switch (kind) {
    case Unwritable::read_only_file: return quoted + " is read-only: its permissions do not let you change it.";
    case Unwritable::other_owners_file:
      return quoted + " belongs to another user: saving over it would make the file yours.";
    case Unwritable::read_only_folder: return quoted + " cannot be written: its folder is read-only.";
  }
  return {};
}

}  // namespace testshell
