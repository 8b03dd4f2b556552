// Export: compressed copies, measurements on workers, page renders, pages as PDF and the Word
// export's results after the document is gone.
#include <filesystem>

#include "common/unwritable.h"
#include "convert/page_images.h"
#include "host_fixture.h"

namespace {

using hosttest::HostTest;
using veloui::DocumentHost;
using veloui::VeloDocumentHost;

TEST_F(HostTest, MeasuredBytesAreWhatIsWritten) {
  VeloDocumentHost host;
  std::string err;
  ASSERT_TRUE(host.open_file(file("three.pdf", hosttest::numbered_pages(3)), &err)) << err;
  const auto size = host.export_measure_status();
  // Asked twice without an edit between, the host must give the same size.
  EXPECT_GT(size, 0);
  EXPECT_EQ(host.export_measure_status(), size);

  std::vector<DocumentHost::ExportMeasurement> delivered;
  DocumentHost::ExportSettings settings;
  settings.preset = 3;
  // All twenty requests are accepted, but none is waited for, so each one supersedes the one
  // before. The callbacks capture the vector by reference, so it has to outlive every pending
  // measurement.
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(host.export_measure(
        settings, 1, [&delivered](const DocumentHost::ExportMeasurement& m) { delivered.push_back(m); }));
  }
  hosttest::settle(host);
  // An ASSERT, because the next line indexes the vector and would read past its end if nothing had
  // been delivered.
  ASSERT_EQ(delivered.size(), 1u) << "only the newest measurement delivers";
  const auto& m = delivered[0];
  EXPECT_TRUE(m.ok) << m.error;
  EXPECT_EQ(m.page, 1);
  EXPECT_FALSE(m.bytes.empty());
  // Searching backwards from position 0 can only match at the start, so this is a prefix test: the
  // report opens with the preset that was asked for.
  EXPECT_EQ(m.report.rfind("tier=3", 0), 0u) << m.report;
  EXPECT_FALSE(m.before_png.empty());
  EXPECT_FALSE(m.after_png.empty());
  EXPECT_TRUE(m.compared) << m.note;
  EXPECT_LT(m.mean_difference, 8.0);
  const std::string target = dir + "/small.pdf";
  // The measured bytes are written as they are, so the file read back must equal them exactly.
  ASSERT_TRUE(host.write_measured(target, m.bytes, &err)) << err;
  EXPECT_EQ(hosttest::read_bytes(target), m.bytes);
  // Empty bytes are refused before the target is touched, so no empty file is left behind.
  EXPECT_FALSE(host.write_measured(dir + "/none.pdf", "", &err));
  EXPECT_EQ(err, "The document assembled to zero bytes, so nothing was written.");
  EXPECT_FALSE(std::filesystem::exists(dir + "/none.pdf"));

  // The vector still holds the one result from above. After the cancel and the settle its size
  // must remain 1; a late callback would make it 2.
  ASSERT_TRUE(host.export_measure(settings, 0,
                                  [&delivered](const DocumentHost::ExportMeasurement& m) { delivered.push_back(m); }));
  host.cancel_export_measure();
  hosttest::settle(host);
  EXPECT_EQ(delivered.size(), 1u) << "a cancelled measurement never calls back";
}

TEST_F(HostTest, ExportToWritesACompressedCopy) {
  VeloDocumentHost host;
  DocumentHost::AssembleOutcome out;
  // With no document open, the call returns false and still fills in the message for the caller to
  // show.
  EXPECT_FALSE(host.export_to(dir + "/x.pdf", {}, &out));
  EXPECT_EQ(out.message, "No document is open.");
  std::string err;
  const std::string source = file("doc.pdf", hosttest::numbered_pages(2));
  ASSERT_TRUE(host.open_file(source, &err)) << err;
  DocumentHost::ExportSettings settings;
  settings.preset = 1;
  ASSERT_TRUE(host.export_to(dir + "/copy.pdf", settings, &out)) << out.message;
  EXPECT_EQ(out.settings_text, "s=recompress;o=generate;img=true;dpi=300.0;q=0.9");
  EXPECT_EQ(hosttest::read_bytes(dir + "/copy.pdf"), out.bytes);
  // The export leaves the document's own state alone: it is not marked as modified, and its path
  // stays that of the source and does not become that of the copy.
  EXPECT_FALSE(host.is_modified()) << "exporting is not saving";
  EXPECT_EQ(host.document_path(), source);
  if (testshell::tool_exists("qpdf")) {
    int status = 0;
    testshell::capture("qpdf --check '" + dir + "/copy.pdf' 2>&1", &status);
    EXPECT_EQ(status, 0);
  }
}

// Export with Compression and Export PDF over a file the user may not write refuse as Save does,
// with the same sentence, and leave it as it was.
TEST_F(HostTest, ExportsRefuseWhatTheUserMayNotWrite) {
  VeloDocumentHost host;
  std::string err;
  ASSERT_TRUE(host.open_file(file("doc.pdf", hosttest::numbered_pages(2)), &err)) << err;
  // Real bytes are assembled up front because write_measured refuses empty ones with a different
  // sentence, which would hide the refusal tested here.
  DocumentHost::AssembleOutcome assembled = host.assemble_with({});
  ASSERT_TRUE(assembled.ok) << assembled.message;
  for (const auto& c : testshell::unwritable_cases()) {
    SCOPED_TRACE(c.label);
    // Each kind gets its own directory, since every case uses the same file name, theirs.pdf, and
    // the expected sentence is built from that name.
    const std::string sub = dir + "/" + std::to_string(int(c.kind));
    ASSERT_TRUE(std::filesystem::create_directory(sub));
    const testshell::UnwritableFile target(sub, c.kind, "theirs.pdf", "theirs");
    // An empty path means this kind of file could not be set up on this machine. The loop moves on
    // to the next one, where GTEST_SKIP would leave the whole test.
    if (target.path.empty()) {
      std::printf("%s cannot be made here: skipped\n", c.label);
      continue;
    }
    const std::string sentence = testshell::unwritable_sentence(c.kind, "theirs.pdf");
    DocumentHost::AssembleOutcome out;
    EXPECT_FALSE(host.export_to(target.path, {}, &out));
    EXPECT_EQ(out.message, sentence);
    EXPECT_FALSE(host.write_measured(target.path, assembled.bytes, &err));
    EXPECT_EQ(err, sentence);
    EXPECT_FALSE(host.save_as(target.path).ok);
    // Checked after all three ways of writing have been tried, so it covers export_to,
    // write_measured and save_as together.
    EXPECT_TRUE(target.unchanged("theirs"));
  }
}

