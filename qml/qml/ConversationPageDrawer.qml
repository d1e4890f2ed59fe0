import QtQuick 2.12

// Stand-in of the messaging page (its own issue builds it).
Item {
    property string address: "None"
    property string network: "None"
    property int selcall_type: 4
    property string operatorName: "--"
    property string operatorTitle: "--"
    property string operatorAvatar: "--"
    property bool linkOption: false

    function init() {}
    function loadLinkOption() {}
}
