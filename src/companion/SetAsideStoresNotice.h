#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace olto {

class AgentTaskStore;
class OltoActionToastPresenter;
class OltoMemory;
class OltoSessionState;
class OltoSkillStore;

// Tells the user, once, that a store's file did not decode at start and was kept aside under
// another name: otherwise they would only find their memory, skills or tasks empty.
class SetAsideStoresNotice {
public:
    struct KeptFile {
        QString storeName;    // "memory", "skills"…
        QString keptFileName; // the name the file now has, beside where it was
    };
    struct Toast {
        QString title;
        QString subtitle;
    };

    // One toast for all of them; none when no file was set aside.
    static std::optional<Toast> toast(const QList<KeptFile> &keptFiles);

    // The stores' set-aside files, in this order; null stores are skipped. True when a toast was shown.
    static bool show(OltoActionToastPresenter &toasts, const OltoMemory *memory, const OltoSkillStore *skills,
                     const AgentTaskStore *agentTasks, const OltoSessionState *sessionState);
    // `show` once every store has read its file: now, or when the agent tasks, read on a worker,
    // are in. The GUI thread never waits for that read. Stores gone by then are skipped.
    static void showOnceLoaded(OltoActionToastPresenter &toasts, const OltoMemory *memory,
                               const OltoSkillStore *skills, const AgentTaskStore *agentTasks,
                               const OltoSessionState *sessionState);
};

} // namespace olto
