#include "shell/QtPanelDesktop.h"

#include "agent/OltoAgentManager.h"
#include "app/AuthManager.h"
#include "app/ShownFocusKeeper.h"
#include "app/Theme.h"
#include "companion/CompanionManager.h"
#include "core/AppBus.h"
#include "core/FreedMemory.h"
#include "panel/AccountPresence.h"
#include "panel/CompanionPanelViewModel.h"
#include "panel/NotchPanelShape.h"
#include "platform/FloatingWindowSupport.h"
#include "platform/ScreenCaptureSource.h"
#include "platform/WindowActivation.h"
#include "platform/linux/X11Display.h"
#include "platform/linux/XInputButtonMonitor.h"
#include "platform/linux/XInputPointerMonitor.h"
#include "shell/NotchHandleViewModel.h"
#include "shell/ShellQmlModule.h"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QResizeEvent>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVariantAnimation>
#include <algorithm>

#include <X11/Xlib.h>

// Xlib's event name would stand in for Qt's below; nothing here reads Xlib events.
#undef KeyPress

namespace olto {

namespace {
const char *kIconPath = ":/olto/icons/OltoMenuBarIcon.svg";

// A hidden window gives back its graphics context and scene graph (textures, glyph caches,
// buffers): the panel and the notch handles spend most of their life hidden, and what a show
// needs again is built in a frame.
void releaseGraphicsWhileHidden(QQuickWindow *window)
{
    window->setPersistentGraphics(false);
    window->setPersistentSceneGraph(false);
}

QRegion regionOf(const QPainterPath &path)
{
    QRegion region;
    for (const QPolygonF &polygon : path.toFillPolygons())
        region += QRegion(polygon.toPolygon(), Qt::WindingFill);
    return region;
}

// The item's rectangle in `ancestor`'s coordinates, without `ancestor`'s own transform (so a
// reveal animation running on the ancestor does not move the shape).
QRectF rectIn(QQuickItem *item, QQuickItem *ancestor)
{
    return QRectF(item->mapToItem(ancestor, QPointF(0, 0)), QSizeF(item->width(), item->height()));
}

// A notch handle: a small always-on-top window that never takes focus.
class QuickNotchHandle : public NotchHandleWindow {
public:
    QuickNotchHandle(QQmlEngine *engine, CompanionManager *companion, const QRect &frame,
                     std::function<void()> onTap, std::function<void()> onHoverOpen)
    {
        m_model = new NotchHandleViewModel(companion, companion ? companion->oltoAgentManager() : nullptr);
        QObject::connect(m_model, &NotchHandleViewModel::tapped, m_model, [onTap] { onTap(); });
        QObject::connect(m_model, &NotchHandleViewModel::hoverOpenRequested, m_model, [onHoverOpen] { onHoverOpen(); });
        m_view = new QQuickView(engine, nullptr);
        m_model->setParent(m_view);
        m_view->setTitle(QStringLiteral("Olto notch handle"));
        m_view->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                         | Qt::X11BypassWindowManagerHint);
        FloatingWindowSupport::addAlphaChannel(m_view);
        m_view->setColor(Qt::transparent);
        releaseGraphicsWhileHidden(m_view);
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        Theme::shared().applyControlsPalette(m_view->contentItem());
        m_view->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(m_model)}});
        m_view->setSource(QUrl(QStringLiteral("qrc:/Olto/Shell/NotchHandleView.qml")));
        m_view->setGeometry(frame);
        if (QQuickItem *root = m_view->rootObject()) {
            for (const char *name : {"notchIdleCapsule", "notchStatusHUD"}) {
                if (auto *item = root->findChild<QQuickItem *>(QLatin1String(name))) {
                    QObject::connect(item, &QQuickItem::visibleChanged, m_model, [this] { updateMask(); });
                    QObject::connect(item, &QQuickItem::widthChanged, m_model, [this] { updateMask(); });
                }
            }
        }
    }
    ~QuickNotchHandle() override { delete m_view; }
    void orderFront() override
    {
        m_needsMask = !QtPanelDesktop::hasCompositingManager();
        updateMask();
        m_view->show();
        m_view->raise();
    }
    void orderOut() override
    {
        m_view->hide();
        m_view->releaseResources();
    }
    QQuickView *view() const { return m_view; }

