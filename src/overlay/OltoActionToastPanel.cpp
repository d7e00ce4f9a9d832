#include "overlay/OltoActionToastPanel.h"

#include "core/ConsoleLine.h"
#include "overlay/OltoActionToastState.h"
#include "overlay/OltoChipToastBackground.h"
#include "overlay/OverlayQmlModule.h"
#include "platform/FloatingWindowSupport.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>

namespace olto {

namespace {
// Stacking and shapes are X11 matters; the offscreen platform of the unit tests has neither.
bool isOnX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}
} // namespace

OltoActionToastPanel::OltoActionToastPanel(OltoActionToastState *state, QObject *parent)
    : QObject(parent), m_state(state), m_engine(new QQmlEngine(this))
{
    registerOverlayQmlModule(m_engine);
    m_view = new QQuickView(m_engine, nullptr);
    m_view->setTitle(QStringLiteral("Olto toast"));
    m_view->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint | Qt::WindowStaysOnTopHint
                     | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    // Read by Qt's X11 window on show: a user time of 0 tells the window manager not to focus it.
    m_view->setProperty("_q_showWithoutActivating", true);
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setAlphaBufferSize(8);
    m_view->setFormat(format);
    m_view->setColor(Qt::transparent);
    m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    m_view->setInitialProperties({{QStringLiteral("state"), QVariant::fromValue(state)}});
    m_view->setSource(QUrl(QStringLiteral("qrc:/Olto/Overlay/OltoActionToastView.qml")));
    if (m_view->status() != QQuickView::Ready) {
        for (const QQmlError &error : m_view->errors())
            consoleLine(QStringLiteral("⚠️ OltoActionToastPanel: ") + error.toString());
    }
    m_view->resize(int(width), int(height));

    connect(state, &OltoActionToastState::presentationChanged, this, &OltoActionToastPanel::updateMask);
    connect(state, &OltoActionToastState::currentChanged, this, &OltoActionToastPanel::updateMask);
    if (QQuickItem *item = chip()) {
        connect(item, &QQuickItem::widthChanged, this, &OltoActionToastPanel::updateMask);
        connect(item, &QQuickItem::heightChanged, this, &OltoActionToastPanel::updateMask);
    }
}

OltoActionToastPanel::~OltoActionToastPanel()
{
    delete m_view;
}

QQuickItem *OltoActionToastPanel::chip() const
{
    QQuickItem *root = m_view ? m_view->rootObject() : nullptr;
    return root ? root->findChild<QQuickItem *>(QStringLiteral("toastChip")) : nullptr;
}

GlobalRect OltoActionToastPanel::frameOnScreen(const GlobalRect &displayFrame, const GlobalRect &visibleFrame)
{
    const double midX = displayFrame.x + displayFrame.width / 2;
    return {midX - width / 2, visibleFrame.maxY() - topInset - height, width, height};
}

bool OltoActionToastPanel::placeOnMainScreen()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    const QRect primary = screen->geometry();
    const GlobalRect display = ScreenGeometry::displayFrameFromQt(screen->geometry(), primary);
    const GlobalRect visible = ScreenGeometry::displayFrameFromQt(screen->availableGeometry(), primary);
    const QRectF frame = ScreenGeometry::qtFromGlobal(frameOnScreen(display, visible), primary);
    m_view->setGeometry(frame.toRect());
    return true;
}

void OltoActionToastPanel::orderFront()
{
    m_isCompositing = FloatingWindowSupport::isCompositingManagerRunning();
    updateMask();
    if (!m_view->isVisible()) {
        FloatingWindowSupport::setOnAllWorkspaces(m_view);
        m_view->show();
    }
    if (isOnX11())
        m_view->raise();
}

void OltoActionToastPanel::orderOut()
{
    m_view->hide();
}

bool OltoActionToastPanel::isVisible() const
{
    return m_view->isVisible();
}

void OltoActionToastPanel::updateMask()
{
    QRegion mask;
    QQuickItem *item = chip();
    if (!m_isCompositing && item && item->width() > 0 && item->height() > 0) {
        // The chip as drawn: scaled about its top centre and moved by its pose.
        const QRectF drawn = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const double scale = drawn.width() / item->width();
        QPainterPath outline = OltoChipToastBackground::outline(QRectF(QPointF(0, 0), drawn.size() / scale));
        QTransform transform;
        transform.translate(drawn.x(), drawn.y());
        transform.scale(scale, scale);
        mask = QRegion(transform.map(outline).toFillPolygon().toPolygon());
    }
    if (mask == m_mask)
        return;
    m_mask = mask;
    if (isOnX11())
        m_view->setMask(mask);
}

} // namespace olto
