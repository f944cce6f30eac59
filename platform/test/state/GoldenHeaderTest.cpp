// Pins the generator's output for one small type. When the generator changes
// on purpose, copy the new header over golden/Beacon.h.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(GoldenHeaderTest, GeneratedHeaderMatchesTheGoldenOne) {
  const std::string generated = std::string(PLATFORM_TEST_GEN_INCLUDE) + "/MoxGolden/Beacon.h";
  const std::string golden = std::string(PLATFORM_TEST_SOURCE_DIR) + "/golden/Beacon.h";
  const std::string text = readFile(generated);
  ASSERT_FALSE(text.empty()) << generated;
  EXPECT_EQ(text, readFile(golden)) << "diff " << golden << " " << generated;
}

}  // namespace
