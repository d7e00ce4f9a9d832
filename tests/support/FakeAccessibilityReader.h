#pragma once

#include "platform/AccessibilityReader.h"

#include <QHash>
#include <QStringList>
#include <atomic>

namespace olto::test {

// An element of a made-up accessibility tree. Every field answers as set; `pressResult` and
// `canSetText` decide what pressing and setting text do, and `log` (shared by a tree when set)
// records "press <title>", "focus <title>" and "set <title> <text>".
class FakeAccessibleNode : public AccessibleNode {
public:
    QString roleName;
    QHash<AccessibleLabel, QString> labels;
    bool hidden = false;
    GlobalRect frame;
    QList<std::shared_ptr<AccessibleNode>> childNodes;
    int pressResult = 0;
    bool canSetText = true;
    std::shared_ptr<QStringList> log;

    QString role() override { return roleName; }
    std::optional<QString> label(AccessibleLabel which) override
    {
        if (auto it = labels.constFind(which); it != labels.constEnd())
            return *it;
        return std::nullopt;
    }
    bool isHidden() override { return hidden; }
    GlobalRect extents() override { return frame; }
    int childCount() override { return int(childNodes.size()); }
    std::shared_ptr<AccessibleNode> child(int index) override { return childNodes.value(index); }
    int press() override
    {
        if (pressResult == 0 && log)
            log->append(QStringLiteral("press ") + labels.value(AccessibleLabel::Title));
        return pressResult;
    }
    bool grabFocus() override
    {
        if (log)
            log->append(QStringLiteral("focus ") + labels.value(AccessibleLabel::Title));
        return true;
    }
    bool setText(const QString &text) override
    {
        if (canSetText && log)
            log->append(QStringLiteral("set ") + labels.value(AccessibleLabel::Title) + QLatin1Char(' ') + text);
        return canSetText;
    }
};

// Answers with set values. Installed while alive.
class FakeAccessibilityReader : public AccessibilityReader {
public:
    FakeAccessibilityReader() { AccessibilityReader::setShared(this); }
    ~FakeAccessibilityReader() override { AccessibilityReader::setShared(nullptr); }
    FocusedElementLookup focusedElement() override { return element; }
    FocusedSelectionLookup focusedSelection() override { return selection; }
    QList<AccessibleApplication> applications() override { return applicationList; }
    std::optional<AccessibleTextState> textState(const QString &, const QString &) override
    {
        const int call = textStateCalls.fetch_add(1);
        if (textStates.isEmpty())
            return std::nullopt;
        return textStates.at(std::min(call, int(textStates.size()) - 1));
    }

    // Focus on `info`, a successful lookup.
    void focus(const AccessibleElementInfo &info) { element = {AccessibilityResult::Success, info}; }

    FocusedElementLookup element;
    FocusedSelectionLookup selection;
    QList<AccessibleApplication> applicationList;
    // What `textState` answers on its first, second… call, and the last of them from then on. Set
    // before use: it is read on the lookups' worker thread.
    QList<std::optional<AccessibleTextState>> textStates;
    std::atomic<int> textStateCalls{0};
};

} // namespace olto::test
