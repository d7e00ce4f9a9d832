#pragma once

#include "core/ScreenGeometry.h"

#include <QObject>
#include <QRect>
#include <QRegion>

class QQmlEngine;
class QQuickItem;
class QQuickView;
class QScreen;

namespace olto {

class OltoActionToastState;

// The toast's floating window: frameless, transparent, above other windows on every workspace,
// never focused and never hit by the mouse (clicks go to the windows beneath). Without a
// compositing manager its mask is the chip's outline, following the chip's pose, so the corners
// around the chip never show as black.
class OltoActionToastPanel : public QObject {
    Q_OBJECT

public:
    static constexpr double width = 440;
    static constexpr double height = 128;
    static constexpr double topInset = 4;

    explicit OltoActionToastPanel(OltoActionToastState *state, QObject *parent = nullptr);
    ~OltoActionToastPanel() override;

    // The panel's frame in global points for a display and its available area (both in global
    // points): centred horizontally, its top edge `topInset` below the top of the available area.
    static GlobalRect frameOnScreen(const GlobalRect &displayFrame, const GlobalRect &visibleFrame);
    // Moves the panel onto the primary screen; false (and the frame kept) when there is none.
    bool placeOnMainScreen();
    // Shows it without activating anything.
    void orderFront();
    void orderOut();
    bool isVisible() const;

    QQuickView *window() const { return m_view; }
    QQuickItem *chip() const;
    // The shape in force: the chip's outline without a compositor, else empty (the whole window).
    QRegion currentMask() const { return m_mask; }

private:
    void updateMask();

    OltoActionToastState *m_state = nullptr;
    QQmlEngine *m_engine = nullptr;
    QQuickView *m_view = nullptr;
    bool m_isCompositing = false;
    QRegion m_mask;
};

} // namespace olto
