// olto-test: desktop
#include "app/AuthManager.h"
#include "app/OltoDebugLog.h"
#include "app/Theme.h"
#include "core/AppBus.h"
#include "knowledge/OltoSkillStore.h"
#include "knowledge/OltoSkillsLibraryWindowController.h"
#include "panel/PanelChrome.h"
#include "panel/PanelQmlModule.h"
#include "panel/PanelSkillsViewModel.h"
#include "support/CoroTest.h"
#include "support/HostedAuthTestEnvironment.h"
#include "support/KeyboardAndReaderFacts.h"
#include "support/TestEnvironment.h"
#include "support/ViewTestHarness.h"

#include <QAccessible>
#include <QJsonArray>
#include <QMetaEnum>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <functional>

using namespace olto;

namespace {
OltoSkill stored(const QString &name, double updatedAt, bool isActive, const QString &category = "Coding")
{
    return OltoSkill{QUuid::createUuid(), name, "Summary of " + name + ", which runs long enough to need a second line "
                     "of text in the row so the clamp shows.", "When " + name, "Do " + name, category,
                     skillIconSystemName(category), isActive, 100, updatedAt, std::nullopt, std::nullopt,
                     std::nullopt};
}
} // namespace

// The page on a signed-in user against the local backend (the catalog's address), in a window.
struct ViewRig {
    test::HostedAuthTestEnvironment env;
    std::unique_ptr<HostedAuthClient> client;
    std::unique_ptr<AuthManager> auth;
    std::unique_ptr<OltoDebugLog> debugLog;
    std::unique_ptr<OltoSkillStore> store;
    std::unique_ptr<PanelSkillsViewModel> page;
    test::ViewTestHarness harness{[](QQmlEngine &engine) { registerPanelQmlModule(&engine); }};

    bool start(const QList<OltoSkill> &skills = {})
    {
        if (!env.isReady)
            return false;
        env.backend.auth().addUser("ada@example.com", "secret1");
        client = env.makeClient();
        auth = std::make_unique<AuthManager>(*client);
        QTest::qWaitFor([this] { return auth->hasRestoredSession(); }, test::realTimeBound(5000));
        test::runSync(auth->signIn("ada@example.com", "secret1"));
        debugLog = std::make_unique<OltoDebugLog>(env.home.path() + "/logs");
        store = std::make_unique<OltoSkillStore>(debugLog.get());
        for (const OltoSkill &skill : skills)
            store->install(skill);
        page = std::make_unique<PanelSkillsViewModel>(store.get(), auth.get(), std::function<void()>());
        page->reloadSkills();
        return harness.load(QUrl("qrc:/Olto/Panel/PanelSkillsContent.qml"), {{"model", QVariant::fromValue(page.get())}});
    }

    bool visible(const QString &name)
    {
        QQuickItem *item = harness.find(name);
        return item && item->isVisible();
    }
    // Shown and drawn: a row's hover buttons stay in the tree undrawn.
    bool drawn(const QString &name)
    {
        QQuickItem *item = harness.find(name);
        return visible(name) && item->opacity() > 0;
    }
    QString text(const QString &name)
    {
        QQuickItem *item = harness.find(name);
        return item ? item->property("text").toString() : QStringLiteral("<missing>");
    }
    void shoot(const QString &name)
    {
        harness.settle(150);
        QVERIFY(!harness.savePng(name).isEmpty());
    }
    // The window's colour at a point of an item, in the item's own coordinates.
    QColor colourAt(const QString &name, QPointF at)
    {
        QQuickItem *item = harness.find(name);
        return item ? harness.grab().pixelColor(item->mapToScene(at).toPoint()) : QColor();
    }
    // The brightest grey level drawn inside an item.
    int brightestIn(const QString &name)
    {
        QQuickItem *item = harness.find(name);
        const QImage image = harness.grab().copy(item->mapRectToScene(item->boundingRect()).toRect());
        int brightest = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                brightest = std::max(brightest, qGray(image.pixel(x, y)));
        return brightest;
    }
};

static bool near(const QColor &a, const QColor &b, int tolerance = 10)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

