// The record of the AI console's latest result and the text that starts a report of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace veloai {

struct GenerationReport {
  std::string prompt;
  std::string result;
  std::string engine;
  std::string model;
  std::string request_id;
  std::int64_t generated_at_ms = 0;

  bool has_content() const;
};

std::string ai_content_report_text(const GenerationReport& report);
// "YYYY-MM-DD hh:mm:ss UTC"; empty for 0 and negative times.
std::string format_utc(std::int64_t ms);
// The text cut to `limit` bytes (not inside a character) with "\n[… truncated, N characters in
// total]"; a text within the limit unchanged.
std::string truncate_text(const std::string& text, std::size_t limit);
double report_link_width(double text_width);

}  // namespace veloai
