import QtQuick 2.12

// Stand-in of the outgoing call page (its own issue builds it).
Item {
    property int selcall_type: 6
    property string parentName: ""
    property string operatorAvatar: "--"
    property string operatorName: "--"
    property string operatorTitle: "--"
    property string network: "None"

    function init() {}
    function cleanup() {}
}
