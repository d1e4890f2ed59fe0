#pragma once
// Building the WHERE texts of the table models.
//
// A model's filter is SQL text and cannot carry bound values, so what the
// operator types goes into a string literal with every single quote doubled.
// "%" and "_" stay LIKE wildcards: a search is a "contains" test by design.

#include <QString>
#include <QStringList>

namespace sql_text {

// `value` ready to stand between single quotes in a statement.
QString quoted(const QString& value);

// Replaces %1, %2 ... (up to the number of values, one digit each) in one
// pass: a value that itself holds "%1" or "%2" stays as it is, and "%0" or a
// "%" not followed by a wanted digit is left alone (the LIKE patterns of the
// filters hold such texts).
QString fill(const QString& text, const QStringList& values);

// The call family a search word names, letter for letter: "codan", "icom",
// "vertex", "open", "aqc", "ale" and "quendar" give "1" to "7"; any other
// word gives an empty text.
QString family_digit(const QString& word);

// The address-range filter a search word names on `column`: "group"
// (addresses ending in 0, 00 or 000), "relay" (98...), "cq" (997...), "qst"
// (998...) and "emcomm" (999...); any other word gives an empty text.
QString range_filter(const QString& word, const QString& column);

// `filter` limited to rows whose timestamp is above `threshold`, written in
// decimal; `bracket` puts a filter of several OR'ed terms in brackets first.
// An empty filter gives the time test alone.
QString newer_than(const QString& filter, qint64 threshold, bool bracket);

}  // namespace sql_text
