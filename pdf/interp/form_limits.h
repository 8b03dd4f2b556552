// Budgets of forms, transparency groups and soft masks. Forms come from untrusted files: one
// form may invoke others thousands of times, and every group or mask layer holds a canvas-sized
// buffer, so both the work and the memory of nesting are bounded.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pdfi::form_limits {

// Forms nested inside one another; real documents nest a handful (page, stamp, appearance).
inline constexpr int kMaxFormDepth = 13;

// Form invocations by one render, nested ones included: a form that invokes another ten times
// at each of ten levels would otherwise run ten billion times.
inline constexpr std::int64_t kMaxFormRuns = 50000;

// Soft masks whose content holds soft masks: each level records a picture and a layer.
inline constexpr int kMaxMaskNesting = 6;

// Device pixels of group and mask layers open at once (4 bytes each): 96 M pixels are 384 MiB.
inline constexpr std::int64_t kMaxLayerPixels = std::int64_t{96} << 20;

// Forms with more content than this are parsed and run a stretch of operators at a time, not
// held parsed for the page: a parsed operator takes many times its text (a chart of a few
// hundred kilobytes would hold tens of megabytes).
inline constexpr std::size_t kStreamedFormBytes = std::size_t{256} << 10;

}  // namespace pdfi::form_limits
