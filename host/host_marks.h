// What the page-marks, bookmark and separation calls of the working host share with their tests
// and tools: the date the header and footer dialog offers and the conversion of the document's
// page-marks outcome.
#pragma once

#include <cstdint>
#include <string>

#include "host/document_host.h"
#include "document/document.h"

namespace veloui {

// Today in the user's short date form (LC_TIME's "%x": de_DE.UTF-8 gives dd.mm.yyyy);
// the C locale's form when the environment names a locale that is not installed, empty when
// even that cannot be formatted.
std::string today_short_date();
// The same form for any moment (seconds since 1970, local time).
std::string short_date_text(std::int64_t seconds);

// The document's page-marks outcome in the host's record: the count narrowed, absent texts
// empty, skipped pages narrowed in order (a value that does not fit int names no page, -1).
DocumentHost::BatchMarkResult to_batch_mark_result(const velo::StampOutcome& outcome);

}  // namespace veloui
