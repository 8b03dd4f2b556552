// The libv4l2 calls of the signature camera, answered by loading libv4l2 on first use: linked in
// at start it and its libv4lconvert were mapped and bound in every start of the window, which
// takes a picture with the camera rarely if ever. Defined here, these functions leave libv4l2 out
// of the program's link (it links with --as-needed). Without libv4l2 no camera opens, as when
// none is plugged in. The declarations come from libv4l2's own header; CMakeLists.txt checks the
// soname.
#include <libv4l2.h>

#include <sys/mman.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdarg>
#include <fcntl.h>

#include "tools/velotool/linked/on_demand.h"

namespace {

constexpr char kV4l2Name[] = "libv4l2.so.0";

template <typename Fn>
Fn v4l2_function(const char* name) {
  return velotool_linked::OnDemand<kV4l2Name>::function<Fn>(name);
}

}  // namespace

extern "C" {

int v4l2_open(const char* file, int oflag, ...) {
  static const auto fn = v4l2_function<int (*)(const char*, int, ...)>("v4l2_open");
  // The mode follows only when the call may create the file.
  mode_t mode = 0;
  if (oflag & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, oflag);
    mode = mode_t(va_arg(args, unsigned));
    va_end(args);
  }
  if (!fn) {
    errno = ENODEV;
    return -1;
  }
  return fn(file, oflag, mode);
}

int v4l2_close(int fd) {
  static const auto fn = v4l2_function<int (*)(int)>("v4l2_close");
  if (!fn) {
    errno = EBADF;
    return -1;
  }
  return fn(fd);
}

int v4l2_ioctl(int fd, unsigned long int request, ...) {
  static const auto fn = v4l2_function<int (*)(int, unsigned long int, ...)>("v4l2_ioctl");
  // Every request the camera makes passes one pointer.
  va_list args;
  va_start(args, request);
  void* const arg = va_arg(args, void*);
  va_end(args);
  if (!fn) {
    errno = ENODEV;
    return -1;
  }
  return fn(fd, request, arg);
}

void* v4l2_mmap(void* start, size_t length, int prot, int flags, int fd, int64_t offset) {
  static const auto fn = v4l2_function<void* (*)(void*, size_t, int, int, int, int64_t)>("v4l2_mmap");
  if (!fn) {
    errno = ENODEV;
    return MAP_FAILED;
  }
  return fn(start, length, prot, flags, fd, offset);
}

int v4l2_munmap(void* start, size_t length) {
  static const auto fn = v4l2_function<int (*)(void*, size_t)>("v4l2_munmap");
  if (!fn) {
    errno = EINVAL;
    return -1;
  }
  return fn(start, length);
}

}  // extern "C"
