#include "overlay/OltoActionToastState.h"

#include "app/OltoCursorColor.h"

#include <algorithm>

namespace olto {

OltoActionToastState::OltoActionToastState(QObject *parent) : QObject(parent), m_presentation(0)
{
    connect(&m_presentation, &AnimatedValue::valueChanged, this, &OltoActionToastState::presentationChanged);
    refreshAccent();
}

void OltoActionToastState::setCurrent(const OltoActionToast &toast)
{
    m_current = toast;
    refreshAccent();
    emit currentChanged();
}

bool OltoActionToastState::changePresented(bool presented)
{
    if (m_isPresented == presented)
        return false;
    m_isPresented = presented;
    refreshAccent();
    emit isPresentedChanged();
    return true;
}

void OltoActionToastState::setPresented(bool presented)
{
    if (changePresented(presented))
        m_presentation.setValue(presented ? 1 : 0);
}

void OltoActionToastState::setPresented(bool presented, const Spring &spring)
{
    changePresented(presented);
    m_presentation.animate(presented ? 1 : 0, spring);
}

void OltoActionToastState::setPresented(bool presented, double duration, const QEasingCurve &curve)
{
    changePresented(presented);
    m_presentation.animate(presented ? 1 : 0, duration, curve);
}

// The spring overshoots a little past the shown pose; scale and offset follow it, opacity cannot.
double OltoActionToastState::chipScale() const
{
    return hiddenScale + (1 - hiddenScale) * presentation();
}

double OltoActionToastState::chipOffsetY() const
{
    return hiddenOffsetY * (1 - presentation());
}

double OltoActionToastState::chipOpacity() const
{
    return std::clamp(presentation(), 0.0, 1.0);
}

void OltoActionToastState::refreshAccent()
{
    const QColor accent = OltoCursorColors::color(OltoCursorColors::current());
    if (accent == m_accent)
        return;
    m_accent = accent;
    emit accentChanged();
}

} // namespace olto
