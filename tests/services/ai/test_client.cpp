// The veloai client's pure parts: the profile in the settings, the request builders, the
// reply decoders, the retry policy, the prompts, the model rules, the report and transcripts.
#include <gtest/gtest.h>

#include "ai_env.h"
#include "foundation/json.h"
#include "foundation/settings.h"
#include "services/ai/models.h"
#include "services/ai/profile.h"
#include "services/ai/prompts.h"
#include "services/ai/replies.h"
#include "services/ai/report.h"
#include "services/ai/requests.h"
#include "services/ai/transcript.h"

namespace {

using namespace veloai;
using velowin::JsonValue;

class AiProfileTest : public aitest::AiEnv {};

JsonValue parsed_json(const std::string& text) {
  JsonValue v;
  EXPECT_TRUE(velowin::json_parse(text, &v, nullptr)) << text;
  return v;
}

std::vector<std::string> member_names(const JsonValue& v) {
  std::vector<std::string> out;
  for (const auto& m : v.members) out.push_back(m.first);
  return out;
}

TEST_F(AiProfileTest, ProviderIdsLoadTrimmedAndCaseSensitive) {
  for (const auto& [stored, want] : std::vector<std::pair<std::string, Provider>>{
           {"Claude", Provider::Native}, {" gemini ", Provider::Gemini}, {"openai", Provider::OpenAI}, {"", Provider::Native}}) {
    settings_write_string("VELOAIProvider", stored);
    EXPECT_EQ(load_profile().provider, want) << stored;
  }
  Provider p = Provider::Claude;
  EXPECT_FALSE(parse_provider_id("CLAUDE", &p));
  EXPECT_EQ(p, Provider::Claude);
  EXPECT_EQ(provider_id(Provider(9)), "native");
  EXPECT_EQ(provider_label(Provider(9)), "");
}

TEST_F(AiProfileTest, KeysAreTrimmedSealedAndSurviveARoundTrip) {
  AiProfile p;
  p.provider = Provider::OpenAI;
  p.key_anthropic = "  sk-ant-1 \n";
  p.key_openai = "sk-oa-2";
  p.key_gemini = "\tgm-3";
  p.base_prompt = "  be brief  ";
  p.use_system_prompt = false;
  p.presets = {{"a", "Short", "Be short.", false}, {"b", "Built", "x", true}};
  ASSERT_TRUE(save_profile(p));
  // A load and a save of what was loaded keeps all three keys.
  ASSERT_TRUE(save_profile(load_profile()));
  const AiProfile back = load_profile();
  EXPECT_EQ(back.key_anthropic, "sk-ant-1");
  EXPECT_EQ(provider_key(back, Provider::Claude), "sk-ant-1");
  EXPECT_EQ(provider_key(back, Provider::OpenAI), "sk-oa-2");
  EXPECT_EQ(provider_key(back, Provider::Gemini), "gm-3");
  EXPECT_EQ(provider_key(back, Provider::Native), "");
  EXPECT_EQ(back.base_prompt, "  be brief  ");
  EXPECT_FALSE(back.use_system_prompt);
  ASSERT_EQ(back.presets.size(), 1u);
  EXPECT_EQ(back.presets[0].name, "Short");
  // No key in the clear in the file.
  const std::string file = testshell::slurp(settings_file_path().string());
  for (const char* key : {"sk-ant-1", "sk-oa-2", "gm-3"}) EXPECT_EQ(file.find(key), std::string::npos) << key;
  // An empty key clears its setting.
  AiProfile cleared = back;
  cleared.key_openai = " ";
  ASSERT_TRUE(save_profile(cleared));
  EXPECT_EQ(provider_key(load_profile(), Provider::OpenAI), "");
  EXPECT_EQ(provider_key(load_profile(), Provider::Claude), "sk-ant-1");
}

TEST_F(AiProfileTest, PresetsParseAndWrite) {
  std::vector<PromptPreset> list = {{"x", "y", "z", false}};
  EXPECT_TRUE(parse_presets("   ", &list));
  EXPECT_TRUE(list.empty());
  list = {{"x", "y", "z", false}};
  EXPECT_FALSE(parse_presets("{\"id\":1}", &list));
  EXPECT_FALSE(parse_presets("not json", &list));
  EXPECT_EQ(list.size(), 1u);
  ASSERT_TRUE(parse_presets("[3,{\"name\":\"N\"}]", &list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "N");
  EXPECT_EQ(list[0].id, "");
  EXPECT_EQ(list[0].text, "");
  EXPECT_EQ(presets_json({{"1", "n", "t", true}}), "[]");
  EXPECT_EQ(presets_json({{"1", "n", "t", false}}), "[{\"id\":\"1\",\"name\":\"n\",\"text\":\"t\"}]");
  EXPECT_EQ(preset_id_for_text(" t ", {{"a", "", "s", false}, {"b", "", " t", false}}), "b");
  EXPECT_EQ(preset_id_for_text("  ", {{"a", "", "", false}}), "");
}

TEST_F(AiProfileTest, DeviceIdDebugSwitchAndTexts) {
  settings_write_string("VELODeviceId", "   ");
  const std::string id = device_id();
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  EXPECT_NE(std::string("89AB").find(id[19]), std::string::npos);
  EXPECT_EQ(settings_read_string("VELODeviceId", ""), id);
  EXPECT_EQ(device_id(), id);
  EXPECT_TRUE(debug_prompt_enabled());
  settings_write_string("VELOAIDebugPrompt", "0");
  EXPECT_FALSE(debug_prompt_enabled());
  EXPECT_EQ(missing_key_hint(Provider::Native), "Add your Native (server) API key in Settings \u25B8 AI to send");
  EXPECT_EQ(status_label(Provider::Claude, "m1", true), "AI: m1 \u00B7 own key");
  EXPECT_EQ(status_label(Provider::Gemini, "m1", false),
            "AI: Gemini (own key) \u2014 no key yet (add it in Settings \u25B8 AI)");
  EXPECT_EQ(trim("\v\f x \r\n"), "x");
}

TEST(AiRequests, EachProviderGetsItsPathHeadersAndMemberOrder) {
  const std::vector<Attachment> two = {{"image/jpeg", "AAAA", "a"}, {"image/png", "BBBB", "b"}};
  struct Case {
    Provider provider;
    std::string path;
    std::vector<std::string> header_names;
    std::vector<std::string> body_members;
  } cases[] = {
      {Provider::Claude, "https://api.anthropic.com/v1/messages", {"Content-Type", "x-api-key", "anthropic-version"},
       {"model", "max_tokens", "messages", "system"}},
      {Provider::OpenAI, "https://api.openai.com/v1/chat/completions", {"Content-Type", "Authorization"},
       {"model", "messages"}},
      {Provider::Gemini, "https://generativelanguage.googleapis.com/v1beta/models/m/x:generateContent",
       {"Content-Type", "x-goog-api-key"}, {"contents", "system_instruction"}},
  };
  for (const Case& c : cases) {
    const Request r = build_request(c.provider, "K", c.provider == Provider::Gemini ? "m/x" : "m", "SYS", "hello", two);
    EXPECT_EQ(r.url, c.path);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.timeout_ms, 600000);
    std::vector<std::string> names;
    for (const auto& h : r.headers) names.push_back(h.first);
    EXPECT_EQ(names, c.header_names);
    EXPECT_EQ(member_names(parsed_json(r.body)), c.body_members);
    // Without a system text the system parts are left out.
    const Request bare = build_request(c.provider, "K", "m", "", "hello", {});
    const JsonValue body = parsed_json(bare.body);
    if (c.provider == Provider::OpenAI)
      EXPECT_EQ(velowin::json_find_member(body, "messages")->items.size(), 1u);
    else
      EXPECT_EQ(member_names(body).size(), c.body_members.size() - 1);
  }
  EXPECT_EQ(build_request(Provider::Claude, "K", "m", "", "u", {}).headers[1].second, "K");
  EXPECT_EQ(build_request(Provider::OpenAI, "K", "m", "", "u", {}).headers[1].second, "Bearer K");
  EXPECT_EQ(velowin::json_find_member(parsed_json(build_request(Provider::OpenAI, "K", "m", "S", "u", {}).body), "messages")->items.size(), 2u);
  const Request native = build_request(Provider::Native, "K", "m", "S", "u", two);
  EXPECT_TRUE(native.url.empty());
  EXPECT_TRUE(native.body.empty());
  EXPECT_EQ(native.headers.size(), 1u);
}

TEST(AiRequests, ImagePartsComeInEachProvidersOrder) {
  const std::vector<Attachment> two = {{"image/jpeg", "AAAA", "a"}, {"image/jpeg", "BBBB", "b"}};
  EXPECT_EQ(anthropic_content("u", {}), "\"u\"");
  EXPECT_EQ(anthropic_content("u", two),
            "[{\"type\":\"image\",\"source\":{\"type\":\"base64\",\"media_type\":\"image/jpeg\",\"data\":\"AAAA\"}},"
            "{\"type\":\"image\",\"source\":{\"type\":\"base64\",\"media_type\":\"image/jpeg\",\"data\":\"BBBB\"}},"
            "{\"type\":\"text\",\"text\":\"u\"}]");
  EXPECT_EQ(openai_content("u", two),
            "[{\"type\":\"text\",\"text\":\"u\"},{\"type\":\"image_url\",\"image_url\":{\"url\":\"data:image/jpeg;"
            "base64,AAAA\"}},{\"type\":\"image_url\",\"image_url\":{\"url\":\"data:image/jpeg;base64,BBBB\"}}]");
  EXPECT_EQ(gemini_parts("u", {}), "[{\"text\":\"u\"}]");
  EXPECT_EQ(gemini_parts("u", two),
            "[{\"inline_data\":{\"mime_type\":\"image/jpeg\",\"data\":\"AAAA\"}},{\"inline_data\":{\"mime_type\":"
            "\"image/jpeg\",\"data\":\"BBBB\"}},{\"text\":\"u\"}]");
}

TEST(AiRequests, RelayRequests) {
  const Request r = relay_chat_request("https://relay.example//", "k1", "DEV", "auto", "", "u", false,
                                       {{"image/jpeg", "AAAA", "a"}});
  EXPECT_EQ(r.url, "https://relay.example/ai");
  EXPECT_EQ(r.body, "{\"model\":\"auto\",\"system\":\"\",\"user\":\"u\",\"images\":[{\"mime\":\"image/jpeg\","
                    "\"dataB64\":\"AAAA\"}]}");
  ASSERT_EQ(r.headers.size(), 3u);
  EXPECT_EQ(r.headers[1], (std::pair<std::string, std::string>("X-Api-Key", "k1")));
  EXPECT_EQ(r.headers[2], (std::pair<std::string, std::string>("X-Device-Id", "DEV")));
  const Request s = relay_script_request("https://relay.example", "", "DEV", "auto", "S", "u", true);
  EXPECT_EQ(s.url, "https://relay.example/ai/script");
  EXPECT_EQ(s.body, "{\"model\":\"auto\",\"system\":\"S\",\"user\":\"u\",\"system_custom\":true,\"purpose\":\"script\"}");
  // Without a service key the header is left out.
  EXPECT_EQ(s.headers.size(), 2u);
  EXPECT_EQ(relay_script_request("https://r", "", "", "auto", "", "", false).url, "https://r/ai");
  EXPECT_EQ(widen_bytes("a\xC3"), (std::u16string{u'a', char16_t(0xC3)}));
}

class AiEndpoints : public aitest::AiEnv {};

TEST_F(AiEndpoints, OnlyALoopbackOverrideReplacesAProvidersAddress) {
  struct Case {
    const char* value;
    bool taken;
  } cases[] = {{"http://127.0.0.1:9/", true},   {"https://localhost:1", true}, {"http://[::1]:5", true},
               {"http://192.0.2.1", false},     {"https://example.com", false}, {"http://127.0.0.2", false},
               {"ftp://127.0.0.1", false},      {"127.0.0.1:80", false}};
  for (const Case& c : cases) {
    set_env("VELO_AI_ENDPOINT_OPENAI", c.value);
    const std::string base = provider_base(Provider::OpenAI);
    if (c.taken) EXPECT_EQ(join_url(c.value, ""), base) << c.value;
    else EXPECT_EQ(base, "https://api.openai.com") << c.value;
  }
  EXPECT_EQ(provider_base(Provider::Claude), "https://api.anthropic.com");
  EXPECT_EQ(provider_base(Provider::Native), "");
}

TEST(AiReplies, ProviderAnswersAndTheirErrors) {
  struct Case {
    Provider provider;
    const char* body;
    bool ok;
    const char* want;
  } cases[] = {
      {Provider::Claude, R"({"content":[{"type":"tool_use"},{"type":"text","text":"a"},{"type":"text","text":"b"}]})", true, "ab"},
      {Provider::Claude, R"({"stop_reason":"max_tokens","content":[{"type":"text","text":"a"}]})", false,
       "Reply truncated: the model hit its output limit (max_tokens). Try a simpler request or a smaller document."},
      {Provider::OpenAI, R"({"choices":[{"message":{"content":"hi"}}]})", true, "hi"},
      {Provider::OpenAI, R"({"choices":[]})", false, "The model returned no usable content."},
      {Provider::Gemini, R"({"candidates":[{"content":{"parts":[{"text":"x"},3,{"text":"y"}]}}]})", true, "xy"},
      {Provider::Native, R"({"content":"n"})", true, "n"},
      {Provider::Claude, "not json", false, "The model returned no usable content."},
      {Provider(7), R"({"content":"n"})", false, "The model returned no usable content."},
  };
  for (const Case& c : cases) {
    std::string text, error;
    EXPECT_EQ(reply_text(c.provider, c.body, &text, &error), c.ok) << c.body;
    EXPECT_EQ(c.ok ? text : error, c.want) << c.body;
  }
  EXPECT_EQ(http_error_text(401, R"({"error":"bad key"})"), "AI (401): bad key");
  EXPECT_EQ(http_error_text(503, R"({"error":{"message":"busy"}})"),
            "AI (503): busy \u2014 temporary congestion upstream (already retried); try again in a moment");
  EXPECT_EQ(http_error_text(404, ""), "AI (404): HTTP 404");
}

TEST(AiReplies, RelayAnswersAndTheirErrors) {
  struct Case {
    int status;
    const char* body;
    bool ok;
    const char* want;
  } cases[] = {
      {200, R"({"content":"yes"})", true, "yes"},
      {200, R"({"content":""})", false, "The model returned no usable content."},
      {429, "", false, "AI (429): HTTP 429 \u2014 temporary congestion upstream (already retried); try again in a moment"},
      {403, R"({"error":"daily_limit","limit":20.7})", false, "Daily AI limit reached (20 calls/day). Try again tomorrow."},
      {403, R"({"error":"daily_limit"})", false, "Daily AI limit reached (50 calls/day). Try again tomorrow."},
      {500, R"({"error":"ai_not_configured"})", false,
       "AI is not configured on the server (missing Anthropic/OpenAI key on Render for this model)."},
      {401, R"({"error":"unauthorized"})", false, "AI (401): unauthorized"},
  };
  for (const Case& c : cases) {
    std::string text, error;
    EXPECT_EQ(relay_reply_text(c.status, c.body, &text, &error), c.ok) << c.body;
    EXPECT_EQ(c.ok ? text : error, c.want) << c.status << c.body;
  }
}

TEST(AiReplies, HostsNetworkTextsAndRequestIds) {
  Request r;
  for (const auto& [url, host] : std::vector<std::pair<std::string, std::string>>{
           {"https://api.x.com:8443/v1/m?q=1#f", "api.x.com:8443"},
           {"host.example/path", "host.example"},
           {"https://h\u00E9.com/x", "h?.com"},
           {"", ""}}) {
    r.url = url;
    EXPECT_EQ(request_host(r), host) << url;
  }
  EXPECT_EQ(network_error_text("", ""),
            "Network error: could not reach the AI endpoint \u2014 the request failed. Check your internet connection, and "
            "any VPN, proxy or firewall that may block the AI endpoint, then try again.");
  EXPECT_EQ(reply_request_id(R"({"id":"","responseId":"r2","request_id":"r3"})"), "r2");
  EXPECT_EQ(reply_request_id("[]"), "");
  EXPECT_EQ(unparsed_reply_text("  {\"a\":"), "Incomplete reply: the model hit its output limit and the JSON is "
                                              "truncated. Try a simpler request or a smaller document.");
  const std::string long_text = std::string(199, 'a') + "\u00E9tail";
  EXPECT_EQ(unparsed_reply_text(long_text), "Unrecognized model reply: " + std::string(199, 'a'));
}

TEST(AiReplies, RetryPolicy) {
  EXPECT_EQ(retry_delay_ms(0, "", 0.25), 2250);
  EXPECT_EQ(retry_delay_ms(1, "", 0.5), 4500);
  EXPECT_EQ(retry_delay_ms(1, "120", 0), 60000);
  EXPECT_EQ(retry_delay_ms(3, "1", 0), 16000);
  EXPECT_EQ(retry_delay_ms(0, "soon", 0), 2000);
  EXPECT_EQ(retry_delay_ms(0, "Wed, 21 Oct 2015 07:28:00 GMT", 0), 2000);
  EXPECT_EQ(retry_delay_ms(0, "  5", 0), 5000);
  EXPECT_EQ(retry_delay_ms(25, "", 0), 2097152000LL);
  EXPECT_EQ(retry_delay_ms(0, "", 7), 2000);
  for (int s : {429, 500, 503, 599}) EXPECT_TRUE(is_retryable_status(s)) << s;
  for (int s : {0, 200, 404, 428, 600}) EXPECT_FALSE(is_retryable_status(s)) << s;
  for (int s : {404, 405, 501}) EXPECT_TRUE(script_route_missing(s));
  EXPECT_FALSE(script_route_missing(500));
}

TEST(AiReplies, StructuredAnswersAndScriptSources) {
  ActionReply a;
  ASSERT_TRUE(parse_action_reply("```json\n{\"action\": \"none\", \"message\": \"Ciao\"}\n```", &a));
  EXPECT_EQ(a.action, "none");
  EXPECT_TRUE(a.has_message);
  EXPECT_EQ(a.message, "Ciao");
  EXPECT_FALSE(a.has_svg);
  EXPECT_FALSE(parse_action_reply("{\"message\":\"x\"}", &a));
  EXPECT_FALSE(parse_action_reply("} {", &a));
  ScriptReply s;
  ASSERT_TRUE(parse_script_reply("text {\"name\":\"N\",\"source\":3} more", &s));
  EXPECT_EQ(s.name, "N");
  EXPECT_EQ(s.source, "");
  struct Case {
    const char* text;
    ScriptReplyKind kind;
  } cases[] = {{"  ", ScriptReplyKind::Empty},
               {"<SVG width='1'/>", ScriptReplyKind::Markup},
               {"alert('hi');", ScriptReplyKind::NotScript},
               {"var x = 1;", ScriptReplyKind::Script},
               {"```jsx\n#target illustrator\nvar a;\n```", ScriptReplyKind::Script},
               {"```\n<svg/>\n```", ScriptReplyKind::Markup}};
  for (const Case& c : cases) EXPECT_EQ(classify_script_reply(c.text, nullptr), c.kind) << c.text;
  std::string script;
  classify_script_reply("```jsx\n#target illustrator\nvar a;\n```", &script);
  EXPECT_EQ(script, "#target illustrator\nvar a;");
  EXPECT_EQ(script_reply_error(ScriptReplyKind::Script), "");
  std::string svg;
  EXPECT_TRUE(extract_svg("x <svg a></svg> <svg></svg> y", &svg));
  EXPECT_EQ(svg, "<svg a></svg> <svg></svg>");
  EXPECT_FALSE(extract_svg("</svg><svg>", &svg));
}

TEST(AiReplies, ProgressPhrasesFollowTheRequest) {
  const std::vector<std::string> p = progress_phrases("Un TRAMONTO sul mare con il LOGO");
  ASSERT_EQ(p.size(), 11u);
  EXPECT_EQ(p[0], "mixing the colors of the sunset");
  EXPECT_EQ(p[1], "rippling the water");
  EXPECT_EQ(p[2], "balancing the proportions");
  EXPECT_EQ(p[3], "studying the composition");
  EXPECT_EQ(progress_phrases("").size(), 8u);
}

TEST(AiPrompts, BuiltInTextsAndTheChoice) {
  EXPECT_EQ(language_rule().size(), 524u);
  EXPECT_EQ(console_output_rule().size(), 367u);
  EXPECT_EQ(with_output_rules(pdf_system_prompt()), pdf_system_prompt());
  bool custom = true;
  EXPECT_EQ(system_prompt("\n\n" + pdf_system_prompt() + "\n", true, &custom), pdf_system_prompt());
  EXPECT_FALSE(custom);
  EXPECT_EQ(system_prompt(vector_editor_prompt(), true, &custom), pdf_system_prompt());
  EXPECT_FALSE(custom);
  EXPECT_EQ(system_prompt(" Be terse. ", true, &custom), "Be terse.\n" + console_output_rule() + "\n" + language_rule());
  EXPECT_TRUE(custom);
  EXPECT_EQ(system_prompt("Use \"action\" wisely", true, &custom), "Use \"action\" wisely\n" + language_rule());
  EXPECT_EQ(system_prompt("", false, &custom), "");
  EXPECT_TRUE(custom);
  EXPECT_EQ(user_message(" x "), "User request:  x ");
  const std::string preview = prompt_preview(std::string(700, 'p'), 600);
  EXPECT_EQ(preview, std::string(600, 'p') + " \u2026[+100 chars \u2014 type /prompt for the full system prompt]");
  EXPECT_EQ(prompt_preview(std::string(599, 'p') + "\u00E9", 600), std::string(599, 'p') + " \u2026[+1 chars \u2014 type /prompt for the full system prompt]");
  for (const char* rule : {"#target illustrator", "LUMO_PARAMS", "app.redraw();", "$.writeln", "\"name\"", "\"source\""})
    EXPECT_NE(script_system_prompt().find(rule), std::string::npos) << rule;
  EXPECT_NE(script_system_prompt().find(language_rule()), std::string::npos);
}

class AiModels : public aitest::AiEnv {};

TEST_F(AiModels, DefaultsCacheAndFreshness) {
  EXPECT_EQ(model_for(Provider::Claude), "claude-opus-5");
  EXPECT_EQ(model_for(Provider::Native), "auto");
  EXPECT_FALSE(resolved_model_fresh(Provider::Claude, 1000));
  store_resolved_model(Provider::Claude, "  claude-opus-4-6 ", 1000);
  EXPECT_EQ(settings_read_string("VELOAIResolvedModel.claude", ""), "claude-opus-4-6");
  EXPECT_EQ(settings_read_string("VELOAIResolvedModelAt.claude", ""), "1000");
  EXPECT_EQ(model_for(Provider::Claude), "claude-opus-4-6");
  EXPECT_TRUE(resolved_model_fresh(Provider::Claude, 1000 + 86399999));
  EXPECT_FALSE(resolved_model_fresh(Provider::Claude, 1000 + 86400000));
  EXPECT_TRUE(resolved_model_fresh(Provider::Claude, 0));  // a stamp in the future counts as fresh
  for (const char* stamp : {"0", "-5", "12x", ""}) {
    settings_write_string("VELOAIResolvedModelAt.claude", stamp);
    EXPECT_FALSE(resolved_model_fresh(Provider::Claude, 2000)) << stamp;
  }
  store_resolved_model(Provider::Native, "x", 5);
  store_resolved_model(Provider::OpenAI, "  ", 5);
  EXPECT_EQ(settings_read_string("VELOAIResolvedModel.openai", "none"), "none");
}

TEST(AiModelRules, NewestModelOfEachList) {
  EXPECT_EQ(resolve_auto_model(Provider::Claude,
                               R"({"data":[{"id":"claude-opus-4-20250514"},{"id":"claude-opus-4-1-20250805"},)"
                               R"({"id":"claude-opus-4-6"},{"id":"claude-opus-"},{"id":"claude-sonnet-9"},{}]})"),
            "claude-opus-4-6");
  EXPECT_EQ(resolve_auto_model(Provider::OpenAI, R"({"data":[{"id":"gpt-4o"},{"id":"gpt-5-mini"},{"id":"gpt-4.1"}]})"),
            "gpt-4.1");
  EXPECT_EQ(resolve_auto_model(Provider::OpenAI, R"({"data":[{"id":"gpt-5"},{"id":"gpt-5.0"}]})"), "gpt-5");
  EXPECT_EQ(resolve_auto_model(Provider::OpenAI, R"({"data":[{"id":"gpt-5.0"},{"id":"gpt-5"}]})"), "gpt-5.0");
  const char* gemini3 =
      R"({"models":[{"name":"models/gemini-2.5-pro","supportedGenerationMethods":["generateContent"]},)"
      R"({"name":"models/gemini-2.5-pro-preview-06-05","supportedGenerationMethods":["generateContent"]},)"
      R"({"name":"models/gemini-3-pro-preview","supportedGenerationMethods":["generateContent"]}]})";
  EXPECT_EQ(resolve_auto_model(Provider::Gemini, gemini3), "gemini-3-pro-preview");
  EXPECT_EQ(resolve_auto_model(Provider::Gemini,
                               R"({"models":[{"name":"models/gemini-2.5-pro-preview-06-05","supportedGenerationMethods":["generateContent"]},)"
                               R"({"name":"models/gemini-2.5-pro","supportedGenerationMethods":["generateContent"]}]})"),
            "gemini-2.5-pro");
  EXPECT_EQ(resolve_auto_model(Provider::Gemini,
                               R"({"models":[{"name":"models/gemini-2.5-flash-image-preview","supportedGenerationMethods":["generateContent"]},)"
                               R"({"name":"models/gemini-2.5-flash-lite","supportedGenerationMethods":["generateContent"]},)"
                               R"({"name":"models/gemini-9-pro","supportedGenerationMethods":["embedContent"]}]})"),
            "gemini-2.5-flash-lite");
  EXPECT_EQ(resolve_auto_model(Provider::Claude, "[]"), "");
  EXPECT_EQ(resolve_auto_model(Provider::Native, R"({"data":[]})"), "");
  EXPECT_EQ(version_parts("4-1-20250805", '-'), (std::vector<int>{4, 1}));
  EXPECT_EQ(version_parts("2.5", '.'), (std::vector<int>{2, 5}));
  EXPECT_EQ(version_parts("4-20250514", '-'), (std::vector<int>{4}));
  EXPECT_EQ(version_parts("0001", '-'), (std::vector<int>{1}));
}

TEST(AiModelRules, ListAndKeyTestRequestsAndMessages) {
  const Request list = models_request(Provider::Claude, " k ");
  EXPECT_EQ(list.url, "https://api.anthropic.com/v1/models?limit=1000");
  EXPECT_EQ(list.method, "GET");
  EXPECT_EQ(list.timeout_ms, 10000);
  EXPECT_TRUE(list.body.empty());
  ASSERT_EQ(list.headers.size(), 2u);
  EXPECT_EQ(list.headers[0].second, "k");
  EXPECT_EQ(models_request(Provider::Gemini, "k").url, "https://generativelanguage.googleapis.com/v1beta/models?pageSize=1000");
  const Request test = key_test_request(Provider::OpenAI, "k");
  EXPECT_EQ(test.url, "https://api.openai.com/v1/models");
  EXPECT_EQ(test.timeout_ms, 15000);
  EXPECT_TRUE(key_test_request(Provider::Native, "k").url.empty());
  EXPECT_TRUE(key_test_request(Provider::Native, "k").headers.empty());
  EXPECT_EQ(key_test_message(false, "", 401, "", test), "Invalid or unauthorized key (HTTP 401).");
  EXPECT_EQ(key_test_message(false, "", 404, "", test), "HTTP 404.");
  EXPECT_EQ(key_test_message(false, "", 204, "", test), "");
  EXPECT_EQ(key_test_message(false, "", 0, "", test), "No response from the provider.");
  EXPECT_EQ(key_test_message(false, "", 403, R"({"error":{"message":"nope"}})", test), "nope");
  EXPECT_EQ(key_test_message(true, "refused", 0, "", test).rfind("Network error: could not reach api.openai.com \u2014 refused.", 0), 0u);
}

TEST(AiReport, TextTimesAndTruncation) {
  GenerationReport empty;
  EXPECT_EQ(ai_content_report_text(empty),
            "Report of AI-generated content from the AI Console.\n\nWhat is wrong with this result? (please describe it "
            "here)\n\nNo recent AI Console result was attached to this report.\n");
  GenerationReport some;
  some.model = " m ";
  some.generated_at_ms = 1;
  EXPECT_EQ(ai_content_report_text(some),
            "Report of AI-generated content from the AI Console.\n\nWhat is wrong with this result? (please describe it "
            "here)\n\nModel: m\nGenerated at: 1970-01-01 00:00:00 UTC\n");
  GenerationReport full;
  full.engine = "claude";
  full.prompt = " p ";
  full.result = std::string(2500, 'r');
  full.request_id = "id";
  const std::string text = ai_content_report_text(full);
  EXPECT_NE(text.find("Engine: claude\nRequest id: id\n\nPrompt:\np\n\nResult:\n" + std::string(2000, 'r') +
                      "\n[\u2026 truncated, 2500 characters in total]\n"),
            std::string::npos);
  EXPECT_EQ(format_utc(86399999), "1970-01-01 23:59:59 UTC");
  EXPECT_EQ(format_utc(951782400000LL), "2000-02-29 00:00:00 UTC");
  EXPECT_EQ(format_utc(0), "");
  EXPECT_EQ(format_utc(-5), "");
  EXPECT_EQ(truncate_text(std::string(1999, 'a') + "\u00E9", 2000),
            std::string(1999, 'a') + "\n[\u2026 truncated, 2001 characters in total]");
  for (double w : {0.0, -3.0, 1e9}) EXPECT_EQ(report_link_width(w), 35) << w;
  EXPECT_EQ(report_link_width(10), 45);
}

TEST(AiTranscripts, FileNamesAndRecords) {
  EXPECT_EQ(transcript_file_name(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855.json");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::vector<ChatEntry> entries = {{ChatRole::User, "a"}, {ChatRole::Info, "i"}, {ChatRole::User, "b"},
                                          {ChatRole::Assistant, "c"}, {ChatRole::Error, "e"}};
  const std::string json = transcript_json(entries);
  EXPECT_EQ(json, "[{\"role\":\"user\",\"text\":\"a\"},{\"role\":\"user\",\"text\":\"b\"},{\"role\":\"assistant\","
                  "\"text\":\"c\"},{\"role\":\"error\",\"text\":\"e\"}]");
  std::vector<ChatEntry> back = {{ChatRole::Info, "kept"}};
  ASSERT_TRUE(parse_transcript(json, &back));
  EXPECT_EQ(back.size(), 5u);
  EXPECT_FALSE(parse_transcript("{\"role\":\"user\"}", &back));
  EXPECT_EQ(back.size(), 5u);
  std::vector<ChatEntry> skipped;
  ASSERT_TRUE(parse_transcript(R"([{"role":"info","text":"x"},{"role":"system"},3,{"role":"user"}])", &skipped));
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0].text, "");
  EXPECT_TRUE(parse_transcript("[]", nullptr));
}

}  // namespace
