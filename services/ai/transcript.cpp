#include "services/ai/transcript.h"

#include <openssl/evp.h>

#include "foundation/json.h"
#include "services/ai/replies.h"

namespace veloai {

const char* role_name(ChatRole role) {
  switch (role) {
    case ChatRole::User: return "user";
    case ChatRole::Assistant: return "assistant";
    case ChatRole::Error: return "error";
    default: return "info";
  }
}

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1 || size != 32) return "";
  static const char kHexDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    out += kHexDigits[digest[i] >> 4];
    out += kHexDigits[digest[i] & 15];
  }
  return out;
}

std::string transcript_file_name(const std::string& document_key) {
  const std::string digest = sha256_hex(document_key);
  return digest.empty() ? "" : digest + ".json";
}

std::string transcript_json(const std::vector<ChatEntry>& entries) {
  velowin::JsonValue list = velowin::JsonValue::array();
  for (const ChatEntry& e : entries) {
    if (e.role == ChatRole::Info) continue;
    velowin::JsonValue o = velowin::JsonValue::object();
    velowin::json_set_member(o, "role", velowin::JsonValue(role_name(e.role)));
    velowin::json_set_member(o, "text", velowin::JsonValue(e.text));
    list.items.push_back(std::move(o));
  }
  return velowin::json_dump(list);
}

bool parse_transcript(const std::string& json, std::vector<ChatEntry>* entries) {
  velowin::JsonValue root;
  if (!velowin::json_parse(json, &root, nullptr) || !root.is_array()) return false;
  if (!entries) return true;
  for (const velowin::JsonValue& item : root.items) {
    if (!item.is_object()) continue;
    const std::string role = json_string(velowin::json_find_member(item, "role"));
    ChatEntry e;
    if (role == "user") e.role = ChatRole::User;
    else if (role == "assistant") e.role = ChatRole::Assistant;
    else if (role == "error") e.role = ChatRole::Error;
    else continue;
    e.text = json_string(velowin::json_find_member(item, "text"));
    entries->push_back(std::move(e));
  }
  return true;
}

}  // namespace veloai
