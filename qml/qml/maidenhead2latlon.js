.pragma library

// The south-west corner of a Maidenhead locator of 2, 4, 6 or 8 characters
// (field A-R, square 0-9, subsquare A-X, extended square 0-9; letters in
// either case) as { lat, lon } in degrees; undefined for any other text.
function get_grid_square(grid) {
    var text = String(grid).trim().toUpperCase()
    if (text.length === 0 || text.length % 2 !== 0 || text.length > 8)
        return undefined
    // Per pair: the characters allowed and the degrees of one step in
    // longitude and latitude.
    var levels = [
        { first: "A", count: 18, lon: 20, lat: 10 },
        { first: "0", count: 10, lon: 2, lat: 1 },
        { first: "A", count: 24, lon: 2 / 24, lat: 1 / 24 },
        { first: "0", count: 10, lon: 2 / 240, lat: 1 / 240 }
    ]
    var lon = -180
    var lat = -90
    for (var i = 0; i < text.length / 2; i++) {
        var level = levels[i]
        var x = text.charCodeAt(2 * i) - level.first.charCodeAt(0)
        var y = text.charCodeAt(2 * i + 1) - level.first.charCodeAt(0)
        if (x < 0 || x >= level.count || y < 0 || y >= level.count)
            return undefined
        lon += x * level.lon
        lat += y * level.lat
    }
    return { lat: lat, lon: lon }
}
