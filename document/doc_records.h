// Records of the facade's saving, redaction, recognition and find operations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pdfm {
struct SaveOptions;
}  // namespace pdfm
namespace pdfa {
struct EditResult;
}  // namespace pdfa

namespace velo {

// Writer settings a caller may ask for; an absent field keeps the writer's default.
struct SaveRequest {
  std::optional<std::string> streams;        // "preserve", "recompress", "uncompress"
  std::optional<std::string> objectStreams;  // "preserve", "disable", "generate"
  std::optional<bool> recompressImages;
  std::optional<double> imageTargetDPI;    // 0 or more
  std::optional<double> imageJPEGQuality;  // 0 to 1
  std::optional<bool> forceRewrite;
};

// What an immediate redaction or the application of marks removed, summed over its pages.
struct RedactionSummary {
  std::int64_t boxes = 0;
  std::int64_t glyphsRemoved = 0;
  std::int64_t textOperatorsRewritten = 0;
  std::int64_t textOperatorsDropped = 0;
  std::int64_t pathsRemoved = 0;
  std::int64_t imagesRemoved = 0;
  std::int64_t inlineImagesRemoved = 0;
  std::int64_t formXObjectsRemoved = 0;
  std::int64_t annotationsRemoved = 0;
  std::int64_t pathsKept = 0;
  std::int64_t annotationsKept = 0;
  std::int64_t shadingsKept = 0;
  std::string summary;
  std::vector<std::string> notes;
};

// A marking: the mark's object number, page position and 1 for an area; -1, -1 and the pages
// marked for a selection.
struct RedactionMarkResult {
  std::int64_t objNum = -1;
  std::int64_t page = -1;
  std::int64_t count = 0;
};

// The outcome of a recognition run.
struct OcrResult {
  bool ok = false;
  std::int64_t pagesWritten = 0;
  std::int64_t linesWritten = 0;
  std::int64_t wordsRecognized = 0;
  std::int64_t linesSkipped = 0;
  std::int64_t pagesWithText = 0;
  std::int64_t wordsOnFirstTextPage = 0;
  std::optional<std::string> note;
  std::optional<std::string> error;  // only when ok is false
};

// One occurrence of a searched text: page index from 0, glyph range, the text as found.
struct TextHit {
  std::int64_t page = 0;
  std::int64_t first_glyph = 0;
  std::int64_t glyph_count = 0;
  std::string text;
};

}  // namespace velo
