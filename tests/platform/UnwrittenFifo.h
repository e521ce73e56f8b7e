#pragma once
// A FIFO that nobody writes to, for readers that must refuse it rather than wait on it. Should a
// reader wait all the same, the FIFO is opened for writing after ten seconds and closed again, so
// that the reader sees its end and the test fails instead of hanging.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class UnwrittenFifo {
public:
    explicit UnwrittenFifo(std::string path) : path_(std::move(path))
    {
        made_ = ::mkfifo(path_.c_str(), 0600) == 0;
        watcher_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            if (changed_.wait_for(lock, std::chrono::seconds(10), [this] { return finished_; }))
                return;
            waitedOn_ = true;
            const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        });
    }
    ~UnwrittenFifo()
    {
        finish();
        watcher_.join();
        ::unlink(path_.c_str());
    }
    UnwrittenFifo(const UnwrittenFifo&) = delete;
    UnwrittenFifo& operator=(const UnwrittenFifo&) = delete;

    bool made() const { return made_; }
    /** Ends the watch: call it when the reading is over. True where the reader waited on the FIFO. */
    bool finish()
    {
        {
            const std::lock_guard lock(mutex_);
            finished_ = true;
        }
        changed_.notify_all();
        const std::lock_guard lock(mutex_);
        return waitedOn_;
    }

private:
    std::string path_;
    bool made_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool finished_ = false;
    bool waitedOn_ = false;
    std::thread watcher_;
};
