#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 for download tests. It lives on the thread that creates it
// and serves while that thread runs its event loop (QSignalSpy::wait, QTRY_VERIFY…); the client
// under test runs on its own thread. Every connection gets the same reply.
class TestHttpServer : public QObject {
    Q_OBJECT
public:
    struct Reply {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        // Sent with its Content-Length (unless `stream_bytes` is set).
        QByteArray body;
        // When >= 0: send the head and only this many bytes of `body`, then say nothing more and
        // keep the connection open.
        qint64 stall_after = -1;
        // When > 0: send `body` in 4 KiB pieces, one every `trickle_ms` milliseconds.
        int trickle_ms = 0;
        // When > 0: an unannounced body that never ends, one byte every `drip_ms` milliseconds, for
        // as long as the client stays.
        int drip_ms = 0;
        // When >= 0: announce the whole `body`, send only this many bytes of it, then close.
        qint64 close_after = -1;
        // When >= 0: an unannounced body of this many zero bytes, pushed as fast as the client takes
        // it, the end marked by closing the connection.
        qint64 stream_bytes = -1;
        // Answer as soon as a client connects, before it has said anything (a client that opens
        // with a TLS handshake then gets plain HTTP back).
        bool speak_first = false;
    };

    explicit TestHttpServer(Reply reply, QObject* parent = nullptr);
    ~TestHttpServer() override;

    // Address of `path` on this server.
    QString url(const QString& path = QStringLiteral("/phone-v3.dat")) const;
    quint16 port() const { return server_.serverPort(); }

    // The head (request line and headers) of the last request received.
    const QByteArray& request() const { return request_; }
    // Body bytes handed to the connection so far.
    qint64 sent() const { return sent_; }

    // A port on 127.0.0.1 on which nothing listens.
    static quint16 closed_port();

private:
    void on_connection();
    void respond(QTcpSocket* socket);
    void pump(QTcpSocket* socket);

    Reply reply_;
    QTcpServer server_;
    QByteArray request_;
    qint64 sent_ = 0;
};
