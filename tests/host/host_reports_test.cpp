// The host's tags, structure and catalog edits, reports and security settings: the
// no-document answers, the refusal text and the edit counter, and a protected save checked by
// qpdf.
#include <pthread.h>
#include <sched.h>

#include <mutex>
#include <vector>

#include "foundation/main_thread_queue.h"
#include "host_fixture.h"

namespace {

using hosttest::HostTest;
using veloui::VeloDocumentHost;

// One page with a structure tree of one Figure element (object 6).
std::string tagged_pdf(const std::string& catalog_extra) {
  return testpdf::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 5 0 R /MarkInfo << /Marked true >> " + catalog_extra + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << >> >>",
      testpdf::stream_obj("", "0 0 1 rg 100 100 200 200 re f"),
      "<< /Type /StructTreeRoot /K [6 0 R] >>",
      "<< /Type /StructElem /S /Figure /P 5 0 R /Pg 3 0 R >>",
  });
}

class HostReports : public HostTest {
 protected:
  void open(VeloDocumentHost& host, const std::string& bytes) {
    std::string err;
    ASSERT_TRUE(host.open_file(file("doc.pdf", bytes), &err)) << err;
  }
};

TEST(HostReportsNoDocument, EverySlotGivesItsEmptyAnswer) {
  VeloDocumentHost host;
  EXPECT_EQ(host.tags_json(), "{}");
  EXPECT_EQ(host.tags_generation(), 0);
  EXPECT_EQ(host.structure_edit_refusal(), "");
  EXPECT_FALSE(host.set_alt_text("6 0", "A figure"));
  EXPECT_FALSE(host.set_document_language("de"));
  EXPECT_FALSE(host.set_display_title(true));
  EXPECT_EQ(host.document_info_json(), "{}");
  EXPECT_EQ(host.security_json(), "{}");
  EXPECT_FALSE(host.set_security("{\"encrypt\":true}"));
  EXPECT_EQ(host.fonts_json(), "{}");
  EXPECT_EQ(host.forms_json(), "");
}

TEST_F(HostReports, RefusalsAreStoredUntilTheNextSuccessAndOnlySuccessesCount) {
  VeloDocumentHost host;
  open(host, tagged_pdf("/ViewerPreferences << /DisplayDocTitle true >>"));
  const std::int64_t g0 = host.tags_generation();
  EXPECT_EQ(host.structure_edit_refusal(), "");

  EXPECT_FALSE(host.set_display_title(true)) << "already what the document says";
  const std::string refusal = host.structure_edit_refusal();
  EXPECT_FALSE(refusal.empty());
  EXPECT_EQ(refusal.find("pdf: "), std::string::npos) << refusal;
  EXPECT_EQ(host.tags_generation(), g0);

  for (const char* element : {"", "0 0", "abc", "6", "6 0 0", "2147483648 0", "6 65536"}) {
    EXPECT_FALSE(host.set_alt_text(element, "A blue square")) << "'" << element << "'";
    EXPECT_FALSE(host.structure_edit_refusal().empty()) << element;
  }
  EXPECT_EQ(host.tags_generation(), g0);

  ASSERT_TRUE(host.set_alt_text("6 0", "A blue square")) << host.structure_edit_refusal();
  EXPECT_EQ(host.structure_edit_refusal(), "") << "a success clears the refusal";
  EXPECT_EQ(host.tags_generation(), g0 + 1);
  EXPECT_EQ(host.undo_label(), "Set Alternative Text");
  EXPECT_NE(host.tags_json().find("A blue square"), std::string::npos) << host.tags_json();

  EXPECT_TRUE(host.set_display_title(false));
  EXPECT_EQ(host.undo_label(), "Show File Name");
  EXPECT_EQ(host.tags_generation(), g0 + 2);
}

TEST_F(HostReports, LanguageIsSetCheckedAndRemoved) {
  VeloDocumentHost host;
  open(host, tagged_pdf(""));
  for (const char* bad : {"de DE", "de_DE", "d\xC3\xA9", "de;x"}) {
    EXPECT_FALSE(host.set_document_language(bad)) << bad;
  }
  ASSERT_TRUE(host.set_document_language("de-DE")) << host.structure_edit_refusal();
  EXPECT_EQ(host.undo_label(), "Set Document Language");
  EXPECT_NE(host.tags_json().find("\"lang\":\"de-DE\""), std::string::npos) << host.tags_json();
  ASSERT_TRUE(host.set_document_language(""));
  EXPECT_EQ(host.undo_label(), "Remove Document Language");
  EXPECT_EQ(host.tags_json().find("de-DE"), std::string::npos) << host.tags_json();
}

TEST_F(HostReports, ReportsDescribeTheDocument) {
  VeloDocumentHost host;
  open(host, hosttest::numbered_pages(2));
  EXPECT_NE(host.document_info_json().find("\"pageCount\":2"), std::string::npos) << host.document_info_json();
  EXPECT_NE(host.fonts_json().find("Helvetica"), std::string::npos) << host.fonts_json();
  EXPECT_NE(host.security_json().find("\"encrypted\":false"), std::string::npos) << host.security_json();
  EXPECT_EQ(host.forms_json(), "{\"acroForm\":false}");
  EXPECT_NE(host.tags_json().find("\"present\":false"), std::string::npos) << host.tags_json();
}

