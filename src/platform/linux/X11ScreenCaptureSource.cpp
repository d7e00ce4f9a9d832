#include "platform/linux/X11ScreenCaptureSource.h"

#include "platform/linux/X11WindowWithdrawal.h"
#include "platform/linux/XcbDisplayConnection.h"

#include "core/OltoError.h"
#include "core/OneShot.h"
#include "platform/FloatingWindowSupport.h"
#include "platform/WindowActivation.h"

#include <QCoroFuture>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <QtConcurrentRun>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace olto {

namespace {

const QString kGrabErrorDomain = QStringLiteral("ScreenGrab");

[[noreturn]] void throwGrabError(int code, const QString &message)
{
    throw OltoError(kGrabErrorDomain, code, message);
}

// A shared-memory segment attached to the server. Images cut from it keep it alive; a grab
// reuses it only when no image still looks at it.
struct ShmSegment {
    int id = -1;
    void *address = nullptr;
    size_t size = 0;
    xcb_shm_seg_t serverId = 0;
    ~ShmSegment()
    {
        if (address)
            shmdt(address);
    }
};

// The grabbing thread's own connection, kept for the thread's life and opened again when the
// server went away.
class GrabConnection {
public:
    ~GrabConnection() { disconnect(); }

    xcb_connection_t *connection()
    {
        if (m_connection && !xcb_connection_has_error(m_connection))
            return m_connection;
        disconnect();
        int screenNumber = 0;
        m_connection = connectToDisplay(m_screen, screenNumber);
        if (!m_connection)
            return nullptr;
        const xcb_query_extension_reply_t *shm = xcb_get_extension_data(m_connection, &xcb_shm_id);
        m_mayUseShm = shm && shm->present;
        return m_connection;
    }

    xcb_screen_t *screen() const { return m_screen; }

    // Whether the root window's pixels are 32-bit words holding 8-bit red, green and blue the way
    // QImage::Format_RGB32 reads them on this machine.
    bool hasRgb32Pixels() const
    {
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || Q_BYTE_ORDER != Q_LITTLE_ENDIAN)
            return false;
        bool has32Bits = false;
        for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
            if (it.data->depth == m_screen->root_depth)
                has32Bits = it.data->bits_per_pixel == 32;
        }
        if (!has32Bits)
            return false;
        for (auto depths = xcb_screen_allowed_depths_iterator(m_screen); depths.rem; xcb_depth_next(&depths)) {
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals)) {
                const xcb_visualtype_t *visual = visuals.data;
                if (visual->visual_id == m_screen->root_visual)
                    return visual->red_mask == 0xff0000 && visual->green_mask == 0xff00 && visual->blue_mask == 0xff;
            }
        }
        return false;
    }

    // A free segment of at least `size` bytes attached to the server; null when shared memory
    // cannot be used with this server (another machine, another IPC namespace). Two are kept, so
    // one display's image can still be scaled while the next display is grabbed.
    std::shared_ptr<ShmSegment> segment(size_t size)
    {
        if (!m_mayUseShm)
            return nullptr;
        for (const std::shared_ptr<ShmSegment> &segment : std::as_const(m_segments)) {
            if (segment.use_count() == 1 && segment->size >= size)
                return segment;
        }
        if (m_segments.size() >= maxSegments)
            releaseSegment(m_segments.takeFirst());
        auto segment = std::make_shared<ShmSegment>();
        segment->id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (segment->id < 0) {
            m_mayUseShm = false;
            return nullptr;
        }
        segment->address = shmat(segment->id, nullptr, 0);
        if (segment->address == reinterpret_cast<void *>(-1)) {
            segment->address = nullptr;
            shmctl(segment->id, IPC_RMID, nullptr);
            m_mayUseShm = false;
            return nullptr;
        }
        segment->size = size;
        segment->serverId = xcb_generate_id(m_connection);
        xcb_generic_error_t *error =
            xcb_request_check(m_connection, xcb_shm_attach_checked(m_connection, segment->serverId, segment->id, 0));
        // Marked for removal now, so the segment goes away with its last user even after a crash.
        shmctl(segment->id, IPC_RMID, nullptr);
        if (error) {
            free(error);
            m_mayUseShm = false;
            return nullptr;
        }
        m_segments.append(segment);
        return segment;
    }

private:
    static constexpr qsizetype maxSegments = 2;

    // The server lets go of it now; our memory stays until the last image cut from it is gone.
    void releaseSegment(const std::shared_ptr<ShmSegment> &segment)
    {
        if (m_connection)
            xcb_shm_detach(m_connection, segment->serverId);
    }

    void disconnect()
    {
        for (const std::shared_ptr<ShmSegment> &segment : std::exchange(m_segments, {}))
            releaseSegment(segment);
        if (m_connection)
            xcb_disconnect(m_connection);
        m_connection = nullptr;
        m_screen = nullptr;
        m_mayUseShm = false;
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_screen_t *m_screen = nullptr;
    bool m_mayUseShm = false;
    QList<std::shared_ptr<ShmSegment>> m_segments;
};

