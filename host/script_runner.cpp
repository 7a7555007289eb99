#include "script_runner.h"

#include "private_files.h"
#include "tunnel_error.h"

#include <QFile>
#include <QProcess>
#include <QStringDecoder>

namespace selu::host {

ScriptRun runScriptFile(const QString &scriptPath, const QString &script, const QString &program,
                        const QStringList &arguments)
{
    // Owner-only: the setup script carries the keys, and root needs no bits.
    writeFileAtomically(scriptPath, script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!QFile::setPermissions(scriptPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        QFile::remove(scriptPath);
        throw TunnelFailure::system(QStringLiteral("Could not set the permissions of %1").arg(scriptPath));
    }

    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(-1)) {
        const QString description = process.errorString();
        QFile::remove(scriptPath);
        throw TunnelFailure::system(description);
    }
    process.waitForFinished(-1);
    QFile::remove(scriptPath);

    ScriptRun run;
    run.crashed = process.exitStatus() != QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.standardOutput = process.readAllStandardOutput();
    run.standardError = process.readAllStandardError();
    return run;
}

QString decodeErrorOutput(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return QStringLiteral("Unknown error");
    return text;
}

bool runQuietly(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(-1))
        return false;
    process.waitForFinished(-1);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace selu::host
