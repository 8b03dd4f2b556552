// The camera through its frame-source seam: frame conversion and its size checks, a stalled
// camera, coalesced refreshes, and the VELO_CAMERA_FRAMES test camera.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>

#include "app/signatures/camera.h"
#include "common/scoped_env.h"
#include "common/shell.h"
#include "foundation/image_codec.h"
#include "foundation/main_thread_queue.h"

namespace {

using veloui::CameraDevice;
using veloui::CameraFrame;
using veloui::CameraFrameSource;
using veloui::CameraPreview;
using veloui::CameraSystem;
using veloui::PhotoImage;

using Clock = std::chrono::steady_clock;

// Frames of w x h whose row r is the grey level r + 1 (blue, green, red bytes alike).
std::vector<std::uint8_t> rows_frame(int w, int h, int stride) {
  std::vector<std::uint8_t> bytes(std::size_t(stride) * h, 0);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = bytes.data() + std::size_t(r) * stride + std::size_t(x) * 4;
      p[0] = std::uint8_t(r + 1);
      p[1] = std::uint8_t(100 + x);
      p[2] = std::uint8_t(200);
      p[3] = 0;  // ignored
    }
  return bytes;
}

TEST(SignatureCamera, FramesAreConvertedUprightAndBadOnesDropped) {
  CameraPreview preview;
  PhotoImage out;
  EXPECT_FALSE(preview.copy_frame(&out)) << "no frame yet";
  preview.stop();  // never started: nothing happens
  // A bottom-up frame (negative stride): its last row in memory is the picture's first.
  auto bytes = rows_frame(3, 4, 16);
  preview.store_frame(CameraFrame{bytes.data(), bytes.size(), 3, 4, -16});
  ASSERT_TRUE(preview.copy_frame(&out));
  ASSERT_EQ(out.width, 3);
  ASSERT_EQ(out.height, 4);
  for (int r = 0; r < 4; ++r) EXPECT_EQ(out.pixels[std::size_t(r) * 12 + 2], 4 - r) << "row " << r;
  EXPECT_EQ(out.pixels[0], 200);  // red from the third byte
  EXPECT_EQ(out.pixels[1], 100);
  EXPECT_EQ(out.pixels[3], 255) << "opaque";
  // Top-down with padded rows, and a stride of 0 meaning 4 x width.
  bytes = rows_frame(3, 4, 20);
  preview.store_frame(CameraFrame{bytes.data(), bytes.size(), 3, 4, 20});
  ASSERT_TRUE(preview.copy_frame(&out));
  EXPECT_EQ(out.pixels[2], 1);
  const PhotoImage kept = out;
  // Dropped, the previous frame staying: shorter than its rows, rows shorter than the width,
  // no size, above 40,000,000 pixels, and a size that wraps to nothing in 32 bits.
  const struct {
    const char* what;
    CameraFrame frame;
  } bad[] = {
      {"short", {bytes.data(), 79, 3, 4, 20}},
      {"short bottom-up", {bytes.data(), 79, 3, 4, -20}},
      {"stride below the row", {bytes.data(), bytes.size(), 3, 4, 8}},
      {"no width", {bytes.data(), bytes.size(), 0, 4, 20}},
      {"negative height", {bytes.data(), bytes.size(), 3, -4, 20}},
      {"65536 x 65536", {bytes.data(), bytes.size(), 65536, 65536, 0}},
      {"7000 x 6000", {bytes.data(), bytes.size(), 7000, 6000, 28000}},
      {"2^33 x 2", {bytes.data(), bytes.size(), std::int64_t(1) << 33, 2, 0}},
      {"no bytes", {nullptr, 80, 3, 4, 20}},
  };
  for (const auto& b : bad) {
    preview.store_frame(b.frame);
    ASSERT_TRUE(preview.copy_frame(&out)) << b.what;
    EXPECT_EQ(out.pixels, kept.pixels) << b.what;
  }
}

