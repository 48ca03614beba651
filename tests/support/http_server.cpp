/*
 * Answers HTTP requests on the loopback interface with one prepared reply, which can be cut short,
 * slowed down or streamed. A connection is read until its request head is complete, or answered at
 * once when the reply speaks first; then the response head goes out and one way of sending the
 * body is chosen. Slow and streamed bodies continue from timers and socket signals, so they need a
 * running event loop. The last request head and the count of body bytes are shared by all
 * connections.
 */
#include "support/http_server.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {

constexpr int TRICKLE_PIECE = 4096;
constexpr qint64 STREAM_PIECE = 256 * 1024;

QByteArray reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

}  // namespace

TestHttpServer::TestHttpServer(Reply reply, QObject* parent) : QObject(parent), reply_(std::move(reply)) {
    connect(&server_, &QTcpServer::newConnection, this, &TestHttpServer::on_connection);
    // Port 0 lets the system pick a free port, so servers running side by side do not collide.
    server_.listen(QHostAddress::LocalHost, 0);
}

TestHttpServer::~TestHttpServer() {
    server_.close();
}

QString TestHttpServer::url(const QString& path) const {
    // The path is put in last, so a percent sign in it, as in %20, is not taken for a place
    // marker.
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
}

quint16 TestHttpServer::closed_port() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

void TestHttpServer::on_connection() {
    // One newConnection signal can stand for several waiting connections, so the queue is emptied
    // each time.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        if (reply_.speak_first) {
            respond(socket);
            continue;
        }
        auto head = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, head] {
            head->append(socket->readAll());
            // The head may arrive in several reads, hence the buffer shared between calls. For a
            // bare "GET / HTTP/1.1" the blank line is found at 14, and those 14 bytes become the
            // request.
            const int end = head->indexOf("\r\n\r\n");
            if (end < 0) return;
            request_ = head->left(end);
            // Anything the client sends later must not start a second reply on this connection.
            disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
            respond(socket);
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

// The first mode that matches wins, in the order stall, close, drip, trickle, stream, whole body.
// Stalled and cut replies normally still announce the full length: with a body of 1000 bytes and
// `close_after` 100, the head says 1000 and 100 follow.
void TestHttpServer::respond(QTcpSocket* socket) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply_.status) + ' ' + reason(reply_.status) + "\r\n";
    for (const auto& h : reply_.headers)
        head += h.first + ": " + h.second + "\r\n";
    if (reply_.stream_bytes >= 0 || reply_.drip_ms > 0)
        head += "Connection: close\r\n";
    else
        head += "Content-Length: " + QByteArray::number(reply_.body.size()) + "\r\n";
    head += "\r\n";
    socket->write(head);

    if (reply_.stall_after >= 0) {
        const QByteArray part = reply_.body.left(static_cast<int>(reply_.stall_after));
        socket->write(part);
        sent_ += part.size();
        return;
    }
    if (reply_.close_after >= 0) {
        const QByteArray part = reply_.body.left(static_cast<int>(reply_.close_after));
        socket->write(part);
        sent_ += part.size();
        socket->disconnectFromHost();
        return;
    }
    if (reply_.drip_ms > 0) {
        auto* timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [this, socket, timer] {
            if (socket->state() != QAbstractSocket::ConnectedState) {
                timer->stop();
                return;
            }
            socket->write("x", 1);
            ++sent_;
        });
        timer->start(reply_.drip_ms);
        return;
    }
    if (reply_.trickle_ms > 0) {
        auto* timer = new QTimer(socket);
        auto offset = std::make_shared<int>(0);
        connect(timer, &QTimer::timeout, socket, [this, socket, timer, offset] {
            // The end is noticed one tick after the last piece: 10000 bytes go out as 4096, 4096
            // and 1808, and the fourth tick closes.
            if (*offset >= reply_.body.size() || socket->state() != QAbstractSocket::ConnectedState) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            const QByteArray piece = reply_.body.mid(*offset, TRICKLE_PIECE);
            *offset += piece.size();
            socket->write(piece);
            sent_ += piece.size();
        });
        timer->start(reply_.trickle_ms);
        return;
    }
    if (reply_.stream_bytes >= 0) {
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { pump(socket); });
        pump(socket);
        return;
    }
    socket->write(reply_.body);
    sent_ += reply_.body.size();
    socket->disconnectFromHost();
}

// Keeps a little data queued until the whole stream is out or the client has gone.
void TestHttpServer::pump(QTcpSocket* socket) {
    if (socket->state() != QAbstractSocket::ConnectedState) return;
    static const QByteArray zeros(static_cast<int>(STREAM_PIECE), '\0');
    // Refilling only below 256 KiB keeps the queue under 512 KiB, so `sent_` follows the client's
    // pace instead of jumping to the total.
    while (socket->bytesToWrite() < STREAM_PIECE && sent_ < reply_.stream_bytes) {
        const qint64 n = qMin(STREAM_PIECE, reply_.stream_bytes - sent_);
        if (socket->write(zeros.constData(), n) != n) return;
        sent_ += n;
    }
    if (sent_ >= reply_.stream_bytes && socket->bytesToWrite() == 0) socket->disconnectFromHost();
}
