#include "edit/save/validate.h"

namespace pdfm {

ValidateResult check_reopened_security(QPDF&, const Doc&) { return validate_ok(); }

}  // namespace pdfm
