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

namespace pdfp {

using PagePictureSource = std::function<gfx::ImagePtr(int32_t page, double scale)>;
using PageRenderer = std::function<gfx::ImagePtr(const std::string& key, double scale)>;

int32_t register_page_picture_source(PagePictureSource fn);
int32_t register_page_renderer(PageRenderer fn);
void release_page_picture_source(int32_t id);
void release_page_renderer(int32_t id);

bool is_page_link(std::string_view link);
bool is_object_link(std::string_view link);

gfx::ImagePtr resolve_page_link(std::string_view link, double scale);
gfx::ImagePtr resolve_object_link(std::string_view link, double scale);

}  // namespace pdfp
