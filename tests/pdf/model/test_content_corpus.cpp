// Every page of every corpus file that opens: the parsed operator list reproduces the page's
// joined content byte for byte, however damaged the content is, and its segments cover it.
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <filesystem>
#include <string>
#include <vector>

#include "common/corpus.h"
#include "common/qpdf_pages.h"
#include "pdf/model/content.h"
#include "pdf/model/content_rejoin.h"
#include "pdf/model/doc.h"
#include "pdf/model/segment_context.h"
#include "pdf/model/segment.h"

namespace {

namespace fs = std::filesystem;

// Joins a page's content streams the way the page model does: one line feed between parts.
bool page_content(QPDFObjectHandle page, std::string* joined) {
  QPDFObjectHandle contents = page.getKey("/Contents");
  std::vector<QPDFObjectHandle> streams;
  if (contents.isStream()) {
    streams.push_back(contents);
  } else if (contents.isArray()) {
    for (int i = 0; i < contents.getArrayNItems(); ++i) {
      QPDFObjectHandle s = contents.getArrayItem(i);
      if (s.isStream()) streams.push_back(s);
    }
  }
  for (auto& s : streams) {
    std::string data;
    try {
      auto buf = s.getStreamData(qpdf_dl_generalized);
      data.assign(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
    } catch (const std::exception&) {
      continue;  // undecodable part: the page model salvages it, not this walk
    }
    if (!joined->empty()) joined->push_back('\n');
    joined->append(data);
  }
  return true;
}

TEST(ContentCorpus, EveryPageRoundTrips) {
  const auto files = testcorpus::pdf_files();
  if (files.empty()) GTEST_SKIP() << "corpus not found at " << VELO_CORPUS_DIR;
  size_t pages = 0, opened = 0, ops = 0, with_problems = 0;
  for (const auto& path : files) {
    QPDF q;
    std::vector<QPDFPageObjectHelper> all;
    if (!testcorpus::open_pages(path, q, &all)) continue;
    ++opened;
    for (auto& page : all) {
      std::string joined;
      try {
        page_content(page.getObjectHandle(), &joined);
      } catch (const std::exception&) {
        continue;
      }
      pdfc::ContentList list = pdfc::parse_content(joined.data(), joined.size());
      ASSERT_EQ(pdfc::concat_streams(list), joined) << path << " page " << pages;
      // Segments cover every operator once, in order.
      pdfc::SegmentContext ctx;
      ctx.key = "p0";
      const pdfc::Segmentation seg = pdfc::segment(list, ctx);
      int32_t next = 0;
      for (const auto& g : seg.segments) {
        ASSERT_EQ(g.first_op, next) << path;
        ASSERT_GT(g.end_op, g.first_op) << path;
        next = g.end_op;
      }
      ASSERT_EQ(next, static_cast<int32_t>(list.ops.size())) << path;
      ++pages;
      ops += list.ops.size();
      if (list.problems) ++with_problems;
    }
  }
  EXPECT_GT(opened, 100u);
  EXPECT_GT(pages, 300u);
  EXPECT_GT(ops, 1000u);
  RecordProperty("pages", static_cast<int>(pages));
  std::printf("corpus: %zu files opened, %zu pages, %zu operators, %zu pages with problems\n", opened, pages,
              ops, with_problems);
}

// Passwords carried in corpus file names ("U=view", "O=master").
std::vector<std::string> passwords_for(const std::string& name) {
  std::vector<std::string> out = {""};
  for (const char* tag : {"U=", "O="}) {
    size_t at = name.find(tag);
    if (at == std::string::npos) continue;
    at += 2;
    size_t end = name.find_first_of(",.", at);
    out.push_back(name.substr(at, end == std::string::npos ? std::string::npos : end - at));
  }
  return out;
}

// The same walk through the document model: opening with repair, page records (recovered trees
// included), parse_page with salvage of damaged streams, and the editing segmentation context.
TEST(ContentCorpus, EveryPageRecordThroughTheDocumentModel) {
  const auto files = testcorpus::pdf_files();
  if (files.empty()) GTEST_SKIP() << "corpus not found at " << VELO_CORPUS_DIR;
  size_t opened = 0, pages = 0, fallback_pages = 0;
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string bytes = ss.str();
    pdfm::Doc doc;
    pdfm::OpenResult res;
    for (const auto& pw : passwords_for(path.filename().string())) {
      doc.open(&res, bytes, pw);
      if (res.ok) break;
    }
    if (!res.ok) continue;
    ++opened;
    for (size_t i = 0; i < doc.model.pages.size(); ++i) {
      std::string error;
      if (!doc.parse_page(static_cast<int>(i), &error)) continue;
      const pdfc::ContentList& list = doc.page(static_cast<int>(i)).content;
      std::string joined;
      ASSERT_TRUE(pdfm::rejoin_content_parts(doc, list, &joined)) << path << " page " << i;
      ASSERT_EQ(pdfc::concat_streams(list), joined) << path << " page " << i;
      const pdfc::Segmentation seg = pdfc::segment(list, pdfw::make_segment_context(doc, static_cast<int>(i)));
      ASSERT_EQ(seg.op_count, static_cast<int64_t>(list.ops.size()));
      if (list.fallback_parts) ++fallback_pages;
      ++pages;
    }
  }
  EXPECT_GT(opened, 250u);
  EXPECT_GT(pages, 1500u);
  std::printf("document model: %zu files opened, %zu pages parsed, %zu with salvaged parts\n", opened, pages,
              fallback_pages);
}

}  // namespace
