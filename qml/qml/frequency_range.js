.pragma library

// What the operator may enter as a frequency, for a channel or for the
// radio to tune to (Hz): the general-coverage receive of HF transceivers,
// their 6 m band included (selective calling is used up to 50.161 MHz).
var lowestHz = 30000
var highestHz = 60000000

function contains(hz) { return isFinite(hz) && hz >= lowestHz && hz <= highestHz }
