// selu-automate: sends one command to a running app's automation socket and
// prints the answer. Exit status 0 when the answer says ok, 1 otherwise, 2 on
// a connection failure.
//   selu-automate SOCKET '{"cmd":"click","name":"connect_button"}'
//   selu-automate SOCKET - < command.json   (the command from standard input, so
//   that a password or token being typed never shows in the process list)
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: selu-automate SOCKET JSON\n");
        return 2;
    }
    QLocalSocket socket;
    socket.connectToServer(args.at(1));
    if (!socket.waitForConnected(3000)) {
        std::fprintf(stderr, "selu-automate: %s\n", qPrintable(socket.errorString()));
        return 2;
    }
    QByteArray command = args.at(2).toUtf8();
    if (command == "-") {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly)) {
            std::fprintf(stderr, "selu-automate: cannot read standard input\n");
            return 2;
        }
        command = in.readAll().trimmed();
    }
    socket.write(command + '\n');
    socket.flush();
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(30000)) {
            std::fprintf(stderr, "selu-automate: no answer\n");
            return 2;
        }
    }
    const QByteArray line = socket.readLine().trimmed();
    std::printf("%s\n", line.constData());
    return QJsonDocument::fromJson(line).object().value(QStringLiteral("ok")).toBool() ? 0 : 1;
}
