#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace selu {

// A server's load as a label and a colour (the server card, the quick-connect chips).
struct ServerQuality final {
    QString label;
    QColor color;

    [[nodiscard]] static ServerQuality fromLoad(double loadPercent);
    friend bool operator==(const ServerQuality &, const ServerQuality &) = default;
};

// "HH:MM:SS" with total hours (not wrapped at 24), each part at least two digits.
[[nodiscard]] QString formatElapsed(qint64 elapsedMs);
// "45s left" under a minute, else whole minutes rounded up: "12 min left".
[[nodiscard]] QString formatRemaining(qint64 remainingMs);

// The texts and colours the home and statistics screens compute, for QML.
class HomeFormat : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_DISABLE_COPY_MOVE(HomeFormat)
public:
    static HomeFormat *create(QQmlEngine *, QJSEngine *);

    Q_INVOKABLE static QString remaining(qint64 remainingMs) { return formatRemaining(remainingMs); }
    Q_INVOKABLE static QString bps(double rate);
    Q_INVOKABLE static QString bytes(qint64 count);
    Q_INVOKABLE static QString qualityLabel(double loadPercent) { return ServerQuality::fromLoad(loadPercent).label; }
    Q_INVOKABLE static QColor qualityColor(double loadPercent) { return ServerQuality::fromLoad(loadPercent).color; }
    Q_INVOKABLE static QString countryName(const QString &code);
    Q_INVOKABLE static QString flag(const QString &code);
    // The badge's text and colour for a connection state name.
    Q_INVOKABLE static QString statusText(const QString &state);
    Q_INVOKABLE static QColor statusColor(const QString &state);
    // The second line of the server card: "KE-7  ·  203.0.113.5".
    Q_INVOKABLE static QString serverDetail(const QString &countryCode, qint64 id, const QString &publicIp,
                                            const QString &hostname);

private:
    HomeFormat() = default;
};

} // namespace selu
