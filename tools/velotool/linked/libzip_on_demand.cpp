// The libzip calls of the Word import, the feedback client's zipped attachments and the
// updater's unpacking, answered by loading libzip on first use. Only reading a .docx or an update
// package (or zipping attachments) needs it, but linked in at start libzip brought OpenSSL's
// shared libcrypto, which binds all its own calls when loaded (some 3,400 symbol lookups in every
// velotool run); velotool links OpenSSL from its static archive instead and builds this file.
// Without libzip a package reads as unreadable, as a damaged one does.
#include <zip.h>

#include <cstring>

#include "tools/velotool/linked/on_demand.h"

namespace {

// A named array with static storage, because a pointer template argument cannot be a string
// literal. Every lookup below passes this same array, so all of them share one OnDemand type and
// with it one library handle.
constexpr char kLibzipName[] = "libzip.so.4";

// Fn must match the declaration in zip.h exactly: dlsym gives an untyped address and the cast
// checks nothing, so a wrong parameter list would still compile and misbehave at the call.
template <typename Fn>
Fn libzip_function(const char* name) { return velotool_linked::OnDemand<kLibzipName>::function<Fn>(name); }

}  // namespace

extern "C" {

void zip_error_init(zip_error_t* error) {
  // The lookup runs once, at the first call, and a null result is kept too: when libzip is missing
  // then, later calls do not try again. dlsym searches the loaded library and its dependencies, so
  // it finds libzip's function and not this one of the same name.
  static const auto fn = libzip_function<void (*)(zip_error_t*)>("zip_error_init");
  if (fn) {
    fn(error);
  } else {
    // Leaves defined values for a caller that reads the struct. Its code is then 0, ZIP_ER_OK, so
    // the failure has to be read from the null or -1 of the calls that follow.
    std::memset(error, 0, sizeof *error);
  }
}

void zip_error_fini(zip_error_t* error) {
  static const auto fn = libzip_function<void (*)(zip_error_t*)>("zip_error_fini");
  if (fn) fn(error);
}

// Without libzip `error` is left as it was and the data is not taken over, whatever `freep` says:
// the caller still owns it.
zip_source_t* zip_source_buffer_create(const void* data, zip_uint64_t length, int freep, zip_error_t* error) {
  static const auto fn =
      libzip_function<zip_source_t* (*)(const void*, zip_uint64_t, int, zip_error_t*)>("zip_source_buffer_create");
  return fn ? fn(data, length, freep, error) : nullptr;
}

void zip_source_free(zip_source_t* source) {
  static const auto fn = libzip_function<void (*)(zip_source_t*)>("zip_source_free");
  if (fn) fn(source);
}

// A source passes to the archive only when the open succeeds. After null, with or without libzip,
// the caller still has to free it.
zip_t* zip_open_from_source(zip_source_t* source, int flags, zip_error_t* error) {
  static const auto fn = libzip_function<zip_t* (*)(zip_source_t*, int, zip_error_t*)>("zip_open_from_source");
  return fn ? fn(source, flags, error) : nullptr;
}

void zip_discard(zip_t* archive) {
  static const auto fn = libzip_function<void (*)(zip_t*)>("zip_discard");
  if (fn) fn(archive);
}

// -1 is also libzip's answer for a name that is not in the archive, so callers need no case of
// their own for a missing library.
zip_int64_t zip_name_locate(zip_t* archive, const char* name, zip_flags_t flags) {
  static const auto fn = libzip_function<zip_int64_t (*)(zip_t*, const char*, zip_flags_t)>("zip_name_locate");
  return fn ? fn(archive, name, flags) : -1;
}

void zip_stat_init(zip_stat_t* st) {
  static const auto fn = libzip_function<void (*)(zip_stat_t*)>("zip_stat_init");
  if (fn) {
    fn(st);
  } else {
    // A zeroed `valid` mask marks no field as filled in.
    std::memset(st, 0, sizeof *st);
  }
}

int zip_stat_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* st) {
  static const auto fn = libzip_function<int (*)(zip_t*, zip_uint64_t, zip_flags_t, zip_stat_t*)>("zip_stat_index");
  return fn ? fn(archive, index, flags, st) : -1;
}

zip_file_t* zip_fopen_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
  static const auto fn = libzip_function<zip_file_t* (*)(zip_t*, zip_uint64_t, zip_flags_t)>("zip_fopen_index");
  return fn ? fn(archive, index, flags) : nullptr;
}

