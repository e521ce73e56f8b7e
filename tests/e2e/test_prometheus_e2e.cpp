// A process holds a deleted copy of a library; tessaly-cli writes its figures into a textfile
// folder; node_exporter exposes them and Prometheus scrapes them, both on 127.0.0.1 only.
#include "RunTool.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kCli = TESSALY_CLI;
// Full paths, because posix_spawn, unlike posix_spawnp, does not search PATH. SetUp tests these
// same strings with access(), so what it finds is what gets started.
const char* const kNodeExporter = "/usr/bin/prometheus-node-exporter";
const char* const kPrometheus = "/usr/bin/prometheus";
const char* const kPromtool = "/usr/bin/promtool";

/** A loopback port that was free a moment ago: the kernel's pick for a socket bound to port 0. */
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Stays 0 if bind or getsockname fails, so 0 means that no port was found.
    int port = 0;
    // Port 0 in the bind asks the kernel to choose; getsockname then writes the chosen number over
    // address, in network byte order.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    // The socket neither listened nor connected, so closing it leaves no TIME_WAIT state behind
    // and a server can bind the port at once. From here on another process can take it too, which
    // is why startListening makes several attempts.
    return port;
}

/** The body of an HTTP GET on 127.0.0.1, or none where the server does not answer. */
std::optional<std::string> httpGet(int port, const std::string& target)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Bounds each recv at 5 s, not the whole exchange. A server that accepts and then stays silent
    // ends the read loop below instead of hanging the test.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A refused connection is the usual case while a server is still starting. The caller gets
    // none and asks again later.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    // HTTP/1.0 with Connection: close makes the server mark the end of the body by closing the
    // connection, and rules out chunked encoding. Reading until recv returns 0 therefore gives the
    // whole body, with no length to parse.
    const std::string request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    // MSG_NOSIGNAL turns a connection closed by the peer into an error return; without it SIGPIPE
    // would end the test process. A partial send counts as a failure too.
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return std::nullopt;
    }
    std::string response;
    char buffer[8192];
    // Ends at 0, when the peer has closed, and at -1, on an error or the timeout. What has arrived
    // by then is kept, and the header check below decides whether it is an answer.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        response.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    const auto body = response.find("\r\n\r\n");
    if (response.rfind("HTTP/1.", 0) != 0 || body == std::string::npos)
        return std::nullopt;
    // Skips the four characters of the blank line. In "HTTP/1.0 200 OK\r\n\r\nok" the separator is
    // found at 15, so the body starts at 19.
    return response.substr(body + 4);
}

/** A server started by the test, ended by its process id whatever ends the test. */
class Server {
public:
    // Starts the program with no input and with both output streams in the log. O_TRUNC empties a
    // log left by an earlier attempt, so it tells of the latest start alone.
    Server(const std::string& program, const std::vector<std::string>& args, const fs::path& log)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Must come after descriptor 1 is opened on the log, as the actions run in the order they
        // were added. The other way round, standard error would go to the test's own output.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // The pointers borrow from program and args, which outlive the posix_spawn call. The casts
        // are there because its signature wants char*; it does not change the strings.
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // Returns an error number instead of setting errno. After a failure the content of pid_ is
        // unspecified, so it is put back to -1.
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Server() { stop(); }
    // Two owners of one process id would both signal and reap it, the second perhaps after the
    // kernel had given the id to another process.
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool started() const { return pid_ > 0; }

    /** Whether the server still runs (it has not exited on a bad flag or a taken port). */
    bool running()
    {
        if (pid_ <= 0)
            return false;
        int status;
        // With WNOHANG the result is 0 while the child runs and its id once it has ended. The
        // latter also reaps it, so pid_ must be cleared: the id can be reused, and stop() would
        // then signal a stranger.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        return true;
    }

    // Asks with SIGTERM, polls for up to 100 times 50 ms, that is 5 s, and then sends SIGKILL,
    // which cannot be caught, so the blocking wait after it has an end. Each way out leaves pid_
    // at -1, so the destructor can call this again after an explicit stop.
    void stop()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            int status;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(50ms);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    // Positive while there is a child that has not been reaped; -1 where there is nothing to
    // signal or wait for.
    pid_t pid_ = -1;
};

