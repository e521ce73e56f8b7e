#pragma once
// The bad snapshot documents every reader of documents must turn away: exit status 2, one
// line on standard error naming the file, nothing on standard output. Each fixture is made in
// a temporary folder by the test that uses it.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

struct BadDocument {
    std::string name;
    /** Makes the fixture in `folder` and returns its path; empty where it cannot be made here. */
    std::function<std::string(const std::string& folder)> make;
    /** A text the error line must hold. */
    std::string fault;
};

/** Test names print the case's name, not its bytes. */
inline void PrintTo(const BadDocument& document, std::ostream* out) { *out << document.name; }

inline std::string writeFixture(const std::string& folder, const std::string& name, const std::string& content)
{
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

/** A document around `modules`, with `unreadable` as its count and `more` members after the modules. */
inline std::string documentWith(const std::string& modules, const std::string& unreadable = "0", const std::string& more = "")
{
    return R"({"format":"tessaly-snapshot","version":2,"createdAt":"2026-12-22T06:40:02.000+01:00",)"
           R"("comparison":false,"unreadableProcesses":)" + unreadable + R"(,"modules":[)" + modules + "]" + more + "}";
}

/** One module whose usage and size are `usage` and `size`. */
inline std::string moduleWith(const std::string& usage, const std::string& size = "1", const std::string& more = "")
{
    return R"({"module":"A","usage":)" + usage + R"(,"size":)" + size + more + R"(,"path":"/a","fileDate":null,"processes":[]})";
}

/** Members `"a":{"a":...}` nested `depth` objects deep, after a comma. */
inline std::string nested(int depth)
{
    std::string text = ",";
    for (int i = 0; i < depth; ++i)
        text += "\"a\":{";
    text += "\"end\":1";
    text.append(static_cast<std::size_t>(depth), '}');
    return text;
}

inline std::vector<BadDocument> badDocuments()
{
    auto text = [](std::string name, std::string content, std::string fault) {
        return BadDocument{name, [name, content](const std::string& folder) { return writeFixture(folder, name + ".json", content); },
                           std::move(fault)};
    };
    // A big fixture is made only when its test writes it, so that the table stays small in the
    // memory of the test (and of the tools it starts, which fork from it).
    auto generated = [](std::string name, std::function<std::string()> content, std::string fault) {
        return BadDocument{name, [name, content](const std::string& folder) { return writeFixture(folder, name + ".json", content()); },
                           std::move(fault)};
    };
    auto withCreatedAt = [](const std::string& escaped) {
        return R"({"format":"tessaly-snapshot","version":1,"createdAt":")" + escaped +
               R"(","comparison":false,"unreadableProcesses":0,"modules":[]})";
    };
    return {
        // Numbers beyond a double, or beyond the member's range.
        text("number_beyond_a_double", documentWith(moduleWith("1e999")), "modules[0].usage: not valid JSON (number too big"),
        text("integer_of_400_digits", documentWith("", std::string(400, '9')), "document.unreadableProcesses: not valid JSON"),
        // Outside text in an error line: cut short, escaped, the fault always named.
        text("created_at_of_60_kilobytes", withCreatedAt(std::string(60 * 1024, 'x')), "\"... is not an ISO 8601"),
        text("newline_in_created_at", withCreatedAt("2026-12-22\\nT06:40"), "\"2026-12-22\\nT06:40\" is not an ISO 8601"),
        text("terminal_sequences_in_file_date",
             documentWith(R"({"module":"A","usage":1,"size":1,"path":"/a","fileDate":"\u001b]0;pwned\u0007\u001b[2J","processes":[]})"),
             "\"\\x1b]0;pwned\\x07\\x1b[2J\" is not a date"),
        text("escaped_nul_in_created_at", withCreatedAt("2026\\u0000-12-22"), "\"2026\\x00-12-22\" is not an ISO 8601"),
        text("nul_byte_in_the_file", std::string("{\"format\":\0", 12), "it holds a NUL byte at offset 10"),
        // Non-regular files: refused at once, never waited on.
        {"fifo", [](const std::string& folder) {
             const std::string path = folder + "/fifo.json";
             return ::mkfifo(path.c_str(), 0600) == 0 ? path : std::string();
         }, "a FIFO, not a regular file"},
        {"device_node", [](const std::string& folder) {
             const std::string path = folder + "/null.json";
             return ::mknod(path.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0 ? path : std::string();
         }, "a character device, not a regular file"},
        {"dev_zero", [](const std::string&) { return std::string("/dev/zero"); }, "a character device"},
        {"directory", [](const std::string& folder) { return folder; }, "is a directory"},
        {"symlink_loop", [](const std::string& folder) {
             std::filesystem::create_symlink("loop-b.json", folder + "/loop-a.json");
             std::filesystem::create_symlink("loop-a.json", folder + "/loop-b.json");
             return folder + "/loop-a.json";
         }, "Too many levels of symbolic links"},
        {"unreadable_file", [](const std::string&) { return std::string("/proc/self/mem"); }, "cannot read"},
        {"missing_file", [](const std::string& folder) { return folder + "/absent.json"; }, "No such file or directory"},
        // Nonsense as data.
        text("negative_usage", documentWith(moduleWith("-3")), "modules[0].usage: -3 is negative"),
        text("negative_size", documentWith(moduleWith("1", "-1")), "modules[0].size: -1 is negative"),
        text("negative_unreadable_processes", documentWith("", "-5"), "document.unreadableProcesses: -5 is negative"),
        text("format_twice", documentWith("", "0", R"(,"format":"tessaly-snapshot")"), "document: \"format\" stands twice"),
        text("other_format_first", R"({"format":"x","format":"tessaly-snapshot","version":1})", "not a Tessaly snapshot"),
        text("modules_twice", documentWith(moduleWith("1"), "0", R"(,"modules":[])"), "document: \"modules\" stands twice"),
        text("module_member_twice", documentWith(moduleWith("1", "1", R"(,"usage":2)")), "modules[0]: \"usage\" stands twice"),
        // Nesting: a document has five levels; a hundred thousand once ran every reader out of stack.
        generated("arrays_nested_100000_deep",
                  [] { return documentWith("", "0", ",\"extra\":" + std::string(100000, '[') + std::string(100000, ']')); },
                  "document: nested more than 64 levels deep at offset"),
        generated("objects_nested_in_a_module", [] { return documentWith(moduleWith("1", "1", nested(100000))); },
                  "modules[0]: nested more than 64 levels deep at offset"),
        text("objects_nested_in_a_process",
             documentWith(R"({"module":"A","usage":1,"size":1,"path":"/a","fileDate":null,"processes":[{"processName":"p","processId":1,"usageCount":1)" +
                          nested(65) + "}]}"),
             "modules[0].processes[0]: nested more than 64 levels deep at offset"),
        // Strings: no path or name is longer than 64 KiB; one of 20 MB is refused before it is held whole.
        generated("path_of_20_megabytes", [] {
            return documentWith(R"({"module":"A","usage":1,"size":1,"path":"/)" + std::string(20 << 20, 'a') +
                                R"(","fileDate":null,"processes":[]})");
        }, "modules[0].path: a string longer than 64 KiB"),
        text("module_name_of_65537_bytes", documentWith(R"({"module":")" + std::string(65537, 'A') + R"(","usage":1,"size":1,"path":"/a","fileDate":null,"processes":[]})"),
             "modules[0].module: a string longer than 64 KiB"),
        generated("member_name_of_a_megabyte", [] { return documentWith("", "0", ",\"" + std::string(1 << 20, 'k') + "\":1"); },
                  "document: a string longer than 64 KiB"),
        // Bytes that are not UTF-8, refused as the JSON standard has it, with their offset.
        text("raw_ff_fe_in_a_path", documentWith(R"({"module":"A","usage":1,"size":1,"path":"/a)" "\xff\xfe" R"(","fileDate":null,"processes":[]})"),
             "modules[0].path: not valid JSON (invalid encoding in string at offset"),
        text("overlong_slash_in_a_name", documentWith(R"({"module":"A)" "\xc0\xaf" R"(","usage":1,"size":1,"path":"/a","fileDate":null,"processes":[]})"),
             "modules[0].module: not valid JSON (invalid encoding in string at offset"),
        text("sequence_cut_before_the_quote", documentWith("", "0", R"(,"host":"web)" "\xe2\x82" R"(")"),
             "document.host: not valid JSON (invalid encoding in string at offset"),
        text("escaped_half_surrogate_pair", documentWith("", "0", R"(,"host":"web\udc00")"),
             "document.host: not valid JSON (a \\u escape names half a surrogate pair) at offset"),
        // Faults that were always refused.
        text("truncated", documentWith("").substr(0, 60), "not valid JSON"),
        text("trailing_text", documentWith("") + " {}", "not valid JSON"),
        text("wrong_type", documentWith(moduleWith("\"1\"")), "modules[0].usage: expected an integer"),
        text("missing_member", documentWith(R"({"module":"A","usage":1,"size":1,"fileDate":null,"processes":[]})"),
             "modules[0]: \"path\" is missing"),
        text("another_format", R"({"format":"pmap","version":1})", "not a Tessaly snapshot"),
        text("version_3", R"({"format":"tessaly-snapshot","version":3})", "snapshot version 3 is not supported"),
    };
}
