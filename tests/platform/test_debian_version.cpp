/*
 * Checks compareDebianVersions against pairs whose order under Debian's rules is known. Each pair
 * is compared both ways, so swapping the arguments must also swap the sign.
 */
#include "platform/DebianVersion.h"

#include <gtest/gtest.h>

namespace {

struct VersionCase {
    const char* name;
    const char* a;
    const char* b;
    int order;  // the sign of compare(a, b)
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class DebianVersionOrder : public ::testing::TestWithParam<VersionCase> {};

// Reduces a result of any size to -1, 0 or 1, so 7 becomes 1 and the test does not depend on the
// magnitude.
int sign(int v)
{
    return (v > 0) - (v < 0);
}

TEST_P(DebianVersionOrder, AsDpkgSortsThem)
{
    const auto& c = GetParam();
    EXPECT_EQ(sign(platform::compareDebianVersions(c.a, c.b)), c.order);
    EXPECT_EQ(sign(platform::compareDebianVersions(c.b, c.a)), -c.order);
}

// A tilde sorts before even the end of the string, so 1.0~rc1 precedes 1.0. Digit runs compare as
// numbers: u4 comes before u10, and 01 equals 1. The revision begins after the last hyphen, so
// 1:2.3-rc1-4 has the revision 4, which is below 10.
INSTANTIATE_TEST_SUITE_P(
    Versions, DebianVersionOrder,
    ::testing::Values(VersionCase{"Equal", "6.1.123-1", "6.1.123-1", 0},
                      VersionCase{"NumbersNotText", "6.1.9-1", "6.1.10-1", -1},
                      VersionCase{"Revision", "6.1.76-1", "6.1.76-2", -1},
                      VersionCase{"RevisionWithDebianUpdate", "2.36-9+deb12u4", "2.36-9+deb12u10", -1},
                      VersionCase{"EpochWins", "1:1.0-1", "2.0-1", 1},
                      VersionCase{"TildeBeforeAnything", "6.6.13-1~bpo12+1", "6.6.13-1", -1},
                      VersionCase{"TildeBeforeTheEnd", "1.0~rc1", "1.0", -1},
                      VersionCase{"LettersBeforeOtherSigns", "1.0a", "1.0+", -1},
                      VersionCase{"LongerWins", "1.0.1", "1.0", 1},
                      VersionCase{"LeadingZeros", "1.01", "1.1", 0},
                      VersionCase{"NoRevisionIsZero", "1.0", "1.0-0", 0},
                      VersionCase{"HyphenInUpstream", "1:2.3-rc1-4", "1:2.3-rc1-10", -1},
                      VersionCase{"MicrocodeDates", "3.20240514.1~deb12u1", "3.20231114.1~deb12u1", 1}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
