#include "platform/linux/X11ClipboardReader.h"

#include "platform/linux/X11Display.h"

// Qt's headers come before Xlib's, which define Bool and Status as macros.
#include <QClipboard>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QScopeGuard>
#include <QtConcurrentRun>

#include <X11/Xlib.h>
#include <cstdlib>
#include <functional>
#include <memory>
#include <poll.h>
#include <xcb/xcb.h>

namespace olto {

namespace {

// A picture larger than this is not worth the wait; the clipboard is cleared instead.
constexpr qsizetype maxFormatBytes = 32 * 1024 * 1024;

// The X target each kept format is asked for by; text is asked for as UTF-8.
const char *targetName(const QString &format)
{
    return format == QLatin1String("text/plain") ? "UTF8_STRING" : nullptr;
}

using Event = std::unique_ptr<xcb_generic_event_t, decltype(&std::free)>;

// One read of a selection over a private xcb connection: every wait ends at the one deadline.
class SelectionTransfer {
public:
    SelectionTransfer(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t selection, xcb_atom_t property,
                      xcb_atom_t incr, QDeadlineTimer deadline)
        : m_connection(connection), m_window(window), m_selection(selection), m_property(property), m_incr(incr),
          m_deadline(deadline)
    {
    }

    // The owner's bytes for `target`; none when it refused, did not answer in time, or sent too much.
    std::optional<QByteArray> convert(xcb_atom_t target)
    {
        xcb_delete_property(m_connection, m_window, m_property);
        xcb_convert_selection(m_connection, m_window, m_selection, target, m_property, XCB_CURRENT_TIME);
        xcb_flush(m_connection);
        const Event notify = waitFor([this, target](const xcb_generic_event_t *event) {
            if ((event->response_type & ~0x80) != XCB_SELECTION_NOTIFY)
                return false;
            const auto *selection = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
            return selection->requestor == m_window && selection->target == target;
        });
        if (!notify || reinterpret_cast<const xcb_selection_notify_event_t *>(notify.get())->property == XCB_NONE)
            return std::nullopt;
        bool isIncremental = false;
        std::optional<QByteArray> bytes = takeProperty(&isIncremental);
        return isIncremental ? takeIncrements() : bytes;
    }

private:
    // Reads and deletes the property; an INCR marker says the bytes follow in pieces.
    std::optional<QByteArray> takeProperty(bool *isIncremental = nullptr)
    {
        const xcb_get_property_cookie_t cookie = xcb_get_property(
            m_connection, 1, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, uint32_t(maxFormatBytes / 4));
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(m_connection, cookie, nullptr), &std::free);
        if (!reply || reply->bytes_after > 0)
            return std::nullopt;
        if (isIncremental && reply->type == m_incr) {
            *isIncremental = true;
            return QByteArray();
        }
        return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                          xcb_get_property_value_length(reply.get()));
    }

    // The pieces of an INCR transfer: each new value of the property is the next piece, an
    // empty one ends it (our deletes ask for the next).
    std::optional<QByteArray> takeIncrements()
    {
        QByteArray whole;
        for (;;) {
            const Event event = waitFor([this](const xcb_generic_event_t *event) {
                if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY)
                    return false;
                const auto *change = reinterpret_cast<const xcb_property_notify_event_t *>(event);
                return change->window == m_window && change->atom == m_property
                       && change->state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!event)
                return std::nullopt;
            const std::optional<QByteArray> piece = takeProperty();
            if (!piece)
                return std::nullopt;
            if (piece->isEmpty())
                return whole;
            whole += *piece;
            if (whole.size() > maxFormatBytes)
                return std::nullopt;
        }
    }

