#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace selu {

class StateContainer;

// What the about screen shows and opens: the build's version and the
// privacy and terms pages, opened in the browser (one retry, failures silent).
class AboutController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_DISABLE_COPY_MOVE(AboutController)
    Q_PROPERTY(QString version READ version CONSTANT)
public:
    explicit AboutController(QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;
    void attach(StateContainer &container) { m_container = &container; }

    [[nodiscard]] static QString version();

    Q_INVOKABLE void openPrivacy();
    Q_INVOKABLE void openTerms();

private:
    void open(const QString &url);

    StateContainer *m_container = nullptr;
};

} // namespace selu
