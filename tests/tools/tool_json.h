// Reading the JSON that velotool prints, for the tests that drive it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "foundation/json.h"

namespace velotest {

// The parsed text; a failed expectation (with the parser's message and the text) when it is
// not JSON.
inline velowin::JsonValue parse_json(const std::string& text) {
  velowin::JsonValue v;
  std::string error;
  EXPECT_TRUE(velowin::json_parse(text, &v, &error)) << error << "\n" << text;
  return v;
}

// The member `key` of an object, or a null value when there is none.
inline const velowin::JsonValue& member(const velowin::JsonValue& v, const char* key) {
  static const velowin::JsonValue null;
  const velowin::JsonValue* m = velowin::json_find_member(v, key);
  return m ? *m : null;
}

}  // namespace velotest
