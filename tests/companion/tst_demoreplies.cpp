#include "localbackend/DemoReplies.h"
#include "localbackend/LocalBackend.h"

#include "agent/AgentMessages.h"
#include "agent/riskcheck/CommandRiskRules.h"
#include "clients/AgentTurnParser.h"
#include "companion/CompanionManager.h"
#include "companion/CompanionPrompts.h"
#include "companion/CompanionReplyTags.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRectF>
#include <QTest>
#include <memory>

using namespace olto;
using localbackend::DemoReplies;
using localbackend::LocalBackend;

namespace {

// The first bytes of a JPEG of the given size, as a screen capture starts: the JFIF segment, then
// the frame header (enough for anything that reads the size).
QByteArray jpegHeader(int width, int height)
{
    QByteArray bytes("\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
    bytes += QByteArray("\xff\xc0\x00\x11\x08", 5);
    bytes += char(height >> 8);
    bytes += char(height & 0xff);
    bytes += char(width >> 8);
    bytes += char(width & 0xff);
    bytes += QByteArray("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
    return bytes;
}

QJsonObject userMessage(const QString &spoken, const QSize &screenshot)
{
    return {{"role", "user"},
            {"content", QJsonArray{QJsonObject{{"type", "image"},
                                               {"source", QJsonObject{{"type", "base64"},
                                                                      {"media_type", "image/jpeg"},
                                                                      {"data", QString::fromLatin1(
                                                                                   jpegHeader(screenshot.width(), screenshot.height())
                                                                                       .toBase64())}}}},
                                   QJsonObject{{"type", "text"},
                                               {"text", QStringLiteral("Screen 1 (image dimensions: %1x%2 pixels)")
                                                            .arg(screenshot.width())
                                                            .arg(screenshot.height())}},
                                   QJsonObject{{"type", "text"}, {"text", spoken}}}}};
}

// The model's call and the tool result answering it, as the agent loop sends them back.
QJsonArray toolExchange(const AgentParsedToolCall &call, bool isError)
{
    return {QJsonObject{{"role", "assistant"},
                        {"content", QJsonArray{QJsonObject{{"type", "tool_use"},
                                                           {"id", call.toolUseID},
                                                           {"name", call.toolName},
                                                           {"input", call.inputJSON}}}}},
            QJsonObject{{"role", "user"},
                        {"content", QJsonArray{QJsonObject{{"type", "tool_result"},
                                                           {"tool_use_id", call.toolUseID},
                                                           {"content", isError ? "Command was denied by the user." : "ok"},
                                                           {"is_error", isError}}}}}};
}

bool isInside(const QSize &size, double x, double y)
{
    return x >= 0 && y >= 0 && x < size.width() && y < size.height();
}

} // namespace

// The local backend's demo replies over HTTP, each turn read by Olto's own stream parser and reply
// readers, so a development run really shows what each demo promises.
class TestDemoReplies : public QObject {
    Q_OBJECT
    std::unique_ptr<LocalBackend> m_backend;
    QNetworkAccessManager m_nam;

    std::pair<int, QByteArray> finish(QNetworkReply *raw)
    {
        std::unique_ptr<QNetworkReply> reply(raw);
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, test::realTimeBound(15000)))
            return {-1, {}};
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    }

