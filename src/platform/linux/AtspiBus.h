#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>

namespace olto::AtspiBus {

// The accessibility bus, on a connection of our own that any thread may use: libatspi's
// connection is dispatched by the GUI thread's main loop, and the library is not safe to call
// from two threads at once, so a read off the GUI thread goes through this one instead.
QDBusConnection connection();

// A failed call that ran out of time: the application is taken as hung.
bool ranOutOfTime(const QDBusMessage &reply);

// The first argument of a reply, for replies that carry a D-Bus structure or array.
QDBusArgument argumentOf(const QDBusMessage &reply);

// The state words of a GetState reply (`au`); none when the reply holds none.
QList<uint> states(const QDBusMessage &reply);
// `state` is an AtspiStateType.
bool hasState(const QList<uint> &words, int state);

} // namespace olto::AtspiBus
