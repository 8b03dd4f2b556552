// Atomic replacement of a file: the new bytes go to a new file with a random name beside the
// target (created exclusively), are flushed to disk, and the file is renamed over the target;
// the folder is flushed last. On any failure the new file is removed and the target is left as
// it was, so a reader sees the old file or the new one, never a mix.
//
// The new file is named ".<name>.velo-save-<pid>-XXXXXX", the target's name cut so that the whole
// fits the folder's NAME_MAX, and its writer holds a lock on it. A save that was killed leaves its
// file behind; the next save of that target removes such files once their process is gone and
// nobody holds their lock (a save from another machine sharing the folder would); so does the
// next open of that file (sweep_dead_leftovers).
//
// The new file takes the old one's mode, owner and group (where allowed), access list and
// extended attributes (the user's always; security and trusted ones where the process may set
// them). Where the access list cannot be set, the mode gives the file's group no more than the
// list gave it, and the save's note says so: a save never opens a file wider than it was.
//
// A file with other names (hard links) is not replaced but written in place, so that every name
// sees the new version: the bytes go to the new file first and are flushed, it is renamed to
// ".<name>.velo-saved-<inode>-XXXXXX", copied into the file and flushed, and only then removed.
// A kill during the copy leaves that complete new version beside the file, which the next open
// offers (find_complete_copy) instead of sweeping it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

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
// copy_kept: a file with other names was partly written in place; the complete new version waits
// beside it (find_complete_copy).
enum class WriteFailure { none, refused, create, write, copy_kept };

// Saving a document: `path` followed through symbolic links to the file they name, which keeps
// its mode (and, where allowed, its owner and group); a new file gets 0666 less the umask.
// What write_refusal refuses is not written: *error then holds write_refusal_text's sentence.
// False with the reason in *error and the stage in *failure (none on success).
// *written, when given, receives the new file's status as it was renamed over the target.
// *note, when given, receives the user's sentence for what the new file could not keep (its
// access list, attributes), empty when it kept everything.
bool write_file_atomically(const std::filesystem::path& path, const std::string& bytes, std::string* error,
                           WriteFailure* failure = nullptr, struct stat* written = nullptr,
                           std::string* note = nullptr);

// What writes a new file's bytes itself, so that they need not all be held at once: given the new
// file's descriptor (empty, open for reading and writing), it writes the bytes from offset 0, and
// may read them back or write over them; the file's size when it returns is the new version's.
// False on a failure, with errno of the failing call kept (or set by the filler).
using FileFill = std::function<bool(int fd)>;

// Writes all of `bytes` to `fd` from offset 0, as write_file_atomically's own filler does; false
// with errno kept on a failure.
bool write_bytes_to(int fd, std::string_view bytes);

// write_file_atomically with the new bytes written by `fill`, which is called at most once, and
// not at all when the new file cannot be made or the target is refused.
bool write_file_atomically_by(const std::filesystem::path& path, const FileFill& fill, std::string* error,
                              WriteFailure* failure = nullptr, struct stat* written = nullptr,
                              std::string* note = nullptr);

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

// Removes what killed saves of `path` (followed through its links) left beside it, where their
// process is gone and nobody holds their lock; the number removed. A complete copy stays.
int sweep_dead_leftovers(const std::filesystem::path& path);

// The complete new version of `path` that a killed save left while copying it into the file
// (a file with other names), when its owner, this user, made it and no live save holds it.
bool find_complete_copy(const std::filesystem::path& path, std::filesystem::path* copy);
// Copies that version into the file in place (every name sees it), then removes it.
bool restore_complete_copy(const std::filesystem::path& path, const std::filesystem::path& copy, std::string* error);
// Removes that version, keeping the file as it is.
bool discard_complete_copy(const std::filesystem::path& path, const std::filesystem::path& copy);

namespace detail {
// What a save gives a new file `fd` (named `path`) of the old one (`old_fd`, named `old_path`):
// its mode, access list and attributes; the note of what it could not keep. For tests that put
// the two on different file systems.
std::string keep_access_and_attributes(int old_fd, const std::filesystem::path& old_path, int fd,
                                       const std::filesystem::path& path);
}  // namespace detail

}  // namespace velo