thread_local GrabConnection t_grabConnection;

xcb_connection_t *qtConnection()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Marks a window that had the keyboard when a capture took it off the screen, until the window
// has the keyboard again or the program hides it.
class KeyboardOwed : public QObject {
public:
    static constexpr const char *name = "oltoKeyboardOwedByCapture";
    static void mark(QWindow *window)
    {
        if (!window->findChild<QObject *>(QLatin1String(name), Qt::FindDirectChildrenOnly))
            new KeyboardOwed(window);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Hide)
            finish();
        return false;
    }

private:
    explicit KeyboardOwed(QWindow *window) : QObject(window), m_window(window)
    {
        setObjectName(QLatin1String(name));
        window->installEventFilter(this);
        connect(window, &QWindow::activeChanged, this, [this] {
            if (m_window && m_window->isActive())
                finish();
        });
    }
    void finish()
    {
        if (m_window)
            m_window->removeEventFilter(this);
        disconnect();
        setObjectName(QString()); // found no more, though deleted only later
        deleteLater();
    }
    QPointer<QWindow> m_window;
};

// Own windows hidden for captures in flight; the first capture hides them, the last restores.
int g_hideDepth = 0;
struct HiddenWindow {
    QPointer<QWindow> window;
    // What it had asked the window manager for, which the withdrawal makes it forget.
    FloatingWindowSupport::WindowManagerStates states;
    bool hadKeyboard = false;
};
QList<HiddenWindow> g_hiddenWindows;
std::optional<OneShot<void>> g_windowsGone; // resumed once the hidden windows are off the screen

// Never destroyed: a wait may still run on a worker while the program exits.
X11WindowWithdrawal &withdrawal()
{
    static auto *withdrawal = new X11WindowWithdrawal;
    return *withdrawal;
}

void restoreOwnWindows()
{
    if (g_hideDepth == 0 || --g_hideDepth > 0)
        return;
    const QList<HiddenWindow> windows = std::exchange(g_hiddenWindows, {});
    xcb_connection_t *connection = qtConnection();
    for (const auto &[window, states, hadKeyboard] : windows) {
        // Hidden, closed or gone while the screen was read: it stays away.
        if (!window || !window->isVisible())
            continue;
        // A window the window manager leaves alone keeps all it needs on the server: mapped again
        // behind Qt's back, as it was unmapped, it is back at once, where hiding and showing it
        // through Qt made a Qt Quick window build its scene again on the GUI thread.
        if (connection && window->flags().testFlag(Qt::BypassWindowManagerHint)) {
            xcb_map_window(connection, xcb_window_t(window->winId()));
            continue;
        }
        // Through Qt, so the window manager gets the window's state and hints again with the map,
        // with the states the window had asked for besides Qt's (out of the taskbar and the pager,
        // on every workspace): the window manager forgot them when it let the window go. They go
        // with the map, or the window manager takes the window on without them and a taskbar
        // lists it until a later request arrives; asked again once mapped all the same.
        window->setVisible(false);
        FloatingWindowSupport::requestWindowManagerStates(window, states);
        window->setVisible(true);
        FloatingWindowSupport::requestWindowManagerStates(window, states);
        // A window mapped out of the taskbar is one the window manager does not focus by itself:
        // the keyboard it had goes back to it as the user left it.
        if (hadKeyboard) {
            KeyboardOwed::mark(window); // the hide just now ended the mark made for the capture
            giveOwnWindowTheKeyboardBack(window);
        }
    }
    if (connection)
        xcb_flush(connection);
}

} // namespace

QList<CaptureDisplay> X11ScreenCaptureSource::displays()
{
    QList<CaptureDisplay> displays;
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary)
        return displays;
    const QRect primaryGeometry = primary->geometry();
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (const QScreen *screen : screens) {
        const QRect geometry = screen->geometry();
        const double scale = screen->devicePixelRatio();
        // Qt keeps a screen's native top-left corner and divides only its size by the scale.
        const QRect grabRect(geometry.topLeft(), QSize(int(geometry.width() * scale), int(geometry.height() * scale)));
        displays.append({ScreenGeometry::displayFrameFromQt(geometry, primaryGeometry), grabRect, scale});
    }
    return displays;
}

GlobalPoint X11ScreenCaptureSource::pointerLocation()
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    return ScreenGeometry::globalFromQt(QPointF(QCursor::pos()), primary ? primary->geometry() : QRect());
}

