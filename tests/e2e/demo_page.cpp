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
    parser.process(app);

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
    QObject::connect(&server, &QTcpServer::newConnection, [&server] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                // One request per connection is all a browser or curl needs here.
                const QByteArray seen = socket->property("seen").toByteArray() + socket->readAll();
                socket->setProperty("seen", seen);
                if (!seen.contains("\r\n\r\n"))
                    return;
                const QByteArray body =
                    "<!doctype html><html><head><title>Selu VPN demo</title></head><body>"
                    "<h1>You came through the Selu VPN tunnel.</h1><p>Your tunnel address: "
                    + socket->peerAddress().toString().toUtf8() + "</p></body></html>\n";
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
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
