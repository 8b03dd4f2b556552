/*
 * Turns response bodies from the relay and the providers into answer text, or into a message for
 * the user. reply_text and relay_reply_text take the answer out of the provider's envelope;
 * parse_action_reply and parse_script_reply then read the JSON the model wrote inside that answer,
 * and classify_script_reply judges whether a source is a script at all. The rest words errors,
 * times retries and picks progress phrases. No state is kept between calls. Output pointers of the
 * public functions may be null, and a failing call leaves the result it would have filled
 * untouched.
 */
#include "services/ai/replies.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "foundation/small_text.h"
#include "foundation/translations.h"
#include "foundation/utf.h"

namespace veloai {

namespace {

using velowin::JsonValue;

// Stored untranslated; the functions pass these texts through veloui::tr at the moment of use.
constexpr const char* kNoContent = "The model returned no usable content.";
constexpr const char* kCongestion = " — temporary congestion upstream (already retried); try again in a moment";
constexpr const char* kFence = "```";

// Valid JSON that is not an object, such as a bare array, also counts as failure, so after true
// the callers can look up members straight away.
bool parse_object(const std::string& body, JsonValue* out) {
  return velowin::json_parse(body, out, nullptr) && out->is_object();
}

const JsonValue* member(const JsonValue& v, const char* name) { return velowin::json_find_member(v, name); }

// Joins the "text" strings in list order with nothing between them. A null pointer or a value that
// is not an array gives an empty string, so a failed lookup can be passed in directly.
std::string joined_texts(const JsonValue* list) {
  std::string out;
  if (!list || !list->is_array()) return out;
  for (const JsonValue& item : list->items)
    if (item.is_object()) out += json_string(member(item, "text"));
  return out;
}

// Searching backwards from position 0 can match only at the very start, so the rest of the text is
// not scanned.
bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The text inside a possible code fence, cut from its first "{" to its last "}".
bool unfenced_object(const std::string& text, std::string* cut) {
  // Fences are removed only when the trimmed text starts with one. With prose in front they stay,
  // and the cut by braces drops those outside the object: from "Sure: {...} Done." just "{...}"
  // remains.
  std::string t = trim(text);
  if (starts_with(t, kFence)) {
    for (std::size_t at; (at = t.find("```json")) != std::string::npos;) t.erase(at, 7);
    for (std::size_t at; (at = t.find(kFence)) != std::string::npos;) t.erase(at, 3);
    t = trim(t);
  }
  const std::size_t open = t.find('{'), close = t.rfind('}');
  // The last test covers text such as "} {", where the closing brace comes first and the length
  // would underflow.
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  *cut = t.substr(open, close - open + 1);
  return true;
}

// Keywords are searched for as substrings of the lower-cased request, so they must be in lower
// case, and a stem is enough: "nuvol" covers both "nuvola" and "nuvole".
struct Theme {
  std::vector<const char*> keywords;
  const char* phrase;
};

// The order of this list is the order in which progress_phrases returns the matching phrases.
const std::vector<Theme>& themes() {
  static const std::vector<Theme> list = {
      {{"color", "colore", "colori", "palette"}, "looking for the perfect colors"},
      {{"tramonto", "sunset"}, "mixing the colors of the sunset"},
      {{"cielo", "sky", "nuvol", "cloud"}, "painting the sky"},
      {{"notte", "night", "luna", "moon"}, "lighting up the stars"},
      {{"stella", "star"}, "working out the star's points"},
      {{"mare", "sea", "acqua", "water", "ocean"}, "rippling the water"},
      {{"città", "city", "palazz", "skyline"}, "raising the skyline"},
      {{"fiore", "flower", "petal"}, "opening the petals"},
      {{"albero", "tree", "bosco", "forest"}, "branching out the trees"},
      {{"testo", "text", "scritta", "lettering", "font"}, "tending to the letterforms"},
      {{"logo", "icona", "icon"}, "balancing the proportions"},
      {{"gradiente", "gradient", "sfumatur"}, "laying down the gradients"},
  };
  return list;
}

constexpr const char* kGenericPhrases[] = {"studying the composition",       "picking the right palette",
                                           "tracing the first Bézier curves", "arranging light and shadow",
                                           "aligning the anchor points",     "giving the scene some depth",
                                           "refining the details",           "one last touch on the gradients"};

// Compared with lower-cased text, so entries must be in lower case. "<g " and "<g>" are listed
// apart so that a longer tag name beginning with g does not match.
constexpr const char* kMarkupPrefixes[] = {"<svg",  "<?xml", "<!doctype", "<html", "<body", "<div",
                                           "<g ",   "<g>",   "<rect",     "<path", "<circle", "<text"};
// Searched for case-sensitively and anywhere in the text. The space in "var " keeps a word like
// "variable" from passing as code.
constexpr const char* kScriptMarkers[] = {"#target", "var ", "function ", "app.", "$.writeln", "@param"};

}  // namespace

// The limit counts bytes, and the result can be up to three bytes shorter for valid UTF-8, because
// a character that would be split is dropped whole.
std::string cut_utf8(const std::string& text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // text[cut] is the first byte to be dropped. If it is a continuation byte (10xxxxxx), the cut
  // moves back to the lead byte. In "a→b" (bytes 61 E2 86 92 62) a limit of 2 lands on 86, moves
  // back to E2 and leaves "a".
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

// A limit of 0 means no limit. Formats twice, first to measure and then to write; a formatting
// error or an empty result gives an empty string.
std::string format_text(std::size_t limit, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The measuring call uses up its argument list, so it gets a copy and the original stays fresh
  // for the second call.
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    // vsnprintf also writes a terminating zero, so one extra byte is reserved and cut off again
    // afterwards.
    out.resize(std::size_t(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(std::size_t(n));
  }
  va_end(args);
  return limit ? cut_utf8(out, limit) : out;
}

// Accepts null, so a member lookup can be passed in unchecked. Nothing is converted: a number or a
// boolean gives the fallback.
std::string json_string(const JsonValue* value, const std::string& fallback) {
  return value && value->is_string() ? value->text : fallback;
}

// Each provider wraps its answer differently, and every step down checks the type first, so an
// unexpected shape ends as "no usable content". An empty answer is a failure too.
bool reply_text(Provider provider, const std::string& body, std::string* text, std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = veloui::tr(why);
    return false;
  };
  JsonValue root;
  if (!parse_object(body, &root)) return fail(kNoContent);
  std::string answer;
  switch (provider) {
    case Provider::Native: answer = json_string(member(root, "content")); break;
    case Provider::Claude:
      // Tested before the content is read, so a reply cut off by the limit is reported as such and
      // its partial text is not returned.
      if (json_string(member(root, "stop_reason")) == "max_tokens")
        return fail(
            "Reply truncated: the model hit its output limit (max_tokens). Try a simpler request or a smaller "
            "document.");
      if (const JsonValue* content = member(root, "content"); content && content->is_array())
        for (const JsonValue& block : content->items)
          if (block.is_object() && json_string(member(block, "type")) == "text")
            answer += json_string(member(block, "text"));
      break;
    // Only the first choice is read, and for Gemini only the first candidate, whose parts are
    // joined.
    case Provider::OpenAI:
      if (const JsonValue* choices = member(root, "choices");
          choices && choices->is_array() && !choices->items.empty() && choices->items[0].is_object())
        if (const JsonValue* message = member(choices->items[0], "message"); message && message->is_object())
          answer = json_string(member(*message, "content"));
      break;
    case Provider::Gemini:
      if (const JsonValue* candidates = member(root, "candidates");
          candidates && candidates->is_array() && !candidates->items.empty() && candidates->items[0].is_object())
        if (const JsonValue* content = member(candidates->items[0], "content"); content && content->is_object())
          answer = joined_texts(member(*content, "parts"));
      break;
    // An enum with a fixed underlying type can hold values outside its named ones; those fail
    // here.
    default: return fail(kNoContent);
  }
  if (answer.empty()) return fail(kNoContent);
  if (text) *text = std::move(answer);
  return true;
}

// Only status 200 can give an answer. For any other status the relay's "error" string serves as a
// code: two known codes have their own sentence, and others are shown as they came.
bool relay_reply_text(int status, const std::string& body, std::string* text, std::string* error) {
  JsonValue root;
  const bool object = parse_object(body, &root);
  if (status == 200) {
    std::string answer = object ? json_string(member(root, "content")) : std::string();
    if (answer.empty()) {
      if (error) *error = veloui::tr(kNoContent);
      return false;
    }
    if (text) *text = std::move(answer);
    return true;
  }
  std::string code = object ? json_string(member(root, "error")) : std::string();
  // Covers bodies that are not JSON or carry no code. A 502 of that kind reads "AI (502): HTTP
  // 502", followed by the congestion note. The cast to long matches the %ld in the format, which
  // translations have to keep.
  if (code.empty()) code = format_text(0, veloui::tr("HTTP %ld"), long(status));
  std::string why;
  if (code == "daily_limit") {
    const JsonValue* limit = object ? member(root, "limit") : nullptr;
    int calls = 50;
    // Converting a double outside int's range is undefined, so infinite, NaN and huge values keep
    // the default of 50. A fraction is cut off: 12.7 becomes 12.
    if (limit && limit->is_number() && std::isfinite(limit->number) && std::fabs(limit->number) < 2e9)
      calls = int(limit->number);
    why = format_text(0, veloui::tr("Daily AI limit reached (%d calls/day). Try again tomorrow."), calls);
  } else if (code == "ai_not_configured") {
    why = veloui::tr("AI is not configured on the server (missing Anthropic/OpenAI key on Render for this model).");
  } else {
    why = format_text(0, veloui::tr("AI (%ld): "), long(status)) + code;
    if (is_retryable_status(status)) why += veloui::tr(kCongestion);
  }
  if (error) *error = std::move(why);
  return false;
}

// Understands both {"error": {"message": "..."}} and {"error": "..."}. An empty result tells
// http_error_text to show the bare status instead.
std::string error_message_of(const std::string& body) {
  JsonValue root;
  if (!parse_object(body, &root)) return "";
  const JsonValue* e = member(root, "error");
  if (!e) return "";
  if (e->is_object()) return json_string(member(*e, "message"));
  return json_string(e);
}

// For status 429 and the message "Slow down" the untranslated text is "AI (429): Slow down" plus
// the congestion note; a 400 gets no such note.
std::string http_error_text(int status, const std::string& body) {
  std::string message = error_message_of(body);
  if (message.empty()) message = format_text(0, veloui::tr("HTTP %ld"), long(status));
  std::string out = format_text(0, veloui::tr("AI (%ld): "), long(status)) + message;
  if (is_retryable_status(status)) out += veloui::tr(kCongestion);
  return out;
}

std::string network_error_text(const std::string& detail, const std::string& endpoint) {
  const std::string where = endpoint.empty() ? std::string(veloui::tr("the AI endpoint")) : endpoint;
  const std::string what = detail.empty() ? std::string(veloui::tr("the request failed")) : detail;
  return std::string(veloui::tr("Network error: could not reach ")) + where + " — " + what +
         veloui::tr(". Check your internet connection, and any VPN, proxy or firewall that may block ") + where +
         veloui::tr(", then try again.");
}

// Works per UTF-16 unit, so a character stored as a surrogate pair becomes two question marks.
std::string ascii_of(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char16_t c : text) out.push_back(c > 127 ? '?' : char(c));
  return out;
}

std::string request_host(const Request& request) {
  // Delimited before narrowing, so a "?" that stands for a character never ends the host.
  const std::u16string url = velo::utf8_decode_to_utf16(request.url);
  // Without "://" the host is taken from the start of the text. A port stays in the result, since
  // only "/", "?" and "#" end it.
  std::size_t start = url.find(u"://");
  start = start == std::u16string::npos ? 0 : start + 3;
  const std::size_t end = url.find_first_of(u"/?#", start);
  return ascii_of(url.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start));
}

