// A shared library loaded on first use, privately (its symbols stay out of the global scope),
// and its functions looked up by name; null when the library or the function is missing.
#pragma once

#include <dlfcn.h>

namespace velotool_linked {

template <const char* Soname>
struct OnDemand {
  static void* handle() {
    static void* const library = ::dlopen(Soname, RTLD_NOW | RTLD_LOCAL);
    return library;
  }
  template <typename Fn>
  static Fn function(const char* name) {
    void* const library = handle();
    return library ? reinterpret_cast<Fn>(::dlsym(library, name)) : nullptr;
  }
};

}  // namespace velotool_linked
