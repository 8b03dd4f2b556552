/*
 * Renders an SVG file through librsvg, loaded at run time, into pixels that can be compared byte
 * for byte with a decoded rsvg-convert PNG. A table of function pointers is filled once, on first
 * use, and its flag decides whether anything can be drawn. Rendering goes into a cairo surface,
 * whose rows then take the same detour through straight alpha that a PNG would. The last function
 * runs the real program and checks its picture against one drawn here.
 */
#include "rsvg_referee.h"

#include <cairo.h>
#include <dlfcn.h>

#include <cmath>
#include <cstring>

#include "process_run.h"

namespace scenetest {

namespace {

// The few entry points used, declared as librsvg 2.54 and GLib define them.
struct RsvgRectangle {
  // The library reads this struct through a pointer, so the order and type of the fields must
  // match its binary layout.
  double x, y, width, height;
};
struct Rsvg {
  void* (*new_from_file)(const char*, void**) = nullptr;
  void (*set_dpi_x_y)(void*, double, double) = nullptr;
  int (*intrinsic_size_in_pixels)(void*, double*, double*) = nullptr;
  int (*render_document)(void*, cairo_t*, const RsvgRectangle*, void**) = nullptr;
  void (*object_unref)(void*) = nullptr;
  void (*error_free)(void*) = nullptr;
  // Set only when all six pointers were found; a failed dlopen leaves it false.
  bool ok = false;
};

const Rsvg& rsvg_library() {
  // Initialised once, even with several threads; the library is never closed, so the pointers stay
  // valid until the process ends.
  static const Rsvg lib = [] {
    Rsvg r;
    void* h = dlopen("librsvg-2.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!h) return r;
    r.new_from_file = reinterpret_cast<decltype(r.new_from_file)>(dlsym(h, "rsvg_handle_new_from_file"));
    r.set_dpi_x_y = reinterpret_cast<decltype(r.set_dpi_x_y)>(dlsym(h, "rsvg_handle_set_dpi_x_y"));
    r.intrinsic_size_in_pixels =
        reinterpret_cast<decltype(r.intrinsic_size_in_pixels)>(dlsym(h, "rsvg_handle_get_intrinsic_size_in_pixels"));
    r.render_document = reinterpret_cast<decltype(r.render_document)>(dlsym(h, "rsvg_handle_render_document"));
    // dlsym on a handle also searches that library's dependencies, which is how GLib's functions
    // are found through librsvg.
    r.object_unref = reinterpret_cast<decltype(r.object_unref)>(dlsym(h, "g_object_unref"));
    r.error_free = reinterpret_cast<decltype(r.error_free)>(dlsym(h, "g_error_free"));
    r.ok = r.new_from_file && r.set_dpi_x_y && r.intrinsic_size_in_pixels && r.render_document && r.object_unref &&
           r.error_free;
    return r;
  }();
  return lib;
}

// cairo's PNG writer divides by alpha, rounding to nearest; the decoder multiplies back.
void through_png(const uint8_t* argb_row, int width, uint8_t* rgba_row) {
  for (int x = 0; x < width; ++x) {
    uint32_t v;
    // ARGB32 is a native-endian word, so alpha is the top byte of the value whatever the machine's
    // byte order.
    std::memcpy(&v, argb_row + x * 4, 4);
    const uint32_t a = v >> 24;
    uint8_t* o = rgba_row + x * 4;
    if (a == 0) {
      o[0] = o[1] = o[2] = o[3] = 0;
      continue;
    }
    const uint32_t c[3] = {(v >> 16) & 255, (v >> 8) & 255, v & 255};
    // Premultiplied 50 at alpha 100 becomes (50 * 255 + 50) / 100 = 128, and multiplying back
    // gives 50 again. A channel never exceeds its alpha, so the quotient fits a byte.
    for (int k = 0; k < 3; ++k) o[k] = premul(uint8_t((c[k] * 255 + a / 2) / a), uint8_t(a));
    o[3] = uint8_t(a);
  }
}

}  // namespace

bool rsvg_available() { return rsvg_library().ok; }

bool rsvg_render(const std::string& path, int width, Rgba& out) {
  const Rsvg& lib = rsvg_library();
  if (!lib.ok || width <= 0) return false;
  void* error = nullptr;
  void* handle = lib.new_from_file(path.c_str(), &error);
  if (!handle) {
    if (error) lib.error_free(error);
    return false;
  }
  // Set before the size is asked for, because lengths in physical units turn into pixels by this
  // resolution.
  lib.set_dpi_x_y(handle, 96, 96);
  double w = 0, h = 0;
  bool ok = lib.intrinsic_size_in_pixels(handle, &w, &h) && w > 0 && h > 0;
  if (ok) {
    // rsvg-convert -w: the width asked, the height scaled alike, the surface rounded up.
    const double final_h = h * width / w;
    // A 30 x 20 document at width 100 has final_h 66.67 and gets 67 rows; the scale below keeps
    // the unrounded height, so both axes scale by 3.33.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, int(std::ceil(final_h)));
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, width / w, final_h / h);
    const RsvgRectangle viewport{0, 0, w, h};
    ok = lib.render_document(handle, cr, &viewport, &error) && cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    if (error) lib.error_free(error);
    cairo_destroy(cr);
    // Pending drawing must reach the memory before the pixels are read directly.
    cairo_surface_flush(surface);
    if (ok) {
      out.width = cairo_image_surface_get_width(surface);
      out.height = cairo_image_surface_get_height(surface);
      out.px.resize(size_t(out.width) * out.height * 4);
      // This memory belongs to the surface, so the rows are copied out before it is destroyed.
      const uint8_t* data = cairo_image_surface_get_data(surface);
      const int stride = cairo_image_surface_get_stride(surface);
      for (int y = 0; y < out.height; ++y)
        through_png(data + size_t(y) * stride, out.width, out.px.data() + size_t(y) * out.width * 4);
    }
    cairo_surface_destroy(surface);
  }
  lib.object_unref(handle);
  return ok;
}

bool same_as_rsvg_convert(const std::string& path, int width, const Rgba& drawn) {
  const ToolRun r = run({"rsvg-convert", "-w", std::to_string(width), path}, false);
  Rgba program;
  // Sizes are compared as well as bytes, since pictures of different shapes can have equally long
  // buffers.
  return r.exit_code == 0 && decode_image(r.out, program) && program.width == drawn.width &&
         program.height == drawn.height && program.px == drawn.px;
}

}  // namespace scenetest
