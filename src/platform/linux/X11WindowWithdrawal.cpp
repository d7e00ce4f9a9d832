#include "platform/linux/X11WindowWithdrawal.h"

#include "platform/linux/XcbDisplayConnection.h"

#include <QByteArray>
#include <QDeadlineTimer>

#include <xcb/damage.h>

#include <algorithm>
#include <cstdlib>
#include <poll.h>

namespace olto {

namespace {
xcb_atom_t internAtom(xcb_connection_t *connection, const QByteArray &name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, false, uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}
} // namespace

X11WindowWithdrawal::X11WindowWithdrawal() = default;

X11WindowWithdrawal::~X11WindowWithdrawal()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

xcb_connection_t *X11WindowWithdrawal::connection()
{
    if (m_connection && !xcb_connection_has_error(m_connection))
        return m_connection;
    if (m_connection)
        xcb_disconnect(m_connection);
    m_connection = nullptr;
    m_damage = 0;
    xcb_screen_t *screen = nullptr;
    int screenNumber = 0;
    xcb_connection_t *connection = connectToDisplay(screen, screenNumber);
    if (!connection)
        return nullptr;
    m_root = screen->root;
    // A compositing manager owns this selection while it runs.
    m_compositorSelection = internAtom(connection, "_NET_WM_CM_S" + QByteArray::number(screenNumber));
    m_wmState = internAtom(connection, "WM_STATE");
    m_damageEvent = 0;
    const xcb_query_extension_reply_t *damage = xcb_get_extension_data(connection, &xcb_damage_id);
    if (damage && damage->present) {
        xcb_damage_query_version_reply_t *version =
            xcb_damage_query_version_reply(connection, xcb_damage_query_version(connection, 1, 1), nullptr);
        if (version)
            m_damageEvent = damage->first_event + XCB_DAMAGE_NOTIFY;
        free(version);
    }
    m_connection = connection;
    return m_connection;
}

bool X11WindowWithdrawal::withdraw(const std::vector<xcb_window_t> &windows)
{
    m_area = QRegion();
    m_isCompositing = false;
    xcb_connection_t *connection = this->connection();
    if (!connection)
        return false;
    // Reports left from the last withdrawal are of no use.
    while (xcb_generic_event_t *event = xcb_poll_for_event(connection))
        free(event);
    if (m_damageEvent && m_compositorSelection != XCB_ATOM_NONE) {
        // The root's damage is reported from before the unmaps, so no repaint is missed; one round
        // trip tells whether a compositor runs and where each window lies on the root.
        m_damage = xcb_generate_id(connection);
        xcb_damage_create(connection, m_damage, m_root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        const xcb_get_selection_owner_cookie_t owner = xcb_get_selection_owner(connection, m_compositorSelection);
        const xcb_get_geometry_cookie_t rootCookie = xcb_get_geometry(connection, m_root);
        std::vector<std::pair<xcb_get_geometry_cookie_t, xcb_translate_coordinates_cookie_t>> places;
        for (xcb_window_t window : windows)
            places.emplace_back(xcb_get_geometry(connection, window),
                                xcb_translate_coordinates(connection, window, m_root, 0, 0));
        xcb_get_selection_owner_reply_t *ownerReply = xcb_get_selection_owner_reply(connection, owner, nullptr);
        m_isCompositing = ownerReply && ownerReply->owner != XCB_WINDOW_NONE;
        free(ownerReply);
        xcb_get_geometry_reply_t *rootGeometry = xcb_get_geometry_reply(connection, rootCookie, nullptr);
        for (const auto &[geometryCookie, placeCookie] : places) {
            xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(connection, geometryCookie, nullptr);
            xcb_translate_coordinates_reply_t *place = xcb_translate_coordinates_reply(connection, placeCookie, nullptr);
            if (geometry && place)
                m_area += QRect(place->dst_x, place->dst_y, geometry->width, geometry->height);
            free(geometry);
            free(place);
        }
        if (rootGeometry)
            m_area &= QRect(0, 0, rootGeometry->width, rootGeometry->height);
        free(rootGeometry);
        if (!m_isCompositing)
            stopWatching();
    }
    bool isFirst = true;
    for (xcb_window_t window : windows) {
        const xcb_void_cookie_t unmap = xcb_unmap_window(connection, window);
        if (isFirst)
            m_unmapSequence = unmap.sequence;
        isFirst = false;
        xcb_unmap_notify_event_t event = {};
        event.response_type = XCB_UNMAP_NOTIFY;
        event.event = m_root;
        event.window = window;
        event.from_configure = false;
        xcb_send_event(connection, false, m_root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char *>(&event));
    }
    xcb_flush(connection);
    return true;
}

bool X11WindowWithdrawal::waitUntilGone(double maxCompositorSeconds)
{
    if (!m_connection)
        return true;
    // The server has unmapped them once it answers a request sent after the unmaps.
    free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    if (!m_isCompositing)
        return true;
    QDeadlineTimer deadline(qint64(maxCompositorSeconds * 1000), Qt::PreciseTimer);
    QRegion repainted;
    bool isGone = m_area.isEmpty();
    while (!isGone) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            const auto *damage = reinterpret_cast<const xcb_damage_notify_event_t *>(event);
            // Damage from before the server took the windows away may still show them.
            if ((event->response_type & 0x7f) == m_damageEvent && damage->damage == m_damage
                && event->full_sequence >= m_unmapSequence)
                repainted += QRect(damage->area.x, damage->area.y, damage->area.width, damage->area.height);
            free(event);
        }
        isGone = m_area.subtracted(repainted).isEmpty();
        const qint64 left = deadline.remainingTime();
        if (isGone || left <= 0 || xcb_connection_has_error(m_connection))
            break;
        pollfd socket{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        poll(&socket, 1, int(left));
    }
    stopWatching();
    return isGone;
}

bool X11WindowWithdrawal::waitUntilReleased(const std::vector<xcb_window_t> &managedWindows, double maxSeconds)
{
    if (!m_connection || xcb_connection_has_error(m_connection) || managedWindows.empty())
        return true;
    const xcb_atom_t wmState = m_wmState;
    // Watched first and read after, so no change falls between the two.
    const uint32_t propertyChanges = XCB_EVENT_MASK_PROPERTY_CHANGE;
    for (xcb_window_t window : managedWindows)
        xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &propertyChanges);
    // ICCCM: a window manager that has let a window go deletes its WM_STATE or sets it to
    // Withdrawn (0). A window that never had one was never taken on.
    const auto isHeld = [this, wmState](xcb_window_t window) {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, false, window, wmState, wmState, 0, 1), nullptr);
        const bool held = reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4
                          && *static_cast<const uint32_t *>(xcb_get_property_value(reply)) != 0;
        free(reply);
        return held;
    };
    std::vector<xcb_window_t> held;
    for (xcb_window_t window : managedWindows)
        if (isHeld(window))
            held.push_back(window);
    QDeadlineTimer deadline(qint64(maxSeconds * 1000), Qt::PreciseTimer);
    while (!held.empty()) {
        std::vector<xcb_window_t> changed;
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            const auto *change = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && change->atom == wmState)
                changed.push_back(change->window);
            free(event);
        }
        std::erase_if(held, [&](xcb_window_t window) {
            return std::find(changed.begin(), changed.end(), window) != changed.end() && !isHeld(window);
        });
        const qint64 left = deadline.remainingTime();
        if (held.empty() || left <= 0 || xcb_connection_has_error(m_connection))
            break;
        pollfd socket{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        poll(&socket, 1, int(left));
    }
    // The windows' later changes are Qt's business.
    const uint32_t none = 0;
    for (xcb_window_t window : managedWindows)
        xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &none);
    xcb_flush(m_connection);
    return held.empty();
}

void X11WindowWithdrawal::stopWatching()
{
    if (!m_damage || !m_connection)
        return;
    xcb_damage_destroy(m_connection, m_damage);
    xcb_flush(m_connection);
    m_damage = 0;
}

} // namespace olto
