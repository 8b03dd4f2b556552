// Camera capture for the take-photo sheet: listing the cameras, a capture thread that reads
// frames as fast as the camera delivers them, the conversion of each frame to an opaque RGBA
// picture, and the hand-over of the latest frame under a lock.
//
// Cameras are reached through a frame-source seam: the V4L2 system (/dev/video* devices that
// capture video, through libv4l2), or, when VELO_CAMERA_FRAMES names a PNG or JPEG file, one
// camera "Test frames" that delivers that picture 15 times a second (tests and scripted runs);
// tests may install a system of their own.
//
// Threads: the user-interface thread lists, starts, stops and copies frames; the capture thread
// reads and stores them. A source waits at most 200 ms per read, so stopping never waits longer
// than that on a camera that has stalled.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/signatures/photo_image.h"

namespace veloui {

struct CameraDevice {
  std::string link;  // the device's path, never empty
  std::string name;  // friendly name (the driver's card name); may be empty
  bool operator==(const CameraDevice&) const = default;
};

// One frame as a source delivers it: 32-bit pixels in the byte order blue, green, red and one
// ignored byte; rows `stride` bytes apart (0: 4 x width; negative: the rows run bottom-up).
struct CameraFrame {
  const std::uint8_t* bytes = nullptr;
  std::size_t length = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t stride = 0;
};

// An opened camera.
class CameraFrameSource {
 public:
  enum class Read { frame, waiting, failed, ended };
  virtual ~CameraFrameSource() = default;
  // Waits at most `timeout_ms` for the next frame. On `frame`, `out` describes bytes that stay
  // valid until the next call or the source's destruction; `waiting` means no frame came in
  // time; `failed` and `ended` end the capture.
  virtual Read next_frame(int timeout_ms, CameraFrame* out) = 0;
};

// The cameras of one kind: listing and opening.
class CameraSystem {
 public:
  virtual ~CameraSystem() = default;
  virtual std::vector<CameraDevice> list() = 0;
  // Null when the camera cannot be opened or set to stream.
  virtual std::unique_ptr<CameraFrameSource> open(const CameraDevice& device) = 0;
};

// The system in use: the one installed for testing, else the test frames when VELO_CAMERA_FRAMES
// is set and not empty (read on every call), else V4L2.
std::shared_ptr<CameraSystem> camera_system();
// Replaces the system (null goes back to the environment's choice).
void set_camera_system_for_testing(std::shared_ptr<CameraSystem> system);
std::shared_ptr<CameraSystem> v4l2_camera_system();
// One camera "Test frames" showing the picture of `file`; opening fails when it cannot be
// decoded.
std::shared_ptr<CameraSystem> test_frames_camera_system(const std::string& file);

// The cameras of camera_system(), in its order; empty when there is none.
std::vector<CameraDevice> list_cameras();

// The take-photo sheet's camera, held by shared ownership by the sheet's callbacks.
struct CameraPreview {
  std::unique_ptr<CameraFrameSource> source;
  std::thread thread;
  std::atomic<bool> running{false};
  mutable std::mutex frame_mutex;
  PhotoImage frame;  // the latest converted frame; stays after stop
  // Called on the capture thread after every frame: it may only post work elsewhere. Set it
  // before the capture starts.
  std::function<void()> on_frame;

  CameraPreview() = default;
  CameraPreview(const CameraPreview&) = delete;
  CameraPreview& operator=(const CameraPreview&) = delete;
  ~CameraPreview();

  // Stops capturing and closes the camera; harmless when nothing runs. Waits for the read in
  // progress (at most its 200 ms wait). Called from the capture thread itself, it only asks the
  // thread to end.
  void stop();
  // Copies the latest frame when it is usable; false (out untouched) otherwise.
  bool copy_frame(PhotoImage* out) const;
  // Converts one frame to opaque RGBA (bottom-up rows upright) and makes it the latest. A frame
  // of no size, above limits::kSignatureMaxPixels, with rows shorter than its width or fewer
  // bytes than its rows need is dropped before any buffer is made, and the previous frame stays.
  void store_frame(const CameraFrame& frame);
};

// Stops what the preview runs, opens the camera and starts the capture thread; false when the
// camera cannot be opened (the preview is then idle).
bool start_camera_capture(CameraPreview& preview, const CameraDevice& device);

// The capture thread's body: reads with a 200 ms wait while `running` is set, stores each frame
// and calls on_frame; a failed read or the end of the stream ends it.
void camera_capture_worker(CameraPreview* preview);

// A callable for on_frame: every call posts `refresh` to the main-thread queue unless an
// earlier post has not run yet, so however many frames arrive at most one refresh waits.
std::function<void()> coalesced_main_thread_refresh(std::function<void()> refresh);

}  // namespace veloui
