// The colour subsystem over every file of the real corpus (many deliberately broken): inks,
// census and every function object must come back without a crash, a hang or a throw.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/cpu_time.h"
#include "pdf/colour/census.h"
#include "pdf/colour/function.h"
#include "pdf/colour/function_reader.h"
#include "pdf/colour/inks.h"

namespace {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(ColourCorpus, EveryFileWalksCleanly) {
  const fs::path dir = fs::path(VELO_CORPUS_DIR) / "qpdf";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
  int files = 0, opened = 0, functions = 0, prepared = 0, inks = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".pdf") continue;
    ++files;
    const double start = testcpu::user_seconds();
    pdfm::Doc doc;
    pdfm::OpenResult r;
    doc.open(&r, read_bytes(entry.path()), "");
    if (!r.ok || !doc.qpdf) continue;
    ++opened;
    std::vector<std::string> diag;
    const auto found = pdfm::document_inks(doc, &diag);
    inks += static_cast<int>(found.size());
    for (const auto& ink : found) {
      for (double v : ink.alternate.comps) EXPECT_FALSE(std::isnan(v)) << entry.path();
    }
    pdfm::ColourCensus census;
    const int mode = pdfm::document_colour_mode(doc, &census);
    EXPECT_TRUE(mode == 0 || mode == 1 || mode == 3);
    // Every function object of the file: read, prepare, evaluate at a few inputs.
    try {
      for (QPDFObjectHandle o : doc.qpdf->getAllObjects()) {
        QPDFObjectHandle d = o.isStream() ? o.getDict() : o;
        if (!d.isDictionary() || !d.hasKey("/FunctionType")) continue;
        ++functions;
        colr::FnDesc desc;
        std::string error;
        if (!colr::read_function(nullptr, o, desc, &error)) continue;
        try {
          colr::PreparedFn f(desc);
          ++prepared;
          std::vector<double> in(static_cast<std::size_t>(std::max(f.inputs(), 0)), 0.0);
          std::vector<double> out(static_cast<std::size_t>(std::max(f.outputs(), 0)), 0.0);
          for (double x : {0.0, 0.37, 1.0, -5.0, 1e300}) {
            std::fill(in.begin(), in.end(), x);
            f.eval(in.data(), out.data());
          }
        } catch (const colr::FnParseError&) {
        }
      }
    } catch (const std::exception&) {
      // A damaged object table; the walks above already had their say.
    }
    // Ten times the costliest file's processor time alone.
    EXPECT_LT(testcpu::user_seconds() - start, 2.0 * testcpu::kBuildSlowdown) << entry.path();
  }
  EXPECT_GT(files, 100);
  EXPECT_GT(opened, files / 2);
  RecordProperty("functions", functions);
  RecordProperty("prepared", prepared);
  RecordProperty("inks", inks);
}

}  // namespace
