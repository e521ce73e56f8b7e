// Reading only what the caller uses: a document read for its modules keeps no users, still
// refuses what a full reading refuses, and compares as a full reading does.
#include "snapshot/ModuleRow.h"
#include "snapshot/SnapshotFile.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds 40 candidate modules, less those whose number and seed leave the same remainder by 5.
// From seed 1 to seed 2 a module with remainder 0 goes from 1 user to 2, remainder 3 from 2 to 3,
// and remainder 4 from 4 to none; remainder 1 is new and remainder 2 is gone. Comparing the two
// samples therefore meets growth, decrease, addition and removal.
SnapshotDocument sample(int seed)
{
    SnapshotDocument document;
    document.host = "web-01";
    for (int i = 0; i < 40; ++i) {
        auto* module = new TModuleData(4096 * i, "/usr/lib/lib" + std::to_string(i) + ".so", 0);
        // For i = 4 and seed 1 this is 29 % 5 = 4, and with seed 2 it is 30 % 5 = 0.
        const int users = (i * 7 + seed) % 5;
        for (int p = 0; p < users; ++p) {
            auto* user = new TProcessData(p + 1, std::uint32_t(100 + p));
            // The second user gets a state other than Current, so there is a "state" member to
            // lose if users are not carried over properly.
            user->State = p == 1 ? platform::ModuleState::Deleted : platform::ModuleState::Current;
            module->Processes->AddObject("/usr/bin/p" + std::to_string(p), user);
        }
        // The usage is the number of users, not the sum of their counts, and replaces the 0 given
        // at construction.
        module->Usage = users;
        // Every fifth module is in one of the two samples only.
        if (i % 5 != seed % 5)
            document.modules->AddObject("LIB" + std::to_string(i) + ".SO", module);
        else
            delete module;
    }
    // Modules were added by number, which is not the order of their names as text, where LIB10
    // comes before LIB2.
    document.modules->Sort();
    return document;
}

/** The rows of a comparison: what its table shows. */
std::string rowsOf(const SnapshotDocument& document)
{
    // Users are deliberately left out, so the rows of a document read without them can be compared
    // with those of a full one.
    std::string rows;
    for (std::int32_t i = 0; i < document.modules->Count(); ++i) {
        const TModuleData& m = *document.modules->Objects(i);
        rows += document.modules->Strings(i) + " " + std::to_string(m.Usage) + " " + std::string(changeName(m.Change)) + " " +
                m.ModulePath + "\n";
    }
    return rows;
}

TEST(SnapshotParts, ModulesOnlyKeepsEveryModuleAndNoUser)
{
    const std::string text = writeSnapshotJson(sample(1));
    const SnapshotDocument full = readSnapshotJson(text, "doc.json");
    const SnapshotDocument modules = readSnapshotJson(text, "doc.json", DocumentParts::ModulesOnly);
    // The loop indexes both lists with the same i, so unequal lengths must end the test here.
    ASSERT_EQ(modules.modules->Count(), full.modules->Count());
    std::int32_t users = 0;
    for (std::int32_t i = 0; i < full.modules->Count(); ++i) {
        EXPECT_EQ(modules.modules->Strings(i), full.modules->Strings(i));
        EXPECT_EQ(modules.modules->Objects(i)->Usage, full.modules->Objects(i)->Usage);
        EXPECT_EQ(modules.modules->Objects(i)->Processes->Count(), 0);
        users += full.modules->Objects(i)->Processes->Count();
    }
    // Guards against an empty proof: had the full document no users either, the zero counts above
    // would show nothing.
    EXPECT_GT(users, 0);
}

TEST(SnapshotParts, UsersThatAreNotKeptAreStillChecked)
{
    // Stops inside the open "processes" array. A case supplies one user, and the closing text
    // appended later ends the array, the module, the module list and the document.
    const std::string head = R"({"format":"tessaly-snapshot","version":2,"createdAt":"2026-12-22T06:40:02.000+01:00",)"
                             R"("comparison":false,"unreadableProcesses":0,"modules":[{"module":"A","usage":1,"size":1,)"
                             R"("path":"/a","fileDate":null,"processes":[)";
    const struct {
        const char* name;
        std::string process;
        const char* fault;
    } cases[] = {
        {"missing id", R"({"processName":"p","usageCount":1})", "modules[0].processes[0]: \"processId\" is missing"},
        {"wrong state", R"({"processName":"p","processId":1,"usageCount":1,"state":"gone"})", "is not one of current"},
        {"member twice", R"({"processName":"p","processId":1,"processId":2,"usageCount":1})", "stands twice"},
        {"not UTF-8", "{\"processName\":\"p\xff\",\"processId\":1,\"usageCount\":1}", "invalid encoding in string"},
    };
    for (const auto& c : cases) {
        const std::string text = head + c.process + "]}]}";
        // The same fault is expected from both readings, so skipping the storage of users must not
        // skip their validation.
        for (const auto parts : {DocumentParts::Everything, DocumentParts::ModulesOnly}) {
            try {
                readSnapshotJson(text, "doc.json", parts);
                ADD_FAILURE() << c.name << " was read";
            } catch (const SnapshotFileError& e) {
                EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << c.name << ": " << e.what();
            }
        }
    }
}

