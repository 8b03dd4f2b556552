// Single-instance hand-over. The running editor holds an exclusive lock on
// $XDG_RUNTIME_DIR/velomark/instance.lock and listens on the socket beside it; a second
// interactive launch sends its document paths there and exits once the editor took them.
//
// The payload: "VELO", then the absolute paths in UTF-8, one per line feed; the sender shuts its
// writing side and waits at most 2000 ms for the byte "1", which the editor sends once the paths
// went to do_open_path. The editor serves only a peer of its own user (SO_PEERCRED) whose payload
// starts with the tag and stays under 1 MiB; anything else is dropped and opens nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velo::limits {
inline constexpr std::size_t kHandoverMaxBytes = std::size_t{1} << 20;
inline constexpr int kHandoverAnswerMs = 2000;
}  // namespace velo::limits

// Whether the rule applies: VELO_SINGLE_INSTANCE set, else not with VELO_NO_SINGLE_INSTANCE or
// any other VELO_ variable (automated runs), and never without XDG_RUNTIME_DIR.
bool single_instance_rule_applies();
// $XDG_RUNTIME_DIR/velomark, made 0700 and checked to be this user's own real folder; empty
// when it cannot be had.
std::string instance_folder();

std::string build_handover_payload(const std::vector<std::string>& paths);
// False for a payload without the tag or of 1 MiB or more; the non-empty lines otherwise.
bool parse_handover_payload(const std::string& payload, std::vector<std::string>* paths);

// Sends the paths to the editor listening in `folder`; true once it answered "1".
bool send_handover(const std::string& folder, const std::vector<std::string>& paths, int timeout_ms);

// The editor's side: the socket in `folder` and the thread that serves it. `deliver` runs on the
// user-interface thread (through the main-thread queue) with the paths of one accepted launch.
class InstanceListener {
 public:
  InstanceListener(std::string folder, std::function<void(const std::vector<std::string>&)> deliver);
  ~InstanceListener();
  InstanceListener(const InstanceListener&) = delete;
  InstanceListener& operator=(const InstanceListener&) = delete;
  bool listening() const;
  void stop();
  // The number of connections refused (another user, no tag, too large); for tests.
  int refused() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The program entry's step: with the rule applying, either hands the paths over to a running
// editor (true: the caller exits with 0) or becomes the editor others hand over to (the lock
// held and the listener started, until shutdown_single_instance).
bool forward_to_running_instance(const std::vector<std::string>& absolute_paths);
void shutdown_single_instance();
// What the editor does with a hand-over: each path through do_open_path; with none, the active
// window comes to the front.
void open_handed_over_paths(const std::vector<std::string>& paths);
