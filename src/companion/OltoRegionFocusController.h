#pragma once

#include "core/ScreenGeometry.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPoint>
#include <optional>
#include <functional>
#include <memory>

class QScreen;

namespace olto {

class CompanionManager;
class OltoLassoPanel;
class OltoLassoView;
class OltoOptionHoldMonitor;

// What region focus needs of the desktop; anything left empty is the real thing.
struct RegionFocusEnvironment {
    // The pointer, in Qt's global coordinates.
    std::function<QPoint()> pointerLocation;
    // The JPEG of a region (global screen points).
    std::function<QCoro::Task<QByteArray>(GlobalRect)> captureScreenRegion;
    // A toast: symbol name, title, subtitle.
    std::function<void(const QString &, const QString &, const QString &)> showToast;
};

// Region focus: hold Alt, draw a lasso around part of a screen and ask about that part only.
// Made with no hold monitor and no lasso; `start` begins listening and it is never stopped. The
// lasso lives from the hold's start to its end (or Escape); the region is captured 70 ms after
// the lasso has gone, so it is not in the picture. GUI thread only.
class OltoRegionFocusController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isListening READ isListening NOTIFY isListeningChanged)

public:
    static constexpr double holdThresholdSeconds = 0.2;
    static constexpr double minRegionSide = 8;
    static constexpr double regionPadding = 10;
    static constexpr double captureDelay = 0.07;

    explicit OltoRegionFocusController(CompanionManager *companionManager, QObject *parent = nullptr);
    OltoRegionFocusController(CompanionManager *companionManager, RegionFocusEnvironment environment,
                              QObject *parent = nullptr);
    ~OltoRegionFocusController() override;

    // Installs the Alt-hold monitoring (once; a later call replaces the monitor).
    void start();
    bool isListening() const { return m_isListening; }
    CompanionManager *companionManager() const { return m_companionManager; }
    OltoOptionHoldMonitor *optionHoldMonitor() const { return m_optionHoldMonitor.get(); }
    OltoLassoPanel *lassoPanel() const { return m_lassoPanel.get(); }
    OltoLassoView *lassoView() const { return m_lassoView.get(); }

    void beginLasso();
    void endLasso();
    void dismissLasso();
    // Escape: listening is cancelled and the lasso goes; the later Alt release finds nothing.
    void cancelRegionFocus();

    // The screen whose frame holds `pointer` (Qt's global coordinates), else the primary screen.
    static QScreen *screenForPointer(QPoint pointer);
    // The region to capture for the drawn points (lasso coordinates) of a lasso covering
    // `panelFrame` (Qt's global coordinates): their bounds grown by 10 on each side, in global
    // screen points; none when the drawing is narrower or lower than 8.
    static std::optional<GlobalRect> regionForDrawing(const QList<QPointF> &points, const QRect &panelFrame,
                                                      const QRect &primaryFrame);

signals:
    void isListeningChanged();

private:
    QCoro::Task<void> captureRegion(GlobalRect region);
    void abandonListening();

    CompanionManager *m_companionManager;
    RegionFocusEnvironment m_environment;
    std::unique_ptr<OltoOptionHoldMonitor> m_optionHoldMonitor;
    std::unique_ptr<OltoLassoPanel> m_lassoPanel;
    std::unique_ptr<OltoLassoView> m_lassoView;
    bool m_isListening = false;
};

} // namespace olto
