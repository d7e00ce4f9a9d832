import QtQuick
import QtQuick.Controls.Basic
import Olto.App
import Olto.Panel

// The track now playing: its artwork (the music note until it loads, or when it cannot), title
// and artist, the five-bar equalizer that moves only while the track plays and the panel shows,
// and previous, play or pause, next.
Item {
    id: card
    objectName: "musicCard"
    property PanelMusicCardViewModel model
    height: Math.max(34, texts.implicitHeight, 26)

    // One step of the bars per display frame, only while playing with the panel shown.
    FrameAnimation {
        objectName: "equalizerFrames"
        running: card.model ? card.model.animates : false
        onTriggered: card.model.advanceFrame()
    }

    PanelButton {
        id: artworkButton
        objectName: "musicArtworkButton"
        Accessible.name: card.model ? card.model.openTooltip : ""
        anchors.verticalCenter: parent.verticalCenter
        width: 34
        height: 34
        onClicked: card.model.openSpotify()
        ToolTip.visible: artworkHover.hovered
        ToolTip.delay: 0
        ToolTip.text: card.model ? card.model.openTooltip : ""
        HoverHandler { id: artworkHover }
        Rectangle {
            id: artworkClip
            width: 34
            height: 34
            radius: 7
            clip: true
            color: Theme.withOpacity(Theme.white, 0.06)
            PanelSymbol {
                objectName: "musicArtworkPlaceholder"
                anchors.centerIn: parent
                visible: artwork.status !== Image.Ready
                name: "music.note"
                size: 14
                color: Theme.adaptive(0.42)
            }
            Image {
                id: artwork
                objectName: "musicArtwork"
                anchors.fill: parent
                asynchronous: true
                cache: false
                fillMode: Image.PreserveAspectCrop
                sourceSize: Qt.size(68, 68)
                source: card.model ? card.model.artworkSource : ""
                visible: status === Image.Ready
            }
        }
    }

    Column {
        id: texts
        anchors.verticalCenter: parent.verticalCenter
        x: artworkButton.width + 11
        width: card.width - x - 8 - 11 - equalizer.width - 4 - 11 - controls.width
        spacing: 2
        Text {
            objectName: "musicTitle"
            width: parent.width
            text: card.model ? card.model.title : ""
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            color: Theme.adaptive(1)
            font.pointSize: Theme.fontPoints(12.5)
            font.weight: Font.DemiBold
            maximumLineCount: 1
            elide: Text.ElideRight
        }
        Text {
            objectName: "musicArtist"
            width: parent.width
            text: card.model ? card.model.artist : ""
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            color: Theme.adaptive(0.65)
            font.pointSize: Theme.fontPoints(11)
            maximumLineCount: 1
            elide: Text.ElideRight
        }
    }

    Row {
        id: equalizer
        objectName: "musicEqualizer"
        anchors.right: controls.left
        anchors.rightMargin: 11 + 4
        anchors.verticalCenter: parent.verticalCenter
        height: 18
        spacing: 2.5
        Repeater {
            model: card.model ? card.model.barHeights : []
            Rectangle {
                required property real modelData
                objectName: "equalizerBar"
                anchors.verticalCenter: parent.verticalCenter
                width: 2.5
                height: modelData
                radius: 1.25
                color: Theme.adaptive(0.65)
            }
        }
    }

    Row {
        id: controls
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 11
        PanelButton {
            objectName: "musicPreviousButton"
            Accessible.name: "Previous track"
            width: 26
            height: 26
            onClicked: card.model.previousTrack()
            PanelSymbol { anchors.centerIn: parent; name: "backward.fill"; size: 12; color: Theme.adaptive(1) }
        }
        PanelButton {
            objectName: "musicPlayPauseButton"
            Accessible.name: card.model && card.model.playPauseSymbol === "pause.fill" ? "Pause" : "Play"
            width: 26
            height: 26
            onClicked: card.model.togglePlayPause()
            PanelSymbol {
                objectName: "musicPlayPauseSymbol"
                anchors.centerIn: parent
                name: card.model ? card.model.playPauseSymbol : ""
                size: 15
                color: Theme.adaptive(1)
            }
        }
        PanelButton {
            objectName: "musicNextButton"
            Accessible.name: "Next track"
            width: 26
            height: 26
            onClicked: card.model.nextTrack()
            PanelSymbol { anchors.centerIn: parent; name: "forward.fill"; size: 12; color: Theme.adaptive(1) }
        }
    }
}
