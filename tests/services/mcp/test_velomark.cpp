// The velomark program as an MCP client starts it: switches, exit codes, log lines, the
// standard input/output framing and the headless HTTP run with its signals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "http_client.h"
#include "tests/common/shell.h"

// Only where the program is built beside the suite (not in the sanitizer build).
#ifdef VELOMARK_PATH

namespace {

using Clock = std::chrono::steady_clock;

// Forty characters long, which fits the 32 to 256 that the program asks of VELO_MCP_TOKEN; a
// shorter value would make it exit with 3.
const std::string kProcessToken = "process-token-0123456789abcdefghijklmnop";

// velomark with pipes on its three standard descriptors (or closed ones).
struct Program {
  // Above zero only while there is a child left to reap: wait_exit sets it back to -1, and the
  // destructor then leaves it alone.
  pid_t pid = -1;
  int in = -1;   // its standard input
  int out = -1;  // its standard output
  int err = -1;  // its standard error

  Program(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
          bool close_stdin = false, bool close_stdout = false) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    // Close-on-exec leaves the program only the copies dup2 makes on 0, 1 and 2, since dup2 clears
    // the flag. Were the write end of its own input to leak into it, close_input would never bring
    // it to end of file.
    if (::pipe2(in_pipe, O_CLOEXEC) || ::pipe2(out_pipe, O_CLOEXEC) || ::pipe2(err_pipe, O_CLOEXEC)) return;
    std::vector<std::string> words = {VELOMARK_PATH};
    words.insert(words.end(), args.begin(), args.end());
    pid = ::fork();
    if (pid == 0) {
      for (const auto& [name, value] : env) {
        // An empty value removes the variable rather than setting it to "", so a test can shield
        // the program from the caller's environment.
        if (value.empty())
          ::unsetenv(name.c_str());
        else
          ::setenv(name.c_str(), value.c_str(), 1);
      }
      ::dup2(in_pipe[0], 0);
      ::dup2(out_pipe[1], 1);
      ::dup2(err_pipe[1], 2);
      // Closed after the dup2 calls, so that the descriptor is really missing when the program
      // starts instead of being the one inherited from the test.
      if (close_stdin) ::close(0);
      if (close_stdout) ::close(1);
      // The pointers lead into `words`, which the child owns as its own copy after the fork and
      // does not change again before execv.
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    in = in_pipe[1];
    // With the child's ends closed here in the parent, reading `out` or `err` reaches end of file
    // once the child has ended.
    out = out_pipe[0];
    err = err_pipe[0];
  }
  ~Program() {
    // Kills a program that a failed assertion left running. The test for a positive pid matters:
    // kill(-1) would signal every process the user may signal.
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    for (const int fd : {in, out, err})
      if (fd >= 0) ::close(fd);
  }
  // A fatal assertion in a helper returns from the helper alone, so the calling test goes on after
  // a short write.
  void write(const std::string& bytes) { ASSERT_EQ(::write(in, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  void close_input() {
    ::close(in);
    in = -1;
  }
  // Exit status, or -1 when it has not ended within `timeout_ms`.
  int wait_exit(int timeout_ms) {
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Clock::now() < until) {
      int status = 0;
      // WNOHANG returns 0 while the child still runs, so this polls every 5 ms instead of blocking
      // past the time-out.
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        // Death by signal is reported the shell's way: an unhandled SIGTERM (15) gives 143, which
        // no test can mistake for a clean 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The pid is kept on a time-out, so the destructor still kills and reaps the child.
    return -1;
  }
  // Reads `fd` until `needle` has arrived (or nothing comes within the time-out).
  static std::string read_until(int fd, std::string* seen, const std::string& needle, int timeout_ms = 60000) {
    // Text already in `seen` counts, so a needle that arrived with an earlier read returns at
    // once. The last read may also bring bytes beyond the needle, and they stay in `seen`.
    while (seen->find(needle) == std::string::npos) {
      pollfd pfd{fd, POLLIN, 0};
      // The time-out starts afresh for each chunk; it limits silence, not the total time.
      if (::poll(&pfd, 1, timeout_ms) <= 0) break;
      char buffer[4096];
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got <= 0) break;
      seen->append(buffer, static_cast<std::size_t>(got));
    }
    return *seen;
  }
  static std::string read_all(int fd) {
    std::string text;
    // The needle is a NUL byte, which the program's text does not contain, so the loop runs on to
    // end of file.
    read_until(fd, &text, std::string(1, '\0'));
    return text;
  }
};

TEST(Velomark, HelpPrintsItsUsage) {
  Program program({"--help"}, {});
  EXPECT_EQ(program.wait_exit(60000), 0);
  // Read only after the exit: the pipe keeps the text, provided that it fits the pipe's buffer. A
  // longer text would block the program and wait_exit would time out.
  const std::string usage = Program::read_all(program.out);
  EXPECT_EQ(usage.rfind("usage: velomark [--] [FILE...]", 0), 0u) << usage;
  EXPECT_NE(usage.find("velomark --mcp-stdio"), std::string::npos) << usage;
}

// A switch the program does not know is named on standard error with the usage, and ends the
// run with the usage error's code before any window or server; the MCP switches are not looked
// for after "--".
TEST(Velomark, AnUnknownOptionIsNamedAndEndsTheRun) {
  const std::vector<std::vector<std::string>> cases = {
      {"-x.pdf"}, {"--frobnicate"}, {"a.pdf", "-q"}, {"-q", "--", "--mcp-stdio"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front());
    // With both display variables removed, no window could open even if the switch were let
    // through.
    Program program(args, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    EXPECT_EQ(program.wait_exit(60000), 2);
    const std::string said = Program::read_all(program.err);
    // The first unknown switch is the one named. In the last case that is "-q", while
    // "--mcp-stdio" stands after "--" and starts no server.
    const std::string named = args.front() == "a.pdf" ? "-q" : args.front();
    EXPECT_NE(said.find("velomark: unknown option \xE2\x80\x9C" + named + "\xE2\x80\x9D. To open a file whose name "
                        "starts with \xE2\x80\x9C-\xE2\x80\x9D, put -- before it."),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("usage: velomark [--] [FILE...]"), std::string::npos) << said;
  }
}

TEST(Velomark, StdioAnswersLineByLine) {
  // Both switches are given and the standard streams are served, so --mcp-stdio wins.
  Program program({"--mcp-stdio", "--mcp-http"}, {{"VELO_ASSETS_DIR", ""}});
  // Blank lines get no reply, not even a parse error; the exact comparison below would show one.
  program.write("\r\n   \n");
  program.write(R"j({"jsonrpc":"2.0","id":1,"method":"ping"})j" "\n" R"j({"jsonrpc":"2.0","id":2,"method":"ping"})j" "\r\n");
  std::string out;
  Program::read_until(program.out, &out, "\"id\":2}\n");
  EXPECT_EQ(out, R"j({"jsonrpc":"2.0","result":{},"id":1})j" "\n" R"j({"jsonrpc":"2.0","result":{},"id":2})j" "\n");
  // The message is cut inside the word "method", and the pause lets the first half arrive alone,
  // so the program has to keep a partial line between reads.
  program.write(R"j({"jsonrpc":"2.0","id":3,"met)j");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  program.write("hod\":\"ping\"}\n" R"j({"jsonrpc":"2.0","method":"notifications/initialized"})j" "\n");
  // An array is answered with a single parse error whose id is null, not with a reply for id 4.
  program.write(R"j([{"jsonrpc":"2.0","id":4,"method":"ping"}])j" "\n");
  program.write(R"j({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"compare_page"}})j" "\n");
  // No newline follows: the end of the input has to complete this last line.
  program.write(R"j(  {"jsonrpc":"2.0","id":6,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})j");
  program.close_input();
  EXPECT_EQ(program.wait_exit(60000), 0);
  out.clear();
  Program::read_until(program.out, &out, std::string(1, '\0'));
  // One entry for each expected reply, in order. The notification has none, and the third is only
  // a prefix, as the comparison covers just the entry's own length.
  const std::string lines[] = {
      R"j({"jsonrpc":"2.0","result":{},"id":3})j",
      R"j({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"},"id":null})j",
      "{\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"type\":\"text\",\"text\":\"compare_page is not advertised",
      R"j({"jsonrpc":"2.0","result":{"protocolVersion":"2025-06-18","capabilities":{"tools":{}},"serverInfo":{"name":"Velomark","version":"26.14 (17)"}},"id":6})j",
  };
  std::size_t at = 0;
  for (const std::string& line : lines) {
    EXPECT_EQ(out.compare(at, line.size(), line), 0) << out.substr(at);
    // When no newline is left, npos + 1 wraps to 0, and the final check against the size fails.
    at = out.find('\n', at) + 1;
  }
  EXPECT_EQ(at, out.size());
  EXPECT_EQ(Program::read_all(program.err), "[velomark-mcp] Velomark MCP server (stdio) ready — 33 tools.\n");
}

