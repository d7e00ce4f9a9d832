#pragma once

#include "core/ScreenGeometry.h"

#include <QObject>
#include <QPainterPath>
#include <QRegion>
#include <QSizeF>
#include <QUrl>
#include <QVariantMap>
#include <functional>

class QQmlEngine;
class QQuickItem;
class QQuickView;

namespace olto {

// A floating panel of the overlays (toasts, walkthrough panels): a frameless, transparent window
// above other windows on every workspace, never focused and never hit by the mouse (clicks go to
// the windows beneath), drawn dark whatever the desktop's theme. It is placed in global points and
// converted to Qt's coordinates in one place. Without a compositing manager its mask is the
// outline of one item of the view (the card), following that item's pose, so the transparent
// corners never show as black.
class OltoFloatingPanel : public QObject {
    Q_OBJECT

public:
    // `view` is a QML view whose root takes `initialProperties`; `maskItemName` names the item
    // whose outline shapes the window when nothing composites.
    OltoFloatingPanel(const QString &title, const QUrl &view, QSizeF size, const QVariantMap &initialProperties,
                      const QString &maskItemName, QObject *parent = nullptr);
    ~OltoFloatingPanel() override;

    QSizeF size() const { return m_size; }

    // A frame of this panel's size whose centre is `lift` points above the centre of `area`
    // (global points, y up).
    static GlobalRect centredAbove(const GlobalRect &area, QSizeF size, double lift);
    // Moves the panel to the frame `place` gives for the primary screen's whole frame and its
    // available area (global points); false (and the frame kept) when there is no screen.
    bool placeOnMainScreen(const std::function<GlobalRect(const GlobalRect &display, const GlobalRect &visible)> &place);
    // The frame last set, in global points.
    GlobalRect frame() const { return m_frame; }

    // Shows it without activating anything, above the other windows.
    void orderFront();
    void orderOut();
    bool isVisible() const;

    QQuickView *window() const { return m_view; }
    QQuickItem *maskItem() const;
    // The shape in force: the mask item's outline without a compositor, else empty (the whole window).
    QRegion currentMask() const { return m_mask; }

public slots:
    // Call when the mask item's pose may have changed.
    void updateMask();

protected:
    // The mask item's outline in its own coordinates; a rounded rectangle unless overridden.
    virtual QPainterPath maskOutline(QSizeF itemSize) const;
    void setMaskCornerRadius(double radius) { m_maskCornerRadius = radius; }

private:
    QSizeF m_size;
    QString m_maskItemName;
    double m_maskCornerRadius = 22;
    QQmlEngine *m_engine = nullptr;
    QQuickView *m_view = nullptr;
    bool m_isCompositing = false;
    QRegion m_mask;
    GlobalRect m_frame;
};

} // namespace olto
