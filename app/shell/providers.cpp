/*
 * Holds the one process-wide hook table, created empty on first use.
 */
#include "app/shell/providers.h"

ShellProviders& shell_providers() {
  static ShellProviders providers;
  return providers;
}
