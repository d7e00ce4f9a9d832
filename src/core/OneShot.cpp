#include "core/OneShot.h"

#include <QPointer>

namespace olto {

bool OneShotState::markResumed()
{
    isResumed = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            isDelivered = true;
            emit delivered();
        },
        Qt::QueuedConnection);
    return true;
}

} // namespace olto
