// zlib-compressed bytes for tests that build FlateDecode streams.
#pragma once

#include <zlib.h>

#include <string>

namespace testzlib {

inline std::string deflate(const std::string& raw, int level = 6) {
  uLongf n = compressBound(static_cast<uLong>(raw.size()));
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), level);
  out.resize(n);
  return out;
}

}  // namespace testzlib
