// A console conversation's lines, and the JSON file that keeps one document's conversation: its
// name is the SHA-256 of the document's path, its content the lines other than Info ones.
#pragma once

#include <string>
#include <vector>

namespace veloai {

enum class ChatRole : int { User = 0, Assistant = 1, Error = 2, Info = 3 };

struct ChatEntry {
  ChatRole role = ChatRole::Info;
  std::string text;
};

// "user", "assistant", "error", "info".
const char* role_name(ChatRole role);

// 64 lower-case hexadecimal digits; empty when the digest cannot be made.
std::string sha256_hex(const std::string& bytes);
std::string transcript_file_name(const std::string& document_key);
std::string transcript_json(const std::vector<ChatEntry>& entries);
bool parse_transcript(const std::string& json, std::vector<ChatEntry>* entries);

}  // namespace veloai
