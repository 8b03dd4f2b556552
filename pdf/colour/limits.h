// Budgets of the colour subsystem. Every input here may come from a hostile PDF, so each
// loop, nesting and allocation driven by file data has a bound named below.
#pragma once

#include <cstddef>
#include <cstdint>

namespace colr::limits {

// -- Colour spaces
// Sixteen nested levels are more than any real space uses (Indexed over DeviceN over ICC).
inline constexpr int kColorSpaceDepth = 16;

// -- Colour conversion
// Nested specifications (Indexed of Separation of ...) deeper than this fall back to black.
inline constexpr int kSpecDepth = 8;
// Recent plain colours kept by one converter.
inline constexpr std::size_t kMemoEntries = 4096;
// Lattice points per axis of the CMYK and RGB lookup grids.
inline constexpr int kLatticeSteps = 17;
// Components beyond this magnitude carry no meaning and only risk overflow in the formulas.
inline constexpr double kComponentMagnitude = 1e9;

// -- PDF functions
// Inputs above this are refused at evaluation (2^16 interpolation corners at most).
inline constexpr int kFnMaxInputs = 16;
// A running Size product above this is refused: no real sample table is that large.
inline constexpr std::uint64_t kFnSizeProductMax = std::uint64_t{1} << 40;
// Subfunction objects may be shared: reading or preparing one function tree visits at most
// this many function nodes, so shared references cannot multiply the work exponentially.
inline constexpr std::size_t kFnMaxNodes = 4096;
// Sample and program bytes held by one function tree, counted over every copy.
inline constexpr std::size_t kFnMaxPayloadBytes = std::size_t{64} << 20;
// Work units (interpolation corners × outputs, calculator steps) of one evaluation.
inline constexpr std::uint64_t kFnMaxEvalWork = std::uint64_t{1} << 22;
// Nesting of stitching functions accepted by the object reader (the top function is 0).
inline constexpr int kFnReadDepth = 8;

// -- Type 4 calculator
inline constexpr int kPsStackSize = 100;          // operand stack entries, as in PostScript
inline constexpr int kPsBraceNesting = 64;        // procedure nesting while compiling
inline constexpr int kPsRunDepth = 64;            // nested if/ifelse while running
inline constexpr std::uint64_t kPsMaxSteps = 100000;  // instructions of one evaluation
// Program text accepted; real calculator functions are a few hundred bytes.
inline constexpr std::size_t kPsMaxProgramBytes = std::size_t{1} << 20;

// -- ICC profiles
// Profiles larger than this are never read; real output profiles are a few MiB.
inline constexpr std::size_t kIccMaxFileBytes = std::size_t{64} << 20;
// Header bytes read to screen a file in the system colour folders.
inline constexpr std::size_t kIccHeaderBytes = 128;
// Folders below a system colour folder that the search descends into.
inline constexpr int kIccFolderDepth = 4;
// Files examined per colour folder, so a huge folder cannot stall the first conversion.
inline constexpr std::size_t kIccMaxFolderEntries = 4096;

// -- Document inks
// Objects examined by the walk over every object of a file.
inline constexpr std::size_t kInkMaxObjects = 4'000'000;
// Tint transforms evaluated by one walk (one per new ink); a calculator evaluation may take
// 100,000 steps, so thousands of colorants could otherwise stall the walk.
inline constexpr std::size_t kInkMaxTintEvaluations = 1000;

// -- Colour-mode census
// Pages whose content is parsed; later pages count only their resources.
inline constexpr int kCensusContentPages = 32;
// Nesting of form XObjects followed through resources.
inline constexpr int kCensusFormDepth = 8;
// Pages counted as a page read before them (a few microseconds each) between two safe points.
inline constexpr std::size_t kSharedPagesBetweenSafePoints = 256;
// Bytes of the keys of pages' colour spaces one census keeps: past them, a page of a new key is
// read alone (resources written in place at length, each page its own, would keep megabytes).
inline constexpr std::size_t kPageSpacesKeptBytes = std::size_t{8} << 20;
// Decoded bytes of one form XObject, as the budget of a page's content.
inline constexpr std::size_t kCensusFormBytes = std::size_t{256} << 20;
// Decoded form bytes of one census; many small deflate bombs must not add up to minutes.
inline constexpr std::uint64_t kCensusTotalFormBytes = std::uint64_t{512} << 20;

// -- Separation plates
// Pixels of one plate (its drawing surface takes four bytes a pixel); a preview is drawn at
// screen scale, so larger requests are refused rather than allocated.
inline constexpr std::int64_t kPlateMaxPixels = std::int64_t{1} << 26;
// Coverage bytes kept over all plates of one rendering: documents may name thousands of inks.
inline constexpr std::int64_t kPlateMaxTotalBytes = std::int64_t{1} << 30;

}  // namespace colr::limits
