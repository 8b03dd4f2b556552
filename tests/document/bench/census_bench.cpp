// The driver of bench/census.sh (not a test): a document's colour model and ink census read once
// from a fresh open, on two workers side by side as the window's host reads them, and how long
// each took to land. Prints one line of JSON; with a second argument, writes the model and the
// census there, so that two builds' answers can be compared.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "document/document.h"

namespace {

double since(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: census_bench FILE.pdf [ANSWERS_OUT]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const auto opening = std::chrono::steady_clock::now();
  velo::Error error;
  std::unique_ptr<velo::Document> doc = velo::Document::initWithBytes(bytes.str(), &error);
  if (!doc) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  const double open_ms = since(opening);
  const std::atomic<bool> stop{false};
  std::string model, inks;
  double model_ms = 0, inks_ms = 0;
  const auto start = std::chrono::steady_clock::now();
  std::thread colour([&] {
    std::int64_t at = -1;
    model = doc->documentColorModelLettingLockersIn(stop, &at).value_or("-");
    model_ms = since(start);
  });
  std::thread census([&] {
    std::int64_t at = -1;
    inks = doc->documentInksJSONLettingLockersIn(stop, &at).value_or("-");
    inks_ms = since(start);
  });
  colour.join();
  census.join();
  const double both_ms = since(start);
  std::printf("{\"open_ms\":%.1f,\"model_ms\":%.1f,\"inks_ms\":%.1f,\"both_ms\":%.1f}\n", open_ms, model_ms, inks_ms,
              both_ms);
  if (argc > 2) {
    std::ofstream out(argv[2], std::ios::binary);
    out << model << "\n" << inks << "\n";
  }
  return 0;
}
