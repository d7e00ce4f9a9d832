#include "platform/PermissionProbe.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QGuiApplication>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QScreen>

#include <X11/Xlib.h>

namespace olto {

namespace {
PermissionProbe *g_override = nullptr;

Display *x11Display()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

bool hasExtension(Display *display, const char *name)
{
    int opcode = 0, event = 0, error = 0;
    return XQueryExtension(display, name, &opcode, &event, &error);
}

// A screen reader (or the user's accessibility setting) switches the bus on; without it no
// application exposes its widgets, so reading focused fields cannot work.
bool isAccessibilityBusEnabled()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled");
    QDBusMessage reply = bus.call(call, QDBus::Block, 300);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}
} // namespace

PermissionProbe &PermissionProbe::shared()
{
    static DesktopPermissionProbe desktop;
    return g_override ? *g_override : desktop;
}

void PermissionProbe::setShared(PermissionProbe *probe)
{
    g_override = probe;
}

PermissionSnapshot DesktopPermissionProbe::check()
{
    PermissionSnapshot snapshot;
    Display *display = x11Display();
    const bool hasScreens = display && !QGuiApplication::screens().isEmpty();
    snapshot.hasAccessibility = display && hasExtension(display, "XTEST") && hasExtension(display, "XInputExtension")
                                && isAccessibilityBusEnabled();
    snapshot.hasScreenRecording = hasScreens;
    snapshot.hasScreenContent = hasScreens;
    snapshot.hasMicrophone = !QMediaDevices::audioInputs().isEmpty();
    return snapshot;
}

} // namespace olto
