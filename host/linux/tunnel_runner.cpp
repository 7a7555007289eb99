// seluvpn-tunnel-runner: the one program the polkit action com.seluvpn.vpn.tunnel
// runs as root. It never runs anything its caller wrote: it takes a verb and,
// for "up", the WireGuard file from the caller's private folder, checks that
// file as strictly as the host does, and runs its own scripts built from the
// checked values.
//
//   seluvpn-tunnel-runner up FILE [FIREWALL...]
//                                    bring the tunnel up from FILE; a full tunnel,
//                                    and any tunnel with the kill switch, behind our
//                                    firewall block
//   seluvpn-tunnel-runner firewall [FIREWALL...]
//                                    put the firewall around the running tunnel in
//                                    the form asked for (without the kill switch and
//                                    with no tunnel: remove a held block)
//   seluvpn-tunnel-runner down [--keep-kill-switch]
//                                    take down the tunnel and everything it changed
//                                    (the firewall's block stays with the option)
//   seluvpn-tunnel-runner release-kill-switch
//                                    remove the kill switch's block alone
//   FIREWALL: --kill-switch (the block stays when the tunnel goes),
//             --allow-local (the local network passes),
//             --allow ADDRESS:PORT (TCP to it passes; up to 16)
//   seluvpn-tunnel-runner check FILE only check FILE (exit 0 when it would be taken)
//   seluvpn-tunnel-runner prepare    while the configuration is on its way: remove
//                                    what an earlier run left and make the interface
//                                    (no peer, address or route), print "prepared",
//                                    then read one request from standard input, one
//                                    word a line ending with an empty line: "up", FILE
//                                    and FIREWALL words as above, continued on the
//                                    prepared interface; anything else, the end of
//                                    input or no request within 2 minutes takes the
//                                    interface down again
//
// Exit status: the script's for up and down; 2 when the request is refused,
// 3 when a request that needs root is made without it, 4 when root's files
// cannot be prepared.
#include "linux_scripts.h"
#include "linux_tunnel_backend.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStringList>
#include <QStringDecoder>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace selu::host;

namespace {

constexpr int kRefused = 2;
constexpr int kNotRoot = 3;
constexpr int kFailed = 4;

int say(int status, const QString &why)
{
    std::fprintf(stderr, "seluvpn-tunnel-runner: %s\n", why.toLocal8Bit().constData());
    return status;
}

// The caller's file: absolute, a regular file reached without a final link,
// owned by the caller and writable by nobody else, no larger than a
// configuration can be. Read from the descriptor that was checked.
std::optional<QByteArray> readCallerFile(const QString &path, uid_t caller, QString *why)
{
    if (!path.startsWith(QLatin1Char('/'))) {
        *why = QStringLiteral("the file path must be absolute");
        return std::nullopt;
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        *why = QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return std::nullopt;
    }
    struct stat st {};
    QByteArray content;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = QStringLiteral("%1 is not a regular file").arg(path);
    } else if (st.st_uid != caller) {
        *why = QStringLiteral("%1 does not belong to the calling user").arg(path);
    } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        *why = QStringLiteral("%1 is writable by others").arg(path);
    } else if (st.st_size > kMaxTunnelFileBytes) {
        *why = QStringLiteral("%1 is too large").arg(path);
    } else {
        content.resize(kMaxTunnelFileBytes + 1);
        qsizetype total = 0;
        while (total < content.size()) {
            const ssize_t n = ::read(fd, content.data() + total, size_t(content.size() - total));
            if (n <= 0)
                break;
            total += n;
        }
        content.resize(total);
        if (total > kMaxTunnelFileBytes)
            *why = QStringLiteral("%1 is too large").arg(path);
    }
    ::close(fd);
    if (!why->isEmpty())
        return std::nullopt;
    return content;
}

// Root's run directory: made when missing; a real directory of root that
// nobody else can write, else refused.
bool prepareRootDirectory(const QString &dir, QString *why, mode_t mode = 0)
{
    QDir().mkpath(dir);
    struct stat st {};
    const QByteArray native = QFile::encodeName(dir);
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()
        || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        *why = QStringLiteral("%1 is not a directory of root's own").arg(dir);
        return false;
    }
    // The lstat above showed a real directory of root's: its mode can be set.
    if (mode && ::chmod(native.constData(), mode) != 0) {
        *why = QStringLiteral("cannot restrict %1").arg(dir);
        return false;
    }
    return true;
}