// Meant for replies the parsers refused: one that opens like JSON or a fence is taken to be cut
// short, and anything else is quoted, up to 200 bytes.
std::string unparsed_reply_text(const std::string& reply) {
  const std::string t = trim(reply);
  if (starts_with(t, "{") || starts_with(t, kFence))
    return "Incomplete reply: the model hit its output limit and the JSON is truncated. Try a simpler request or a "
           "smaller document.";
  return std::string(veloui::tr("Unrecognized model reply: ")) + cut_utf8(reply, 200);
}

std::string reply_request_id(const std::string& body) {
  JsonValue root;
  if (!parse_object(body, &root)) return "";
  // The names are tried in this order and the first one with a non-empty string wins.
  for (const char* name : {"id", "responseId", "request_id"}) {
    const std::string id = json_string(member(root, name));
    if (!id.empty()) return id;
  }
  return "";
}

bool is_retryable_status(int status) { return status == 429 || (status >= 500 && status <= 599); }

// The wait doubles with each attempt: 2, 4, then 8 seconds for attempts 0, 1 and 2, plus the
// jitter. A numeric retry_after can lengthen it but not shorten it below that. For attempt 1 and
// jitter 0.5, "10" gives 10000 ms, "1" gives 4500 and "600" gives 60000.
long long retry_delay_ms(int attempt, const std::string& retry_after, double jitter) {
  attempt = std::clamp(attempt, 0, 20);
  // Written as a negated range test so that NaN, for which both comparisons are false, also
  // becomes 0.
  if (!(jitter >= 0 && jitter <= 1)) jitter = 0;
  const double base = std::ldexp(1.0, attempt + 1) + jitter;
  double seconds = base;
  std::size_t at = 0;
  while (at < retry_after.size() && (retry_after[at] == ' ' || (retry_after[at] >= 9 && retry_after[at] <= 13))) ++at;
  double given = 0;
  const char* first = retry_after.data() + at;
  // from_chars skips no leading white space, hence the loop above. A value that does not start
  // with a number, such as a date beginning with a weekday, leaves the base wait. It does accept
  // "nan" and "inf": the first is filtered out, the second ends at the 60 second cap.
  const auto parsed = std::from_chars(first, retry_after.data() + retry_after.size(), given);
  if (!retry_after.empty() && parsed.ec == std::errc() && parsed.ptr != first && !std::isnan(given))
    seconds = std::min(std::max(base, given), 60.0);
  return (long long)(seconds * 1000.0);
}

