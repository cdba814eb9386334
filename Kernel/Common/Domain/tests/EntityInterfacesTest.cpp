// The entity interface units compile on their own and in any order.
#include "uIResult.h"
#include "uITemplate.h"
#include "uIProject.h"
#include "uIBand.h"
#include "uIDevice.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace qv {
namespace {

TEST(EntityInterfaces, AreAbstract) {
  EXPECT_TRUE(std::is_abstract_v<IDevice>);
  EXPECT_TRUE(std::is_abstract_v<IDevices>);
  EXPECT_TRUE(std::is_abstract_v<IBand>);
  EXPECT_TRUE(std::is_abstract_v<IBands>);
  EXPECT_TRUE(std::is_abstract_v<IProject>);
  EXPECT_TRUE(std::is_abstract_v<IProjects>);
  EXPECT_TRUE(std::is_abstract_v<ITemplate>);
  EXPECT_TRUE(std::is_abstract_v<ITemplates>);
  EXPECT_TRUE(std::is_abstract_v<IResult>);
  EXPECT_TRUE(std::is_abstract_v<IResults>);
}

}  // namespace
}  // namespace qv
