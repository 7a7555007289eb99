/*
 * Turns method calls from the application into TunnelManager calls, and the manager's callbacks
 * into replies. TunnelHost owns the channel and passes each call to its TunnelChannelHandler,
 * which picks a branch by method name, reads the arguments and gives the manager a lambda holding
 * its own copy of the result. The reply is sent when that lambda runs, which may be after handle
 * has returned. The handler keeps no tunnel state; both classes refer to one manager, which must
 * outlive them.
 */
#include "tunnel_channel.h"

#include "host_log.h"
#include "tunnel_manager.h"

#include <runtime/message_link.h>

namespace selu::host {

using runtime::MethodCall;
using runtime::MethodResult;

TunnelChannelHandler::TunnelChannelHandler(TunnelManager &manager)
    : m_manager(manager)
{
}

void TunnelChannelHandler::handle(const MethodCall &call, const MethodResult &result)
{
    if (call.method == QLatin1String("startTunnel")) {
        const QVariant config = call.arguments.typeId() == QMetaType::QVariantMap
            ? call.arguments.toMap().value(QStringLiteral("config"))
            : QVariant();
        // A missing key and an argument that is not a map both leave config invalid and end here,
        // before the manager is called. Only the type is checked, so an empty string passes.
        if (config.typeId() != QMetaType::QString) {
            result.error(QStringLiteral("INVALID_ARGS"), QStringLiteral("Config is required"), QVariant());
            return;
        }
        handleStartTunnel(config.toString(), firewallSettings(call.arguments.toMap()), result);
    } else if (call.method == QLatin1String("stopTunnel")) {
        // An absent key gives an invalid QVariant, whose toBool is false, so the block is kept
        // only on request.
        const bool keepBlock = call.arguments.typeId() == QMetaType::QVariantMap
            && call.arguments.toMap().value(QStringLiteral("keepKillSwitch")).toBool();
        handleStopTunnel(keepBlock, result);
    } else if (call.method == QLatin1String("prepareTunnel")) {
        m_manager.prepareTunnel([result](const std::optional<TunnelFailure> &failure) {
            if (failure)
                result.error(QStringLiteral("TUNNEL_ERROR"), failure->description(), QVariant());
            else
                result.success(true);
        });
    } else if (call.method == QLatin1String("cancelPreparedTunnel")) {
        // The failure is not passed on: true tells the caller that the manager has called back,
        // not how it went.
        m_manager.cancelPreparedTunnel([result](const std::optional<TunnelFailure> &) { result.success(true); });
    } else if (call.method == QLatin1String("setFirewall")) {
        // Anything but a map becomes an empty map, which firewallSettings reads as kill switch
        // off, no local network and no allowed services.
        const QVariantMap arguments = call.arguments.typeId() == QMetaType::QVariantMap ? call.arguments.toMap() : QVariantMap();
        m_manager.updateFirewall(firewallSettings(arguments),
                                 [result](const std::optional<TunnelFailure> &) { result.success(true); });
    } else if (call.method == QLatin1String("releaseKillSwitch")) {
        m_manager.releaseKillSwitch([result](const std::optional<TunnelFailure> &) { result.success(true); });
    } else if (call.method == QLatin1String("getKillSwitchBlocking")) {
        m_manager.isBlocking([result](bool blocking) { result.success(blocking); });
    } else if (call.method == QLatin1String("getStatus")) {
        // Answered once the back end has looked, off the main thread.
        m_manager.getStatus([result](bool up) { result.success(up); });
    } else if (call.method == QLatin1String("getStats")) {
        m_manager.currentTransfer([result](const std::optional<TransferReading> &transfer) {
            // Two things can be absent, the whole reading or just its handshake. A reading of rx
            // 10 and tx 20 without a handshake gives 10, 20 and -1.
            const qint64 handshake = transfer && transfer->lastHandshake ? *transfer->lastHandshake : qint64(-1);
            result.success(QVariantMap{{QStringLiteral("rx_bytes"), transfer ? transfer->rx : qint64(-1)},
                                       {QStringLiteral("tx_bytes"), transfer ? transfer->tx : qint64(-1)},
                                       {QStringLiteral("last_handshake"), handshake}});
        });
    } else {
        result.notImplemented();
    }
}

KillSwitchSettings TunnelChannelHandler::firewallSettings(const QVariantMap &arguments)
{
    KillSwitchSettings killSwitch;
    killSwitch.enabled = arguments.value(QStringLiteral("killSwitch")).toBool();
    killSwitch.allowLocalNetwork = arguments.value(QStringLiteral("allowLocalNetwork")).toBool();
    const QVariant allow = arguments.value(QStringLiteral("killSwitchAllow"));
    // A value of another type leaves the list empty, and entries that are not strings are dropped
    // without an error. The text of an entry is not checked here.
    if (allow.typeId() == QMetaType::QVariantList || allow.typeId() == QMetaType::QStringList) {
        for (const QVariant &entry : allow.toList()) {
            if (entry.typeId() == QMetaType::QString)
                killSwitch.allowedServices << entry.toString();
        }
    }
    return killSwitch;
}

// Any failure the manager reports becomes TUNNEL_ERROR with its description; INVALID_ARGS is kept
// for arguments of the wrong type.
void TunnelChannelHandler::handleStartTunnel(const QString &config, const KillSwitchSettings &killSwitch,
                                             const MethodResult &result)
{
    m_manager.startTunnel(config, killSwitch, [result](const std::optional<TunnelFailure> &failure) {
        if (failure)
            result.error(QStringLiteral("TUNNEL_ERROR"), failure->description(), QVariant());
        else
            result.success(true);
    });
}

void TunnelChannelHandler::handleStopTunnel(bool keepBlock, const MethodResult &result)
{
    // The manager answers at once when there is nothing to take down.
    m_manager.stopTunnel(keepBlock, [result](const std::optional<TunnelFailure> &failure) {
        if (failure)
            result.error(QStringLiteral("TUNNEL_ERROR"), failure->description(), QVariant());
        else
            result.success(true);
    });
}

TunnelHost::TunnelHost(TunnelManager &manager)
    : m_manager(manager)
    , m_handler(manager)
{
}

void TunnelHost::setupTunnelChannel(runtime::MessageLink &link)
{
    // Assignment alone would build the new channel before destroying the old one, so for a moment
    // two would exist under the same name.
    m_channel.reset();
    m_channel = std::make_unique<runtime::MethodChannel>(QString::fromLatin1(kTunnelChannelName), &link);
    // The lambda holds this, so the host must stay where it is while the channel lives. m_channel
    // is declared after m_handler and is therefore destroyed first.
    m_channel->setMethodCallHandler(
        [this](const MethodCall &call, const MethodResult &result) { m_handler.handle(call, result); });
}

void TunnelHost::applicationWillTerminate()
{
    m_manager.shutdown();
}

} // namespace selu::host
