// olto-test: desktop
#include "app/AuthManager.h"
#include "app/OltoDebugLog.h"
#include "knowledge/OltoSkillCatalog.h"
#include "knowledge/OltoSkillStore.h"
#include "knowledge/OltoSkillsLibraryViewModel.h"
#include "knowledge/OltoSkillsLibraryWindowController.h"
#include "support/CoroTest.h"
#include "support/HostedAuthTestEnvironment.h"
#include "support/KeyboardAndReaderFacts.h"
#include "support/TestEnvironment.h"
#include "support/ViewTestHarness.h"

#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace olto;
using test::runSync;

namespace {
QJsonObject entry(const QString &id, const QString &name, const QString &category, int usage = 0)
{
    QJsonObject object{{"id", id},
                       {"name", name},
                       {"summary", "Sharper " + name.toLower() + " in one pass."},
                       {"when_to_use", "When you ask for " + name.toLower() + "."},
                       {"instructions", "Read the whole text first.\nThen give three concrete fixes for " + name.toLower() + "."},
                       {"category", category},
                       {"icon", category == "Writing" ? "envelope.fill" : "chevron.left.forwardslash.chevron.right"},
                       {"author_name", "grace@example.com"},
                       {"built_for", category == "Writing" ? "Writers" : "Developers"},
                       {"good_for", QJsonArray{"Drafts", "Reviews", "Emails"}}};
    if (usage)
        object.insert("usage_count", usage);
    if (usage > 100)
        object.insert("is_trending", true);
    return object;
}

QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

bool isShown(QQuickItem *item)
{
    for (QQuickItem *i = item; i; i = i->parentItem()) {
        if (!i->isVisible())
            return false;
    }
    return item != nullptr;
}

// The icon the window manager shows for `window` (the largest of _NET_WM_ICON); null without one.
QImage windowIcon(QWindow *window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display *display = x11 ? x11->display() : nullptr;
    if (!display)
        return {};
    XSync(display, False);
    // Icons of several sizes run past what a property read of windows and atoms asks for.
    QList<unsigned long> data;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *raw = nullptr;
    if (XGetWindowProperty(display, window->winId(), XInternAtom(display, "_NET_WM_ICON", False), 0, 1 << 20, False,
                           XA_CARDINAL, &actual, &format, &count, &after, &raw) == Success && raw) {
        if (format == 32) {
            const auto *items = reinterpret_cast<const unsigned long *>(raw);
            data = QList<unsigned long>(items, items + count);
        }
        XFree(raw);
    }
    QImage largest;
    for (qsizetype at = 0; at + 2 <= data.size();) {
        const int width = int(data[at]);
        const int height = int(data[at + 1]);
        if (width <= 0 || height <= 0 || at + 2 + qsizetype(width) * height > data.size())
            break;
        if (width > largest.width()) {
            largest = QImage(width, height, QImage::Format_ARGB32);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    largest.setPixel(x, y, QRgb(data[at + 2 + qsizetype(y) * width + x]));
        }
        at += 2 + qsizetype(width) * height;
    }
    return largest;
}

// A FocusRing of the window is drawn now.
bool shownFocusRing(QQuickView *window)
{
    std::function<bool(QQuickItem *)> search = [&](QQuickItem *item) {
        if (qstrncmp(item->metaObject()->className(), "FocusRing", 9) == 0 && item->isVisible())
            return true;
        for (QQuickItem *child : item->childItems())
            if (search(child))
                return true;
        return false;
    };
    return search(window->contentItem());
}
} // namespace

class TestOltoSkillsLibraryWindow : public QObject {
    Q_OBJECT

    QQuickItem *item(QQuickView *window, const QString &name) { return findItem(window->contentItem(), name); }

    bool click(QQuickView *window, const QString &name)
    {
        QQuickItem *target = item(window, name);
        if (!isShown(target) || !target->isEnabled())
            return false;
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        QCoreApplication::processEvents();
        return true;
    }

    static void type(QQuickView *window, const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(window, c.toLatin1());
    }

