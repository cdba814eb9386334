/*
 * Checks the processor query classes against a made-up machine description instead of the real
 * one. Before each test the fixture writes a cpuinfo file and one frequency file to a temporary
 * folder and points the library there; afterwards it puts the default roots back. The tests then
 * load instances, move between them by index, and tell apart a load that finds nothing from one
 * that fails.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "uVmWmi.h"
#include "uVmTempFolder.h"

using namespace vm;

namespace {

// A machine with two processor packages of four cores, one with a frequency limit in /sys.
class Wmi : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string dir = theFolder.Path() + "/";
    std::filesystem::create_directories(dir + "sys/cpu4/cpufreq");
    // The stream is closed when SetUp returns, so its text is in the file before a test body loads
    // any instance.
    std::ofstream cpu(dir + "cpuinfo");
    for (int p = 0; p < 8; ++p)
      cpu << "processor\t: " << p << "\nvendor_id\t: GenuineTest\ncpu family\t: 6\nmodel\t\t: 85\n"
          << "model name\t: Test CPU @ 2.10GHz\nstepping\t: 7\ncpu MHz\t\t: 2100.000\nphysical id\t: " << p / 4
          << "\nsiblings\t: 4\ncpu cores\t: 4\n\n";
    // The file counts in kHz: 3500000 is read back as 3500 MHz. Processor 4 is the first with
    // physical id 1 (4 / 4), so the limit belongs to CPU1 alone.
    std::ofstream(dir + "sys/cpu4/cpufreq/cpuinfo_max_freq") << "3500000\n";
    VmSetProcRoots({dir + "cpuinfo", dir + "sys"});
  }
  // The roots are not held by the fixture, so without this call they would still point to the
  // temporary folder after the test.
  void TearDown() override { VmSetProcRoots(TVmProcRoots{}); }
  TVmTempFolder theFolder{"vmtest"};
};

}  // namespace

TEST_F(Wmi, ProcessorInstances) {
  TVmWin32Processor cpu(true);
  ASSERT_EQ(cpu.GetCollectionCount(), 2);
  EXPECT_EQ(cpu.WmiCollectionIndex(), 0);
  EXPECT_EQ(cpu.DeviceID(), "CPU0");
  EXPECT_EQ(cpu.MaxClockSpeed(), 2100);
  EXPECT_EQ(cpu.NumberOfCores(), 4);
  EXPECT_EQ(cpu.Manufacturer(), "GenuineTest");
  EXPECT_EQ(cpu.L2CacheSize(), 0);  // null reads as 0
  cpu.SetCollectionIndex(1);
  EXPECT_EQ(cpu.DeviceID(), "CPU1");
  EXPECT_EQ(cpu.MaxClockSpeed(), 3500);
  EXPECT_EQ(std::get<int64_t>(cpu.GetPropValue("maxclockspeed")), 3500);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(cpu.GetPropertyValue("NoSuchProperty")));
  EXPECT_EQ(cpu.GetCollectionIndexByPropertyValue("DeviceID", std::string("CPU1")), 1);
  EXPECT_EQ(cpu.WmiProperties().size(), 48u);
  EXPECT_THROW(cpu.Reset(), EVmWmiError);
}

TEST_F(Wmi, QueriesAndFailures) {
  TVmWin32Processor cpu(false);
  EXPECT_EQ(cpu.GetCollectionCount(), -1);
  EXPECT_THROW(cpu.GetInstanceOf(), Exception);
  // The stored id is "CPU1", so this match also shows that the condition compares text without
  // regard to case.
  cpu.SetWmiQueryCondition("WHERE DeviceID = 'cpu1'");
  EXPECT_TRUE(cpu.LoadWmiData());
  ASSERT_EQ(cpu.GetCollectionCount(), 1);
  EXPECT_EQ(cpu.DeviceID(), "CPU1");
  cpu.SetWmiQueryCondition("WHERE NumberOfCores = 2");
  EXPECT_TRUE(cpu.LoadWmiData());  // no instances is a successful load
  EXPECT_EQ(cpu.GetCollectionCount(), 0);
  EXPECT_EQ(cpu.WmiCollectionIndex(), -1);
  // A condition that cannot be parsed fails the load, and the count goes from 0 (loaded, none
  // found) back to -1 (nothing loaded).
  cpu.SetWmiQueryCondition("WHERE Nonsense");
  EXPECT_FALSE(cpu.LoadWmiData());
  EXPECT_EQ(cpu.GetCollectionCount(), -1);

  TVmWmiClass unknown(true, "Win32_NoSuchClass", "root\\CIMV2");
  EXPECT_EQ(unknown.GetCollectionCount(), -1);
  TVmWmiClass base(true, "Win32_Processor", "root\\CIMV2");
  EXPECT_EQ(base.GetCollectionCount(), -1);  // the base class cannot select an instance
  TVmWmiClass remote(false, "Win32_Processor", "root\\CIMV2");
  remote.WmiConnection().SetWmiServer("elsewhere");
  EXPECT_FALSE(remote.LoadWmiData());
}
