// Small helpers shared by the feedback client: clocks and ids, byte sizes for people, pieces of
// file names, the formats converted before sending, optional JSON text, the headline of a crash
// text and the diagnostics switch. No state; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/json.h"

namespace velofeedback {

// Milliseconds since 1970-01-01 UTC.
std::int64_t now_ms();

// The id of a new conversation message (and of its report): now_ms(), or `previous` + 0.001
// when that is larger, so ids made one after the other strictly increase.
double next_message_id(double previous);

// 8 upper-case hexadecimal digits of a random number (of the clock when the system gives none).
std::string short_tag();

// A size for people: "999 bytes", "1 KB", "5.2 MB", "1.00 GB" (decimal units, each form
// translated; the number's decimal point is "." whatever the locale).
std::string format_byte_size(std::uint64_t bytes);

// The text after the last "." of the path's last component, ASCII letters lowered; empty when
// that component has no ".". ("photo.JPG" gives "jpg", ".profile" gives "profile", "name." "".)
std::string file_extension(const std::string& path);
// The path's last component as valid UTF-8 (ill-formed bytes become U+FFFD).
std::string file_name_utf8(const std::string& path);

// True for the raster formats converted to PNG or JPEG before sending (tiff, tif, heic, heif,
// bmp, ico, jp2, jpe, pict); compared exactly, callers pass the extension lowered.
bool is_convertible_image_extension(const std::string& extension);

// Sets the member to the text only when the text is not empty.
void json_put_nonempty(velowin::JsonValue& object, const char* key, const std::string& text);

// The first line of the text that holds more than blanks (lines end at "\n"; trailing CR,
// blanks and tabs and leading blanks and tabs removed); the translated "native crash" when none.
std::string crash_headline(const std::string& crash_text);

// The user's permission to send crash texts: the number setting velo_send_diagnostic_logs,
// true only when it is stored and not 0.
bool diagnostics_allowed();

}  // namespace velofeedback
