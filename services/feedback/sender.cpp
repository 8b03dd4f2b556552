/*
 * Spools feedback reports to disk and posts them from one worker thread until the service accepts
 * or refuses them. submit() queues a job in memory and wakes worker(), whose run_pass() writes the
 * jobs to the outbox, posts the files and lets judge_response() decide whether each one stays.
 * Outcomes go through publish() into a map that take_result() empties, with the state hook as the
 * signal between the two. mutex_ guards the jobs, results, sequence counter and the stop_ and
 * wake_ flags, and is not held during file or network work.
 */
#include "services/feedback/sender.h"

#include <chrono>
#include <system_error>

#include "foundation/json.h"
#include "foundation/main_thread_queue.h"
#include "foundation/translations.h"
#include "services/feedback/helpers.h"
#include "services/feedback/http_client.h"
#include "services/feedback/outbox.h"
#include "services/feedback/payload.h"

namespace velofeedback {

namespace {

constexpr const char* kEmDash = "\u2014";

std::string tr_text(const char* english) { return veloui::tr(english); }

}  // namespace

Sender::Sender(std::filesystem::path outbox) : outbox_(std::move(outbox)) {}

// Destroying a joinable std::thread ends the program, so the worker is joined first. This can
// block for as long as the post in progress takes.
Sender::~Sender() {
  stop();
}

void Sender::stop() {
  // With no worker left to join this does nothing, so an explicit stop() may be followed by the
  // destructor's.
  if (running_.load() || thread_.joinable()) {
    {
      // The flag changes under the mutex so that the worker cannot test its wait condition, miss
      // the change and fall asleep after the notify; the join would then hang.
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    running_ = false;
  }
}

bool Sender::start() {
  if (transport_switched_off()) return false;
  if (running_.load()) return true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A sender that was stopped can be started again; a stop_ left set would end the new worker at
    // once.
    stop_ = false;
    wake_ = true;  // the first pass sends what earlier runs left behind
  }
  running_ = true;
  try {
    thread_ = std::thread([this] { worker(); });
  } catch (...) {
    // Left true, running_ would let submit() accept jobs that no worker takes, and a later start()
    // would return true without creating a thread.
    running_ = false;
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  }
  return true;
}

// publish() reads the hook without the mutex. Setting it before the thread is created is what
// orders this write before the worker's reads.
void Sender::set_state_hook(std::function<void(unsigned, SendState)> hook) { state_hook_ = std::move(hook); }

bool Sender::submit(double report_id, const std::string& payload) {
  if (!running_.load()) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // running_ stays true until stop() has joined the worker, so stop_ is needed to turn away jobs
    // that no pass might pick up.
    if (stop_) return false;
    jobs_.push_back({report_id, payload});
    wake_ = true;
  }
  wake_cv_.notify_all();
  return true;
}

bool Sender::take_result(unsigned seq, SendResult* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = results_.find(seq);
  if (it == results_.end()) return false;
  if (out) *out = std::move(it->second);
  results_.erase(it);
  return true;
}

// The map is ordered by sequence number, so trimming starts with the oldest outcome: with 1 to 64
// kept, publishing 65 drops 1, and take_result(1) then returns false.
void Sender::publish(double report_id, SendState state, const std::string& detail) {
  unsigned seq = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    seq = next_seq_++;
    results_[seq] = SendResult{report_id, state, detail};
    while (results_.size() > kMaxKeptResults) results_.erase(results_.begin());
  }
  // Called after the mutex is released: a hook that calls take_result() would otherwise lock the
  // same non-recursive mutex again.
  if (state_hook_) state_hook_(seq, state);
}

bool Sender::run_pass(bool* retry_later) {
  if (retry_later) *retry_later = false;
  std::deque<SendJob> jobs;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs.swap(jobs_);
    // A job queued before this swap rides this pass; a wake left set for it would start a
    // second pass straight after, skipping the wait after a busy answer.
    wake_ = false;
  }
  // Jobs are written before anything is posted, so reports that a stop or a busy answer leaves
  // unsent are still on disk for a later pass or run.
  for (const SendJob& job : jobs) {
    if (!outbox_write(outbox_, job.report_id, now_ms(), job.payload, short_tag()))
      publish(job.report_id, SendState::Queued, "could not be saved to disk");
  }
  const std::vector<std::filesystem::path> files = outbox_list(outbox_);
  const std::string url = report_url();
  for (const std::filesystem::path& file : files) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Tested before each file, so stop() waits for one exchange at most and not for the whole
      // outbox.
      if (stop_) return false;
    }
    double id = 0;
    std::string payload;
    // An entry that cannot be read gets no published outcome, as there is no report id to publish
    // it under.
    if (!outbox_read(file, &id, &payload)) {
      outbox_remove(file);
      continue;
    }
    const HttpResult r = http_exchange(url, "POST", payload, report_headers(service_key()), kReportTimeoutMs);
    std::string message;
    const int verdict = judge_response(r.status, r.failed, r.error, r.body, &message);
    if (verdict == 0) {
      outbox_remove(file);
      publish(id, SendState::Sent, "");
    } else if (verdict == 2) {
      outbox_remove(file);
      publish(id, SendState::Failed, message);
    } else {
      publish(id, SendState::Queued, message);
      // The file stays and those behind it are not tried in this pass. The return value is still
      // true, because false would make worker() quit instead of backing off.
      if (retry_later) *retry_later = true;
      return true;
    }
  }
  return true;
}