TEST(Velomark, StdioNeedsItsDescriptorsAndEndsOnSignals) {
  Program no_input({"--mcp-stdio"}, {}, true);
  EXPECT_EQ(no_input.wait_exit(60000), 2);
  Program no_output({"--mcp-stdio"}, {}, false, true);
  EXPECT_EQ(no_output.wait_exit(60000), 2);

  Program running({"--mcp-stdio"}, {});
  std::string err;
  // Waits for the log line so that the signal reaches a server that has started.
  Program::read_until(running.err, &err, "ready");
  ::kill(running.pid, SIGTERM);
  EXPECT_EQ(running.wait_exit(60000), 0);
  // A client that went away: replies fail, the run ends with 0.
  Program orphan({"--mcp-stdio"}, {});
  ::close(orphan.out);
  // Keeps the destructor from closing a descriptor number that may since have been given to
  // something else.
  orphan.out = -1;
  orphan.write(R"j({"id":1,"method":"ping"})j" "\n");
  // Writing to a pipe without a reader raises SIGPIPE, whose default action would show up here as
  // 141.
  EXPECT_EQ(orphan.wait_exit(60000), 0);
}

TEST(Velomark, HttpServesUntilASignalEvenWithAHalfSentRequest) {
  const std::string dir = testshell::temp_dir("velomark-http");
  // "tools" is an object here, not an array, which leads to the warning and the count of 0 tools.
  std::ofstream(dir + "/VELOMCPTools.json") << R"j({"tools":{}})j";
  const int port = mcptest::free_port();
  Program program({"--mcp-http", std::to_string(port)}, {{"VELO_MCP_TOKEN", kProcessToken}, {"VELO_ASSETS_DIR", dir}});
  std::string err;
  Program::read_until(program.err, &err, "(loopback only).\n");
  EXPECT_EQ(err,
            "[velomark-mcp] WARNING: the tool catalog (VELOMCPTools.json) is missing next to the executable; no tools "
            "will be exposed. the catalog has no \"tools\" array\n"
            "[velomark-mcp] Velomark MCP server (http) ready — 0 tools.\n"
            "[velomark-mcp] listening on http://127.0.0.1:" + std::to_string(port) + "/mcp (loopback only).\n");
  const int slow = mcptest::connect_to(port);
  // The blank line that ends the headers is left out, so this request stays open while the ping
  // below is answered on another connection.
  mcptest::send_text(slow, "POST /mcp HTTP/1.1\r\nHost: localhost\r\n");
  const std::string ping = R"j({"jsonrpc":"2.0","id":1,"method":"ping"})j";
  const std::string response = mcptest::exchange(
      port, "POST /mcp HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + kProcessToken +
                "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(ping.size()) + "\r\n\r\n" + ping);
  EXPECT_EQ(mcptest::body_of(response), R"j({"jsonrpc":"2.0","result":{},"id":1})j");
  ::kill(program.pid, SIGTERM);
  EXPECT_EQ(program.wait_exit(60000), 0);
  // The half-sent request was not waited out: it was closed without the 408 its time-out sends.
  bool closed = false;
  EXPECT_EQ(mcptest::read_response(slow, 60000, &closed), "");
  EXPECT_TRUE(closed);
  ::close(slow);
  testshell::remove_dir(dir);
}

TEST(Velomark, HttpLogsAGeneratedTokenOnceAndRefusesABusyPort) {
  const int port = mcptest::free_port();
  Program program({"--mcp-http", std::to_string(port)}, {{"VELO_MCP_TOKEN", ""}});
  std::string err;
  Program::read_until(program.err, &err, "access token: ");
  Program::read_until(program.err, &err, "\n");
  const std::size_t at = err.find("[velomark-mcp] access token: ");
  ASSERT_NE(at, std::string::npos) << err;
  // The prefix just found is 29 characters long; the token is the 64 lower-case hex digits after
  // it.
  const std::string token = err.substr(at + 29, 64);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Ends without the blank line, so each use can add an Authorization header or leave it out
  // before the two-byte body.
  const std::string request = "POST /mcp HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
                              "Content-Length: 2\r\n";
  EXPECT_EQ(mcptest::status_of(mcptest::exchange(port, request + "Authorization: Bearer " + token + "\r\n\r\n{}")), 202);
  EXPECT_EQ(mcptest::status_of(mcptest::exchange(port, request + "\r\n{}")), 401);

  // `program` still holds the port, so even with a valid token this one has to fail while binding.
  Program second({"--mcp-http", std::to_string(port)}, {{"VELO_MCP_TOKEN", kProcessToken}});
  EXPECT_EQ(second.wait_exit(60000), 3);
  const std::string second_err = Program::read_all(second.err);
  EXPECT_NE(second_err.find("[velomark-mcp] Could not listen on 127.0.0.1:" + std::to_string(port) + " ("),
            std::string::npos);
  EXPECT_NE(second_err.find("Is the port already in use?"), std::string::npos);

  Program bad_token({"--mcp-http", std::to_string(mcptest::free_port())}, {{"VELO_MCP_TOKEN", "short"}});
  EXPECT_EQ(bad_token.wait_exit(60000), 3);
  EXPECT_NE(Program::read_all(bad_token.err).find("VELO_MCP_TOKEN must be 32 to 256"), std::string::npos);

  ::kill(program.pid, SIGHUP);
  EXPECT_EQ(program.wait_exit(60000), 0);
  // Logged once: nothing more about it after the start.
  std::string rest = Program::read_all(program.err);
  // The known "access token" starts at at + 15, so searching from at + 30 finds only a second
  // mention. Joining both parts also catches one that was split between reads.
  EXPECT_EQ((err + rest).find("access token", at + 30), std::string::npos);
}

}  // namespace

#endif  // VELOMARK_PATH
