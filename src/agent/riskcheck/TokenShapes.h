#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace olto::riskcheck {

// The shapes that only issued credentials have: a payment key, a code host's, chat app's or
// package registry's token, a cloud access key, an AI provider's key, a signed web token (JWT).
// Each needs enough characters after its prefix that a prefix named in prose does not count.
//
// Kept here once for every reader of them: the walk for the contained shell, the check of a
// file's text, the look into a repository's history (git's -G) and the contained shell's start
// script (bash's =~). So the texts below are written in the syntax that POSIX extended regular
// expressions and QRegularExpression read alike: no lookbehind, no non-capturing group, no \s.
namespace TokenShapes {

// The shapes as alternatives, unanchored and without a boundary: "sk_live_[0-9A-Za-z]{8,}|…".
QString pattern();
// The shapes where no letter or digit comes right before: "(^|[^A-Za-z0-9])(<pattern>)".
QString boundedPattern();
// The start every shape has, one a shape ("gh[pousr]_", "AKIA", "eyJ"), written so that it is read
// the same as a bash glob and as a regular expression: a cheap first look for a value.
QStringList prefixes();
// scheme://user:password@ (the user may be empty, as in redis://:pw@host), the password in the
// expression's only group.
QString urlPasswordPattern();

// boundedPattern(), compiled once.
const QRegularExpression &expression();
// The shapes in bytes where values stand next to each other without a separator (a database's
// records: "sessioneyJhbGci…"): only the shapes whose prefix also ends ordinary words need the
// boundary there.
const QRegularExpression &expressionInRecords();

} // namespace TokenShapes

} // namespace olto::riskcheck
