// The empty host and the lookup: every kind of answer of the empty host, and the provider's
// fallbacks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/document_host.h"
#include "host/null_document_host.h"

namespace {

using veloui::DocumentHost;
using veloui::NullDocumentHost;

// The expected text is spelled out here and not taken from the host, so a change of wording there
// makes these tests fail.
const std::string kMessage = "This build has no document model yet.";

// One row per answer: slot labels a failure, and empty calls the host and returns true when the
// answer is the expected empty one. Calls that take an output or check several fields fit in as
// longer lambdas.
struct Answer {
  const char* slot;
  std::function<bool(DocumentHost&)> empty;
};

// An empty answer differs by type: an empty list, -1 where an index or id is expected, "[]" or
// "{}" for JSON that callers will parse, and default sizes that can still be calculated with.
TEST(NullHost, AnswersEveryKindOfOperationEmpty) {
  const std::vector<Answer> answers = {
      {"has_document", [](DocumentHost& h) { return !h.has_document(); }},
      {"display_name", [](DocumentHost& h) { return h.display_name().empty(); }},
      {"model_generation", [](DocumentHost& h) { return h.model_generation() == 0; }},
      {"page_layout",
       [](DocumentHost& h) {
         // The size is 612 by 792 points, so layout code never divides by zero, while valid stays
         // false to say that no page stands behind it.
         const auto size = h.page_layout(0);
         return size.width == 612 && size.height == 792 && !size.valid;
       }},
      {"page_image", [](DocumentHost& h) { return h.page_image(0, 1) == nullptr; }},
      {"annotations_json", [](DocumentHost& h) { return h.annotations_json() == "[]"; }},
      {"bookmarks_json", [](DocumentHost& h) { return h.bookmarks_json() == "{}"; }},
      {"signatures_json", [](DocumentHost& h) { return h.signatures_json() == "{}"; }},
      {"page_order_entry", [](DocumentHost& h) { return h.page_order_entry(0) == -1; }},
      {"add_bookmark", [](DocumentHost& h) { return h.add_bookmark("t", -1, -1, {}) == -1; }},
      {"page_at_point", [](DocumentHost& h) { return h.page_at_point(1, 1) == -1; }},
      {"page_links", [](DocumentHost& h) { return h.page_links(0).empty(); }},
      {"render_pages_tiff", [](DocumentHost& h) { return h.render_pages_tiff({0}, 72).empty(); }},
      {"selection_paint",
       [](DocumentHost& h) { return !h.selection_paint().has_fill && h.selection_paint().opacity == 1; }},
      {"inspect_import_source",
       [](DocumentHost& h) { return h.inspect_import_source("x", "name.pdf", "").name == "name.pdf"; }},
      {"mark_area_for_redaction",
       [](DocumentHost& h) {
         const auto mark = h.mark_area_for_redaction(0, 0, 0, 1, 1);
         return !mark.ok && mark.object == -1 && mark.page == -1;
       }},
      {"form_field_named", [](DocumentHost& h) { return h.form_field_named("a").max_length == -1; }},
      {"convert_to_pdf",
       [](DocumentHost& h) {
         const auto r = h.convert_to_pdf("x", "png");
         return !r.ok && r.resolution_x == 72 && r.resolution_y == 72 && r.error == kMessage;
       }},
      {"import_docx",
       [](DocumentHost& h) {
         const auto r = h.import_docx("x");
         return r.page_width == 612 && r.page_height == 792 && r.error == kMessage;
       }},
      {"assemble_with", [](DocumentHost& h) { return h.assemble_with({}).message == kMessage; }},
      {"export_to",
       [](DocumentHost& h) {
         DocumentHost::AssembleOutcome out;
         // The marker shows that a refused export clears the bytes of an outcome that was used
         // before and does not merely set the message.
         out.bytes = "stale";
         return !h.export_to("/nonexistent/x.pdf", {}, &out) && out.bytes.empty() && out.message == kMessage;
       }},
      {"save",
       [](DocumentHost& h) {
         const auto s = h.save();
         // Saving is refused through kind 2 with no message, unlike the conversions and exports in
         // this table, which explain themselves.
         return !s.ok && s.kind == 2 && s.message.empty();
       }},
      {"replace_selected_text",
       [](DocumentHost& h) {
         std::string err;
         return h.replace_selected_text(0, 0, 1, "x", &err) == -1 && err == kMessage;
       }},
      {"psd_to_png",
       [](DocumentHost& h) {
         std::string err;
         return h.psd_to_png("x", &err).empty() && err == kMessage;
       }},
      {"export_measure_status", [](DocumentHost& h) { return h.export_measure_status() == 0; }},
  };
  // instance() hands out one shared host. It is bound by reference, so the lookup test can compare
  // its address.
  auto& host = NullDocumentHost::instance();
  for (const auto& answer : answers) EXPECT_TRUE(answer.empty(host)) << answer.slot;
}

// A caller may pass null for the error text, and a refused asynchronous call must neither run its
// callbacks nor keep them.
TEST(NullHost, RefusalsWriteTheMessageOnlyWhenAskedAndNeverCallBack) {
  auto& host = NullDocumentHost::instance();
  std::string err;
  EXPECT_FALSE(host.open_file("/etc/hostname", &err));
  EXPECT_EQ(err, kMessage);
  EXPECT_FALSE(host.open_file("/etc/hostname", nullptr));
  bool called = false;
  // The callbacks hold copies of this pointer. Once the temporary functions are gone the count is
  // back to 1; a host that had stored a callback would keep it at 2 or more, even without calling
  // it.
  auto flag = std::make_shared<int>(0);
  EXPECT_FALSE(host.annotations_json_async([&called, flag](const std::string&, std::uint64_t) { called = true; }));
  EXPECT_FALSE(host.export_docx(
      "/tmp/x.docx", 0, 0, true, [&called](int, int) { called = true; },
      [&called, flag](const DocumentHost::DocxResult&) { called = true; }));
  EXPECT_FALSE(called);
  EXPECT_EQ(flag.use_count(), 1) << "the callbacks are released";
  // save_as_with answers as save_as with the same path.
  const auto a = host.save_as("/tmp/x.pdf");
  const auto b = host.save_as_with("/tmp/x.pdf", {});
  EXPECT_EQ(a.ok, b.ok);
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.message, b.message);
}

