#include "overlay/OltoKeyboardHintController.h"

#include "core/ApplicationSingleton.h"

namespace olto {

OltoKeyboardHintController &OltoKeyboardHintController::shared()
{
    return ApplicationSingleton<OltoKeyboardHintController>::instance(
        [] { return new OltoKeyboardHintController(); });
}

OltoKeyboardHintController::OltoKeyboardHintController(QObject *parent)
    : OltoWalkthroughPanelController(new OltoKeyboardHintState(keyboardHintRows()), QStringLiteral("Olto keys"),
                                     QUrl(QStringLiteral("qrc:/Olto/Overlay/OltoKeyboardHintView.qml")),
                                     QSizeF(panelWidth, panelHeight), parent),
      m_state(static_cast<OltoKeyboardHintState *>(panelState()))
{
}

void OltoKeyboardHintController::highlight(const QSet<QString> &keyIDs, const QString &caption)
{
    m_state->refreshAccent();
    m_state->setHighlightedKeyIDs(keyIDs);
    m_state->setCaption(caption);
}

void OltoKeyboardHintController::clearHighlight()
{
    m_state->setHighlightedKeyIDs({});
}

void OltoKeyboardHintController::resetHighlight()
{
    m_state->setHighlightedKeyIDs({});
    m_state->setCaption(QString());
}

} // namespace olto