TEST_F(HostReports, SecuritySettingsReachTheSavedFile) {
  if (!testshell::tool_exists("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  VeloDocumentHost host;
  open(host, hosttest::numbered_pages(1));
  EXPECT_FALSE(host.set_security("not json"));
  ASSERT_TRUE(host.set_security("{\"encrypt\":true,\"userPassword\":\"\",\"ownerPassword\":\"owner-secret\","
                                "\"allowPrint\":true,\"allowCopy\":false,\"allowAssemble\":true,"
                                "\"allowAnnotate\":true,\"allowForms\":true}"));
  const std::string out = dir + "/protected.pdf";
  ASSERT_TRUE(host.save_as(out).ok);
  int status = -1;
  const std::string shown = testshell::capture("qpdf --show-encryption '" + out + "' 2>&1", &status);
  EXPECT_NE(shown.find("extract for any purpose: not allowed"), std::string::npos) << shown;
  EXPECT_NE(shown.find("print high resolution: allowed"), std::string::npos) << shown;
  EXPECT_EQ(std::system(("qpdf --check '" + out + "' >/dev/null 2>&1").c_str()), 0);
}

TEST_F(HostReports, VelotoolPrintsTheRefusalSentenceOfAStructureEdit) {
  const std::string tool = std::string(VELO_BINARY_DIR) + "/tools/velotool/velotool";
  struct stat st {};
  if (stat(tool.c_str(), &st) != 0) GTEST_SKIP() << "velotool is not built";
  const std::string path = file("doc.pdf", tagged_pdf(""));
  const std::string script = file(
      "tags.json",
      "{\"steps\":[{\"call\":\"set_document_language\",\"language\":\"fr\"},"
      "{\"call\":\"set_document_language\",\"language\":\"f r\"},{\"call\":\"tags_generation\"},"
      "{\"call\":\"set_security\",\"settings\":{\"encrypt\":false}},{\"call\":\"security_json\"}]}");
  int status = -1;
  const std::string out = testshell::capture("'" + tool + "' host '" + path + "' '" + script + "' 2>/dev/null", &status);
  EXPECT_EQ(status, 1) << "a refused step\n" << out;
  EXPECT_NE(out.find("\"call\":\"set_document_language\",\"ok\":true"), std::string::npos) << out;
  EXPECT_NE(out.find("\"ok\":false,\"result\":false,\"message\":\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"result\":2"), std::string::npos) << "one success counted\n" << out;
  status = -1;
  testshell::capture("'" + tool + "' host '" + path + "' '" +
                         file("bad.json", "{\"steps\":[{\"call\":\"set_alt_text\",\"element\":6}]}") + "' 2>/dev/null",
                     &status);
  EXPECT_EQ(status, 2) << "a bad argument";
}

// The fonts report waits for the window's thread to run its queue before it walks the pages, and
// now and then between them; the window's wake puts the walk on the window's core. Each turn's
// post (the wake hook runs on the posting thread) comes from a thread of the batch class, which
// takes no running thread's core when woken; the window's thread keeps its class.
TEST_F(HostReports, TheFontsWalkWokenByTheWindowAfterEachPageTakesNoCoreFromIt) {
  int window_policy = -1;
  sched_param param{};
  ASSERT_EQ(pthread_getschedparam(pthread_self(), &window_policy, &param), 0);
  if (window_policy != SCHED_OTHER) GTEST_SKIP() << "the test runs in scheduling class " << window_policy;
  std::mutex mutex;
  std::vector<int> turns;  // the walk's class at each post
  veloui::main_thread_queue().set_wake([&] {
    char name[16] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || std::string(name) != "velo-fonts") return;
    int policy = -1;
    sched_param own{};
    (void)pthread_getschedparam(pthread_self(), &policy, &own);
    const std::lock_guard<std::mutex> lock(mutex);
    turns.push_back(policy);
  });
  hosttest::RecordingOwner recorder;
  VeloDocumentHost host(hosttest::window_hooks(recorder));
  open(host, hosttest::numbered_pages(3));
  hosttest::settle(host);
  (void)host.font_count();  // asks for the report
  hosttest::settle(host);
  veloui::main_thread_queue().set_wake(nullptr);
  EXPECT_GT(host.font_count(), 0) << "the report did not land";
  const std::lock_guard<std::mutex> lock(mutex);
  ASSERT_GE(turns.size(), 2u) << "the walk posted no turn before its pages and its result";
  for (const int policy : turns) EXPECT_EQ(policy, SCHED_BATCH);
  int after = -1;
  ASSERT_EQ(pthread_getschedparam(pthread_self(), &after, &param), 0);
  EXPECT_EQ(after, window_policy);
}

}  // namespace