private:
    // Shapes the window to the capsule and the status bar while no compositor can blend it.
    void updateMask()
    {
        QQuickItem *root = m_view->rootObject();
        if (!m_needsMask || !root) {
            if (!m_view->mask().isEmpty())
                m_view->setMask(QRegion());
            return;
        }
        QPainterPath outline;
        if (auto *idle = root->findChild<QQuickItem *>(QStringLiteral("notchIdleCapsule")); idle && idle->isVisible()) {
            // The capsule and its shadow, one point wider and lower.
            const QRectF rect = rectIn(idle, root).adjusted(-1, 0, 1, 2);
            outline.addRoundedRect(rect, rect.height() / 2, rect.height() / 2);
        }
        if (auto *hud = root->findChild<QQuickItem *>(QStringLiteral("notchStatusHUD")); hud && hud->isVisible())
            outline.addPath(NotchPanelShape::path(rectIn(hud, root), 0, 16));
        QRegion region = regionOf(outline);
        // An empty mask means no shape at all; keep one pixel so the window stays shaped.
        m_view->setMask(region.isEmpty() ? QRegion(0, 0, 1, 1) : region);
    }

    QQuickView *m_view = nullptr;
    NotchHandleViewModel *m_model = nullptr;
    bool m_needsMask = false;
};
} // namespace

QtPanelDesktop::QtPanelDesktop(CompanionManager *companionManager, AccountPresence *account, AuthManager *authManager,
                               QObject *parent)
    : QObject(parent), m_companionManager(companionManager), m_account(account), m_authManager(authManager),
      m_engine(new QQmlEngine(this))
{
    registerShellQmlModule(m_engine);
    for (QScreen *screen : QGuiApplication::screens())
        watchScreen(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        watchScreen(screen);
        if (m_screensChanged)
            m_screensChanged();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this] {
        if (m_screensChanged)
            m_screensChanged();
    });
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, [this] {
        if (m_screensChanged)
            m_screensChanged();
    });
}

QtPanelDesktop::~QtPanelDesktop()
{
    m_pointerSampler.cancel();
    delete m_trayIcon;
    delete m_trayMenu;
    delete m_panel;
}

bool QtPanelDesktop::hasCompositingManager()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true; // nothing shows black there
    Display *display = X11Display::shared();
    if (!display)
        return true;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    return XGetSelectionOwner(display, XInternAtom(display, name.constData(), False)) != None;
}

void QtPanelDesktop::schedulePanelMaskUpdate()
{
    // After the layout settles, once however many changes arrive together.
    if (m_isPanelMaskUpdatePending)
        return;
    m_isPanelMaskUpdatePending = true;
    QMetaObject::invokeMethod(this, [this] {
        m_isPanelMaskUpdatePending = false;
        updatePanelMask();
    }, Qt::QueuedConnection);
}

void QtPanelDesktop::updatePanelMask()
{
    if (!m_panel)
        return;
    QQuickItem *root = m_panel->rootObject();
    QQuickItem *content = root ? root->findChild<QQuickItem *>(QStringLiteral("panelContent")) : nullptr;
    if (!content || hasCompositingManager()) {
        if (!m_panel->mask().isEmpty())
            m_panel->setMask(QRegion());
        return;
    }
    // The outline of what the content shows: the sign-in card or the pages' chrome.
    QPainterPath outline;
    for (QQuickItem *child : content->childItems()) {
        if (!child->isVisible())
            continue;
        QQuickItem *shown = child;
        if (child->inherits("QQuickLoader"))
            shown = child->property("item").value<QQuickItem *>();
        if (!shown || !shown->isVisible() || shown->width() <= 0 || shown->height() <= 0)
            continue;
        outline.addPath(NotchPanelShape::path(rectIn(shown, content), panelTopFlareRadius, panelBottomRadius));
    }
    const QRegion region = regionOf(outline);
    m_panel->setMask(region.isEmpty() ? QRegion(0, 0, 1, 1) : region);
}

void QtPanelDesktop::watchScreen(QScreen *screen)
{
    connect(screen, &QScreen::geometryChanged, this, [this] {
        if (m_screensChanged)
            m_screensChanged();
    });
}

DesktopScreen QtPanelDesktop::describe(QScreen *screen)
{
    return DesktopScreen{screen->name(), screen->geometry(), screen->availableGeometry()};
}

QList<DesktopScreen> QtPanelDesktop::screens() const
{
    QList<DesktopScreen> list;
    for (QScreen *screen : QGuiApplication::screens())
        list << describe(screen);
    return list;
}

