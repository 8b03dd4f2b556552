// Pictures: immutable display lists recorded from a canvas and replayed into any canvas.
//
// A `Picture` is shared as `PicturePtr` (std::shared_ptr<const Picture>); once finished it
// never changes, and holds its images, typefaces, shaders and nested pictures by shared
// reference, so one picture may be replayed from several threads at once (page pictures cross
// threads). Recording keeps the device-level calls with their final matrices; playback maps
// them through the target canvas's matrix at the time of the call.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "platform/gfx/canvas.h"

namespace gfx {

class Picture {
 public:
  ~Picture();
  // The bounds given when recording began (user space of the recording).
  const Rect& cull() const { return cull_; }
  std::size_t op_count() const;
  // Bytes the recorded calls' store holds, and the bytes of the calls themselves in it (what
  // they share, images, typefaces and nested pictures, not counted).
  std::size_t held_bytes() const;
  std::size_t recorded_bytes() const;
  // Draws every recorded call into canvas under its current matrix and clip. Leaves the
  // canvas's save count and matrix as they were.
  void playback(Canvas& canvas) const;
  // The same, stopping between two calls once `stop` is set (what was drawn stays): a draw on
  // another thread that is no longer wanted ends soon. False when it stopped.
  bool playback(Canvas& canvas, const std::atomic<bool>& stop) const;

 private:
  friend class PictureRecorder;
  struct Ops;
  Picture();
  Rect cull_;
  std::unique_ptr<Ops> ops_;
};

// Records one picture at a time. The recording canvas starts with the identity matrix and a
// clip of `bounds` rounded out (not applied as a clip to the calls; empty or non-finite bounds
// record everything).
class PictureRecorder {
 public:
  PictureRecorder();
  ~PictureRecorder();
  Canvas& begin_recording(const Rect& bounds);
  // Closes saves and layers left open and returns the picture (empty when not recording).
  PicturePtr finish();

 private:
  class Recorder;
  std::unique_ptr<Recorder> device_;
  std::unique_ptr<Canvas> canvas_;
  Rect bounds_;
};

}  // namespace gfx
