// The content parser with every token read by QPDF's tokenizer, the reading the parser's own
// scanner must reproduce; tests compare the two.
#pragma once

#include <cstddef>

#include "pdf/model/content.h"

namespace pdfc {

ContentList parse_content_by_tokenizer(const char* data, size_t length);

}  // namespace pdfc
