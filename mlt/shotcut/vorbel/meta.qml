import QtQuick 2.0
import org.shotcut.qml 1.0

Metadata {
    type: Metadata.Filter
    objectName: 'vorbel'
    name: qsTr('vorbel Visualisation')
    keywords: qsTr('music visualizer reactive audio', 'search keywords for the vorbel video filter') + ' vorbel'
    mlt_service: 'vorbel'
    qml: 'ui.qml'
    allowMultiple: true
}
