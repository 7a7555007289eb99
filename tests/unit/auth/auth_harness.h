#pragma once

// The account screens' controllers on a container of real parts (the shell's
// harness: fixture backend, in-memory credential store, manual clock), with
// helpers to script the auth endpoints and to read what the screens asked for.

#include "../shell/shell_harness.h"

#include <core/router/router.h>
#include <features/auth/auth_screen_controller.h>

#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

namespace selu::test {

class AuthHarness : public ShellHarness {
public:
    AuthHarness() { get<Router>().go(QStringLiteral("/welcome")); }

    // Answers every method on "/api" + `path`.
    void answer(const QString &path, int status, const QByteArray &body, int delayMs = 0)
    {
        backend.script(QStringLiteral("*"), QStringLiteral("/api") + path, FixtureResponse::json(status, body, delayMs));
    }
    [[nodiscard]] int requestsTo(const QString &path) const
    {
        return static_cast<int>(backend.requestsTo(QStringLiteral("/api") + path).size());
    }
    [[nodiscard]] QJsonObject lastBodyTo(const QString &path) const
    {
        const auto all = backend.requestsTo(QStringLiteral("/api") + path);
        return all.isEmpty() ? QJsonObject() : all.constLast().json();
    }

    // A controller as its screen would have it: attached, with the route's parameters.
    template<typename VM>
    std::unique_ptr<VM> make(const QVariantMap &params = {})
    {
        auto vm = std::make_unique<VM>();
        vm->setParams(params);
        vm->attach(*container);
        return vm;
    }

    [[nodiscard]] QStringList paths() { return get<Router>().paths(); }
    [[nodiscard]] QVariantMap topParams() { return get<Router>().top().params; }
    [[nodiscard]] std::optional<QString> storedToken() { return await(secrets->read(QStringLiteral("api_token"))); }
};

// The snack bar messages a controller asked for.
class Snacks {
public:
    explicit Snacks(AuthScreenController &vm)
        : m_spy(&vm, &AuthScreenController::snackRequested)
    {
    }
    [[nodiscard]] int count() const { return static_cast<int>(m_spy.count()); }
    [[nodiscard]] QString last() const { return m_spy.isEmpty() ? QString() : m_spy.constLast().at(0).toString(); }
    [[nodiscard]] int lastDuration() const { return m_spy.isEmpty() ? -1 : m_spy.constLast().at(1).toInt(); }

private:
    QSignalSpy m_spy;
};

// Whether a screen shows the expected failure message. An expected text
// ending in ": " stands for that prefix followed by the failure's own,
// non-empty text.
[[nodiscard]] inline bool showsFailure(const QString &shown, const QString &expected)
{
    if (expected.endsWith(QStringLiteral(": ")))
        return shown.startsWith(expected) && shown.size() > expected.size();
    return shown == expected;
}

// A screen's button: what pressing it calls, what says its request is in
// flight, and the endpoint it asks. The controller is kept alive here.
struct Button {
    std::unique_ptr<AuthScreenController> vm;
    std::function<void()> press;
    std::function<bool()> busy;
    QString path;
};

// A code screen's "Verify" with a full code, or its resend link once the
// wait is over; `path` answers `status` after 300 ms.
template<typename CodeScreen>
Button codeScreenButton(AuthHarness &h, bool verify, const QString &path, int status, const QVariantMap &params)
{
    Button button;
    button.path = path;
    h.answer(path, status, QByteArray(), 300);
    auto vm = h.make<CodeScreen>(params);
    if (verify) {
        vm->setCode(QStringLiteral("1234"));
        button.press = [p = vm.get()] { p->verify(); };
        button.busy = [p = vm.get()] { return p->verifying(); };
    } else {
        h.clock->advance((CodeScreen::kResendWaitSeconds + 1) * 1000);
        button.press = [p = vm.get()] { p->resend(); };
        button.busy = [p = vm.get()] { return p->resending(); };
    }
    button.vm = std::move(vm);
    return button;
}

// A code screen's "Verify" that `path` refuses with `status` and `answer`:
// one snack bar with `message` (see showsFailure), and no move.
template<typename CodeScreen>
void checkVerifyFailure(const QString &path, int status, const QByteArray &answer, const QString &message,
                        const QVariantMap &params)
{
    AuthHarness h;
    h.answer(path, status, answer);
    auto vm = h.make<CodeScreen>(params);
    Snacks snacks(*vm);
    vm->setCode(QStringLiteral("1234"));
    vm->verify();
    QTRY_VERIFY(!vm->verifying());
    QCOMPARE(snacks.count(), 1);
    QVERIFY2(showsFailure(snacks.last(), message), qPrintable(snacks.last()));
    QCOMPARE(h.paths(), QStringList{"/welcome"});
}

// Pressing again while the first request runs sends nothing more.
inline void checkPressesInFlightAreIgnored(AuthHarness &h, const Button &button)
{
    button.press();
    QVERIFY(button.busy());
    QTRY_COMPARE(h.requestsTo(button.path), 1);
    button.press();
    button.press();
    QTRY_VERIFY(!button.busy());
    QTest::qWait(50);
    QCOMPARE(h.requestsTo(button.path), 1);
}

} // namespace selu::test
