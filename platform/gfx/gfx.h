// The drawing layer in one include: geometry, paint and shaders, images, typefaces and glyph
// runs, the canvas and its devices, pictures, raster surfaces, PDF output and the trace and
// bounds devices. Knows nothing of PDF objects or the scene; callers convert their own types.
#pragma once

#include "platform/gfx/canvas.h"
#include "platform/gfx/device.h"
#include "platform/gfx/geometry.h"
#include "platform/gfx/image.h"
#include "platform/gfx/limits.h"
#include "platform/gfx/paint.h"
#include "platform/gfx/pdf_document.h"
#include "platform/gfx/picture.h"
#include "platform/gfx/surface.h"
#include "platform/gfx/trace.h"
#include "platform/gfx/typeface.h"
