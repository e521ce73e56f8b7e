/*
 * Checks that DpkgLog finds the time of a package's last install or upgrade in the logs of a
 * folder. The tests mostly write dpkg.log, the rotated dpkg.log.1 or both into a LogFolder, build
 * a DpkgLog on its path and ask upgradedAt, which gives no value when nothing matches. They also
 * cover an overlong line, a log that is a FIFO and a folder that does not exist.
 */
#include "platform/DpkgLog.h"

#include "UnwrittenFifo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

/** A log folder of the test's own, removed afterwards. */
class LogFolder {
public:
    // The process id keeps test programs running at once out of each other's folder. Within one
    // process the name stays the same, so two LogFolder objects must not be alive together.
    LogFolder() : path_(fs::temp_directory_path() / ("tessaly-dpkg-" + std::to_string(::getpid())))
    {
        fs::create_directories(path_);
    }
    ~LogFolder() { fs::remove_all(path_); }
    void write(const std::string& name, const std::string& text) const { std::ofstream(path_ / name, std::ios::binary) << text; }
    std::string path() const { return path_.string(); }

private:
    fs::path path_;
};

const char* const kRotated =
    "2025-01-02 09:00:00 install libssl3:amd64 <none> 3.0.11-1~deb12u1\n"
    "2025-01-02 09:00:01 status installed libssl3:amd64 3.0.11-1~deb12u1\n"
    "2025-01-02 09:00:02 install tzdata:all <none> 2024a-0+deb12u1\n";

// The status line one second after the amd64 upgrade must not move the answer to 14:36:26. The
// lines with month 13 or without a package must be passed over without ending the reading, as the
// i386 line after them is expected to be found.
const char* const kCurrent =
    "2025-06-24 14:36:25 startup archives unpack\n"
    "2025-06-24 14:36:25 upgrade libssl3:amd64 3.0.11-1~deb12u1 3.0.15-1~deb12u1\n"
    "2025-06-24 14:36:26 status half-configured libssl3:amd64 3.0.15-1~deb12u1\n"
    "2025-06-24 14:37:00 remove libfoo1:amd64 1.0-1 <none>\n"
    "garbage line without a date\n"
    "2025-13-40 10:00:00 upgrade libbad:amd64 1 2\n"
    "2025-06-24 14:38:00 upgrade\n"
    "2025-06-25 08:00:00 upgrade libssl3:i386 3.0.11-1~deb12u1 3.0.15-1~deb12u1\n";

struct Case {
    const char* name;
    const char* package;
    std::optional<const char*> when; // local "YYYY-MM-DD HH:MM:SS"
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DpkgLogCase : public ::testing::TestWithParam<Case> {};

TEST_P(DpkgLogCase, GivesTheLastInstallOrUpgrade)
{
    // Log times carry no zone and are read as local time, so a fixed zone makes the run
    // repeatable.
    setenv("TZ", "UTC0", 1);
    tzset();
    LogFolder folder;
    folder.write("dpkg.log.1", kRotated);
    folder.write("dpkg.log", kCurrent);
    platform::DpkgLog log(folder.path());
    const auto got = log.upgradedAt(GetParam().package);
    if (!GetParam().when) {
        EXPECT_EQ(got, std::nullopt);
        return;
    }
    ASSERT_TRUE(got);
    EXPECT_NEAR(*got, *platform::parseLocalDateTime(*GetParam().when), 1e-9);
}

// A name without an architecture takes the latest of them: libssl3 gives the i386 time of 25 June,
// not the amd64 time of the 24th.
INSTANTIATE_TEST_SUITE_P(
    Packages, DpkgLogCase,
    ::testing::Values(Case{"UpgradeInTheCurrentLogWins", "libssl3:amd64", "2025-06-24 14:36:25"},
                      Case{"OtherArchitectureKeptApart", "libssl3:i386", "2025-06-25 08:00:00"},
                      Case{"BareNameMatchesTheLatestArchitecture", "libssl3", "2025-06-25 08:00:00"},
                      Case{"InstallInTheRotatedLog", "tzdata:all", "2025-01-02 09:00:02"},
                      Case{"RemovalIsNoUpgrade", "libfoo1:amd64", std::nullopt},
                      Case{"InvalidDateLineIgnored", "libbad:amd64", std::nullopt},
                      Case{"UnknownPackage", "nginx:amd64", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DpkgLog, OverlongLinesArePassedOverAndCounted)
{
    setenv("TZ", "UTC0", 1);
    tzset();
    LogFolder folder;
    // A package name of a megabyte: neither held nor taken, and the lines around it still count.
    folder.write("dpkg.log", "2025-06-24 14:36:25 upgrade libssl3:amd64 1 2\n"
                             "2025-06-24 14:36:26 upgrade " + std::string(1 << 20, 'x') + ":amd64 1 2\n"
                             "2025-06-24 14:36:27 install tzdata:all <none> 2024a\n");
    platform::DpkgLog log(folder.path());
    EXPECT_TRUE(log.upgradedAt("libssl3:amd64"));
    EXPECT_TRUE(log.upgradedAt("tzdata"));
    // Only the middle line, with its name of 1048576 letters, may be counted.
    EXPECT_EQ(log.overlongLines(), 1u);
}

TEST(DpkgLog, ALogThatIsAFifoIsNotWaitedOn)
{
    LogFolder folder;
    folder.write("dpkg.log.1", kRotated);
    UnwrittenFifo fifo(folder.path() + "/dpkg.log");
    // Without the FIFO the test would prove nothing, so it stops here. Opening one for reading
    // normally blocks until a writer opens it, which would hold up the lookup below.
    ASSERT_TRUE(fifo.made());
    platform::DpkgLog log(folder.path());
    EXPECT_TRUE(log.upgradedAt("tzdata:all"));  // the rotated log is still read
    EXPECT_FALSE(fifo.finish()) << "the log was waited on";
}

TEST(DpkgLog, MissingLogGivesNoTime)
{
    platform::DpkgLog log("/nonexistent/tessaly-dpkg-log");
    EXPECT_EQ(log.upgradedAt("libc6:amd64"), std::nullopt);
}

} // namespace
