#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

/**
 * A file opened to be read from its start to its end, as documents are read. Only a regular
 * file opens; the open does not block (a FIFO without a writer cannot hold it for ever).
 * Failures are short texts: "No such file or directory", "is a directory", "a FIFO, not a
 * regular file".
 */
class InputFile {
public:
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool isOpen() const { return error_.empty(); }
    /** Why the file did not open; "" when it did. */
    const std::string& openError() const { return error_; }

    /**
     * Reads the next bytes, up to `length`: their count, 0 at the end, -1 when the read failed
     * (readError() then says why).
     */
    std::int64_t read(void* buffer, std::size_t length);
    const std::string& readError() const { return readError_; }

private:
    std::intptr_t handle_ = -1;
    std::string error_;
    std::string readError_;
};

} // namespace platform
