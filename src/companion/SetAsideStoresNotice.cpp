#include "companion/SetAsideStoresNotice.h"

#include "agent/AgentTaskStore.h"
#include "knowledge/OltoMemory.h"
#include "knowledge/OltoSessionState.h"
#include "knowledge/OltoSkillStore.h"
#include "overlay/OltoActionToastPresenter.h"

#include <QPointer>
#include <QStringList>

namespace olto {

namespace {
// "a", "a and b", "a, b and c".
QString spokenList(const QStringList &parts)
{
    if (parts.size() < 2)
        return parts.value(0);
    return QStringList(parts.mid(0, parts.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(" and ")
        + parts.last();
}
} // namespace

std::optional<SetAsideStoresNotice::Toast> SetAsideStoresNotice::toast(const QList<KeptFile> &keptFiles)
{
    if (keptFiles.isEmpty())
        return std::nullopt;
    QStringList stores;
    QStringList names;
    for (const KeptFile &kept : keptFiles) {
        stores.append(kept.storeName);
        names.append(kept.keptFileName);
    }
    const bool one = keptFiles.size() == 1;
    return Toast{QStringLiteral("Your ") + spokenList(stores)
                     + (one ? QStringLiteral(" file could not be read") : QStringLiteral(" files could not be read")),
                 (one ? QStringLiteral("It was kept as ") : QStringLiteral("They were kept as "))
                     + spokenList(names)};
}

bool SetAsideStoresNotice::show(OltoActionToastPresenter &toasts, const OltoMemory *memory,
                                const OltoSkillStore *skills, const AgentTaskStore *agentTasks,
                                const OltoSessionState *sessionState)
{
    QList<KeptFile> kept;
    const auto add = [&kept](const QString &storeName, const QString &keptFileName) {
        if (!keptFileName.isEmpty())
            kept.append({storeName, keptFileName});
    };
    if (memory)
        add(QStringLiteral("memory"), memory->setAsideFileName());
    if (skills)
        add(QStringLiteral("skills"), skills->setAsideFileName());
    if (agentTasks)
        add(QStringLiteral("agent tasks"), agentTasks->setAsideFileName());
    if (sessionState)
        add(QStringLiteral("recent activity"), sessionState->setAsideFileName());
    const std::optional<Toast> notice = toast(kept);
    if (!notice)
        return false;
    toasts.show(QStringLiteral("exclamationmark.triangle"), notice->title, notice->subtitle);
    return true;
}

void SetAsideStoresNotice::showOnceLoaded(OltoActionToastPresenter &toasts, const OltoMemory *memory,
                                          const OltoSkillStore *skills, const AgentTaskStore *agentTasks,
                                          const OltoSessionState *sessionState)
{
    if (!agentTasks || agentTasks->isLoaded()) {
        show(toasts, memory, skills, agentTasks, sessionState);
        return;
    }
    QObject::connect(
        agentTasks, &AgentTaskStore::loaded, agentTasks,
        [toasts = QPointer(&toasts), memory = QPointer(memory), skills = QPointer(skills), agentTasks,
         sessionState = QPointer(sessionState)] {
            if (toasts)
                show(*toasts, memory, skills, agentTasks, sessionState);
        },
        Qt::SingleShotConnection);
}

} // namespace olto
