// Canvas backends: what one frame of the page view is drawn on and how it is shown.
//
// `RasterBackend` draws on a CPU surface (gfx::RasterSurface, premultiplied B,G,R,A) and hands
// the dirty rows of each frame to a presenter the window layer gives (none: the frame stays in
// the surface). `AcceleratedBackend` is the shape of a GPU path: it keeps a RasterBackend and,
// once its device is lost, draws every later frame there, names itself "raster (after ...
// loss)", logs the loss once and calls its loss callback once. No GPU path exists on this
// platform: `make_accelerated_backend` answers null and says why, unless a factory is installed
// (tests install a fake one to drive the loss states).
//
// `velowinui::CompositionCanvas` picks the path for a window's canvas (accelerated, else raster
// to the presenter, else the bitmap the caller shows itself) and writes screenshots.
// Every line about path choice and loss goes through `canvas_log`. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/canvas.h"
#include "platform/gfx/surface.h"

namespace veloui {

// Shows rows [first_row, first_row + rows) of a frame: `pixels` points at the first of them,
// rows `stride` bytes apart, premultiplied B,G,R,A, `width` pixels each.
using FramePresenter = std::function<void(const std::uint8_t* pixels, int width, int first_row, int rows, int stride)>;

class CanvasBackend {
 public:
  virtual ~CanvasBackend() = default;
  // Canvas of a frame of that pixel size; null for a size of 0 or less or without a surface.
  virtual gfx::Canvas* begin_frame(int width, int height) = 0;
  // Shows rows dirty_top .. dirty_bottom (exclusive) of the frame drawn since begin_frame.
  virtual void present(int dirty_top, int dirty_bottom) = 0;
  virtual const char* name() const = 0;
};

class RasterBackend : public CanvasBackend {
 public:
  gfx::Canvas* begin_frame(int width, int height) override;
  void present(int dirty_top, int dirty_bottom) override;
  const char* name() const override { return "raster"; }

  FramePresenter presenter;
  std::unique_ptr<gfx::RasterSurface> surface;
  std::int32_t width = 0, height = 0;
};

// A GPU path's states. Subclasses draw on their device while `ready`; `on_device_lost` ends
// that for good.
class AcceleratedBackend : public CanvasBackend {
 public:
  gfx::Canvas* begin_frame(int width, int height) final;
  void present(int dirty_top, int dirty_bottom) final;
  const char* name() const final;

  // Logs the loss and calls the loss callback, once; later frames go to the fallback.
  void on_device_lost(const std::string& reason);
  bool ready() const { return ready_; }
  bool frame_on_gpu() const { return frame_on_gpu_; }

  RasterBackend fallback;
  std::function<void()> on_lost;

 protected:
  // The path's own name ("d3d12" in the Windows build).
  virtual const char* device_name() const = 0;
  // The device's canvas for the frame; null after calling on_device_lost.
  virtual gfx::Canvas* device_begin_frame(int width, int height) = 0;
  virtual void device_present() = 0;
  virtual void release_device() {}
  bool ready_ = true;

 private:
  bool frame_on_gpu_ = false;
  mutable std::string lost_name_;
};

using AcceleratedFactory = std::function<std::unique_ptr<CanvasBackend>(int width, int height,
                                                                        std::function<void()> on_lost,
                                                                        std::string* error)>;
// Replaces the factory (empty: none, the default here).
void set_accelerated_factory(AcceleratedFactory factory);
// The accelerated backend, or null with the reason in *error.
std::unique_ptr<CanvasBackend> make_accelerated_backend(int width, int height, std::function<void()> on_lost,
                                                        std::string* error);

// One line to standard error ("[VELO canvas] " + line) and to "canvas.log" in the per-user data
// folder (local time "%04d-%02d-%02d %02d:%02d:%02d  ", the line, CRLF; appended, never trimmed).
void canvas_log(const std::string& line);
// Tests read the lines logged so far in this process.
const std::vector<std::string>& canvas_log_lines();
// The window's start: lines logged from canvas_log_hold_file on reach canvas.log when
// canvas_log_release_file runs (after the first frame) or the process ends, in their order and
// with the times they were logged at; the debugger output and the kept lines get them at once.
void canvas_log_hold_file();
void canvas_log_release_file();
void canvas_log_clear_for_testing();

}  // namespace veloui

namespace velowinui {

class CompositionCanvas {
 public:
  CompositionCanvas();
  ~CompositionCanvas();
  CompositionCanvas(const CompositionCanvas&) = delete;
  CompositionCanvas& operator=(const CompositionCanvas&) = delete;

  // Binds the canvas to the window layer's presenter (empty: no window, frames stay in the
  // bitmap). Tries the accelerated path first unless VELO_CANVAS is "raster". True when a path
  // that shows frames is ready.
  bool attach(veloui::FramePresenter presenter);
  // Canvas for a frame of width x height physical pixels (below 1 counts as 1).
  gfx::Canvas* begin_frame(int width, int height, float content_scale);
  void present();
  const char* backend_name() const;
  bool uses_bitmap_fallback() const;
  const std::vector<std::uint8_t>& bitmap_pixels(int* width, int* height) const;
  // The last CPU frame as PNG, replacing the file atomically; false (the old file kept) when
  // there is no CPU frame or the write fails. With `area` (x0, y0, x1, y1 in frame pixels) only
  // that part of the frame, clipped to it; false when nothing of it is inside the frame.
  bool write_shot_png(const std::string& path, std::string* error = nullptr, const int* area = nullptr);
  // VELO_CANVAS as read at construction, lower-cased.
  const std::string& mode() const;
  float content_scale() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace velowinui
