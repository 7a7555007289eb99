#include "script_runner.h"

#include "private_files.h"
#include "tunnel_error.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStringDecoder>

#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace selu::host {

namespace {

void finish(QProcess &process, int timeoutMs, ScriptRun &run)
{
    if (!process.waitForFinished(timeoutMs)) {
        run.timedOut = true;
        process.kill();
        process.waitForFinished(-1);
    }
    run.crashed = process.exitStatus() != QProcess::NormalExit;
    run.exitCode = process.exitCode();
}

} // namespace

ScriptRun runProgram(const QString &program, const QStringList &arguments, int timeoutMs,
                     const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!environment.isEmpty())
        process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(-1))
        throw TunnelFailure::system(process.errorString());
    ScriptRun run;
    finish(process, timeoutMs, run);
    run.standardOutput = process.readAllStandardOutput();
    run.standardError = process.readAllStandardError();
    return run;
}

ScriptRun runScriptFile(const QString &scriptPath, const QString &script, const QString &program,
                        const QStringList &arguments, int timeoutMs)
{
    // Owner-only: the setup script carries the keys, and root needs no bits.
    writeFileAtomically(scriptPath, script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!QFile::setPermissions(scriptPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        QFile::remove(scriptPath);
        throw TunnelFailure::system(QStringLiteral("Could not set the permissions of %1").arg(scriptPath));
    }
    try {
        ScriptRun run = runProgram(program, arguments, timeoutMs);
        QFile::remove(scriptPath);
        return run;
    } catch (...) {
        QFile::remove(scriptPath);
        throw;
    }
}

HeldProcess::~HeldProcess()
{
    if (isRunning())
        finish({}, kToolTimeoutMs);
}

bool HeldProcess::start(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                        const QByteArray &readyLine, int timeoutMs)
{
    // Everything the child needs is made before the fork: after it, only
    // calls that are safe in a child of a threaded process.
    std::vector<QByteArray> words{QFile::encodeName(program)};
    for (const QString &argument : arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> variables;
    for (const QString &variable : environment.toStringList())
        variables.push_back(variable.toLocal8Bit());
    std::vector<char *> envp;
    for (QByteArray &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            if (fd >= 0)
                ::close(fd);
        throw TunnelFailure::system(QStringLiteral("Cannot make pipes for %1").arg(program));
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        // Nothing else of this process reaches the program, which may run as root.
        const long max = ::sysconf(_SC_OPEN_MAX);
        for (int fd = 3; fd < (max > 0 && max < 65536 ? max : 65536); ++fd)
            ::close(fd);
        ::execve(argv[0], argv.data(), environment.isEmpty() ? environ : envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (pid < 0) {
        for (int fd : {in[1], out[0], err[0]})
            ::close(fd);
        throw TunnelFailure::system(QStringLiteral("Cannot start %1").arg(program));
    }
    m_pid = pid;
    m_in = in[1];
    m_out = out[0];
    m_err = err[0];
    m_run = ScriptRun{};
    bool ready = false;
    collect(timeoutMs, readyLine, &ready);
    if (ready)
        return true;
    closeInput();
    reap();
    return false;
}

ScriptRun HeldProcess::finish(const QByteArray &input, int timeoutMs)
{
    if (!isRunning())
        return m_run;
    qsizetype written = 0;
    while (m_in >= 0 && written < input.size()) {
        const ssize_t n = ::write(m_in, input.constData() + written, size_t(input.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    closeInput();
    collect(timeoutMs, {}, nullptr);
    reap();
    return m_run;
}

void HeldProcess::collect(int timeoutMs, const QByteArray &readyLine, bool *ready)
{
    // Reads both outputs until the ready line, both ends closed, or the time is up.
    QDeadlineTimer deadline(timeoutMs);
    while (m_out >= 0 || m_err >= 0) {
        pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
        const int wait = int(qMin<qint64>(deadline.remainingTime(), 1000));
        if (deadline.hasExpired()) {
            m_run.timedOut = true;
            return;
        }
        const int polled = ::poll(fds, 2, wait);
        if (polled < 0 && errno != EINTR)
            return;
        for (int i = 0; i < 2; ++i) {
            int &fd = i == 0 ? m_out : m_err;
            if (fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char chunk[4096];
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n > 0) {
                (i == 0 ? m_run.standardOutput : m_run.standardError).append(chunk, n);
            } else if (n == 0 || errno != EINTR) {
                ::close(fd);
                fd = -1;
            }
        }
        if (ready && m_run.standardOutput.split('\n').contains(readyLine)) {
            *ready = true;
            return;
        }
    }
}

void HeldProcess::closeInput()
{
    if (m_in >= 0)
        ::close(m_in);
    m_in = -1;
}

void HeldProcess::reap()
{
    if (m_pid <= 0)
        return;
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(pid_t(m_pid), &status, m_run.timedOut ? WNOHANG : 0)) < 0 && errno == EINTR) {
    }
    if (done == 0) {
        // Still running after its time: ended as runProgram ends one.
        ::kill(pid_t(m_pid), SIGKILL);
        while (::waitpid(pid_t(m_pid), &status, 0) < 0 && errno == EINTR) {
        }
    }
    for (int *fd : {&m_out, &m_err}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    m_run.crashed = !WIFEXITED(status) || m_run.timedOut;
    m_run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m_pid = -1;
}

QString decodeErrorOutput(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return QStringLiteral("Unknown error");
    return text;
}

bool runQuietly(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(-1))
        return false;
    ScriptRun run;
    finish(process, timeoutMs, run);
    return run.succeeded();
}

} // namespace selu::host
