/*
 * Checks two platform services: debug text must reach the installed sink unchanged, line ending
 * included, and the processor query must return at least one row on the machine running the test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uVmDebugOutput.h"
#include "uVmWmiProvider.h"

using namespace vm;

TEST(DebugOutput, SinkReceivesTexts) {
  std::vector<std::string> lines;
  TVmDebugSink old = VmSetDebugSink([&](std::string_view s) { lines.emplace_back(s); });
  VmOutputDebugString("hello\r\n");
  VmSetDebugSink(old);
  EXPECT_EQ(lines, std::vector<std::string>{"hello\r\n"});
}

TEST(WmiProvider, ThisMachinesProcessors) {
  TVmWmiResult result;
  std::string error;
  ASSERT_TRUE(VmWmiQuery("root\\CIMV2", "Win32_Processor", "", result, error)) << error;
  ASSERT_GE(result.Rows.size(), 1u);
  EXPECT_EQ(result.PropertyNames.front(), "AddressWidth");
  EXPECT_FALSE(VmWmiQuery("root\\default", "Win32_Processor", "", result, error));
  // The condition has no operator between name and value, so the query must be refused.
  EXPECT_FALSE(VmWmiQuery("root\\cimv2", "Win32_Processor", "WHERE DeviceID 'x'", result, error));
  EXPECT_EQ(error, "Invalid query");
}
