#include "localbackend/DemoReplies.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QtEndian>

namespace localbackend {

namespace {

// Where the demos point, as fractions of the screenshot: the private desktop of scripts/run has a
// 32-pixel panel along the bottom of a 1920×1080 screen with the applications menu at its left end
// and the clock at its right end. On another desktop the marks still fall inside the screen.
struct Spot {
    double x;
    double y;
};
constexpr Spot kMenu{0.030, 0.985};
constexpr Spot kDesktop{0.5, 0.45};
constexpr Spot kClock{0.982, 0.985};

QString pixel(const QSize &size, const Spot &spot)
{
    return QStringLiteral("%1,%2").arg(qRound(spot.x * size.width())).arg(qRound(spot.y * size.height()));
}

// Lower case letters and digits, single spaces between words: how a phrase is compared.
QString normalised(const QString &text)
{
    QString out;
    for (const QChar c : text.toLower()) {
        if (c.isLetterOrNumber())
            out += c;
        else if (!out.isEmpty() && !out.endsWith(QLatin1Char(' ')))
            out += QLatin1Char(' ');
    }
    return out.trimmed();
}

QList<QJsonObject> contentBlocks(const QJsonObject &message)
{
    const QJsonValue content = message.value(QStringLiteral("content"));
    if (content.isString())
        return {QJsonObject{{"type", "text"}, {"text", content.toString()}}};
    QList<QJsonObject> blocks;
    for (const QJsonValue &block : content.toArray())
        blocks.append(block.toObject());
    return blocks;
}

// What the request asks: the latest user message with words of its own (tool results answer an
// earlier turn), the size of its first image, and the tool results that came after it. Olto puts
// the user's words last, after each screenshot and its caption.
struct RequestReading {
    QString spokenText;  // every text of the message, captions included
    QString userWords;   // its last text: what the user said
    std::optional<QSize> screenshotSize;
    QList<QJsonObject> laterToolResults;
};

RequestReading read(const QJsonObject &request)
{
    RequestReading reading;
    const QJsonArray messages = request.value(QStringLiteral("messages")).toArray();
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        const QJsonObject message = messages.at(i).toObject();
        if (message.value(QStringLiteral("role")) != QLatin1String("user"))
            continue;
        const QList<QJsonObject> blocks = contentBlocks(message);
        QStringList texts;
        QList<QJsonObject> results;
        for (const QJsonObject &block : blocks) {
            const QString type = block.value(QStringLiteral("type")).toString();
            if (type == QLatin1String("text"))
                texts.append(block.value(QStringLiteral("text")).toString());
            else if (type == QLatin1String("tool_result"))
                results.append(block);
            else if (type == QLatin1String("image") && !reading.screenshotSize)
                reading.screenshotSize = DemoReplies::imageSize(
                    block.value(QStringLiteral("source")).toObject().value(QStringLiteral("data")).toString().toLatin1());
        }
        if (results.isEmpty() && !texts.isEmpty()) {
            reading.spokenText = texts.join(QLatin1Char(' '));
            reading.userWords = texts.constLast();
            return reading;
        }
        reading.laterToolResults = results + reading.laterToolResults;
        reading.screenshotSize.reset(); // a tool's screenshot is not the request's
    }
    return {};
}

// Olto's dictation requests are the ones under its dictation system prompt.
bool isDictationRequest(const QJsonObject &request)
{
    static const QString opening = QStringLiteral("You are a smart dictation assistant");
    const QJsonValue system = request.value(QStringLiteral("system"));
    if (system.isString())
        return system.toString().startsWith(opening);
    const QJsonArray blocks = system.toArray();
    return !blocks.isEmpty() && blocks.first().toObject().value(QStringLiteral("text")).toString().startsWith(opening);
}

using ChatTurn = LocalBackend::ChatTurn;

ChatTurn textTurn(const QString &text)
{
    ChatTurn turn;
    turn.text = text;
    return turn;
}

ChatTurn toolTurn(const QString &text, const QString &id, const QString &tool, const QJsonObject &input)
{
    ChatTurn turn;
    turn.text = text;
    turn.toolCalls = {{id, tool, input}};
    turn.stopReason = QStringLiteral("tool_use");
    return turn;
}

ChatTurn userStep(const QString &text, int step, const QSize &size, const Spot &spot, const QString &label)
{
    return toolTurn(text, QStringLiteral("toolu_demo_tour_%1").arg(step), QStringLiteral("request_user_step"),
                    {{"x", qRound(spot.x * size.width())},
                     {"y", qRound(spot.y * size.height())},
                     {"label", label},
                     {"wait_for", "click"}});
}

ChatTurn demoTurn(const QString &name, const QSize &size, const QList<QJsonObject> &results)
{
    if (name == QLatin1String("point")) {
        const QString box = QStringLiteral("%1,%2,%3,%4")
                                .arg(qRound(0.001 * size.width()))
                                .arg(qRound(0.970 * size.height()))
                                .arg(qRound(0.062 * size.width()))
                                .arg(qRound(0.029 * size.height()));
        return textTurn(QStringLiteral("That's the Applications menu: it opens every program on this computer, "
                                       "sorted by kind. [POINT:%1:Applications menu] [BOX:%2:every program]")
                            .arg(pixel(size, kMenu), box));
    }
    if (name == QLatin1String("tour")) {
        switch (results.size()) {
        case 0:
            return userStep(QStringLiteral("Let's look around. First, the menu in the corner."), 1, size, kMenu,
                            QStringLiteral("Click the Applications menu"));
        case 1:
            return userStep(QStringLiteral("That's where every program lives. Now close it again."), 2, size, kDesktop,
                            QStringLiteral("Click the empty desktop"));
        case 2:
            return userStep(QStringLiteral("Last one: the clock."), 3, size, kClock,
                            QStringLiteral("Click the clock for a calendar"));
        default:
            return textTurn(QStringLiteral("That's the tour: programs in the menu, your windows along the bar and "
                                           "the calendar under the clock. Hold Control and Alt whenever you need me."));
        }
    }
    if (name == QLatin1String("agent")) {
        if (results.isEmpty())
            return toolTurn(QStringLiteral("[MISSION:Clean up Downloads] I'll delete the leftover demo files "
                                           "in your Downloads folder."),
                            QStringLiteral("toolu_demo_clean_1"), QStringLiteral("bash"),
                            {{"command", "rm -f -- ~/Downloads/olto-demo-*.tmp"}});
        if (results.constLast().value(QStringLiteral("is_error")).toBool())
            return textTurn(QStringLiteral("Okay, I left your Downloads folder as it was."));
        return textTurn(QStringLiteral("Your Downloads folder is tidy: the leftover demo files are gone."));
    }
    if (name == QLatin1String("memory"))
        return textTurn(QStringLiteral("Got it, short answers from now on. [REMEMBER: The user likes short answers.]"));
    if (name == QLatin1String("dictation"))
        return textTurn(QStringLiteral("Meet me at 6 pm by the station."));
    // "keys": the keyboard tour runs in Olto itself; this answers when the question reaches the
    // model anyway (asked with text selected, or into a text field).
    return textTurn(QStringLiteral("Hold Control and Alt and speak to talk to me, and Control and Shift to dictate "
                                   "into the field you're typing in."));
}

} // namespace

