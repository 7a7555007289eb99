#pragma once

#include "core/providers/container_bound.h"

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace selu {

class StateContainer;

// The onboarding's way out: remembers that this installation has seen it,
// then goes to the welcome screen (unless the onboarding is gone by then).
class OnboardingController : public selu::ContainerBound {
    Q_OBJECT
    QML_ELEMENT
    Q_DISABLE_COPY_MOVE(OnboardingController)
    Q_PROPERTY(bool finishing READ finishing NOTIFY finishingChanged)
public:
    explicit OnboardingController(QObject *parent = nullptr);

    [[nodiscard]] bool finishing() const noexcept { return m_finishing; }

    // "Skip" or "Get started"; a second press while finishing does nothing.
    Q_INVOKABLE void finish();
    QCoro::Task<void> finishAsync();

Q_SIGNALS:
    void finishingChanged();

private:
    bool m_finishing = false;
};

} // namespace selu
