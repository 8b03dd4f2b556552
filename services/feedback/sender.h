// The background sender of feedback reports. Every submitted report is first spooled into the
// outbox, then posted to the service's "/report" address; a 2xx answer removes the file, 408,
// 429, 5xx and transport failures keep it and make the sender back off (15 s to 300 s), any other
// status removes it as refused. Each outcome is published under a sequence number and announced
// through the state hook, which must only hand work to the user-interface thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/feedback/attachments.h"

namespace velofeedback {

enum class SendState : int { Sent = 1, Queued = 2, Failed = 3 };

struct SendJob {
  double report_id = 0;
  std::string payload;
};

struct SendResult {
  double report_id = 0;
  SendState state = SendState::Queued;
  std::string detail;  // the outcome message; empty for Sent
};

// The answer body of a refusal, as far as it is read.
struct ServerReply {
  bool ok = false;
  std::string reply_id;
  int code = 0;
  std::string error;
};

inline constexpr int kReportTimeoutMs = 75000;
inline constexpr std::size_t kMaxKeptResults = 64;

class Sender {
 public:
  explicit Sender(std::filesystem::path outbox);
  ~Sender();
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  // Starts the worker, whose first pass sends what earlier runs left in the outbox. False when
  // the transport is switched off; true at once when already running. Throws std::system_error
  // when the thread cannot be started.
  bool start();
  // Set before start() and never changed after: called on the worker thread for each outcome.
  void set_state_hook(std::function<void(unsigned seq, SendState state)> hook);
  bool running() const { return running_.load(); }
  // Queues a report for the next pass; false when not running or stopping.
  bool submit(double report_id, const std::string& payload);
  // Removes and returns the result published under `seq`; false when there is none.
  bool take_result(unsigned seq, SendResult* out);

  // -- Used by the worker (and by tests driving passes by hand).
  void publish(double report_id, SendState state, const std::string& detail);
  // One pass: spool the queued jobs, then post the outbox oldest first until one must wait
  // (*retry_later set). False when it saw the stop request.
  bool run_pass(bool* retry_later);
  // Ends the worker after the exchange in progress; the outbox keeps what was not sent.
  void stop();

  const std::filesystem::path& outbox() const { return outbox_; }

 private:
  void worker();

  std::mutex mutex_;
  std::condition_variable wake_cv_;
  std::deque<SendJob> jobs_;
  std::map<unsigned, SendResult> results_;
  unsigned next_seq_ = 1;
  bool stop_ = false;
  bool wake_ = false;
  const std::filesystem::path outbox_;
  std::function<void(unsigned, SendState)> state_hook_;
  std::thread thread_;
  std::atomic<bool> running_{false};
};

// The process-wide sender over outbox_dir(), made on first use.
Sender& sender();

// 15, 30, 60, 120, 300 seconds for 0 to 4; below 0 as 0, above 4 as 4.
int retry_delay_seconds(int index);

// The verdict for one post: 0 delivered, 1 retry later, 2 refused; `message` the outcome text.
int judge_response(int status, bool failed, const std::string& error, const std::string& body, std::string* message);
bool parse_server_reply(const std::string& body, ServerReply* out);

// The shell's send path of the palette ("palette") and the sheet ("window"): builds the report
// and submits its payload under `report_id`. False when the sender is not running (the reason
// "feedback transport is off (...)") or no longer takes reports ("... is shutting down").
// `payload_out` (when given) receives the JSON submitted.
bool submit_feedback(Sender& sender, double report_id, const std::string& message,
                     const std::vector<Attachment>& attachments, const std::string& source,
                     const std::string& category, std::string* error, std::string* payload_out = nullptr);

// Installs a state hook on sender() that hands each outcome to the user-interface thread
// (veloui::main_thread_queue) and calls `deliver` there with the taken result. Call before start().
void route_outcomes_to_main_thread(std::function<void(const SendResult&)> deliver);

}  // namespace velofeedback
