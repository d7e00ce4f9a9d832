#pragma once

#include <QList>
#include <QString>
#include <QUuid>

namespace olto {

// One card of the capabilities showcase and the line the companion says while it is singled out.
struct CapabilityShowcaseItem {
    QUuid id;
    QString icon; // a symbol name
    QString title;
    QString blurb;
    QString spokenLine;
};

// The six cards, in order (index 0 to 5); made once per process.
const QList<CapabilityShowcaseItem> &capabilityShowcaseItems();

} // namespace olto