// Gives an empty string for a file that cannot be opened, so it can be used in failure messages
// before it is known whether a log was written.
std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/** The value of an instant query's single series, or none while Prometheus has no sample. */
std::optional<double> queryValue(int port, const std::string& expression)
{
    std::string encoded;
    // Unsigned, because isalnum is undefined for negative values and a negative char would print
    // as more than two hex digits. An opening brace becomes %7B, a double quote %22.
    for (const unsigned char c : expression) {
        if (std::isalnum(c) || c == '_')
            encoded += static_cast<char>(c);
        else {
            // Room for the percent sign, two digits and the terminating zero.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            encoded += hex;
        }
    }
    const auto body = httpGet(port, "/api/v1/query?query=" + encoded);
    if (!body)
        return std::nullopt;
    // The last argument turns exceptions off: text that is not JSON gives a discarded value, which
    // the next line looks for.
    const auto doc = nlohmann::json::parse(*body, nullptr, false);
    if (doc.is_discarded() || doc.value("status", "") != "success")
        return std::nullopt;
    // On a const document operator[] adds nothing and needs the key to be there, so the status is
    // checked first.
    const auto& result = doc["data"]["result"];
    // No sample yet gives an empty array, and an expression that matches several series gives more
    // than one entry. Both count as no value, so callers must write expressions that select one
    // series.
    if (!result.is_array() || result.size() != 1)
        return std::nullopt;
    // Each sample is a pair of a timestamp and the value as a string, so the number is parsed from
    // text: [1700000000,"2"] gives 2.0.
    return std::stod(result[0]["value"][1].get<std::string>());
}

/**
 * A server started on a free loopback port and answering `readyPath` there, or none. A port
 * taken between the pick and the server's bind ends the server: it is tried again on another.
 */
std::unique_ptr<Server> startListening(const std::string& program, const std::function<std::vector<std::string>(int)>& args,
                                       const fs::path& log, const std::string& readyPath, int& port)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Written to the caller's variable on each attempt; after a success it holds the port of
        // the server returned. The command line is built from it anew each time.
        port = freePort();
        auto server = std::make_unique<Server>(program, args(port), log);
        // The program could not be started at all, and another port would not change that.
        if (!server->started())
            return nullptr;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // running() also reaps a server that has exited, so a port that was taken ends this wait
        // early and leads to the next attempt instead of using up the 20 s.
        while (server->running() && std::chrono::steady_clock::now() < deadline) {
            if (httpGet(port, readyPath))
                return server;
            std::this_thread::sleep_for(100ms);
        }
        if (server->running())
            return nullptr; // up but never ready: its log says why
    }
    // Reached when each of the three servers exited before it answered.
    return nullptr;
}

// Keeps what one test leaves on the machine: a directory under /tmp and a mapping in this process.
// The servers are locals of the test body, so they have ended before TearDown deletes the files
// they write.
class PrometheusEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and the test body is not run. TearDown still is, with
        // root_ empty and nothing mapped.
        for (const char* program : {kNodeExporter, kPrometheus, kPromtool}) {
            if (::access(program, X_OK) != 0)
                GTEST_SKIP() << program << " is not installed (scripts/setup.sh installs it)";
        }
        // A writable array, because mkdtemp puts the chosen name over the X's in place.
        char name[] = "/tmp/tessaly-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        root_ = name;
        fs::create_directories(root_ / "textfile");
        fs::create_directories(root_ / "data");
    }
    void TearDown() override
    {
        if (held_ != nullptr)
            ::munmap(held_, heldSize_);
        // Empty when SetUp left before it made the directory. The error_code form of remove_all
        // reports a failed removal without throwing out of the teardown.
        if (!root_.empty()) {
            std::error_code ec;
            fs::remove_all(root_, ec);
        }
    }

    /** Maps a copy of a real library into this process, then deletes the copy. */
    void holdDeletedLibrary()
    {
        const fs::path original = "/usr/lib/x86_64-linux-gnu/libz.so.1";
        ASSERT_TRUE(fs::exists(original));
        // A name that no installed library has, so the figures for it can come only from a copy
        // made here.
        const fs::path copy = root_ / "libtessaly-e2e.so.1";
        fs::copy_file(fs::canonical(original), copy);
        const int fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        struct stat st {};
        ::fstat(fd, &st);
        // Kept because munmap needs the length again in TearDown.
        heldSize_ = static_cast<std::size_t>(st.st_size);
        // Readable and executable, as the loader maps a library's code. The mapping keeps the
        // file's content alive by itself, so the descriptor can be closed right after.
        held_ = ::mmap(nullptr, heldSize_, PROT_READ | PROT_EXEC, MAP_PRIVATE, fd, 0);
        ::close(fd);
        ASSERT_NE(held_, MAP_FAILED);
        // Only after the mapping exists: the kernel then lists the path in /proc/self/maps with "
        // (deleted)" behind it, as for a library replaced by an upgrade while a program still uses
        // it.
        fs::remove(copy);
    }

    fs::path root_;
    void* held_ = nullptr;
    std::size_t heldSize_ = 0;
};

