// The document host the tool runner owns: the editor's host interface, implemented by a
// windowless veloui::VeloDocumentHost.
#pragma once

#include "host/document_host.h"

namespace velomcp {

using RunnerHost = veloui::DocumentHost;

}  // namespace velomcp
