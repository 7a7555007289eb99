/*
 * Keeps one tone up to date from two sources, the reply to a single Read call and the portal's
 * change signal. Both are reduced to an optional number and meet in setColorScheme, which stores
 * the new tone and reports it. The desktop's name is read once, at construction, and takes part in
 * each decision.
 */
#include "panel_tone_watcher.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QtGlobal>

namespace selu {

namespace {
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

// The portal wraps the value once more than the signal does; unwrap until a number.
std::optional<uint> schemeFrom(QVariant value)
{
    // The signal's value takes one round and the Read reply, a variant in a variant, takes two.
    // The limit stops the loop on deeper nesting, and what remains then has to convert to a number
    // or gives nullopt.
    for (int depth = 0; depth < 3 && value.canConvert<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    return ok ? std::optional<uint>(scheme) : std::nullopt;
}
} // namespace

PanelToneWatcher::PanelToneWatcher(QObject *parent)
    : PanelToneWatcher(QDBusConnection::sessionBus(), parent)
{
}

// The first tone is computed from m_desktop, so that member must stay declared before m_tone.
PanelToneWatcher::PanelToneWatcher(const QDBusConnection &session, QObject *parent)
    : QObject(parent)
    , m_desktop(qEnvironmentVariable("XDG_CURRENT_DESKTOP"))
    , m_tone(panelTone(m_desktop, std::nullopt))
{
    QDBusConnection bus = session;
    if (!bus.isConnected())
        return;
    // Subscribed before the value is asked for, so a change made in between is not missed.
    bus.connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(onSettingChanged(QDBusMessage)));
    auto request = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface,
                                                  QStringLiteral("Read"));
    request << kAppearance << kColorScheme;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(request), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        // No portal, or one without the key: the desktop's name decides.
        if (!reply.isError())
            setColorScheme(schemeFrom(QVariant::fromValue(reply.value())));
    });
}

PanelToneWatcher::~PanelToneWatcher() = default;

void PanelToneWatcher::onSettingChanged(const QDBusMessage &change)
{
    // SettingChanged(namespace, key, value)
    const QVariantList args = change.arguments();
    if (args.size() == 3 && args.at(0).toString() == kAppearance && args.at(1).toString() == kColorScheme)
        setColorScheme(schemeFrom(args.at(2)));
}

void PanelToneWatcher::setColorScheme(std::optional<uint> scheme)
{
    // Without a readable scheme this falls back to the name alone. On GNOME the answer is Dark for
    // any scheme, so toneChanged is not emitted there.
    const PanelTone tone = panelTone(m_desktop, scheme);
    if (tone == m_tone)
        return;
    m_tone = tone;
    Q_EMIT toneChanged(tone);
}

} // namespace selu
