// The hosted auth service's replies: a session (also the stored form), a user, and an error reply.
// A session that decodes must survive its own round trip unchanged.
#include "FuzzInput.h"
#include "app/HostedAuthClient.h"
#include "app/HostedAuthTypes.h"

#include <QJsonDocument>

using namespace olto;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();

    if (const auto session = AuthSession::fromJson(object)) {
        const auto again = AuthSession::fromJson(session->toJson());
        fuzz::require(again.has_value());
        fuzz::require(again->accessToken == session->accessToken && again->refreshToken == session->refreshToken
                      && again->user == session->user);
    }
    (void)AuthUser::fromJson(object);

    HttpExchange::Response response;
    response.status = size > 0 ? 400 + data[0] % 200 : 400;
    response.body = bytes;
    const HostedAuthError error = HostedAuthClient::errorFromResponse(response);
    (void)error.endsSession();
    return 0;
}