    // The first event that `matches`, or none once the deadline has passed; others are dropped.
    Event waitFor(const std::function<bool(const xcb_generic_event_t *)> &matches)
    {
        for (;;) {
            while (xcb_generic_event_t *raw = xcb_poll_for_event(m_connection)) {
                Event event(raw, &std::free);
                if (matches(event.get()))
                    return event;
            }
            if (xcb_connection_has_error(m_connection) || m_deadline.hasExpired())
                return Event(nullptr, &std::free);
            pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            poll(&fd, 1, int(m_deadline.remainingTime()));
        }
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_window;
    xcb_atom_t m_selection, m_property, m_incr;
    QDeadlineTimer m_deadline;
};

std::optional<ClipboardContents> readOverX(const QByteArray &displayName, const QStringList &formats,
                                           QDeadlineTimer deadline)
{
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(displayName.constData(), &screenNumber);
    const auto disconnect = qScopeGuard([connection] { xcb_disconnect(connection); });
    if (xcb_connection_has_error(connection))
        return std::nullopt;

    // The server answers these itself; asked all at once, they cost one round trip.
    QList<QByteArray> names = {"CLIPBOARD", "TARGETS", "INCR", "OLTO_CLIPBOARD"};
    for (const QString &format : formats)
        names << (targetName(format) ? QByteArray(targetName(format)) : format.toLatin1());
    QList<xcb_intern_atom_cookie_t> cookies;
    for (const QByteArray &name : names)
        cookies << xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData());
    QList<xcb_atom_t> atoms;
    for (const xcb_intern_atom_cookie_t &cookie : cookies) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
        if (!reply)
            return std::nullopt;
        atoms << reply->atom;
    }
    const xcb_atom_t clipboard = atoms[0], targets = atoms[1], incr = atoms[2], property = atoms[3];

    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, clipboard), nullptr), &std::free);
    if (!owner)
        return std::nullopt;
    if (owner->owner == XCB_NONE)
        return ClipboardContents();

    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return std::nullopt;
    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t eventMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &eventMask);

    SelectionTransfer transfer(connection, window, clipboard, property, incr, deadline);
    const std::optional<QByteArray> offered = transfer.convert(targets);
    if (!offered)
        return std::nullopt;
    const auto *offeredAtoms = reinterpret_cast<const xcb_atom_t *>(offered->constData());
    const QList<xcb_atom_t> offeredTargets(offeredAtoms, offeredAtoms + offered->size() / qsizetype(sizeof(xcb_atom_t)));

    // What could be read by the deadline is kept; a format that was not is left out.
    ClipboardContents contents;
    for (qsizetype i = 0; i < formats.size(); ++i) {
        const xcb_atom_t target = atoms[4 + i];
        if (!offeredTargets.contains(target))
            continue;
        if (const std::optional<QByteArray> bytes = transfer.convert(target))
            contents.insert(formats.at(i), *bytes);
    }
    return contents;
}

} // namespace

X11ClipboardReader::X11ClipboardReader()
{
    // A read at a press and a paste's may overlap; each has its own deadline from when it was asked.
    m_readThreads.setMaxThreadCount(2);
}

QFuture<std::optional<ClipboardContents>> X11ClipboardReader::read(const QStringList &asked, double timeoutSeconds)
{
    QStringList formats;
    for (const QString &format : asked)
        if (keptFormats().contains(format))
            formats << format;
    QClipboard *clipboard = qGuiApp ? QGuiApplication::clipboard() : nullptr;
    if (!clipboard)
        return QtFuture::makeReadyFuture(std::optional<ClipboardContents>());
    Display *display = QGuiApplication::platformName() == QLatin1String("xcb") ? X11Display::shared() : nullptr;
    // Our own clipboard answers at once; asked over X, it would wait for this very thread.
    if (!display || clipboard->ownsClipboard()) {
        ClipboardContents contents;
        if (const QMimeData *held = clipboard->mimeData(QClipboard::Clipboard))
            for (const QString &format : formats)
                if (held->hasFormat(format))
                    contents.insert(format, held->data(format));
        return QtFuture::makeReadyFuture(std::optional<ClipboardContents>(contents));
    }
    const QByteArray displayName(DisplayString(display));
    const QDeadlineTimer deadline(qint64(timeoutSeconds * 1000));
    return QtConcurrent::run(&m_readThreads,
                             [displayName, formats, deadline] { return readOverX(displayName, formats, deadline); });
}

} // namespace olto