// 501 satisfies is_retryable_status as well, so a caller using both tests decides by their order
// whether it retries or treats the route as missing.
bool script_route_missing(int status) { return status == 404 || status == 405 || status == 501; }

// A string "action" is the one requirement, and its value is not checked against a list. With a
// null reply the function only validates.
bool parse_action_reply(const std::string& text, ActionReply* reply) {
  std::string cut;
  JsonValue root;
  if (!unfenced_object(text, &cut) || !parse_object(cut, &root)) return false;
  const JsonValue* action = member(root, "action");
  if (!action || !action->is_string()) return false;
  if (!reply) return true;
  *reply = ActionReply();
  reply->has_action = true;
  reply->action = action->text;
  // The has_ flags tell a member that is absent or not a string from one that is present but
  // empty.
  if (const JsonValue* svg = member(root, "svg"); svg && svg->is_string()) {
    reply->has_svg = true;
    reply->svg = svg->text;
  }
  if (const JsonValue* message = member(root, "message"); message && message->is_string()) {
    reply->has_message = true;
    reply->message = message->text;
  }
  return true;
}

// Looser than parse_action_reply: any JSON object succeeds, even without a source, so the source
// still has to go through classify_script_reply.
bool parse_script_reply(const std::string& text, ScriptReply* reply) {
  std::string cut;
  JsonValue root;
  if (!unfenced_object(text, &cut) || !parse_object(cut, &root)) return false;
  if (reply) {
    reply->name = json_string(member(root, "name"));
    reply->source = json_string(member(root, "source"));
    reply->message = json_string(member(root, "message"));
  }
  return true;
}

