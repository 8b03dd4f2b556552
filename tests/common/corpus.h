// The shared corpus of real-world PDF files the corpus tests walk.
#pragma once

#include <algorithm>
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

}  // namespace testcorpus