QCoro::Task<std::function<void()>> X11ScreenCaptureSource::hideOwnWindows()
{
    std::function<void()> restore = [] { restoreOwnWindows(); };
    if (g_hideDepth++ > 0) {
        // An earlier capture is hiding them; wait until they are gone from the screen too.
        co_await g_windowsGone->wait();
        co_return restore;
    }
    g_windowsGone.emplace();
    // Taken off the screen behind Qt's back: for Qt (and the program) they stay shown, so whatever
    // hides or closes one meanwhile is seen at the restore.
    QList<HiddenWindow> hidden;
    std::vector<xcb_window_t> ids;
    std::vector<xcb_window_t> managed;
    if (qtConnection()) {
        const QList<QWindow *> windows = ownWindows();
        for (QWindow *window : windows) {
            if (!window->handle())
                continue;
            const bool isManaged = !window->flags().testFlag(Qt::BypassWindowManagerHint);
            const bool hasKeyboard = isManaged && window->isActive();
            hidden.append({window,
                           isManaged ? FloatingWindowSupport::windowManagerStates(window)
                                     : FloatingWindowSupport::WindowManagerStates(),
                           hasKeyboard});
            // The window hears of the loss while it is away, or only once it is back.
            if (hasKeyboard)
                KeyboardOwed::mark(window);
            ids.push_back(xcb_window_t(window->winId()));
            if (isManaged)
                managed.push_back(ids.back());
        }
    }
    // The withdrawal's own connection asks the server where the windows lie and waits for the
    // compositor: on a worker, so the GUI thread never waits on X for it. Only one hide runs at a
    // time (the depth above), so one worker at a time uses that connection.
    if (!ids.empty()) {
        // Named, not written inside the co_await: GCC 12 frees a temporary closure's captures twice
        // there.
        auto withdrawAndWait = [ids = std::move(ids), managed = std::move(managed)] {
            if (!withdrawal().withdraw(ids))
                return false;
            withdrawal().waitUntilGone(maxCompositorRepaintSeconds);
            // The restore asks for the states again; a window manager still letting the windows go
            // would delete them after that.
            withdrawal().waitUntilReleased(managed, maxWindowManagerSeconds);
            return true;
        };
        const bool isWithdrawn = co_await QtConcurrent::run(std::move(withdrawAndWait));
        if (isWithdrawn)
            g_hiddenWindows = hidden;
    }
    g_windowsGone->resume();
    co_return restore;
}

bool X11ScreenCaptureSource::isGivingKeyboardBack(const QWindow *window) const
{
    return window && window->findChild<QObject *>(QLatin1String(KeyboardOwed::name), Qt::FindDirectChildrenOnly);
}

QImage X11ScreenCaptureSource::grab(const QRect &grabRect)
{
    xcb_connection_t *connection = t_grabConnection.connection();
    if (!connection)
        throwGrabError(1, QStringLiteral("Cannot connect to the X display"));
    if (!t_grabConnection.hasRgb32Pixels())
        throwGrabError(3, QStringLiteral("The screen's pixel format is not supported"));
    if (grabRect.isEmpty())
        throwGrabError(2, QStringLiteral("The screen could not be read"));
    const xcb_window_t root = t_grabConnection.screen()->root;
    const int width = grabRect.width(), height = grabRect.height();
    const size_t size = size_t(width) * size_t(height) * 4;

    if (std::shared_ptr<ShmSegment> segment = t_grabConnection.segment(size)) {
        xcb_generic_error_t *error = nullptr;
        auto *reply = xcb_shm_get_image_reply(
            connection,
            xcb_shm_get_image(connection, root, int16_t(grabRect.x()), int16_t(grabRect.y()), uint16_t(width),
                              uint16_t(height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment->serverId, 0),
            &error);
        free(reply);
        if (error || !reply) {
            free(error);
            throwGrabError(2, QStringLiteral("The screen could not be read"));
        }
        // The image keeps the segment; the next grab takes a new one while it lives.
        auto *keeper = new std::shared_ptr<ShmSegment>(segment);
        return QImage(static_cast<uchar *>(segment->address), width, height, width * 4, QImage::Format_RGB32,
                      [](void *info) { delete static_cast<std::shared_ptr<ShmSegment> *>(info); }, keeper);
    }

    xcb_generic_error_t *error = nullptr;
    xcb_get_image_reply_t *reply = xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(grabRect.x()), int16_t(grabRect.y()),
                      uint16_t(width), uint16_t(height), ~0u),
        &error);
    if (error || !reply || size_t(xcb_get_image_data_length(reply)) < size) {
        free(error);
        free(reply);
        throwGrabError(2, QStringLiteral("The screen could not be read"));
    }
    return QImage(xcb_get_image_data(reply), width, height, width * 4, QImage::Format_RGB32,
                  [](void *info) { free(info); }, reply);
}

} // namespace olto