const QList<DemoReplies::Demo> &DemoReplies::demos()
{
    static const QList<Demo> list{
        {"point", "What is this button?", "points at the applications menu and draws a box around it"},
        {"tour", "Show me around, step by step.", "a click-by-click tour: Olto marks each spot and waits for your click"},
        {"keys", "What keys do you use?", "the keyboard tour, with the keys drawn on the screen"},
        {"agent", "Clean up my downloads folder.",
         "an agent task whose first command waits for Allow; the panel's Agents page opens its result card"},
        {"memory", "Remember I like short answers.", "a memory note and its \"Saved to memory\" toast"},
        {"dictation", "Meet me at six pm by the station.",
         "dictation: hold Control+Shift with a text field focused and the tidied text is typed into it"},
    };
    return list;
}

std::optional<DemoReplies::Demo> DemoReplies::find(const QString &name)
{
    for (const Demo &demo : demos())
        if (demo.name == name)
            return demo;
    return std::nullopt;
}

DemoReplies::Demo DemoReplies::next()
{
    if (const std::optional<Demo> only = find(m_onlyDemo))
        return *only;
    const Demo demo = demos().at(m_nextIndex);
    m_nextIndex = (m_nextIndex + 1) % demos().size();
    return demo;
}

std::optional<LocalBackend::ChatTurn> DemoReplies::reply(const QJsonObject &request)
{
    const RequestReading reading = read(request);
    const QString spoken = normalised(reading.spokenText);
    if (spoken.isEmpty())
        return std::nullopt;
    if (isDictationRequest(request)) {
        // What was said with a field focused is typed into it: the dictation demo's words tidied,
        // anything else as heard. Only the user's words: a dictation request carries the
        // screenshots and their captions too, and never another demo's marks and tags.
        const QString words = reading.userWords.trimmed();
        if (normalised(words).contains(normalised(find(QStringLiteral("dictation"))->phrase)))
            return demoTurn(QStringLiteral("dictation"), QSize(), {});
        if (words.isEmpty())
            return std::nullopt;
        return textTurn(words);
    }
    for (const Demo &demo : demos()) {
        if (spoken.contains(normalised(demo.phrase)))
            // Without a readable screenshot the marks assume the private desktop's screen.
            return demoTurn(demo.name, reading.screenshotSize.value_or(QSize(1920, 1080)), reading.laterToolResults);
    }
    return std::nullopt;
}

std::optional<QSize> DemoReplies::imageSize(const QByteArray &base64)
{
    const QByteArray bytes = QByteArray::fromBase64(base64);
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    // PNG: the IHDR chunk comes first, its width and height right after its type.
    if (bytes.startsWith("\x89PNG\r\n\x1a\n")) {
        if (bytes.size() < 24)
            return std::nullopt;
        return QSize(int(qFromBigEndian<quint32>(data + 16)), int(qFromBigEndian<quint32>(data + 20)));
    }
    // JPEG: walk the segments to the first start-of-frame, which holds the height, then the width.
    if (!bytes.startsWith("\xff\xd8"))
        return std::nullopt;
    qsizetype at = 2;
    while (at + 4 <= bytes.size()) {
        if (data[at] != 0xff)
            return std::nullopt;
        const uchar marker = data[at + 1];
        if (marker == 0xff) { // fill byte
            ++at;
            continue;
        }
        const qsizetype length = qFromBigEndian<quint16>(data + at + 2);
        const bool isStartOfFrame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (isStartOfFrame) {
            if (at + 9 > bytes.size())
                return std::nullopt;
            return QSize(qFromBigEndian<quint16>(data + at + 7), qFromBigEndian<quint16>(data + at + 5));
        }
        if (length < 2)
            return std::nullopt;
        at += 2 + length;
    }
    return std::nullopt;
}

} // namespace localbackend
