/*
 * Decodes a picture in a separate helper program. DecodeInHelper reads the rest of the stream into
 * memory, and RunHelper spawns the executable found by QtReaderPath with those bytes on its
 * standard input. The helper's standard output goes to Target.AssignFromDIBHandle. The exit status
 * decides the result: 0 accepts the output, kNotAPicture returns false, and any other status
 * throws with the helper's standard error as the message.
 */
#include "cli/qt_reader_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <vector>

#include "formats/fallback_decoder.h"
#include "image/dib_graphic.h"
#include "image/errors.h"
#include "image/files.h"
#include "image/stream.h"

extern char** environ;

namespace tessarin::cli {

namespace {

// The exit status that makes DecodeInHelper return false instead of throwing.
constexpr int kNotAPicture = 3;

// A pipe; or, for the helper's input, a socket pair, which can be written without SIGPIPE when
// the helper has gone.
struct TPipe {
    int Read = -1, Write = -1;
    explicit TPipe(bool Socket = false) {
        int fds[2];
        // With CLOEXEC, the helper inherits none of these descriptors directly. It receives only
        // the copies that dup2 places on 0, 1 and 2, which do not carry the flag.
        const int made = Socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) : ::pipe2(fds, O_CLOEXEC);
        if (made != 0) throw EVadareduError(std::string("cannot start the picture reader: ") + std::strerror(errno));
        Read = fds[0];
        Write = fds[1];
    }
    ~TPipe() {
        CloseRead();
        CloseWrite();
    }
    void CloseRead() {
        if (Read >= 0) ::close(Read);
        Read = -1;
    }
    void CloseWrite() {
        if (Write >= 0) ::close(Write);
        Write = -1;
    }
};

// Runs the helper on Input; its exit status, standard output and standard error. Input, output and
// errors move at the same time, so a helper writing early never waits on us nor we on it.
int RunHelper(const std::string& Helper, const std::vector<uint8_t>& Input, std::vector<uint8_t>& Output,
              std::string& Errors) {
    TPipe in(true), out, err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.Read, 0);
    posix_spawn_file_actions_adddup2(&actions, out.Write, 1);
    posix_spawn_file_actions_adddup2(&actions, err.Write, 2);
    char* argv[] = {const_cast<char*>(Helper.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, Helper.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw EVadareduError("cannot start the picture reader: " + std::string(std::strerror(spawned)));
    // The parent must close the ends the child uses. If out.Write stayed open here, reads on
    // out.Read would never see end of file and the loop would never finish.
    in.CloseRead();
    out.CloseWrite();
    err.CloseWrite();

    size_t written = 0;
    if (Input.empty()) in.CloseWrite();
    char chunk[65536];
    // The loop ends when both output pipes reach end of file. The input side may still be open at
    // that point if the helper stopped early, so it is closed after the loop.
    while (out.Read >= 0 || err.Read >= 0) {
        pollfd fds[3];
        nfds_t n = 0;
        if (in.Write >= 0) fds[n++] = {in.Write, POLLOUT, 0};
        if (out.Read >= 0) fds[n++] = {out.Read, POLLIN, 0};
        if (err.Read >= 0) fds[n++] = {err.Read, POLLIN, 0};
        // An interrupted poll is retried. Any other poll error stops collecting output and goes on
        // to reap the child.
        if (::poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (nfds_t i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == in.Write) {
                // MSG_DONTWAIT makes send take only what the socket buffer accepts now, and
                // written records how far it got. MSG_NOSIGNAL turns a departed reader into an
                // error instead of a signal.
                const ssize_t put = ::send(in.Write, Input.data() + written, Input.size() - written,
                                           MSG_NOSIGNAL | MSG_DONTWAIT);
                if (put > 0) written += size_t(put);
                // A helper that stopped reading has said all it will.
                if ((put < 0 && errno != EAGAIN && errno != EINTR) || written == Input.size()) in.CloseWrite();
            } else {
                const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
                if (got > 0) {
                    if (fds[i].fd == out.Read) Output.insert(Output.end(), chunk, chunk + got);
                    else Errors.append(chunk, size_t(got));
                } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                    if (fds[i].fd == out.Read) out.CloseRead();
                    else err.CloseRead();
                }
            }
        }
    }
    in.CloseWrite();
    int status = 0;
    // waitpid is repeated after an interruption so the child is always reaped before its status is
    // read.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A helper killed by a signal is an error, not an unreadable picture.
    if (!WIFEXITED(status)) throw EVadareduError("the picture reader ended unexpectedly");
    return WEXITSTATUS(status);
}

bool DecodeInHelper(TStream& Stream, TDibGraphic& Target) {
    // The search runs once per process, so a helper that appears later in the run is not seen.
    static const std::string helper = QtReaderPath();
    if (helper.empty()) return false;
    const int64_t size = Stream.Size() - Stream.Position();
    // An empty remainder, or one over 1 << 31 bytes (2 GiB), is left undecoded rather than sent to
    // the helper.
    if (size <= 0 || size > int64_t(1) << 31) return false;
    std::vector<uint8_t> input(static_cast<size_t>(size));
    Stream.ReadBuffer(input.data(), size);
    std::vector<uint8_t> dib;
    std::string errors;
    const int status = RunHelper(helper, input, dib, errors);
    if (status == kNotAPicture) return false;
    if (status != 0) {
        while (!errors.empty() && (errors.back() == '\n' || errors.back() == '\r')) errors.pop_back();
        throw EVadareduError(errors.empty() ? "the picture reader failed" : errors);
    }
    Target.AssignFromDIBHandle(dib);
    return true;
}

}  // namespace

std::string QtReaderPath() {
    const std::string program = ProgramFolder();
    if (program.empty()) return {};
    const std::filesystem::path folder(program);
    // The first candidate that is executable wins. The build-tree location comes before the
    // libexec/tessarin folder under the program folder's parent.
    for (const std::filesystem::path& candidate :
         {folder / "tessarin-qtreader", folder.parent_path() / "libexec" / "tessarin" / "tessarin-qtreader"}) {
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

// Nothing is spawned here. The helper runs only when a picture reaches the fallback decoder.
void InstallQtReaderProcess() { SetFallbackDecoder(DecodeInHelper); }

}  // namespace tessarin::cli
