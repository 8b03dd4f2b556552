// A file's bytes as they were when it was opened, read-only, without a whole copy in memory where
// the system allows it.
//
// A large regular file of ours is mapped and a read lease is held on it: when another process
// opens the file for writing or truncates it, the kernel holds that process back and tells us, a
// watcher thread copies the mapping into anonymous memory at the same address and only then lets
// the lease go. Readers never see the address or the contents change. Where no lease can be
// taken (another's file, a file open for writing, a file system without leases, a small file),
// the file is read whole.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/file_read.h"

namespace velo {

namespace detail {
struct FileMapping;
struct FileStorage;
}

class FileBytes {
 public:
  FileBytes() noexcept;
  // Owned bytes: a rewrite, a recovery or bytes that never were a file.
  FileBytes(std::string owned);  // NOLINT(google-explicit-constructor)
  FileBytes& operator=(std::string owned);
  FileBytes(FileBytes&& other) noexcept;
  FileBytes& operator=(FileBytes&& other) noexcept;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes();

  const char* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::string_view view() const noexcept { return {data_, size_}; }
  operator std::string_view() const noexcept { return view(); }  // NOLINT(google-explicit-constructor)
  std::string str() const { return std::string(data_, size_); }
  char operator[](std::size_t i) const noexcept { return data_[i]; }
  friend bool operator==(const FileBytes& a, std::string_view b) noexcept { return a.view() == b; }

  // The owned bytes, writable in place (for tests that alter what a reader reads lazily); null
  // for a mapping.
  char* owned_data() noexcept;
  // Mapped from the file (false for owned bytes, even after the lease broke).
  bool mapped() const noexcept;
  // Mapped and still the file's own pages under a lease; false once a lease break made them a
  // private copy.
  bool leased() const noexcept;
  void clear() noexcept;
  // Keeps these bytes readable at data() for as long as the holder lives, past this object's
  // clear or end: a worker goes on reading the opened file while the document may close.
  std::shared_ptr<const void> share() const noexcept { return store_; }
  // Another FileBytes over the same bytes, at the same address, without a copy.
  FileBytes shared() const noexcept;
  // Takes the file's pages out of the resident set (they stay in the page cache and come back
  // when read): for a pass that read a little of everything once. Nothing for owned bytes or a
  // private copy.
  void let_pages_go() const noexcept;

 private:
  void point_at_owned() noexcept;

  std::shared_ptr<detail::FileStorage> store_;
  const char* data_ = nullptr;
  std::size_t size_ = 0;

  friend ReadStatus open_file_bytes(const std::filesystem::path&, const struct FileBytesLimits&, FileBytes*, int*,
                                    struct stat*);
};

struct FileBytesLimits {
  std::size_t max_bytes = 0;
  // Files smaller than this are read: a mapping and a lease buy nothing there.
  std::size_t map_min_bytes = std::size_t(1) << 20;
  bool allow_map = true;
};

// All mappings together stay under this much address space; a file past it is read, if at all.
inline constexpr std::uint64_t kFileBytesMapBudget = std::uint64_t(64) << 30;

// Opens a regular file as FileBytes: mapped under a lease when it can be, read whole otherwise.
// Statuses, *error and *info as read_regular_file's (a file over max_bytes is refused).
ReadStatus open_file_bytes(const std::filesystem::path& path, const FileBytesLimits& limits, FileBytes* out,
                           int* error = nullptr, struct stat* info = nullptr);

}  // namespace velo
