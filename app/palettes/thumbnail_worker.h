// The page-thumbnail worker (its own library, app/palettes/thumbnails, which tools link without
// the window layer).
#pragma once

#include "app/palettes/thumbnails/thumbnail_worker.h"