// Checks each stage before it starts the next: the CLI's file, promtool's verdict on it, the
// exporter, then Prometheus. A failure thus points at the stage where the figures were lost.
TEST_F(PrometheusEndToEnd, StaleProcessesReachPrometheusThroughTheTextfileCollector)
{
    holdDeletedLibrary();
    const fs::path textfile = root_ / "textfile";
    // The test process itself is the stale process to be found: it holds the mapping while the CLI
    // runs as its child.
    const auto metrics = runTool(kCli, {"metrics", "--textfile", textfile.string()});
    ASSERT_EQ(metrics.status, 0) << metrics.err;
    const std::string text = slurp(textfile / "tessaly.prom");
    // The text searched for stops before the closing brace, so further labels may follow. If the
    // file was not written, text is empty and this fails as well.
    ASSERT_NE(text.find("tessaly_stale_library_processes{library=\"libtessaly-e2e.so.1\""), std::string::npos) << text;

    // promtool reads the exposition on standard input; its verdict goes to standard error.
    fs::copy_file(textfile / "tessaly.prom", root_ / "check.prom");
    // The path is handed over as $0, the first argument after the command, so the shell does not
    // parse the characters in it.
    const auto check = runTool("/bin/sh", {"-c", std::string(kPromtool) + " check metrics < \"$0\"", (root_ / "check.prom").string()});
    EXPECT_EQ(check.status, 0) << check.out << check.err;

    int exporterPort = 0;
    const auto exporter = startListening(
        kNodeExporter,
        [&](int port) {
            // With the default collectors off, the textfile collector is the one that is left on,
            // so the machine's own metrics stay out of the way.
            return std::vector<std::string>{"--collector.disable-defaults", "--collector.textfile",
                                            "--collector.textfile.directory=" + textfile.string(),
                                            "--web.listen-address=127.0.0.1:" + std::to_string(port)};
        },
        root_ / "node-exporter.log", "/metrics", exporterPort);
    ASSERT_TRUE(exporter) << slurp(root_ / "node-exporter.log");

    int prometheusPort = 0;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before Prometheus reads it. Prometheus scrapes once a minute by default, longer than
    // the 30 s the test waits, hence the interval of 1 s.
    std::ofstream(root_ / "prometheus.yml") << "global:\n"
                                               "  scrape_interval: 1s\n"
                                               "  evaluation_interval: 1s\n"
                                               "scrape_configs:\n"
                                               "  - job_name: node\n"
                                               "    static_configs:\n"
                                               "      - targets: ['127.0.0.1:" << exporterPort << "']\n";
    const auto prometheus = startListening(
        kPrometheus,
        [&](int port) {
            return std::vector<std::string>{"--config.file=" + (root_ / "prometheus.yml").string(),
                                            "--storage.tsdb.path=" + (root_ / "data").string(),
                                            "--web.listen-address=127.0.0.1:" + std::to_string(port)};
        },
        root_ / "prometheus.log", "/-/ready", prometheusPort);
    ASSERT_TRUE(prometheus) << slurp(root_ / "prometheus.log");

    std::optional<double> stale, scrapeError;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        // A server that dies while the test waits fails it at once with its log, not after the
        // full 30 s.
        ASSERT_TRUE(exporter->running()) << slurp(root_ / "node-exporter.log");
        ASSERT_TRUE(prometheus->running()) << slurp(root_ / "prometheus.log");
        stale = queryValue(prometheusPort, "tessaly_stale_processes");
        scrapeError = queryValue(prometheusPort, "node_textfile_scrape_error");
        // Both values must be there and right. A first scrape may not have happened yet, so a
        // value that is still none just means another round.
        if (stale && scrapeError && *stale >= 1 && *scrapeError == 0)
            break;
        std::this_thread::sleep_for(250ms);
    }
    // The loop also ends at the deadline, so its conditions are checked once more here, each with
    // a failure of its own.
    ASSERT_TRUE(stale) << "no tessaly_stale_processes in Prometheus within 30 s\n" << slurp(root_ / "prometheus.log");
    EXPECT_GE(*stale, 1);
    ASSERT_TRUE(scrapeError);
    EXPECT_EQ(*scrapeError, 0);
    // A single query is enough, since this figure comes from the same exporter in the same scrapes
    // as the one waited for above.
    const auto held = queryValue(prometheusPort, "tessaly_stale_library_processes{library=\"libtessaly-e2e.so.1\"}");
    ASSERT_TRUE(held);
    EXPECT_GE(*held, 1);
    // The README's question, "which hosts still run an old build of this library?", as asked there.
    const auto hosts = queryValue(prometheusPort,
                                  "sum by (instance) (tessaly_stale_library_processes{library=~\"libtessaly-e2e\\\\.so.*\"}) > 0");
    // Four backslashes in the C++ source are two in the PromQL string and one in the regular
    // expression, where it makes the dot literal. The comparison with 0 filters: a sum of 0 would
    // drop out of the result and give none here. One exporter means one instance, hence the single
    // series queryValue asks for.
    ASSERT_TRUE(hosts);
    EXPECT_GE(*hosts, 1);
}

} // namespace