    void save(QQuickView *window, const QString &name)
    {
        QVERIFY(test::ViewTestHarness::waitForFrame(window));
        const QString folder = test::ViewTestHarness::artifactFolder();
        QDir().mkpath(folder);
        QVERIFY(window->grabWindow().save(folder + "/" + name + ".png"));
    }

private slots:
    void browseInstallReviewAndPublish()
    {
        test::HostedAuthTestEnvironment env;
        QVERIFY(env.isReady);
        env.backend.auth().addUser("ada@example.com", "secret1");
        env.backend.setSkillAdministrators({"ada@example.com"});
        env.backend.setCatalogSkills({entry("code-review", "Code Review", "Coding", 240),
                                      entry("resume-roaster", "Resume Roaster", "Writing", 1),
                                      entry("tone-fixer", "Tone Fixer", "Writing", 12),
                                      entry("bug-hunter", "Bug Hunter", "Coding")});
        env.backend.setPendingSkills({entry("meeting-notes", "Meeting Notes", "Productivity"),
                                      entry("storyboard", "Storyboard Helper", "Video")});
        auto client = env.makeClient();
        AuthManager auth(*client);
        QVERIFY(QTest::qWaitFor([&] { return auth.hasRestoredSession(); }, test::realTimeBound(5000)));
        runSync(auth.signIn("ada@example.com", "secret1"));
        OltoDebugLog debugLog(env.home.path() + "/logs");
        OltoSkillStore store(&debugLog);
        auto catalog = std::make_shared<OltoSkillCatalog>(env.backend.baseUrl().toString(), &auth, &store);
        OltoSkillsLibraryWindowController controller(catalog, &auth, &store);

        QScreen *screen = QGuiApplication::screens().last();
        QCursor::setPos(screen->geometry().center());
        controller.show();
        QQuickView *window = controller.window();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window, test::realTimeBound(5000)));
        QCOMPARE(window->status(), QQuickView::Ready);
        QCOMPARE(window->size(), QSize(920, 640));
        // An ordinary framed window with its title, neither floating above the others nor a tool window.
        QCOMPARE(window->title(), "Skills Library");
        QVERIFY(!window->flags().testAnyFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint));
        QCOMPARE(window->type(), Qt::Window);
        // Olto's icon in the window list and the switcher: the blue tile, not the desktop's generic one.
        const QImage icon = windowIcon(window);
        QVERIFY2(icon.width() >= 16 && icon.height() == icon.width(), qPrintable(QString::number(icon.width())));
        const QColor middle = icon.pixelColor(icon.width() / 2, icon.height() / 8);
        QVERIFY2(middle.alpha() > 200 && middle.blue() > 180 && middle.red() < 120, qPrintable(middle.name()));
        QCOMPARE(window->screen(), screen);
        QCOMPARE(window->geometry().center(), screen->geometry().center());
        OltoSkillsLibraryViewModel *view = controller.viewModel();
        QVERIFY(QTest::qWaitFor([&] { return view->items().size() == 4 && view->isAdmin(); }, test::realTimeBound(5000)));
        QVERIFY(test::ViewTestHarness::waitForFrame(window));
        QVERIFY(isShown(item(window, "reviewToggle")));
        QCOMPARE(item(window, "reviewToggleText")->property("text").toString(), "Review queue");

        // Browse: a chip, a row, "Activate Skill".
        QVERIFY(click(window, "chip_Writing"));
        QCOMPARE(view->category(), "Writing");
        QVERIFY(test::ViewTestHarness::waitForFrame(window));
        QVERIFY(click(window, "row_tone-fixer"));
        QCOMPARE(view->selectedID(), "tone-fixer");
        QCOMPARE(item(window, "detailName")->property("text").toString(), "Tone Fixer");
        QCOMPARE(item(window, "usageLine")->property("text").toString(), "12 people used this");
        QCOMPARE(item(window, "installButtonText")->property("text").toString(), "Activate Skill");
        QVERIFY(click(window, "installButton"));
        QCOMPARE(item(window, "installButtonText")->property("text").toString(), "Activated");
        QVERIFY(!item(window, "installButton")->isEnabled());
        QCOMPARE(store.count(), 1);
        const QJsonArray stored = QJsonDocument::fromJson([&] {
            QFile file(store.filePath());
            file.open(QIODevice::ReadOnly);
            return file.readAll();
        }()).array();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0].toObject().value("remoteID").toString(), "tone-fixer");
        QVERIFY(stored[0].toObject().value("isActive").toBool());
        QVERIFY(store.promptSection().contains("Tone Fixer"));
        QVERIFY(QTest::qWaitFor([&] { return !env.backend.http().requestsTo("/skills/tone-fixer/install").isEmpty(); }, test::realTimeBound(5000)));
        QCOMPARE(env.backend.http().requestsTo("/skills/tone-fixer/install").size(), 1);
        save(window, "skills-library-browse");

        // Review: approve the first pending entry.
        QVERIFY(click(window, "reviewToggle"));
        QVERIFY(view->reviewMode());
        QVERIFY(test::ViewTestHarness::waitForFrame(window));
        QCOMPARE(item(window, "detailName")->property("text").toString(), "Meeting Notes");
        save(window, "skills-library-review");
        const auto listingsBefore = env.backend.http().requestsTo("/skills").size();
        QVERIFY(click(window, "approveButton"));
        QVERIFY(QTest::qWaitFor([&] { return !view->moderatingID(); }, test::realTimeBound(5000)));
        QCOMPARE(view->pendingItems().size(), 1);
        QCOMPARE(view->pendingItems().first().id, "storyboard");
        QCOMPARE(view->items().size(), 5);
        QCOMPARE(view->items().last().id, "meeting-notes");
        QCOMPARE(env.backend.http().requestsTo("/skills").size(), listingsBefore + 1);
        QVERIFY(test::ViewTestHarness::waitForFrame(window));
        QCOMPARE(item(window, "detailName")->property("text").toString(), "Storyboard Helper");

        // A screen reader finds every control of the browse and review lists by a name of its own.
        QStringList faults = test::screenReaderFaults(window);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));

        // Publish.
        QVERIFY(click(window, "createSkillButton"));
        QVERIFY(view->showPublish());
        // Each field of the form, the category included, is named by its label and shows the
        // keyboard's ring once Tab brings the keyboard there.
        faults = test::screenReaderFaults(window);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
        QCOMPARE(test::accessibleFactsOf(window, "pubCategoryPicker").name, QString("Category"));
        QCOMPARE(test::accessibleFactsOf(window, "pubInstructionsField").name, QString("Instructions"));
        for (const char *field : {"pubNameField", "pubCategoryPicker", "pubInstructionsField"}) {
            QQuickItem *target = item(window, field);
            for (int press = 0; press < 80 && !target->hasActiveFocus(); ++press)
                QTest::keyClick(window, Qt::Key_Tab);
            QVERIFY2(target->hasActiveFocus(), field);
            QVERIFY2(shownFocusRing(window), field);
        }
        save(window, "skills-library-publish-keyboard");
        QVERIFY(!item(window, "submitButton")->isEnabled());
        QVERIFY(click(window, "pubNameField"));
        type(window, "Resume Roaster");
        QVERIFY(click(window, "pubSummaryField"));
        type(window, "Roasts a resume kindly");
        QVERIFY(click(window, "pubInstructionsField"));
        type(window, "Point out the three weakest lines.");
        QCOMPARE(view->pubName(), "Resume Roaster");
        QCOMPARE(view->pubInstructions(), "Point out the three weakest lines.");
        QVERIFY(test::ViewTestHarness::waitForFrame(window));
        QVERIFY(item(window, "submitButton")->isEnabled());
        save(window, "skills-library-publish");
        QVERIFY(click(window, "submitButton"));
        QVERIFY(QTest::qWaitFor([&] { return view->publishSubmitted(); }, test::realTimeBound(5000)));
        QCOMPARE(item(window, "publishTitle")->property("text").toString(), "Submitted for review");
        QCOMPARE(env.backend.pendingSkills().last().toObject().value("author_name").toString(), "ada@example.com");
        save(window, "skills-library-submitted");
        QVERIFY(click(window, "publishDoneButton"));
        QVERIFY(!view->showPublish());

        // Closing hides; showing again keeps the state.
        QVERIFY(click(window, "closeButton"));
        QVERIFY(!window->isVisible());
        controller.show();
        QCOMPARE(controller.window(), window);
        QVERIFY(window->isVisible());
        QVERIFY(view->reviewMode());
        QCOMPARE(view->category(), "Writing");

        // Escape closes it too, even from the search field.
        QVERIFY(QTest::qWaitForWindowActive(window, test::realTimeBound(5000)));
        QVERIFY(click(window, "reviewToggle"));
        QVERIFY(!view->reviewMode());
        QVERIFY(test::ViewTestHarness::waitForFrame(window));
        QVERIFY(click(window, "searchField"));
        QVERIFY(shownFocusRing(window));
        save(window, "skills-library-search-focused");
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!window->isVisible());
    }

    void chipRowEmptyListAndFreshLists()
    {
        test::HostedAuthTestEnvironment env;
        QVERIFY(env.isReady);
        env.backend.auth().addUser("bob@example.com", "secret1");
        env.backend.auth().addUser("ada@example.com", "secret1");
        env.backend.setSkillAdministrators({"ada@example.com"});
        env.backend.setCatalogSkills({entry("tone-fixer", "Tone Fixer", "Writing", 12),
                                      entry("bug-hunter", "Bug Hunter That Reads Every Stack Trace Twice Before Naming A Culprit", "Coding")});
        env.backend.setPendingSkills({entry("meeting-notes", "Meeting Notes", "Productivity")});
        auto client = env.makeClient();
        AuthManager auth(*client);
        QVERIFY(QTest::qWaitFor([&] { return auth.hasRestoredSession(); }, test::realTimeBound(5000)));
        runSync(auth.signIn("bob@example.com", "secret1"));
        OltoDebugLog debugLog(env.home.path() + "/logs");
        OltoSkillStore store(&debugLog);
        auto catalog = std::make_shared<OltoSkillCatalog>(env.backend.baseUrl().toString(), &auth, &store);
        OltoSkillsLibraryWindowController controller(catalog, &auth, &store);
        controller.show();
        QQuickView *window = controller.window();
        QVERIFY(QTest::qWaitForWindowExposed(window, test::realTimeBound(5000)));
        OltoSkillsLibraryViewModel *view = controller.viewModel();
        QVERIFY(QTest::qWaitFor([&] { return view->items().size() == 2 && !view->loading(); }, test::realTimeBound(5000)));
        QVERIFY(test::ViewTestHarness::waitForFrame(window));
        QVERIFY(!isShown(item(window, "reviewToggle")));

        // Every control is on the Tab chain in reading order: a chip Tab reaches under a fade is
        // scrolled into view whole.
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window, test::realTimeBound(5000)));
        QCOMPARE(test::tabChain(window),
                 (QStringList{"createSkillButton", "closeButton", "searchField", "chip_All", "chip_General",
                              "chip_Coding", "chip_Writing", "chip_Design", "chip_Productivity", "chip_Video",
                              "row_tone-fixer", "row_bug-hunter", "installButton"}));
        QQuickItem *chipVideo = item(window, "chip_Video");
        QVERIFY(chipVideo->opacity() == 1.0);
        item(window, "chipRow")->setProperty("contentX", 0);
        // A long name ends inside the window.
        QVERIFY(click(window, "row_bug-hunter"));
        QVERIFY(test::ViewTestHarness::waitForFrame(window));
        QQuickItem *name = item(window, "detailName");
        QVERIFY(name->mapRectToScene(name->boundingRect()).right() <= window->width() - 24);
        QVERIFY(name->property("truncated").toBool());
        save(window, "skills-library-long-name");
        QVERIFY(click(window, "row_tone-fixer"));
        QVERIFY(test::ViewTestHarness::waitForFrame(window));

        // The chips run past the column: the row fades out at its end, with a button that scrolls it.
        QQuickItem *chips = item(window, "chipRow");
        QVERIFY(isShown(item(window, "scrollHintOn")));
        QVERIFY(!isShown(item(window, "scrollHintBack")));
        save(window, "skills-library-chips");
        for (int i = 0; i < 5 && isShown(item(window, "scrollHintOn")); ++i) {
            QVERIFY(click(window, "scrollHintOnButton"));
            QVERIFY(test::ViewTestHarness::waitForFrame(window));
        }
        QVERIFY(!isShown(item(window, "scrollHintOn")));
        QVERIFY(isShown(item(window, "scrollHintBack")));
        QQuickItem *lastChip = item(window, "chip_Video");
        const QRectF lastShown = lastChip->mapRectToItem(chips, lastChip->boundingRect());
        QVERIFY(lastShown.left() >= 0 && lastShown.right() <= chips->width());
        // No chip is cut: each is drawn whole between the fade and the window's edge, or not at all,
        // and the back arrow's fade covers none that is drawn.
        const QRectF backFade = item(window, "scrollHintBack")->mapRectToItem(chips, item(window, "scrollHintBack")->boundingRect());
        int drawn = 0;
        for (const QString &name : view->chips()) {
            QQuickItem *chip = item(window, "chip_" + name);
            const QRectF place = chip->mapRectToItem(chips, chip->boundingRect());
            if (chip->opacity() == 0)
                continue;
            ++drawn;
            QVERIFY2(place.left() >= backFade.right() - 0.5 && place.right() <= chips->width() + 0.5, qPrintable(name));
        }
        QVERIFY(drawn >= 2);
        save(window, "skills-library-chips-scrolled");

        // A category without entries says so.
        QVERIFY(click(window, "chip_Video"));
        QVERIFY(test::ViewTestHarness::waitForFrame(window));
        QVERIFY(isShown(item(window, "browseEmptyText")));
        QCOMPARE(item(window, "browseEmptyText")->property("text").toString(), "No skills in this category yet.");
        save(window, "skills-library-empty-category");

        // The back arrow brings the first chips back, whole.
        for (int i = 0; i < 10 && isShown(item(window, "scrollHintBack")); ++i)
            QVERIFY(click(window, "scrollHintBackButton"));
        QVERIFY(!isShown(item(window, "scrollHintBack")));
        QCOMPARE(item(window, "chip_Writing")->opacity(), 1.0);

        // Installed here, removed in the panel while the window was closed: the next showing knows.
        QVERIFY(click(window, "chip_Writing"));
        QVERIFY(test::ViewTestHarness::waitForFrame(window));
        QVERIFY(click(window, "installButton"));
        QCOMPARE(item(window, "installButtonText")->property("text").toString(), "Activated");
        QVERIFY(click(window, "closeButton"));
        store.remove(store.skills().first().id);
        const auto listings = env.backend.http().requestsTo("/skills").size();
        controller.show();
        QVERIFY(QTest::qWaitFor([&] { return env.backend.http().requestsTo("/skills").size() > listings && !view->loading(); }, test::realTimeBound(5000)));
        QVERIFY(test::ViewTestHarness::waitForFrame(window));
        QCOMPARE(item(window, "installButtonText")->property("text").toString(), "Activate Skill");

        // An administrator signing in while the window is open gets the review queue.
        runSync(auth.signIn("ada@example.com", "secret1"));
        QVERIFY(QTest::qWaitFor([&] { return view->isAdmin(); }, test::realTimeBound(5000)));
        QVERIFY(test::ViewTestHarness::waitForFrame(window));
        QVERIFY(isShown(item(window, "reviewToggle")));
        save(window, "skills-library-admin-signed-in");
    }
};

QTEST_MAIN(TestOltoSkillsLibraryWindow)
#include "tst_oltoskillslibrarywindow.moc"
