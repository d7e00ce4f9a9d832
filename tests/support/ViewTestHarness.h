#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class QQuickItem;

namespace olto::test {

// Loads one QML view offscreen (its root an Item, given its view model as an initial property),
// hosts it in a window of the view's size, and lets a test find controls by objectName, click
// them, type into them, and save a PNG of the window for a person to look at.
class ViewTestHarness {
public:
    // `prepareEngine` sets the engine up for the view's module (import paths, image providers).
    explicit ViewTestHarness(std::function<void(QQmlEngine &)> prepareEngine = {});
    ~ViewTestHarness();

    // False when the view failed to load; `errors()` then says why.
    bool load(const QUrl &url, const QVariantMap &initialProperties = {});
    QString errors() const { return m_errors; }

    QQmlEngine &engine() { return *m_engine; }
    QQuickWindow *window() const { return m_window.get(); }
    QQuickItem *root() const { return m_root; }

    // The first item with this objectName (depth-first), or nullptr.
    QQuickItem *find(const QString &objectName) const;
    // True when the item exists, is visible and enabled, lies in the window, and was clicked at its centre.
    bool click(const QString &objectName);
    // Gives the item focus (clicking it) and types `text` key by key.
    bool typeText(const QString &objectName, const QString &text);
    // Moves the mouse over the item (at its centre, or at `at` in its own coordinates) so its
    // hover handlers see it; false when the item is not shown in the window.
    bool hover(const QString &objectName, std::optional<QPointF> at = std::nullopt);
    // Moves the mouse out of the window: every hover ends.
    void unhover();
    // Turns the mouse wheel over the item's centre: `steps` notches, positive scrolls down (as a
    // wheel turned towards the user). False when the item is not shown in the window.
    bool scroll(const QString &objectName, int steps);
    // Turns the wheel over the flickable named `objectName` until it shows its end, each turn's
    // motion over before the next and before this returns: a click that follows lands where its
    // control stays (a moving flickable takes a press for itself, or slides the control from under
    // the release). False when the item is not shown or its end never comes.
    bool scrollToEnd(const QString &objectName);
    // The handle of the vertical scroll bar named `<flickable>ScrollBar` of the flickable named
    // `flickable`, in the flickable's coordinates, with the bar shown as while the wheel turns;
    // empty when either is missing.
    QRectF scrollBarHandle(const QString &flickable);
    // Sends one key press and release to the item with focus.
    void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Every non-empty text shown now (visible Text and TextEdit items, not input fields), in tree order.
    QStringList shownTexts() const;
    // "Role name" of every element of the window's accessibility tree, as a screen reader gets it
    // ("Button Save", "StaticText Memory"), depth first; hidden items are not in it.
    QStringList accessibleElements() const;
    // Lets bindings, animations and image loading settle.
    void settle(int milliseconds = 50);

    QImage grab();
    // Saves the window as <artifact folder>/<name>.png and returns the path (empty on failure).
    // The folder is $OLTO_TEST_ARTIFACTS when set, else "view-screenshots" in the working folder.
    QString savePng(const QString &name);
    static QString artifactFolder();
    // Whether `window` draws a frame from now on, within a generous bound: what the last change
    // showed is then on the screen.
    static bool waitForFrame(QQuickWindow *window);

private:
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QQuickItem *m_root = nullptr;
    QString m_errors;
};

} // namespace olto::test
