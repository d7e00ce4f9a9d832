#pragma once

#include <QObject>

namespace olto {

// The in-process notifications that connect the tray panel to the rest of the app.
// Posting emits at once on the calling (GUI) thread.
class AppBus : public QObject {
    Q_OBJECT
public:
    static AppBus &shared();

    // Posts a notification by its name ("pindleDismissPanel", …); unknown names are ignored.
    Q_INVOKABLE void post(const QString &name);

    void postDismissPanel() { emit pindleDismissPanel(); }
    void postShowPanel() { emit pindleShowPanel(); }
    void postPanelAnimateIn() { emit oltoPanelAnimateIn(); }
    void postPanelAnimateOut() { emit oltoPanelAnimateOut(); }
    void postPanelResize() { emit oltoPanelResize(); }

signals:
    void pindleDismissPanel();
    void pindleShowPanel();
    void oltoPanelAnimateIn();
    void oltoPanelAnimateOut();
    void oltoPanelResize();
};

} // namespace olto
