// The single-instance hand-over: when the rule applies, the payload's form, and the listener
// serving only a peer of its own user whose payload starts with the tag and stays under 1 MiB.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "app/shell/handover.h"
#include "common/scoped_env.h"
#include "common/shell.h"
#include "foundation/main_thread_queue.h"

namespace {

using testenv::ScopedEnv;

// Drains the main-thread queue (the user-interface thread's part) until `done` or a time-out.
template <typename F>
bool pump_until(F done, int ms = 3000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    veloui::main_thread_queue().drain();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Sends raw bytes to the listener in `folder`; the answer byte, or 0 for none.
char send_raw(const std::string& folder, const std::string& bytes) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = folder + "/instance";
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  char answer = 0;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += std::size_t(n);
    }
    ::shutdown(fd, SHUT_WR);
    timeval tv{3, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::recv(fd, &answer, 1, 0) != 1) answer = 0;
  }
  ::close(fd);
  return answer;
}

}  // namespace

TEST(ShellHandover, WhenTheRuleApplies) {
  ScopedEnv runtime("XDG_RUNTIME_DIR", "/tmp");
  struct Case {
    const char* single;
    const char* none;
    const char* other;
    bool applies;
  };
  // Both switches set: the rule applies; a velo_ variable in any case turns it off.
  for (const Case& c : {Case{"1", "1", nullptr, true}, Case{nullptr, "1", nullptr, false}, Case{nullptr, nullptr, "x", false},
                        Case{"1", nullptr, "x", true}}) {
    ScopedEnv a("VELO_SINGLE_INSTANCE", c.single ? std::optional<std::string>(c.single) : std::nullopt);
    ScopedEnv b("VELO_NO_SINGLE_INSTANCE", c.none ? std::optional<std::string>(c.none) : std::nullopt);
    ScopedEnv d("velo_anything", c.other ? std::optional<std::string>(c.other) : std::nullopt);
    EXPECT_EQ(single_instance_rule_applies(), c.applies);
  }
  ScopedEnv a("VELO_SINGLE_INSTANCE", "1");
  ScopedEnv none("XDG_RUNTIME_DIR", std::nullopt);
  EXPECT_FALSE(single_instance_rule_applies()) << "no runtime folder: the rule does not apply";
}

TEST(ShellHandover, ThePayloadAndItsBounds) {
  EXPECT_EQ(build_handover_payload({"/a b.pdf", "/c.pdf"}), "VELO/a b.pdf\n/c.pdf");
  EXPECT_EQ(build_handover_payload({}), "VELO");
  std::vector<std::string> paths;
  ASSERT_TRUE(parse_handover_payload(std::string("VELO/a.pdf\n\n/b.pdf\n\0\0", 21), &paths));
  EXPECT_EQ(paths, (std::vector<std::string>{"/a.pdf", "/b.pdf"}));
  ASSERT_TRUE(parse_handover_payload("VELO", &paths));
  EXPECT_TRUE(paths.empty());
  EXPECT_FALSE(parse_handover_payload("XELO/a.pdf", &paths));
  EXPECT_FALSE(parse_handover_payload("VELO" + std::string(velo::limits::kHandoverMaxBytes, 'a'), &paths));
}

TEST(ShellHandover, TheListenerServesOnlyItsOwnUsersTaggedPayloads) {
  const std::string dir = testshell::temp_dir("velo-handover");
  std::vector<std::vector<std::string>> delivered;
  InstanceListener listener(dir, [&](const std::vector<std::string>& p) { delivered.push_back(p); });
  ASSERT_TRUE(listener.listening());
  // A real hand-over: answered once the paths were taken on the user-interface thread.
  bool sent = false;
  std::thread sender([&] { sent = send_handover(dir, {"/x/C.pdf", "/y/D.pdf"}, 3000); });
  pump_until([&] { return !delivered.empty(); });
  sender.join();
  EXPECT_TRUE(sent);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0], (std::vector<std::string>{"/x/C.pdf", "/y/D.pdf"}));
  // No tag, or 1 MiB and more: dropped, nothing delivered, no answer.
  std::thread untagged([&] { EXPECT_EQ(send_raw(dir, "/x/E.pdf"), 0); });
  std::thread large([&] { EXPECT_EQ(send_raw(dir, "VELO" + std::string(velo::limits::kHandoverMaxBytes, 'a')), 0); });
  untagged.join();
  large.join();
  pump_until([] { return false; }, 200);
  EXPECT_EQ(delivered.size(), 1u);
  EXPECT_EQ(listener.refused(), 2);
  // A peer of another user reaches the socket (its folder open to all here) and is dropped.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    ASSERT_EQ(::chmod((dir + "/instance").c_str(), 0777), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(3);
      _exit(send_raw(dir, "VELO/x/F.pdf") == '1' ? 1 : 0);
    }
    int status = -1;
    std::thread waiter([&] { ::waitpid(child, &status, 0); });
    pump_until([&] { return listener.refused() == 3; });
    waiter.join();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(listener.refused(), 3);
    EXPECT_EQ(delivered.size(), 1u) << "another user's paths open nothing";
  }
  listener.stop();
  EXPECT_FALSE(listener.listening());
  EXPECT_FALSE(send_handover(dir, {"/x/C.pdf"}, 500)) << "nobody listens any more";
  testshell::remove_dir(dir);
}
