#pragma once

#include "panel_tone.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>

namespace selu {

// Follows the desktop's panel tone: asks the settings portal once (without
// waiting for it) and then listens for its changes. Without a session bus
// or a portal the tone stays what the desktop's name says.
class PanelToneWatcher final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PanelToneWatcher)
public:
    explicit PanelToneWatcher(QObject *parent = nullptr);
    // The same on another bus connection (tests bring their own).
    PanelToneWatcher(const QDBusConnection &bus, QObject *parent);
    ~PanelToneWatcher() override;

    [[nodiscard]] PanelTone tone() const { return m_tone; }

Q_SIGNALS:
    void toneChanged(selu::PanelTone tone);

private Q_SLOTS:
    void onSettingChanged(const QDBusMessage &change);

private:
    void setColorScheme(std::optional<uint> scheme);

    QString m_desktop;
    PanelTone m_tone = PanelTone::Light;
};

} // namespace selu