TEST_F(HostTest, PageRendersAndPagesAsPdf) {
  VeloDocumentHost host;
  std::string err;
  ASSERT_TRUE(host.open_file(file("three.pdf", hosttest::numbered_pages(3)), &err)) << err;
  const std::string png = host.render_page_png(0, 72);
  ASSERT_GT(png.size(), 8u);
  // The comparison starts at 1 because the first byte of a PNG signature is 0x89, not a letter.
  EXPECT_EQ(png.compare(1, 3, "PNG"), 0);
  const std::string jpeg = host.render_page_jpeg(0, 72, 0.8);
  ASSERT_GT(jpeg.size(), 3u);
  // Where char is signed, the byte 0xFF reads as -1 and would not equal 255, hence the cast.
  EXPECT_EQ(static_cast<unsigned char>(jpeg[0]), 0xFF);
  // The file has pages 0 to 2, so index 7 is out of range and gives an empty string.
  EXPECT_EQ(host.render_page_jpeg(7, 72, 0.8), "");
  EXPECT_TRUE(host.render_pages_tiff({0, 1, 7}, 72).empty()) << "one failed page empties the answer";
  // Results follow the order asked for, not page order: tiffs[0] is page 2 and tiffs[1] is page 0,
  // which is why the comparison below renders page 0. The resolution of 50 has to match there too.
  const auto tiffs = host.render_pages_tiff({2, 0}, 50);
  ASSERT_EQ(tiffs.size(), 2u);
  // Drawn straight from the page's pixels, the pictures are byte for byte those made through a PNG.
  EXPECT_EQ(tiffs[1], velo::png_to_tiff(host.render_page_png(0, 50), 50));
  EXPECT_EQ(jpeg, velo::flatten_png_to_jpeg(png, 0.8, 72));
  if (testshell::tool_exists("tiffinfo")) {
    const std::string tif = file("p.tif", tiffs[0]);
    int status = 0;
    const std::string info = testshell::capture("tiffinfo '" + tif + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << info;
  }
  std::string bytes;
  // The pages are asked for in reverse, so the text "Page 3" has to come before "Page 1" in the
  // new file.
  ASSERT_TRUE(host.pages_as_pdf({2, 0}, 0, &bytes, &err)) << err;
  VeloDocumentHost reader;
  ASSERT_TRUE(reader.adopt_pdf_bytes(bytes, "pages", &err)) << err;
  EXPECT_EQ(reader.document_for_tools()->pageCount(), 2u);
  if (testshell::tool_exists("pdftotext")) {
    const std::string pdf = file("pages.pdf", bytes);
    const std::string text = testshell::capture("pdftotext '" + pdf + "' - 2>/dev/null");
    EXPECT_LT(text.find("Page 3"), text.find("Page 1")) << text;
  }
}

TEST_F(HostTest, WordExportsDeliverOnceEachAndNothingAfterClose) {
  VeloDocumentHost host;
  std::string err;
  ASSERT_TRUE(host.open_file(file("two.pdf", hosttest::numbered_pages(2)), &err)) << err;
  std::vector<DocumentHost::DocxResult> results;
  // Unlike measurements, Word exports do not supersede one another: twenty requests must give
  // twenty results. Each writes to its own file, out0.docx to out19.docx.
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(host.export_docx(dir + "/out" + std::to_string(i) + ".docx", 0, 0, true, nullptr,
                                 [&results](const DocumentHost::DocxResult& r) { results.push_back(r); }));
  }
  hosttest::settle(host);
  // Results arrive through the main thread's queue, so joining the workers is not enough. The loop
  // ends only when no worker is left and a drain has found nothing to run.
  while (host.document_for_tools()->workerCount() > 0 || veloui::main_thread_queue().drain() > 0) {
    host.document_for_tools()->joinWorkers();
  }
  ASSERT_EQ(results.size(), 20u);
  EXPECT_TRUE(results[0].ok) << results[0].error;
  EXPECT_EQ(results[0].pages, 2);

  // Started, then the document closed before its result could be delivered.
  results.clear();
  ASSERT_TRUE(host.export_docx(dir + "/late.docx", 1, 1, false, nullptr,
                               [&results](const DocumentHost::DocxResult& r) { results.push_back(r); }));
  // Closing comes before any drain of the queue, so the export's result cannot have been delivered
  // yet.
  host.close_document();
  // Another document is opened so that a late result would have a live host to arrive in. The
  // queue is then drained explicitly, which would run any callback still waiting; none may reach
  // the vector.
  ASSERT_TRUE(host.open_file(file("next.pdf", hosttest::numbered_pages(1)), &err)) << err;
  hosttest::settle(host);
  veloui::main_thread_queue().drain();
  EXPECT_TRUE(results.empty());
}

}  // namespace