// -1 and not 0, since 0 means the end of the entry and would make an unreadable entry look like an
// empty one.
zip_int64_t zip_fread(zip_file_t* file, void* buffer, zip_uint64_t length) {
  static const auto fn = libzip_function<zip_int64_t (*)(zip_file_t*, void*, zip_uint64_t)>("zip_fread");
  return fn ? fn(file, buffer, length) : -1;
}

int zip_fclose(zip_file_t* file) {
  static const auto fn = libzip_function<int (*)(zip_file_t*)>("zip_fclose");
  return fn ? fn(file) : -1;
}

// Adds a reference, so that a source written by zip_close outlives the archive and can be opened
// and read back.
void zip_source_keep(zip_source_t* source) {
  static const auto fn = libzip_function<void (*)(zip_source_t*)>("zip_source_keep");
  if (fn) fn(source);
}

zip_int64_t zip_file_add(zip_t* archive, const char* name, zip_source_t* source, zip_flags_t flags) {
  static const auto fn =
      libzip_function<zip_int64_t (*)(zip_t*, const char*, zip_source_t*, zip_flags_t)>("zip_file_add");
  return fn ? fn(archive, name, source, flags) : -1;
}

// `index` is unsigned while zip_file_add returns a signed value: its -1 has to be caught before it
// is passed on here.
int zip_set_file_compression(zip_t* archive, zip_uint64_t index, zip_int32_t method, zip_uint32_t flags) {
  static const auto fn =
      libzip_function<int (*)(zip_t*, zip_uint64_t, zip_int32_t, zip_uint32_t)>("zip_set_file_compression");
  return fn ? fn(archive, index, method, flags) : -1;
}

// After a failure the archive still exists and needs zip_discard.
int zip_close(zip_t* archive) {
  static const auto fn = libzip_function<int (*)(zip_t*)>("zip_close");
  return fn ? fn(archive) : -1;
}

int zip_source_open(zip_source_t* source) {
  static const auto fn = libzip_function<int (*)(zip_source_t*)>("zip_source_open");
  return fn ? fn(source) : -1;
}

int zip_source_close(zip_source_t* source) {
  static const auto fn = libzip_function<int (*)(zip_source_t*)>("zip_source_close");
  return fn ? fn(source) : -1;
}

int zip_source_seek(zip_source_t* source, zip_int64_t offset, int whence) {
  static const auto fn = libzip_function<int (*)(zip_source_t*, zip_int64_t, int)>("zip_source_seek");
  return fn ? fn(source, offset, whence) : -1;
}

zip_int64_t zip_source_tell(zip_source_t* source) {
  static const auto fn = libzip_function<zip_int64_t (*)(zip_source_t*)>("zip_source_tell");
  return fn ? fn(source) : -1;
}

zip_int64_t zip_source_read(zip_source_t* source, void* data, zip_uint64_t length) {
  static const auto fn = libzip_function<zip_int64_t (*)(zip_source_t*, void*, zip_uint64_t)>("zip_source_read");
  return fn ? fn(source, data, length) : -1;
}

zip_t* zip_fdopen(int fd, int flags, int* error) {
  static const auto fn = libzip_function<zip_t* (*)(int, int, int*)>("zip_fdopen");
  // This call reports through a plain int, so the code is set here; `error` may be null. Without
  // libzip `fd` is neither read nor closed.
  if (!fn && error) *error = ZIP_ER_OPEN;
  return fn ? fn(fd, flags, error) : nullptr;
}

// Compare the result as a signed number: -1 turned unsigned would be a huge entry count.
zip_int64_t zip_get_num_entries(zip_t* archive, zip_flags_t flags) {
  static const auto fn = libzip_function<zip_int64_t (*)(zip_t*, zip_flags_t)>("zip_get_num_entries");
  return fn ? fn(archive, flags) : -1;
}

int zip_file_get_external_attributes(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_uint8_t* opsys,
                                     zip_uint32_t* attributes) {
  static const auto fn = libzip_function<int (*)(zip_t*, zip_uint64_t, zip_flags_t, zip_uint8_t*, zip_uint32_t*)>(
      "zip_file_get_external_attributes");
  return fn ? fn(archive, index, flags, opsys, attributes) : -1;
}

}  // extern "C"
