// The digital-ID front ends the host calls.
#include "edit/signatures/signing.h"

#include <openssl/crypto.h>

#include "foundation/log.h"

namespace velo::signing {

bool list_digital_ids(std::vector<DigitalId>* out, std::string* error, const std::string& store) {
  std::string message;
  std::vector<DigitalId> ids = certs::list_ids(store, &message);
  // The message alone decides, so a store that is readable but holds no IDs succeeds with an empty
  // list.
  if (!message.empty()) {
    if (error) *error = message;
    log_line(string_printf("Digital IDs: the certificate store could not be read - %s", message.c_str()));
    return false;
  }
  if (out) *out = std::move(ids);
  return true;
}

bool create_digital_id(const DigitalIdRequest& request, DigitalId* out, std::string* error) {
  // The request is const, so the raised validity and the wiped passphrase both need a private
  // copy.
  DigitalIdRequest copy = request;
  if (copy.validity_days < 1) copy.validity_days = 1;
  std::string message;
  DigitalId created;
  const bool ok = certs::create_self_signed_id(copy, &created, &message);
  // Done before the result is looked at, so success and failure alike clear the copy.
  // OPENSSL_cleanse is used because a plain memset of a string about to die may be optimised away.
  if (!copy.passphrase.empty()) OPENSSL_cleanse(copy.passphrase.data(), copy.passphrase.size());
  if (ok) {
    log_line(string_printf(
        "Digital ID: created \"%s\" - SELF-SIGNED, so readers will say the identity is unknown until it is explicitly "
        "trusted.",
        created.name.c_str()));
    if (out) *out = std::move(created);
    return true;
  }
  // The caller gets a general sentence when no reason was given; the log line carries the reason
  // as it came.
  if (error) *error = message.empty() ? "The digital ID could not be created." : message;
  log_line(string_printf("Digital ID: could not be created - %s", message.c_str()));
  return false;
}

}  // namespace velo::signing
