// The Word import. The first byte chooses: 0 the whole import of a package, 1 the style part,
// 2 the numbering part with a label for every level of every instance, 3 a main part handed to
// the body reader. The rest is the input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "convert/docx-import/docx_body.h"
#include "convert/docx-import/docx_import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velo::docx;
  if (size < 1) return 0;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 4) {
    case 0: {
      velo::DocxImportReport report;
      const std::string pdf = velo::docx_to_pdf(input, &report);
      if (pdf.empty() == report.ok || report.ok == !report.error.empty()) __builtin_trap();
      break;
    }
    case 1: {
      DocxStyles styles;
      parse_styles(input, styles);
      for (const auto& [id, style] : styles.styles) resolve_paragraph_style(styles, id);
      break;
    }
    case 2: {
      DocxNumbering numbering;
      parse_numbering(input, numbering);
      const auto instances = numbering.instances;
      for (const auto& [id, abstract] : instances)
        for (std::int32_t level = 0; level < 9; ++level)
          if (numbering.label(id, level).size() > kMaxLabelBytes) __builtin_trap();
      break;
    }
    default: {
      XmlTree tree;
      if (tree.parse(input) != XmlStatus::ok) break;
      DocxStyles styles;
      DocxNumbering numbering;
      DocxBodyReader reader(styles, numbering);
      reader.walk(tree, tree.first_child(tree.root()), false, false, false);
      break;
    }
  }
  return 0;
}
