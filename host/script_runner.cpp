#include "script_runner.h"

#include "private_files.h"
#include "tunnel_error.h"

#include <QFile>
#include <QProcess>
#include <QStringDecoder>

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
