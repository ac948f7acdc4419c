import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvani.Ui

GlassCard {
    id: card
    objectName: "subtitleCard"
    readonly property var settings: ContentView.subtitleSettings
    readonly property var families: ContentView.fontFamilies()
    // A family that is not installed is drawn with another face; until the user picks one, the
    // Font and Weight menus show the family and face that are drawn.
    readonly property bool familyInstalled: families.indexOf(settings.fontFamilyName) >= 0
    readonly property var drawnFace: CaptionFont.face(settings.fontPostscriptName)
    readonly property string shownFamily: familyInstalled ? settings.fontFamilyName : drawnFace.family
    readonly property string shownFace: familyInstalled ? settings.fontPostscriptName : drawnFace.postscript
    // Runs 0 → 1 as the shadow is switched on, 1 → 0 as it is switched off.
    property real shadowReveal: settings.hasShadow ? 1 : 0
    Behavior on shadowReveal { NumberAnimation { duration: 180; easing.type: Easing.InOutQuad } }

    RowLayout {
        anchors.fill: parent
        spacing: 12

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            CardHeader {
                Layout.fillWidth: true
                symbol: "captions.bubble.fill"
                symbolColor: Theme.accent
                title: qsTr("Subtitles")
            }
            Item { Layout.fillHeight: true }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                ControlBox {
                    label: qsTr("Font")
                    Layout.fillWidth: true
                    ComboBox {
                        objectName: "fontMenu"
                        Layout.fillWidth: true
                        implicitHeight: 24
                        font.pixelSize: 12
                        model: card.families
                        currentIndex: count > 0 ? find(card.shownFamily) : -1
                        displayText: card.shownFamily
                        onActivated: ContentView.chooseFontFamily(currentText)
                    }
                }
                ControlBox {
                    label: qsTr("Weight")
                    ComboBox {
                        id: weightMenu
                        objectName: "weightMenu"
                        Layout.preferredWidth: 90
                        implicitHeight: 24
                        font.pixelSize: 12
                        model: ContentView.weights(card.shownFamily)
                        textRole: "name"
                        valueRole: "postscript"
                        currentIndex: count > 0 ? indexOfValue(card.shownFace) : -1
                        // The list is as wide as its longest face name (set in the current
                        // entry's heavier weight); the button keeps its width.
                        popup.width: Math.max(width, Math.ceil(widestFace() + 2 * 6 + popup.leftPadding
                                                               + popup.rightPadding))
                        function widestFace() {
                            let widest = 0
                            for (let i = 0; i < model.length; ++i)
                                widest = Math.max(widest, faceMetrics.advanceWidth(model[i].name))
                            return widest
                        }
                        // The closed box cuts a face name longer than itself with "…" (the
                        // list shows it whole).
                        contentItem: Text {
                            leftPadding: 4 - weightMenu.padding
                            rightPadding: 4 - weightMenu.padding
                            topPadding: 4
                            bottomPadding: 4
                            text: weightMenu.displayText
                            font: weightMenu.font
                            color: weightMenu.palette.buttonText
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                        }
                        FontMetrics {
                            id: faceMetrics
                            font: Qt.font({ family: weightMenu.font.family, pixelSize: weightMenu.font.pixelSize,
                                            weight: Font.DemiBold })
                        }
                        onActivated: {
                            // Picking a face of the family shown picks that family too.
                            const face = currentValue
                            if (!card.familyInstalled)
                                ContentView.setStyleValue("fontFamilyName", card.shownFamily)
                            ContentView.setStyleValue("fontPostscriptName", face)
                        }
                    }
                }
                ControlBox {
                    label: qsTr("Size")
                    Slider {
                        id: sizeSlider
                        objectName: "sizeSlider"
                        Layout.preferredWidth: 88
                        from: 36
                        to: 120
                        stepSize: 2
                        snapMode: Slider.SnapAlways
                        palette.highlight: Theme.accent
                        onMoved: ContentView.setStyleValue("fontSize", value)
                        Binding on value { value: card.settings.fontSize; when: !sizeSlider.pressed }
                    }
                    ValueLabel {
                        objectName: "sizeLabel"
                        Layout.preferredWidth: 32
                        value: card.settings.fontSize
                        unit: "pt"
                    }
                }
            }
            Item { Layout.fillHeight: true }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                ControlBox {
                    label: qsTr("Color")
                    ColorWell {
                        objectName: "textColorWell"
                        value: ContentView.textColor
                        onPicked: color => ContentView.textColor = color
                    }
                }
                ControlBox {
                    objectName: "shadowBox"
                    label: qsTr("Shadow")
                    clip: card.shadowReveal < 1
                    Switch {
                        id: shadowSwitch
                        objectName: "shadowSwitch"
                        palette.highlight: Theme.accent
                        onToggled: ContentView.setStyleValue("hasShadow", checked)
                        Binding on checked { value: card.settings.hasShadow }
                    }
                    ColorWell {
                        objectName: "shadowColorWell"
                        visible: card.shadowReveal > 0
                        opacity: card.shadowReveal
                        Layout.preferredWidth: 46 * card.shadowReveal
                        Layout.rightMargin: -8 * (1 - card.shadowReveal)
                        value: ContentView.shadowColor
                        onPicked: color => ContentView.shadowColor = color
                    }
                }
                Item {
                    objectName: "blurBoxSlot"
                    visible: card.shadowReveal > 0
                    Layout.preferredWidth: blurBox.implicitWidth * card.shadowReveal
                    Layout.preferredHeight: 40
                    ControlBox {
                        id: blurBox
                        objectName: "blurBox"
                        width: implicitWidth
                        label: qsTr("Blur")
                        opacity: card.shadowReveal
                        scale: 0.95 + 0.05 * card.shadowReveal
                        transformOrigin: Item.Left
                        Slider {
                            id: blurSlider
                            objectName: "blurSlider"
                            Layout.preferredWidth: 70
                            from: 1
                            to: 32
                            stepSize: 1
                            snapMode: Slider.SnapAlways
                            palette.highlight: Theme.accent
                            onMoved: ContentView.setStyleValue("shadowRadius", value)
                            Binding on value { value: card.settings.shadowRadius; when: !blurSlider.pressed }
                        }
                        ValueLabel {
                            objectName: "blurLabel"
                            Layout.preferredWidth: 30
                            value: card.settings.shadowRadius
                            unit: "px"
                        }
                    }
                }
                Item { Layout.fillWidth: true }
            }
            Item { Layout.fillHeight: true }

            ControlBox {
                label: qsTr("Pop")
                spacing: 6
                Switch {
                    objectName: "popSwitch"
                    palette.highlight: Theme.accent
                    onToggled: ContentView.setStyleValue("hasPopAnimation", checked)
                    Binding on checked { value: card.settings.hasPopAnimation }
                }
                Text {
                    text: qsTr("Spring bounce on entry")
                    font.pixelSize: 11
                    color: Qt.rgba(1, 1, 1, 0.28)
                }
            }
        }

        ColumnLayout {
            Layout.fillHeight: true
            spacing: 4
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Pos")
                font.pixelSize: 10
                color: Qt.rgba(1, 1, 1, 0.45)
            }
            VerticalSlider {
                objectName: "positionSlider"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 20
                Layout.fillHeight: true
                value: 1 - card.settings.verticalPosition
                onMoved: v => ContentView.setStyleValue("verticalPosition", 1 - v)
            }
        }
    }
}
