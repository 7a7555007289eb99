/*
 * Opens a link outside the app by trying the desktop services first and the system's opener
 * command second, stopping at the first success.
 */
#include "url_launcher.h"

#include <QDesktopServices>
#include <QLoggingCategory>
#include <QProcess>

Q_LOGGING_CATEGORY(lcUrl, "selu.url")

namespace selu {

std::unique_ptr<UrlLauncher> UrlLauncher::create(StateContainer &)
{
    return std::make_unique<UrlLauncher>();
}

bool UrlLauncher::openExternal(const QUrl &url)
{
    if (!url.isValid())
        return false;
    if (launch(url, Mode::ExternalApplication))
        return true;
    if (launch(url, Mode::PlatformDefault))
        return true;
    // Logged without the query, which can carry private values.
    qCDebug(lcUrl).noquote() << "UrlLauncher: could not open" << url.toString(QUrl::RemoveQuery);
    return false;
}

bool UrlLauncher::launch(const QUrl &url, Mode mode)
{
    if (mode == Mode::ExternalApplication)
        return QDesktopServices::openUrl(url);
#if defined(Q_OS_MACOS)
    return QProcess::startDetached(QStringLiteral("/usr/bin/open"), {url.toString(QUrl::FullyEncoded)});
#else
    // True means only that the opener started, not that it opened the link.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
#endif
}

} // namespace selu
