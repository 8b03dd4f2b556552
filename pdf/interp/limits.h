// Budgets of the content-stream interpreter. Page content, functions and colour spaces come
// from untrusted files; each bound below keeps one hostile construct from hanging or
// exhausting the process. A render that hits a page-level budget stops drawing at that
// operator and counts it in RenderInfo.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pdfi::limits {

// Nested q: real content nests a few dozen levels; each level copies a graphics state and
// holds a canvas save, so "q q q ..." would otherwise grow without bound.
inline constexpr std::size_t kMaxGStateDepth = 4096;

// Operators executed by one render, forms and patterns included: twice the parser's cap for
// one content stream, so the densest real page draws whole while a form invoked thousands of
// times cannot multiply the work.
inline constexpr std::int64_t kMaxOpsPerRender = std::int64_t{16} << 20;

// Functions written inside other objects kept read for one render: a page of shaded clips
// uses a few; the bound keeps a hostile page from holding every one it names.
inline constexpr std::size_t kMaxDirectFunctions = 4096;

// Calculator steps (tokens executed) of one evaluation of a type 4 function. Real programs
// run a few hundred; nested if-procedures can otherwise loop through exponential work.
inline constexpr std::uint64_t kMaxCalcSteps = 100000;

// Calculator stack entries before an operator is refused, and nesting of procedure bodies.
inline constexpr std::size_t kPsMaxStack = 5000;
inline constexpr int kPsMaxDepth = 100;
// Initial stack capacity: ordinary programs run without reallocation.
inline constexpr std::size_t kPsInitialStack = 64;
// Program text accepted; real calculator functions are a few hundred bytes.
inline constexpr std::size_t kPsMaxProgramBytes = std::size_t{1} << 20;

// Colour spaces nested deeper (Indexed over Separation over ...) give the neutral grey.
inline constexpr int kMaxColorDepth = 8;
// Stitching functions nested deeper are invalid.
inline constexpr int kMaxFunctionDepth = 8;
// Sub-functions of one stitching function, and members of one function array.
inline constexpr std::size_t kMaxSubFunctions = 1024;
// Entries of one sampled-function table (Size product x outputs): 16 M samples are 64 MiB.
inline constexpr std::uint64_t kMaxFnSamples = std::uint64_t{1} << 24;
// Decoded bytes of a function, lookup or profile stream.
inline constexpr std::size_t kMaxStreamBytes = std::size_t{64} << 20;
// Components of one colour operator; real DeviceN spaces name a handful of inks.
inline constexpr std::size_t kMaxColorComponents = 64;
// Operators parsed at a time where content is parsed while it runs (long forms, pages drawn once).
inline constexpr std::size_t kStreamedRunOps = 4096;

}  // namespace pdfi::limits
