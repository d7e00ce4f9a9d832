#pragma once

#include <QObject>
#include <memory>

class QQmlEngine;
class QQuickView;

namespace olto {

class AuthManager;
class OltoSkillCatalog;
class OltoSkillStore;
class OltoSkillsLibraryViewModel;

// The Skills Library's one window: built on the first `show`, kept for the life of the process
// (closing only hides it, so its state survives), and centred on the screen under the pointer
// each time it is shown. The app makes one and hands it to whoever opens the library.
class OltoSkillsLibraryWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int windowWidth = 920;
    static constexpr int windowHeight = 640;
    static constexpr int cornerRadius = 20;

    OltoSkillsLibraryWindowController(std::shared_ptr<OltoSkillCatalog> catalog, AuthManager *authManager,
                                      OltoSkillStore *skillStore, QObject *parent = nullptr);
    ~OltoSkillsLibraryWindowController() override;

    // Builds the window on the first call, centres it on the screen under the pointer, raises
    // and activates it. Every showing loads the catalog again.
    void show();
    // Hides the window; its state stays.
    void hide();

    QQuickView *window() const { return m_window.get(); }
    OltoSkillsLibraryViewModel *viewModel() const { return m_viewModel.get(); }

private:
    void makeWindow();

    std::shared_ptr<OltoSkillCatalog> m_catalog;
    AuthManager *m_authManager = nullptr;
    OltoSkillStore *m_skillStore = nullptr;
    std::unique_ptr<OltoSkillsLibraryViewModel> m_viewModel;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickView> m_window;
};

} // namespace olto
