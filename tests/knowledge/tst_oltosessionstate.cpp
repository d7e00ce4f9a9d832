#include "core/ConsoleLine.h"
#include "knowledge/OltoSessionState.h"
#include "support/FolderSyncRecorder.h"
#include "support/ReadOnlyFolder.h"
#include "support/StoreTestRig.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <cerrno>
#include <limits>

using namespace olto;
using test::StoreTestRig;

namespace {
const QString kFile = QStringLiteral("session.json");
const QString kClosing = QStringLiteral(
    ". ONLY bring this up if the user asks to continue, resume, or says something like \"where were we\" — then pick up "
    "naturally from there. otherwise ignore this completely and do NOT mention it.");
} // namespace

class TestOltoSessionState : public QObject {
    Q_OBJECT
private slots:
    void saveKeepsTheTrimmedActivity()
    {
        StoreTestRig rig;
        OltoSessionState state(rig.debugLog.get());
        QSignalSpy changes(&state, &OltoSessionState::lastActivityChanged);
        state.save(QStringLiteral("  \n "), QStringLiteral("code"));
        QVERIFY(!state.lastActivity());
        QVERIFY(!QFileInfo::exists(rig.dataPath(kFile)));

        state.save(QStringLiteral("  drafting the budget email\n"), QStringLiteral("thunderbird"));
        state.save(QStringLiteral("\t"));
        QCOMPARE(state.lastActivity()->summary, QStringLiteral("drafting the budget email"));
        QCOMPARE(state.lastActivity()->appBundleID, std::optional<QString>("thunderbird"));
        QCOMPARE(state.lastActivity()->recordedAt, rig.now());
        QCOMPARE(changes.size(), 1);
        QCOMPARE(rig.infoLines(), QStringList{"resume saved: \"drafting the budget email\""});

        OltoSessionState reread(rig.debugLog.get());
        QCOMPARE(reread.lastActivity(), state.lastActivity());
    }

    void promptLineWordsTheAge_data()
    {
        QTest::addColumn<double>("age");
        QTest::addColumn<QString>("wording"); // empty: not offered
        QTest::newRow("30 s") << 30.0 << "just a moment ago";
        QTest::newRow("59 s") << 59.0 << "just a moment ago";
        QTest::newRow("60 s") << 60.0 << "about 1 minute ago";
        QTest::newRow("119 s") << 119.0 << "about 1 minute ago";
        QTest::newRow("120 s") << 120.0 << "about 2 minutes ago";
        QTest::newRow("3599 s") << 3599.0 << "about 59 minutes ago";
        QTest::newRow("3600 s") << 3600.0 << "about 1 hour ago";
        QTest::newRow("7200 s") << 7200.0 << "about 2 hours ago";
        QTest::newRow("86399 s") << 86399.0 << "about 23 hours ago";
        QTest::newRow("86400 s") << 86400.0 << "yesterday";
        QTest::newRow("172799.5 s") << 172799.5 << "yesterday";
        QTest::newRow("172800 s") << 172800.0 << "about 2 days ago";
        QTest::newRow("172801 s") << 172801.0 << "";
    }

    void promptLineWordsTheAge()
    {
        QFETCH(double, age);
        QFETCH(QString, wording);
        StoreTestRig rig;
        OltoSessionState state(rig.debugLog.get());
        state.save(QStringLiteral("sorting the photos"));
        rig.scheduler.clock.advance(age);
        if (wording.isEmpty()) {
            QCOMPARE(state.promptLine(), QString());
            QCOMPARE(state.resumableActivitySummary(), std::nullopt);
            QVERIFY(state.lastActivity()); // kept, only no longer offered
        } else {
            QCOMPARE(state.promptLine(),
                     QStringLiteral("last time, ") + wording + QStringLiteral(" you were in the middle of: sorting the photos") + kClosing);
            QCOMPARE(state.resumableActivitySummary(), std::optional<QString>("sorting the photos"));
        }
    }

    void relativeAgeTextAtItsEdges_data()
    {
        QTest::addColumn<double>("age");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "just a moment ago";
        QTest::newRow("negative") << -90.0 << "just a moment ago";
        QTest::newRow("59.9 s") << 59.9 << "just a moment ago";
        QTest::newRow("3 days") << 259200.0 << "about 3 days ago";
    }

    void relativeAgeTextAtItsEdges()
    {
        QFETCH(double, age);
        QFETCH(QString, text);
        QCOMPARE(OltoSessionState::relativeAgeText(age), text);
    }

    void resumeSentenceIsExact()
    {
        StoreTestRig rig;
        OltoSessionState state(rig.debugLog.get());
        state.save(QStringLiteral("writing the release notes"));
        rig.scheduler.clock.advance(30);
        QCOMPARE(state.promptLine().toUtf8(),
                 QByteArray("last time, just a moment ago you were in the middle of: writing the release notes. ONLY bring "
                            "this up if the user asks to continue, resume, or says something like \"where were we\" \xE2\x80\x94 "
                            "then pick up naturally from there. otherwise ignore this completely and do NOT mention it."));
    }