    // What the batch transcription endpoint hears in one upload.
    QString transcribe()
    {
        const QByteArray body = "--demo\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\ngpt-4o-transcribe\r\n"
                                "--demo\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.wav\"\r\n"
                                "Content-Type: audio/wav\r\n\r\n"
            + QByteArray(64, '\0') + "\r\n--demo--\r\n";
        QNetworkRequest request(QUrl(m_backend->baseUrl().toString() + "/v1/audio/transcriptions"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "multipart/form-data; boundary=demo");
        request.setRawHeader("Authorization", "Bearer " + localbackend::TranscriptionService::openAIAPIKey().toUtf8());
        QNetworkReply *reply = m_nam.post(request, body);
        const auto [status, answer] = finish(reply);
        return status == 200 ? QJsonDocument::fromJson(answer).object().value("text").toString() : QString::number(status);
    }

    // One "/chat" exchange, read as the agent loop reads a turn.
    AgentTurnResult chat(const QJsonArray &messages, const QString &systemPrompt = QString())
    {
        QNetworkRequest request(QUrl(m_backend->baseUrl().toString() + "/chat"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QJsonObject body{{"model", "claude-opus-5"}, {"max_tokens", 1024}, {"messages", messages}};
        if (!systemPrompt.isEmpty())
            body.insert("system", QJsonArray{QJsonObject{{"type", "text"}, {"text", systemPrompt}}});
        const auto [status, stream] = finish(m_nam.post(request, QJsonDocument(body).toJson()));
        AgentTurnParser parser;
        if (status != 200) {
            qWarning() << "chat status" << status;
            return {};
        }
        for (const QByteArray &line : stream.split('\n'))
            if (line.startsWith("data: "))
                parser.handleEvent(QJsonDocument::fromJson(line.mid(6)).object());
        return parser.result();
    }

    AgentTurnResult ask(const QString &spoken, const QSize &screenshot = QSize(1280, 720))
    {
        return chat({userMessage(spoken, screenshot)});
    }

    QString phrase(const QString &name) { return DemoReplies::find(name).value().phrase; }

private slots:
    void init()
    {
        m_backend = std::make_unique<LocalBackend>();
        QVERIFY(m_backend->start());
    }
    void cleanup() { m_backend.reset(); }

    // Each speech session hears the next demo, round the list; a chosen demo plays every time;
    // without demos the backend hears what it always did.
    void speechSessionsPlayTheDemos()
    {
        QCOMPARE(transcribe(), QStringLiteral("hello from the local backend"));
        QVERIFY(m_backend->playDemos());
        QStringList heard;
        for (qsizetype i = 0; i <= DemoReplies::demos().size(); ++i)
            heard.append(transcribe());
        QStringList expected;
        for (const DemoReplies::Demo &demo : DemoReplies::demos())
            expected.append(demo.phrase);
        expected.append(expected.first());
        QCOMPARE(heard, expected);

        // A streaming session's token request chooses what its connection will hear.
        QVERIFY(m_backend->playDemos(QStringLiteral("memory")));
        QNetworkRequest request(QUrl(m_backend->baseUrl().toString() + "/transcribe-token"));
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(finish(m_nam.post(request, QByteArray())).first, 200);
            QCOMPARE(m_backend->transcription().streaming().script.formattedTurnTranscript, phrase("memory"));
            QCOMPARE(m_backend->transcription().streaming().script.turnTranscript,
                     QStringLiteral("remember i like short answers"));
        }
        QCOMPARE(transcribe(), phrase("memory"));
        QVERIFY(!m_backend->playDemos(QStringLiteral("no-such-demo")));
    }

    // The phrases take Olto's routes: the keyboard tour runs locally, the tour as a walkthrough.
    void phrasesRouteAsTheirDemos()
    {
        QVERIFY(CompanionManager::isKeyboardShortcutQuestion(phrase("keys")));
        QVERIFY(CompanionPrompts::isWalkthroughRequest(phrase("tour")));
        for (const char *name : {"point", "agent", "memory", "dictation"}) {
            QVERIFY2(!CompanionPrompts::isWalkthroughRequest(phrase(QLatin1String(name))), name);
            QVERIFY2(!CompanionManager::isKeyboardShortcutQuestion(phrase(QLatin1String(name))), name);
        }
    }

    // Pointing lands inside the screenshot the request carried, whatever its size.
    void pointingIsInsideTheScreenshot_data()
    {
        QTest::addColumn<QSize>("screenshot");
        QTest::newRow("1280x720") << QSize(1280, 720);
        QTest::newRow("2560x1440") << QSize(2560, 1440);
        QTest::newRow("portrait 800x1280") << QSize(800, 1280);
    }
    void pointingIsInsideTheScreenshot()
    {
        QFETCH(QSize, screenshot);
        QVERIFY(m_backend->playDemos());
        const AgentTurnResult turn = ask(phrase("point"), screenshot);
        QCOMPARE(turn.stopReason, QStringLiteral("end_turn"));
        QVERIFY(turn.toolCalls.isEmpty());
        const CompanionReplyTags::PointingParse pointing = CompanionReplyTags::parsePointingTags(turn.text);
        QCOMPARE(pointing.tags.size(), 1);
        const PixelPoint pointed = pointing.tags.first().coordinate.value();
        QVERIFY(isInside(screenshot, pointed.x, pointed.y));
        QVERIFY(!pointing.tags.first().elementLabel.value_or(QString()).isEmpty());
        const CompanionReplyTags::AnnotationParse drawing = CompanionReplyTags::parseAnnotationTags(pointing.spokenText);
        QCOMPARE(drawing.tags.size(), 1);
        const auto *box = std::get_if<RawAnnotationTag::Box>(&drawing.tags.first().kind);
        QVERIFY(box);
        QVERIFY(box->width > 0 && box->height > 0);
        QVERIFY(isInside(screenshot, box->x, box->y) && isInside(screenshot, box->x + box->width, box->y + box->height));
        // The box surrounds the pointed spot.
        QVERIFY(QRectF(box->x, box->y, box->width, box->height)
                    .contains(QPointF(pointed.x, pointed.y)));
        QVERIFY(!drawing.remainingText.isEmpty());
        QVERIFY(!drawing.remainingText.contains(QLatin1Char('[')));
    }

    // The tour asks for one click after another inside the screenshot, then ends in words.
    void tourWaitsForClicksInTurn()
    {
        QVERIFY(m_backend->playDemos());
        const QSize screenshot(1600, 900);
        QJsonArray messages{userMessage(phrase("tour"), screenshot)};
        QList<QPointF> spots;
        for (int step = 0; step < 3; ++step) {
            const AgentTurnResult turn = chat(messages);
            QCOMPARE(turn.stopReason, QStringLiteral("tool_use"));
            QCOMPARE(turn.toolCalls.size(), 1);
            const AgentParsedToolCall call = turn.toolCalls.first();
            QCOMPARE(call.toolName, QStringLiteral("request_user_step"));
            QCOMPARE(call.inputJSON.value("wait_for").toString(), QStringLiteral("click"));
            QVERIFY(!call.inputJSON.value("label").toString().isEmpty());
            const QPointF spot(call.inputJSON.value("x").toDouble(), call.inputJSON.value("y").toDouble());
            QVERIFY(isInside(screenshot, spot.x(), spot.y()));
            QVERIFY(!spots.contains(spot));
            spots.append(spot);
            for (const QJsonValue &message : toolExchange(call, false))
                messages.append(message);
        }
        const AgentTurnResult last = chat(messages);
        QCOMPARE(last.stopReason, QStringLiteral("end_turn"));
        QVERIFY(last.toolCalls.isEmpty());
        QVERIFY(!last.text.isEmpty());
    }

    // The agent task names its mission, its first command asks for confirmation, and its closing
    // words follow what the user chose.
    void agentTaskAsksFirstAndReportsTheOutcome_data()
    {
        QTest::addColumn<bool>("isDenied");
        QTest::addColumn<QString>("closing");
        QTest::newRow("allowed") << false << QStringLiteral("tidy");
        QTest::newRow("denied") << true << QStringLiteral("left your Downloads folder as it was");
    }
    void agentTaskAsksFirstAndReportsTheOutcome()
    {
        QFETCH(bool, isDenied);
        QFETCH(QString, closing);
        QVERIFY(m_backend->playDemos());
        QJsonArray messages{userMessage(phrase("agent"), QSize(1280, 720))};
        const AgentTurnResult first = chat(messages);
        QCOMPARE(first.stopReason, QStringLiteral("tool_use"));
        QCOMPARE(AgentMessages::parseMissionTag(first.text), std::optional<QString>(QStringLiteral("Clean up Downloads")));
        QCOMPARE(first.toolCalls.size(), 1);
        QCOMPARE(first.toolCalls.first().toolName, QStringLiteral("bash"));
        const QString command = first.toolCalls.first().inputJSON.value("command").toString();
        QVERIFY2(commandRiskReason(command).has_value(), qPrintable(command));
        // It can only ever touch files the demo itself names.
        QVERIFY(command.contains(QLatin1String("olto-demo-")));

        for (const QJsonValue &message : toolExchange(first.toolCalls.first(), isDenied))
            messages.append(message);
        const AgentTurnResult done = chat(messages);
        QCOMPARE(done.stopReason, QStringLiteral("end_turn"));
        QVERIFY(done.toolCalls.isEmpty());
        QVERIFY2(done.text.contains(closing), qPrintable(done.text));
    }

    void memoryAndDictationReplies()
    {
        QVERIFY(m_backend->playDemos());
        const AgentTurnResult memory = ask(phrase("memory"));
        QCOMPARE(CompanionReplyTags::extractTagValues(QStringLiteral("[REMEMBER:"), memory.text),
                 QStringList{QStringLiteral("The user likes short answers.")});
        QVERIFY(!CompanionReplyTags::stripControlTags(memory.text).isEmpty());

        // The dictation demo's phrase asked without a field focused: still only the text to type.
        const AgentTurnResult dictation =
            chat({QJsonObject{{"role", "user"}, {"content", phrase("dictation").toLower()}}});
        QCOMPARE(dictation.text, QStringLiteral("Meet me at 6 pm by the station."));
        QCOMPARE(CompanionReplyTags::stripControlTags(dictation.text), dictation.text);
    }

    // With a text field focused everything said is dictation: the reply is the text to type, with
    // no marks or notes of the demo the phrase belongs to, and never the caption of the screenshot
    // that the request carries before the user's words.
    void dictationRequestsGetTextToType_data()
    {
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<QString>("typed");
        QTest::newRow("dictation") << phrase("dictation") << "Meet me at 6 pm by the station.";
        for (const DemoReplies::Demo &demo : DemoReplies::demos()) {
            if (demo.name != QLatin1String("dictation"))
                QTest::newRow(qPrintable(demo.name)) << demo.phrase << demo.phrase;
        }
        QTest::newRow("no demo's words") << "  See you on Friday. " << "See you on Friday.";
    }
    void dictationRequestsGetTextToType()
    {
        QFETCH(QString, spoken);
        QFETCH(QString, typed);
        QVERIFY(m_backend->playDemos());
        const QString dictationPrompt = CompanionPrompts::buildDictationPrompt(std::nullopt, std::nullopt);
        // As Olto sends it: the screenshot, its caption, then the transcript; and as text alone.
        QJsonObject withScreenshot = userMessage(spoken, QSize(1568, 882));
        QJsonArray blocks = withScreenshot.value("content").toArray();
        blocks[1] = QJsonObject{{"type", "text"},
                                {"text", QStringLiteral("user's screen (cursor is here) (image dimensions: 1568x882 pixels)")}};
        withScreenshot.insert("content", blocks);
        for (const QJsonObject &message : {withScreenshot, QJsonObject{{"role", "user"}, {"content", spoken}}}) {
            const AgentTurnResult reply = chat({message}, dictationPrompt);
            QCOMPARE(reply.text, typed);
            QVERIFY(reply.toolCalls.isEmpty());
            QCOMPARE(CompanionReplyTags::stripControlTags(reply.text), reply.text);
        }
    }

    // Anything else, and whatever a test scripted, answer as before; the demos stay off until asked for.
    void otherRequestsAnswerAsBefore()
    {
        QCOMPARE(ask(phrase("memory")).text, QStringLiteral("Hello!"));
        QVERIFY(m_backend->playDemos());
        QCOMPARE(ask(QStringLiteral("What's the weather like?")).text, QStringLiteral("Hello!"));
        LocalBackend::ChatTurn scripted;
        scripted.text = QStringLiteral("Scripted.");
        m_backend->queueChatTurn(scripted);
        QCOMPARE(ask(phrase("memory")).text, QStringLiteral("Scripted."));
        // An earlier demo in the history does not make a later request one.
        QJsonArray messages{userMessage(phrase("point"), QSize(1280, 720)),
                            QJsonObject{{"role", "assistant"}, {"content", "That's the menu."}},
                            userMessage(QStringLiteral("Thanks!"), QSize(1280, 720))};
        QCOMPARE(chat(messages).text, QStringLiteral("Hello!"));
    }

    void screenshotSizeFromItsHeader()
    {
        QCOMPARE(DemoReplies::imageSize(jpegHeader(1366, 768).toBase64()), std::optional<QSize>(QSize(1366, 768)));
        QByteArray png("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x03\x20\x00\x00\x02\x58\x08\x02", 26);
        QCOMPARE(DemoReplies::imageSize(png.toBase64()), std::optional<QSize>(QSize(800, 600)));
        QCOMPARE(DemoReplies::imageSize(jpegHeader(1366, 768).left(24).toBase64()), std::nullopt);
        QCOMPARE(DemoReplies::imageSize(QByteArray("GIF89a").toBase64()), std::nullopt);
    }
};

QTEST_MAIN(TestDemoReplies)
#include "tst_demoreplies.moc"
