// velotool json: the JSON reader and writer as a developer drives them from the shell.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tools/run_tool.h"

namespace {

TEST(VelotoolJson, PrintsCompactValue) {
  const std::string in = "\xEF\xBB\xBF { \"b\" : [1, 2.50, true, null],\n \"a\": \"\\u00e9\\t\" }\n";
  const auto r = velotest::run_velotool("json", &in);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "{\"b\":[1,2.5,true,null],\"a\":\"\xC3\xA9\\t\"}\n");
}

TEST(VelotoolJson, SortsKeysOnRequest) {
  const std::string in = R"({"b":1,"a":{"d":0,"c":[{"z":1,"y":2}]},"ab":2})";
  const auto r = velotest::run_velotool("json --sort-keys", &in);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "{\"a\":{\"c\":[{\"y\":2,\"z\":1}],\"d\":0},\"ab\":2,\"b\":1}\n");
}

TEST(VelotoolJson, ReportsTheParserErrorAlone) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"", "fine prematura (offset 0)\n"},
      {"[1,]", "valore non riconosciuto (offset 3)\n"},
      {"{\"a\":1} x", "spazzatura dopo il valore (offset 8)\n"},
      {std::string(70, '['), "annidamento troppo profondo (offset 65)\n"},
      {"\"abc", "stringa non chiusa (offset 4)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const auto r = velotest::run_velotool("json", &c.in);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, c.out);
  }
}

TEST(VelotoolJson, NonFiniteNumbersPrintAsZero) {
  const std::string in = "[1e999,-1e999,1e21,1e-7]";
  const auto r = velotest::run_velotool("json", &in);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "[0,0,1e+21,1e-07]\n");
}

// Python's json module as an independent referee over seeded random documents: values read back
// equal (doubles bit for bit), keys sorted by code point, numbers in their shortest form.
TEST(VelotoolJson, AgreesWithPythonReferee) {
  for (const char* seed : {"1", "2"}) {
    SCOPED_TRACE(seed);
    const std::string cmd = std::string("python3 '") + VELO_SOURCE_DIR + "/tests/tools/fixtures/json_referee.py' '" +
                            VELOTOOL_PATH + "' " + seed;
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
