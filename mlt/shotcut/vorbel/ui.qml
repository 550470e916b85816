// The vorbel filter's controls: the three switches, trails, blend and opacity. A seek, a loop or
// a cut starts the animation afresh.
import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import Shotcut.Controls 1.0 as Shotcut

Item {
    width: 350
    height: 200

    function setControls() {
        blockyCheck.checked = filter.getDouble('Blocky') !== 0;
        seasickCheck.checked = filter.getDouble('Seasick') !== 0;
        dynamicSizeCheck.checked = filter.getDouble('DynamicSize') !== 0;
        trailsSlider.value = filter.getDouble('trails');
        blendCombo.currentIndex = filter.get('blend') === 'replace' ? 1 : 0;
        opacitySlider.value = filter.getDouble('opacity') * 100;
    }

    Component.onCompleted: {
        if (filter.isNew) {
            filter.set('Blocky', 1);
            filter.set('Seasick', 1);
            filter.set('DynamicSize', 1);
            filter.set('trails', 0);
            filter.set('blend', 'add');
            filter.set('opacity', 1);
        }
        setControls();
    }

    GridLayout {
        anchors.fill: parent
        anchors.margins: 8
        columns: 2

        Label {
            text: qsTr('Switches')
            Layout.alignment: Qt.AlignRight
        }
        RowLayout {
            CheckBox {
                id: blockyCheck
                text: qsTr('Blocky')
                onClicked: filter.set('Blocky', checked ? 1 : 0)
            }
            CheckBox {
                id: seasickCheck
                text: qsTr('Seasick')
                onClicked: filter.set('Seasick', checked ? 1 : 0)
            }
            CheckBox {
                id: dynamicSizeCheck
                text: qsTr('Dynamic size')
                onClicked: filter.set('DynamicSize', checked ? 1 : 0)
            }
        }

        Label {
            text: qsTr('Trails')
            Layout.alignment: Qt.AlignRight
        }
        Shotcut.SliderSpinner {
            id: trailsSlider
            minimumValue: 0
            maximumValue: 255
            stepSize: 1
            onValueChanged: filter.set('trails', Math.round(value))
        }

        Label {
            text: qsTr('Blend')
            Layout.alignment: Qt.AlignRight
        }
        Shotcut.ComboBox {
            id: blendCombo
            model: [qsTr('Add light'), qsTr('Replace')]
            onActivated: filter.set('blend', index === 1 ? 'replace' : 'add')
        }

        Label {
            text: qsTr('Opacity')
            Layout.alignment: Qt.AlignRight
        }
        Shotcut.SliderSpinner {
            id: opacitySlider
            minimumValue: 0
            maximumValue: 100
            suffix: ' %'
            onValueChanged: filter.set('opacity', value / 100)
        }

        Item {
            Layout.fillHeight: true
        }
    }

    Connections {
        target: filter
        function onChanged() {
            setControls();
        }
    }
}