// Written whole under a new name and renamed into place, mode 0600 from the start.
bool writeRootFile(const QString &path, const QByteArray &content, QString *why)
{
    QByteArray tmp = QFile::encodeName(path) + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        *why = QStringLiteral("cannot create a file beside %1").arg(path);
        return false;
    }
    bool ok = ::fchmod(fd, 0600) == 0;
    qsizetype written = 0;
    while (ok && written < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + written, size_t(content.size() - written));
        ok = n > 0;
        written += ok ? n : 0;
    }
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(tmp.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(tmp.constData());
        *why = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

// Runs `script` with bash from an anonymous in-memory file: nothing on disk
// that anyone could change between writing and running.
int execScript(const QString &script)
{
    const int fd = ::memfd_create("seluvpn-tunnel", 0);
    if (fd < 0)
        return say(kFailed, QStringLiteral("cannot hold the script: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    // bash reads the script through a descriptor of its own; fd 3 then closes
    // so that wireguard-go does not inherit it.
    const QByteArray text = "exec 3<&-\n" + script.toUtf8();
    qsizetype written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + written, size_t(text.size() - written));
        if (n <= 0)
            return say(kFailed, QStringLiteral("cannot hold the script"));
        written += n;
    }
    if (::dup2(fd, 3) < 0)
        return say(kFailed, QStringLiteral("cannot hand the script over"));
    if (fd != 3)
        ::close(fd);
    ::lseek(3, 0, SEEK_SET);
    char bash[] = "/bin/bash";
    char path[] = "/proc/self/fd/3";
    char *const argv[] = {bash, path, nullptr};
    char pathVar[] = "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
    char langVar[] = "LANG=C.UTF-8";
    char *const envp[] = {pathVar, langVar, nullptr};
    ::execve(bash, argv, envp);
    return say(kFailed, QStringLiteral("cannot start bash: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
}


// Runs `script` as execScript does in a child and waits: its exit status.
int runScriptAndWait(const QString &script)
{
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return say(kFailed, QStringLiteral("cannot start bash: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    if (child == 0)
        ::_exit(execScript(script));
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : kFailed;
}

// One request, from the command line or, after "prepare", from standard input.
struct Request {
    QString verb;
    QString file; // "up" and "check"
    KillSwitchSettings killSwitch;
    bool keepBlock = false;
};

// The verb and its words, checked as strictly as the file: each allowed
// service an IP literal and a port, every option known and given once.
std::optional<Request> parseRequest(const QStringList &words)
{
    Request request;
    request.verb = words.value(0);
    const QString &verb = request.verb;
    const bool withFile = verb == QLatin1String("up") || verb == QLatin1String("check");
    if (withFile && words.size() < 2)
        return std::nullopt;
    if (!withFile && verb != QLatin1String("down") && verb != QLatin1String("release-kill-switch")
        && verb != QLatin1String("firewall") && verb != QLatin1String("prepare"))
        return std::nullopt;
    if (withFile)
        request.file = words[1];
    const QStringList extra = words.mid(withFile ? 2 : 1);
    const bool firewallOptions = verb == QLatin1String("up") || verb == QLatin1String("firewall");
    KillSwitchSettings &killSwitch = request.killSwitch;
    for (qsizetype i = 0; i < extra.size(); ++i) {
        const QString &option = extra[i];
        if (firewallOptions && option == QLatin1String("--kill-switch") && !killSwitch.enabled) {
            killSwitch.enabled = true;
        } else if (firewallOptions && option == QLatin1String("--allow-local") && !killSwitch.allowLocalNetwork) {
            killSwitch.allowLocalNetwork = true;
        } else if (firewallOptions && option == QLatin1String("--allow") && i + 1 < extra.size()
                   && isAllowedServiceLiteral(extra[i + 1]) && killSwitch.allowedServices.size() < 16) {
            killSwitch.allowedServices << extra[++i];
        } else if (verb == QLatin1String("down") && option == QLatin1String("--keep-kill-switch") && !request.keepBlock) {
            request.keepBlock = true;
        } else {
            return std::nullopt;
        }
    }
    return request;
}

// The caller's WireGuard file, read and checked as the host checks it.
std::optional<TunnelSettings> readSettings(const QString &path, uid_t caller, QString *why)
{
    const auto bytes = readCallerFile(path, caller, why);
    if (!bytes)
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(*bytes);
    if (utf8.hasError()) {
        *why = QStringLiteral("%1 is not UTF-8 text").arg(path);
        return std::nullopt;
    }
    auto settings = readTunnelFile(text, QString(), why);
    if (!settings)
        *why = QStringLiteral("%1 refused: %2").arg(path, *why);
    return settings;
}

// Root's setconf file from the checked settings, then the setup in this process.
int bringUp(TunnelSettings settings, const Request &request, const LinuxBackendOptions &options, SetupStart start)
{
    QString why;
    const QString privateDir = options.runDir + QStringLiteral("/private");
    if (!prepareRootDirectory(options.runDir, &why) || !prepareRootDirectory(privateDir, &why, 0700))
        return say(kFailed, why);
    settings.configPath = privateDir + QStringLiteral("/wg.conf");
    if (!writeRootFile(settings.configPath, linuxSetconfFile(settings).toUtf8(), &why))
        return say(kFailed, why);
    return execScript(linuxSetupScript(options, settings, request.killSwitch, start));
}

// How long a prepared interface waits for its configuration: longer than any
// request to the backend takes, short enough that a caller that hangs does
// not keep it for long.
constexpr int kPreparedWaitMs = 2 * 60 * 1000;

// The request that follows "prepared": one word a line, ending with an empty
// line. Nothing at the end of input, after the wait, or when a line is too long.
std::optional<QStringList> readPreparedRequest()
{
    QByteArray buffer;
    QStringList words;
    const qint64 deadline = kPreparedWaitMs;
    qint64 waited = 0;
    while (waited < deadline) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&in, 1, 1000);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return std::nullopt;
        if (ready == 0) {
            waited += 1000;
            continue;
        }
        char chunk[512];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0)
            return std::nullopt;
        buffer.append(chunk, n);
        qsizetype end = 0;
        while ((end = buffer.indexOf('\n')) >= 0) {
            const QByteArray line = buffer.left(end);
            buffer.remove(0, end + 1);
            if (line.isEmpty())
                return words;
            words << QString::fromLocal8Bit(line);
        }
        if (buffer.size() > 4096 || words.size() > 40)
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char *argv[])
{
    ::umask(022);
    QStringList words;
    for (int i = 1; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);
    const std::optional<Request> request = parseRequest(words);
    if (!request)
        return say(kRefused, QStringLiteral("usage: seluvpn-tunnel-runner up FILE [FIREWALL...] | firewall [FIREWALL...]"
                                            " | down [--keep-kill-switch] | release-kill-switch | prepare | check FILE;"
                                            " FIREWALL: --kill-switch | --allow-local | --allow ADDRESS:PORT"));
    const QString &verb = request->verb;

    // Under pkexec the caller is the user pkexec names; otherwise whoever started the runner.
    const char *pkexecUid = std::getenv("PKEXEC_UID");
    uid_t caller = ::getuid();
    if (pkexecUid) {
        bool ok = false;
        const uint uid = QByteArray(pkexecUid).toUInt(&ok);
        if (!ok)
            return say(kRefused, QStringLiteral("PKEXEC_UID is not a user id"));
        caller = uid_t(uid);
    }

    std::optional<TunnelSettings> settings;
    if (!request->file.isEmpty()) {
        QString why;
        settings = readSettings(request->file, caller, &why);
        if (!settings)
            return say(kRefused, why);
        if (verb == QLatin1String("check")) {
            std::printf("ok\n");
            return 0;
        }
    }
    if (::geteuid() != 0)
        return say(kNotRoot, QStringLiteral("must run as root"));

    // Settings from the environment only when root itself started the runner.
    const bool trusted = !pkexecUid && ::getuid() == 0;
    const LinuxBackendOptions options = LinuxBackendOptions::forRunner(QProcessEnvironment::systemEnvironment(), trusted);

    if (verb == QLatin1String("down"))
        return execScript(linuxTeardownScript(options, request->keepBlock ? TeardownKind::keepBlock : TeardownKind::everything));
    if (verb == QLatin1String("release-kill-switch"))
        return execScript(linuxTeardownScript(options, TeardownKind::blockOnly));
    if (verb == QLatin1String("firewall"))
        return execScript(linuxFirewallScript(options, request->killSwitch));
    if (verb == QLatin1String("up"))
        return bringUp(*settings, *request, options, SetupStart::fresh);

    // prepare
    QString why;
    if (!prepareRootDirectory(options.runDir, &why) || !prepareRootDirectory(options.runDir + QStringLiteral("/private"), &why, 0700))
        return say(kFailed, why);
    if (const int status = runScriptAndWait(linuxPrepareScript(options)); status != 0)
        return status;
    std::printf("prepared\n");
    std::fflush(stdout);
    const std::optional<QStringList> next = readPreparedRequest();
    const std::optional<Request> up = next ? parseRequest(*next) : std::nullopt;
    if (!up || up->verb != QLatin1String("up")) {
        const int undone = runScriptAndWait(linuxUnprepareScript(options));
        if (next && !next->isEmpty() && next->value(0) != QLatin1String("cancel"))
            return say(kRefused, QStringLiteral("only \"up FILE\" or \"cancel\" may follow \"prepare\""));
        return undone;
    }
    settings = readSettings(up->file, caller, &why);
    if (!settings) {
        runScriptAndWait(linuxUnprepareScript(options));
        return say(kRefused, why);
    }
    return bringUp(*settings, *up, options, SetupStart::onPreparedInterface);
}
