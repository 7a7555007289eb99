#pragma once

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace selu {

class Clock;
class StateContainer;
class UrlLauncher;

// A house ad's card: plain texts, an https link and an already decoded image.
struct AdCreative final {
    QString id;
    QString headline;
    QString body;
    QString callToAction;
    QUrl link;
    QImage image; // null when the card has none
};

// Where ads appear: the window's full-size overlay and the consent question
// (both drawn by QML), fed from here. An ad is shown only while the window is
// on screen (`presentable`, which the window keeps up to date), never raises
// the window, and may be closed once its close delay has passed on the app's
// clock. Its link opens only as an https page in the browser.
class AdSurface final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Lives in the state container")
    Q_DISABLE_COPY_MOVE(AdSurface)
    Q_PROPERTY(bool presentable READ presentable WRITE setPresentable NOTIFY presentableChanged)
    Q_PROPERTY(bool showing READ showing NOTIFY adChanged)
    Q_PROPERTY(QString headline READ headline NOTIFY adChanged)
    Q_PROPERTY(QString body READ body NOTIFY adChanged)
    Q_PROPERTY(QString callToAction READ callToAction NOTIFY adChanged)
    // The link's host, shown under the button so the user knows where it leads.
    Q_PROPERTY(QString linkHost READ linkHost NOTIFY adChanged)
    Q_PROPERTY(QImage image READ image NOTIFY adChanged)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY adChanged)
    Q_PROPERTY(bool closable READ closable NOTIFY closeChanged)
    Q_PROPERTY(int closeSecondsLeft READ closeSecondsLeft NOTIFY closeChanged)
    Q_PROPERTY(bool consentPending READ consentPending NOTIFY consentChanged)
    Q_PROPERTY(QString consentPolicyVersion READ consentPolicyVersion NOTIFY consentChanged)

public:
    static constexpr qint64 kCloseDelayMs = 5000;

    AdSurface(Clock &clock, UrlLauncher &urls, QObject *parent = nullptr);
    ~AdSurface() override;
    static std::unique_ptr<AdSurface> create(StateContainer &container);

    [[nodiscard]] bool presentable() const noexcept { return m_presentable; }
    void setPresentable(bool presentable);
    [[nodiscard]] bool showing() const noexcept { return m_showingId != 0; }
    [[nodiscard]] QString headline() const { return m_creative.headline; }
    [[nodiscard]] QString body() const { return m_creative.body; }
    [[nodiscard]] QString callToAction() const { return m_creative.callToAction; }
    [[nodiscard]] QString linkHost() const { return m_creative.link.host(); }
    [[nodiscard]] QImage image() const { return m_creative.image; }
    [[nodiscard]] bool hasImage() const { return !m_creative.image.isNull(); }
    [[nodiscard]] bool closable() const noexcept { return m_closable; }
    [[nodiscard]] int closeSecondsLeft() const noexcept { return m_secondsLeft; }
    [[nodiscard]] bool consentPending() const noexcept { return m_consentPending; }
    [[nodiscard]] const QString &consentPolicyVersion() const noexcept { return m_policyVersion; }

    // Puts the card on screen; `closed` runs once when the user closes it.
    // Returns 0 (and shows nothing) when the window is not on screen or another
    // ad is up; else an id for withdraw().
    quint64 present(const AdCreative &creative, std::function<void()> closed);
    // Takes that ad off screen without calling its `closed` (it was disposed).
    void withdraw(quint64 id);

    // Asks the user whether ads may be shown under these terms; true for yes.
    QCoro::Task<bool> askConsent(QString policyVersion);

    // The overlay's close button and Esc; nothing until the delay has passed.
    Q_INVOKABLE void close();
    // The call to action: opens the card's https link in the browser.
    Q_INVOKABLE bool openLink();
    Q_INVOKABLE void answerConsent(bool granted);

Q_SIGNALS:
    void presentableChanged();
    void adChanged();
    void closeChanged();
    void consentChanged();
    void consentAnswered(bool granted);

private:
    void tick();
    void clear();

    Clock &m_clock;
    UrlLauncher &m_urls;
    bool m_presentable = false;
    quint64 m_nextId = 1;
    quint64 m_showingId = 0;
    AdCreative m_creative;
    std::function<void()> m_closed;
    bool m_closable = false;
    int m_secondsLeft = 0;
    quint64 m_timer = 0;
    bool m_consentPending = false;
    QString m_policyVersion;
};

} // namespace selu
