#pragma once

// The account screens' view models on a container of real parts (the shell's
// harness: fixture backend, in-memory credential store, manual clock), with
// helpers to script the auth endpoints and to read what the screens asked for.

#include "../shell/shell_harness.h"

#include <core/router/router.h>
#include <features/auth/auth_screen_model.h>

#include <QSignalSpy>
#include <QTest>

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

    // A view model as its screen would have it: attached, with the route's parameters.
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

// The snack bar messages a view model asked for.
class Snacks {
public:
    explicit Snacks(AuthScreenModel &vm)
        : m_spy(&vm, &AuthScreenModel::snackRequested)
    {
    }
    [[nodiscard]] int count() const { return static_cast<int>(m_spy.count()); }
    [[nodiscard]] QString last() const { return m_spy.isEmpty() ? QString() : m_spy.constLast().at(0).toString(); }
    [[nodiscard]] int lastDuration() const { return m_spy.isEmpty() ? -1 : m_spy.constLast().at(1).toInt(); }

private:
    QSignalSpy m_spy;
};

} // namespace selu::test
