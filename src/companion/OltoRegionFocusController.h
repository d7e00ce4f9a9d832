#pragma once

#include <QObject>

namespace olto {

class CompanionManager;

// Region focus: hold Alt, draw a lasso around part of a screen and ask about that part only.
// Made with no hold monitor and no lasso; `start` begins listening and it is never stopped.
class OltoRegionFocusController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isListening READ isListening NOTIFY isListeningChanged)

public:
    static constexpr double holdThresholdSeconds = 0.2;

    explicit OltoRegionFocusController(CompanionManager *companionManager, QObject *parent = nullptr);

    void start();
    bool isListening() const { return m_isListening; }
    CompanionManager *companionManager() const { return m_companionManager; }

signals:
    void isListeningChanged();

private:
    CompanionManager *m_companionManager;
    bool m_isListening = false;
};

} // namespace olto
