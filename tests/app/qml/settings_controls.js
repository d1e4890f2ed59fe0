// Shared by the settings pages' tests: checks that an engine control shows
// `shows` (its type says which kind of control it is), then changes it as
// the operator would to `input`.
function operate(test, control, shows, input) {
    if (typeof shows === "boolean") {
        test.compare(control.checked, shows)
        control.checked = input
        control.toggled()
    } else if (typeof shows === "number") {
        test.compare(control.value, shows)
        control.value = input
        control.spinBox.valueModified()
    } else if (control.combo !== undefined) {
        test.compare(control.currentValue, shows)
        var i = control.values.indexOf(input)
        control.combo.currentIndex = i
        control.combo.activated(i)
    } else {
        test.compare(control.text, shows)
        control.apply(input)
        test.compare(control.error, "")
    }
}

function asCalls(list) {
    return list.map(function(c) { return { name: c[0], args: c.slice(1) } })
}

// The settings store's answer to every modSetting made so far: kept
// (`stored` true) or refused with `reason`.
function answerStores(spy, stored, reason) {
    var changes = spy.callsOf("modSetting")
    for (var i = 0; i < changes.length; i++)
        spy.raise("settingsDbModSetting", [changes[i][0], changes[i][1], stored, reason === undefined ? "" : reason])
}
