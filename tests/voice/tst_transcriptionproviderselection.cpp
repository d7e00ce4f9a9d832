#include "core/ConsoleLine.h"
#include "support/FakeSecretStore.h"
#include "support/TestEnvironment.h"
#include "voice/TranscriptionProviderSelection.h"

#include <QTest>

using namespace olto;

class TestTranscriptionProviderSelection : public QObject {
    Q_OBJECT
private slots:
    void selection_data()
    {
        QTest::addColumn<QString>("ini"); // Info.ini override lines
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<bool>("requiresSpeechRecognition");
        QTest::addColumn<QStringList>("lines");
        const QString fallback1 = "⚠️ Transcription: OpenAI preferred but not configured, falling back";
        const QString fallback2 = "⚠️ Transcription: using AssemblyAI as fallback";
        QTest::newRow("built-in default") << "" << "AssemblyAI" << false
                                          << QStringList{"🎙️ Transcription: using AssemblyAI"};
        QTest::newRow("blank") << "VoiceTranscriptionProvider =   \n" << "AssemblyAI" << false
                               << QStringList{"🎙️ Transcription: using AssemblyAI"};
        QTest::newRow("assemblyai") << "VoiceTranscriptionProvider = AssemblyAI\n" << "AssemblyAI" << false
                                    << QStringList{"🎙️ Transcription: using AssemblyAI"};
        QTest::newRow("openai mixed case, spaces, with key")
            << "VoiceTranscriptionProvider =   oPenAI  \nOpenAIAPIKey = sk-test\n" << "OpenAI" << false
            << QStringList{"🎙️ Transcription: using OpenAI"};
        QTest::newRow("openai without key") << "VoiceTranscriptionProvider = openai\n" << "AssemblyAI" << false
                                            << QStringList{fallback1, fallback2, "🎙️ Transcription: using AssemblyAI"};
        QTest::newRow("openai with blank key") << "VoiceTranscriptionProvider = openai\nOpenAIAPIKey =    \n"
                                               << "AssemblyAI" << false
                                               << QStringList{fallback1, fallback2, "🎙️ Transcription: using AssemblyAI"};
        QTest::newRow("APPLE") << "VoiceTranscriptionProvider = APPLE\n" << "Apple Speech" << true
                               << QStringList{"🎙️ Transcription: using Apple Speech"};
        QTest::newRow("unknown") << "VoiceTranscriptionProvider = whisperr\n" << "AssemblyAI" << false
                                 << QStringList{"🎙️ Transcription: using AssemblyAI"};
    }
    void selection()
    {
        QFETCH(QString, ini);
        QFETCH(QString, displayName);
        QFETCH(bool, requiresSpeechRecognition);
        QFETCH(QStringList, lines);
        test::TemporaryHome home;
        test::FakeSecretStore secrets;
        secrets.install();
        if (!ini.isEmpty())
            home.setInfo(ini);
        ConsoleCapture console;
        const auto provider = makeTranscriptionProvider();
        QVERIFY(provider);
        QCOMPARE(provider->displayName(), displayName);
        QCOMPARE(provider->requiresSpeechRecognitionPermission(), requiresSpeechRecognition);
        QCOMPARE(console.lines(), lines);
    }

    void openAIKeyFromTheSecretStore()
    {
        test::TemporaryHome home;
        test::FakeSecretStore secrets;
        secrets.install();
        secrets.write("io.kelzo.olto.userapikeys", "openai", "sk-from-the-keyring");
        home.setInfo("VoiceTranscriptionProvider = openai\n");
        QCOMPARE(selectTranscriptionProvider()->displayName(), QStringLiteral("OpenAI"));
    }
};

QTEST_GUILESS_MAIN(TestTranscriptionProviderSelection)
#include "tst_transcriptionproviderselection.moc"
