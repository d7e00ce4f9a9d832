import QtQuick

// A divider half a point thick. The screen has whole pixels, and a rectangle half a pixel thick is
// drawn only where it happens to cover a pixel centre, so it comes and goes as the layout above it
// moves by half a pixel (the music card's row does). One whole pixel at half the colour's opacity
// puts the same ink on the screen and is drawn wherever it lies. Give it the line's colour and
// length; its thickness is 1.
Rectangle {
    implicitWidth: 1
    implicitHeight: 1
    opacity: 0.5
}
