#pragma once

#include "app/HostedAuthClient.h"
#include "app/OltoAuthLocalStorage.h"
#include "core/Scheduler.h"
#include "localbackend/AuthRoutes.h"
#include "localbackend/LocalBackend.h"
#include "support/FakeSecretStore.h"
#include "support/TestEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <memory>
#include <optional>

namespace olto::test {

// A private home, a fake secret store and the local backend, with the bundle pointing the auth
// client at that backend. Check `isReady` before use (the backend may fail to listen).
struct HostedAuthTestEnvironment {
    TemporaryHome home;
    FakeSecretStore secrets;
    localbackend::LocalBackend backend;
    bool isReady = false;

    HostedAuthTestEnvironment()
    {
        secrets.install();
        isReady = backend.start();
        home.setInfo(backend.infoIni());
    }

    // A client built the way the app builds it, storing its session in `secrets`.
    std::unique_ptr<HostedAuthClient> makeClient()
    {
        return std::make_unique<HostedAuthClient>(HostedAuthClient::optionsFromBundle(),
                                                  std::make_unique<OltoAuthLocalStorage>());
    }

    // The service issues and checks tokens by `clock`'s calendar time from now on, so its tokens
    // age only when the test moves that clock (a client set to the same clock agrees to the second).
    void shareClock(const ManualScheduler &clock)
    {
        backend.auth().setClock([&clock] { return clock.secondsSinceEpoch(); });
    }

    // The session the client stored, if any (looked up under the literal service name on purpose,
    // so a renamed keyring entry shows up as a failure).
    std::optional<AuthSession> storedSession()
    {
        const auto bytes = secrets.stored(QStringLiteral("com.kelzo.olto.auth"), HostedAuthClient::defaultStorageKey());
        if (!bytes)
            return std::nullopt;
        return AuthSession::fromJson(QJsonDocument::fromJson(*bytes).object());
    }
};

} // namespace olto::test
