/*
 * Checks that the version is made of digits and dots only, and that the About text opens with it
 * and carries the licence and the ROM owners' notices.
 */
#include "app/about.hpp"

#include <gtest/gtest.h>

namespace tovrel::about {
namespace {

TEST(About, VersionLicenceAndTheRomsOwners) {
    EXPECT_FALSE(VERSION.empty());
    EXPECT_EQ(VERSION.find_first_not_of("0123456789."), std::string_view::npos);
    const std::string about = text();
    EXPECT_TRUE(about.starts_with("Tovrel " + std::string(VERSION) + "\n")) << about;
    for (const char* fact :
         {"Licence: proprietary", "\u00a9 Amstrad plc", "\u00a9 Commodore Business Machines",
          "Nine Tiles Networks Ltd", "version 2 or later"}) {
        EXPECT_NE(about.find(fact), std::string::npos) << fact;
    }
}

}  // namespace
}  // namespace tovrel::about
