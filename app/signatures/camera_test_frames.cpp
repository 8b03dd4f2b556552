// The test camera: one camera "Test frames" that delivers one picture (a PNG or JPEG file)
// 15 times a second, for tests and scripted runs on machines without a camera.
#include <algorithm>
#include <chrono>
#include <thread>

#include "app/signatures/camera.h"
#include "app/signatures/files.h"
#include "foundation/image_codec.h"

namespace veloui {

namespace {

constexpr auto kFramePeriod = std::chrono::microseconds(1'000'000 / 15);
// The picture file is read only up to this size (a frame is at most 40 MP of pixels anyway).
constexpr std::size_t kMaxFrameFileBytes = std::size_t{256} << 20;

class TestFramesSource final : public CameraFrameSource {
 public:
  explicit TestFramesSource(PhotoImage picture) : next_(std::chrono::steady_clock::now()) {
    // The camera's byte order: blue, green, red, and an opaque fourth byte.
    bgrx_.resize(picture.pixels.size());
    for (std::size_t i = 0; i + 3 < picture.pixels.size(); i += 4) {
      bgrx_[i] = picture.pixels[i + 2];
      bgrx_[i + 1] = picture.pixels[i + 1];
      bgrx_[i + 2] = picture.pixels[i];
      bgrx_[i + 3] = 255;
    }
    width_ = picture.width;
    height_ = picture.height;
  }

  Read next_frame(int timeout_ms, CameraFrame* out) override {
    if (!out) return Read::failed;
    const auto now = std::chrono::steady_clock::now();
    const auto limit = now + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    if (next_ > limit) {
      std::this_thread::sleep_until(limit);
      return Read::waiting;
    }
    std::this_thread::sleep_until(next_);
    next_ = std::max(next_ + kFramePeriod, std::chrono::steady_clock::now());
    *out = CameraFrame{bgrx_.data(), bgrx_.size(), width_, height_, width_ * 4};
    return Read::frame;
  }

 private:
  std::vector<std::uint8_t> bgrx_;
  std::int64_t width_ = 0, height_ = 0;
  std::chrono::steady_clock::time_point next_;
};

class TestFramesSystem final : public CameraSystem {
 public:
  explicit TestFramesSystem(std::string file) : file_(std::move(file)) {}

  std::vector<CameraDevice> list() override { return {CameraDevice{"test-frames:" + file_, "Test frames"}}; }

  std::unique_ptr<CameraFrameSource> open(const CameraDevice& device) override {
    if (device.link != "test-frames:" + file_) return nullptr;
    std::string bytes;
    if (!read_file_limited(file_, kMaxFrameFileBytes, &bytes)) return nullptr;
    const std::string format = image_format_extension(bytes);
    PhotoImage picture;
    if ((format != "png" && format != "jpg") || !decode_rgba(bytes, &picture)) return nullptr;
    return std::make_unique<TestFramesSource>(std::move(picture));
  }

 private:
  std::string file_;
};

}  // namespace

std::shared_ptr<CameraSystem> test_frames_camera_system(const std::string& file) {
  return std::make_shared<TestFramesSystem>(file);
}

}  // namespace veloui
