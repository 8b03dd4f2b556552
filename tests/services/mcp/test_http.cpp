// The loopback HTTP transport: request parsing, the checks every request passes, sessions,
// concurrency, time-outs and stopping.
#include <gtest/gtest.h>

#include <chrono>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "http_client.h"
#include "services/mcp/http_server.h"
#include "services/mcp/protocol.h"
#include "services/mcp/tool_catalog.h"
#include "tests/common/scoped_env.h"

namespace {

using mcptest::header_of;
using mcptest::status_of;
using Clock = std::chrono::steady_clock;

// 43 visible ASCII characters, inside the accepted range of 32 to 256, so the server takes it from
// the environment instead of generating one.
const std::string kHttpToken = "test-token-0123456789abcdefghijklmnopqrstuv";

// Whole milliseconds, rounded down. The steady clock keeps the result from jumping when the system
// time is changed.
long long ms_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(McpHttpParse, TakesWholeRequestsFromTheFront) {
  struct Case {
    std::string buffer;
    bool complete;
    const char* method;
    const char* path;
    const char* body;
    std::size_t consumed;
  } cases[] = {
      {"POST /mcp HTTP/1.1\r\nContent-Length: 4\r\n\r\n{}", false, "", "", "", 0},
      {"POST /mcp HTTP/1.1\r\nHost: x", false, "", "", "", 0},
      {"post /?a=b HTTP/1.1\r\nContent-Length:  4 \r\n\r\n{}{}GET", true, "POST", "/", "{}{}", 48},
      {"GET /mcp\r\n\r\n", true, "GET", "/mcp", "", 12},
      {"POST /mcp HTTP/1.1\r\nContent-Length: -5\r\n\r\nxy", true, "POST", "/mcp", "", 42},
      {"POST /mcp HTTP/1.1\r\nContent-Length: 2abc\r\n\r\nxyz", true, "POST", "/mcp", "xy", 46},
      {"NOBLANK\r\n\r\n", true, "", "", "", 11},
      {" /mcp HTTP/1.1\r\n\r\n", true, "", "", "", 18},
  };
  for (const Case& c : cases) {
    velomcp::HttpRequest request;
    std::size_t consumed = 0;
    ASSERT_EQ(velomcp::parse_request(c.buffer, &request, &consumed), c.complete) << c.buffer;
    // An incomplete buffer has no further results to compare; the empty strings and zeros in those
    // rows are fillers.
    if (!c.complete) continue;
    EXPECT_EQ(request.method, c.method) << c.buffer;
    EXPECT_EQ(request.path, c.path) << c.buffer;
    EXPECT_EQ(request.body, c.body) << c.buffer;
    EXPECT_EQ(consumed, c.consumed) << c.buffer;
  }
  velomcp::HttpRequest request;
  std::size_t consumed = 0;
  ASSERT_TRUE(velomcp::parse_request("POST / HTTP/1.1\r\n  X-Name :\tv a \r\nno colon\r\nx-name: second\r\n\r\n",
                                     &request, &consumed));
  // Three header lines give two headers, since the line without a colon is dropped. A repeated
  // name is kept twice, and the lookup, which ignores case, returns the first value with the
  // blanks and tabs around it trimmed.
  ASSERT_EQ(request.headers.size(), 2u);
  EXPECT_EQ(*request.header("x-name"), "v a");
  // Bodies this server will not read are flagged from the head alone.
  ASSERT_TRUE(velomcp::parse_request("POST / HTTP/1.1\r\nContent-Length: 16777217\r\n\r\n", &request, &consumed));
  // 16777217 is one more than 16 × 1024 × 1024. The parse reports a complete request although no
  // body byte has arrived, so the server can answer without waiting for one.
  EXPECT_TRUE(request.body_too_large);
  ASSERT_TRUE(velomcp::parse_request("POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", &request,
                                     &consumed));
  // This length has more digits than a 64-bit integer can hold. It must count as too large and not
  // wrap round to a small number.
  EXPECT_TRUE(request.body_too_large);
  ASSERT_TRUE(velomcp::parse_request("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n", &request, &consumed));
  EXPECT_TRUE(request.chunked);
}

TEST(McpHttpParse, ResponsesAndTokens) {
  // The extra headers come out in name order, not in the order given: Allow precedes
  // Mcp-Session-Id. A null type leaves out Content-Type, and the optional last argument switches
  // keep-alive to close.
  EXPECT_EQ(velomcp::http_response(202, "", nullptr, {{"Mcp-Session-Id", "ab"}, {"Allow", "x"}}),
            "HTTP/1.1 202 Accepted\r\nContent-Length: 0\r\nAllow: x\r\nMcp-Session-Id: ab\r\nConnection: keep-alive\r\n\r\n");
  EXPECT_EQ(velomcp::http_response(400, "Bad request.\n", "text/plain; charset=utf-8", {}, true),
            "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 13\r\n"
            "Connection: close\r\n\r\nBad request.\n");
  // Both ends of the length range are tried, 32 and 256 accepted, 31 and 257 refused. The next two
  // refusals have a fitting length (33 and 42 bytes), so it is the blank and the non-ASCII bytes
  // that fail them.
  EXPECT_TRUE(velomcp::token_acceptable(std::string(32, 'a')));
  EXPECT_TRUE(velomcp::token_acceptable(std::string(256, '~')));
  EXPECT_FALSE(velomcp::token_acceptable(std::string(31, 'a')));
  EXPECT_FALSE(velomcp::token_acceptable(std::string(257, 'a')));
  EXPECT_FALSE(velomcp::token_acceptable(std::string(31, 'a') + " b"));
  EXPECT_FALSE(velomcp::token_acceptable(std::string(40, 'a') + "\xc3\xa9"));
  EXPECT_TRUE(velomcp::constant_time_equal(kHttpToken, kHttpToken));
  // Strings of different lengths must compare as unequal, whether the input has an extra
  // character, lacks one or is empty.
  EXPECT_FALSE(velomcp::constant_time_equal(kHttpToken + "x", kHttpToken));
  EXPECT_FALSE(velomcp::constant_time_equal(kHttpToken.substr(1), kHttpToken));
  EXPECT_FALSE(velomcp::constant_time_equal("", kHttpToken));
  const std::string a = velomcp::random_hex(32);
  // The argument counts random bytes, and each byte becomes two hex digits: 32 bytes give 64
  // characters.
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, velomcp::random_hex(32));
}

