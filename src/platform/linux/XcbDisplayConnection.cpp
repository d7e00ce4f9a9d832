#include "platform/linux/XcbDisplayConnection.h"

#include <QtGlobal>

namespace olto {

xcb_connection_t *connectToDisplay(xcb_screen_t *&screen, int &screenNumber)
{
    screen = nullptr;
    screenNumber = 0;
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return nullptr;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && it.rem > 1; ++i)
        xcb_screen_next(&it);
    screen = it.data;
    return connection;
}

} // namespace olto
