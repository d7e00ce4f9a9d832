#include "overlay/OltoLassoPanel.h"

#include "overlay/OltoLassoView.h"
#include "platform/FloatingWindowSupport.h"
#include "platform/linux/XInputPointerMonitor.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSurfaceFormat>

#include <xcb/xcb.h>

namespace olto {

namespace {
// Waits until the server has processed what Qt sent, so requests about our window from another
// connection (the shape) find it created.
void syncWithQtsConnection()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}
} // namespace

OltoLassoPanel::OltoLassoPanel(OltoLassoView *view, QWindow *parent)
    : QRasterWindow(parent), m_view(view), m_pointerMonitor(new XInputPointerMonitor(this))
{
    setFlags(Qt::FramelessWindowHint | Qt::BypassWindowManagerHint | Qt::WindowStaysOnTopHint | Qt::Tool
             | Qt::NoDropShadowWindowHint);
    QSurfaceFormat format = this->format();
    format.setAlphaBufferSize(8);
    setFormat(format);
    setCursor(Qt::CrossCursor);
    connect(m_view, &OltoLassoView::displayNeeded, this, &OltoLassoPanel::displayNeeded);
    connect(m_pointerMonitor, &XInputPointerMonitor::pointerMoved, this, [this](QPoint location) {
        if (!m_isOrderedFront)
            return;
        // Window-system coordinates, which are Qt's unless the display is scaled.
        m_view->mouseMoved(mapFromGlobal(QPointF(location) / devicePixelRatio()));
    });
}

OltoLassoPanel::~OltoLassoPanel()
{
    releaseGrabs();
}

void OltoLassoPanel::orderFront(QScreen *screen)
{
    m_isCompositing = FloatingWindowSupport::isCompositingManagerRunning();
    m_isShaped = false;
    setScreen(screen);
    setGeometry(screen->geometry());
    create();
    if (FloatingWindowSupport::isOnX11())
        syncWithQtsConnection();
    // Shaped before it is mapped, so not even one frame of black covers the display.
    updateShape();
    m_isOrderedFront = true;
    show();
    raise();
    requestActivate();
    takeGrabs();
    // Qt hands a later lasso window of the process no moves under its grab (the first one gets
    // them), so the moves come from the platform's pointer monitor as well; the view drops the
    // second report of a position.
    if (FloatingWindowSupport::isOnX11())
        m_pointerMonitor->start();
}

void OltoLassoPanel::orderOut()
{
    m_isOrderedFront = false;
    m_pointerMonitor->stop();
    releaseGrabs();
    hide();
}

void OltoLassoPanel::takeGrabs()
{
    // The server refuses grabs for a window that is not yet viewable; the first expose retries.
    if (m_hasGrabs || !m_isOrderedFront || !isExposed())
        return;
    const bool pointer = setMouseGrabEnabled(true);
    const bool keyboard = setKeyboardGrabEnabled(true);
    m_hasGrabs = pointer || keyboard;
}

void OltoLassoPanel::releaseGrabs()
{
    if (!m_hasGrabs)
        return;
    setMouseGrabEnabled(false);
    setKeyboardGrabEnabled(false);
    m_hasGrabs = false;
}

void OltoLassoPanel::exposeEvent(QExposeEvent *event)
{
    QRasterWindow::exposeEvent(event);
    takeGrabs();
}

void OltoLassoPanel::displayNeeded()
{
    const QRegion painted = m_view->paintedRegion(m_isCompositing);
    // Only what was or is now drawn, segment by segment: clearing a whole 2560 × 1440 buffer (or
    // the bounds of a loop around it) 30 times a second costs more than the trail itself.
    const QRegion dirty = m_lastPaintedRegion.united(painted);
    m_lastPaintedRegion = painted;
    updateShape();
    if (!dirty.isEmpty())
        update(dirty);
}

void OltoLassoPanel::updateShape()
{
    if (m_isCompositing || !FloatingWindowSupport::isOnX11())
        return;
    const QRegion shape = m_view->strokeRegion();
    if (m_isShaped && shape == m_shape)
        return;
    m_shape = shape;
    m_isShaped = true;
    FloatingWindowSupport::setBoundingShape(this, shape);
}

void OltoLassoPanel::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect &rect : event->region())
        painter.fillRect(rect, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_view->paint(painter, m_isCompositing);
}

void OltoLassoPanel::mouseMoveEvent(QMouseEvent *event)
{
    setCursor(Qt::CrossCursor);
    m_view->mouseMoved(event->position());
}

void OltoLassoPanel::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void OltoLassoPanel::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void OltoLassoPanel::keyPressEvent(QKeyEvent *event)
{
    // Other keys are swallowed: the lasso owns the keyboard while it is shown.
    event->accept();
    if (!event->isAutoRepeat())
        m_view->keyDown(event->key());
}

void OltoLassoPanel::keyReleaseEvent(QKeyEvent *event)
{
    event->accept();
}

} // namespace olto
