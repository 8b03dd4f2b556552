// A step of a save, timed for the trace (nothing when tracing is off).
#pragma once

#include <cstdint>

#include "foundation/perf_trace.h"

namespace pdfm {

struct SaveStep {
  explicit SaveStep(const char* step_name) : start(velo::perf_begin()), name(step_name) {}
  ~SaveStep() { velo::perf_end(start, name, nullptr); }
  SaveStep(const SaveStep&) = delete;
  SaveStep& operator=(const SaveStep&) = delete;
  std::int64_t start;
  const char* name;
};

}  // namespace pdfm
