#include "app/OltoCursorColor.h"
#include "app/OltoSoundPlayer.h"
#include "core/Scheduler.h"
#include "core/UserDefaults.h"
#include "overlay/OltoActionToastPanel.h"
#include "overlay/OltoActionToastPresenter.h"
#include "support/TestEnvironment.h"

#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <ctime>

using namespace olto;
Q_DECLARE_METATYPE(QList<olto::GlobalRect>)

namespace {
// Counts how often the task-complete sound starts.
struct SoundCounter {
    int plays = 0;
    OltoSoundPlayer player{QStringLiteral(":/olto/sounds"), [this](const QString &path) -> std::unique_ptr<SoundClip> {
                               class Clip : public SoundClip {
                               public:
                                   Clip(int *plays, bool counts) : m_plays(plays), m_counts(counts) {}
                                   void rewind() override {}
                                   void play() override
                                   {
                                       if (m_counts)
                                           ++*m_plays;
                                   }

                               private:
                                   int *m_plays;
                                   bool m_counts;
                               };
                               return std::make_unique<Clip>(&plays, path.endsWith(QLatin1String("task-complete.mp3")));
                           }};
};

// Lays the view out and draws it, as a frame on screen would.
void render(OltoActionToastPresenter &presenter)
{
    presenter.panel()->window()->grabWindow();
}

QQuickItem *findItem(OltoActionToastPresenter &presenter, const char *name)
{
    return presenter.panel()->window()->rootObject()->findChild<QQuickItem *>(QString::fromLatin1(name));
}
} // namespace

class TestOltoActionToastPresenter : public QObject {
    Q_OBJECT

