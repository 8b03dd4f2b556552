/*
 * Turns the record of the latest AI result into the opening text of a user's report.
 * ai_content_report_text first asks has_content whether there is anything to attach, then adds a
 * line for each filled field, with the time from format_utc and the prompt and result shortened by
 * truncate_text. The functions keep no state between calls.
 */
#include "services/ai/report.h"

#include "foundation/translations.h"
#include "services/ai/profile.h"
#include "services/ai/replies.h"

namespace veloai {

bool GenerationReport::has_content() const {
  for (const std::string* s : {&prompt, &result, &engine, &model, &request_id})
    if (!trim(*s).empty()) return true;
  return generated_at_ms > 0;
}

std::string format_utc(std::int64_t ms) {
  if (ms <= 0) return "";
  const std::int64_t days = ms / 86400000;
  const std::int64_t second_of_day = (ms / 1000) % 86400;
  // Civil date from the day count (proleptic Gregorian, H. Hinnant's algorithm).
  const std::int64_t z = days + 719468;
  // The years counted here start in March, so a leap day is the last day of its year. For
  // 951782400000 ms, days is 11016 and z 730484, which gives era 4, doe 146096, yoe 399, doy 365
  // and mp 11: 2000-02-29.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return format_text(0, veloui::tr("%04lld-%02lld-%02lld %02d:%02d:%02d UTC"), (long long)year, (long long)month,
                     (long long)day, int(second_of_day / 3600), int(second_of_day / 60 % 60), int(second_of_day % 60));
}

std::string truncate_text(const std::string& text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // The note comes on top of `limit`, so the result can be longer than it.
  return cut_utf8(text, limit) + format_text(0, "\n[\u2026 truncated, %zu characters in total]", text.size());
}

double report_link_width(double text_width) {
  // Written as a negated range so that NaN, which fails both comparisons, also becomes 0 and
  // yields 35.
  if (!(text_width > 0 && text_width < 1000000000.0)) text_width = 0;
  return text_width + 26 + 9;
}

std::string ai_content_report_text(const GenerationReport& report) {
  std::string out = veloui::tr("Report of AI-generated content from the AI Console.");
  out += "\n\nWhat is wrong with this result? (please describe it here)\n\n";
  if (!report.has_content()) {
    out += veloui::tr("No recent AI Console result was attached to this report.");
    out += "\n";
    return out;
  }
  // A blank value drops its whole line, as does a time of 0, for which format_utc returns an empty
  // text.
  auto line = [&](const char* label, const std::string& value) {
    const std::string v = trim(value);
    if (!v.empty()) out += std::string(veloui::tr(label)) + v + "\n";
  };
  line("Engine: ", report.engine);
  line("Model: ", report.model);
  line("Request id: ", report.request_id);
  line("Generated at: ", format_utc(report.generated_at_ms));
  const std::string prompt = trim(report.prompt), result = trim(report.result);
  if (!prompt.empty()) out += "\nPrompt:\n" + truncate_text(prompt, 2000) + "\n";
  if (!result.empty()) out += "\nResult:\n" + truncate_text(result, 2000) + "\n";
  return out;
}

}  // namespace veloai
