// Folding the journal steps a background job committed into one step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pdfm {
class Journal;
}

namespace velo {

// Merges the steps with these serials (in commit order) into one labelled step, but only while
// they are still the journal's last steps, in that order, with nothing undone after them: an
// edit the user committed while the job ran stays a step of its own, and then so do the job's.
// True when they were merged.
bool fold_job_steps(pdfm::Journal& journal, const std::vector<std::uint64_t>& serials, const std::string& label);

}  // namespace velo
