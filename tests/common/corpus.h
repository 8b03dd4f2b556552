// The shared corpus of real-world PDF files the corpus tests walk.
#pragma once

#include <algorithm>
#include <string>
#include <filesystem>
#include <system_error>
#include <vector>

namespace testcorpus {

// Every .pdf of the corpus, sorted so runs and messages are in the same order; empty when the
// corpus is not there.
inline std::vector<std::filesystem::path> pdf_files() {
  namespace fs = std::filesystem;
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fs::path(VELO_CORPUS_DIR) / "qpdf", ec))
    if (e.path().extension() == ".pdf") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// The corpus folder `sub` ("qpdf", "pdfjs", "resvg") or the corpus file `sub/name`, as a path.
inline std::string corpus_path(const std::string& sub) { return std::string(VELO_CORPUS_DIR) + "/" + sub; }

}  // namespace testcorpus

// Skips the test, with a one-line reason, when the shared corpus is not beside the tree.
#define VELO_REQUIRE_CORPUS()                                                                     \
  do {                                                                                            \
    if (!std::filesystem::is_directory(VELO_CORPUS_DIR))                                          \
      GTEST_SKIP() << "the shared corpus is not at " << VELO_CORPUS_DIR << " (a clone on its own)"; \
  } while (0)
