#include "overlay/KeyCap.h"

namespace olto {

namespace {
KeyCap blank(double widthUnits)
{
    return KeyCap{QUuid::createUuid(), std::nullopt, std::nullopt, widthUnits};
}

KeyCap named(const QString &keyID, const QString &symbol, double widthUnits)
{
    return KeyCap{QUuid::createUuid(), keyID, symbol, widthUnits};
}

void appendBlanks(QList<KeyCap> &row, int count, double widthUnits)
{
    for (int i = 0; i < count; ++i)
        row.append(blank(widthUnits));
}
} // namespace

const QList<QList<KeyCap>> &keyboardHintRows()
{
    static const QList<QList<KeyCap>> rows = [] {
        QList<KeyCap> first;
        appendBlanks(first, 13, 1);
        first.append(blank(1.5));

        QList<KeyCap> second{blank(1.5)};
        appendBlanks(second, 12, 1);
        second.append(blank(1));

        QList<KeyCap> third{blank(1.75)};
        appendBlanks(third, 11, 1);
        third.append(blank(1.75));

        QList<KeyCap> fourth{named(QStringLiteral("shift"), QStringLiteral("Shift"), 2.25)};
        appendBlanks(fourth, 10, 1);
        fourth.append(blank(2.25));

        QList<KeyCap> fifth{blank(1), named(QStringLiteral("control"), QStringLiteral("Ctrl"), 1),
                            named(QStringLiteral("option"), QStringLiteral("Alt"), 1)};
        for (double width : {1.25, 6.0, 1.25, 1.0, 1.0, 1.0})
            fifth.append(blank(width));
        return QList<QList<KeyCap>>{first, second, third, fourth, fifth};
    }();
    return rows;
}

} // namespace olto
