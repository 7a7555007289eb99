// A small stand-in for the world outside the tunnel, run inside a test's
// network namespace: a DNS server on UDP port 53 that answers every A query
// with the address given on the command line (and every other query with no
// record), and a web server on TCP ports 80 and 8080 that answers "ok".
//   selu-netns-responder ANSWER_IPV4
#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <cstdio>

namespace {

QByteArray dnsAnswer(const QByteArray &query, quint32 answer)
{
    if (query.size() < 17)
        return {};
    // The question: labels up to the empty one, then type and class.
    qsizetype end = 12;
    while (end < query.size() && quint8(query[end]) != 0)
        end += quint8(query[end]) + 1;
    end += 5;
    if (end > query.size())
        return {};
    const quint16 type = quint16(quint8(query[end - 4]) << 8 | quint8(query[end - 3]));
    QByteArray reply = query.left(end);
    reply[2] = char(0x81);
    reply[3] = char(0x80);
    reply[4] = 0;
    reply[5] = 1;
    reply[6] = 0;
    reply[7] = type == 1 ? 1 : 0;
    for (int i = 8; i < 12; ++i)
        reply[i] = 0;
    if (type == 1) {
        const char record[] = {char(0xc0), 0x0c, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
        reply.append(record, sizeof record);
        for (int shift = 24; shift >= 0; shift -= 8)
            reply.append(char((answer >> shift) & 0xff));
    }
    return reply;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QHostAddress answer(app.arguments().value(1));
    if (answer.protocol() != QAbstractSocket::IPv4Protocol) {
        std::fprintf(stderr, "usage: selu-netns-responder ANSWER_IPV4\n");
        return 2;
    }
    QUdpSocket dns;
    if (!dns.bind(QHostAddress::Any, 53)) {
        std::fprintf(stderr, "cannot listen on port 53\n");
        return 1;
    }
    QObject::connect(&dns, &QUdpSocket::readyRead, [&] {
        while (dns.hasPendingDatagrams()) {
            QHostAddress from;
            quint16 port = 0;
            QByteArray query(int(dns.pendingDatagramSize()), 0);
            dns.readDatagram(query.data(), query.size(), &from, &port);
            const QByteArray reply = dnsAnswer(query, answer.toIPv4Address());
            if (!reply.isEmpty())
                dns.writeDatagram(reply, from, port);
        }
    });
    QTcpServer web80;
    QTcpServer web8080;
    for (QTcpServer *web : {&web80, &web8080}) {
        if (!web->listen(QHostAddress::Any, web == &web80 ? 80 : 8080)) {
            std::fprintf(stderr, "cannot listen for web requests\n");
            return 1;
        }
        QObject::connect(web, &QTcpServer::newConnection, [web] {
            while (QTcpSocket *socket = web->nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    socket->write("HTTP/1.0 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