    test::TemporaryHome m_home;

private slots:
    void initTestCase()
    {
        // Dates are shown in the local zone; the table is written for UTC.
        qputenv("TZ", "UTC");
        tzset();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void nothingIsMadeBeforeTheFirstShow()
    {
        SoundCounter sounds;
        OltoActionToastPresenter presenter(&sounds.player);
        QVERIFY(!presenter.panel());
        QVERIFY(!presenter.state()->current());
        QVERIFY(!presenter.state()->isPresented());
        QCOMPARE(sounds.plays, 0);
    }

    // The toast hangs from the top centre of the main display unless the notch handle or the
    // open panel is there: then it goes just below them, never past the available area's bottom.
    // A 1920 × 1080 display (global points, y up) with a 28-point panel along the bottom.
    void framesKeepClearOfThePanelAndTheNotch_data()
    {
        QTest::addColumn<QList<GlobalRect>>("keepClear");
        QTest::addColumn<double>("top"); // of the toast's frame, in points from the display's top
        const GlobalRect notch{960 - 230, 1080 - 36, 460, 36};
        const GlobalRect panel{960 - 380, 1080 - 420, 760, 420};
        QTest::newRow("nothing there") << QList<GlobalRect>{} << 4.0;
        QTest::newRow("the notch handle") << QList<GlobalRect>{notch} << 40.0;
        QTest::newRow("the open panel over the notch") << QList<GlobalRect>{notch, panel} << 424.0;
        QTest::newRow("listed the other way round") << QList<GlobalRect>{panel, notch} << 424.0;
        QTest::newRow("a window beside the toast's span") << QList<GlobalRect>{{1500, 1080 - 300, 400, 300}} << 4.0;
        QTest::newRow("a notch on another display") << QList<GlobalRect>{{1920 + 730, 1080 - 36, 460, 36}} << 4.0;
        QTest::newRow("a panel down to the bottom panel") << QList<GlobalRect>{{580, 28, 760, 1052}} << 1080.0 - 28 - 128;
    }
    void framesKeepClearOfThePanelAndTheNotch()
    {
        QFETCH(QList<GlobalRect>, keepClear);
        QFETCH(double, top);
        const GlobalRect display{0, 0, 1920, 1080};
        const GlobalRect visible{0, 28, 1920, 1052};
        const GlobalRect frame = OltoActionToastPanel::frameOnScreen(display, visible, keepClear);
        QCOMPARE(frame, (GlobalRect{960 - 220, 1080 - top - 128, 440, 128}));
    }

    // Two shows 1 s apart: one entrance, the second content in place of the first, two sounds,
    // hidden 4.0 s after the second, ordered out 0.3 s later.
    void secondShowReplacesInPlace()
    {
        ScopedManualScheduler time;
        SoundCounter sounds;
        OltoActionToastPresenter presenter(&sounds.player);
        OltoActionToastState *state = presenter.state();
        QSignalSpy presentedChanges(state, &OltoActionToastState::isPresentedChanged);

        presenter.show(QStringLiteral("brain"), QStringLiteral("Saved to memory"), QStringLiteral("likes tea"));
        QVERIFY(presenter.panel());
        QVERIFY(presenter.panel()->isVisible());
        QCOMPARE(sounds.plays, 1);
        // Laid out hidden; the entrance starts on the next turn of the event loop.
        QVERIFY(!state->isPresented());
        QCOMPARE(state->chipOpacity(), 0.0);
        time.clock.advance(0);
        QVERIFY(state->isPresented());
        time.clock.advance(0.1);
        QVERIFY(state->presentation() > 0.3 && state->presentation() < 1.0);
        time.clock.advance(0.9);
        QCOMPARE(state->chipOpacity(), 1.0);
        QCOMPARE(state->chipScale(), 1.0);
        const QUuid firstId = state->current()->id;

        presenter.show(QStringLiteral("music.note"), QStringLiteral("Now playing"), QStringLiteral("Blue in Green"));
        QCOMPARE(state->title(), QStringLiteral("Now playing"));
        QCOMPARE(state->subtitle(), QStringLiteral("Blue in Green"));
        QVERIFY(state->current()->id != firstId);
        QCOMPARE(state->chipOpacity(), 1.0); // shown at once, in place
        QCOMPARE(sounds.plays, 2);
        time.clock.advance(3.99);
        QCOMPARE(presentedChanges.count(), 1); // one entrance
        QVERIFY(state->isPresented());
        time.clock.advance(0.02); // 4.0 s after the second show
        QVERIFY(!state->isPresented());
        QCOMPARE(presentedChanges.count(), 2);
        time.clock.advance(0.11); // halfway through the 0.22 s ease-in: slower at its start
        QVERIFY(state->chipOpacity() > 0.5 && state->chipOpacity() < 0.9);
        time.clock.advance(0.13); // the first frame at or after 0.22 s
        QCOMPARE(state->chipOpacity(), 0.0);
        time.clock.advance(0.04);
        QVERIFY(presenter.panel()->isVisible());
        time.clock.advance(0.02); // 0.31 s after the dismissal began
        QVERIFY(!presenter.panel()->isVisible());
        // The last toast stays as the state's content.
        QCOMPARE(state->title(), QStringLiteral("Now playing"));
    }

    // The choice taken for the order-out left pending by a dismissal: a show cancels it.
    void showRightAfterADismissalKeepsItsFourSeconds()
    {
        ScopedManualScheduler time;
        SoundCounter sounds;
        OltoActionToastPresenter presenter(&sounds.player);
        presenter.show(QStringLiteral("calendar"), QStringLiteral("Removed from your calendar"),
                       QStringLiteral("The event was deleted"));
        time.clock.advance(4.0);
        QVERIFY(!presenter.state()->isPresented());
        time.clock.advance(0.1);
        presenter.show(QStringLiteral("brain"), QStringLiteral("Saved to memory"), QStringLiteral("2 things noted"));
        QVERIFY(!presenter.hasPendingOrderOut());
        time.clock.advance(0);
        QVERIFY(presenter.state()->isPresented());
        time.clock.advance(3.99);
        QVERIFY(presenter.panel()->isVisible());
        QCOMPARE(presenter.state()->chipOpacity(), 1.0);
        time.clock.advance(0.02);
        QVERIFY(!presenter.state()->isPresented());
        time.clock.advance(0.28);
        QVERIFY(presenter.panel()->isVisible());
        time.clock.advance(0.02);
        QVERIFY(!presenter.panel()->isVisible());
        QCOMPARE(sounds.plays, 2);
    }

    void eventDates_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("formatted");
        const QString afternoon = QStringLiteral("Thu, Mar 5 · 2:07 PM");
        QTest::newRow("no fraction") << "2026-03-05T14:07:00Z" << afternoon;
        QTest::newRow("offset") << "2026-03-05T09:07:00-05:00" << afternoon;
        QTest::newRow("fraction") << "2026-03-05T14:07:00.250Z" << afternoon;
        QTest::newRow("long fraction and offset") << "2026-03-05T15:07:00.123456+01:00" << afternoon;
        QTest::newRow("bare date at midnight") << "2026-03-05" << QStringLiteral("Thu, Mar 5 · 12:00 AM");
        QTest::newRow("garbage") << "next Thursday" << "";
        QTest::newRow("no zone") << "2026-03-05T14:07:00" << "";
        QTest::newRow("zone without colon") << "2026-03-05T14:07:00+0100" << "";
        QTest::newRow("no such day") << "2026-02-30" << "";
        QTest::newRow("space for T") << "2026-03-05 14:07:00Z" << "";
        QTest::newRow("other digits") << "\u0662\u0660\u0662\u0666-03-05" << "";
    }
    void eventDates()
    {
        QFETCH(QString, start);
        QFETCH(QString, formatted);
        QCOMPARE(OltoActionToastPresenter::formatEventDate(start), formatted);
        QCOMPARE(OltoActionToastPresenter::parseEventDate(start).has_value(), !formatted.isEmpty());
    }