std::optional<DesktopScreen> QtPanelDesktop::primaryScreen() const
{
    if (QScreen *screen = QGuiApplication::primaryScreen())
        return describe(screen);
    return std::nullopt;
}

QPoint QtPanelDesktop::mouseLocation() const
{
    return QCursor::pos();
}

bool QtPanelDesktop::isApplicationActive() const
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void QtPanelDesktop::setScreensChangedHandler(std::function<void()> handler)
{
    m_screensChanged = std::move(handler);
}

void QtPanelDesktop::setUpStatusItem(std::function<void()> onClick, std::function<void()> onOpen)
{
    m_trayIcon = new QSystemTrayIcon(QIcon(QString::fromLatin1(kIconPath)), this);
    m_trayIcon->setToolTip(QStringLiteral("Olto"));
    // A right click shows the menu (the tray draws it), so only clicks toggle the panel.
    connect(m_trayIcon, &QSystemTrayIcon::activated, this,
            [onClick = std::move(onClick)](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    onClick();
            });
    // A QMenu has no QObject parent; the desktop owns it.
    m_trayMenu = new QMenu;
    QAction *open = m_trayMenu->addAction(QStringLiteral("Open Olto"));
    open->setObjectName(QStringLiteral("trayOpenAction"));
    connect(open, &QAction::triggered, this, [onOpen = std::move(onOpen)] { onOpen(); });
    QAction *quit = m_trayMenu->addAction(QStringLiteral("Quit Olto"));
    quit->setObjectName(QStringLiteral("trayQuitAction"));
    // Through the event loop's own end, so the app's shutdown runs as on SIGTERM.
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    m_trayIcon->setContextMenu(m_trayMenu);
    m_trayIcon->show();
}

std::optional<DesktopScreen> QtPanelDesktop::statusItemScreen() const
{
    if (!m_trayIcon)
        return std::nullopt;
    const QRect geometry = m_trayIcon->geometry();
    if (!geometry.isValid())
        return std::nullopt;
    if (QScreen *screen = QGuiApplication::screenAt(geometry.center()))
        return describe(screen);
    return std::nullopt;
}

