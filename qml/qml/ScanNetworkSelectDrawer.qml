import QtQuick 2.12

// The networks to scan, ticked as their stored scan switch (the sign of
// the network's dwell) says; "Start Scan" stores the switches that
// changed and starts the radio's scanning. The scan state shown elsewhere
// follows the radio's own scan-mode event.
NetworkListDrawer {
    id: drawer
    objectName: "scanNetworkSelectDrawer"

    // The dwell a network gets when scanning is switched on and it has none.
    readonly property int defaultDwellMs: 500

    title: "Scan Networks"
    checkable: true
    confirmText: "Start Scan"

    function dwellOf(network) {
        var d = Number(networkDwells[networkNames.indexOf(network)])
        return isFinite(d) ? d : 0
    }

    onAboutToShow: {
        var ticks = {}
        for (var i = 0; i < networks.length; i++)
            ticks[networks[i]] = dwellOf(networks[i]) > 0
        checked = ticks
    }
    onConfirmed: {
        var changed = false
        for (var i = 0; i < drawer.networks.length; i++) {
            var name = drawer.networks[i]
            var dwell = dwellOf(name)
            var on = drawer.checked[name] === true
            if (on === dwell > 0)
                continue
            var magnitude = Math.abs(dwell) > 0 ? Math.abs(dwell) : defaultDwellMs
            backend_stub.modNetworkScan(name, on ? magnitude : -magnitude)
            changed = true
        }
        if (changed)
            backend_stub.getNetworks()
        if (networks.length === 0)
            return
        backend_stub.setScan(true)
    }
}