    void anActivityFromTheFutureWaitsForTheClock()
    {
        StoreTestRig rig;
        rig.writeData(kFile, QJsonDocument(QJsonObject{{"summary", "planning the trip"}, {"recordedAt", rig.now() + 100}}).toJson());
        OltoSessionState state(rig.debugLog.get());
        QVERIFY(state.lastActivity());
        QCOMPARE(state.resumableActivitySummary(), std::nullopt);
        QCOMPARE(state.promptLine(), QString());
        rig.scheduler.clock.advance(100);
        QCOMPARE(state.resumableActivitySummary(), std::optional<QString>("planning the trip"));
    }

    void decodesNullAndUnknownKeysWhateverTheAge()
    {
        StoreTestRig rig;
        rig.writeData(kFile, R"({"summary":"old work","appBundleID":null,"recordedAt":12.5,"mood":"calm"})");
        OltoSessionState state(rig.debugLog.get());
        QCOMPARE(state.lastActivity(), (std::optional<OltoLastActivity>(OltoLastActivity{"old work", std::nullopt, 12.5})));
        QCOMPARE(state.resumableActivitySummary(), std::nullopt);
    }

    void aBadFileIsSetAsideAndReplaced_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("no recordedAt") << QByteArray(R"({"summary":"planning the trip"})");
        QTest::newRow("no summary") << QByteArray(R"({"recordedAt":800000000})");
        QTest::newRow("appBundleID an array") << QByteArray(R"({"summary":"a","recordedAt":1,"appBundleID":[]})");
        QTest::newRow("an array") << QByteArray(R"([{"summary":"a","recordedAt":1}])");
        QTest::newRow("not JSON") << QByteArray("{\"summary\"");
    }

    void aBadFileIsSetAsideAndReplaced()
    {
        QFETCH(QByteArray, bytes);
        StoreTestRig rig;
        rig.writeData(kFile, bytes);
        ConsoleCapture console;
        OltoSessionState state(rig.debugLog.get());
        QVERIFY(!state.lastActivity());
        const QStringList aside = rig.asideCopies(kFile);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(rig.readData(aside.first()), bytes);
        QCOMPARE(console.lines().size(), 1);

        state.save(QStringLiteral("planning the trip"));
        QCOMPARE(rig.readJson(kFile).object().value("summary").toString(), QStringLiteral("planning the trip"));
    }

    void aFailedWriteKeepsTheOldFileAndTheChange()
    {
        StoreTestRig rig;
        OltoSessionState state(rig.debugLog.get());
        state.save(QStringLiteral("first"));
        const QByteArray before = rig.readData(kFile);
        {
            test::ReadOnlyFolder readOnly(AppPaths::dataDir());
            if (!readOnly.isEffective())
                QSKIP("Needs root to make a folder unwritable to its owner's own files code");
            QVERIFY(!state.save(QStringLiteral("second")));
            QCOMPARE(rig.readData(kFile), before);
        }
        QCOMPARE(state.resumableActivitySummary(), std::optional<QString>("second"));
        QCOMPARE(rig.infoLines(), (QStringList{"resume saved: \"first\"", "resume saved: \"second\""}));
        QCOMPARE(rig.errorLines().size(), 1);
        QVERIFY(rig.errorLines().first().startsWith("couldn't save session.json: "));
    }

    void anActivityThatCannotBeEncodedRemovesTheFile()
    {
        StoreTestRig rig;
        OltoSessionState state(rig.debugLog.get());
        state.save(QStringLiteral("first"));
        QVERIFY(QFileInfo::exists(rig.dataPath(kFile)));
        rig.scheduler.clock.setSecondsSinceEpoch(std::numeric_limits<double>::infinity());
        {
            // The removal is synced into the folder; a sync that fails says it may not last.
            test::FolderSyncRecorder recorder(EIO, &test::FolderSyncRecorder::entries);
            state.save(QStringLiteral("second"));
            QCOMPARE(recorder.syncs(), QStringList{QFileInfo(AppPaths::dataDir()).canonicalFilePath() + ": "});
        }
        QCOMPARE(rig.errorLines(), QStringList{"session.json removed, but it may not survive a power cut: its folder "
                                               "could not be synced to the disk (Input/output error)"});
        QVERIFY(!QFileInfo::exists(rig.dataPath(kFile)));
        QCOMPARE(state.lastActivity()->summary, QStringLiteral("second"));
        QCOMPARE(rig.infoLines().last(), QStringLiteral("resume saved: \"second\""));
    }

    void writtenFileHasTheStoredEncoding()
    {
        StoreTestRig rig;
        rig.scheduler.clock.advance(0.5);
        OltoSessionState state(rig.debugLog.get());
        state.save(QStringLiteral("sorting the photos"), QStringLiteral("org.gnome.Shotwell"));
        state.save(QStringLiteral("sorting the photos"));
        const QJsonObject withoutApp = rig.readJson(kFile).object();
        QCOMPARE(withoutApp, (QJsonObject{{"summary", "sorting the photos"}, {"recordedAt", 801964800.5}}));
        QVERIFY(withoutApp.value("recordedAt").isDouble());
        QCOMPARE(QFileInfo(rig.dataPath(kFile)).permissions() & 0x0177, QFileDevice::Permissions());
    }
};

QTEST_GUILESS_MAIN(TestOltoSessionState)
#include "tst_oltosessionstate.moc"
