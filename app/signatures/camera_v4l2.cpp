// Cameras through V4L2: /dev/video* devices with the video-capture and streaming capabilities,
// opened through libv4l2 (which converts the drivers' own formats), streamed through memory-
// mapped buffers, each frame widened to 32-bit B,G,R,X.
#include <dirent.h>
#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "app/signatures/camera.h"
#include "app/signatures/limits.h"

namespace veloui {

namespace {

// Only a request: the driver may grant another number, so map_buffers goes by the count it
// returns.
constexpr unsigned kBufferCount = 4;

// Repeats a call that a signal interrupted, since EINTR says nothing about the device. Other
// errors come back as -1 with errno intact, which next_frame needs to tell EAGAIN from a real
// failure.
int xioctl(int fd, unsigned long request, void* arg) {
  int r;
  do {
    r = v4l2_ioctl(fd, request, arg);
  } while (r == -1 && errno == EINTR);
  return r;
}

// The number after "video" in a device name; -1 for any other name.
long video_index(const char* name) {
  // So video10 gives 10, while video, video1a and vbi0 give -1.
  if (std::strncmp(name, "video", 5) != 0 || !name[5]) return -1;
  long v = 0;
  for (const char* p = name + 5; *p; ++p) {
    // The bound is tested before the multiplication, so v never exceeds 10,000,009 and fits even a
    // 32-bit long.
    if (*p < '0' || *p > '9' || v > 1'000'000) return -1;
    v = v * 10 + (*p - '0');
  }
  return v;
}

bool captures_video(const v4l2_capability& cap) {
  // The capabilities field covers the whole physical device, device_caps only this node. A
  // webcam's metadata node can show video capture in the first but not in the second, so the
  // second is used when the driver fills it.
  const std::uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  return (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
}

class V4l2Source final : public CameraFrameSource {
 public:
  // The steps depend on each other in this order: the format fixes the buffer size, and buffers
  // are mapped and queued before streaming starts. When one fails, the destructor undoes whatever
  // was done.
  static std::unique_ptr<V4l2Source> open(const std::string& path) {
    std::unique_ptr<V4l2Source> s(new V4l2Source);
    s->fd_ = v4l2_open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (s->fd_ < 0 || !s->configure() || !s->map_buffers() || !s->stream_on()) return nullptr;
    return s;
  }

  // Streaming stops before the buffers are unmapped, and the descriptor closes last because the
  // earlier steps need it. It also runs on a half-opened source, hence the checks on fd_ and
  // streaming_.
  ~V4l2Source() override {
    if (fd_ < 0) return;
    if (streaming_) {
      v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      xioctl(fd_, VIDIOC_STREAMOFF, &type);
    }
    for (const Mapping& m : maps_)
      if (m.start != MAP_FAILED) v4l2_munmap(m.start, m.length);
    v4l2_close(fd_);
  }

  Read next_frame(int timeout_ms, CameraFrame* out) override {
    if (!out) return Read::failed;
    // The previous frame's bytes may lie in the buffer handed back here, so they are valid only
    // until this call. Without the return the driver would run out of buffers to fill.
    requeue();
    pollfd p{fd_, POLLIN, 0};
    const int r = poll(&p, 1, timeout_ms);
    if (r == 0 || (r < 0 && errno == EINTR)) return Read::waiting;
    if (r < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return Read::failed;
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    // The descriptor is non-blocking, so the dequeue can still find nothing after poll reports
    // data; that counts as waiting, while other errors end the capture.
    if (xioctl(fd_, VIDIOC_DQBUF, &buf) < 0) return errno == EAGAIN ? Read::waiting : Read::failed;
    if (buf.index >= maps_.size()) return Read::failed;
    // Remembered so that the next call can requeue this buffer, even when widen drops the frame.
    held_ = int(buf.index);
    const Mapping& m = maps_[buf.index];
    // A count of 0 bytes used is taken as a full buffer, and the cap at m.length keeps reads
    // inside the mapping.
    const std::size_t used = std::min<std::size_t>(buf.bytesused ? buf.bytesused : m.length, m.length);
    return widen(static_cast<const std::uint8_t*>(m.start), used, out) ? Read::frame : Read::waiting;
  }

 private:
  struct Mapping {
    void* start = MAP_FAILED;
    std::size_t length = 0;
  };

  V4l2Source() = default;

  bool configure() {
    // 32-bit B,G,R,X where the driver gives it, else 24-bit B,G,R, which libv4l2 makes of any
    // format it knows.
    for (std::uint32_t want : {V4L2_PIX_FMT_XBGR32, V4L2_PIX_FMT_BGR32, V4L2_PIX_FMT_BGR24}) {
      v4l2_format fmt{};
      fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      // Starts from the camera's present format, so the request keeps its size and changes just
      // the pixel format and field order.
      if (xioctl(fd_, VIDIOC_G_FMT, &fmt) < 0) return false;
      fmt.fmt.pix.pixelformat = want;
      fmt.fmt.pix.field = V4L2_FIELD_ANY;
      if (xioctl(fd_, VIDIOC_S_FMT, &fmt) < 0) continue;
      // The driver may accept the request yet choose another format, so the returned one decides;
      // RGB24 is accepted although it is never asked for.
      const std::uint32_t got = fmt.fmt.pix.pixelformat;
      if (got != V4L2_PIX_FMT_XBGR32 && got != V4L2_PIX_FMT_BGR32 && got != V4L2_PIX_FMT_ABGR32 &&
          got != V4L2_PIX_FMT_BGR24 && got != V4L2_PIX_FMT_RGB24)
        continue;
      format_ = got;
      width_ = fmt.fmt.pix.width;
      height_ = fmt.fmt.pix.height;
      stride_ = fmt.fmt.pix.bytesperline;
      // A size that is zero or over the limit fails the open here, without trying the remaining
      // formats. The 64-bit product cannot wrap.
      return width_ > 0 && height_ > 0 && std::uint64_t(width_) * height_ <= limits::kSignatureMaxPixels;
    }
    return false;
  }

  bool map_buffers() {
    v4l2_requestbuffers req{};
    req.count = kBufferCount;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd_, VIDIOC_REQBUFS, &req) < 0 || req.count < 1) return false;
    for (unsigned i = 0; i < req.count; ++i) {
      v4l2_buffer buf{};
      buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buf.memory = V4L2_MEMORY_MMAP;
      buf.index = i;
      if (xioctl(fd_, VIDIOC_QUERYBUF, &buf) < 0) return false;
      Mapping m;
      m.length = buf.length;
      m.start = v4l2_mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buf.m.offset);
      if (m.start == MAP_FAILED) return false;
      // Stored before the buffer is queued, so the destructor unmaps it if queueing fails. Its
      // position equals the driver's index, which next_frame uses for its lookup.
      maps_.push_back(m);
      if (xioctl(fd_, VIDIOC_QBUF, &buf) < 0) return false;
    }
    return true;
  }

