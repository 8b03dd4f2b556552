#include <atomic>
#include <functional>
#include <utility>

#include "host/document_host.h"
#include "host/null_document_host.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

std::function<DocumentHost*()>& host_provider() {
  // Never destroyed: a lookup during static teardown still finds a callable.
  static auto* const provider = new std::function<DocumentHost*()>();
  return *provider;
}

}  // namespace

DocumentHost* document_host() {
  auto& provider = host_provider();
  if (provider) {
    if (DocumentHost* host = provider()) return host;
  }
  return &NullDocumentHost::instance();
}

void set_document_host_provider(std::function<DocumentHost*()> provider) { host_provider() = std::move(provider); }

std::uint64_t DocumentHost::next_host_serial() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

DocumentStamp document_stamp(DocumentHost* host) {
  if (!host) return DocumentStamp{};
  return DocumentStamp{host->host_serial(), host->model_generation()};
}

std::string shown_document_name(DocumentHost& host) {
  std::string name = host.display_name();
  // A file called Untitled keeps its name: only the word of a document without one is translated.
  if (name.empty() || (name == kUntitledName && host.document_path().empty())) return tr("Untitled");
  return name;
}

gfx::ImagePtr canvas_page_image(int page, float scale) { return document_host()->page_image(page, scale); }

}  // namespace veloui
