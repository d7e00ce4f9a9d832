#include "knowledge/OltoSkillsLibraryWindowController.h"

#include "app/OltoDebugLog.h"
#include "app/ShownFocusKeeper.h"
#include "app/Theme.h"
#include "knowledge/KnowledgeQml.h"
#include "knowledge/OltoSkillsLibraryViewModel.h"

#include <QColor>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlEngine>
#include <QQuickView>
#include <QScreen>

namespace olto {

OltoSkillsLibraryWindowController::OltoSkillsLibraryWindowController(std::shared_ptr<OltoSkillCatalog> catalog,
                                                                     AuthManager *authManager, OltoSkillStore *skillStore,
                                                                     QObject *parent)
    : QObject(parent), m_catalog(std::move(catalog)), m_authManager(authManager), m_skillStore(skillStore)
{
}

OltoSkillsLibraryWindowController::~OltoSkillsLibraryWindowController()
{
    // The view goes before the engine and the view model it binds to.
    m_window.reset();
    m_engine.reset();
}

void OltoSkillsLibraryWindowController::makeWindow()
{
    m_viewModel = std::make_unique<OltoSkillsLibraryViewModel>(m_catalog, m_authManager, m_skillStore);
    connect(m_viewModel.get(), &OltoSkillsLibraryViewModel::closeRequested, this, &OltoSkillsLibraryWindowController::hide);

    m_engine = std::make_unique<QQmlEngine>();
    KnowledgeQml::prepareEngine(*m_engine);
    m_window = std::make_unique<QQuickView>(m_engine.get(), nullptr);
    m_window->setTitle(QStringLiteral("Skills Library"));
    // Olto's own icon in the window list and the window switcher, not the desktop's generic one.
    m_window->setIcon(QIcon(QStringLiteral(":/olto/icons/olto-app-icon.svg")));
    // An ordinary top-level window: the window manager frames it and lists it among the others.
    m_window->setFlags(Qt::Window);
    // The view's own background, so its rounded corners sit on the same colour, not on black.
    m_window->setColor(QColor(18, 18, 20));
    m_window->setResizeMode(QQuickView::SizeRootObjectToView);
    Theme::shared().applyControlsPalette(m_window->contentItem());
    new ShownFocusKeeper(m_window.get());
    m_window->resize(windowWidth, windowHeight);
    m_window->setMinimumSize(QSize(windowWidth, windowHeight));
    m_window->setMaximumSize(QSize(windowWidth, windowHeight));
    m_window->setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(m_viewModel.get())}});
    m_window->setSource(KnowledgeQml::viewUrl(QStringLiteral("OltoSkillsLibraryView")));
    if (m_window->status() != QQuickView::Ready) {
        for (const QQmlError &error : m_window->errors())
            OltoDebugLog::shared().log(OltoDebugLog::Category::error, QStringLiteral("Skills Library view: ") + error.toString());
    }
}

void OltoSkillsLibraryWindowController::show()
{
    if (!m_window)
        makeWindow();
    const QPoint pointer = QCursor::pos();
    QScreen *screen = QGuiApplication::screenAt(pointer);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect frame = screen->geometry();
        m_window->setScreen(screen);
        m_window->setPosition(frame.center().x() + 1 - windowWidth / 2, frame.center().y() + 1 - windowHeight / 2);
    }
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
    m_viewModel->start();
}

void OltoSkillsLibraryWindowController::hide()
{
    if (m_window)
        m_window->hide();
}

} // namespace olto
