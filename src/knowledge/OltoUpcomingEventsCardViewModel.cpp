#include "knowledge/OltoUpcomingEventsCardViewModel.h"

#include "core/AppBus.h"
#include "core/Scheduler.h"

#include <QLocale>

namespace olto {

namespace {
QDate today()
{
    return QDateTime::fromMSecsSinceEpoch(qint64(Scheduler::shared().secondsSinceEpoch() * 1000)).toLocalTime().date();
}
} // namespace

OltoUpcomingEventsCardViewModel::OltoUpcomingEventsCardViewModel(OltoUpcomingEventsLoader *loader,
                                                                 std::function<void()> onOpenConnections,
                                                                 int maximumVisibleEvents, QObject *parent)
    : QObject(parent), m_loader(loader), m_onOpenConnections(std::move(onOpenConnections)),
      m_maximumVisibleEvents(std::max(0, maximumVisibleEvents))
{
    if (m_loader) {
        QObject::connect(m_loader, &OltoUpcomingEventsLoader::stateChanged, this, [this] {
            emit changed();
            AppBus::shared().postPanelResize();
        });
        QObject::connect(m_loader, &OltoUpcomingEventsLoader::eventsChanged, this, &OltoUpcomingEventsCardViewModel::changed);
    }
    // The panel was just shown: refresh, unless a load is already under way (the loader's guard).
    QObject::connect(&AppBus::shared(), &AppBus::oltoPanelAnimateIn, this, [this] {
        if (m_loader)
            m_loader->load(loadMaxResults);
    });
}

OltoUpcomingEventsCardViewModel::~OltoUpcomingEventsCardViewModel()
{
    m_presence.cancel();
}

QString OltoUpcomingEventsCardViewModel::monthText() const
{
    return QLocale().toString(today(), QStringLiteral("MMM")).toUpper();
}

QString OltoUpcomingEventsCardViewModel::dayText() const
{
    return QLocale().toString(today(), QStringLiteral("d"));
}

QString OltoUpcomingEventsCardViewModel::contentKind() const
{
    if (!m_loader)
        return QStringLiteral("loading");
    const OltoUpcomingLoadState state = m_loader->state();
    if (state == OltoUpcomingLoadState::notConnected)
        return QStringLiteral("connect");
    if (state == OltoUpcomingLoadState::failed)
        return QStringLiteral("failed");
    if (m_maximumVisibleEvents >= 1 && !m_loader->events().isEmpty())
        return QStringLiteral("event");
    if (state != OltoUpcomingLoadState::loaded)
        return QStringLiteral("loading");
    return QStringLiteral("empty");
}

QString OltoUpcomingEventsCardViewModel::messageText() const
{
    const QString kind = contentKind();
    if (kind == QLatin1String("connect"))
        return connectText();
    if (kind == QLatin1String("failed"))
        return failedText();
    if (kind == QLatin1String("loading"))
        return loadingText();
    if (kind == QLatin1String("empty"))
        return emptyText();
    return QString();
}

QString OltoUpcomingEventsCardViewModel::eventSummary() const
{
    return contentKind() == QLatin1String("event") ? m_loader->events().first().summary : QString();
}

QString OltoUpcomingEventsCardViewModel::eventDetail() const
{
    return contentKind() == QLatin1String("event") ? detailLine(m_loader->events().first()) : QString();
}

QString OltoUpcomingEventsCardViewModel::detailLine(const OltoUpcomingEvent &event) const
{
    QString line = eventDetailText(event);
    const qsizetype count = m_loader ? m_loader->events().size() : 0;
    if (count >= 2)
        line += QStringLiteral(" \u00B7 +%1 more").arg(count - 1);
    return line;
}

void OltoUpcomingEventsCardViewModel::appeared()
{
    if (m_isOnScreen)
        return;
    m_isOnScreen = true;
    m_presence = CancelToken();
    emit changed(); // the date may have moved on since the card was last shown
    if (m_loader)
        m_loader->load(loadMaxResults, m_presence);
}

void OltoUpcomingEventsCardViewModel::disappeared()
{
    if (!m_isOnScreen)
        return;
    m_isOnScreen = false;
    m_presence.cancel();
}

void OltoUpcomingEventsCardViewModel::openConnections()
{
    if (m_onOpenConnections)
        m_onOpenConnections();
}

} // namespace olto