void QtPanelDesktop::makePanel()
{
    if (m_panel)
        return;
    m_panel = new QQuickView(m_engine, nullptr);
    m_panelModel = new CompanionPanelViewModel(m_companionManager, m_account, m_authManager, m_nowPlaying, m_panel);
    m_panel->setTitle(QStringLiteral("Olto"));
    // Shown without the keyboard unless asked for it: a panel that opens under a resting pointer,
    // or that the app brings up, must not take the typing from the application the user works in.
    m_panel->setFlags(panelFlags | Qt::WindowDoesNotAcceptFocus);
    m_panel->installEventFilter(this);
    FloatingWindowSupport::addAlphaChannel(m_panel);
    m_panel->setColor(Qt::transparent);
    releaseGraphicsWhileHidden(m_panel);
    m_panel->setResizeMode(QQuickView::SizeRootObjectToView);
    Theme::shared().applyControlsPalette(m_panel->contentItem());
    m_panel->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(m_panelModel)}});
    m_panel->setSource(QUrl(QStringLiteral("qrc:/Olto/Panel/CompanionPanelView.qml")));
    // A page or form that hides (Escape, Cancel, a tab) hands the keyboard to what is shown.
    new ShownFocusKeeper(m_panel);
    m_panel->setGeometry(QRect(0, 0, 760, 300));
    if (QQuickItem *root = m_panel->rootObject()) {
        // The window follows its content's height whenever it changes (an error line, the
        // sign-up fields, steps and a confirmation appearing, the compact home turning wide).
        connect(root, &QQuickItem::implicitHeightChanged, this, [this] {
            if (m_contentHeightChanged)
                m_contentHeightChanged();
            schedulePanelMaskUpdate();
        });
        connect(root, &QQuickItem::implicitWidthChanged, this, &QtPanelDesktop::schedulePanelMaskUpdate);
    }
    // What the panel shows changes under a panel that has the keyboard (Sign out brings the
    // sign-in): once the new view is built, the keyboard goes to its first field.
    connect(m_panelModel, &CompanionPanelViewModel::contentChanged, this, [this] {
        QMetaObject::invokeMethod(this, [this] { focusInitialControlOfShownView(); }, Qt::QueuedConnection);
    });
    // A field that takes the focus (a click, Tab, or a page focusing it) means the panel is in use.
    connect(m_panel, &QQuickWindow::activeFocusItemChanged, this, [this] {
        QQuickItem *item = m_panel ? m_panel->activeFocusItem() : nullptr;
        if (item && m_panelUsed && (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")))
            m_panelUsed();
    });
    connect(m_panel, &QWindow::activeChanged, this, [this] {
        if (!m_panel)
            return;
        if (m_panel->isActive()) {
            m_hasBeenActiveSinceShown = true;
            // However it got the keyboard (a click into it, the tray, a launch), the sign-in
            // takes typing in its first field.
            focusInitialControlOfShownView();
            return;
        }
        // Another application took the focus: someone clicked outside the panel. A panel shown
        // again soon after it hid can hear of the focus it lost then only now, while the
        // keyboard it is being given is still on its way: that loss is not a click outside.
        if (!m_panel->isVisible() || !m_hasBeenActiveSinceShown)
            return;
        // A screen read took the panel off the screen for a moment and gives it the keyboard back.
        if (ScreenCaptureSource::shared().isGivingKeyboardBack(m_panel))
            return;
        if (m_panelKeyboardLost)
            m_panelKeyboardLost();
        if (m_clickOutside)
            m_clickOutside(QCursor::pos());
    });
}

bool QtPanelDesktop::hasPanel() const
{
    return m_panel != nullptr;
}

bool QtPanelDesktop::isPanelVisible() const
{
    return m_panel && m_panel->isVisible();
}

bool QtPanelDesktop::isPanelActive() const
{
    return m_panel && m_panel->isVisible() && m_panel->isActive();
}

QRect QtPanelDesktop::panelFrame() const
{
    return m_panel ? m_panel->geometry() : QRect();
}

double QtPanelDesktop::panelFittingHeight()
{
    if (!m_panel || !m_panel->rootObject())
        return 0;
    QQuickItem *root = m_panel->rootObject();
    root->polish();
    return root->implicitHeight();
}

void QtPanelDesktop::setContentHeightChangedHandler(std::function<void()> handler)
{
    m_contentHeightChanged = std::move(handler);
}

void QtPanelDesktop::setPanelFrame(const QRect &frame, bool animated)
{
    if (!m_panel)
        return;
    if (m_frameAnimation)
        m_frameAnimation->stop();
    m_wantedPanelFrame = frame;
    m_panelFrameRequestsLeft = panelFrameRequestsPerChange;
    if (!animated) {
        m_panel->setGeometry(frame);
        m_panel->update();
        return;
    }
    if (!m_frameAnimation) {
        m_frameAnimation = new QVariantAnimation(this);
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(QPointF(0.2, 0.9), QPointF(0.3, 1.0), QPointF(1.0, 1.0));
        m_frameAnimation->setEasingCurve(curve);
        m_frameAnimation->setDuration(int(frameAnimationSeconds * 1000));
        connect(m_frameAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            // Only a run's own frames: giving a stopped animation its new ends reports its value as
            // well, and the window jumped to the new end and back to the start before it moved.
            if (m_panel && m_frameAnimation->state() == QAbstractAnimation::Running)
                m_panel->setGeometry(value.toRect());
        });
    }
    m_frameAnimation->setStartValue(m_panel->geometry());
    m_frameAnimation->setEndValue(frame);
    m_frameAnimation->start();
}

void QtPanelDesktop::keepPanelFrame(QSize reported)
{
    // The X server reports each resize after the fact, and Qt takes every report for the window's
    // size, also one of an earlier step that arrives after a later step was asked for. A step asked
    // for while Qt believes the window has that size is never sent, so on a busy machine the last
    // step of a resize could be lost and the window stayed at an earlier height. Once the steps are
    // over, a report of another size than the one asked for asks for it again, a few times at most
    // (a window manager may hold the window to a size of its own).
    const bool isMoving = m_frameAnimation && m_frameAnimation->state() == QAbstractAnimation::Running;
    if (isMoving || !m_wantedPanelFrame.isValid() || reported == m_wantedPanelFrame.size() || m_panelFrameRequestsLeft <= 0)
        return;
    --m_panelFrameRequestsLeft;
    m_panel->setGeometry(m_wantedPanelFrame);
}

void QtPanelDesktop::setPanelUsedHandler(std::function<void()> handler)
{
    m_panelUsed = std::move(handler);
}

void QtPanelDesktop::setPanelKeyboardLostHandler(std::function<void()> handler)
{
    m_panelKeyboardLost = std::move(handler);
}