  bool stream_on() {
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    streaming_ = xioctl(fd_, VIDIOC_STREAMON, &type) == 0;
    return streaming_;
  }

  // Gives the buffer of the last frame back to the driver.
  void requeue() {
    // Nothing is held before the first frame or after a buffer has been returned.
    if (held_ < 0) return;
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    buf.index = unsigned(held_);
    xioctl(fd_, VIDIOC_QBUF, &buf);
    held_ = -1;
  }

  // Four-byte formats pass through without a copy, so the frame points into the driver's buffer.
  // Three-byte formats are expanded into wide_, where 640 pixels grow from 1920 to 2560 bytes a
  // row.
  bool widen(const std::uint8_t* data, std::size_t length, CameraFrame* out) {
    const bool four = format_ != V4L2_PIX_FMT_BGR24 && format_ != V4L2_PIX_FMT_RGB24;
    const std::size_t row = std::size_t(width_) * (four ? 4 : 3);
    // The driver's row length counts when it includes padding; a smaller value, such as 0, is
    // replaced by the packed row.
    const std::size_t stride = std::max<std::size_t>(stride_, row);
    if (four) {
      *out = CameraFrame{data, length, width_, height_, std::int64_t(stride)};
      return true;
    }
    // A short frame is dropped before its missing rows are read: 640x480 at stride 1920 needs
    // 921,600 bytes.
    if (length / stride < height_) return false;
    try {
      // The buffer is kept between frames, so at an unchanged size only the first frame allocates.
      wide_.resize(std::size_t(width_) * height_ * 4);
    } catch (const std::bad_alloc&) {
      return false;
    }
    const bool rgb = format_ == V4L2_PIX_FMT_RGB24;
    for (std::uint32_t y = 0; y < height_; ++y) {
      const std::uint8_t* src = data + std::size_t(y) * stride;
      std::uint8_t* dst = wide_.data() + std::size_t(y) * width_ * 4;
      for (std::uint32_t x = 0; x < width_; ++x, src += 3, dst += 4) {
        // RGB24 has red first, so its outer bytes are swapped to give the blue, green, red order
        // that CameraFrame promises.
        dst[0] = rgb ? src[2] : src[0];
        dst[1] = src[1];
        dst[2] = rgb ? src[0] : src[2];
        dst[3] = 255;
      }
    }
    *out = CameraFrame{wide_.data(), wide_.size(), width_, height_, std::int64_t(width_) * 4};
    return true;
  }

  int fd_ = -1;
  bool streaming_ = false;
  std::uint32_t format_ = 0, width_ = 0, height_ = 0, stride_ = 0;
  // Indexed by the driver's buffer number.
  std::vector<Mapping> maps_;
  int held_ = -1;
  std::vector<std::uint8_t> wide_;
};

class V4l2System final : public CameraSystem {
 public:
  std::vector<CameraDevice> list() override {
    std::vector<std::pair<long, std::string>> paths;
    if (DIR* dir = opendir("/dev")) {
      while (dirent* e = readdir(dir)) {
        const long index = video_index(e->d_name);
        if (index >= 0) paths.emplace_back(index, std::string("/dev/") + e->d_name);
      }
      closedir(dir);
    }
    // readdir promises no order; sorting by number puts video2 before video10, which sorting by
    // path would not.
    std::sort(paths.begin(), paths.end());
    std::vector<CameraDevice> out;
    for (const auto& [index, path] : paths) {
      const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      // A node that cannot be opened, for instance for lack of permission, is left out and the
      // listing goes on.
      if (fd < 0) continue;
      v4l2_capability cap{};
      if (ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0 && captures_video(cap)) {
        const char* card = reinterpret_cast<const char*>(cap.card);
        // The card name is a fixed-size array, so strnlen stops at its end even without a
        // terminator.
        out.push_back(CameraDevice{path, std::string(card, strnlen(card, sizeof cap.card))});
      }
      ::close(fd);
    }
    return out;
  }

  std::unique_ptr<CameraFrameSource> open(const CameraDevice& device) override {
    if (device.link.empty()) return nullptr;
    return V4l2Source::open(device.link);
  }
};

}  // namespace

// One shared instance is enough because V4l2System holds no state; each opened camera keeps its
// own in its V4l2Source.
std::shared_ptr<CameraSystem> v4l2_camera_system() {
  static const std::shared_ptr<CameraSystem> system = std::make_shared<V4l2System>();
  return system;
}

}  // namespace veloui
