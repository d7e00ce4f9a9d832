#pragma once

#include "core/CancelToken.h"
#include "knowledge/OltoUpcomingEventsLoader.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace olto {

// What the home page's upcoming-events card (OltoUpcomingEventsCard.qml) shows: today's date on
// its tile, and beside it the connect prompt, the failure text, the first event with its detail
// line, or the loading or empty text. The card loads when it comes on screen (leaving cancels
// that load) and each time the panel is shown, and asks the panel to fit its height whenever the
// loader's state changes. GUI thread only.
class OltoUpcomingEventsCardViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the home page")
    Q_PROPERTY(QString monthText READ monthText NOTIFY changed)
    Q_PROPERTY(QString dayText READ dayText NOTIFY changed)
    Q_PROPERTY(QString contentKind READ contentKind NOTIFY changed)
    Q_PROPERTY(QString messageText READ messageText NOTIFY changed)
    Q_PROPERTY(QString eventSummary READ eventSummary NOTIFY changed)
    Q_PROPERTY(QString eventDetail READ eventDetail NOTIFY changed)

public:
    static QString connectText() { return QStringLiteral("Connect Google Calendar"); }
    static QString failedText() { return QStringLiteral("Couldn't load your calendar"); }
    static QString loadingText() { return QStringLiteral("Loading your schedule\u2026"); }
    static QString emptyText() { return QStringLiteral("Nothing coming up"); }
    static constexpr int loadMaxResults = 8;

    // `loader` is the card's own for its lifetime; `onOpenConnections` switches the panel to its
    // connections page; `maximumVisibleEvents` is at least 0.
    OltoUpcomingEventsCardViewModel(OltoUpcomingEventsLoader *loader, std::function<void()> onOpenConnections,
                                    int maximumVisibleEvents, QObject *parent = nullptr);
    ~OltoUpcomingEventsCardViewModel() override;

    OltoUpcomingEventsLoader *loader() const { return m_loader; }
    int maximumVisibleEvents() const { return m_maximumVisibleEvents; }

    // Today on the tile: the month as "MMM" in upper case and the day of the month.
    QString monthText() const;
    QString dayText() const;
    // "connect", "failed", "event", "loading" or "empty", decided in that order.
    QString contentKind() const;
    QString messageText() const; // the text of every kind but "event"
    QString eventSummary() const;
    QString eventDetail() const;
    // `eventDetailText`, followed by " · +N more" when the loader holds N + 1 ≥ 2 events.
    QString detailLine(const OltoUpcomingEvent &event) const;

    Q_INVOKABLE void appeared();    // the card came on screen
    Q_INVOKABLE void disappeared(); // it left: its load is cancelled
    Q_INVOKABLE void openConnections();

signals:
    void changed();

private:
    QPointer<OltoUpcomingEventsLoader> m_loader;
    std::function<void()> m_onOpenConnections;
    int m_maximumVisibleEvents = 0;
    CancelToken m_presence;
    bool m_isOnScreen = false;
};

} // namespace olto
