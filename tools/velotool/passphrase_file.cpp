/*
 * Reads a passphrase from the first line of a file and answers key prompts with it, wiping the
 * text it held once that is no longer needed.
 */
#include "tools/velotool/passphrase_file.h"

#include <openssl/crypto.h>

#include <memory>

#include "edit/signatures/cert_store.h"
#include "edit/signatures/signature_picture.h"

namespace velotool {

bool read_passphrase_file(const std::string& path, std::string* passphrase, std::string* error) {
  std::string text;
  if (!velo::signing::read_file(path, &text, error)) {
    if (error) *error = "the passphrase file could not be read";
    return false;
  }
  const size_t end = text.find_first_of("\r\n");
  passphrase->assign(text, 0, end == std::string::npos ? text.size() : end);
  // A plain memset before the string is destroyed could be optimised away.
  OPENSSL_cleanse(text.data(), text.size());
  return true;
}

void answer_key_prompts_with(const std::string& passphrase) {
  // Held for the rest of the run; wiped when the process's statics go.
  struct Held {
    std::string text;
    ~Held() { OPENSSL_cleanse(text.data(), text.size()); }
  };
  // Copies of the hook share this one Held, so the text is wiped when the last copy goes.
  auto held = std::make_shared<Held>();
  held->text = passphrase;
  velo::certs::set_passphrase_hook([held](const std::string&, std::string* out) {
    if (held->text.empty()) return false;
    *out = held->text;
    return true;
  });
}

}  // namespace velotool