// A camera the test drives: each read waits for a frame the test hands over, or for its
// timeout; counts the reads.
class ScriptedSource : public CameraFrameSource {
 public:
  struct Shared {
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable counted;  // after each read is counted
    std::deque<std::vector<std::uint8_t>> frames;
    int reads = 0;
    bool fail = false;
  };
  explicit ScriptedSource(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
  Read next_frame(int timeout_ms, CameraFrame* out) override {
    std::unique_lock<std::mutex> hold(s_->lock);
    ++s_->reads;
    s_->counted.notify_all();
    s_->wake.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] { return !s_->frames.empty() || s_->fail; });
    if (s_->fail) return Read::failed;
    if (s_->frames.empty()) return Read::waiting;
    current_ = std::move(s_->frames.front());
    s_->frames.pop_front();
    *out = CameraFrame{current_.data(), current_.size(), 2, 2, 8};
    return Read::frame;
  }

 private:
  std::shared_ptr<Shared> s_;
  std::vector<std::uint8_t> current_;
};

class ScriptedSystem : public CameraSystem {
 public:
  std::shared_ptr<ScriptedSource::Shared> shared = std::make_shared<ScriptedSource::Shared>();
  std::vector<CameraDevice> devices;
  std::vector<CameraDevice> list() override { return devices; }
  std::unique_ptr<CameraFrameSource> open(const CameraDevice& d) override {
    if (d.link == "/dev/broken") return nullptr;
    return std::make_unique<ScriptedSource>(shared);
  }
};

class SignatureCameraSeam : public ::testing::Test {
 protected:
  void SetUp() override {
    system = std::make_shared<ScriptedSystem>();
    veloui::set_camera_system_for_testing(system);
    veloui::main_thread_queue().drain();
  }
  void TearDown() override {
    veloui::set_camera_system_for_testing(nullptr);
    veloui::main_thread_queue().drain();
  }
  std::shared_ptr<ScriptedSystem> system;
};

TEST_F(SignatureCameraSeam, ListingStartingAndAStalledCamera) {
  EXPECT_TRUE(veloui::list_cameras().empty()) << "no camera attached";
  system->devices = {{"/dev/video0", "Front"}, {"", "no link"}, {"/dev/broken", "Broken"}};
  const auto cameras = veloui::list_cameras();
  ASSERT_EQ(cameras.size(), 2u) << "a device without a link is not listed";
  EXPECT_EQ(cameras[0].name, "Front");
  CameraPreview preview;
  EXPECT_FALSE(veloui::start_camera_capture(preview, cameras[1]));
  EXPECT_FALSE(preview.running);
  ASSERT_TRUE(veloui::start_camera_capture(preview, cameras[0]));
  // The camera delivers nothing: the thread keeps polling in 200 ms waits (a second read comes
  // after the first wait; 10 s at most on a loaded machine)...
  {
    std::unique_lock<std::mutex> hold(system->shared->lock);
    EXPECT_TRUE(system->shared->counted.wait_for(hold, std::chrono::seconds(10), [&] { return system->shared->reads >= 2; }));
  }
  // ...and stopping it in the middle of a wait returns within that wait (200 ms; ten times that
  // leaves a loaded machine room).
  const auto before = Clock::now();
  preview.stop();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before).count();
  EXPECT_LT(took, 2000);
  EXPECT_FALSE(preview.thread.joinable());
  preview.stop();  // twice is harmless
}