// A server answering through the protocol core, on a free port, with a known token.
class McpHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(catalog_.parse(R"j({"tools":[{"name":"doc_info","description":"d"}]})j", nullptr));
    protocol_ = std::make_unique<velomcp::McpServer>(&catalog_, "26.14 (17)", velomcp::ServerHooks{});
    // The body goes straight to the protocol object, which fills in the HTTP status and says
    // whether the body held an initialize request. The lambda keeps a pointer to the fixture, so
    // it may only run while the fixture is alive.
    server_.set_dispatcher([this](const std::string& body, int* status, bool* initialize) {
      return protocol_->handle_payload(body, status, initialize);
    });
    // Ten-minute time-outs unless a test sets its own: a connection seen closed within the
    // guards' minute was closed on purpose, never by a time-out.
    server_.set_timeouts({600000, 600000});
    start();
  }
  // Starts the server on a newly picked port. Another process can take a port between the moment
  // it is found free and the moment the server binds it, hence up to five attempts. Tests call
  // this again after stop(), which changes port_, so requests and connections have to be made from
  // the new value.
  void start() {
    std::string error;
    // It begins as true so that the check below passes only if start() has cleared it, which shows
    // that the token came from the environment.
    bool generated = true;
    for (int attempt = 0; attempt < 5 && !server_.running(); ++attempt) {
      port_ = mcptest::free_port();
      server_.start(port_, &error, &generated);
    }
    ASSERT_TRUE(server_.running()) << error;
    EXPECT_FALSE(generated);
  }
  // Builds a request that passes the Host, token and type checks. extra has to consist of whole
  // header lines, each with its own line ending, because Content-Length follows it directly.
  std::string post(const std::string& body, const std::string& extra = "") {
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
           "\r\nAuthorization: Bearer " + kHttpToken + "\r\nContent-Type: application/json\r\n" + extra +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  // Opens a new session and returns the id the server assigned in the response header. The status
  // check does not stop the test, so after a failure the caller goes on with whatever header_of
  // returned.
  std::string initialize() {
    const std::string response = mcptest::exchange(port_, post(R"j({"jsonrpc":"2.0","id":1,"method":"initialize"})j"));
    EXPECT_EQ(status_of(response), 200);
    return header_of(response, "Mcp-Session-Id");
  }

  // Member order matters. The variable is set before the server exists and restored after it is
  // gone. Members are destroyed in reverse, so server_ goes before the protocol_ and catalog_ that
  // its dispatcher works with.
  testenv::ScopedEnv token_env_{"VELO_MCP_TOKEN", kHttpToken};
  velomcp::ToolCatalog catalog_;
  std::unique_ptr<velomcp::McpServer> protocol_;
  velomcp::HttpServer server_;
  int port_ = 0;
};

