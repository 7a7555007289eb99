#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace selu::host {

// Time limits of the processes the host starts. A privileged run includes the
// administrator prompt, which the user may leave open for a while; a tool
// (pgrep, netstat) answers at once or not at all.
inline constexpr int kPrivilegedRunTimeoutMs = 5 * 60 * 1000;
inline constexpr int kToolTimeoutMs = 5000;

// One run of a program: how it ended and what it wrote.
struct ScriptRun {
    int exitCode = -1;
    bool crashed = false;
    bool timedOut = false;
    QByteArray standardOutput;
    QByteArray standardError;
    [[nodiscard]] bool succeeded() const { return !crashed && !timedOut && exitCode == 0; }
};

// Runs `program` with `arguments` (and `environment` when it is not empty),
// standard input from the null device, and waits up to `timeoutMs` for it; a
// program still running then is killed (timedOut). Throws TunnelFailure (a
// system error) when it cannot be launched. Blocks: only for background threads.
ScriptRun runProgram(const QString &program, const QStringList &arguments, int timeoutMs,
                     const QProcessEnvironment &environment = {});

// Writes `script` to `scriptPath` (owner-only, replaced in one step), runs
// `program` with `arguments` as runProgram does, and removes the file again:
// the script may hold keys, so it exists only for the run. Throws
// TunnelFailure (a system error) when the file cannot be written or the
// program cannot be launched; the file is gone in every case.
ScriptRun runScriptFile(const QString &scriptPath, const QString &script, const QString &program,
                        const QStringList &arguments, int timeoutMs = kPrivilegedRunTimeoutMs);

// A program kept running between two steps, with pipes to its standard
// input, output and error: the runner that prepared an interface and waits
// for the request that continues on it. Every call blocks (background
// threads only); it may be used from one thread after another.
class HeldProcess final {
public:
    HeldProcess() = default;
    // Ends it as finish({}) would, when it still runs.
    ~HeldProcess();
    HeldProcess(const HeldProcess &) = delete;
    HeldProcess &operator=(const HeldProcess &) = delete;

    // Starts `program` (with `environment` when it is not empty) and waits up
    // to `timeoutMs` for the line `readyLine` on its standard output. True
    // when it came; otherwise the program has ended (killed after the wait)
    // and outcome() says how. Throws TunnelFailure (a system error) when it
    // cannot be launched.
    bool start(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
               const QByteArray &readyLine, int timeoutMs);
    // Writes `input`, closes its standard input and waits up to `timeoutMs`
    // for its end (killed after that): how it ended, with all it wrote.
    ScriptRun finish(const QByteArray &input, int timeoutMs);
    [[nodiscard]] bool isRunning() const { return m_pid > 0; }
    [[nodiscard]] const ScriptRun &outcome() const { return m_run; }

private:
    void collect(int timeoutMs, const QByteArray &readyLine, bool *ready);
    void closeInput();
    // Waits for its end (killed first when its time ran out) and notes how it ended.
    void reap();

    qint64 m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_err = -1;
    ScriptRun m_run;
};

// Standard error as text, or "Unknown error" when it is not valid UTF-8.
[[nodiscard]] QString decodeErrorOutput(const QByteArray &bytes);

// Runs `program` and tells whether it exited with status 0 within
// `timeoutMs`; false when it cannot be launched. Its output is discarded.
[[nodiscard]] bool runQuietly(const QString &program, const QStringList &arguments, int timeoutMs = kToolTimeoutMs);

} // namespace selu::host
