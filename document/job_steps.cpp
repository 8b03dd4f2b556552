/*
 * Checks that the journal still ends in exactly the given serials before handing the merge to the
 * journal itself.
 */
#include "document/job_steps.h"

#include "pdf/model/journal.h"

namespace velo {

bool fold_job_steps(pdfm::Journal& journal, const std::vector<std::uint64_t>& serials, const std::string& label) {
  const std::size_t n = serials.size();
  // The size test also keeps `base` from wrapping below zero.
  if (n < 2 || journal.cursor < 0 || std::size_t(journal.cursor) != journal.steps.size() || journal.steps.size() < n)
    return false;
  const std::size_t base = journal.steps.size() - n;
  for (std::size_t i = 0; i < n; ++i)
    if (journal.steps[base + i].serial != serials[i]) return false;
  return journal.merge_last(n, label);
}

}  // namespace velo