TEST_F(McpHttp, EveryRequestPassesItsChecksInOrder) {
  const std::string ping = R"j({"jsonrpc":"2.0","id":1,"method":"ping"})j";
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  const std::string auth = "Authorization: Bearer " + kHttpToken + "\r\n";
  const std::string json = "Content-Type: application/json\r\n";
  // Ends a head with the length of the body and the blank line, so head must finish with a line
  // ending and carry no length of its own. The rows for a body that is too large and for a chunked
  // one are therefore written out by hand.
  auto request = [&](const std::string& head, const std::string& body = "") {
    return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  // Rows with two things wrong pin the order of the checks. A foreign Host without a token gets
  // 403, not 401, so Host comes first; a wrong path without a token gets 401, not 404. The server
  // closes where it cannot tell where the next request starts, as with 413 and 501, whose bodies
  // stay unread. Bad JSON was read to its end, so that 400 leaves the connection open.
  struct Case {
    const char* what;
    std::string request;
    int status;
    bool closes;
  } cases[] = {
      {"no blank in the request line", "GARBAGE\r\n\r\n", 400, true},
      {"no Host", request("POST /mcp HTTP/1.1\r\n" + auth + json, ping), 400, true},
      {"foreign Host", request("POST /mcp HTTP/1.1\r\nHost: evil.example\r\n" + auth + json, ping), 403, false},
      {"Host that continues", request("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1.evil.example\r\n" + auth + json, ping), 403, false},
      {"localhost Host", request("POST /mcp HTTP/1.1\r\nHost: LOCALHOST:80\r\n" + auth + json, ping), 200, false},
      {"IPv6 loopback Host", request("POST /mcp HTTP/1.1\r\nHost: [::1]\r\n" + auth + json, ping), 200, false},
      {"foreign Host before the token", request("POST /mcp HTTP/1.1\r\nHost: evil.example\r\n" + json, ping), 403, false},
      {"Origin null", request("POST /mcp HTTP/1.1\r\n" + host + "Origin: null\r\n" + auth + json, ping), 403, false},
      {"Origin NULL", request("POST /mcp HTTP/1.1\r\n" + host + "Origin: NULL\r\n" + auth + json, ping), 403, false},
      {"remote Origin", request("POST /mcp HTTP/1.1\r\n" + host + "Origin: http://evil.example\r\n" + auth + json, ping), 403, false},
      {"Origin 127.0.0.2", request("POST /mcp HTTP/1.1\r\n" + host + "Origin: http://127.0.0.2\r\n" + auth + json, ping), 403, false},
      {"Origin that continues", request("POST /mcp HTTP/1.1\r\n" + host + "Origin: http://localhost.evil\r\n" + auth + json, ping), 403, false},
      {"Origin with a port", request("POST /mcp HTTP/1.1\r\n" + host + "Origin: http://localhost:3000\r\n" + auth + json, ping), 200, false},
      {"secure Origin", request("POST /mcp HTTP/1.1\r\n" + host + "Origin: https://127.0.0.1\r\n" + auth + json, ping), 200, false},
      {"no token", request("POST /mcp HTTP/1.1\r\n" + host + json, ping), 401, false},
      {"wrong token", request("POST /mcp HTTP/1.1\r\n" + host + "Authorization: Bearer " + kHttpToken + "x\r\n" + json, ping), 401, false},
      {"other scheme", request("POST /mcp HTTP/1.1\r\n" + host + "Authorization: Basic " + kHttpToken + "\r\n" + json, ping), 401, false},
      {"token before the path", request("POST /MCP HTTP/1.1\r\n" + host + json, ping), 401, false},
      {"lower-case scheme", request("POST /mcp HTTP/1.1\r\n" + host + "Authorization: bearer " + kHttpToken + "\r\n" + json, ping), 200, false},
      {"path in capitals", request("POST /MCP HTTP/1.1\r\n" + host + auth + json, ping), 404, false},
      {"root with a query", request("post /?x=1 HTTP/1.1\r\n" + host + auth + json, ping), 200, false},
      {"unknown session", request("POST /mcp HTTP/1.1\r\n" + host + auth + json + "Mcp-Session-Id: 00\r\n", ping), 404, false},
      {"body too large", "POST /mcp HTTP/1.1\r\n" + host + auth + json + "Content-Length: 16777217\r\n\r\n{", 413, true},
      {"text/plain", request("POST /mcp HTTP/1.1\r\n" + host + auth + "Content-Type: text/plain\r\n", ping), 415, false},
      {"no Content-Type", request("POST /mcp HTTP/1.1\r\n" + host + auth, ping), 415, false},
      {"JSON with parameters", request("POST /mcp HTTP/1.1\r\n" + host + auth + "Content-Type: Application/JSON; charset=utf-8\r\n", ping), 200, false},
      {"chunked", "POST /mcp HTTP/1.1\r\n" + host + auth + json + "Transfer-Encoding: chunked\r\n\r\n5\r\n{}", 501, true},
      {"GET", request("GET /mcp HTTP/1.1\r\n" + host + auth), 405, false},
      {"OPTIONS", request("OPTIONS /mcp HTTP/1.1\r\n" + host + auth + "Connection: close\r\n"), 405, false},
      {"DELETE", request("DELETE /mcp HTTP/1.1\r\n" + host + auth), 200, false},
      {"notification", request("POST /mcp HTTP/1.1\r\n" + host + auth + json, R"j({"method":"notifications/initialized"})j"), 202, false},
      {"not JSON", request("POST /mcp HTTP/1.1\r\n" + host + auth + json, "{"), 400, false},
  };
  for (const Case& c : cases) {
    bool closed = false;
    // Only rows that expect a close ask exchange to watch for one. In the others closed keeps its
    // initial false; the next test looks at a connection that has to stay open.
    const std::string response = mcptest::exchange(port_, c.request, c.closes ? &closed : nullptr);
    EXPECT_EQ(status_of(response), c.status) << c.what << "\n" << response;
    EXPECT_EQ(closed, c.closes) << c.what;
    if (c.status == 401) {
      // The header tells the client which scheme to use, and is expected for a missing token, a
      // wrong one and another scheme alike.
      EXPECT_EQ(header_of(response, "WWW-Authenticate"), "Bearer") << c.what;
    }
    if (c.status == 405) {
      // A 405 has to name the methods that do work. GET is not among them, so there is no stream
      // to open here.
      EXPECT_EQ(header_of(response, "Allow"), "POST, DELETE") << c.what;
    }
    if (c.status == 202) {
      // A notification has no reply, so the 202 carries an explicit zero length and no type.
      EXPECT_EQ(header_of(response, "Content-Type"), "(none)");
      EXPECT_EQ(header_of(response, "Content-Length"), "0");
    }
    // No answer, not even to an accepted Origin, grants cross-origin reading, so a browser keeps
    // these replies from a page of another origin.
    EXPECT_EQ(header_of(response, "Access-Control-Allow-Origin"), "(none)") << c.what;
  }
}

TEST_F(McpHttp, ConnectionsStayOpenForTheClientToClose) {
  const int fd = mcptest::connect_to(port_);
  // The request asks for the connection to be closed, and the server is still expected to leave
  // that to the client. It has no Content-Length either, which counts as an empty body.
  mcptest::send_text(fd, "OPTIONS /mcp HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + kHttpToken +
                             "\r\nConnection: close\r\n\r\n");
  const std::string response = mcptest::read_response(fd);
  EXPECT_EQ(status_of(response), 405);
  EXPECT_EQ(mcptest::body_of(response), "Method not allowed.\n");
  // Showing that nothing happens costs the full wait, so it is kept to 200 ms.
  EXPECT_FALSE(mcptest::closes_within(fd, 200));
  ::close(fd);
}

TEST_F(McpHttp, SplitAndPipelinedRequestsAreAnsweredInOrder) {
  const int fd = mcptest::connect_to(port_);
  ASSERT_GE(fd, 0);
  const std::string first = post(R"j({"jsonrpc":"2.0","id":1,"method":"ping"})j");
  const std::string second = post(R"j({"jsonrpc":"2.0","id":2,"method":"ping"})j");
  const std::string both = first + second;
  // Pieces of 17 bytes break the requests up in the middle of lines, so the server has to keep
  // partial input between reads. The whole of the second request is sent before the first reply is
  // read.
  for (std::size_t at = 0; at < both.size(); at += 17) {
    mcptest::send_text(fd, both.substr(at, 17));
    // The pause makes it likely that the pieces arrive separately. TCP may still join some of
    // them, and the replies must be the same either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The ids show the order: the reply to 1 comes first, then the reply to 2, each as a response of
  // its own.
  EXPECT_EQ(mcptest::body_of(mcptest::read_response(fd)), R"j({"jsonrpc":"2.0","result":{},"id":1})j");
  EXPECT_EQ(mcptest::body_of(mcptest::read_response(fd)), R"j({"jsonrpc":"2.0","result":{},"id":2})j");
  ::close(fd);
}

TEST_F(McpHttp, SessionsAreRandomKeptAndEndedOneByOne) {
  const std::string a = initialize();
  const std::string b = initialize();
  // 32 hex digits stand for 16 bytes.
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  const std::string ping = R"j({"jsonrpc":"2.0","id":1,"method":"ping"})j";
  EXPECT_EQ(status_of(mcptest::exchange(port_, post(ping, "Mcp-Session-Id: " + a + "\r\n"))), 200);
  const std::string end_a = "DELETE /mcp HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + kHttpToken +
                            "\r\nMcp-Session-Id: " + a + "\r\n\r\n";
  const std::string response = mcptest::exchange(port_, end_a);
  EXPECT_EQ(status_of(response), 200);
  EXPECT_EQ(mcptest::body_of(response), "Session ended.\n");
  // An ended session is treated like an unknown one and gets 404, while the other session goes on
  // working.
  EXPECT_EQ(status_of(mcptest::exchange(port_, post(ping, "Mcp-Session-Id: " + a + "\r\n"))), 404);
  EXPECT_EQ(status_of(mcptest::exchange(port_, post(ping, "Mcp-Session-Id: " + b + "\r\n"))), 200);
  // Only the latest 64 are kept.
  for (std::size_t i = 0; i < velomcp::kKeptSessions; ++i) initialize();
  EXPECT_EQ(status_of(mcptest::exchange(port_, post(ping, "Mcp-Session-Id: " + b + "\r\n"))), 404);
}

TEST_F(McpHttp, AHalfSentRequestDelaysNobodyAndTimesOut) {
  {
    // Another client is answered while the half-sent request is still waited for (nothing has come back on it), however long the machine takes.
    const int slow = mcptest::connect_to(port_);
    ASSERT_GE(slow, 0);
    mcptest::send_text(slow, "POST /mcp HTTP/1.1\r\nHost: localhost\r\n");
    const std::string quick = mcptest::exchange(port_, post(R"j({"jsonrpc":"2.0","id":1,"method":"ping"})j"));
    EXPECT_EQ(status_of(quick), 200);
    // A poll with no wait looks at the socket as it is now. A reply or a close by the server would
    // both make it readable, so 0 rules out both.
    pollfd pending{slow, POLLIN, 0};
    EXPECT_EQ(::poll(&pending, 1, 0), 0);
    ::close(slow);
  }
  // A request that stops half-way is answered 408 and closed: the idle time-out is ten minutes
  // here, so the close comes from the 408 alone.
  server_.stop();
  // The first value limits how long a request may take to arrive, the second how long a connection
  // may sit idle. They are set while the server is stopped, and start() then brings it up on
  // another port.
  server_.set_timeouts({400, 600000});
  start();
  // The clock is read before connecting, so the time measured cannot be shorter than the server's
  // own wait. The lower bound below is 350 rather than 400 to leave some room for rounding and
  // timers.
  const Clock::time_point sent = Clock::now();
  const int slow = mcptest::connect_to(port_);
  ASSERT_GE(slow, 0);
  mcptest::send_text(slow, "POST /mcp HTTP/1.1\r\nHost: localhost\r\n");
  const std::string late = mcptest::read_response(slow, 60000);
  EXPECT_EQ(status_of(late), 408);
  EXPECT_GE(ms_since(sent), 350);
  EXPECT_TRUE(mcptest::closes_within(slow, 60000));
  ::close(slow);
  // An idle connection closes on its own, while a half-sent request (ten minutes to arrive) is
  // still waited for: the time-outs set are the ones in force.
  server_.stop();
  server_.set_timeouts({600000, 800});
  start();
  const Clock::time_point opened = Clock::now();
  const int idle = mcptest::connect_to(port_);
  ASSERT_GE(idle, 0);
  // One answered request comes first, so that what follows is idle time between requests and not a
  // request slow to arrive.
  mcptest::send_text(idle, post(R"j({"jsonrpc":"2.0","id":1,"method":"ping"})j"));
  EXPECT_EQ(status_of(mcptest::read_response(idle, 60000)), 200);
  const int half = mcptest::connect_to(port_);
  ASSERT_GE(half, 0);
  mcptest::send_text(half, "POST /mcp HTTP/1.1\r\nHost: localhost\r\n");
  EXPECT_TRUE(mcptest::closes_within(idle, 60000));
  // The idle wait of 800 ms starts after opened was read, so 700 leaves a margin of 100 ms. There
  // is no tight upper bound, as a loaded machine may be late.
  EXPECT_GE(ms_since(opened), 700);
  pollfd pending{half, POLLIN, 0};
  EXPECT_EQ(::poll(&pending, 1, 0), 0);  // no 408, no close
  ::close(idle);
  ::close(half);
}

TEST_F(McpHttp, ConnectionsBeyondTheLimitAreTurnedAway) {
  std::vector<int> held;
  for (int i = 0; i < velomcp::kMaxConnections; ++i) {
    // The kernel can complete a connection from the listen queue before the server has accepted
    // it, so a successful connect does not yet show that the place is taken.
    held.push_back(mcptest::connect_to(port_));
    ASSERT_GE(held.back(), 0);
  }
  // Each held connection is served (so counted) once it answers.
  for (const int fd : held) {
    mcptest::send_text(fd, post(R"j({"jsonrpc":"2.0","id":1,"method":"ping"})j"));
    ASSERT_EQ(status_of(mcptest::read_response(fd)), 200);
  }
  bool closed = false;
  // One connection more than the limit is answered with 503 and closed, not left waiting in
  // silence.
  EXPECT_EQ(status_of(mcptest::exchange(port_, post(R"j({"id":1,"method":"ping"})j"), &closed)), 503);
  EXPECT_TRUE(closed);
  ::close(held.back());
  // The descriptor is closed already, so it must leave the list. Its number may be reused by the
  // exchanges below, and the last loop would then close it a second time.
  held.pop_back();
  // The server frees the place once it has seen that close: asked again until it has (a minute
  // at most, which only turns a hang into a failure).
  int status = 0;
  for (const Clock::time_point end = Clock::now() + std::chrono::seconds(60); Clock::now() < end;) {
    // Each attempt opens a connection of its own. Only 503 is worth another try; any other status
    // ends the loop and is judged by the check after it.
    status = status_of(mcptest::exchange(port_, post(R"j({"id":1,"method":"ping"})j")));
    if (status != 503) break;
  }
  EXPECT_EQ(status, 200);
  for (const int fd : held) ::close(fd);
}

TEST_F(McpHttp, StopWakesEveryConnectionAtOnceFromTwoThreads) {
  // With the fixture's ten-minute time-outs, a connection that ends within the minute was
  // ended by the stop.
  const std::string ping = post(R"j({"jsonrpc":"2.0","id":1,"method":"ping"})j");
  // Each connection is answered once, so the server is known to be serving it.
  const int slow = mcptest::connect_to(port_);
  ASSERT_GE(slow, 0);
  mcptest::send_text(slow, ping);
  ASSERT_EQ(status_of(mcptest::read_response(slow, 60000)), 200);
  // The second request stops half-way, which leaves one connection waiting for the rest of a
  // request and the other waiting for a new one. Stopping has to wake both kinds of wait.
  mcptest::send_text(slow, "POST /mcp HTTP/1.1\r\n");
  const int idle = mcptest::connect_to(port_);
  ASSERT_GE(idle, 0);
  mcptest::send_text(idle, ping);
  ASSERT_EQ(status_of(mcptest::read_response(idle, 60000)), 200);
  // Both stops run while the test watches the connections end (a stop joins the connections'
  // threads, so it would not return before a time-out had ended them).
  std::thread first([this] { server_.stop(); });
  std::thread second([this] { server_.stop(); });
  EXPECT_TRUE(mcptest::closes_within(slow, 60000));
  EXPECT_TRUE(mcptest::closes_within(idle, 60000));
  first.join();
  second.join();
  // Once the server has stopped, wait() must return and not block for another stop.
  server_.wait();
  EXPECT_FALSE(server_.running());
  EXPECT_EQ(server_.url(), "");
  ::close(slow);
  ::close(idle);
  // A negative descriptor means the connection was refused, so the listening socket is gone as
  // well.
  EXPECT_LT(mcptest::connect_to(port_), 0);
}

TEST_F(McpHttp, AnyLoopbackPeerIsServedAndDispatchFailuresStayInTheReply) {
  // A peer on another loopback address.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed port lets the kernel choose one. Binding before connecting fixes the address the
  // server sees as its peer.
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(0x7f000005);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<uint16_t>(port_));
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
  mcptest::send_text(fd, post(R"j({"id":1,"method":"ping"})j"));
  EXPECT_EQ(status_of(mcptest::read_response(fd)), 200);
  ::close(fd);

  // The dispatcher is replaced while the server runs. An exception from it must end as a 500 for
  // that one request; the exchange after it shows the server is still answering.
  server_.set_dispatcher([](const std::string&, int*, bool*) -> std::string { throw std::bad_alloc(); });
  EXPECT_EQ(status_of(mcptest::exchange(port_, post("{}"))), 500);
  // With no dispatcher the client still gets a JSON-RPC error it can read, sent with status 400.
  server_.set_dispatcher(nullptr);
  const std::string response = mcptest::exchange(port_, post("{}"));
  EXPECT_EQ(status_of(response), 400);
  EXPECT_EQ(mcptest::body_of(response),
            R"j({"jsonrpc":"2.0","id":null,"error":{"code":-32603,"message":"the server has no dispatcher"}})j");
}

TEST_F(McpHttp, StartFailuresSayWhy) {
  EXPECT_EQ(server_.url(), "http://127.0.0.1:" + std::to_string(port_) + "/mcp");
  velomcp::HttpServer second;
  std::string error;
  EXPECT_FALSE(second.start(port_, &error));
  // rfind from position 0 checks that the message starts this way. The system's own reason follows
  // in the brackets and is not pinned, since its wording can differ.
  EXPECT_EQ(error.rfind("Could not listen on 127.0.0.1:" + std::to_string(port_) + " (", 0), 0u) << error;
  EXPECT_NE(error.find("). Is the port already in use?"), std::string::npos) << error;
  EXPECT_FALSE(second.running());
  // The two values just outside the valid range of 1 to 65535.
  for (const int port : {0, 65536}) {
    EXPECT_FALSE(second.start(port, &error));
    EXPECT_EQ(error, "Invalid port " + std::to_string(port) + ".");
  }
  {
    // The block limits the short token to this check; the fixture's value is back when it ends. An
    // unusable token is an error, and the server does not quietly generate one in its place.
    testenv::ScopedEnv short_token("VELO_MCP_TOKEN", std::string("short"));
    EXPECT_FALSE(second.start(mcptest::free_port(), &error));
    EXPECT_EQ(error, "VELO_MCP_TOKEN must be 32 to 256 visible ASCII characters.");
  }
  testenv::ScopedEnv no_token("VELO_MCP_TOKEN", std::nullopt);
  bool generated = false;
  ASSERT_TRUE(second.start(mcptest::free_port(), &error, &generated)) << error;
  EXPECT_TRUE(generated);
  const std::string token = second.token();
  EXPECT_EQ(token.size(), 64u);
  // Started again while running, on the port it already has. Only the token is checked: the one
  // handed out by the first start must not outlive the second.
  second.start(second.port(), &error, &generated);
  EXPECT_NE(second.token(), token);
  second.stop();
}

}  // namespace
