#include "overlay/OltoActionToastPresenter.h"

#include "app/OltoSoundPlayer.h"
#include "core/AppBus.h"
#include "core/ApplicationSingleton.h"
#include "overlay/OltoActionToastPanel.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUuid>

namespace olto {

OltoActionToastPresenter &OltoActionToastPresenter::shared()
{
    return ApplicationSingleton<OltoActionToastPresenter>::instance(
        [] { return new OltoActionToastPresenter(&OltoSoundPlayer::shared()); });
}

OltoActionToastPresenter::OltoActionToastPresenter(OltoSoundPlayer *soundPlayer, QObject *parent)
    : QObject(parent), m_soundPlayer(soundPlayer), m_state(new OltoActionToastState(this))
{
    connect(&AppBus::shared(), &AppBus::oltoPanelAnimateIn, this, &OltoActionToastPresenter::placeAgainSoon);
    connect(&AppBus::shared(), &AppBus::oltoPanelResize, this, &OltoActionToastPresenter::placeAgainSoon);
}

void OltoActionToastPresenter::setAreasToKeepClear(AreasToKeepClear areas)
{
    m_areasToKeepClear = std::move(areas);
}

void OltoActionToastPresenter::place()
{
    m_panel->placeOnMainScreen(m_areasToKeepClear ? m_areasToKeepClear() : QList<GlobalRect>());
}

void OltoActionToastPresenter::placeAgainSoon()
{
    if (!m_panel || !m_panel->isVisible() || m_orderOutWorkItem.isActive())
        return;
    // The panel takes its new frame on the next turn and may move there over a third of a
    // second.
    Scheduler::shared().after(0, this, [this] { place(); });
    m_placeAgain.cancel();
    m_placeAgain = Scheduler::shared().after(panelSettleSeconds, this, [this] {
        if (m_panel && m_panel->isVisible())
            place();
    });
}

OltoActionToastPresenter::~OltoActionToastPresenter()
{
    m_dismissWorkItem.cancel();
    m_orderOutWorkItem.cancel();
}

void OltoActionToastPresenter::makePanel()
{
    if (m_panel)
        return;
    m_panel = std::make_unique<OltoActionToastPanel>(m_state);
}

void OltoActionToastPresenter::show(const QString &iconSystemName, const QString &title, const QString &subtitle)
{
    makePanel();
    place();
    m_state->setCurrent(OltoActionToast{QUuid::createUuid(), iconSystemName, title, subtitle});
    // A dismissal's order-out still pending belongs to the toast before; this one gets its 4 s.
    m_orderOutWorkItem.cancel();
    m_panel->orderFront();
    if (m_soundPlayer)
        m_soundPlayer->playTaskComplete();
    if (!m_state->isPresented()) {
        // The new content is laid out in the hidden pose first, then springs in.
        m_state->setPresented(false);
        QMetaObject::invokeMethod(
            this, [this] { m_state->setPresented(true, entranceSpring()); }, Qt::QueuedConnection);
    }
    scheduleDismiss();
}

void OltoActionToastPresenter::scheduleDismiss()
{
    m_dismissWorkItem.cancel();
    m_dismissWorkItem = Scheduler::shared().after(visibleDuration, this, [this] { dismiss(); });
}

void OltoActionToastPresenter::dismiss()
{
    m_state->setPresented(false, dismissDuration, AnimatedValue::easeIn());
    m_orderOutWorkItem.cancel();
    m_orderOutWorkItem = Scheduler::shared().after(orderOutDelay, this, [this] {
        if (m_panel)
            m_panel->orderOut();
    });
}

void OltoActionToastPresenter::showCalendarEvent(const QString &summary, const std::optional<QString> &start)
{
    const QString when = formatEventDate(start);
    const QString subtitle = when.isEmpty() ? summary : summary + QStringLiteral(" · ") + when;
    show(QStringLiteral("calendar"), QStringLiteral("Added to your calendar"), subtitle);
}

QString OltoActionToastPresenter::nowPlayingSubtitle(const QString &track, const QString &artist)
{
    return artist.isEmpty() ? track : track + QStringLiteral(" · ") + artist;
}

QString OltoActionToastPresenter::formatEventDate(const std::optional<QString> &start)
{
    if (!start)
        return {};
    const std::optional<QDateTime> date = parseEventDate(*start);
    if (!date)
        return {};
    return QLocale().toString(date->toLocalTime(), QStringLiteral("ddd, MMM d · h:mm AP"));
}

namespace {
// An internet date-time: full date with dashes, "T", time with colons, then "Z" or a zone offset
// with a colon; the fraction only when asked for (and then required). ASCII digits only.
std::optional<QDateTime> parseInternetDateTime(const QString &text, bool withFraction)
{
    static const QRegularExpression plain(QStringLiteral(
        R"(^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})()(Z|[+-][0-9]{2}:[0-9]{2})$)"));
    static const QRegularExpression fractional(QStringLiteral(
        R"(^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})\.([0-9]+)(Z|[+-][0-9]{2}:[0-9]{2})$)"));
    const QRegularExpressionMatch match = (withFraction ? fractional : plain).match(text);
    if (!match.hasMatch())
        return std::nullopt;
    auto field = [&](int group) { return match.capturedView(group).toInt(); };
    const QDate date(field(1), field(2), field(3));
    int milliseconds = 0;
    if (withFraction)
        milliseconds = match.capturedView(7).left(3).toString().leftJustified(3, QLatin1Char('0')).toInt();
    const QTime time(field(4), field(5), field(6), milliseconds);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QStringView zone = match.capturedView(8);
    int offsetSeconds = 0;
    if (zone != u"Z") {
        const int hours = zone.sliced(1, 2).toInt();
        const int minutes = zone.sliced(4, 2).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 60 + minutes) * 60 * (zone.front() == QLatin1Char('-') ? -1 : 1);
    }
    return QDateTime(date, time, QTimeZone(offsetSeconds));
}

std::optional<QDateTime> parseBareDate(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^([0-9]{4})-([0-9]{2})-([0-9]{2})$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.capturedView(1).toInt(), match.capturedView(2).toInt(), match.capturedView(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    return date.startOfDay();
}
} // namespace

std::optional<QDateTime> OltoActionToastPresenter::parseEventDate(const QString &start)
{
    if (auto date = parseInternetDateTime(start, false))
        return date;
    if (auto date = parseInternetDateTime(start, true))
        return date;
    return parseBareDate(start);
}

} // namespace olto