ScriptReplyKind classify_script_reply(const std::string& text, std::string* script) {
  std::string t = trim(text);
  if (starts_with(t, kFence)) {
    const std::size_t line_end = t.find('\n');
    if (line_end != std::string::npos) {
      // The opening fence is dropped with its whole line, including a language tag. If it is the
      // only fence, rfind finds it again ahead of line_end, and everything after the first line is
      // kept.
      const std::size_t last = t.rfind(kFence);
      t = last != std::string::npos && last > line_end ? t.substr(line_end + 1, last - line_end - 1)
                                                       : t.substr(line_end + 1);
      t = trim(t);
    }
  }
  if (t.empty()) return ScriptReplyKind::Empty;
  const std::string lower = velo::to_lower(t);
  // Markup is tested before the script markers, because an SVG whose text shows code can contain
  // "var " or "app." and would otherwise pass as a script.
  for (const char* prefix : kMarkupPrefixes)
    if (starts_with(lower, prefix)) return ScriptReplyKind::Markup;
  for (const char* marker : kScriptMarkers)
    if (t.find(marker) != std::string::npos) {
      // Hands back the trimmed text without its fence and in its original case; the lower-cased
      // copy serves only the prefix test.
      if (script) *script = t;
      return ScriptReplyKind::Script;
    }
  return ScriptReplyKind::NotScript;
}

std::string script_reply_error(ScriptReplyKind kind) {
  switch (kind) {
    case ScriptReplyKind::Empty: return veloui::tr("The reply carried no script source.");
    case ScriptReplyKind::Markup:
      return veloui::tr(
          "The model answered with SVG/XML markup instead of a script. This console writes Illustrator-compatible "
          "ExtendScript (.jsx) — nothing was saved. Try again, describing the script you want.");
    case ScriptReplyKind::NotScript:
      return veloui::tr("The reply is not a runnable script (no ExtendScript code in it) — nothing was saved.");
    // Script is no error and gives an empty text.
    default: return "";
  }
}

// Runs from the first opening tag to the last closing one, so nested svg elements stay whole. The
// 6 is the length of "</svg>". The search is case-sensitive.
bool extract_svg(const std::string& text, std::string* svg) {
  const std::size_t open = text.find("<svg"), close = text.rfind("</svg>");
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  if (svg) *svg = text.substr(open, close + 6 - open);
  return true;
}

// "A sunset over the sea" gives the sunset phrase, the water phrase and then the eight generic
// ones. The generic phrases are always added, so the result is never empty.
std::vector<std::string> progress_phrases(const std::string& request) {
  const std::string lower = velo::to_lower(request);
  std::vector<std::string> out;
  for (const Theme& theme : themes())
    for (const char* keyword : theme.keywords)
      if (lower.find(keyword) != std::string::npos) {
        out.emplace_back(theme.phrase);
        // One phrase per theme, however many of its keywords occur.
        break;
      }
  for (const char* phrase : kGenericPhrases) out.emplace_back(phrase);
  return out;
}

}  // namespace veloai
