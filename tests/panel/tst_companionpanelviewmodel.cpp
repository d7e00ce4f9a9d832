#include "app/AuthManager.h"
#include "app/OltoAuthViewModel.h"
#include "panel/AccountPresence.h"
#include "panel/CompanionPanelViewModel.h"
#include "support/HostedAuthTestEnvironment.h"

#include <QTest>

using namespace olto;

class TestCompanionPanelViewModel : public QObject {
    Q_OBJECT
private slots:
    void signInFormStartsEmptyEachTimeItAppears()
    {
        // One view model lives for the whole panel: what the last user typed (and the mode)
        // must not be there when the form shows again after a sign-out.
        test::HostedAuthTestEnvironment env;
        QVERIFY(env.isReady);
        auto client = env.makeClient();
        AuthManager manager(*client);
        AccountPresence account;
        CompanionPanelViewModel panel(nullptr, &account, &manager, nullptr);
        auto *form = qobject_cast<OltoAuthViewModel *>(panel.authViewModel());
        QVERIFY(form);
        form->setEmailInput("ada@example.com");
        form->setPasswordInput("secret1");
        form->toggleMode();

        account.assign(true, "ada@example.com");
        QVERIFY(!panel.showsAuthView());
        // While signed in, a refresh that assigns the user again changes nothing of the form.
        account.assign(true, "ada@example.com");
        QCOMPARE(form->emailInput(), QString("ada@example.com"));

        account.assign(false);
        QVERIFY(panel.showsAuthView());
        QCOMPARE(form->emailInput(), QString());
        QCOMPARE(form->passwordInput(), QString());
        QVERIFY(!form->isSignUpMode());
    }
};

QTEST_MAIN(TestCompanionPanelViewModel)
#include "tst_companionpanelviewmodel.moc"
