#include "agent/riskcheck/TokenShapes.h"

namespace olto::riskcheck::TokenShapes {

namespace {

struct Shape {
    const char *prefix; // also a bash glob: letters, digits, _ - and one bracket at most
    const char *rest;
    bool endsWords = false; // the prefix also ends ordinary words ("risk-", "task-")
};

// A JWT is three base64url parts, the first two JSON objects ("eyJ" is `{"`); one without a
// signature proves nothing and is left out.
constexpr Shape shapes[] = {
    {"sk_live_", "[0-9A-Za-z]{8,}"},
    {"rk_live_", "[0-9A-Za-z]{8,}"},
    {"gh[pousr]_", "[0-9A-Za-z]{20,}"},
    {"github_pat_", "[0-9A-Za-z_]{20,}"},
    {"glpat-", "[0-9A-Za-z_-]{16,}"},
    {"xox[abeoprs]-", "[0-9A-Za-z-]{10,}"},
    {"AKIA", "[0-9A-Z]{16}"},
    {"ASIA", "[0-9A-Z]{16}"},
    {"sk-", "(proj-|ant-)?[0-9A-Za-z_-]{20,}", true},
    {"AIza", "[0-9A-Za-z_-]{30,}"},
    {"npm_", "[0-9A-Za-z]{30,}"},
    {"pypi-", "[0-9A-Za-z_-]{30,}"},
    {"eyJ", "[0-9A-Za-z_-]{8,}\\.eyJ[0-9A-Za-z_-]{8,}\\.[0-9A-Za-z_-]{16,}"},
};

} // namespace

QString pattern()
{
    QStringList alternatives;
    for (const Shape &shape : shapes)
        alternatives.append(QLatin1String(shape.prefix) + QLatin1String(shape.rest));
    return alternatives.join(u'|');
}

QString boundedPattern()
{
    return QStringLiteral("(^|[^A-Za-z0-9])(") + pattern() + u')';
}

QStringList prefixes()
{
    QStringList all;
    for (const Shape &shape : shapes)
        all.append(QLatin1String(shape.prefix));
    return all;
}

QString urlPasswordPattern()
{
    return QStringLiteral("[A-Za-z][A-Za-z0-9+.-]*://[^/[:space:]:@]*:([^/[:space:]@]+)@");
}

const QRegularExpression &expression()
{
    static const QRegularExpression compiled(boundedPattern());
    return compiled;
}

const QRegularExpression &expressionInRecords()
{
    static const QRegularExpression compiled = [] {
        QStringList bounded;
        QStringList anywhere;
        for (const Shape &shape : shapes)
            (shape.endsWords ? bounded : anywhere).append(QLatin1String(shape.prefix) + QLatin1String(shape.rest));
        return QRegularExpression(QStringLiteral("(^|[^A-Za-z0-9])(") + bounded.join(u'|') + QStringLiteral(")|")
                                  + anywhere.join(u'|'));
    }();
    return compiled;
}

} // namespace olto::riskcheck::TokenShapes
