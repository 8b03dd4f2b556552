// The passphrase of a digital ID from a file (its first line), so it never shows in a process
// listing; and the key-prompt hook that answers with it.
#pragma once

#include <string>

namespace velotool {

// The file's text up to its first line end; false with the reason in *error.
bool read_passphrase_file(const std::string& path, std::string* passphrase, std::string* error);

// Answers every key prompt of this run with `passphrase`; an empty one cancels the prompt.
void answer_key_prompts_with(const std::string& passphrase);

}  // namespace velotool
