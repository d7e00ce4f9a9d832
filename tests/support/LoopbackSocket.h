#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <functional>

namespace olto::test {

// Plain non-blocking sockets on 127.0.0.1 for the test servers that must control their own
// pace (a thread that floods, a reader that reads only when told), which QTcpSocket's own
// buffering would hide.
namespace LoopbackSocket {
// A listening socket on an ephemeral port, or -1. A `receiveBufferBytes` > 0 is set before it
// listens, so the connections it accepts keep a window that small.
int listen(quint16 *port, int receiveBufferBytes = 0);
// A whole "200 OK" reply with `body` of `contentType`, its length declared.
QByteArray okReply(const QByteArray &contentType, const QByteArray &body);
// The Content-Length of a request head, 0 when it has none.
qint64 contentLength(QByteArrayView head);
// Sends all of `bytes`, calling `waitWritable` whenever the socket is full (false from it gives
// up); calls `onSent` with each count sent. False when the peer went or the wait gave up.
bool sendAll(int fd, QByteArrayView bytes, const std::function<bool()> &waitWritable,
             const std::function<void(qint64)> &onSent = {});
} // namespace LoopbackSocket

} // namespace olto::test
