// Every file of the corpus that opens, unencrypted and with a page, gets page 1 rotated and the
// plain save: it succeeds or refuses with a reason, a tier 2 result begins with the file's own
// bytes, and QPDF reads every saved file without rebuilding its cross-reference table (unless
// the file is signed, whose damage the update keeps on purpose). Files run in parallel; the
// pass over the 700 files of qpdf/ and pdfjs/ costs about 3 s of processor time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/corpus.h"
#include "edit/save/save_driver.h"
#include "save_test_util.h"

namespace {

// QPDF takes 13 s to list the one page of this file (65563 objects): it would double the pass.
const char* const kLeftOut[] = {"bug1978317.pdf"};

// Under the sanitizers a quarter of the files keeps the pass affordable.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kStride = 4;
#else
constexpr size_t kStride = 1;
#endif

// QPDF's first warning that it rebuilt the table (or had to) while reading the whole file;
// empty when there is none. Objects in object streams are read with their stream.
std::string reconstruction_warning(const std::string& bytes) {
  QPDF q;
  q.setSuppressWarnings(true);
  try {
    q.processMemoryFile("saved", bytes.data(), bytes.size());
    for (const auto& [og, entry] : q.getXRefTable()) {
      if (entry.getType() == 1) q.getObject(og).getTypeCode();
    }
  } catch (const std::exception& e) {
    return std::string("does not read: ") + e.what();
  }
  for (const QPDFExc& w : q.getWarnings()) {
    const std::string text = w.what();
    if (text.find("file is damaged") != std::string::npos || text.find("reconstruct") != std::string::npos) return text;
  }
  return "";
}

struct Tally {
  std::mutex mu;
  size_t saved = 0, tier[4] = {0, 0, 0, 0}, skipped = 0;
  std::vector<std::string> refusals, failures;
};

void sweep_one(const std::filesystem::path& file, Tally& tally) {
  const std::string name = file.parent_path().filename().string() + "/" + file.filename().string();
  const std::string original = testpdf::read_file(file.string());
  pdfm::Doc doc;
  if (!savetest::open_bytes(doc, original) || doc.model.source_encrypted || doc.model.page_order.empty()) {
    std::lock_guard<std::mutex> lock(tally.mu);
    ++tally.skipped;
    return;
  }
  savetest::rotate(doc, doc.model.page_order[0], 90);
  pdfm::SaveResult r;
  try {
    r = pdfm::save(doc, pdfm::SaveMode::save);
  } catch (const std::exception& e) {
    std::lock_guard<std::mutex> lock(tally.mu);
    tally.failures.push_back(name + ": threw " + e.what());
    return;
  }
  std::string failure;
  if (!r.ok) {
    std::lock_guard<std::mutex> lock(tally.mu);
    tally.refusals.push_back(name + ": " + r.message);
    if (!r.bytes.empty()) tally.failures.push_back(name + ": a refusal with bytes");
    return;
  }
  if (r.stats.tier == 2 && r.bytes.compare(0, original.size(), original) != 0) {
    failure = "tier 2 does not begin with the file";
  } else if (const std::string w = reconstruction_warning(r.bytes); !w.empty() && pdfm::count_signed_fields(doc) == 0) {
    failure = "tier " + std::to_string(r.stats.tier) + " reads only after repair: " + w;
  }
  std::lock_guard<std::mutex> lock(tally.mu);
  ++tally.saved;
  ++tally.tier[std::clamp(r.stats.tier, 0, 3)];
  if (!failure.empty()) tally.failures.push_back(name + ": " + failure);
}

TEST(SaveCorpus, RotatedFirstPageSavesOrRefusesCleanly) {
  VELO_REQUIRE_CORPUS();
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (const char* sub : {"qpdf", "pdfjs"}) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(VELO_CORPUS_DIR) / sub, ec))
      if (e.path().extension() == ".pdf" && std::find(std::begin(kLeftOut), std::end(kLeftOut), e.path().filename()) ==
                                                  std::end(kLeftOut))
        files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());

  const auto start = std::chrono::steady_clock::now();
  Tally tally;
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t i = next.fetch_add(kStride); i < files.size(); i = next.fetch_add(kStride)) sweep_one(files[i], tally);
  };
  const unsigned n = std::max(2u, std::min(4u, std::thread::hardware_concurrency()));
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < n; ++t) threads.emplace_back(worker);
  for (auto& t : threads) t.join();

  for (const std::string& f : tally.failures) ADD_FAILURE() << f;
  // Refusals are rare and each says why in words a user can act on.
  const size_t tried = tally.saved + tally.refusals.size();
  EXPECT_LT(tally.refusals.size() * 100, tried) << tally.refusals.size() << " refusals of " << tried;
  for (const std::string& r : tally.refusals) {
    EXPECT_EQ(r.find("unexpected failure"), std::string::npos) << r;
    EXPECT_EQ(r.find("did not validate"), std::string::npos) << r;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("save corpus: %zu saved (tier 1 %zu, 2 %zu, 3 %zu), %zu refused, %zu not opened or without a page, "
              "%.1f s\n",
              tally.saved, tally.tier[1], tally.tier[2], tally.tier[3], tally.refusals.size(), tally.skipped, seconds);
  for (const std::string& r : tally.refusals) std::printf("  refused %s\n", r.c_str());
}

}  // namespace