class TestPanelSkillsViews : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Theme::shared().setAnimationsEnabled(false); }

    void mySkillsEmpty()
    {
        ViewRig r;
        QVERIFY2(r.start(), qPrintable(r.harness.errors()));
        QCOMPARE(r.harness.root()->width(), 720.0);
        QCOMPARE(r.harness.root()->height(), 540.0);
        QVERIFY(r.visible("mySkillsEmptyState"));
        QVERIFY(!r.visible("skillList"));
        QCOMPARE(r.text("skillCountText"), QString("0"));
        r.shoot("panel-skills-empty");
    }

    void mySkillsRowsAndHover()
    {
        ViewRig r;
        const OltoSkill active = stored("Resume Roaster", 30, true, "Writing");
        const OltoSkill inactive = stored("Code Reviewer", 20, false, "Coding");
        OltoSkill odd = stored("Odd Icon", 10, true, "Cooking");
        odd.iconSystemName = "no.such.symbol";
        QVERIFY2(r.start({inactive, active, odd}), qPrintable(r.harness.errors()));
        QVERIFY(r.visible("skillList"));
        QCOMPARE(r.text("skillCountText"), QString("3"));
        QVERIFY(r.harness.find("skillRow_Resume Roaster"));
        r.page->hoverSkillRow(inactive.id.toString(QUuid::WithoutBraces), true);
        r.harness.settle(100);
        QVERIFY(r.drawn("skillRowActions_Code Reviewer"));
        QVERIFY(!r.drawn("skillRowActions_Resume Roaster"));
        r.shoot("panel-skills-rows");
        // The switches in the dark palette: on is the accent, off a faint grey track, each beside its knob.
        const QColor on = r.colourAt("skillSwitchTrack_Resume Roaster", {10, 14});
        const QColor off = r.colourAt("skillSwitchTrack_Code Reviewer", {38, 14});
        QVERIFY2(near(on, Theme::shared().accent()), qPrintable(on.name()));
        QVERIFY2(qGray(off.rgb()) > 25 && qGray(off.rgb()) < 80, qPrintable(off.name()));
        QVERIFY2(qGray(r.colourAt("skillSwitchTrack_Code Reviewer", {14, 14}).rgb()) > 200, "a light knob");

        // The switch and the trash act on the store.
        const QQuickItem *row = r.harness.find("skillRow_Code Reviewer");
        const qreal rowY = row->mapToScene({0, 0}).y();
        QVERIFY(r.harness.click("skillSwitch_Code Reviewer"));
        QVERIFY(r.store->skills().first().isActive);
        // The row changed where it stands: same item, same place, its hover controls still shown.
        r.harness.settle(50);
        QCOMPARE(r.harness.find("skillRow_Code Reviewer"), row);
        QCOMPARE(row->mapToScene({0, 0}).y(), rowY);
        QVERIFY(r.drawn("skillRowActions_Code Reviewer"));
        QVERIFY(r.harness.find("skillSwitch_Code Reviewer")->property("checked").toBool());
        r.shoot("panel-skills-rows-switched");
        QVERIFY(r.harness.click("deleteSkillButton_Code Reviewer"));
        QCOMPARE(r.store->count(), 2);
        QTRY_COMPARE(r.text("skillCountText"), QString("2"));
    }

    // A row's edit and delete buttons are on the Tab chain after its switch: with the keyboard on
    // either the pair shows, a screen reader reads their names, and Space presses them. Undrawn,
    // the pair takes no room and no click.
    void rowButtonsTakeTheKeyboard()
    {
        ViewRig r;
        QVERIFY2(r.start({stored("Resume Roaster", 30, true, "Writing"), stored("Code Reviewer", 20, false, "Coding")}),
                 qPrintable(r.harness.errors()));
        QQuickWindow *window = r.harness.window();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window, test::realTimeBound(5000)));
        // The page and its rows in reading order.
        QCOMPARE(test::tabChain(window),
                 (QStringList{"skillsHomeButton", "skillsCloseButton", "mySkillsPill", "libraryPill", "openLibraryButton",
                              "createSkillButton", "skillSwitch_Resume Roaster", "editSkillButton_Resume Roaster",
                              "deleteSkillButton_Resume Roaster", "skillSwitch_Code Reviewer",
                              "editSkillButton_Code Reviewer", "deleteSkillButton_Code Reviewer"}));
        window->contentItem()->forceActiveFocus();
        r.harness.settle(20);
        // Undrawn, the pair takes no room in its row and no click.
        QVERIFY(!r.drawn("skillRowActions_Code Reviewer"));
        QCOMPARE(r.harness.find("skillRowActions_Code Reviewer")->height(), 0.0);
        QQuickItem *remove = r.harness.find("deleteSkillButton_Code Reviewer");
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                          remove->mapToScene(QPointF(remove->width() / 2, remove->height() / 2)).toPoint());
        r.harness.settle(20);
        QCOMPARE(r.store->count(), 2);
        r.harness.unhover();
        window->contentItem()->forceActiveFocus();
        r.harness.settle(20);
        QStringList visited;
        for (int press = 0; press < 12 && !r.harness.find("editSkillButton_Code Reviewer")->hasActiveFocus(); ++press) {
            r.harness.pressKey(Qt::Key_Tab);
            visited << (window->activeFocusItem() ? window->activeFocusItem()->objectName() : QString("none"));
        }
        QVERIFY2(r.harness.find("editSkillButton_Code Reviewer")->hasActiveFocus(), qPrintable(visited.join(", ")));
        r.harness.settle(100);
        QVERIFY(r.drawn("skillRowActions_Code Reviewer"));
        QVERIFY(!r.drawn("skillRowActions_Resume Roaster"));
        const QStringList elements = r.harness.accessibleElements();
        for (const QString &expected : QStringList{"Button Edit Code Reviewer", "Button Delete Code Reviewer"})
            QVERIFY2(elements.contains(expected), qPrintable(expected + " not in " + elements.join(" | ")));
        r.shoot("panel-skills-rows-keyboard");

        r.harness.pressKey(Qt::Key_Tab);
        QVERIFY(r.harness.find("deleteSkillButton_Code Reviewer")->hasActiveFocus());
        QVERIFY(r.drawn("skillRowActions_Code Reviewer"));
        r.harness.pressKey(Qt::Key_Space);
        QCOMPARE(r.store->count(), 1);
        QCOMPARE(r.store->skills().first().name, QString("Resume Roaster"));
    }

    // Tab leaves the instructions for the buttons under them, Shift+Tab goes back to the
    // category; Ctrl+Tab types a tab character.
    void tabLeavesTheInstructions()
    {
        ViewRig r;
        QVERIFY2(r.start({}), qPrintable(r.harness.errors()));
        QQuickWindow *window = r.harness.window();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window, test::realTimeBound(5000)));
        QVERIFY(r.harness.click("createSkillButton"));
        // Create skill is dimmed, and says so, until the form is filled.
        QVERIFY(test::accessibleFactsOf(window, "saveSkillButton").isDisabled);
        QVERIFY(r.harness.typeText("skillNameField", "Tone Keeper"));
        QVERIFY(r.harness.typeText("skillInstructionsField", "Keep"));
        QVERIFY(!test::accessibleFactsOf(window, "saveSkillButton").isDisabled);
        r.harness.pressKey(Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(r.page->formInstructions(), QString("Keep\t"));
        r.harness.pressKey(Qt::Key_Tab);
        QCOMPARE(window->activeFocusItem()->objectName(), QString("cancelSkillButton"));
        r.harness.pressKey(Qt::Key_Tab);
        QCOMPARE(window->activeFocusItem()->objectName(), QString("saveSkillButton"));
        // The page scrolls to show the button the keyboard is on.
        QQuickItem *editor = r.harness.find("skillEditor");
        const QRectF shown = r.harness.find("saveSkillButton")->mapRectToItem(editor, r.harness.find("saveSkillButton")->boundingRect());
        QVERIFY2(shown.top() >= 0 && shown.bottom() <= editor->height(), qPrintable(QString::number(shown.bottom())));
        r.shoot("panel-skills-editor-keyboard");
        r.harness.pressKey(Qt::Key_Backtab, Qt::ShiftModifier);
        r.harness.pressKey(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(window->activeFocusItem()->objectName(), QString("skillInstructionsField"));
        r.harness.pressKey(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(window->activeFocusItem()->objectName(), QString("skillCategoryPicker"));
        // The category combo, reached by the keyboard, wears the ring; the text area's is gone.
        auto ringShown = [&](const char *objectName) {
            for (QQuickItem *child : r.harness.find(objectName)->childItems())
                if (qstrncmp(child->metaObject()->className(), "FocusRing", 9) == 0)
                    return child->isVisible();
            return false;
        };
        QVERIFY(ringShown("skillCategoryPicker"));
        r.shoot("panel-skills-editor-category-keyboard");
        QCOMPARE(test::accessibleFactsOf(window, "skillCategoryPicker").name, QString("Category"));
        QCOMPARE(r.page->formInstructions(), QString("Keep\t"));
        QCOMPARE(r.store->count(), 0);
    }

    // A screen reader hears the instructions' frame and its scroll bar by the field's name, as the
    // field itself, and no other scroll bar: the lines wrap, so there is nothing to scroll
    // sideways. No scroll bar of the form goes without a name, shown or not.
    void instructionsAreaIsNamedForScreenReaders()
    {
        ViewRig r;
        QVERIFY2(r.start({}), qPrintable(r.harness.errors()));
        QQuickWindow *window = r.harness.window();
        QVERIFY(r.harness.click("createSkillButton"));
        QStringList steps;
        for (int step = 1; step <= 30; ++step)
            steps << QString("Step %1: keep the tone of the original, and say why a change was made.").arg(step);
        r.page->setFormInstructions(steps.join('\n'));
        r.harness.settle(100);

        QQuickItem *frameItem = r.harness.find("skillInstructionsScroller");
        QVERIFY(frameItem);
        QAccessibleInterface *frame = QAccessible::queryAccessibleInterface(frameItem);
        QVERIFY(frame);
        QCOMPARE(frame->role(), QAccessible::Pane);
        QCOMPARE(frame->text(QAccessible::Name), QString("Instructions"));
        const QMetaEnum roles = QMetaEnum::fromType<QAccessible::Role>();
        QStringList inFrame;
        std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *element) {
            for (int i = 0; i < element->childCount(); ++i) {
                QAccessibleInterface *child = element->child(i);
                inFrame << QString("%1 %2").arg(roles.valueToKey(child->role()), child->text(QAccessible::Name));
                walk(child);
            }
        };
        walk(frame);
        inFrame.sort();
        QVERIFY2(inFrame == (QStringList{"EditableText Instructions", "ScrollBar Instructions"}), qPrintable(inFrame.join(" | ")));
        for (const test::AccessibleFacts &fact : test::accessibleFacts(window, true))
            if (fact.role == "ScrollBar")
                QVERIFY2(!fact.name.trimmed().isEmpty(), qPrintable(fact.objectName + (fact.isHidden ? " (hidden)" : "")));

        // Turned by the wheel, the bar shows where the reader says it is.
        QVERIFY(r.harness.scrollToEnd("skillEditor"));
        QVERIFY(r.harness.scroll("skillInstructionsField", 3));
        r.harness.settle(50);
        const QStringList faults = test::screenReaderFaults(window);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
        r.shoot("panel-skills-editor-instructions-scrolled");
    }

    void editorCreatingAndEditing()
    {
        ViewRig r;
        const OltoSkill skill = stored("Resume Roaster", 30, true, "Writing");
        QVERIFY2(r.start({skill}), qPrintable(r.harness.errors()));
        QVERIFY(r.harness.click("createSkillButton"));
        QVERIFY(r.visible("skillEditor"));
        QVERIFY(!r.visible("skillCountBadge"));
        QVERIFY(!r.visible("mySkillsPill"));
        QCOMPARE(r.text("saveSkillText"), QString("Create skill"));
        QVERIFY(!r.harness.find("saveSkillButton")->isEnabled());
        // The form is taller than the page: its scroll bar is shown from the start.
        QVERIFY(r.visible("skillEditorScrollBar"));
        r.shoot("panel-skills-editor-create");
        // Each field is named by its label.
        const QStringList elements = r.harness.accessibleElements();
        for (const QString &expected : {QString("EditableText Name"), QString("EditableText Summary"),
                                        QString("EditableText When to use"), QString("EditableText Instructions")})
            QVERIFY2(elements.contains(expected), qPrintable(expected + " not in " + elements.join(" | ")));
        QVERIFY2(r.brightestIn("skillEditorScrollBar") > 60, qPrintable(QString::number(r.brightestIn("skillEditorScrollBar"))));

        QVERIFY(r.harness.typeText("skillNameField", "Tone Keeper"));
        r.shoot("panel-skills-editor-typing");
        QVERIFY(r.harness.click("skillCategoryPicker"));
        r.harness.settle(100);
        r.shoot("panel-skills-editor-category-open");
        r.harness.pressKey(Qt::Key_Escape);
        QVERIFY(r.harness.typeText("skillInstructionsField", "Keep my tone."));
        QCOMPARE(r.page->formName(), QString("Tone Keeper"));
        QVERIFY(r.harness.find("saveSkillButton")->isEnabled());
        // The buttons sit under the instructions: the wheel brings them fully into view.
        QQuickItem *editor = r.harness.find("skillEditor");
        QVERIFY(r.harness.scrollToEnd("skillEditor"));
        for (const char *button : {"saveSkillButton", "cancelSkillButton"}) {
            const QRectF shown = r.harness.find(button)->mapRectToItem(editor, r.harness.find(button)->boundingRect());
            QVERIFY2(shown.top() >= 0 && shown.bottom() <= editor->height(), button);
        }
        r.shoot("panel-skills-editor-end");
        QVERIFY(r.harness.click("saveSkillButton"));
        QCOMPARE(r.store->count(), 2);
        QCOMPARE(r.page->skills().first().name, QString("Tone Keeper"));
        QVERIFY(!r.visible("skillEditor"));

        r.page->editSkill(skill.id.toString(QUuid::WithoutBraces));
        r.harness.settle(50);
        QCOMPARE(r.text("saveSkillText"), QString("Save changes"));
        QCOMPARE(r.text("skillNameField"), QString("Resume Roaster"));
        r.shoot("panel-skills-editor-edit");
    }

    void libraryStates()
    {
        ViewRig r;
        QVERIFY2(r.start(), qPrintable(r.harness.errors()));
        QJsonObject trending{{"id", "t"}, {"name", "Trend Spotter"}, {"summary", "Finds what is hot."},
                             {"when_to_use", "w"}, {"instructions", "i"}, {"category", "Coding"},
                             {"icon", "bolt.fill"}, {"author_name", "ada@example.com"}, {"usage_count", 12345},
                             {"is_trending", true}};
        QJsonObject plain{{"id", "p"}, {"name", "Plain"}, {"summary", "Nothing special."}, {"when_to_use", "w"},
                          {"instructions", "i"}, {"category", "Coding"}, {"icon", "hammer"}};
        r.env.backend.setCatalogSkills({trending, plain});

        r.env.backend.holdSkillsList(QString());
        QVERIFY(r.harness.click("libraryPill"));
        QVERIFY(r.visible("libraryTab"));
        QVERIFY(r.visible("librarySpinner"));
        // The spinner reads on the near-black page once it has faded in, however slowly frames come.
        QTRY_VERIFY(r.brightestIn("librarySpinner") > 120);
        r.shoot("panel-skills-library-loading");
        r.env.backend.releaseSkillsList(QString());
        QVERIFY(QTest::qWaitFor([&] { return !r.page->libraryLoading(); }, test::realTimeBound(5000)));
        r.harness.settle(100);
        QVERIFY(r.visible("libraryList"));
        QVERIFY(r.visible("trendingBadge_t"));
        QVERIFY(!r.visible("trendingBadge_p"));
        QCOMPARE(r.text("libraryAuthor_t"), QString("by ada@example.com"));
        QCOMPARE(r.text("libraryUsage_t"), QString("12345"));
        QVERIFY(!r.visible("libraryAuthor_p"));
        QVERIFY(r.harness.click("libraryAddButton_t"));
        QCOMPARE(r.text("libraryAddText_t"), QString("Added"));
        QVERIFY(!r.harness.find("libraryAddButton_t")->isEnabled());
        QCOMPARE(r.store->count(), 1);
        r.shoot("panel-skills-library-rows");

        localbackend::LocalBackend::ScriptedReply failure;
        failure.status = 500;
        failure.contentType = "application/json";
        failure.body = "{}";
        r.env.backend.setSkillsListReply(failure);
        QVERIFY(r.harness.click("libraryChip_Video"));
        QVERIFY(QTest::qWaitFor([&] { return !r.page->libraryLoading(); }, test::realTimeBound(5000)));
        r.harness.settle(50);
        QVERIFY(r.visible("libraryErrorState"));
        QCOMPARE(r.text("libraryErrorText"),
                 QString("Couldn't load the Library. Check your connection and try again."));
        r.shoot("panel-skills-library-failed");

        r.env.backend.setSkillsListReply(std::nullopt);
        QVERIFY(r.harness.click("libraryRetryButton"));
        QVERIFY(QTest::qWaitFor([&] { return !r.page->libraryLoading(); }, test::realTimeBound(5000)));
        r.harness.settle(50);
        QVERIFY(r.visible("libraryEmptyText"));
        QCOMPARE(r.text("libraryEmptyText"), QString("No skills in the Library yet."));
        r.shoot("panel-skills-library-empty");
    }

    void openLibraryShowsTheSameWindowAndDismisses()
    {
        ViewRig r;
        QVERIFY2(r.start(), qPrintable(r.harness.errors()));
        QSignalSpy dismiss(&AppBus::shared(), &AppBus::pindleDismissPanel);
        QVERIFY(r.harness.click("openLibraryButton"));
        OltoSkillsLibraryWindowController *controller = PanelSkillsViewModel::existingLibraryWindowController();
        QVERIFY(controller);
        QQuickView *window = controller->window();
        QVERIFY(window && window->isVisible());
        controller->hide();
        QVERIFY(r.harness.click("openLibraryButton"));
        QCOMPARE(PanelSkillsViewModel::existingLibraryWindowController(), controller);
        QCOMPARE(controller->window(), window);
        QVERIFY(window->isVisible());
        QCOMPARE(dismiss.count(), 2);
        controller->hide();
    }
};

QTEST_MAIN(TestPanelSkillsViews)
#include "tst_panelskillsviews.moc"
