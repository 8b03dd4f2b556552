// Atomic replacement of a file: the new bytes go to a new file with a random name beside the
// target (created exclusively), are flushed to disk, and the file is renamed over the target;
// the folder is flushed last. On any failure the new file is removed and the target is left as
// it was, so a reader sees the old file or the new one, never a mix.
//
// The new file is named ".<name>.velo-save-<pid>-XXXXXX", the target's name cut so that the whole
// fits the folder's NAME_MAX, and its writer holds a lock on it. A save that was killed leaves its
// file behind; the next save of that target removes such files once their process is gone and
// nobody holds their lock (a save from another machine sharing the folder would).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace velo {

// Writes `bytes` beside `target`, gives the new file `mode` and renames it over the target; with
// `no_replace` it is linked in only when the target does not exist (then *exists reports
// EEXIST). False on any failure, with errno of the failing call kept; a target that exists and
// is neither a regular file nor a symbolic link (a device, pipe, socket or folder) is left as it
// is and refused (EINVAL, EISDIR for a folder).
bool replace_file(const std::filesystem::path& target, const std::string& bytes, mode_t mode,
                  bool no_replace = false, bool* exists = nullptr);

// Where a failed write stopped: the target may not be written by this user (write_refusal), the
// new file could not be made beside the target (or the target is not a regular file, or its
// links cannot be followed), or it was made and then writing, flushing or renaming it failed.
enum class WriteFailure { none, refused, create, write };

// Saving a document: `path` followed through symbolic links to the file they name, which keeps
// its mode (and, where allowed, its owner and group); a new file gets 0666 less the umask.
// What write_refusal refuses is not written: *error then holds write_refusal_text's sentence.
// False with the reason in *error and the stage in *failure (none on success).
// *written, when given, receives the new file's status as it was renamed over the target.
bool write_file_atomically(const std::filesystem::path& path, const std::string& bytes, std::string* error,
                           WriteFailure* failure = nullptr, struct stat* written = nullptr);

// write_file_atomically for a writer with a sentence of its own for a failure: on failure
// *message is the refusal's sentence when the user may not write the file, else `otherwise`.
bool write_file_or_say(const std::filesystem::path& path, const std::string& bytes, const std::string& otherwise,
                       std::string* message);

// Why an existing file should not be replaced by `user` even where its folder allows it: its mode
// keeps its owner from writing it, or it belongs to another user, and a replacement would then be
// the saver's. Unlike access(2), this holds for root as for anyone.
enum class ReplaceRefusal { none, read_only, other_owner, read_only_folder, read_only_file_system };
ReplaceRefusal replace_refusal(const struct stat& target, uid_t user);

// Why `user` may not write `path` (followed through its links), the file existing or not: the
// file's refusal above, or a folder whose mode lets nobody write it, or a file system mounted
// read-only. Root is refused as anyone is, so that a run as root keeps what the user set.
ReplaceRefusal write_refusal(const std::filesystem::path& path, uid_t user);

// The user's sentence for a refusal, naming the file in quotes; empty for none.
std::string write_refusal_text(ReplaceRefusal refusal, const std::filesystem::path& path);

}  // namespace velo
