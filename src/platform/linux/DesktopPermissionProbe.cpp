#include "platform/linux/DesktopPermissionProbe.h"

#include "core/OltoError.h"
#include "platform/ScreenCapture.h"
#include "platform/linux/X11Display.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QPointer>
#include <QScreen>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace olto {

namespace {
PermissionProbe *g_permissionProbeOverride = nullptr;

const QString kBusService = QStringLiteral("org.a11y.Bus");
const QString kBusPath = QStringLiteral("/org/a11y/bus");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kStatusInterface = QStringLiteral("org.a11y.Status");
const QString kIsEnabled = QStringLiteral("IsEnabled");

bool isX11Platform()
{
    return qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb");
}

// Under XWayland the root window is black and other apps' keys never reach X clients.
bool isWaylandSession()
{
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland")
           || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

bool hasExtension(Display *display, const char *name)
{
    int opcode = 0, event = 0, error = 0;
    return XQueryExtension(display, name, &opcode, &event, &error);
}

QDBusMessage isEnabledGet()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kBusService, kBusPath, kPropertiesInterface, QStringLiteral("Get"));
    call << kStatusInterface << kIsEnabled;
    return call;
}

std::optional<bool> isEnabledFromReply(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

} // namespace

PermissionProbe &PermissionProbe::shared()
{
    // Made on first use on the GUI thread and never destroyed: its bus and device watchers live
    // as long as the process.
    static DesktopPermissionProbe *desktop = new DesktopPermissionProbe();
    return g_permissionProbeOverride ? *g_permissionProbeOverride : *desktop;
}

void PermissionProbe::setShared(PermissionProbe *probe)
{
    g_permissionProbeOverride = probe;
}

DesktopPermissionProbe::DesktopPermissionProbe(QObject *parent) : QObject(parent) {}

PermissionSnapshot DesktopPermissionProbe::check()
{
    if (!m_hasCheckedX11) {
        m_hasCheckedX11 = true;
        Display *display = isX11Platform() && !isWaylandSession() ? X11Display::shared() : nullptr;
        if (!display) {
            m_needsX11Session = true;
            m_x11Problem = isWaylandSession() ? QStringLiteral("this is a Wayland session, not X11")
                                              : QStringLiteral("there is no X11 display");
        } else {
            if (!hasExtension(display, "XTEST"))
                m_x11Problem = QStringLiteral("the X server has no XTEST extension");
            else if (!hasExtension(display, "XInputExtension"))
                m_x11Problem = QStringLiteral("the X server has no XInput extension");
            X11Display::ErrorTrap trap(display);
            XImage *pixel = XGetImage(display, DefaultRootWindow(display), 0, 0, 1, 1, AllPlanes, ZPixmap);
            m_canGrabRoot = pixel && !trap.hasFailed();
            if (pixel)
                XDestroyImage(pixel);
        }
    }
    watchAccessibilityBus();
    watchAudioInputs();

    PermissionSnapshot snapshot;
    snapshot.hasScreenRecording = m_canGrabRoot;
    snapshot.hasMicrophone = m_hasAudioInput;
    if (!m_x11Problem.isEmpty()) {
        snapshot.accessibilityProblem = m_x11Problem;
        snapshot.needsX11Session = m_needsX11Session;
    }
    else if (!m_isAccessibilityBusEnabled.value_or(false))
        snapshot.accessibilityProblem = QStringLiteral("the accessibility bus is off");
    snapshot.hasAccessibility = snapshot.accessibilityProblem.isEmpty();
    return snapshot;
}

bool DesktopPermissionProbe::watchChanges(QObject *context, std::function<void()> onChange)
{
    // The X answers are read once per connection and never change; the bus switch and the audio
    // inputs come with change signals.
    watchAccessibilityBus();
    watchAudioInputs();
    m_watchers.append({context, std::move(onChange)});
    return true;
}

void DesktopPermissionProbe::notifyWatchers()
{
    m_watchers.removeIf([](const Watcher &watcher) { return !watcher.context; });
    // A watcher may add or drop watchers from inside its call.
    const QList<Watcher> watchers = m_watchers;
    for (const Watcher &watcher : watchers)
        if (watcher.context)
            watcher.onChange();
}

void DesktopPermissionProbe::watchAccessibilityBus()
{
    if (m_isWatchingBus)
        return;
    m_isWatchingBus = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        m_isAccessibilityBusEnabled = false;
        return;
    }
    bus.connect(kBusService, kBusPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"), this,
                SLOT(handleBusPropertiesChanged(QString, QVariantMap, QStringList)));
    m_busWatcher = new QDBusServiceWatcher(kBusService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_busWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) {
                ++m_busReadGeneration;
                if (newOwner.isEmpty()) {
                    m_isAccessibilityBusEnabled = false;
                    notifyWatchers();
                } else {
                    readAccessibilitySwitchAsync();
                }
            });
    // The first answer is needed now (the caller is about to decide whether the chords listen),
    // so it is read once here, bounded; every later change arrives as a signal.
    m_isAccessibilityBusEnabled = isEnabledFromReply(bus.call(isEnabledGet(), QDBus::Block, busTimeoutMs)).value_or(false);
}

void DesktopPermissionProbe::readAccessibilitySwitchAsync()
{
    const quint64 generation = ++m_busReadGeneration;
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(isEnabledGet(), busTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        // A change signal that came meanwhile is newer than this answer.
        if (generation != m_busReadGeneration)
            return;
        m_isAccessibilityBusEnabled = isEnabledFromReply(watcher->reply()).value_or(false);
        notifyWatchers();
    });
}

void DesktopPermissionProbe::handleBusPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                                        const QStringList &invalidated)
{
    if (interface != kStatusInterface)
        return;
    if (changed.contains(kIsEnabled)) {
        ++m_busReadGeneration;
        m_isAccessibilityBusEnabled = changed.value(kIsEnabled).toBool();
        notifyWatchers();
    } else if (invalidated.contains(kIsEnabled)) {
        readAccessibilitySwitchAsync();
    }
}

void DesktopPermissionProbe::watchAudioInputs()
{
    if (m_mediaDevices)
        return;
    m_mediaDevices = new QMediaDevices(this);
    m_hasAudioInput = !QMediaDevices::audioInputs().isEmpty();
    connect(m_mediaDevices, &QMediaDevices::audioInputsChanged, this, [this] {
        m_hasAudioInput = !QMediaDevices::audioInputs().isEmpty();
        notifyWatchers();
    });
}

QCoro::Task<std::optional<QImage>> DesktopPermissionProbe::grabFirstScreen(QSize size)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        co_return std::nullopt;
    if (!isX11Platform() || isWaylandSession())
        throw OltoError(QStringLiteral("CompanionScreenCapture"), 1, QStringLiteral("Screen capture needs an X11 session."));
    // The same grab as the model's screenshots, so a granted probe means captures work.
    co_return co_await ScreenCapture::captureFirstScreen(size);
}

} // namespace olto
