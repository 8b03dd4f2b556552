// Content parsed in runs of operators, each handed over before the next is parsed, so a very
// long stream is drawn without holding all of its operators at once (parsed operators take
// many times the memory of their text).
#pragma once

#include <cstddef>
#include <functional>

#include "pdf/model/content.h"

namespace pdfc {

// Parses `data` handing `take` runs of at most `run_ops` operators in order (it may move them
// away); the last run carries the tail, and each run the problems met since the one before.
// Together the runs hold what parse_content gives. `take` returning false stops the parse;
// the result is false then.
bool parse_content_runs(const char* data, size_t length, size_t run_ops,
                        const std::function<bool(ContentList&)>& take);

// Runs `work` with what the caller holds let go (a parse reads nothing but its own bytes);
// false when that changed meanwhile.
using LetGo = std::function<bool(const std::function<void()>& work)>;

// The same, each run parsed inside `let_go` and handed to `take` after it (empty: parsed in
// place): a long operator (an inline image's data) is tokenised without holding what `take`
// needs. `let_go` answering false stops the parse there, handing nothing more; false then.
bool parse_content_runs(const char* data, size_t length, size_t run_ops, const std::function<bool(ContentList&)>& take,
                        const LetGo& let_go);

}  // namespace pdfc
