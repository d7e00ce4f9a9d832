#pragma once

#include <QList>
#include <QObject>
#include <memory>

class QSocketNotifier;
typedef struct _XDisplay Display;

namespace olto {

// Top-level windows of the default screen being mapped or restacked, from the root window's
// SubstructureNotify events on a private X connection read through a socket notifier: nothing
// runs while the windows stay put. Each batch of events is reported once, with the windows it
// concerned, so a listener can skip the changes it made itself.
class X11StackingMonitor : public QObject {
    Q_OBJECT
public:
    explicit X11StackingMonitor(QObject *parent = nullptr);
    ~X11StackingMonitor() override;

    // False when there is no X11 display.
    bool start();
    void stop();
    bool isRunning() const { return m_display != nullptr; }

signals:
    // X window ids, each once.
    void windowsRestacked(const QList<quint64> &windows);

private:
    void readEvents();

    Display *m_display = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace olto
