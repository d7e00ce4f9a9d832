#include "companion/CompanionManager.h"

namespace olto {

void CompanionManager::setCurrentImprovedText(std::optional<QString> text)
{
    if (text == m_currentImprovedText)
        return;
    m_currentImprovedText = std::move(text);
    emit currentImprovedTextChanged();
}

} // namespace olto
