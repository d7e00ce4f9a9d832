#include "platform/linux/AtspiConversions.h"

#include <atspi/atspi-constants.h>

namespace olto::AtspiConversions {

QString agentRoleName(int role, bool isMultiLine)
{
    switch (AtspiRole(role)) {
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
        return QStringLiteral("AXButton");
    case ATSPI_ROLE_CHECK_BOX:
        return QStringLiteral("AXCheckBox");
    case ATSPI_ROLE_RADIO_BUTTON:
        return QStringLiteral("AXRadioButton");
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
        return QStringLiteral("AXTextField");
    case ATSPI_ROLE_TEXT:
        // Toolkits do not all state single-line; a text area always says it is multi-line.
        return isMultiLine ? QStringLiteral("AXTextArea") : QStringLiteral("AXTextField");
    case ATSPI_ROLE_COMBO_BOX:
        return QStringLiteral("AXComboBox");
    case ATSPI_ROLE_SLIDER:
        return QStringLiteral("AXSlider");
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
        return QStringLiteral("AXMenuItem");
    case ATSPI_ROLE_LINK:
        return QStringLiteral("AXLink");
    case ATSPI_ROLE_PAGE_TAB:
        return QStringLiteral("AXTab");
    case ATSPI_ROLE_IMAGE:
    case ATSPI_ROLE_ICON:
        return QStringLiteral("AXImage");
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
        return QStringLiteral("AXStaticText");
    case ATSPI_ROLE_HEADING:
        return QStringLiteral("AXHeading");
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_GROUPING:
    case ATSPI_ROLE_SECTION:
        return QStringLiteral("AXGroup");
    case ATSPI_ROLE_TOOL_BAR:
        return QStringLiteral("AXToolbar");
    case ATSPI_ROLE_TABLE_CELL:
        return QStringLiteral("AXCell");
    default:
        return {};
    }
}

GlobalRect globalFromScreenExtents(const QRectF &devicePixels, const QRect &primaryGeometry, double devicePixelRatio)
{
    // Screen extents are root-window pixels; Qt's logical positions are those over the ratio.
    const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1;
    const QRectF logical(devicePixels.topLeft() / ratio, devicePixels.size() / ratio);
    const GlobalPoint bottomLeft = ScreenGeometry::globalFromQt(logical.bottomLeft(), primaryGeometry);
    return GlobalRect{bottomLeft.x, bottomLeft.y, logical.width(), logical.height()};
}

} // namespace olto::AtspiConversions
