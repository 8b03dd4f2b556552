#include "foundation/threads.h"

#include <pthread.h>

#include <cstring>

namespace velo {

void name_this_thread(const char* name) {
  if (!name) return;
  char kept[16] = {};
  std::strncpy(kept, name, sizeof kept - 1);
  (void)pthread_setname_np(pthread_self(), kept);
}

}  // namespace velo
