// What the tool runner's shared rules ask of the document host it owns: whether a document is
// open and how many pages it has. The editor's windowless document host stands behind this seam.
#pragma once

namespace velomcp {

class RunnerHost {
 public:
  virtual ~RunnerHost() = default;
  virtual bool has_document() = 0;
  virtual int page_count() = 0;
};

}  // namespace velomcp
