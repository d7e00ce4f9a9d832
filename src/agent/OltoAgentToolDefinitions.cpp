#include "agent/OltoAgentToolDefinitions.h"

#include <QJsonArray>
#include <QStringList>

namespace olto::OltoAgentToolDefinitions {

namespace {

struct Property {
    QString name;
    QString type;
    QString description;
    QStringList enumValues = {};
};

Property text(const QString &name, const QString &description)
{
    return Property{name, QStringLiteral("string"), description};
}

Property number(const QString &name, const QString &description)
{
    return Property{name, QStringLiteral("number"), description};
}

QJsonObject propertiesObject(const QList<Property> &properties)
{
    QJsonObject object;
    for (const Property &property : properties) {
        QJsonObject schema{{"type", property.type}, {"description", property.description}};
        if (!property.enumValues.isEmpty())
            schema.insert("enum", QJsonArray::fromStringList(property.enumValues));
        object.insert(property.name, schema);
    }
    return object;
}

QJsonObject definition(const QString &name, const QString &description, const QList<Property> &properties,
                       const QStringList &required)
{
    return QJsonObject{{"name", name},
                       {"description", description},
                       {"input_schema", QJsonObject{{"type", "object"},
                                                    {"properties", propertiesObject(properties)},
                                                    {"required", QJsonArray::fromStringList(required)}}}};
}

QString lines(const QStringList &parts)
{
    return parts.join(QLatin1Char('\n'));
}

} // namespace

QJsonObject bashToolDefinition()
{
    return definition(
        QStringLiteral("bash"),
        QStringLiteral("Execute a bash shell command on the user's computer. Use this to:\n"
                       "- List, move, copy, delete, or rename files and directories\n"
                       "- Run build tools (npm, swift, python, cargo, make, etc.)\n"
                       "- Install packages (apt, npm, pip, etc.)\n"
                       "- Check system information or run any standard terminal command\n"
                       "Runs in the user's home directory unless you cd elsewhere in the command.\n"
                       "Commands time out after 60 seconds. stdout and stderr are both captured."),
        {text(QStringLiteral("command"), QStringLiteral("The complete bash command to run"))},
        {QStringLiteral("command")});
}

QJsonObject readFileToolDefinition()
{
    return definition(
        QStringLiteral("read_file"),
        QStringLiteral("Read the complete text contents of a file on the user's computer. Returns the file contents "
                       "as a string. Works with code, config files, documents, etc."),
        {text(QStringLiteral("path"), QStringLiteral("Absolute path or tilde-relative path (e.g. ~/Desktop/notes.txt "
                                                     "or /home/alice/project/main.swift)"))},
        {QStringLiteral("path")});
}

QJsonObject writeFileToolDefinition()
{
    return definition(
        QStringLiteral("write_file"),
        QStringLiteral("Write text content to a file on the user's computer. Creates the file if it doesn't exist. "
                       "Creates parent directories as needed. Overwrites existing files — confirm with the user "
                       "before overwriting something important."),
        {text(QStringLiteral("path"), QStringLiteral("Absolute path or tilde-relative path to the file to write")),
         text(QStringLiteral("content"), QStringLiteral("The complete text content to write to the file"))},
        {QStringLiteral("path"), QStringLiteral("content")});
}

QJsonObject computerToolDefinition()
{
    return definition(
        QStringLiteral("computer"),
        lines({QStringLiteral("Control the user's computer. Screenshot coordinates map directly to screen points — "
                              "no scaling."),
               QStringLiteral("Workflow: screenshot → read coordinates from image → click/type/scroll at those exact "
                              "coordinates."),
               QStringLiteral("Always screenshot first, then act. Screenshot after acting to verify it worked.")}),
        {Property{QStringLiteral("action"), QStringLiteral("string"),
                  QStringLiteral("screenshot=full screen; zoom=crop a region for close-up detail (use to read small "
                                 "text/buttons); click/scroll/type/key=interact"),
                  {QStringLiteral("screenshot"), QStringLiteral("zoom"), QStringLiteral("left_click"),
                   QStringLiteral("right_click"), QStringLiteral("double_click"), QStringLiteral("move_mouse"),
                   QStringLiteral("scroll"), QStringLiteral("type"), QStringLiteral("key")}},
         number(QStringLiteral("x"), QStringLiteral("X coordinate in screen points (required for click/move_mouse/"
                                                    "scroll). For zoom: left edge of region.")),
         number(QStringLiteral("y"), QStringLiteral("Y coordinate in screen points (required for click/move_mouse/"
                                                    "scroll). For zoom: top edge of region.")),
         number(QStringLiteral("width"), QStringLiteral("Width of the zoom region in screen points (required for zoom)")),
         number(QStringLiteral("height"),
                QStringLiteral("Height of the zoom region in screen points (required for zoom)")),
         Property{QStringLiteral("scroll_direction"), QStringLiteral("string"),
                  QStringLiteral("Scroll direction (required for scroll)"),
                  {QStringLiteral("up"), QStringLiteral("down"), QStringLiteral("left"), QStringLiteral("right")}},
         number(QStringLiteral("scroll_amount"),
                QStringLiteral("Number of scroll lines (required for scroll, default 3)")),
         text(QStringLiteral("text"), QStringLiteral("Text to paste into the focused field (required for type)")),
         text(QStringLiteral("key"),
              QStringLiteral("Key or combo: 'Return', 'Escape', 'ctrl+k', 'ctrl+shift+t' etc. (required for key)"))},
        {QStringLiteral("action")});
}

QJsonObject getUIToolDefinition()
{
    return definition(
        QStringLiteral("get_ui"),
        lines({QStringLiteral("Read the accessibility tree of the frontmost app and return all visible,"),
               QStringLiteral("interactive UI elements with their exact screen coordinates."),
               QStringLiteral("Use this BEFORE clicking anything — it gives you precise coordinates directly"),
               QStringLiteral("from the accessibility API, eliminating all coordinate guessing from screenshots."),
               QStringLiteral("Returns elements like: [Button] \"Save\" at (680, 520) size 80x30"),
               QStringLiteral("Then use computer left_click at those exact coordinates."),
               QStringLiteral("Much faster and more accurate than screenshot-based coordinate guessing.")}),
        {text(QStringLiteral("app"), QStringLiteral("Optional app name to read (e.g. 'Spotify', 'DaVinci Resolve'). "
                                                    "Defaults to the frontmost app.")),
         text(QStringLiteral("filter"), QStringLiteral("Optional text filter — only return elements whose label/value "
                                                       "contains this string (case-insensitive)."))},
        {});
}

QJsonObject axClickToolDefinition()
{
    return definition(
        QStringLiteral("ax_click"),
        lines({QStringLiteral("Click a UI element by name using the accessibility API — no coordinates needed."),
               QStringLiteral("This is the most reliable way to click buttons, menu items, tabs, and checkboxes."),
               QStringLiteral("It uses the element's press action directly, which works even when the element is"),
               QStringLiteral("partially off-screen or has no visible coordinates. Use this instead of"),
               QStringLiteral("computer left_click whenever the element has a known name/label."),
               QStringLiteral("Example: ax_click(\"Save\") clicks the Save button in the frontmost app.")}),
        {text(QStringLiteral("name"), QStringLiteral("The label, title, or description of the element to click "
                                                     "(case-insensitive, partial match)")),
         text(QStringLiteral("app"), QStringLiteral("Optional app name (e.g. 'Spotify'). Defaults to frontmost app."))},
        {QStringLiteral("name")});
}

QJsonObject axTypeToolDefinition()
{
    return definition(
        QStringLiteral("ax_type"),
        lines({QStringLiteral("Type text directly into a named text field using the accessibility API."),
               QStringLiteral("Sets the field value instantly without clipboard or keyboard simulation."),
               QStringLiteral("Much more reliable than computer type for forms, search boxes, and input fields."),
               QStringLiteral("Example: ax_type(\"Search\", \"hello world\") sets the Search field to \"hello "
                              "world\".")}),
        {text(QStringLiteral("field_name"),
              QStringLiteral("The label or placeholder of the text field (case-insensitive, partial match)")),
         text(QStringLiteral("text"), QStringLiteral("The text to set in the field")),
         text(QStringLiteral("app"), QStringLiteral("Optional app name. Defaults to frontmost app."))},
        {QStringLiteral("field_name"), QStringLiteral("text")});
}

QJsonObject requestUserStepToolDefinition()
{
    return definition(
        QStringLiteral("request_user_step"),
        lines({QStringLiteral("Show the user ONE step and wait for them to do it themselves. You never perform the "
                              "action."),
               QStringLiteral("CLICK step: pass x, y, label and wait_for=\"click\". A pulsing circle appears at (x,y); "
                              "Olto waits until they click that spot, then you continue."),
               QStringLiteral("DRAG / MOVE step (a clip to the timeline, a layer, \"it goes here\", connecting two "
                              "spots): pass x,y as the SOURCE they grab AND to_x,to_y as the DESTINATION, with "
                              "wait_for=\"continue\". Olto highlights the source and draws an ARROW to the "
                              "destination — the arrow IS the instruction. ALWAYS include to_x,to_y for a drag."),
               QStringLiteral("Anything without a clean single click — dragging, typing, adjusting a slider, waiting "
                              "for a render, or a multi-part step — MUST use wait_for=\"continue\"; the user tells you "
                              "when they're done (they hold ctrl+alt and say so, or press Continue). Use "
                              "wait_for=\"click\" ONLY for a simple single click."),
               QStringLiteral("Coordinates are read straight off the latest screenshot in its pixel space. Give one "
                              "short, clear label like 'drag the clip down to the timeline'.")}),
        {number(QStringLiteral("x"),
                QStringLiteral("X coordinate where the user should click, or the SOURCE grab point for a drag")),
         number(QStringLiteral("y"),
                QStringLiteral("Y coordinate where the user should click, or the SOURCE grab point for a drag")),
         number(QStringLiteral("to_x"), QStringLiteral("DRAG/MOVE only: X of the DESTINATION. Draws an arrow from "
                                                       "(x,y) to here. Omit for a plain click.")),
         number(QStringLiteral("to_y"),
                QStringLiteral("DRAG/MOVE only: Y of the DESTINATION. Omit for a plain click.")),
         text(QStringLiteral("label"), QStringLiteral("One short instruction shown by the mark, e.g. 'drag the clip "
                                                      "down to the timeline'")),
         Property{QStringLiteral("wait_for"), QStringLiteral("string"),
                  QStringLiteral("'click' = a simple single click at (x,y); Olto resumes when they click there. "
                                 "'continue' = anything else (drag, typing, slider, multi-part); Olto resumes when "
                                 "the user says they're done."),
                  {QStringLiteral("click"), QStringLiteral("continue")}}},
        {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("label"), QStringLiteral("wait_for")});
}

QJsonObject webSearchToolDefinition()
{
    return definition(
        QStringLiteral("web_search"),
        QStringLiteral("Search the LIVE web for information you don't already have — news, prices, sports scores, "
                       "weather, release dates, \"today\"/\"latest\"/\"current\" facts, or anything that changes "
                       "over time or isn't on the user's screen. Do NOT use it for things you can already answer, "
                       "including anything visible in the screenshot you were given, or plain general knowledge. "
                       "Returns a short summary plus source snippets. Prefer answering directly and instantly; reach "
                       "for this ONLY when the answer genuinely needs up-to-date external info."),
        {text(QStringLiteral("query"), QStringLiteral("A concise search query for what to look up."))},
        {QStringLiteral("query")});
}

QJsonObject spotifyPlayToolDefinition()
{
    return definition(
        QStringLiteral("spotify_play"),
        QStringLiteral("Play a specific song, album, or artist on Spotify by name. This is the RELIABLE way to play "
                       "music on Spotify: it searches the Spotify catalog for the best match and plays that exact "
                       "track in the Spotify desktop app, launching Spotify if needed. ALWAYS use this for \"play "
                       "<song/artist> on spotify\" requests instead of opening Spotify and navigating its UI by "
                       "clicking or keyboard."),
        {text(QStringLiteral("query"),
              QStringLiteral("What to play, as a natural search query, e.g. \"Here Comes the Sun by The Beatles\", "
                             "\"Blinding Lights\", \"Daft Punk Get Lucky\""))},
        {QStringLiteral("query")});
}

QJsonObject googleCalendarListEventsToolDefinition()
{
    return definition(
        QStringLiteral("google_calendar_list_events"),
        QStringLiteral("List upcoming events from the user's Google Calendar (their primary calendar). Use this for "
                       "questions like \"what's on my calendar\", \"what does my day look like\", \"am I free "
                       "tomorrow afternoon\", \"when's my next meeting\". Defaults to the next 7 days. To narrow to a "
                       "specific day or range, pass timeMin/timeMax as ISO 8601 with the user's timezone offset — "
                       "e.g. for \"tomorrow\" use the start and end of tomorrow in their local time. This reads the "
                       "user's CONNECTED Google account (different from any calendar app on this computer). If they "
                       "haven't connected Google Calendar, the call returns an error telling you to ask them to "
                       "connect it in Olto."),
        {text(QStringLiteral("timeMin"), QStringLiteral("ISO 8601 start of the range with timezone offset (e.g. "
                                                        "2026-06-21T00:00:00-07:00). Optional; defaults to now.")),
         text(QStringLiteral("timeMax"),
              QStringLiteral("ISO 8601 end of the range. Optional; defaults to 7 days from now.")),
         number(QStringLiteral("maxResults"), QStringLiteral("Max events to return, 1–50. Optional; defaults to 10.")),
         text(QStringLiteral("query"), QStringLiteral("Optional free-text filter (a person's name, a keyword)."))},
        {});
}

QJsonObject googleCalendarCreateEventToolDefinition()
{
    return definition(
        QStringLiteral("google_calendar_create_event"),
        QStringLiteral("Create an event on the user's Google Calendar (their primary calendar). Use for "
                       "\"schedule…\", \"add to my calendar\", \"book…\", \"put a meeting on…\". Provide "
                       "startDateTime and endDateTime as ISO 8601 with the user's local timezone offset. If the user "
                       "gives no end time, default endDateTime to one hour after the start. This writes to the "
                       "user's CONNECTED Google account. If they haven't connected Google Calendar, the call returns "
                       "an error telling you to ask them to connect it."),
        {text(QStringLiteral("summary"), QStringLiteral("Event title, e.g. \"Lunch with Sara\"")),
         text(QStringLiteral("startDateTime"),
              QStringLiteral("ISO 8601 start with timezone offset, e.g. 2026-06-21T12:00:00-07:00")),
         text(QStringLiteral("endDateTime"), QStringLiteral("ISO 8601 end with timezone offset. Default to one hour "
                                                            "after start if the user didn't specify.")),
         text(QStringLiteral("description"), QStringLiteral("Optional notes/details for the event.")),
         text(QStringLiteral("location"), QStringLiteral("Optional location."))},
        {QStringLiteral("summary"), QStringLiteral("startDateTime"), QStringLiteral("endDateTime")});
}

QJsonObject googleCalendarDeleteEventToolDefinition()
{
    return definition(
        QStringLiteral("google_calendar_delete_event"),
        QStringLiteral("Delete an event from the user's Google Calendar by its event id. First call "
                       "google_calendar_list_events to find the event the user means and read its \"id\" field, then "
                       "pass that id here. Deleting can't be undone, so unless the user already named the exact "
                       "event to delete, CONFIRM first: tell them which event (title + time) you're about to delete "
                       "and get a quick yes before calling this."),
        {text(QStringLiteral("eventId"), QStringLiteral("The Google Calendar event id — the \"id\" field returned by "
                                                        "google_calendar_list_events."))},
        {QStringLiteral("eventId")});
}

QJsonObject githubListIssuesToolDefinition()
{
    return definition(
        QStringLiteral("github_list_issues"),
        QStringLiteral("List the open GitHub issues assigned to the user, across all their repositories. Use for "
                       "\"what issues are assigned to me\", \"what's on my plate on GitHub\", \"any open issues for "
                       "me\". Reads the user's CONNECTED GitHub account; if not connected, the call returns an error "
                       "telling you to ask them to connect it in Olto."),
        {}, {});
}

QJsonObject githubListPullRequestsToolDefinition()
{
    return definition(
        QStringLiteral("github_list_pull_requests"),
        QStringLiteral("List the open GitHub pull requests authored by the user, across all repositories. Use for "
                       "\"what PRs do I have open\", \"my open pull requests\". Reads the user's CONNECTED GitHub "
                       "account."),
        {}, {});
}

QJsonObject githubCreateIssueToolDefinition()
{
    return definition(
        QStringLiteral("github_create_issue"),
        QStringLiteral("Open a new GitHub issue in a repository. Use for \"file an issue\", \"open a bug on <repo>\", "
                       "\"create an issue in <owner>/<repo>\". You must know the owner and repo; if the user only "
                       "gives a repo name, ask which owner/org, or infer it if obvious from context. Writes to the "
                       "user's CONNECTED GitHub account."),
        {text(QStringLiteral("owner"),
              QStringLiteral("Repository owner — the user or organization, e.g. \"Kelzo-io\"")),
         text(QStringLiteral("repo"), QStringLiteral("Repository name, e.g. \"Olto\"")),
         text(QStringLiteral("title"), QStringLiteral("Issue title")),
         text(QStringLiteral("body"), QStringLiteral("Optional issue body / description (Markdown allowed)."))},
        {QStringLiteral("owner"), QStringLiteral("repo"), QStringLiteral("title")});
}

QJsonObject takeScreenshotToolDefinition()
{
    // The only schema without a "required" key: the tool takes no input at all.
    return QJsonObject{
        {"name", "take_screenshot"},
        {"description", QStringLiteral("Capture the user's current screen so you can see the state before giving the "
                                       "next step. Read-only — it changes nothing. Coordinates you read off this "
                                       "image are the same pixel space used for your [BOX]/[ARROW] tags and "
                                       "request_user_step.")},
        {"input_schema", QJsonObject{{"type", "object"}, {"properties", QJsonObject()}}}};
}

QList<QJsonObject> agentTaskToolDefinitions()
{
    return {bashToolDefinition(),
            readFileToolDefinition(),
            writeFileToolDefinition(),
            computerToolDefinition(),
            getUIToolDefinition(),
            axClickToolDefinition(),
            axTypeToolDefinition(),
            requestUserStepToolDefinition(),
            webSearchToolDefinition(),
            spotifyPlayToolDefinition(),
            googleCalendarListEventsToolDefinition(),
            googleCalendarCreateEventToolDefinition(),
            googleCalendarDeleteEventToolDefinition(),
            githubListIssuesToolDefinition(),
            githubListPullRequestsToolDefinition(),
            githubCreateIssueToolDefinition()};
}

QList<QJsonObject> walkthroughToolDefinitions()
{
    return {takeScreenshotToolDefinition(), getUIToolDefinition(), requestUserStepToolDefinition()};
}

} // namespace olto::OltoAgentToolDefinitions
