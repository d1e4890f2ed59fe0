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

}  // namespace sql_text
