#include "autostart_entry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace selu {

namespace {

// A program path as one argument of the Exec key: quoted when it holds
// anything but plain characters, with ", `, $ and \ escaped inside.
QString execArgument(const QString &program)
{
    static const QString plain = QStringLiteral(
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+");
    bool quote = program.isEmpty();
    for (const QChar c : program)
        quote = quote || !plain.contains(c);
    if (!quote)
        return program;
    QString escaped;
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    // The desktop file's own string escaping doubles every backslash once more.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace

AutostartEntry::AutostartEntry(QString path, QString program)
    : m_path(std::move(path))
    , m_program(std::move(program))
{
}

std::unique_ptr<AutostartEntry> AutostartEntry::create(StateContainer &)
{
    return std::make_unique<AutostartEntry>(defaultPath(), QCoreApplication::applicationFilePath());
}

QString AutostartEntry::defaultPath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/") + QLatin1String(kFileName);
}

QByteArray AutostartEntry::entryText(const QString &program)
{
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=Selu VPN\n");
    text += QStringLiteral("Comment=Start Selu VPN in the tray at login\n");
    text += QStringLiteral("Exec=env %1=1 %2\n").arg(QLatin1String(kHiddenVariable), execArgument(program));
    text += QStringLiteral("Icon=com.seluvpn.vpn\n");
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

bool AutostartEntry::isEnabled() const
{
    const QFileInfo info(m_path);
    return info.isFile() && !info.isSymLink();
}

bool AutostartEntry::setEnabled(bool enabled, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!enabled) {
        const QFileInfo info(m_path);
        if (!info.exists() && !info.isSymLink())
            return true;
        QFile file(m_path);
        return file.remove() ? true : fail(file.errorString());
    }
    const QString dir = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(dir))
        return fail(QStringLiteral("cannot create %1").arg(dir));
    // A link in the entry's place is replaced, never written through.
    if (QFileInfo(m_path).isSymLink())
        QFile::remove(m_path);
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    const QByteArray text = entryText(m_program);
    if (file.write(text) != text.size() || !file.commit())
        return fail(file.errorString());
    return true;
}

} // namespace selu
