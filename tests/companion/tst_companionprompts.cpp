#include "app/OltoDebugLog.h"
#include "companion/CompanionPrompts.h"
#include "knowledge/OltoMemory.h"
#include "knowledge/OltoSessionState.h"
#include "knowledge/OltoSkillStore.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QTest>
#include <memory>

using namespace olto;
using namespace olto::CompanionPrompts;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {
QString golden(const QString &name)
{
    QFile file(test::sourceDir() + QStringLiteral("/tests/companion/golden/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing golden file %s", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

CompanionScreenCapture capture(const QString &label, bool isCursorScreen)
{
    CompanionScreenCapture capture;
    capture.label = label;
    capture.isCursorScreen = isCursorScreen;
    capture.screenshotWidthInPixels = 1568;
    capture.screenshotHeightInPixels = 1018;
    return capture;
}

QStringList labels(const QList<CompanionScreenCapture> &captures)
{
    QStringList result;
    for (const CompanionScreenCapture &capture : captures)
        result.append(capture.label);
    return result;
}
} // namespace

class TestCompanionPrompts : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TemporaryHome> m_home;

    // The [route] lines the debug log received while `work` ran.
    QStringList routeLinesDuring(const std::function<void()> &work)
    {
        OltoDebugLog &log = OltoDebugLog::shared();
        log.waitForIdle();
        QFile file(log.filePath());
        const qint64 before = file.exists() ? file.size() : 0;
        work();
        log.waitForIdle();
        if (!file.open(QIODevice::ReadOnly))
            return {};
        file.seek(before);
        QStringList lines;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            const qsizetype at = line.indexOf(QStringLiteral("[route] "));
            if (at >= 0)
                lines.append(line.mid(at + 8));
        }
        return lines;
    }

private slots:
    void initTestCase() { m_home = std::make_unique<test::TemporaryHome>(); }

    void dictationPrompt_data()
    {
        QTest::addColumn<std::optional<QString>>("placeholder");
        QTest::addColumn<std::optional<QString>>("fieldLabel");
        QTest::addColumn<QString>("goldenFile");
        QTest::newRow("placeholder only, kept untrimmed")
            << std::optional<QString>(QStringLiteral("  Search or type a URL ")) << std::optional<QString>()
            << "dictation-placeholder.txt";
        QTest::newRow("both, placeholder first") << std::optional<QString>(QStringLiteral("Add a comment…"))
                                                 << std::optional<QString>(QStringLiteral("Comment"))
                                                 << "dictation-both.txt";
        QTest::newRow("whitespace-only placeholder left out")
            << std::optional<QString>(QStringLiteral("  \n\t")) << std::optional<QString>(QStringLiteral("To"))
            << "dictation-whitespace.txt";
        QTest::newRow("neither") << std::optional<QString>() << std::optional<QString>(QStringLiteral(" "))
                                 << "dictation-neither.txt";
    }
    void dictationPrompt()
    {
        QFETCH(std::optional<QString>, placeholder);
        QFETCH(std::optional<QString>, fieldLabel);
        QFETCH(QString, goldenFile);
        QCOMPARE(buildDictationPrompt(placeholder, fieldLabel), golden(goldenFile));
    }

    void improveTextPrompt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<bool>("isFollowUp");
        QTest::addColumn<QString>("goldenFile");
        QTest::newRow("first request") << "i think we should of met earlier" << "make this sound more professional"
                                       << false << "improve-first.txt";
        // A transcript that looks like a placeholder is inserted as it is.
        QTest::newRow("follow-up") << "I believe we should have met earlier."
                                   << "shorter please, and {transcript} stays" << true << "improve-followup.txt";
    }
    void improveTextPrompt()
    {
        QFETCH(QString, text);
        QFETCH(QString, transcript);
        QFETCH(bool, isFollowUp);
        QFETCH(QString, goldenFile);
        QCOMPARE(buildImproveTextPrompt(text, transcript, isFollowUp), golden(goldenFile));
    }

    void companionSystemPromptMatchesItsGoldenFile()
    {
        const QString prompt = companionSystemPrompt();
        QCOMPARE(prompt, golden(QStringLiteral("companion-system-prompt.txt")));
        QVERIFY(!prompt.endsWith(QLatin1Char('\n')));
        QVERIFY(!prompt.contains(QStringLiteral("\n\n\n")));
    }

    void companionSystemPromptSections()
    {
        const QStringList sections = companionSystemPrompt().split(QStringLiteral("\n\n"));
        const QStringList openings{
            "you're olto, ",
            "rules:",
            "LONG-TERM MEMORY:",
            "PICK UP WHERE WE LEFT OFF:",
            "visual highlighting —",
            "you have five ways to draw",
            "MATCH THE SHAPE:",
            "ONE MARK PER THING:",
            "use these heavily",
            "estimate the box size",
            "if no highlighting fits",
            "SHOW / EXPLAIN BY DRAWING —",
            "agentic capabilities:",
            "CRITICAL:",
            "EXCEPTION — deletions:",
            "HOW TO CONTROL APPS —",
            "SPECIAL CASE — playing music on Spotify:",
            "SPECIAL CASE — the user's Google Calendar:",
            "SPECIAL CASE — the user's GitHub:",
            "DESKTOP APPS —",
            "YOU NEVER TOUCH THE USER'S SCREEN WHEN TEACHING.",
            "GUIDED WALKTHROUGH —",
            "VISUAL VOCABULARY —",
            "MISSION LABEL:",
            "say your spoken reply ONCE —",
            "don't use tools for questions",
        };
        QCOMPARE(sections.size(), openings.size());
        for (int i = 0; i < openings.size(); ++i)
            QVERIFY2(sections.at(i).startsWith(openings.at(i)), qPrintable(QString::number(i + 1)));

        // The passages the rest of the system relies on, word for word.
        QCOMPARE(sections.at(0), golden(QStringLiteral("passage-1.txt")));
        const QStringList rules = sections.at(1).split(QLatin1Char('\n'));
        QCOMPARE(rules.size(), 11); // the title and ten bullets
        QCOMPARE(rules.at(2), golden(QStringLiteral("passage-2.txt")));
        QCOMPARE(rules.at(10), golden(QStringLiteral("passage-3.txt")));
        QCOMPARE(sections.at(2), golden(QStringLiteral("passage-4.txt")));
        QCOMPARE(sections.at(3), golden(QStringLiteral("passage-5.txt")));
        QCOMPARE(sections.at(4) + QStringLiteral("\n\n") + sections.at(5), golden(QStringLiteral("passage-6.txt")));
        QCOMPARE(sections.at(10), golden(QStringLiteral("passage-7.txt")));
        QCOMPARE(sections.at(23), golden(QStringLiteral("passage-8.txt")));
        QVERIFY(sections.at(23).contains(QStringLiteral("\nSAME TASK:")));
    }

    void companionSystemPromptNamesEveryTool()
    {
        const QString prompt = companionSystemPrompt();
        const QStringList names{
            "request_user_step", "take_screenshot", "bash", "get_ui", "ax_click", "ax_type", "left_click",
            "the key and type tools", "spotify_play", "google_calendar_list_events", "google_calendar_create_event",
            "google_calendar_delete_event", "github_list_issues", "github_list_pull_requests", "github_create_issue",
            "write_file", "xdg-open", "gdbus", "MPRIS", "mailto:", "wait_for=\"continue\"", "holding ctrl+alt",
            "\"Connect apps\" in Olto", "actions on the computer", "lives in the user's system tray",
        };
        for (const QString &name : names)
            QVERIFY2(prompt.contains(name), qPrintable(name));
        // Nothing of the other desktop is left.
        for (const char *other : {"macOS", "osascript", "AppleScript", "menu bar", "ctrl+option", "System Events", "Mac "})
            QVERIFY2(!prompt.contains(QLatin1String(other)), other);
    }

    void datePromptParagraph_data()
    {
        QTest::addColumn<QString>("zoneId");
        QTest::addColumn<QString>("expected");
        const QString tail = QStringLiteral(
            "). use this to resolve relative dates and times, and to build ISO 8601 datetimes with the correct "
            "timezone offset.");
        QTest::newRow("Los Angeles") << "America/Los_Angeles"
                                     << "right now it is Thursday, March 5, 2026 at 2:07 PM, timezone "
                                        "America/Los_Angeles (current ISO time 2026-03-05T14:07:00-08:00"
                                            + tail;
        QTest::newRow("UTC") << "UTC"
                             << "right now it is Thursday, March 5, 2026 at 10:07 PM, timezone UTC (current ISO "
                                "time 2026-03-05T22:07:00Z"
                                    + tail;
        QTest::newRow("half-hour offset, next day")
            << "Asia/Kolkata"
            << "right now it is Friday, March 6, 2026 at 3:37 AM, timezone Asia/Kolkata (current ISO time "
               "2026-03-06T03:37:00+05:30"
                   + tail;
    }
    void datePromptParagraph()
    {
        QFETCH(QString, zoneId);
        QFETCH(QString, expected);
        const QTimeZone losAngeles("America/Los_Angeles");
        const QDateTime now(QDate(2026, 3, 5), QTime(14, 7), losAngeles);
        QCOMPARE(CompanionPrompts::datePromptParagraph(now, QTimeZone(zoneId.toUtf8()), QLocale(QLocale::English,
                                                                                                QLocale::UnitedStates)),
                 expected);
    }

    void phraseLists()
    {
        QCOMPARE(improveTextPhrases().size(), 42);
        QCOMPARE(showMePhrases().size(), 22);
        QCOMPARE(walkthroughPhrases().size(), 24);
        QCOMPARE(screenPhrases().size(), 17);
        QCOMPARE(improveTextPhrases().first(), QStringLiteral("improve"));
        QCOMPARE(improveTextPhrases().last(), QStringLiteral("try again"));
        QCOMPARE(walkthroughPhrases().last(), QStringLiteral("var hittar jag"));
        QCOMPARE(screenPhrases().last(), QStringLiteral("andra skärm"));
        for (const QStringList *list : {&improveTextPhrases(), &showMePhrases(), &walkthroughPhrases(), &screenPhrases()}) {
            for (const QString &phrase : *list) {
                QCOMPARE(phrase, phrase.toLower());
                QCOMPARE(phrase, phrase.normalized(QString::NormalizationForm_C));
            }
        }
    }

    void phraseTests_data()
    {
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<bool>("isImprovement");
        QTest::addColumn<bool>("isShowMe");
        QTest::addColumn<bool>("isWalkthrough");
        QTest::newRow("fix the prefix") << "can you fix the prefix here" << true << false << false;
        QTest::newRow("a word merely containing fix") << "what does prefixed mean" << true << false << false;
        QTest::newRow("REWRITE in capitals") << "REWRITE this" << true << false << false;
        QTest::newRow("show me beats an improve phrase")
            << "show me how to make this shorter" << true << true << true;
        QTest::newRow("steg för steg") << "visa steg för steg hur man sparar" << false << false << true;
        QTest::newRow("hur gör jag") << "Hur gör jag en tabell?" << false << false << true;
        QTest::newRow("lär mig with a combining diaeresis")
            << QStringLiteral("la\u0308r mig att spara") << false << false << true;
        QTest::newRow("LÄR MIG decomposed in capitals")
            << QStringLiteral("LA\u0308R MIG") << false << false << true;
        QTest::newRow("where's") << "where's the export button" << false << true << false;
        QTest::newRow("plain question") << "what time is it in tokyo" << false << false << false;
        QTest::newRow("empty") << "" << false << false << false;
    }
    void phraseTests()
    {
        QFETCH(QString, transcript);
        QTEST(isTextImprovementRequest(transcript), "isImprovement");
        QTEST(isShowMeRequest(transcript), "isShowMe");
        QTEST(isWalkthroughRequest(transcript), "isWalkthrough");
    }

    void selectScreensForRequest_data()
    {
        QTest::addColumn<QList<bool>>("cursorScreens");
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<QStringList>("selected");
        QTest::newRow("one capture, screen phrase") << QList<bool>{false} << "what's on the other screen"
                                                    << QStringList{"a"};
        QTest::newRow("two, pointer on the second") << QList<bool>{false, true} << "what is this"
                                                    << QStringList{"b"};
        QTest::newRow("two, other screen") << QList<bool>{false, true} << "what's on the other screen"
                                           << QStringList{"a", "b"};
        QTest::newRow("two, swedish, capitals") << QList<bool>{true, false} << "Vad finns på ANDRA SKÄRMEN?"
                                                << QStringList{"a", "b"};
        QTest::newRow("three, none under the pointer") << QList<bool>{false, false, false} << "what is this"
                                                       << QStringList{"a"};
        QTest::newRow("none") << QList<bool>{} << "both screens" << QStringList{};
    }
    void selectScreensForRequest()
    {
        QFETCH(QList<bool>, cursorScreens);
        QFETCH(QString, transcript);
        QFETCH(QStringList, selected);
        QList<CompanionScreenCapture> captures;
        for (int i = 0; i < cursorScreens.size(); ++i)
            captures.append(capture(QString(QLatin1Char('a' + i)), cursorScreens.at(i)));
        QCOMPARE(labels(CompanionPrompts::selectScreensForRequest(captures, transcript)), selected);
    }

    void captions()
    {
        QCOMPARE(imageCaption(capture(QStringLiteral("screen 1 of 2 — cursor is on this screen (primary focus)"), true)),
                 QStringLiteral("screen 1 of 2 — cursor is on this screen (primary focus) (image dimensions: "
                                "1568x1018 pixels)"));
        QCOMPARE(regionImageCaption(),
                 QStringLiteral("A region the user circled on their screen to focus on — answer specifically about "
                                "THIS cropped area, not the whole screen."));
    }

    void appendPromptContextWithEmptyStores()
    {
        const QDateTime now = QDateTime::currentDateTime();
        QString prompt;
        const QStringList lines = routeLinesDuring([&] {
            PromptContextSources sources;
            sources.memoryText = [](const std::optional<QString> &) { return QString(); };
            sources.rememberedItemCount = [] { return 0; };
            sources.skillsSection = [] { return QString(); };
            sources.resumeLine = [] { return QString(); };
            prompt = appendPromptContext(companionSystemPrompt(), std::nullopt, sources, now);
        });
        QCOMPARE(prompt, companionSystemPrompt() + QStringLiteral("\n\n") + CompanionPrompts::datePromptParagraph(now));
        QCOMPARE(lines, QStringList());
    }

    void appendPromptContextWithEveryStore()
    {
        const QDateTime now = QDateTime::currentDateTime();
        const QString memory = QStringLiteral(
            "what you remember about this user (use it naturally to be helpful — do NOT recite it back or mention that "
            "you remember):\n- they edit videos");
        const QString skills = QStringLiteral("active skills:\n- weekly report");
        const QString resume = QStringLiteral("last time, 2 hours ago you were in the middle of: adding a title.");
        std::optional<QString> askedFor;
        QString prompt;
        const QStringList lines = routeLinesDuring([&] {
            PromptContextSources sources;
            sources.memoryText = [&](const std::optional<QString> &bundleID) {
                askedFor = bundleID;
                return memory;
            };
            sources.rememberedItemCount = [] { return 7; };
            sources.skillsSection = [&] { return skills; };
            sources.activeSkillCount = [] { return 2; };
            sources.resumeLine = [&] { return resume; };
            prompt = appendPromptContext(QStringLiteral("base"), QStringLiteral("org.kde.kdenlive"), sources, now);
        });
        QCOMPARE(prompt, QStringLiteral("base\n\n") + memory + QStringLiteral("\n\n") + skills + QStringLiteral("\n\n")
                             + resume + QStringLiteral("\n\n") + CompanionPrompts::datePromptParagraph(now));
        QCOMPARE(askedFor, std::optional<QString>(QStringLiteral("org.kde.kdenlive")));
        QCOMPARE(lines, (QStringList{"memory injected (7 facts)", "skills injected (2 active)", "resume context injected"}));
    }

    void appendPromptContextFromTheStores()
    {
        OltoMemory memory;
        memory.add(QStringLiteral("they edit videos for a living"));
        memory.add(QStringLiteral("they keep the timeline zoomed in"), QStringLiteral("org.kde.kdenlive"));
        memory.add(QStringLiteral("they write in markdown"), QStringLiteral("org.gnome.gedit"));
        OltoSkillStore skills;
        skills.add(QStringLiteral("Weekly report"), QStringLiteral("Drafts the weekly report"),
                   QStringLiteral("when asked for the weekly report"), QStringLiteral("use three short sections"),
                   QStringLiteral("writing"), QStringLiteral("doc"));
        OltoSessionState session;
        session.save(QStringLiteral("adding a title in the video editor"));
        QVERIFY(!session.promptLine().isEmpty());

        const QDateTime now = QDateTime::currentDateTime();
        QString prompt;
        const QStringList lines = routeLinesDuring([&] {
            prompt = appendPromptContext(QStringLiteral("base"), QStringLiteral("org.kde.kdenlive"),
                                         promptContextSources(&memory, &skills, &session), now);
        });
        const QString memoryText = memory.promptText(QStringLiteral("org.kde.kdenlive"));
        QVERIFY(memoryText.startsWith(QStringLiteral("what you remember about this user")));
        QVERIFY(!memoryText.contains(QStringLiteral("markdown")));
        QCOMPARE(prompt, QStringLiteral("base\n\n") + memoryText + QStringLiteral("\n\n") + skills.promptSection()
                             + QStringLiteral("\n\n") + session.promptLine() + QStringLiteral("\n\n")
                             + CompanionPrompts::datePromptParagraph(now));
        // The count is of every remembered fact, not only those in the prompt.
        QCOMPARE(lines, (QStringList{"memory injected (3 facts)", "skills injected (1 active)", "resume context injected"}));
    }
};

QTEST_MAIN(TestCompanionPrompts)
#include "tst_companionprompts.moc"
