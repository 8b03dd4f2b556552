// The find controller's engine over a document: the search of the document's page text, run as a
// job the document owns, so closing or replacing the document stops the search (page by page)
// and joins it before the document goes; a search never reaches a document through the window's
// state from its own thread.
#pragma once

#include <functional>
#include <string>

#include "app/commands/core/find_controller.h"

namespace velo {
class Document;
}

namespace veloui {

// The search of `query` over the document, bound now (user-interface thread). Without a document
// the search finds nothing.
FindSearch document_find_search(velo::Document* document, const std::string& query);
// An engine that binds each search to the document `current_document` answers when it starts.
FindEngine document_find_engine(std::function<velo::Document*()> current_document);

}  // namespace veloui
