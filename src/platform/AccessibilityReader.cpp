#include "platform/AccessibilityReader.h"

#include "platform/linux/AtspiAccessibilityReader.h"

namespace olto {

namespace {
AccessibilityReader *g_accessibilityReaderOverride = nullptr;
}

AccessibleElementFacts AccessibleNode::facts()
{
    return AccessibleElementFacts{role(), label(AccessibleLabel::Title), label(AccessibleLabel::Description),
                                  isHidden(), extents()};
}

QList<std::shared_ptr<AccessibleNode>> AccessibleNode::children()
{
    QList<std::shared_ptr<AccessibleNode>> nodes;
    const int count = childCount();
    for (int i = 0; i < count; ++i) {
        if (std::shared_ptr<AccessibleNode> node = child(i))
            nodes.append(std::move(node));
    }
    return nodes;
}

AccessibilityReader &AccessibilityReader::shared()
{
    if (g_accessibilityReaderOverride)
        return *g_accessibilityReaderOverride;
    static AtspiAccessibilityReader reader;
    return reader;
}

void AccessibilityReader::setShared(AccessibilityReader *reader)
{
    g_accessibilityReaderOverride = reader;
}

} // namespace olto
