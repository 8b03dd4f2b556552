// The process-wide registries through which the scene's picture links reach PDF content:
// page-picture sources ("pdfpage://<id>/<page>") and page renderers ("pdfobj://<id>/<key>").
// Ids start at 1 and are never reused; 0 is never an id. Callbacks run outside the registry
// locks, so they may take the document mutex or render at length.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/gfx/image.h"
#include "platform/gfx/paint.h"

namespace pdfp {

using PagePictureSource = std::function<gfx::ImagePtr(int32_t page, double scale)>;
using PageRenderer = std::function<gfx::ImagePtr(const std::string& key, double scale)>;

// An object as a recording: `picture`'s units are the page's (x, y) origin of the rectangle it
// covers, scaled by `scale`; empty `picture` when the object is only had as an image.
struct ObjectRecording {
  gfx::PicturePtr picture;
  double x = 0, y = 0, width = 0, height = 0;
  double scale = 0;
};
using PageRecorder = std::function<ObjectRecording(const std::string& key, double scale)>;

int32_t register_page_picture_source(PagePictureSource fn);
// `recorder`, when given, answers resolve_object_recording for the same links.
int32_t register_page_renderer(PageRenderer fn, PageRecorder recorder = nullptr);
void release_page_picture_source(int32_t id);
void release_page_renderer(int32_t id);

bool is_page_link(std::string_view link);
bool is_object_link(std::string_view link);

gfx::ImagePtr resolve_page_link(std::string_view link, double scale);
gfx::ImagePtr resolve_object_link(std::string_view link, double scale);
ObjectRecording resolve_object_recording(std::string_view link, double scale);

}  // namespace pdfp
