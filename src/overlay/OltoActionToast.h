#pragma once

#include <QString>
#include <QUuid>

namespace olto {

// One confirmation toast: a symbol, a title and a one-line subtitle. Every show makes a new id.
struct OltoActionToast {
    QUuid id;
    QString iconSystemName;
    QString title;
    QString subtitle;

    bool operator==(const OltoActionToast &) const = default;
};

} // namespace olto
