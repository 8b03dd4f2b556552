/*
 * Draws canvas frames on an accelerated backend when a factory supplies one and on a CPU surface
 * otherwise, logging which path is used. AcceleratedBackend moves to its own raster fallback when
 * its device is lost; CompositionCanvas learns of the loss through a flag and drops the whole
 * backend at a later begin_frame. begin_frame must come before present, because it records which
 * path holds the frame. Drawing on after a loss does not bring the device back.
 */
#include "app/canvas/backend.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "foundation/atomic_file.h"
#include "foundation/settings.h"

namespace veloui {

namespace {

// Limits the lines kept in memory only; canvas_log drops the oldest one first.
constexpr std::size_t kKeptLogLines = 1000;

std::vector<std::string>& log_lines() {
  static std::vector<std::string> lines;
  return lines;
}

AcceleratedFactory& accelerated_factory() {
  static AcceleratedFactory factory;
  return factory;
}

std::string canvas_log_file_line(const std::string& line) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[64];
  // tm_year counts from 1900 and tm_mon from 0, so both are shifted; January, stored as 0, prints
  // as 01.
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d  ", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return stamp + line + "\r\n";
}

void append_canvas_log_file(const std::string& text) {
  const std::filesystem::path folder = user_data_folder();
  if (folder.empty() || text.empty()) return;
  std::error_code ec;
  // A failure here is not reported; it shows up as a failed fopen, and the text is then dropped
  // without disturbing the drawing.
  std::filesystem::create_directories(folder, ec);
  std::FILE* f = std::fopen((folder / "canvas.log").c_str(), "ab");
  if (!f) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// Lines for the file while the start holds them, stamped when they were logged.
struct HeldFileLines {
  bool holding = false;
  std::string text;
};
HeldFileLines& held_file_lines() {
  static HeldFileLines* held = new HeldFileLines;  // read at exit
  return *held;
}

}  // namespace

void canvas_log(const std::string& line) {
  std::fprintf(stderr, "[VELO canvas] %s\n", line.c_str());
  auto& lines = log_lines();
  if (lines.size() >= kKeptLogLines) lines.erase(lines.begin());
  lines.push_back(line);
  HeldFileLines& held = held_file_lines();
  if (held.holding)
    held.text += canvas_log_file_line(line);
  else
    append_canvas_log_file(canvas_log_file_line(line));
}

void canvas_log_hold_file() {
  HeldFileLines& held = held_file_lines();
  if (held.holding) return;
  held.holding = true;
  // The static makes the exit handler register once, however often a hold starts. If nothing is
  // held at exit, the release returns at once.
  static const bool registered = std::atexit([] { canvas_log_release_file(); }) == 0;
  (void)registered;
}

void canvas_log_release_file() {
  HeldFileLines& held = held_file_lines();
  if (!held.holding) return;
  held.holding = false;
  std::string text;
  // Takes the text out and leaves the holder empty, so a later hold starts fresh and no line is
  // written twice.
  text.swap(held.text);
  append_canvas_log_file(text);
}

const std::vector<std::string>& canvas_log_lines() { return log_lines(); }
void canvas_log_clear_for_testing() { log_lines().clear(); }

gfx::Canvas* RasterBackend::begin_frame(int w, int h) {
  if (w <= 0 || h <= 0) return nullptr;
  // A surface of the same size is reused with its pixels, so rows outside the dirty range keep the
  // earlier frame. After a failed make the null surface forces a new try next time, even at the
  // same size.
  if (!surface || w != width || h != height) {
    surface.reset();
    surface = gfx::RasterSurface::make(w, h);
    width = w;
    height = h;
  }
  return surface ? &surface->canvas() : nullptr;
}

void RasterBackend::present(int dirty_top, int dirty_bottom) {
  if (!surface) return;
  // Clips to the surface: rows -5 to 700 of a 600-row surface become 0 to 600. An empty range then
  // shows nothing.
  const int first = std::max(dirty_top, 0), last = std::min(dirty_bottom, surface->height());
  if (last <= first || !presenter) return;
  const std::uint8_t* px = surface->pixels();
  const int stride = surface->stride();
  presenter(px + std::size_t(first) * std::size_t(stride), surface->width(), first, last - first, stride);
}

gfx::Canvas* AcceleratedBackend::begin_frame(int w, int h) {
  if (w <= 0 || h <= 0) return nullptr;
  if (ready_) {
    if (gfx::Canvas* c = device_begin_frame(w, h)) {
      frame_on_gpu_ = true;
      return c;
    }
    // Still ready here means the device gave no canvas but did not report a loss, so it is
    // reported now. The same frame then goes to the fallback.
    if (ready_) on_device_lost("no surface for the current frame");
  }
  frame_on_gpu_ = false;
  return fallback.begin_frame(w, h);
}

void AcceleratedBackend::present(int dirty_top, int dirty_bottom) {
  if (!frame_on_gpu_) {
    fallback.present(dirty_top, dirty_bottom);
    return;
  }
  if (ready_) device_present();
}

const char* AcceleratedBackend::name() const {
  if (ready_) return device_name();
  // Kept in a member because the returned pointer must outlive the call; it holds until name()
  // next rebuilds the string.
  lost_name_ = std::string("raster (after ") + device_name() + " loss)";
  return lost_name_.c_str();
}

void AcceleratedBackend::on_device_lost(const std::string& reason) {
  if (!ready_) return;
  canvas_log(std::string(device_name()) + " canvas lost - the rest of this session draws on the CPU raster: " + reason);
  // Cleared before the release and the callback, so a nested report returns at the guard above and
  // the loss is handled once.
  ready_ = false;
  release_device();
  if (on_lost) on_lost();
}

void set_accelerated_factory(AcceleratedFactory factory) { accelerated_factory() = std::move(factory); }

std::unique_ptr<CanvasBackend> make_accelerated_backend(int width, int height, std::function<void()> on_lost,
                                                        std::string* error) {
  std::string reason;
  std::unique_ptr<CanvasBackend> backend;
  if (accelerated_factory())
    backend = accelerated_factory()(width, height, std::move(on_lost), &reason);
  else
    reason = "this build draws the canvas on the CPU only (no GPU drawing path on Linux)";
  // A factory that fails without giving a reason still yields a message. On success *error is left
  // untouched.
  if (!backend && error) *error = reason.empty() ? "accelerated canvas setup failed" : reason;
  return backend;
}

}  // namespace veloui