void QtPanelDesktop::bringPanelFront(bool takesKeyboard)
{
    if (!m_panel)
        return;
    m_panel->setOpacity(1);
    updatePanelMask();
    if (takesKeyboard && m_panel->flags().testFlag(Qt::WindowDoesNotAcceptFocus))
        m_panel->setFlags(panelFlags);
    // A hidden panel cannot have the keyboard, whatever Qt has yet to hear of.
    if (!m_panel->isVisible() || !m_panel->isActive())
        m_hasBeenActiveSinceShown = false;
    if (!m_panel->isVisible()) {
        FloatingWindowSupport::prepareFloatingPanel(m_panel);
        m_panel->show();
        // Asked again of the shown window: a window manager still letting the panel go from its
        // last hide when this show began drops what went with the mapping.
        FloatingWindowSupport::prepareFloatingPanel(m_panel);
    }
    m_panel->raise();
    // As the user's own choice (a tray click is one): a window manager that prevents focus
    // stealing would otherwise refuse a window whose last input is older than the click.
    if (takesKeyboard) {
        activateOwnWindow(m_panel);
        // Once the window manager has given it the keyboard: focus moved into a window that is
        // not active yet was lost again to the click that followed.
        if (m_panel->isActive()) {
            focusFirstControl();
        } else {
            auto once = std::make_shared<QMetaObject::Connection>();
            *once = connect(m_panel, &QWindow::activeChanged, this, [this, once] {
                if (!m_panel || !m_panel->isActive())
                    return;
                disconnect(*once);
                focusFirstControl();
            });
        }
    }
    // What building and showing the panel's pages freed goes back once they have settled.
    releaseFreedMemorySoon();
}

// A panel opened from the tray has the keyboard, so a screen reader should hear where it is at
// once rather than after the first Tab. Not as Tab would: a button's ring waits for that Tab.
void QtPanelDesktop::focusFirstControl()
{
    if (focusInitialControlOfShownView())
        return;
    QQuickItem *content = m_panel->contentItem();
    QQuickItem *focused = m_panel->activeFocusItem();
    if (focused && focused != content && focused != m_panel->rootObject())
        return;
    QQuickItem *first = content->nextItemInFocusChain(true);
    if (first && first != content)
        first->forceActiveFocus(Qt::OtherFocusReason);
}

bool QtPanelDesktop::focusInitialControlOfShownView()
{
    QQuickItem *root = m_panel ? m_panel->rootObject() : nullptr;
    auto *view = root ? root->property("initialFocusView").value<QQuickItem *>() : nullptr;
    auto *control = view ? view->property("initialFocusItem").value<QQuickItem *>() : nullptr;
    if (!control || !control->isVisible() || !control->isEnabled())
        return false;
    // Typing goes where the user put it in the view; anywhere else (nowhere, or a control of the
    // page the view replaced) it goes to the view's first field.
    QQuickItem *focused = m_panel->activeFocusItem();
    if (m_panel->isActive() && !(focused && view->isAncestorOf(focused)))
        control->forceActiveFocus(Qt::OtherFocusReason);
    return true;
}

void QtPanelDesktop::orderPanelOut()
{
    // A hidden window takes no more frames of a resize still running.
    if (m_frameAnimation)
        m_frameAnimation->stop();
    if (!m_panel)
        return;
    m_panel->hide();
    m_panel->releaseResources();
    // What the hidden panel freed (on this thread and the render thread) stays with the allocator
    // until it is handed back; once its release has run, the process gives it to the system.
    releaseFreedMemorySoon();
    // The next show leaves the keyboard where it is again.
    m_panel->setFlags(panelFlags | Qt::WindowDoesNotAcceptFocus);
}

bool QtPanelDesktop::eventFilter(QObject *watched, QEvent *event)
{
    if (m_panel && watched == m_panel && event->type() == QEvent::Resize)
        keepPanelFrame(static_cast<QResizeEvent *>(event)->size());
    if (m_panel && watched == m_panel && event->type() == QEvent::MouseButtonPress) {
        m_panelPressTimes[m_nextPanelPressTime] = static_cast<QMouseEvent *>(event)->timestamp();
        m_nextPanelPressTime = (m_nextPanelPressTime + 1) % m_panelPressTimes.size();
    }
    if (m_panel && watched == m_panel && m_panelUsed
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress))
        m_panelUsed();
    // The press itself goes on to the control under it, with the panel fully revealed.
    if (m_panel && watched == m_panel && event->type() == QEvent::MouseButtonPress) {
        // Before Qt Quick picks the control under the press.
        if (m_panelModel)
            m_panelModel->finishReveal();
        takeKeyboardForClick();
    }
    return QObject::eventFilter(watched, event);
}

