#include "private_files.h"

#include "tunnel_error.h"

#include <QDir>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace selu::host {

namespace {

bool isPrivateDirectory(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

QString systemError(const QString &what, const QString &path, int err)
{
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(err)));
}

} // namespace

QString privateDirectoryPath(const QString &base)
{
    const QString cleaned = QDir::cleanPath(base);
    if (isPrivateDirectory(cleaned))
        return cleaned;
    return cleaned + QStringLiteral("/seluvpn-%1").arg(::geteuid());
}

QString ensurePrivateDirectory(const QString &base)
{
    const QString dir = privateDirectoryPath(base);
    const QByteArray native = QFile::encodeName(dir);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw TunnelFailure::system(systemError(QStringLiteral("Could not create"), dir, errno));
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        throw TunnelFailure::system(systemError(QStringLiteral("Could not inspect"), dir, errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        throw TunnelFailure::system(QStringLiteral("%1 is not a private directory of this user").arg(dir));
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        throw TunnelFailure::system(systemError(QStringLiteral("Could not restrict"), dir, errno));
    return dir;
}

void writeFileAtomically(const QString &path, const QString &text, QFileDevice::Permissions permissions)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw TunnelFailure::system(file.errorString());
    // A new file would otherwise start with the umask's permissions.
    if (!file.setPermissions(permissions)) {
        file.cancelWriting();
        throw TunnelFailure::system(file.errorString());
    }
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw TunnelFailure::system(file.errorString());
}

} // namespace selu::host
