#pragma once

#include "app/QuickItemAccessible.h"

namespace olto {

// What a screen reader gets of a field whose text is secret (a password, an API key): its label
// as its name and a mask character for every character typed, never the text itself. Qt 6.4
// gives such a field no name at all (its Accessible name reads empty), and hands its text out in
// clear to any program on the accessibility bus. A field asks for this by declaring its label as
// an `accessibleName` property (known when the item is made, before its echo mode is set, when
// the first screen reader question can already come).
class SecretFieldAccessible : public QuickItemAccessible,
                              public QAccessibleTextInterface,
                              public QAccessibleActionInterface {
public:
    explicit SecretFieldAccessible(QQuickItem *item);

    // A text input with an `accessibleName` property.
    static bool serves(const QQuickItem *item);

    QAccessible::Role role() const override;
    QString text(QAccessible::Text type) const override;
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    // Text: the mask, one character for each typed one.
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &actionName) const override;

protected:
    QList<QAccessibleInterface *> children() const override { return {}; }

private:
    // The echo mode hides what is typed (the field may also be shown in clear).
    bool isSecret() const;
    QRectF cursorRectangle(int position) const;
};

} // namespace olto
