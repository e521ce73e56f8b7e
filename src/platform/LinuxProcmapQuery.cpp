/*
 * Asks the kernel for a process's mappings one at a time through an ioctl on an open maps file, so
 * there is no text to parse. The two walks move an address upwards: each request asks for the
 * mapping covering it or the next one above, and the end of the reply is the next address, until
 * ENOENT says nothing is left. The build-id lookup is a single request at one exact address. No
 * state is kept between calls, and the result tells the caller when the kernel gave no usable
 * answer.
 */
#include "platform/LinuxProcmapQuery.h"

#include "platform/Hex.h"

#include <cerrno>
#include <climits>

#include <linux/fs.h>
#include <sys/ioctl.h>

namespace platform {

namespace {

// The ioctl's argument (include/uapi/linux/fs.h of Linux 6.11). Debian 12's headers predate
// it, so the layout is spelled out here; where the headers have it, the numbers must agree.
struct ProcmapQuery {
    std::uint64_t size;
    std::uint64_t query_flags;
    std::uint64_t query_addr;
    std::uint64_t vma_start;
    std::uint64_t vma_end;
    std::uint64_t vma_flags;
    std::uint64_t vma_page_size;
    std::uint64_t vma_offset;
    std::uint64_t inode;
    std::uint32_t dev_major;
    std::uint32_t dev_minor;
    std::uint32_t vma_name_size;
    std::uint32_t build_id_size;
    std::uint64_t vma_name_addr;
    std::uint64_t build_id_addr;
};
// Nine 64-bit fields, four of 32 bits and two more of 64 make 72 + 16 + 16 = 104 with no padding.
// The size is part of the ioctl number, so a changed layout would be a different request.
static_assert(sizeof(ProcmapQuery) == 104);

constexpr unsigned long kProcmapQuery = _IOWR('f', 17, ProcmapQuery);
// These bits serve twice: in query_flags they filter which mappings match, in vma_flags they
// describe the one found.
constexpr std::uint64_t kVmaWritable = 0x02;
constexpr std::uint64_t kVmaExecutable = 0x04;
constexpr std::uint64_t kVmaShared = 0x08;
constexpr std::uint64_t kCoveringOrNextVma = 0x10;
constexpr std::uint64_t kFileBackedVma = 0x20;
#ifdef PROCMAP_QUERY
static_assert(PROCMAP_QUERY == kProcmapQuery);
#endif

constexpr std::size_t kNameBuffer = PATH_MAX;
constexpr std::size_t kBuildIdBuffer = 64;

} // namespace

QueryOutcome queryMappings(int mapsFd, std::vector<char>& name, MappingSink& sink, bool anonymousToo)
{
    if (name.size() < kNameBuffer)
        name.resize(kNameBuffer);
    std::uint64_t address = 0;
    for (;;) {
        // Built afresh each round, because the kernel writes its reply into the same struct:
        // vma_name_size comes back as the length of the name and must be the buffer's size again.
        ProcmapQuery q{};
        q.size = sizeof q;
        q.query_flags = anonymousToo ? kCoveringOrNextVma : kCoveringOrNextVma | kFileBackedVma;
        q.query_addr = address;
        q.vma_name_addr = reinterpret_cast<std::uintptr_t>(name.data());
        q.vma_name_size = static_cast<std::uint32_t>(name.size());
        if (::ioctl(mapsFd, kProcmapQuery, &q) < 0) {
            if (errno == EINTR)
                continue;
            switch (errno) {
            case ENOENT: return QueryOutcome::Done; // no mapping at or above the address
            case ENOTTY: return QueryOutcome::NoIoctl;
            case EACCES:
            case EPERM: return QueryOutcome::Refused;
            default: return QueryOutcome::TextInstead; // a kernel thread's ESRCH, a path too long
            }
        }
        // An end at or below the address would make the loop ask the same question for ever.
        // Mappings already handed over stay in the sink when this ends the walk.
        if (q.vma_end <= address || q.vma_start > q.vma_end || q.vma_name_size > name.size())
            return QueryOutcome::TextInstead;
        address = q.vma_end;
        // The size counts the terminating NUL.
        const std::string_view path(name.data(), q.vma_name_size > 0 ? q.vma_name_size - 1 : 0);
        // `path` points into `name`, which the next request overwrites, so a sink must copy what
        // it keeps. Device 8:1 becomes 0x800000001.
        const QueriedMapping mapping{q.vma_start,
                                     q.vma_end,
                                     std::uint64_t{q.dev_major} << 32 | q.dev_minor,
                                     q.inode,
                                     (q.vma_flags & kVmaWritable) != 0,
                                     (q.vma_flags & kVmaExecutable) != 0,
                                     (q.vma_flags & kVmaShared) != 0,
                                     path};
        // A file the kernel cannot name by a path ("anon_inode:[perf_event]") is no module,
        // as in the text.
        if (!path.empty() && path.front() == '/')
            sink.add(mapping);
        else if (anonymousToo)
            sink.addAnonymous(mapping);
    }
}

bool queryAnonymousExecutable(int mapsFd, std::uint64_t& bytes, std::uint32_t& regions)
{
    bytes = 0;
    regions = 0;
    std::uint64_t address = 0;
    for (;;) {
        ProcmapQuery q{};
        q.size = sizeof q;
        // With both permission bits set, the kernel skips mappings that lack either.
        q.query_flags = kCoveringOrNextVma | kVmaWritable | kVmaExecutable;
        q.query_addr = address;
        if (::ioctl(mapsFd, kProcmapQuery, &q) < 0) {
            if (errno == EINTR)
                continue;
            return errno == ENOENT; // ENOENT: no further mapping is writable and executable
        }
        if (q.vma_end <= address || q.vma_start > q.vma_end)
            return false;
        // What the filter lets through may still be shared or belong to a file. A private
        // anonymous mapping from 0x7000 to 0x9000 adds 8192 bytes and one region.
        if (!(q.vma_flags & kVmaShared) && q.inode == 0 && q.dev_major == 0 && q.dev_minor == 0) {
            bytes += q.vma_end - q.vma_start;
            ++regions;
        }
        address = q.vma_end;
    }
}

bool queryBuildId(int mapsFd, std::uint64_t address, std::uint64_t inode, std::string& buildId, bool& noIoctl)
{
    noIoctl = false;
    unsigned char id[kBuildIdBuffer];
    ProcmapQuery q{};
    q.size = sizeof q;
    // Without kCoveringOrNextVma only a mapping that contains the address matches, never the one
    // after it.
    q.query_flags = kFileBackedVma;
    q.query_addr = address;
    q.build_id_addr = reinterpret_cast<std::uintptr_t>(id);
    q.build_id_size = sizeof id;
    int rc;
    do
        rc = ::ioctl(mapsFd, kProcmapQuery, &q);
    while (rc < 0 && errno == EINTR);
    // The process may have mapped another file here since the address was noted; the inode tells.
    if (rc == 0 && q.inode == inode && q.build_id_size <= sizeof id) {
        buildId = lowerHex(id, q.build_id_size);
        return true;
    }
    // errno means something only after a failed call, hence the test of rc first.
    noIoctl = rc < 0 && errno == ENOTTY;
    return false;
}

} // namespace platform
