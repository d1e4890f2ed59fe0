import QtQuick 2.12
import QtTest 1.2
import "qrc:/qml"

// The launcher and the common controls, in a window that offers them what
// the main window would: its appearance properties, its select functions
// and the messaging and waterfall windows.
Item {
    id: root
    width: 640
    height: 580

    // ---- what the main window offers ----
    property color backgroundColor: "#f4f4f4"
    property color foregroundColor: "#646464"
    property color product_color: "#dcdcdc"
    property bool app_dark_mode: false
    property bool app_dark_green: false
    property string icon_theme_path: "qrc:/"
    property bool enableTabButtonText: true
    property bool use_fullscreen: false
    property int recentsBadgeCount: 0
    property var selected: []
    function selectRadioPage() { selected.push("radio") }
    function selectActivityPage() { selected.push("activity") }
    function selectContactPage() { selected.push("contact") }
    function selectKeyPadPage() { selected.push("keypad") }
    function selectSettingsPage() { selected.push("settings") }

    QtObject {
        id: conversationPage
        property string address: "Somebody"
        property int inits: 0
        function init() { inits++ }
    }
    QtObject {
        id: messageWindow
        property string shown: ""
        property bool raised: false
        function show() { shown = "normal" }
        function showFullScreen() { shown = "full screen" }
        function raise() { raised = true }
    }
    QtObject {
        id: spectrumWindow
        property string shown: ""
        function show() { shown = "normal" }
        function showFullScreen() { shown = "full screen" }
        function raise() {}
    }

    Item {
        id: host
        anchors.fill: parent
        property var pressed: []
        function operatorPressed(key) { pressed.push(key) }
    }

    Component { id: launcherComponent; LauncherView {} }
    Component { id: badgeComponent; Rectangle { width: 60; height: 60; property alias badge: b; NotificationBadge { id: b } } }
    Component { id: buttonComponent; Button {} }
    Component { id: marqueeComponent; Marquee { width: 50 } }

    TestCase {
        name: "Controls"
        when: windowShown

        function cleanup() {
            root.app_dark_green = false
            root.enableTabButtonText = true
            root.use_fullscreen = false
            root.selected = []
            host.pressed = []
        }

        // ---- notification badge ----

        function test_badge_sizes() {
            var holder = createTemporaryObject(badgeComponent, host)
            var badge = holder.badge
            badge.text = "0"
            tryCompare(badge, "opacity", 0.0)
            badge.text = "7"
            tryCompare(badge, "opacity", 1.0)
            compare(badge.width, 18)
            compare(badge.height, 18)
            compare(badge.radius, 9)
            badge.text = "120"
            verify(badge.width > 18)
            compare(badge.radius, badge.width / 2)
            // Two pixels beyond the parent's top right corner.
            compare(badge.x + badge.width, holder.width + 2)
            compare(badge.y, -2)
        }

        function test_badge_colours() {
            var badge = createTemporaryObject(badgeComponent, host).badge
            badge.text = "3"
            compare(String(badge.color), "#ec3e3a")
            compare(String(badge.children[0].color), "#fdfdfd")
            root.app_dark_green = true
            compare(String(badge.color), "#adb000")
            compare(String(badge.children[0].color), "#000000")
        }

        // ---- launcher ----

        function cell(launcher, n) {
            var c = findChild(launcher, "launcherCell" + n)
            verify(c !== null, "cell " + n)
            return c
        }
        function clickCell(launcher, n) {
            var area = findChild(cell(launcher, n), "tileArea")
            mouseClick(area)
        }

        function test_launcher_cells() {
            var launcher = createTemporaryObject(launcherComponent, host)
            for (var n = 1; n <= 8; n++)
                verify(cell(launcher, n) !== null)
            verify(findChild(launcher, "launcherCell9") === null)
            compare(findChild(cell(launcher, 1), "label").text, "Radio")
            compare(findChild(cell(launcher, 7), "label").text, "Waterfall")
            verify(!findChild(cell(launcher, 8), "tile").visible)
            // Four to a row.
            compare(cell(launcher, 5).x, cell(launcher, 1).x)
            verify(cell(launcher, 5).y > cell(launcher, 1).y)
            compare(findChild(cell(launcher, 1), "tile").width, 70)
        }

        function test_launcher_labels_follow_the_tab_text_setting() {
            var launcher = createTemporaryObject(launcherComponent, host)
            verify(findChild(cell(launcher, 3), "label").visible)
            root.enableTabButtonText = false
            for (var n = 1; n <= 8; n++)
                verify(!findChild(cell(launcher, n), "label").visible)
        }

        function test_launcher_selects_pages() {
            var launcher = createTemporaryObject(launcherComponent, host)
            for (var n = 1; n <= 5; n++)
                clickCell(launcher, n)
            compare(root.selected, ["radio", "activity", "contact", "keypad", "settings"])
        }

        function test_launcher_opens_messages_for_nobody() {
            var launcher = createTemporaryObject(launcherComponent, host)
            conversationPage.address = "Somebody"
            clickCell(launcher, 6)
            compare(conversationPage.address, "None")
            compare(conversationPage.inits, 1)
            compare(messageWindow.shown, "normal")
            verify(messageWindow.raised)
            root.use_fullscreen = true
            clickCell(launcher, 7)
            compare(spectrumWindow.shown, "full screen")
        }

        // ---- button ----

        function test_button_icon_size() {
            var button = createTemporaryObject(buttonComponent, host,
                                               { img: "qrc:/cw.svg", imgwidth: 48, imgsize: 24 })
            var icon = findChild(button, "icon")
            compare(icon.width, 48)
            compare(icon.height, 24)
            button.imgwidth = -1
            compare(icon.width, 24)
        }

        function test_disabled_button_still_reports_its_key() {
            var button = createTemporaryObject(buttonComponent, host,
                                               { text: "C", img: "qrc:/cw.svg", disabled: true })
            tryCompare(findChild(button, "background"), "color", Qt.rgba(0, 0, 0, 0))
            verify(!findChild(button, "icon").visible)
            mouseClick(button)
            compare(host.pressed, ["C"])
            button.disabled = false
            verify(findChild(button, "icon").visible)
            // The click area reaches 5 px beyond the button.
            mouseClick(button, -3, 30)
            compare(host.pressed, ["C", "C"])
        }

        // ---- marquee ----

        function test_marquee_waits_for_a_click() {
            var marquee = createTemporaryObject(marqueeComponent, host,
                                                { text: "A LINE FAR WIDER THAN FIFTY PIXELS" })
            verify(!findChild(marquee, "startTimer").running)
            verify(!findChild(marquee, "scrollTimer").running)
            compare(findChild(marquee, "line").x, 0)
            mouseClick(marquee)
            verify(findChild(marquee, "scrollTimer").running)
        }

        function test_marquee_scrolls_to_the_end_then_jumps_back() {
            var marquee = createTemporaryObject(marqueeComponent, host,
                                                { text: "A LINE FAR WIDER THAN FIFTY PIXELS", run: true })
            var line = findChild(marquee, "line")
            var scroll = findChild(marquee, "scrollTimer")
            var pause = findChild(marquee, "pauseTimer")
            verify(findChild(marquee, "startTimer").running)
            findChild(marquee, "startTimer").triggered()
            verify(scroll.running)
            var ticks = 0
            while (scroll.running && ticks < 1000) {
                scroll.triggered()
                ticks++
                compare(line.x, -5 * ticks)
            }
            verify(!scroll.running)
            verify(pause.running)
            verify(marquee.tempX + marquee.width > line.width)
            verify(marquee.tempX - 5 + marquee.width <= line.width)
            pause.triggered()
            compare(line.x, 0)
            verify(findChild(marquee, "startTimer").running)
        }
    }
}