TEST_F(SignatureCameraSeam, FramesReachTheLatestFrameAndRefreshesCoalesce) {
  system->devices = {{"/dev/video0", "Front"}};
  CameraPreview preview;
  int refreshes = 0;
  std::atomic<int> frames_seen{0};
  auto refresh = veloui::coalesced_main_thread_refresh([&] { ++refreshes; });
  preview.on_frame = [&] {
    ++frames_seen;
    refresh();
  };
  ASSERT_TRUE(veloui::start_camera_capture(preview, system->devices[0]));
  {
    std::lock_guard<std::mutex> hold(system->shared->lock);
    for (int i = 0; i < 5; ++i) system->shared->frames.push_back(rows_frame(2, 2, 8));
    system->shared->frames.back()[0] = 99;  // the last frame's first blue byte
  }
  system->shared->wake.notify_all();
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (frames_seen < 5 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(frames_seen, 5);
  // Five frames, one refresh waiting in the main-thread queue.
  EXPECT_EQ(veloui::main_thread_queue().drain(), 1u);
  EXPECT_EQ(refreshes, 1);
  PhotoImage latest;
  ASSERT_TRUE(preview.copy_frame(&latest));
  EXPECT_EQ(latest.pixels[2], 99);
  // Once the refresh has run, the next frame asks again.
  {
    std::lock_guard<std::mutex> hold(system->shared->lock);
    system->shared->frames.push_back(rows_frame(2, 2, 8));
  }
  system->shared->wake.notify_all();
  while (frames_seen < 6 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(veloui::main_thread_queue().drain(), 1u);
  EXPECT_EQ(refreshes, 2);
  // A failed read ends the capture; the last frame stays.
  {
    std::lock_guard<std::mutex> hold(system->shared->lock);
    system->shared->fail = true;
  }
  system->shared->wake.notify_all();
  while (preview.running && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(preview.running);
  preview.stop();
  EXPECT_TRUE(preview.copy_frame(&latest));
}

TEST(SignatureCameraTestFrames, TheEnvironmentNamesOnePicture) {
  const std::string dir = testshell::temp_dir("velo-camframes");
  std::vector<std::uint8_t> bgra(40 * 30 * 4, 0);
  for (std::size_t i = 0; i < bgra.size(); i += 4) bgra[i] = 10, bgra[i + 1] = 20, bgra[i + 2] = 230, bgra[i + 3] = 255;
  std::string png;
  ASSERT_TRUE(encode_bgra_image(bgra.data(), 40, 30, true, &png));
  testshell::spit(dir + "/frame.png", png);
  testshell::spit(dir + "/text.png", "not a picture");
  {
    testenv::ScopedEnv frames("VELO_CAMERA_FRAMES", dir + "/frame.png");
    const auto cameras = veloui::list_cameras();
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(cameras[0].name, "Test frames");
    CameraPreview preview;
    int frames_seen = 0;
    std::mutex lock;
    std::condition_variable seen;
    preview.on_frame = [&] {
      std::lock_guard<std::mutex> hold(lock);
      ++frames_seen;
      seen.notify_all();
    };
    const auto started = Clock::now();
    ASSERT_TRUE(veloui::start_camera_capture(preview, cameras[0]));
    {
      std::unique_lock<std::mutex> hold(lock);
      EXPECT_TRUE(seen.wait_for(hold, std::chrono::seconds(10), [&] { return frames_seen >= 8; }));
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    preview.stop();
    // 15 a second, the first at once: the eighth no sooner than 7/15 s after the start (a loaded
    // machine only makes it later).
    EXPECT_GE(took, 440);
    PhotoImage frame;
    ASSERT_TRUE(preview.copy_frame(&frame));
    EXPECT_EQ(frame.width, 40);
    EXPECT_EQ(frame.height, 30);
    EXPECT_EQ(frame.pixels[0], 230);
    EXPECT_EQ(frame.pixels[2], 10);
  }
  {
    testenv::ScopedEnv frames("VELO_CAMERA_FRAMES", dir + "/text.png");
    CameraPreview preview;
    const auto cameras = veloui::list_cameras();
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_FALSE(veloui::start_camera_capture(preview, cameras[0])) << "a file that is no picture opens no camera";
  }
  {
    testenv::ScopedEnv frames("VELO_CAMERA_FRAMES", std::nullopt);
    // This machine's own cameras through V4L2 (none in CI): every one listed has a path.
    for (const CameraDevice& d : veloui::list_cameras()) EXPECT_EQ(d.link.rfind("/dev/video", 0), 0u);
  }
  veloui::main_thread_queue().drain();
  testshell::remove_dir(dir);
}

}  // namespace
