#include "support/LocalBackendSetup.h"

namespace olto::test {

bool startLocalBackend(std::unique_ptr<TemporaryHome> &home, std::unique_ptr<FakeSecretStore> &secrets,
                       std::unique_ptr<localbackend::LocalBackend> &backend, const QString &extraInfo)
{
    home = std::make_unique<TemporaryHome>();
    secrets = std::make_unique<FakeSecretStore>();
    secrets->install();
    backend = std::make_unique<localbackend::LocalBackend>();
    if (!backend->start())
        return false;
    home->setInfo(backend->infoIni() + extraInfo);
    return true;
}

} // namespace olto::test
