// selu-demo-page: the small web page on the demo endpoint's tunnel address.
// Whoever can read it came through the tunnel; it says so and names the
// tunnel address the visitor came from.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption listen(QStringLiteral("listen"), QStringLiteral("Address and port, e.g. 10.66.0.1:80."),
                              QStringLiteral("addr:port"));
    parser.addOption(listen);
    QCommandLineOption tunnel(QStringLiteral("tunnel-network"),
                              QStringLiteral("Only visitors from this network (the tunnel's) are greeted."),
                              QStringLiteral("cidr"));
    parser.addOption(tunnel);
    parser.process(app);
    const auto network = QHostAddress::parseSubnet(parser.value(tunnel));
    if (network.first.isNull()) {
        std::fprintf(stderr, "selu-demo-page: --tunnel-network needs ADDR/BITS\n");
        return 2;
    }

    const QString where = parser.value(listen);
    const qsizetype colon = where.lastIndexOf(QLatin1Char(':'));
    QHostAddress address(where.left(colon));
    bool portOk = false;
    const quint16 port = where.mid(colon + 1).toUShort(&portOk);
    if (colon <= 0 || address.isNull() || !portOk) {
        std::fprintf(stderr, "selu-demo-page: --listen needs ADDR:PORT\n");
        return 2;
    }

    QTcpServer server;
    if (!server.listen(address, port)) {
        std::fprintf(stderr, "selu-demo-page: cannot listen on %s: %s\n", qPrintable(where),
                     qPrintable(server.errorString()));
        return 1;
    }
    QObject::connect(&server, &QTcpServer::newConnection, [&server, network] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, network] {
                // One request per connection is all a browser or curl needs here.
                const QByteArray seen = socket->property("seen").toByteArray() + socket->readAll();
                socket->setProperty("seen", seen);
                if (!seen.contains("\r\n\r\n"))
                    return;
                // The endpoint's own addresses answer on every interface, so the
                // visitor's source address is what tells whether it used the tunnel.
                const QHostAddress peer = socket->peerAddress();
                const bool viaTunnel = peer.isInSubnet(network);
                const QByteArray body =
                    QByteArray("<!doctype html><html><head><title>Selu VPN demo</title></head><body>")
                    + (viaTunnel ? "<h1>You came through the Selu VPN tunnel.</h1><p>Your tunnel address: "
                                 : "<h1>You did not come through the tunnel.</h1><p>Your address: ")
                    + peer.toString().toUtf8() + "</p></body></html>\n";
                socket->write(QByteArray(viaTunnel ? "HTTP/1.1 200 OK" : "HTTP/1.1 403 Forbidden")
                              + QByteArray("\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ")
                              + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    std::printf("selu-demo-page: serving on %s\n", qPrintable(where));
    std::fflush(stdout);
    return app.exec();
}
