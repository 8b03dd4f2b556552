// Unpacking a verified zip package into a staging folder of plain files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veloupdate {

struct UnpackResult {
  std::uint64_t files = 0;  // files written so far
  std::string top_folder;   // the folder every entry shared, stripped from them; empty when none
  std::string error;        // English; empty on success
};

// Unpacks the package into the staging folder (made when missing). Refused before anything is
// written: an unsafe name, a link entry, too many entries, declared sizes over the budget. Bytes
// are counted as they are written, whatever the archive declares, and an entry that inflates to
// more than it declares fails. Files get mode 0755 when the
// archive marks them executable, else 0644. On failure the files written so far stay (the caller
// empties the folder) and `result->error` says why.
bool unpack_update_package(const std::string& package, const std::string& staging, UnpackResult* result);

// Refuses an empty name, one that begins with "/" or "\", has ':' as its second byte, or has a
// ".." component (split at "/" and "\").
bool is_safe_entry_name(const std::string& name);
// The first path component shared by every name (each must have a separator after it); empty
// when there is none.
std::string common_top_folder(const std::vector<std::string>& names);

}  // namespace veloupdate
