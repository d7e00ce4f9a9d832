#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace olto {

// The symbol a skill category shows: exact, case-sensitive names; anything else draws the wand.
QString skillIconSystemName(const QString &category);

// What the panel's QML needs of the chrome that is computed, not drawn (`PanelChrome` in QML).
class PanelChrome : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static PanelChrome *create(QQmlEngine *, QJSEngine *) { return new PanelChrome(); }
    Q_INVOKABLE QString skillIconSystemName(const QString &category) const { return olto::skillIconSystemName(category); }
    // The panel's spring curve (PanelMotion), for views that animate selections with it.
    Q_INVOKABLE double spring(double response, double damping, double seconds) const;
    Q_INVOKABLE double springSettleSeconds(double response, double damping) const;
};

} // namespace olto
