/*
 * Unpacks a zip package into a staging folder in two passes. The first reads the name, kind and
 * declared size of each entry and refuses the whole package on a bad one, before anything is
 * written. The second strips a top folder common to all names, writes the files and counts the
 * real bytes against the same budget. A failure in the second pass leaves partial output behind,
 * which the caller has to remove.
 */
#include "services/updater/unpack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <memory>

#include "services/updater/limits.h"

namespace veloupdate {

namespace {

namespace fs = std::filesystem;

struct Entry {
  zip_uint64_t index = 0;
  std::string name;  // as stored
  bool folder = false;
  mode_t mode = 0644;
  // The default is the largest value, so an entry without a declared size never exceeds it; the
  // overall budget still applies.
  std::uint64_t declared = UINT64_MAX;  // the size the archive declares, when it does
};

bool is_separator(char c) { return c == '/' || c == '\\'; }

struct ArchiveCloser {
  // Discarding frees the archive without writing anything back, which suits one opened read-only.
  void operator()(zip_t* za) const { zip_discard(za); }
};
struct EntryCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::string over_budget_text(std::uint64_t max_bytes) {
  return "the package unpacks to more than " + std::to_string(max_bytes) + " bytes";
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped.
bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// Refuses names that are empty, start with a separator, have a colon as second character or
// contain a ".." component. Both slash and backslash separate: "a\..\b" is refused, while "a..b/c"
// passes because the dots are only part of a component.
bool is_safe_entry_name(const std::string& name) {
  if (name.empty() || is_separator(name[0])) return false;
  if (name.size() > 1 && name[1] == ':') return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

// Gives the first component when all names share it: "app/x" and "app/lib/y" give "app". One name
// without a separator, or with another first component such as "apple/z", gives an empty string,
// and nothing is stripped.
std::string common_top_folder(const std::vector<std::string>& names) {
  std::string top;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& n = names[i];
    size_t sep = 0;
    while (sep < n.size() && !is_separator(n[sep])) ++sep;
    if (n.empty() || sep == n.size() || sep == 0) return {};
    if (i == 0)
      top = n.substr(0, sep);
    else if (n.compare(0, sep, top) != 0 || sep != top.size())
      return {};
  }
  return top;
}

bool unpack_update_package(const std::string& package, const std::string& staging, UnpackResult* result) {
  UnpackResult r;
  const auto fail = [&](std::string message) {
    r.error = std::move(message);
    if (result) *result = r;
    return false;
  };

  const int fd = ::open(package.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0) return fail("the package could not be read");
  // The check is made on the open descriptor, so the file examined is the very one that is read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail("the package could not be read");
  }
  int zip_error = 0;
  // On success the archive owns the descriptor and closes it; only on failure does it have to be
  // closed here.
  zip_t* raw = zip_fdopen(fd, ZIP_RDONLY, &zip_error);
  if (!raw) {
    ::close(fd);
    return fail(zip_error == ZIP_ER_READ || zip_error == ZIP_ER_MEMORY ? "the package could not be read"
                                                                       : "the package is not a zip archive");
  }
  std::unique_ptr<zip_t, ArchiveCloser> archive(raw);

  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count <= 0) return fail("the package is empty");
  if (static_cast<std::uint64_t>(count) > limits::kMaxEntries)
    return fail("the package has more than " + std::to_string(limits::kMaxEntries) + " entries");

