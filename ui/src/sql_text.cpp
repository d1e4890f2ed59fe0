/*
 * Turns search words into SQL filter text for the table models: quoted() or family_digit()
 * prepares a value, fill() puts it into a pattern, and newer_than() can add an age limit.
 */
#include "sql_text.h"

namespace sql_text {

QString quoted(const QString& value) {
    QString out = value;
    out.replace(QLatin1Char('\''), QLatin1String("''"));
    return out;
}

QString fill(const QString& text, const QStringList& values) {
    QString out;
    out.reserve(text.size() + 16 * values.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('%') && i + 1 < text.size()) {
            const int n = text.at(i + 1).digitValue();
            // In '%%1%' with the value ab, the first % has no digit after it and stays, %1 becomes
            // ab, and the last % stays: '%ab%'.
            if (n >= 1 && n <= values.size()) {
                out += values.at(n - 1);
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QString family_digit(const QString& word) {
    static const char* const families[] = {"codan", "icom", "vertex", "open",
                                           "aqc",   "ale",  "quendar"};
    for (int i = 0; i < 7; ++i)
        if (word == QLatin1String(families[i])) return QString::number(i + 1);
    return QString();
}

QString range_filter(const QString& word, const QString& column) {
    // fill() takes digits from 1 up, so %0 and %00 survive as LIKE patterns.
    if (word == QLatin1String("group"))
        return fill(QStringLiteral("(%1 LIKE '%0') OR (%1 LIKE '%00') OR (%1 LIKE '%000')"),
                    {column});
    static const char* const prefixes[][2] = {
        {"relay", "98"}, {"cq", "997"}, {"qst", "998"}, {"emcomm", "999"}};
    for (const auto& p : prefixes)
        if (word == QLatin1String(p[0]))
            return fill(QStringLiteral("(%1 LIKE '%2%')"), {column, QLatin1String(p[1])});
    return QString();
}

QString newer_than(const QString& filter, qint64 threshold, bool bracket) {
    const QString time_test = QStringLiteral("(timestamp > %1)").arg(threshold);
    if (filter.isEmpty()) return time_test;
    // AND binds tighter than OR: without brackets, "a OR b AND time" would test the time for b
    // only.
    return (bracket ? QLatin1Char('(') + filter + QLatin1Char(')') : filter) +
           QStringLiteral(" AND ") + time_test;
}

}  // namespace sql_text
