// The built-in system texts (the AI console's, the script console's, the language rule and the
// console's output rule), the choice between the user's base prompt and the built-in one, the
// console's user text, and the short previews of the debug lines.
#pragma once

#include <cstddef>
#include <string>

namespace veloai {

const std::string& pdf_system_prompt();
const std::string& script_system_prompt();
const std::string& language_rule();
const std::string& console_output_rule();
// Never sent by the console; a base prompt equal to it still counts as built in.
const std::string& vector_editor_prompt();

// The prompt with the output rule (when it lacks "\"action\"") and the language rule (when
// missing) appended, each on a line of its own.
std::string with_output_rules(const std::string& prompt);
// The system text of a console request; *custom is true when it is not the built-in prompt.
std::string system_prompt(const std::string& base_prompt, bool use_system_prompt, bool* custom);
// "User request: " + the request, untrimmed.
std::string user_message(const std::string& request);
// The trimmed text, cut at `limit` bytes (not inside a character) with a note of what was left.
std::string prompt_preview(const std::string& text, std::size_t limit);

}  // namespace veloai
