// A clipboard owner that never answers: it takes CLIPBOARD and lets every request for its
// contents go unanswered, as a hung program does. It keeps the clipboard until it is stopped or
// its standard input closes, and says on standard output, a line each:
//   owning      the server has it as the owner
//   asked       a window asked for the clipboard (and gets no answer)
//   abandoned   a window that asked is gone: its program gave up waiting and closed it
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return result;
}

} // namespace

int main()
{
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t clipboard = atom(connection, "CLIPBOARD");
    xcb_set_selection_owner(connection, window, clipboard, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, clipboard), nullptr);
    const bool isOwner = owner && owner->owner == window;
    std::free(owner);
    if (!isOwner) {
        std::fprintf(stderr, "could not take the clipboard\n");
        return 1;
    }
    std::printf("owning\n");
    std::fflush(stdout);

    // A SelectionRequest gets no SelectionNotify, ever; the asking window is watched for its end.
    pollfd fds[2] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            const uint8_t type = event->response_type & ~0x80;
            if (type == XCB_SELECTION_REQUEST) {
                const auto *request = reinterpret_cast<xcb_selection_request_event_t *>(event);
                const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                xcb_change_window_attributes(connection, request->requestor, XCB_CW_EVENT_MASK, &mask);
                xcb_flush(connection);
                std::printf("asked\n");
            } else if (type == XCB_DESTROY_NOTIFY) {
                std::printf("abandoned\n");
            }
            std::fflush(stdout);
            std::free(event);
        }
        if (xcb_connection_has_error(connection))
            return 1;
        if (poll(fds, 2, -1) < 0)
            return 1;
        if (fds[1].revents) {
            char byte;
            if (read(STDIN_FILENO, &byte, 1) <= 0)
                break;
        }
    }
    xcb_disconnect(connection);
    return 0;
}
