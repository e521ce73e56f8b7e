// The system's facts for the suspicious-module report: /proc, the dpkg database and the files.
#include "snapshot/Suspicious.h"

#include "platform/ElfFile.h"
#include "platform/FilePlace.h"
#include "platform/HostName.h"
#include "platform/LinuxProcessTable.h"
#include "platform/Md5.h"
#include "platform/OwnProcess.h"
#include "platform/PackageChecksums.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <iterator>
#include <thread>
#include <memory>
#include <unordered_map>

// Gathers the facts that the judging of a process table asks for, as a set of lambdas over shared
// state. The readers, caches and futures live in shared pointers held by the lambdas, so copies of
// the facts share them, while the package database and the captured table are held by reference or
// pointer and must outlive the facts. prepare() starts two background passes, one over file places
// and one over package owners; place() and owner() wait for their pass before answering. prepare()
// therefore has to be called before either of them, since the futures it assigns have no lock.
SuspiciousFacts systemSuspiciousFacts(platform::PackageDatabase& packages, const std::string& procRoot,
                                      const platform::ProcessTable* capture)
{
    SuspiciousFacts facts;
    auto reader = std::make_shared<platform::CodeFactsReader>(procRoot);
    // Null both for no capture and for a table of another kind; the lambdas then read everything
    // themselves.
    const auto* table = dynamic_cast<const platform::LinuxProcessTable*>(capture);
    facts.processes = [reader, table](const std::vector<std::uint32_t>& pids) {
        std::vector<platform::KnownCodeFacts> known;
        if (table) {
            // known[i] belongs to pids[i]; a process without extras keeps a default entry, so the
            // positions still match.
            known.resize(pids.size());
            for (std::size_t i = 0; i < pids.size(); ++i) {
                if (const auto extras = table->extras(pids[i]))
                    known[i] = extras->known();
            }
        }
        return reader->read(pids, known);
    };
    facts.view = [reader](std::uint32_t pid, const platform::CodeFacts& f) { return reader->viewOf(pid, f); };
    facts.preloadFile = [] { return platform::readPreloadFile(); };
    auto places = std::make_shared<platform::FilePlaces>();
    // The files in this program's view are looked at while the process facts are read.
    auto placesKnown = std::make_shared<std::shared_future<void>>();
    facts.place = [places, placesKnown](const std::string& view, const std::string& path, const std::string& user) {
        // Before prepare() the future has no state and must not be waited on. wait() rather than
        // get() means that an error in the look-ahead is not rethrown here; look() is asked
        // regardless.
        if (placesKnown->valid())
            placesKnown->wait();
        return places->look(view, path, user);
    };
    facts.deviceFileSystem = [procRoot](std::uint32_t pid, std::uint64_t device) {
        return platform::deviceFileSystem(procRoot, pid, device);
    };
    // The pass over the package lists runs while the processes' facts are read.
    using Owners = std::unordered_map<std::string, std::optional<platform::PackageInfo>>;
    auto owners = std::make_shared<std::shared_future<Owners>>();
    facts.prepare = [owners, &packages, places, placesKnown](const std::vector<std::string>& all) {
        *placesKnown = std::async(std::launch::async, [places, all] { places->lookAhead(all); }).share();
        std::vector<std::string> paths;
        // Paths outside the system folders skip the package pass; owner() asks the database for
        // them one by one.
        std::copy_if(all.begin(), all.end(), std::back_inserter(paths), [](const std::string& p) { return isSystemPath(p); });
        if (paths.empty())
            return;
        *owners = std::async(std::launch::async, [paths = std::move(paths), &database = packages] {
                      // Every path is announced with want() before the first owner() call, so the
                      // database knows the whole set when it starts to answer.
                      for (const auto& path : paths)
                          database.want(path);
                      Owners found;
                      for (const auto& path : paths)
                          found.emplace(path, database.owner(path));
                      return found;
                  }).share();
    };
    facts.owner = [owners, &packages](const std::string& path) {
        // get() blocks until the pass is done and rethrows its error. The fallback below thus
        // never uses the database while the pass is still using it.
        if (owners->valid()) {
            const Owners& found = owners->get();
            if (const auto it = found.find(path); it != found.end())
                return it->second;
        }
        return packages.owner(path);
    };
    if (table)
        facts.modulePaths = [table] { return table->modulePaths(); };
    auto sums = std::make_shared<platform::PackageChecksums>();
    facts.packagedMd5 = [sums](const std::string& package, const std::string& path) { return sums->md5(package, path); };
    facts.fileMd5 = [](const std::string& view, const std::string& path) { return platform::md5OfFile(view + path); };
    // Hashing is the whole cost of --verify: the files are read on a few threads.
    facts.fileMd5s = [](const std::vector<std::pair<std::string, std::string>>& files) {
        std::vector<std::optional<std::string>> sums(files.size());
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            // fetch_add hands each index to exactly one thread, so no two write the same element
            // and the sums keep the order of `files` without a lock.
            for (std::size_t i; (i = next.fetch_add(1)) < files.size();)
                sums[i] = platform::md5OfFile(files[i].first + files[i].second);
        };
        const unsigned threads = std::clamp(platform::usableCores(), 1u, 8u);
        std::vector<std::thread> pool;
        // The calling thread works too, hence the start at 1: with 4 cores and 3 files, two
        // threads are started and the caller is the third. No files start none.
        for (unsigned t = 1; t < threads && t < files.size(); ++t)
            pool.emplace_back(work);
        work();
        // The workers use `sums`, `next` and `files` by reference, so all must end before the
        // return.
        for (auto& thread : pool)
            thread.join();
        return sums;
    };
    facts.diskFile = [](const std::string& path) -> std::optional<std::pair<std::uint64_t, std::uint64_t>> {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return std::nullopt;
        // The major number is widened before the shift, as 32 bits could not hold the result:
        // major 8, minor 1 gives 34359738369.
        return std::pair{std::uint64_t{::major(st.st_dev)} << 32 | ::minor(st.st_dev), std::uint64_t(st.st_ino)};
    };
    facts.buildId = [](const std::string& view, const std::string& path) {
        const auto elf = platform::readElfFacts(view + path);
        return elf ? elf->buildId : std::string();
    };
    return facts;
}

SuspiciousFacts suspiciousFactsOf(const platform::ProcessTable& table, platform::PackageDatabase& packages)
{
    // The cast is made on a pointer because a failed cast of a reference would throw instead of
    // giving null.
    return dynamic_cast<const platform::LinuxProcessTable*>(&table) ? systemSuspiciousFacts(packages, "/proc", &table)
                                                                    : SuspiciousFacts{};
}

SuspiciousReport findSuspiciousModules(const SuspiciousOptions& options, platform::PackageDatabase& packages)
{
    platform::LinuxProcessTable table;
    // Both switches are set before the table is handed on, so that they hold for the walk.
    table.setCountsWritableCode(true);
    table.setReadsPreloads(true);
    SuspiciousReport report = findSuspiciousModules(table, systemSuspiciousFacts(packages, "/proc", &table), options);
    report.host = platform::hostName();
    return report;
}