void Sender::worker() {
  int retries = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (stop_) return;
      if (!wake_) {
        if (retries == 0) {
          wake_cv_.wait(lock, [this] { return stop_ || wake_; });
        } else {
          // retries is already 1 after the first pass that must wait, so index 0 gives 15 s, and
          // the fifth such pass in a row reaches 300 s. A submit() during the wait sets wake_ and
          // cuts it short, but the count is reset only by a pass that needs no retry.
          const auto deadline =
              std::chrono::steady_clock::now() + std::chrono::seconds(retry_delay_seconds(retries - 1));
          wake_cv_.wait_until(lock, deadline, [this] { return stop_ || wake_; });
        }
        if (stop_) return;
      }
    }
    bool retry = false;
    if (!run_pass(&retry)) return;
    retries = retry ? std::min(retries + 1, 5) : 0;
  }
}

Sender& sender() {
  static Sender instance(outbox_dir());
  return instance;
}

int retry_delay_seconds(int index) {
  static constexpr int kDelays[] = {15, 30, 60, 120, 300};
  return kDelays[std::clamp(index, 0, 4)];
}

// A member that is missing or of the wrong type keeps its default, so {"ok":true,"error":5} gives
// ok true and an empty error. When the body is not a JSON object the result is false and *out
// receives the defaults.
bool parse_server_reply(const std::string& body, ServerReply* out) {
  ServerReply reply;
  velowin::JsonValue v;
  const bool ok = velowin::json_parse(body, &v, nullptr) && v.is_object();
  if (ok) {
    if (const velowin::JsonValue* m = velowin::json_find_member(v, "ok"); m && m->is_bool()) reply.ok = m->boolean;
    if (const velowin::JsonValue* m = velowin::json_find_member(v, "id"); m && m->is_string()) reply.reply_id = m->text;
    // Bounded before the cast, since converting a double outside the range of int is undefined;
    // 1e12 becomes 2000000000.
    if (const velowin::JsonValue* m = velowin::json_find_member(v, "code"); m && m->is_number())
      reply.code = m->number > 2e9 ? 2000000000 : m->number < -2e9 ? -2000000000 : int(m->number);
    if (const velowin::JsonValue* m = velowin::json_find_member(v, "error"); m && m->is_string()) reply.error = m->text;
  }
  if (out) *out = reply;
  return ok;
}

// A transport failure is tested before the status. The verdict starts at 2, so a code without its
// own branch, such as 302 or 404, counts as refused and run_pass() deletes the report. Delivery
// leaves the message empty.
int judge_response(int status, bool failed, const std::string& error, const std::string& body, std::string* message) {
  std::string text;
  int verdict = 2;
  const std::string number = std::to_string(status);
  if (failed) {
    text = tr_text("network error ") + kEmDash + " " + error;
    verdict = 1;
  } else if (status <= 0) {
    text = tr_text("no response from the server");
    verdict = 1;
  } else if (status >= 200 && status <= 299) {
    verdict = 0;
  } else if (status == 408 || (status >= 500 && status <= 599)) {
    text = tr_text("the server is busy (HTTP ") + number + ") " + kEmDash + tr_text(" will retry");
    verdict = 1;
  } else if (status == 429) {
    text = tr_text("too many reports in a short time ") + kEmDash + tr_text(" will retry (HTTP 429)");
    verdict = 1;
  } else {
    ServerReply reply;
    // The service's own words, bounded: a refusal's body is not trusted to be short.
    const std::string suffix = parse_server_reply(body, &reply) && !reply.error.empty()
                                   ? std::string(" ") + kEmDash + " " + utf8_prefix(reply.error, 500)
                                   : std::string();
    if (status == 401 || status == 403)
      text = tr_text("the server refused this app\u2019s key (HTTP ") + number + ")" + suffix;
    else if (status == 413)
      text = tr_text("the attachments are too large for the server (HTTP 413)");
    else
      text = tr_text("the server rejected the report (HTTP ") + number + ")" + suffix;
  }
  if (message) *message = text;
  return verdict;
}

bool submit_feedback(Sender& s, double report_id, const std::string& message,
                     const std::vector<Attachment>& attachments, const std::string& source,
                     const std::string& category, std::string* error, std::string* payload_out) {
  if (!s.running()) {
    std::string why;
    transport_enabled(&why);
    if (error)
      *error = why.empty() ? tr_text("feedback transport is off") : tr_text("feedback transport is off (") + why + ")";
    return false;
  }
  const std::string payload = build_feedback_payload(make_report(message, attachments, source, category));
  // The sender can begin to stop after the running() test above, so this second refusal has its
  // own text. Success means only that the report is queued; its outcome arrives later through the
  // state hook.
  if (!s.submit(report_id, payload)) {
    if (error) *error = tr_text("feedback transport is shutting down");
    return false;
  }
  if (payload_out) *payload_out = payload;
  return true;
}

// Only the sequence number leaves the worker thread; the result itself is taken on the main
// thread. If publish() has trimmed it by then, take_result() fails and `deliver` is not called.
void route_outcomes_to_main_thread(std::function<void(const SendResult&)> deliver) {
  sender().set_state_hook([deliver = std::move(deliver)](unsigned seq, SendState) {
    veloui::main_thread_queue().post([deliver, seq] {
      SendResult result;
      if (sender().take_result(seq, &result) && deliver) deliver(result);
    });
  });
}

}  // namespace velofeedback
