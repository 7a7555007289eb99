#pragma once

#include "core/providers/container_bound.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace selu {

class StateContainer;

// What the about screen shows and opens: the build's version and the
// privacy and terms pages, opened in the browser (one retry, failures silent).
class AboutController : public selu::ContainerBound {
    Q_OBJECT
    QML_ELEMENT
    Q_DISABLE_COPY_MOVE(AboutController)
    Q_PROPERTY(QString version READ version CONSTANT)
public:
    explicit AboutController(QObject *parent = nullptr);

    [[nodiscard]] static QString version();

    Q_INVOKABLE void openPrivacy();
    Q_INVOKABLE void openTerms();

private:
    void open(const QString &url);
};

} // namespace selu