    void calendarToast()
    {
        ScopedManualScheduler time;
        SoundCounter sounds;
        OltoActionToastPresenter presenter(&sounds.player);
        presenter.showCalendarEvent(QStringLiteral("Dentist"), QStringLiteral("2026-03-05T14:07:00Z"));
        QCOMPARE(presenter.state()->iconSystemName(), QStringLiteral("calendar"));
        QCOMPARE(presenter.state()->title(), QStringLiteral("Added to your calendar"));
        QCOMPARE(presenter.state()->subtitle(), QStringLiteral("Dentist · Thu, Mar 5 · 2:07 PM"));
        presenter.showCalendarEvent(QStringLiteral("Dentist"), QStringLiteral("soon"));
        QCOMPARE(presenter.state()->subtitle(), QStringLiteral("Dentist"));
        presenter.showCalendarEvent(QStringLiteral("Dentist"), std::nullopt);
        QCOMPARE(presenter.state()->subtitle(), QStringLiteral("Dentist"));
    }

    void nowPlayingSubtitle()
    {
        QCOMPARE(OltoActionToastPresenter::nowPlayingSubtitle(QStringLiteral("So What"), QStringLiteral("Miles Davis")),
                 QStringLiteral("So What · Miles Davis"));
        QCOMPARE(OltoActionToastPresenter::nowPlayingSubtitle(QStringLiteral("So What"), QString()),
                 QStringLiteral("So What"));
    }

    // The view: one line each, the subtitle cut with an ellipsis; the accent is the cursor colour
    // at the time the toast changes.
    void viewLinesAndAccent()
    {
        ScopedManualScheduler time;
        SoundCounter sounds;
        OltoActionToastPresenter presenter(&sounds.player);
        UserDefaults::standard().remove(QString::fromLatin1(OltoCursorColors::userDefaultsKey));
        presenter.show(QStringLiteral("brain"), QStringLiteral("Saved to memory"),
                       QStringLiteral("prefers the quarterly numbers in a spreadsheet with the regional breakdown "
                                      "first and the totals on a separate sheet at the end"));
        time.clock.advance(1);
        render(presenter);
        QQuickItem *subtitle = findItem(presenter, "toastSubtitle");
        QQuickItem *title = findItem(presenter, "toastTitle");
        QVERIFY(subtitle && title);
        QVERIFY(subtitle->property("truncated").toBool());
        QCOMPARE(subtitle->property("lineCount").toInt(), 1);
        QCOMPARE(title->property("lineCount").toInt(), 1);
        QQuickItem *chip = findItem(presenter, "toastChip");
        QCOMPARE(chip->x(), 16.0);
        QCOMPARE(chip->y(), 10.0);
        QCOMPARE(chip->width(), 408.0);
        // The checkmark badge keeps its place at the trailing edge (14 points in).
        QQuickItem *badge = findItem(presenter, "toastCheckmark");
        QCOMPARE(badge->mapToItem(chip, QPointF(badge->width(), 0)).x(), 408.0 - 14);

        QQuickItem *background = findItem(presenter, "toastChipBackground");
        QCOMPARE(background->property("accent").value<QColor>(), OltoCursorColors::color(OltoCursorColor::blue));
        UserDefaults::standard().setValue(QString::fromLatin1(OltoCursorColors::userDefaultsKey), QStringLiteral("green"));
        presenter.show(QStringLiteral("brain"), QStringLiteral("Saved to memory"), QStringLiteral("short"));
        render(presenter);
        QCOMPARE(background->property("accent").value<QColor>(), OltoCursorColors::color(OltoCursorColor::green));
        QVERIFY(!subtitle->property("truncated").toBool());
        UserDefaults::standard().remove(QString::fromLatin1(OltoCursorColors::userDefaultsKey));
    }

    // Without a compositing manager the window's shape is the chip's rounded outline.
    void maskFollowsTheChip()
    {
        ScopedManualScheduler time;
        SoundCounter sounds;
        OltoActionToastPresenter presenter(&sounds.player);
        presenter.show(QStringLiteral("brain"), QStringLiteral("Saved to memory"), QStringLiteral("likes tea"));
        time.clock.advance(1);
        render(presenter);
        const QRegion mask = presenter.panel()->currentMask();
        QQuickItem *chip = findItem(presenter, "toastChip");
        const QRect chipRect = chip->mapRectToScene(QRectF(0, 0, chip->width(), chip->height())).toRect();
        QVERIFY(mask.contains(chipRect.center()));
        QVERIFY(mask.contains(QPoint(chipRect.left() + 2, chipRect.center().y())));
        QVERIFY(!mask.contains(chipRect.topLeft()));
        QVERIFY(!mask.contains(chipRect.bottomRight()));
        QVERIFY(!mask.contains(QPoint(2, 2)));
        QCOMPARE(mask.boundingRect().top(), 10);
        // During the exit the shape shrinks toward the chip's top centre.
        time.clock.advance(4.0 + 0.15);
        QVERIFY(presenter.panel()->currentMask().boundingRect().width() < mask.boundingRect().width());
    }
};

QTEST_MAIN(TestOltoActionToastPresenter)
#include "tst_oltoactiontoastpresenter.moc"
