#pragma once

#include "localbackend/LocalBackend.h"
#include "support/FakeSecretStore.h"
#include "support/TestEnvironment.h"

#include <memory>

namespace olto::test {

// Creates a private home, installs a fresh fake secret store and starts a local backend the
// bundle points at (`extraInfo` is appended to the bundle's settings). Kept as three separate
// objects so a test can stop the backend while the home stays. False when the backend could
// not listen.
bool startLocalBackend(std::unique_ptr<TemporaryHome> &home, std::unique_ptr<FakeSecretStore> &secrets,
                       std::unique_ptr<localbackend::LocalBackend> &backend, const QString &extraInfo = QString());

} // namespace olto::test