  // Every name and kind is checked before the first byte is written.
  std::vector<Entry> entries;
  std::vector<std::string> names;
  entries.reserve(static_cast<size_t>(count));
  std::uint64_t declared = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t zs;
    zip_stat_init(&zs);
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &zs) != 0 ||
        !(zs.valid & ZIP_STAT_NAME) || !zs.name)
      return fail("a zip entry could not be read");
    Entry e;
    e.index = static_cast<zip_uint64_t>(i);
    e.name = zs.name;
    if (!is_safe_entry_name(e.name)) return fail("the package contains an unsafe path: " + e.name);
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive.get(), e.index, 0, &opsys, &attributes) != 0)
      return fail("a zip entry could not be read");
    // back() needs a non-empty name, which is_safe_entry_name has ensured.
    bool folder = is_separator(e.name.back());
    if (opsys == ZIP_OPSYS_UNIX) {
      // Unix archivers keep the file mode in the upper 16 bits of the external attributes.
      const mode_t unix_mode = static_cast<mode_t>(attributes >> 16);
      if (S_ISLNK(unix_mode)) return fail("the package contains a link: " + e.name);
      folder = folder || S_ISDIR(unix_mode);
      // Only the owner's execute bit carries over; set-id, sticky and group or world write never do.
      e.mode = (unix_mode & S_IXUSR) ? 0755 : 0644;
    } else if (opsys == ZIP_OPSYS_DOS) {
      folder = folder || (attributes & 0x10) != 0;
    }
    e.folder = folder;
    if (!folder && (zs.valid & ZIP_STAT_SIZE)) {
      e.declared = zs.size;
      declared += zs.size;
      // The second test catches a sum that wraps: 10 bytes plus a declared 2^64 - 1 add up to 9,
      // which would pass the first test alone.
      if (declared > limits::kMaxUnpackedBytes || zs.size > limits::kMaxUnpackedBytes)
        return fail(over_budget_text(limits::kMaxUnpackedBytes));
    }
    names.push_back(e.name);
    entries.push_back(std::move(e));
  }
  r.top_folder = common_top_folder(names);

  std::error_code ec;
  fs::create_directories(staging, ec);
  if (!fs::is_directory(staging, ec)) return fail("the staging folder could not be created");

  std::uint64_t written = 0;
  std::vector<char> buffer(1 << 16);
  for (const Entry& e : entries) {
    std::string name = e.name;
    // The extra 1 drops the separator: with top folder "app", "app/lib/y" becomes "lib/y". The
    // entry "app/" becomes empty and is skipped below.
    if (!r.top_folder.empty()) name = name.size() > r.top_folder.size() ? name.substr(r.top_folder.size() + 1) : "";
    for (char& c : name)
      if (c == '\\') c = '/';
    if (name.empty()) continue;
    // Stripping can uncover an absolute path: "app//etc/x" becomes "/etc/x", and joining that to
    // the staging path would replace it altogether.
    if (name[0] == '/' || (name.size() > 1 && name[1] == ':'))
      return fail("the package contains an unsafe path: " + e.name);
    const fs::path target = fs::path(staging) / name;
    if (e.folder) {
      // An error is not looked at here; it shows when a file inside the folder cannot be opened.
      fs::create_directories(target, ec);
      continue;
    }
    fs::create_directories(target.parent_path(), ec);
    // When two entries have the same name, the later one overwrites the earlier.
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, e.mode);
    if (out < 0) return fail("could not write " + name);
    // The process's umask may narrow the mode given to open, and an existing file keeps its old
    // one, so the mode is set again.
    bool ok = ::fchmod(out, e.mode) == 0;
    bool over = false;
    std::uint64_t entry_bytes = 0;
    {
      std::unique_ptr<zip_file_t, EntryCloser> in(zip_fopen_index(archive.get(), e.index, 0));
      ok = ok && in;
      while (ok) {
        const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
        if (n < 0) ok = false;
        if (n <= 0) break;
        written += static_cast<std::uint64_t>(n);
        entry_bytes += static_cast<std::uint64_t>(n);
        // Counts bytes as they come out of the archive, whatever sizes were declared, and stops
        // before the excess block is written.
        if (written > limits::kMaxUnpackedBytes) {
          over = true;
          break;
        }
        // More than the entry declares: the archive lies about what it holds.
        if (entry_bytes > e.declared) {
          ok = false;
          break;
        }
        ok = write_all(out, buffer.data(), static_cast<size_t>(n));
      }
      // Closed by hand because the result of the close counts as well; release keeps EntryCloser
      // from closing it a second time.
      if (ok && !over) ok = zip_fclose(in.release()) == 0;
    }
    ::close(out);
    if (over) return fail(over_budget_text(limits::kMaxUnpackedBytes));
    if (!ok) return fail("could not extract " + name);
    ++r.files;
  }
  r.error.clear();
  if (result) *result = r;
  return true;
}

}  // namespace veloupdate
