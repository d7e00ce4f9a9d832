#pragma once

#include "app/QuickItemAccessible.h"

namespace olto {

// What a screen reader gets of a text shown to be read (a Text item with Accessible properties):
// its words as its name, and nothing it could move the keyboard to. Qt 6.4 marks every static
// text focusable, so a reader offered each label of a page as a stop of its own.
class StaticTextAccessible : public QuickItemAccessible {
public:
    explicit StaticTextAccessible(QQuickItem *item);

    static bool serves(const QQuickItem *item);

    QAccessible::Role role() const override;
    QString text(QAccessible::Text type) const override;
    QAccessible::State state() const override;

protected:
    QList<QAccessibleInterface *> children() const override { return {}; }
};

} // namespace olto
