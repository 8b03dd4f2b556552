/*
 * Runs live camera capture: a worker thread reads frames, turns them into upright opaque RGBA
 * pictures and leaves the newest for another thread to copy. Starting a capture stops the earlier
 * run, opens the device through the chosen camera system and launches the worker; stopping clears
 * the running flag, joins the thread and only then closes the source. The picture is shared under
 * frame_mutex and the flag is atomic, while the source has no lock and is left to the worker as
 * long as it runs.
 */
#include "app/signatures/camera.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "app/signatures/limits.h"
#include "foundation/main_thread_queue.h"

namespace veloui {

namespace {

// Longest wait of one read: how long stop() may wait on a camera that delivers nothing.
constexpr int kReadWaitMs = 200;

std::mutex& system_lock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<CameraSystem>& system_for_testing() {
  static std::shared_ptr<CameraSystem> system;
  return system;
}

}  // namespace

std::shared_ptr<CameraSystem> camera_system() {
  {
    // The pointer is copied under the lock, so a caller keeps its system alive even if another is
    // installed meanwhile.
    std::lock_guard<std::mutex> hold(system_lock());
    if (system_for_testing()) return system_for_testing();
  }
  const char* frames = std::getenv("VELO_CAMERA_FRAMES");
  if (frames && *frames) return test_frames_camera_system(frames);
  return v4l2_camera_system();
}

void set_camera_system_for_testing(std::shared_ptr<CameraSystem> system) {
  std::lock_guard<std::mutex> hold(system_lock());
  system_for_testing() = std::move(system);
}

std::vector<CameraDevice> list_cameras() {
  const std::shared_ptr<CameraSystem> system = camera_system();
  std::vector<CameraDevice> out;
  if (!system) return out;
  for (CameraDevice& d : system->list())
    if (!d.link.empty()) out.push_back(std::move(d));
  return out;
}

CameraPreview::~CameraPreview() { stop(); }

void CameraPreview::stop() {
  running = false;
  if (thread.joinable()) {
    // A thread cannot join itself, so it stays joinable and the source stays open until stop()
    // runs on another thread.
    if (thread.get_id() == std::this_thread::get_id()) return;  // the thread ends by itself
    thread.join();
  }
  source.reset();
}

bool CameraPreview::copy_frame(PhotoImage* out) const {
  if (!out) return false;
  std::lock_guard<std::mutex> hold(frame_mutex);
  if (!frame.usable()) return false;
  *out = frame;
  return true;
}

void CameraPreview::store_frame(const CameraFrame& f) {
  // INT64_MIN is refused because negating it below would overflow.
  if (!f.bytes || f.width <= 0 || f.height <= 0 || f.stride == INT64_MIN) return;
  // Each side first, so that the product cannot wrap.
  const std::uint64_t w = std::uint64_t(f.width), h = std::uint64_t(f.height);
  if (w > limits::kSignatureMaxPixels || h > limits::kSignatureMaxPixels || w * h > limits::kSignatureMaxPixels) return;
  const std::uint64_t stride = f.stride == 0 ? 4 * w : std::uint64_t(f.stride < 0 ? -f.stride : f.stride);
  // Dividing avoids a product that could wrap: 640x480 at stride 2560 needs 1,228,800 bytes, and
  // 1,228,800 / 2560 = 480 rows.
  if (stride < 4 * w || f.length / stride < h) return;
  PhotoImage next;
  try {
    next.pixels.resize(w * h * 4);
  } catch (const std::bad_alloc&) {
    return;
  }
  next.width = std::int32_t(w);
  next.height = std::int32_t(h);
  for (std::uint64_t r = 0; r < h; ++r) {
    // With a negative stride the top output row comes from the last row in memory, row 479 of 480.
    const std::uint8_t* src = f.bytes + (f.stride < 0 ? h - 1 - r : r) * stride;
    std::uint8_t* dst = next.pixels.data() + r * w * 4;
    for (std::uint64_t x = 0; x < w; ++x, src += 4, dst += 4) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
      dst[3] = 255;
    }
  }
  // The conversion ran without the lock, so copy_frame waits for no more than this move.
  std::lock_guard<std::mutex> hold(frame_mutex);
  frame = std::move(next);
}

bool start_camera_capture(CameraPreview& preview, const CameraDevice& device) {
  preview.stop();
  const std::shared_ptr<CameraSystem> system = camera_system();
  if (!system) return false;
  std::unique_ptr<CameraFrameSource> source = system->open(device);
  if (!source) return false;
  // Source and flag are set before the thread exists, because the worker returns at once without a
  // source and skips its loop when running is false.
  preview.source = std::move(source);
  preview.running = true;
  try {
    preview.thread = std::thread(camera_capture_worker, &preview);
  } catch (const std::system_error&) {
    preview.running = false;
    preview.source.reset();
    return false;
  }
  return true;
}

void camera_capture_worker(CameraPreview* preview) {
  if (!preview || !preview->source) return;
  while (preview->running) {
    CameraFrame frame;
    const CameraFrameSource::Read read = preview->source->next_frame(kReadWaitMs, &frame);
    if (read == CameraFrameSource::Read::failed || read == CameraFrameSource::Read::ended) break;
    // A timed-out read loops back so that running is checked again.
    if (read != CameraFrameSource::Read::frame) continue;
    preview->store_frame(frame);
    if (preview->on_frame) preview->on_frame();
  }
  preview->running = false;
}

std::function<void()> coalesced_main_thread_refresh(std::function<void()> refresh) {
  auto pending = std::make_shared<std::atomic<bool>>(false);
  auto shared_refresh = std::make_shared<std::function<void()>>(std::move(refresh));
  return [pending, shared_refresh] {
    if (pending->exchange(true)) return;
    post_to_main_thread([pending, shared_refresh] {
      // Cleared before the refresh runs, so a frame arriving during it posts another; clearing
      // afterwards would lose that one.
      pending->store(false);
      if (*shared_refresh) (*shared_refresh)();
    });
  };
}

}  // namespace veloui