// The provider is shared by the whole process. The first check relies on none being set yet, and
// the last step removes the test's own so that later tests find the same state.
TEST(HostLookup, FallsBackToTheEmptyHost) {
  EXPECT_EQ(veloui::document_host(), &NullDocumentHost::instance());
  EXPECT_FALSE(veloui::document_host()->has_document());
  // A provider that returns null counts as no provider, so callers of document_host() can use the
  // result without checking it.
  veloui::set_document_host_provider([] { return static_cast<DocumentHost*>(nullptr); });
  EXPECT_EQ(veloui::document_host(), &NullDocumentHost::instance());
  // The null provider is still in place here, so the image lookup has to cope with it as well and
  // answer with no image.
  EXPECT_EQ(veloui::canvas_page_image(0, 1.0f), nullptr);
  // Marked adds nothing to the empty host; it is there to have a different address. The object is
  // static, so the lambda can use it without a capture and it remains alive for as long as the
  // provider is set.
  struct Marked : NullDocumentHost {};
  static Marked marked;
  veloui::set_document_host_provider([] { return static_cast<DocumentHost*>(&marked); });
  EXPECT_EQ(veloui::document_host(), &marked);
  // An empty function removes the provider, and the lookup must test for that before calling it.
  veloui::set_document_host_provider({});
  EXPECT_EQ(veloui::document_host(), &NullDocumentHost::instance());
}

}  // namespace
