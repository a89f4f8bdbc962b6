/*
 * Checks that wipe_strings zeroes string characters at the top level and inside nested arrays and
 * objects, keeping the string object and its length and leaving a number alone.
 */
#include "common/wipe.h"

#include <gtest/gtest.h>

namespace talvane {
namespace {

// Also true for an empty string, hence the separate size check.
bool all_zero(const std::string& text) { return text.find_first_not_of('\0') == std::string::npos; }

TEST(Wipe, ClearsEveryStringOfTheArgumentsInPlace) {
  auto args = nlohmann::json::parse(R"({"key":"APIkey","secret":"s3cr3t","nested":[{"x":"y"},5,true,null]})");
  const std::string* secret = &args["secret"].get_ref<const std::string&>();
  wipe_strings(args);
  EXPECT_EQ(secret, &args["secret"].get_ref<const std::string&>()) << "wiped where it lies, not replaced";
  EXPECT_TRUE(all_zero(*secret));
  EXPECT_EQ(secret->size(), 6u);
  EXPECT_TRUE(all_zero(args["key"].get<std::string>()));
  EXPECT_TRUE(all_zero(args["nested"][0]["x"].get<std::string>()));
  EXPECT_EQ(args["nested"][1], 5);
}

}  // namespace
}  // namespace talvane
