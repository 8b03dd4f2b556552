// Client set-up snippets: the exact texts a user pastes, and the hints.
#include <gtest/gtest.h>

#include <string>

#include "services/mcp/client_snippets.h"

namespace {

TEST(McpSnippets, FormsPerClientAndTransport) {
  // The space, quotes and backslash in this path force the command snippets to escape it for TOML
  // and JSON.
  const std::string exe = "/opt/velo \"x\"/bin\\velomark";
  const std::string token = std::string(64, 'f');
  // Kinds 0, 1 and 2 are Codex, Claude and VS Code. Transport 1 gives the HTTP form, while 0 and 2
  // both give the command form with --mcp-stdio. An empty token leaves the authorization header
  // out altogether, and a kind outside 0..2 gives an empty snippet.
  struct Case {
    int kind;
    int transport;
    std::string token;
    std::string text;
  } cases[] = {
      {0, 1, "", "[mcp_servers.velomark]\nurl = \"http://127.0.0.1:9000/mcp\""},
      {0, 1, token,
       "[mcp_servers.velomark]\nurl = \"http://127.0.0.1:9000/mcp\"\nhttp_headers = { \"Authorization\" = \"Bearer " +
           token + "\" }"},
      {1, 1, "", "claude mcp add --transport http velomark http://127.0.0.1:9000/mcp"},
      {1, 1, token,
       "claude mcp add --transport http velomark http://127.0.0.1:9000/mcp --header \"Authorization: Bearer " + token +
           "\""},
      // A chosen token may hold what a shell would expand inside double quotes.
      {1, 1, "a$b`c\"d\\e" + std::string(30, 'z'),
       "claude mcp add --transport http velomark http://127.0.0.1:9000/mcp --header \"Authorization: Bearer "
       "a\\$b\\`c\\\"d\\\\e" + std::string(30, 'z') + "\""},
      {2, 1, token,
       "{\n  \"servers\": {\n    \"velomark\": {\n      \"type\": \"http\",\n      \"url\": "
       "\"http://127.0.0.1:9000/mcp\",\n      \"headers\": {\n        \"Authorization\": \"Bearer " +
           token + "\"\n      }\n    }\n  }\n}"},
      {2, 1, "", "{\n  \"servers\": {\n    \"velomark\": {\n      \"type\": \"http\",\n      \"url\": "
                 "\"http://127.0.0.1:9000/mcp\"\n    }\n  }\n}"},
      {0, 0, token, "[mcp_servers.velomark]\ncommand = \"/opt/velo \\\"x\\\"/bin\\\\velomark\"\nargs = [\"--mcp-stdio\"]"},
      {1, 2, "", "{\n  \"mcpServers\": {\n    \"velomark\": {\n      \"command\": \"/opt/velo \\\"x\\\"/bin\\\\velomark\",\n"
                 "      \"args\": [\"--mcp-stdio\"]\n    }\n  }\n}"},
      {2, 0, "", "{\n  \"servers\": {\n    \"velomark\": {\n      \"type\": \"stdio\",\n      \"command\": \"/opt/velo "
                 "\\\"x\\\"/bin\\\\velomark\",\n      \"args\": [\"--mcp-stdio\"]\n    }\n  }\n}"},
      {3, 1, token, ""},
      {-1, 0, "", ""},
  };
  // Path and port go into each call, though a snippet uses one of them at most: the HTTP forms
  // ignore the path and the command forms the port.
  for (const Case& c : cases)
    EXPECT_EQ(velomcp::client_snippet(c.kind, c.transport, exe, 9000, c.token), c.text)
        << c.kind << "/" << c.transport;
}

TEST(McpSnippets, KindsHintsAndEscapes) {
  EXPECT_EQ(velomcp::client_kind_from_name("vscode"), 2);
  EXPECT_EQ(velomcp::client_kind_from_name("claude"), 1);
  // This result equals the fallback for unknown names, as "antigravity" shows, so it does not
  // prove that case is ignored.
  EXPECT_EQ(velomcp::client_kind_from_name("Codex"), 0);
  EXPECT_EQ(velomcp::client_kind_from_name("antigravity"), 0);
  EXPECT_STREQ(velomcp::client_kind_name(2), "vscode");
  // An unknown number is named "codex" here, whereas client_hint and client_snippet answer with
  // empty text for kind 3.
  EXPECT_STREQ(velomcp::client_kind_name(7), "codex");
  // The second argument picks the HTTP wording. Wrapping the result in a std::u16string compares
  // the characters themselves.
  EXPECT_EQ(std::u16string(velomcp::client_hint(0, false)),
            u"Add to ~/.codex/config.toml. Your AI client starts the MCP process automatically; no Start button needed.");
  EXPECT_EQ(std::u16string(velomcp::client_hint(1, false)),
            u"Add to ~/.config/Claude/claude_desktop_config.json (Claude ▸ Settings ▸ Developer).");
  EXPECT_EQ(std::u16string(velomcp::client_hint(2, true)),
            u"Add to .vscode/mcp.json in your workspace. The HTTP server must be running (toggle below, or --mcp-http).");
  EXPECT_EQ(std::u16string(velomcp::client_hint(3, true)), u"");
  EXPECT_EQ(velomcp::http_endpoint_url(8722), "http://127.0.0.1:8722/mcp");
  // Control characters would make the snippet invalid JSON and TOML if copied as they are.
  EXPECT_EQ(velomcp::json_escape(std::string("a\tb\nc\"d\\e\x01\x1f\x7f", 12)),
            "a\\tb\\nc\\\"d\\\\e\\u0001\\u001f\\u007f");
}

}  // namespace
