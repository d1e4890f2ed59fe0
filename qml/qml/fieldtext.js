.pragma library

// Text bound for a form field: every kind of line break (CR, LF, CR LF,
// U+2028, U+2029, U+0085) counts as one, and a field's limit is counted
// after that, the same way whether the text was received or typed.

var lineBreaks = /\r\n|[\r\n\u0085\u2028\u2029]/g

// `text` with each line break written as `lineBreak` ("\n" in a text area,
// " " in a one-line field), ";" left out, and cut to `limit` characters
// without splitting a surrogate pair.
function bounded(text, limit, lineBreak) {
    var t = String(text).replace(lineBreaks, lineBreak).replace(/;/g, "")
    if (t.length <= limit)
        return t
    var end = limit
    var last = t.charCodeAt(end - 1)
    if (end > 0 && last >= 0xD800 && last <= 0xDBFF)
        end--
    return t.substring(0, end)
}
