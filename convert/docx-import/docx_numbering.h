// The numbering part ("word/numbering.xml") and list labels. Counters belong to numbering
// instances and advance in document order, one label per list paragraph.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace velo::docx {

inline constexpr const char* kBullet = "\xE2\x80\xA2";  // U+2022
// Letter and Roman labels repeat characters with the value; above this they are decimal.
inline constexpr std::int64_t kMaxRepeatedLabelValue = 32767;
// A label pattern may repeat its placeholders: the label stops growing at this many bytes.
inline constexpr std::size_t kMaxLabelBytes = 4096;

struct DocxLevel {
  std::string num_format = "bullet";
  std::string level_text = kBullet;
  bool has_left = false;
  double left = 0;
  bool has_hanging = false;
  double hanging = 0;
  std::int64_t start = 1;
};

struct DocxNumbering {
  std::map<std::string, std::map<std::int32_t, DocxLevel>> abstract;
  std::map<std::string, std::string> instances;  // numId -> abstractNumId
  std::map<std::string, std::map<std::int32_t, std::int64_t>> counters;  // last value issued

  const DocxLevel* level(const std::string& instance, std::int32_t level) const;
  // Advances the counters of the instance and answers the label (UTF-8).
  std::string label(const std::string& instance, std::int32_t level);
};

// Nothing happens for an empty part or one that does not parse.
void parse_numbering(const std::string& part, DocxNumbering& numbering);

std::string bullet_glyph(const std::string& text);
std::string roman_numeral(std::int64_t value);
// A counter value in a number format ("decimal", "lowerLetter", "upperRoman", ...).
std::string format_list_value(std::int64_t value, const std::string& format);

}  // namespace velo::docx
