#pragma once

#include <QObject>

namespace olto {

// Pastes the clipboard into a text field of Olto's own without holding the GUI thread. Qt's own
// paste asks the clipboard's owner on the GUI thread, 5 s per request, several requests per
// paste: an owner that never answers froze the program for 15 s a paste. Here the paste keys
// (every binding of the platform's Paste) pressed in an editable field of ours are taken over:
// the clipboard is read through ClipboardReader, with its one bound, off the GUI thread, and its
// text goes into that field as committed input once it comes (nothing, said on the console, when
// the owner did not answer in time). GUI thread.
class OwnTextFieldPaste : public QObject {
    Q_OBJECT
public:
    explicit OwnTextFieldPaste(QObject *parent = nullptr);
    // Watches the application's key presses while this object lives.
    void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace olto
