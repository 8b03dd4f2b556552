/*
 * Turns the encryption comparison's text into a validation result: empty means a match, anything
 * else becomes the failure's reason.
 */
#include "edit/save/security.h"
#include "edit/save/validate.h"

namespace pdfm {

ValidateResult check_reopened_security(QPDF& reopened, const std::string& bytes, const Doc& doc) {
  const std::string mismatch = encryption_mismatch(reopened, bytes, doc);
  return mismatch.empty() ? validate_ok() : validate_failure(mismatch);
}

}  // namespace pdfm
