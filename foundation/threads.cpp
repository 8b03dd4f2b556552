#include "foundation/threads.h"

#include <locale.h>
#include <pthread.h>

#include <cstring>

namespace velo {

void name_this_thread(const char* name) {
  if (!name) return;
  char kept[16] = {};
  std::strncpy(kept, name, sizeof kept - 1);
  (void)pthread_setname_np(pthread_self(), kept);
}

void use_c_numbers_on_this_thread() {
  // One locale object for every such thread, never freed: a thread's locale must outlive it.
  static const locale_t c_numbers = newlocale(LC_NUMERIC_MASK, "C", duplocale(LC_GLOBAL_LOCALE));
  if (c_numbers) (void)uselocale(c_numbers);
}

}  // namespace velo
