.pragma library

// The positions of `names` in the order an operator reads a list in: by
// name, case ignored, a run of digits by its value ("CH2" before "CH10");
// equal names keep their order. A list shown this way keeps every row in
// place when the store files an edited entry last.
function positions(names) {
    var keys = []
    for (var i = 0; i < names.length; i++)
        keys.push(String(names[i]).toLowerCase().match(/\d+|\D+/g) || [])
    var order = []
    for (var p = 0; p < names.length; p++)
        order.push(p)
    return order.sort(function(a, b) { return compare(keys[a], keys[b]) || a - b })
}

// Chunk by chunk: two runs of digits by value, anything else as text.
function compare(x, y) {
    for (var i = 0; i < x.length && i < y.length; i++) {
        var digits = /^\d/.test(x[i]) && /^\d/.test(y[i])
        var u = digits ? Number(x[i]) : x[i]
        var v = digits ? Number(y[i]) : y[i]
        if (u < v)
            return -1
        if (u > v)
            return 1
    }
    return x.length - y.length
}
