// The feedback composer: what files become, what the notice says, the life of a sent message
// and the saved conversation.
#include <gtest/gtest.h>

#include <filesystem>

#include "feedback_env.h"
#include "foundation/json.h"
#include "services/feedback/composer.h"
#include "services/feedback/helpers.h"

namespace {

using feedbacktest::fixture;
using feedbacktest::have_fixtures;

namespace fs = std::filesystem;
using veloui::FeedbackChatMessage;
using veloui::FeedbackComposer;

struct MemoryHost : veloui::FeedbackChatHost {
  std::string history;
  int saves = 0;
  bool accept = true;
  std::string refusal;
  std::vector<std::pair<double, std::string>> sent;
  std::string load_chat_history() override { return history; }
  void save_chat_history(const std::string& text) override {
    history = text;
    ++saves;
  }
  bool send_feedback(double id, const std::string& text, const std::vector<velofeedback::Attachment>&,
                     std::string* error) override {
    if (!accept) {
      *error = refusal;
      return false;
    }
    sent.emplace_back(id, text);
    return true;
  }
};

class Composer : public feedbacktest::FeedbackEnv {
 protected:
  // A copy of a fixture under another name in the test's folder.
  std::string copy_as(const char* name, const std::string& as) {
    const std::string path = root_ + "/" + as;
    fs::copy_file(fixture(name), path, fs::copy_options::overwrite_existing);
    return path;
  }
  MemoryHost host_;
};

TEST_F(Composer, FilesBecomeAttachmentsWithNotices) {
  if (!have_fixtures()) GTEST_SKIP() << "no attachment fixtures (Pillow missing)";
  FeedbackComposer c;
  c.add_files({fixture("scan.tiff"), fixture("photo.jpg"), fixture("big.svg"), fixture("logo.ai"),
               root_ + "/missing.png"});
  ASSERT_EQ(c.attachments.size(), 3u);
  EXPECT_EQ(c.attachments[0].name, "scan.png");
  EXPECT_EQ(c.attachments[1].name, "photo.jpg");
  EXPECT_EQ(c.attachments[1].mime, "image/jpeg");
  EXPECT_LE(c.attachments[1].data.size(), velofeedback::kAttachmentMaxBytes);
  EXPECT_EQ(c.attachments[2].name, "logo.ai.zip");
  std::vector<std::string> lines;
  for (std::size_t s = 0, e; s <= c.notice.size(); s = e + 1) {
    e = c.notice.find('\n', s);
    if (e == std::string::npos) e = c.notice.size();
    lines.push_back(c.notice.substr(s, e - s));
  }
  ASSERT_EQ(lines.size(), 5u) << c.notice;
  EXPECT_EQ(lines[0], "\u201Cscan.tiff\u201D: converted from .tiff to PNG.");
  EXPECT_EQ(lines[1].rfind("\u201Cphoto.jpg\u201D: ", 0), 0u);
  EXPECT_EQ(lines[2], "\u201Cbig.svg\u201D: SVG is 6 MB, over the 5.2 MB per-file limit.");
  EXPECT_EQ(lines[3].rfind("\u201Clogo.ai\u201D: original sent zipped as \u201Clogo.ai.zip\u201D (", 0), 0u) << lines[3];
  EXPECT_EQ(lines[4], "\u201Cmissing.png\u201D: could not be read.");
  // A second drop says only what it did.
  c.add_files({fixture("small.png")});
  EXPECT_EQ(c.notice, "");
}

TEST_F(Composer, SlotsRunOut) {
  if (!have_fixtures()) GTEST_SKIP() << "no attachment fixtures (Pillow missing)";
  FeedbackComposer c;
  std::vector<std::string> eight;
  for (int i = 1; i <= 8; ++i) eight.push_back(copy_as("small.png", std::to_string(i) + ".png"));
  c.add_files(eight);
  EXPECT_EQ(c.attachments.size(), 6u);
  EXPECT_EQ(c.notice, "Only 6 attachments per message \u2014 \u201C7.png\u201D was not added.");

  // A picture that is no picture type brings a preview and its zipped original: two slots.
  c.remove_attachment(0);
  c.remove_attachment(7);  // ignored
  ASSERT_EQ(c.attachments.size(), 5u);
  EXPECT_EQ(c.attachments[0].name, "2.png");
  c.add_files({copy_as("scan.tiff", "art.psd")});
  EXPECT_EQ(c.attachments.size(), 5u);
  EXPECT_EQ(c.notice,
            "\u201Cart.psd\u201D needs 2 attachment slots and only 1 are left \u2014 send it in a separate message.");
  c.attachments.clear();
  c.add_files({root_ + "/art.psd"});
  ASSERT_EQ(c.attachments.size(), 2u);
  EXPECT_EQ(c.attachments[0].name, "art.png");
  EXPECT_EQ(c.attachments[0].note, "preview rasterized to PNG");
  EXPECT_EQ(c.attachments[1].name, "art.psd.zip");

  c.attachments.assign(6, c.attachments[0]);
  c.add_pasted_images({"x"});
  EXPECT_EQ(c.notice, "Only 6 attachments per message \u2014 extra images were not added.");
  c.attachments.clear();
  c.add_pasted_images({"", testshell::slurp(fixture("small.png"))});
  EXPECT_EQ(c.notice, "A pasted image could not be encoded.");
  ASSERT_EQ(c.attachments.size(), 1u);
  EXPECT_EQ(c.attachments[0].name, "screenshot-1.png");
  EXPECT_FALSE(c.add_artwork_svg(std::string(5242881, ' '), "selection-2.svg"));
  EXPECT_EQ(c.notice, "That piece of artwork is too large to attach (over 5 MB).");
  EXPECT_TRUE(c.add_artwork_svg("<svg/>", "selection-2.svg"));
  EXPECT_EQ(c.notice, "");
}

TEST_F(Composer, AnUnreadablePdfGoesZipped) {
  FeedbackComposer c;
  const std::string pdf = root_ + "/x.pdf";
  testshell::spit(pdf, "%PDF-1.7\n" + std::string(3000, 'q'));
  c.add_files({pdf});
  ASSERT_EQ(c.attachments.size(), 1u);
  EXPECT_EQ(c.attachments[0].name, "x.pdf.zip");
  EXPECT_EQ(c.notice.rfind("\u201Cx.pdf\u201D: original sent zipped as \u201Cx.pdf.zip\u201D (", 0), 0u) << c.notice;
}

TEST_F(Composer, AMessageFromSendingToDelivered) {
  FeedbackComposer c;
  c.attach_host(&host_);
  c.draft = " \n\t ";
  EXPECT_EQ(c.send(), 0);
  EXPECT_TRUE(c.messages.empty());

  c.attachments.push_back({"a.png", "image/png", "x", ""});
  c.notice = "old";
  const double id = c.send();
  ASSERT_GT(id, 0);
  ASSERT_EQ(c.messages.size(), 1u);
  EXPECT_EQ(c.messages[0].text, "(attachment only)");
  EXPECT_EQ(c.messages[0].imageCount, 1);
  EXPECT_EQ(c.notice, "");
  EXPECT_TRUE(c.attachments.empty());
  EXPECT_TRUE(c.in_flight.count(id));
  c.retry(id);  // on its way: nothing
  EXPECT_EQ(host_.sent.size(), 1u);

  c.on_report_status(id, 2, "the server is busy (HTTP 503) \u2014 will retry");
  EXPECT_EQ(c.messages[0].ok, -1);
  EXPECT_TRUE(c.messages[0].queued);
  EXPECT_TRUE(c.has_stash(id));
  c.on_report_status(id, 1, "");
  EXPECT_EQ(c.messages[0].ok, 1);
  EXPECT_FALSE(c.messages[0].queued);
  EXPECT_FALSE(c.has_stash(id));
  EXPECT_FALSE(c.in_flight.count(id));
  EXPECT_EQ(host_.history, "[{\"text\":\"(attachment only)\",\"imageCount\":1,\"ok\":true,\"ts\":" +
                               velowin::json_format_number(id) + "}]");

  // Ids of two sends within one millisecond differ.
  c.last_id = double(velofeedback::now_ms()) + 10000;
  c.draft = "one";
  const double a = c.send();
  c.draft = "two";
  const double b = c.send();
  EXPECT_GT(b, a);
  EXPECT_NEAR(b - a, 0.001, 0.0003);  // a thousandth, as near as doubles of this size come
}

TEST_F(Composer, FailuresRetryAndPutBack) {
  FeedbackComposer c;
  c.attach_host(&host_);
  host_.accept = false;
  host_.refusal = "feedback transport is off (VELO_FEEDBACK_OFF=1)";
  c.draft = "hello";
  c.attachments.assign(3, {"a.png", "image/png", "x", ""});
  const double id = c.send();
  EXPECT_EQ(c.messages[0].ok, 0);
  EXPECT_EQ(c.messages[0].err, "feedback transport is off (VELO_FEEDBACK_OFF=1)");
  EXPECT_TRUE(c.stash_has_attachments(id));

  host_.accept = true;
  c.send_text_only(id);
  EXPECT_EQ(c.messages[0].ok, -1);
  EXPECT_EQ(c.messages[0].imageCount, 0);
  EXPECT_FALSE(c.stash_has_attachments(id));
  c.on_report_status(id, 3, "the server rejected the report (HTTP 400)");
  EXPECT_EQ(c.messages[0].ok, 0);
  EXPECT_TRUE(c.has_stash(id));  // Retry stays possible
  c.retry(id);
  EXPECT_EQ(host_.sent.size(), 2u);

  // Put back of a message sent without text and with 3 attachments while 4 wait.
  c.draft = "";
  c.attachments.assign(3, {"b.png", "image/png", "y", ""});
  const double only = c.send();
  c.draft = "draft";
  c.attachments.assign(4, {"c.png", "image/png", "z", ""});
  c.restore_to_composer(only);
  EXPECT_EQ(c.draft, "draft\n");
  EXPECT_EQ(c.attachments.size(), 6u);
  EXPECT_EQ(c.attachments[5].name, "b.png");

  // A report the service cannot take never leaves.
  c.attachments.assign(1, {"d.bmp", "image/bmp", "z", ""});
  c.draft = "x";
  const double bad = c.send();
  EXPECT_EQ(c.messages.back().ok, 0);
  EXPECT_EQ(c.messages.back().err, "attachment rejected: unsupported type or over 5.2 MB");
  EXPECT_FALSE(c.in_flight.count(bad));

  FeedbackComposer lonely;
  lonely.draft = "x";
  lonely.send();
  EXPECT_EQ(lonely.messages[0].err, "feedback transport is off");
}

TEST_F(Composer, TheSavedConversation) {
  std::vector<FeedbackChatMessage> seventy;
  for (int i = 0; i < 70; ++i) {
    FeedbackChatMessage m;
    m.text = "m" + std::to_string(i);
    m.ts = 1000 + i;
    m.ok = i % 3 - 1;
    m.queued = i == 69;
    m.err = i == 68 ? "e" : "";
    seventy.push_back(m);
  }
  host_.history = veloui::chat_history_text(seventy);
  FeedbackComposer c;
  c.attach_host(&host_);
  ASSERT_EQ(c.messages.size(), 50u);
  EXPECT_EQ(c.messages[0].text, "m20");
  EXPECT_EQ(c.messages[49].ok, seventy[69].ok);
  EXPECT_TRUE(c.messages[49].queued);
  EXPECT_EQ(c.messages[48].err, "e");
  EXPECT_EQ(c.last_id, 1069);
  EXPECT_EQ(veloui::chat_history_text({seventy[68]}),
            "[{\"text\":\"m68\",\"imageCount\":0,\"ok\":true,\"ts\":1068,\"err\":\"e\"}]");

  const auto read = veloui::parse_chat_history(
      "[{\"text\":\"a\",\"ts\":1,\"imageCount\":2.9,\"ok\":\"yes\"},{\"text\":5,\"ts\":2},{\"ts\":3},7,"
      "{\"text\":\"b\",\"ts\":4,\"queued\":true}]");
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].imageCount, 2);
  EXPECT_EQ(read[0].ok, -1);
  EXPECT_TRUE(read[1].queued);
  EXPECT_TRUE(veloui::parse_chat_history("{}").empty());
  c.clear_history();
  EXPECT_EQ(host_.history, "[]");
}

}  // namespace