TEST(SnapshotParts, AComparisonOfModulesOnlyShowsTheRowsOfAFullOne)
{
    // The samples are const and are copied by the first comparison; the second is given documents
    // of its own to move from.
    const SnapshotDocument older = sample(1), newer = sample(2);
    const SnapshotDocument copied = compareSnapshotDocuments(older, newer);
    SnapshotDocument olderModules = readSnapshotJson(writeSnapshotJson(older), "o", DocumentParts::ModulesOnly);
    SnapshotDocument newerModules = readSnapshotJson(writeSnapshotJson(newer), "n", DocumentParts::ModulesOnly);
    const SnapshotDocument taken = compareSnapshotDocuments(std::move(olderModules), std::move(newerModules));
    // Two empty strings would be equal as well, so the rows must first be shown to exist.
    EXPECT_FALSE(rowsOf(copied).empty());
    // Usage and change match although the second pair held no users, so they must come from the
    // module's own usage number.
    EXPECT_EQ(rowsOf(taken), rowsOf(copied));
}

TEST(SnapshotParts, TakingTheUsersGivesTheComparisonThatCopyingThemGives)
{
    const SnapshotDocument older = sample(1), newer = sample(2);
    const SnapshotDocument copied = compareSnapshotDocuments(older, newer);
    // The samples are read anew from their text because the moved documents are given up to the
    // comparison.
    SnapshotDocument olderAgain = readSnapshotJson(writeSnapshotJson(older), "o");
    SnapshotDocument newerAgain = readSnapshotJson(writeSnapshotJson(newer), "n");
    SnapshotDocument taken = compareSnapshotDocuments(std::move(olderAgain), std::move(newerAgain));
    // Each comparison has its own creation time; it is made equal so that the whole texts can be
    // compared byte for byte.
    taken.createdAt = copied.createdAt;
    EXPECT_EQ(writeSnapshotJson(taken), writeSnapshotJson(copied));
}

TEST(SnapshotParts, ComparedFilesCarryTheUsersOfWhatChangedAsAFullComparisonDoes)
{
    const SnapshotDocument older = sample(1), newer = sample(2);
    const testing_support::TempFolder folder("parts");
    // The folder's write returns the path of the file it made, which goes straight in as an
    // argument. The two files are independent, so the order in which the arguments are evaluated
    // does not matter.
    SnapshotDocument read = compareSnapshotFiles(folder.write("older.json", writeSnapshotJson(older)),
                                                 folder.write("newer.json", writeSnapshotJson(newer)));
    const SnapshotDocument copied = compareSnapshotDocuments(older, newer);
    // The files name their snapshots; the documents compared in memory have no names.
    EXPECT_NE(read.older.find("older.json"), std::string::npos) << read.older;
    EXPECT_NE(read.newer.find("newer.json"), std::string::npos) << read.newer;
    read.older.clear();
    read.newer.clear();
    // With the names cleared and the time made equal, any difference left lies in the compared
    // content, users included.
    read.createdAt = copied.createdAt;
    EXPECT_EQ(writeSnapshotJson(read), writeSnapshotJson(copied));
}

TEST(SnapshotParts, UsersReadBeforeTheModulesNameAreLetGoWhereTheyAreNotWanted)
{
    // "processes" may stand before "module" and "usage": the choice is made when the module ends.
    const std::string text = R"({"format":"tessaly-snapshot","version":2,"createdAt":"2026-12-22T06:40:02.000+01:00",)"
                             R"("comparison":false,"unreadableProcesses":0,"modules":[)"
                             R"({"processes":[{"processName":"p","processId":1,"usageCount":1}],"module":"A","usage":1,"size":1,"path":"/a","fileDate":null},)"
                             R"({"module":"B","usage":1,"processes":[{"processName":"p","processId":1,"usageCount":1}],"size":1,"path":"/b","fileDate":null}]})";
    const testing_support::TempFolder folder("parts");
    // The filter gets a module's name and usage and decides whether its users are kept. Module A
    // gives its users before either is known, so they have to be read first and dropped
    // afterwards.
    const SnapshotDocument onlyB = loadSnapshotFile(folder.write("doc.json", text),
                                                    [](const std::string& module, std::int32_t) { return module == "B"; });
    // The filter affects users, not modules: A stays in the list, without its user.
    ASSERT_EQ(onlyB.modules->Count(), 2);
    EXPECT_EQ(onlyB.modules->Objects(0)->Processes->Count(), 0);
    EXPECT_EQ(onlyB.modules->Objects(1)->Processes->Count(), 1);
}

} // namespace
