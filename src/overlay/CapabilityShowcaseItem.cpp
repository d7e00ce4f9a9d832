#include "overlay/CapabilityShowcaseItem.h"

namespace olto {

const QList<CapabilityShowcaseItem> &capabilityShowcaseItems()
{
    static const QList<CapabilityShowcaseItem> items = [] {
        auto item = [](const char *icon, const QString &title, const QString &blurb, const QString &spokenLine) {
            return CapabilityShowcaseItem{QUuid::createUuid(), QString::fromUtf8(icon), title, blurb, spokenLine};
        };
        return QList<CapabilityShowcaseItem>{
            item("rectangle.on.rectangle", QStringLiteral("See your screen"),
                 QStringLiteral("Ask about anything you're looking at"),
                 QStringLiteral("I can see whatever's on your screen — ask me about an error, a web page, anything "
                                "you're looking at.")),
            item("macwindow.on.rectangle", QStringLiteral("Control your computer"),
                 QStringLiteral("Open apps, play music, tidy files"),
                 QStringLiteral("I can control your computer and your apps — just say things like open Spotify, or "
                                "empty the trash.")),
            item("calendar", QStringLiteral("Manage your day"), QStringLiteral("Calendar events & reminders"),
                 QStringLiteral("I'll schedule events and set reminders across your connected apps.")),
            item("text.cursor", QStringLiteral("Dictate anywhere"), QStringLiteral("Hold Shift+Ctrl and I type what you say"),
                 QStringLiteral("Hold shift and control in any text field, and I'll type out what you say, cleaned up.")),
            item("sparkles", QStringLiteral("Handle whole tasks"), QStringLiteral("Multi-step jobs, saved as agents"),
                 QStringLiteral("Give me a goal and I'll work through it step by step, then save it as an agent so you "
                                "can pick it back up.")),
            item("brain", QStringLiteral("Remember & learn"), QStringLiteral("Memory and reusable Skills"),
                 QStringLiteral("I remember what matters to you, and you can teach me new skills any time.")),
        };
    }();
    return items;
}

} // namespace olto
