// The model behind the feedback palette's chat: the draft, the files waiting to go with it, the
// conversation of sent messages with their delivery states, a copy of every report not yet
// delivered (for Retry, Send text only and Put back), and one notice about the files just added.
// No window or drawing: the palette owns one composer and draws its fields. UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "services/feedback/attachments.h"

namespace veloui {

// What the composer needs of the shell: the saved conversation and the send path.
class FeedbackChatHost {
 public:
  virtual ~FeedbackChatHost() = default;
  virtual std::string load_chat_history() = 0;
  virtual void save_chat_history(const std::string& text) = 0;
  // Builds the report (source "palette") and queues it under `report_id`; false with the reason.
  virtual bool send_feedback(double report_id, const std::string& text,
                             const std::vector<velofeedback::Attachment>& attachments, std::string* error) = 0;
};

// What the palette needs besides.
class FeedbackPaletteHost : public FeedbackChatHost {
 public:
  virtual bool intro_hidden() = 0;
  virtual void set_intro_hidden(bool hidden) = 0;
  virtual std::string selection_svg() = 0;
  virtual void report_ai_content() = 0;
};

// One message of the conversation; the names are the saved JSON's keys.
struct FeedbackChatMessage {
  std::string text;
  std::int32_t imageCount = 0;
  std::int32_t ok = -1;  // -1 not settled, 1 delivered, 0 not delivered
  double ts = 0;         // the message id, also the report id
  std::string err;
  bool queued = false;  // waits in the outbox for another automatic attempt
};

struct FeedbackStoredReport {
  std::string text;
  std::vector<velofeedback::Attachment> attachments;
};

class FeedbackComposer {
 public:
  FeedbackChatHost* host = nullptr;
  std::vector<FeedbackChatMessage> messages;
  std::vector<velofeedback::Attachment> attachments;  // at most 6
  std::map<double, FeedbackStoredReport> stored;
  std::set<double> in_flight;
  double last_id = 0;
  std::string draft;
  std::string notice;  // lines joined with "\n"

  // Takes the host and reloads the conversation from it.
  void attach_host(FeedbackChatHost* chat_host);
  // Files dropped, chosen or pasted: admitted as they are, converted, or zipped (a picture
  // preview of a file that is no picture goes with its zipped original), with a notice line
  // for everything the user should know.
  void add_files(const std::vector<std::string>& paths);
  void add_pasted_images(const std::vector<std::string>& images);
  bool add_artwork_svg(const std::string& svg, const std::string& name);
  void remove_attachment(int index);

  // Sends the draft with the waiting attachments; the new message id, or 0 with nothing to send.
  double send();
  void retry(double id);
  void send_text_only(double id);
  void restore_to_composer(double id);
  // A send outcome (1 sent, 2 queued, 3 failed).
  void on_report_status(double id, int status, const std::string& detail);
  void clear_history();
  bool has_stash(double id) const;
  bool stash_has_attachments(double id) const;

  void dispatch(double id);
  void persist();
  void set_notice(const std::vector<std::string>& lines);
};

// The text without spaces, tabs, line feeds and carriage returns at either end.
std::string trim_whitespace(std::string text);
// “text”
std::string quoted(const std::string& text);

// The saved conversation: a compact JSON array of the last 50 messages, and its reading.
std::string chat_history_text(const std::vector<FeedbackChatMessage>& messages);
std::vector<FeedbackChatMessage> parse_chat_history(const std::string& text);

}  // namespace veloui
