#include "companion/OltoRegionFocusController.h"

namespace olto {

OltoRegionFocusController::OltoRegionFocusController(CompanionManager *companionManager, QObject *parent)
    : QObject(parent), m_companionManager(companionManager)
{
}

void OltoRegionFocusController::start()
{
    if (m_isListening)
        return;
    m_isListening = true;
    emit isListeningChanged();
}

} // namespace olto
