#include "config_export.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace selu {

namespace {

QString reason(const QString &subject, int error)
{
    return subject + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

std::optional<QString> exportPathFromHome()
{
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        return std::nullopt;
    return home + QStringLiteral("/Desktop/seluvpn.conf");
}

std::optional<QString> writePrivateFile(const QString &path, const QByteArray &bytes)
{
    const QFileInfo target(path);
    const QString folder = target.absolutePath();
    // A hidden name in the same folder, so the final rename stays on one file system.
    QByteArray temp = QFile::encodeName(folder + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    // mkostemp creates the file with O_EXCL and mode 0600 (less under a strict umask).
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return reason(QDir::toNativeSeparators(folder), errno);
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temp.constData());
        return reason(QDir::toNativeSeparators(path), error);
    };
    // Exactly 0600, so the owner can read the file back whatever the umask took away.
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0)
        return fail(errno);
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0)
        return fail(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        return reason(QDir::toNativeSeparators(path), error);
    }
    if (::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        return reason(QDir::toNativeSeparators(path), error);
    }
    return std::nullopt;
}

} // namespace selu
