#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace selu::host {

// One run of a privileged script through a runner program.
struct ScriptRun {
    int exitCode = -1;
    bool crashed = false;
    QByteArray standardOutput;
    QByteArray standardError;
    [[nodiscard]] bool succeeded() const { return !crashed && exitCode == 0; }
};

// Writes `script` to `scriptPath` (owner-only, replaced in one step), runs
// `program` with `arguments`, waits for it, and removes the file again: the
// script may hold keys, so it exists only for the run. Throws TunnelFailure
// (a system error) when the file cannot be written or the program cannot be
// launched; the file is gone in every case.
ScriptRun runScriptFile(const QString &scriptPath, const QString &script, const QString &program,
                        const QStringList &arguments);

// Standard error as text, or "Unknown error" when it is not valid UTF-8.
[[nodiscard]] QString decodeErrorOutput(const QByteArray &bytes);

// Runs `program` and tells whether it exited with status 0; false when it
// cannot be launched. Its output is discarded.
[[nodiscard]] bool runQuietly(const QString &program, const QStringList &arguments);

} // namespace selu::host