void QtPanelDesktop::takeKeyboardForClick()
{
    // The user clicked into the panel: from now on it takes the keyboard (its fields want typing).
    if (!m_panel || !m_panel->isVisible())
        return;
    if (m_panel->flags().testFlag(Qt::WindowDoesNotAcceptFocus))
        m_panel->setFlags(panelFlags);
    // Asked for as the user's own choice, as a tray click is. Qt's own request speaks for the
    // application, and a window manager that prevents focus stealing may refuse that while
    // another application's window has the focus.
    if (!m_panel->isActive())
        activateOwnWindow(m_panel);
}

std::unique_ptr<NotchHandleWindow> QtPanelDesktop::makeNotchHandle(const DesktopScreen &, const QRect &frame,
                                                                   std::function<void()> onTap,
                                                                   std::function<void()> onHoverOpen)
{
    return std::make_unique<QuickNotchHandle>(m_engine, m_companionManager, frame, std::move(onTap),
                                              std::move(onHoverOpen));
}

void QtPanelDesktop::installClickOutsideMonitor(std::function<void(QPoint)> handler)
{
    m_clickOutside = std::move(handler);
    // A press on the desktop background, or under a window manager that does not move the focus
    // on click, never takes the activation away: the presses themselves are watched.
    if (!m_buttonMonitor) {
        m_buttonMonitor = new XInputButtonMonitor(this);
        connect(m_buttonMonitor, &XInputButtonMonitor::buttonPressed, this,
                [this](int, QPoint location, bool isOnOwnWindow) {
                    // Read late (a busy machine), a press finds the pointer where it has gone
                    // since: one that Qt handed the panel, at the same server time, was on it.
                    const unsigned long time = m_buttonMonitor->pressTime();
                    if (!isOnOwnWindow && time != 0
                        && std::find(m_panelPressTimes.begin(), m_panelPressTimes.end(), time)
                               != m_panelPressTimes.end()) {
                        isOnOwnWindow = true;
                        location = m_panel ? m_panel->geometry().center() : location;
                    }
                    // A press on the panel is a click into it, as the desktop saw it. Qt does not
                    // always hand the panel that press: a window manager that takes the press
                    // first, to focus on click, left the panel with only the release some of the
                    // time, and then the keyboard stayed with the other application.
                    if (isOnOwnWindow && m_panel && m_panel->isVisible() && m_panel->geometry().contains(location)) {
                        if (m_panelUsed)
                            m_panelUsed();
                        takeKeyboardForClick();
                    }
                    // Only presses meant for other applications count; our own cards and toasts are not outside.
                    if (m_clickOutside && !isOnOwnWindow)
                        m_clickOutside(location);
                });
    }
    m_buttonMonitor->start();
}

void QtPanelDesktop::removeClickOutsideMonitor()
{
    m_clickOutside = nullptr;
    if (m_buttonMonitor)
        m_buttonMonitor->stop();
}

void QtPanelDesktop::installMouseMoveMonitors(std::function<void(QPoint)> handler)
{
    m_mouseMoved = std::move(handler);
    m_lastPointer = QCursor::pos();
    m_pointerSampler.cancel();
    if (!m_pointerMonitor) {
        m_pointerMonitor = new XInputPointerMonitor(this);
        connect(m_pointerMonitor, &XInputPointerMonitor::pointerMoved, this, [this](QPoint location) {
            if (m_mouseMoved)
                m_mouseMoved(location);
        });
    }
    if (m_pointerMonitor->start())
        return;
    // No XInput2: sample the pointer instead.
    m_pointerSampler = Scheduler::shared().every(pointerSampleIntervalSeconds, this, [this] {
        const QPoint now = QCursor::pos();
        if (now == m_lastPointer || !m_mouseMoved)
            return;
        m_lastPointer = now;
        m_mouseMoved(now);
    });
}

void QtPanelDesktop::removeMouseMoveMonitors()
{
    m_pointerSampler.cancel();
    if (m_pointerMonitor)
        m_pointerMonitor->stop();
    m_mouseMoved = nullptr;
}

} // namespace olto
