#pragma once

#include <QString>

namespace olto::test {

// What the user had copied before a secret went into a field through the clipboard: text and
// rich text, which the paste must give back as they were.
class EarlierClipboard {
public:
    // Puts the earlier copy on this desktop's clipboard.
    static void put();

    // Empty once the clipboard holds the earlier copy again (waited for, as the paste gives it back
    // after the field took the secret) with nothing of `secret` in any format; otherwise what is
    // wrong.
    static QString heldAgainWithout(const QString &secret);
};

} // namespace olto::test
