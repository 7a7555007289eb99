#include "router.h"

#include <QFile>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRouter, "selu.router")

namespace selu {

namespace {

const QString kSplash = QStringLiteral("/splash");
const QString kQmlRoot = QStringLiteral("/qt/qml/Selu/");

RouteParam text(const char *key, std::optional<QString> fallback = std::nullopt)
{
    return RouteParam{QString::fromLatin1(key), std::move(fallback)};
}

} // namespace

const QList<RouteDefinition> &Router::routes()
{
    static const QList<RouteDefinition> table{
        {QStringLiteral("/splash"), QStringLiteral("SplashScreen"), {}},
        {QStringLiteral("/onboarding"), QStringLiteral("OnboardingScreen"), {}},
        {QStringLiteral("/"), QStringLiteral("HomeScreen"), {}},
        {QStringLiteral("/welcome"), QStringLiteral("WelcomeScreen"), {}},
        {QStringLiteral("/login"), QStringLiteral("LoginScreen"), {}},
        {QStringLiteral("/token-access"), QStringLiteral("TokenAccessScreen"), {text("token")}},
        {QStringLiteral("/otp-verification"), QStringLiteral("OtpVerificationScreen"),
         {text("email"), text("phone"), text("channel", QStringLiteral("email")), text("name")}},
        {QStringLiteral("/verification-success"), QStringLiteral("VerificationSuccessScreen"),
         {text("accessToken"), text("name"), text("email")}},
        {QStringLiteral("/activation-success"), QStringLiteral("VerificationSuccessScreen"),
         {text("accessToken"), text("name"), text("email")}},
        {QStringLiteral("/account-recovery"), QStringLiteral("AccountRecoveryScreen"), {}},
        {QStringLiteral("/recovery-otp"), QStringLiteral("RecoveryOtpScreen"),
         {text("email"), text("phone"), text("channel", QStringLiteral("email"))}},
        {QStringLiteral("/recovery-success"), QStringLiteral("RecoverySuccessScreen"),
         {text("accessToken"), text("name"), text("email"), text("phone")}},
        {QStringLiteral("/activation"), QStringLiteral("ActivationScreen"), {}},
        {QStringLiteral("/servers"), QStringLiteral("ServersScreen"), {}},
        {QStringLiteral("/devices"), QStringLiteral("DevicesScreen"), {}},
        {QStringLiteral("/settings"), QStringLiteral("SettingsScreen"), {}},
        {QStringLiteral("/profile"), QStringLiteral("ProfileScreen"), {}},
        {QStringLiteral("/purchase"), QStringLiteral("PurchaseScreen"), {}},
        {QStringLiteral("/chat"), QStringLiteral("ChatScreen"), {}},
        {QStringLiteral("/stats"), QStringLiteral("StatsScreen"), {}},
        {QStringLiteral("/about"), QStringLiteral("AboutScreen"), {}},
    };
    return table;
}

Router::Router(QObject *parent)
    : QObject(parent)
{
}

std::unique_ptr<Router> Router::create(StateContainer &)
{
    return std::make_unique<Router>();
}

const RouteDefinition *Router::find(const QString &path)
{
    for (const RouteDefinition &route : routes()) {
        if (route.path == path)
            return &route;
    }
    return nullptr;
}

QString Router::initialLocation(const QString &requested)
{
    if (requested.isEmpty() || requested == QLatin1String("/"))
        return kSplash;
    return requested;
}

bool Router::screenExists(const QString &screen)
{
    return !screen.isEmpty() && QFile::exists(QLatin1Char(':') + kQmlRoot + screen + QLatin1String(".qml"));
}

QUrl Router::componentUrlFor(const QString &screen)
{
    if (screenExists(screen))
        return QUrl(QLatin1String("qrc:") + kQmlRoot + screen + QLatin1String(".qml"));
    return QUrl(QLatin1String("qrc:") + kQmlRoot + QLatin1String("PlaceholderScreen.qml"));
}

RoutePage Router::resolve(const QString &path, const QVariantMap &extra)
{
    RoutePage page;
    page.path = path;
    const RouteDefinition *route = find(path);
    if (!route) {
        page.error = QStringLiteral("No page at %1").arg(path);
        page.componentUrl = QUrl(QLatin1String("qrc:") + kQmlRoot + QLatin1String("RouteErrorScreen.qml"));
        return page;
    }
    page.screen = route->screen;
    for (const RouteParam &param : route->params) {
        const QVariant value = extra.value(param.key);
        // A key that is missing or null is simply not given.
        if (!value.isValid() || value.isNull()) {
            if (param.fallback)
                page.params.insert(param.key, *param.fallback);
            continue;
        }
        if (value.typeId() != QMetaType::QString) {
            page.error = QStringLiteral("%1: \"%2\" must be a text, not %3")
                             .arg(path, param.key, QString::fromLatin1(value.typeName()));
            break;
        }
        page.params.insert(param.key, value.toString());
    }
    page.componentUrl = page.error.isEmpty()
        ? componentUrlFor(route->screen)
        : QUrl(QLatin1String("qrc:") + kQmlRoot + QLatin1String("RouteErrorScreen.qml"));
    return page;
}

RoutePage Router::make(const QString &path, const QVariantMap &extra)
{
    RoutePage page = resolve(path, extra);
    page.key = m_nextKey++;
    if (!page.error.isEmpty())
        qCWarning(lcRouter).noquote() << "Router:" << page.error;
    return page;
}

void Router::go(const QString &path, const QVariantMap &extra)
{
    RoutePage page = make(path, extra);
    m_stack = {page};
    Q_EMIT stackChanged();
    Q_EMIT navigated(Move::Go, page);
}

void Router::push(const QString &path, const QVariantMap &extra)
{
    RoutePage page = make(path, extra);
    m_stack.append(page);
    Q_EMIT stackChanged();
    Q_EMIT navigated(Move::Push, page);
}

void Router::pop()
{
    if (m_stack.size() <= 1)
        return;
    m_stack.removeLast();
    Q_EMIT stackChanged();
    Q_EMIT navigated(Move::Pop, m_stack.constLast());
}

void Router::replace(const QString &path, const QVariantMap &extra)
{
    RoutePage page = make(path, extra);
    if (!m_stack.isEmpty())
        m_stack.removeLast();
    m_stack.append(page);
    Q_EMIT stackChanged();
    Q_EMIT navigated(Move::Replace, page);
}

void Router::back()
{
    if (canPop())
        pop();
    else if (backGoesHome())
        go(QStringLiteral("/"));
}

bool Router::isStartPath(const QString &path)
{
    return path == QLatin1String("/") || path == QLatin1String("/splash") || path == QLatin1String("/onboarding");
}

bool Router::backGoesHome() const
{
    return m_stack.size() == 1 && !isStartPath(m_stack.constLast().path);
}

QString Router::currentPath() const
{
    return m_stack.isEmpty() ? QString() : m_stack.constLast().path;
}

RoutePage Router::top() const
{
    return m_stack.isEmpty() ? RoutePage{} : m_stack.constLast();
}

RoutePage Router::pageAt(int index) const
{
    return index >= 0 && index < m_stack.size() ? m_stack.at(index) : RoutePage{};
}

QStringList Router::paths() const
{
    QStringList out;
    for (const RoutePage &page : m_stack)
        out << page.path;
    return out;
}

} // namespace selu