namespace velowinui {

struct CompositionCanvas::Impl {
  veloui::FramePresenter presenter;
  std::unique_ptr<veloui::CanvasBackend> backend;
  // Set from inside the backend's loss callback and acted on in begin_frame.
  bool lost = false;
  std::vector<std::uint8_t> bitmap;
  int bitmap_width = 0, bitmap_height = 0;
  std::unique_ptr<gfx::RasterSurface> cpu;
  int frame_width = 0, frame_height = 0;
  float scale = 1;
  bool frame_on_gpu = false;
  std::string mode;
};

CompositionCanvas::CompositionCanvas() : impl_(std::make_unique<Impl>()) {
  const char* env = std::getenv("VELO_CANVAS");
  // A value of 32 characters or more is ignored, leaving the mode empty as if the variable were
  // unset.
  if (env && std::strlen(env) < 32) {
    impl_->mode = env;
    // The cast matters because tolower is undefined for negative values, which a plain char can
    // hold.
    for (char& c : impl_->mode) c = char(std::tolower(static_cast<unsigned char>(c)));
  }
}

CompositionCanvas::~CompositionCanvas() = default;

const std::string& CompositionCanvas::mode() const { return impl_->mode; }
float CompositionCanvas::content_scale() const { return impl_->scale; }

bool CompositionCanvas::attach(veloui::FramePresenter presenter) {
  Impl& m = *impl_;
  m.presenter = std::move(presenter);
  if (m.mode == "raster") return bool(m.presenter);
  std::string error;
  // Attaching may precede the first frame, when both sizes are still 0, so at least 1 x 1 is asked
  // for. The callback's raw pointer stays valid because Impl owns the backend.
  auto backend = veloui::make_accelerated_backend(std::max(m.frame_width, 1), std::max(m.frame_height, 1),
                                                  [impl = impl_.get()] { impl->lost = true; }, &error);
  if (backend) {
    m.backend = std::move(backend);
    m.lost = false;
    veloui::canvas_log(std::string("canvas: ") + m.backend->name() + " drawing path ready");
    return true;
  }
  veloui::canvas_log("canvas: no accelerated drawing here - " + error);
  if (m.mode == "d3d12") veloui::canvas_log("canvas: VELO_CANVAS=d3d12 was asked for and could NOT be honoured");
  return bool(m.presenter);
}

gfx::Canvas* CompositionCanvas::begin_frame(int width, int height, float content_scale) {
  Impl& m = *impl_;
  m.frame_width = std::max(width, 1);
  m.frame_height = std::max(height, 1);
  // The comparison also fails for NaN, so that too becomes 1.
  m.scale = content_scale > 0 ? content_scale : 1;
  if (m.backend && !m.lost) {
    if (gfx::Canvas* c = m.backend->begin_frame(m.frame_width, m.frame_height)) {
      m.frame_on_gpu = true;
      return c;
    }
    // No canvas counts as a loss; control falls through, so this very frame is drawn on the CPU.
    m.lost = true;
  }
  if (m.backend && m.lost) {
    // Destroyed here rather than in the loss callback, which runs inside the backend's own method.
    // With the pointer null the block is not entered again, so the line is logged once per
    // backend.
    m.backend.reset();
    veloui::canvas_log("canvas: accelerated drawing lost - the rest of this session draws on the CPU raster");
  }
  m.frame_on_gpu = false;
  if (!m.cpu || m.cpu->width() != m.frame_width || m.cpu->height() != m.frame_height) {
    m.cpu.reset();
    m.cpu = gfx::RasterSurface::make(m.frame_width, m.frame_height);
    if (!m.cpu) return nullptr;
  }
  return &m.cpu->canvas();
}

void CompositionCanvas::present() {
  Impl& m = *impl_;
  if (m.frame_on_gpu && m.backend) {
    m.backend->present(0, 0);
    return;
  }
  if (!m.cpu) return;
  const std::uint8_t* px = m.cpu->pixels();
  const int stride = m.cpu->stride(), w = m.cpu->width(), h = m.cpu->height();
  if (m.presenter) {
    m.presenter(px, w, 0, h, stride);
    return;
  }
  m.bitmap_width = w;
  m.bitmap_height = h;
  m.bitmap.resize(std::size_t(w) * std::size_t(h) * 4);
  // Rows are packed without the stride's padding: at w = 3 and stride 16, row 2 is read from byte
  // 32 and written at byte 24.
  for (int y = 0; y < h; ++y)
    std::copy_n(px + std::size_t(y) * std::size_t(stride), std::size_t(w) * 4,
                m.bitmap.begin() + std::ptrdiff_t(std::size_t(y) * std::size_t(w) * 4));
}

const char* CompositionCanvas::backend_name() const {
  if (impl_->backend) return impl_->backend->name();
  return impl_->presenter ? "raster" : "bitmap";
}

bool CompositionCanvas::uses_bitmap_fallback() const { return !impl_->presenter && !impl_->backend; }

const std::vector<std::uint8_t>& CompositionCanvas::bitmap_pixels(int* width, int* height) const {
  if (width) *width = impl_->bitmap_width;
  if (height) *height = impl_->bitmap_height;
  return impl_->bitmap;
}

bool CompositionCanvas::write_shot_png(const std::string& path, std::string* error, const int* area) {
  Impl& m = *impl_;
  // After a GPU frame, m.cpu may still hold an older picture, so its mere existence is not enough.
  if (!m.cpu || m.frame_on_gpu) {
    veloui::canvas_log("VELO_CANVAS_SHOT: no CPU surface (accelerated path) - use VELO_CANVAS=raster");
    if (error) *error = "no CPU frame to write";
    return false;
  }
  std::string png;
  if (area) {
    // Clipping example: area (-10, 5, 50, 700) on a 40 x 600 frame becomes (0, 5, 40, 600), a 40 x
    // 595 picture.
    const int x0 = std::max(area[0], 0), y0 = std::max(area[1], 0);
    const int x1 = std::min(area[2], m.cpu->width()), y1 = std::min(area[3], m.cpu->height());
    if (x1 <= x0 || y1 <= y0) {
      if (error) *error = "the area lies outside the frame";
      return false;
    }
    const int stride = m.cpu->stride();
    // Points at the area's first pixel, 4 bytes each; the full frame stride is still passed, so
    // the encoder steps over the rest of each row.
    const std::uint8_t* first = m.cpu->pixels() + std::size_t(y0) * std::size_t(stride) + std::size_t(x0) * 4;
    if (!gfx::encode_png(first, x1 - x0, y1 - y0, stride, &png, error) || png.empty()) return false;
  } else if (!gfx::encode_png(*m.cpu, &png, error) || png.empty()) {
    return false;
  }
  return velo::write_file_atomically(path, png, error);
}

}  // namespace velowinui
