// The command palette: the command table, ranking of what the operator
// types, and the dialog that collects whom to call, on which network,
// address, channel and call type before it launches the call.

#include <QDebug>
#include <algorithm>
#include <tuple>

#include "app/backend_stub_qt.h"
#include "app/fuzzy_match.h"
#include "ui/sql_contact_model.h"

namespace {

// Each answer in the palette extends one text line, and that line carries the whole state of a
// pending call. cliCmdQuery filters the current table and emits rows of display text and command;
// choosing a row hands its command to cliCmdExecute, which parses the line afresh and finds the
// first missing part. For that part it replaces the table with rows that each hold the line plus
// one answer, so the next query searches the answers. When nothing is missing, it emits a launch
// signal and then cliCmdDone. initCliCmds brings the root table back.
const char* const prompt = "What would you like to do?";
// The comma matters: cliCmdExecute keeps only the text before a channel's first comma, so choosing
// this row yields the channel AUTO.
const char* const auto_channel = "AUTO, select automatically";

// The process's contact model, when there is one.
class model_directory : public backend_stub_qt::contact_directory {
public:
    QStringList names() override {
        QStringList out;
        if (auto* model = SqlContactModel::instance())
            for (const QVariant& name : model->getNames()) out << name.toString();
        return out;
    }
    QVariantList find_by_name(const QString& name) override {
        auto* model = SqlContactModel::instance();
        return model ? model->findContactByName(name) : QVariantList();
    }
};

// Null when the process has no contact model, which cliCmdExecute takes as having no directory to
// list names from. The static object holds no data of its own, since each lookup asks for the
// model again.
backend_stub_qt::contact_directory* default_directory() {
    static model_directory directory;
    return SqlContactModel::instance() ? &directory : nullptr;
}

// Display texts reach a view that renders rich text; names may come off
// the air, so only our own bold marks are markup.
std::string escaped(char c) {
    switch (c) {
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '&': return "&amp;";
    case '"': return "&quot;";
    default: return std::string(1, c);
    }
}

// Positions index the raw text, so the marking is decided per character before escaping changes
// the length. With "a&b" and position 1, the ampersand is escaped and only its entity is made
// bold.
std::string highlighted(const std::string& text, const std::vector<int>& positions) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool marked = std::find(positions.begin(), positions.end(), static_cast<int>(i)) !=
                            positions.end();
        out += marked ? "<b>" + escaped(text[i]) + "</b>" : escaped(text[i]);
    }
    return out;
}

std::string plain(const std::string& text) {
    std::string out;
    for (char c : text) out += escaped(c);
    return out;
}

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& q) { return q.toStdString(); }

// Splits at `separator`, keeping empty parts.
QStringList split(const QString& text, const QString& separator) {
    return text.split(separator, Qt::KeepEmptyParts, Qt::CaseSensitive);
}

}  // namespace

// The source is called anew on every cliCmdExecute and takes the place of the process's contact
// model; an empty one brings that default back.
void backend_stub_qt::set_contact_directory_source(contact_directory_source source) {
    contact_directory_source_ = std::move(source);
}

// Ends any question in progress: the table may still hold the rows of the last question, and
// direct entry must be off so that unmatched text is not offered as a name. An empty query lists
// the rows in this order.
void backend_stub_qt::initCliCmds() {
    cli_cmds_ = {{"setScan true", "start scan"},
                 {"setScan false", "stop scan"},
                 {"checkprop", "check propagation"},
                 {"call", "call"},
                 {"message", "message"},
                 {"setUiModeDark false", "set UI light Mode"},
                 {"setUiModeDark true", "set UI dark Mode"}};
    cli_direct_entry_ = false;
    cli_direct_prefix_.clear();
}

void backend_stub_qt::cliCmdQuery(QString pattern) {
    qDebug().noquote() << "cliCmdQuery pattern =" << pattern;
    const bool scanning = palette_snapshot().scanning;
    const bool dark = ui_dark_mode_;
    // Leaves out the command that would change nothing: while scanning, "setScan true" is dropped
    // and "setScan false" stays. The whole command is compared, so rows of a question are not
    // affected.
    const auto hidden = [&](const std::string& command) {
        return command == (scanning ? "setScan true" : "setScan false") ||
               command == (dark ? "setUiModeDark true" : "setUiModeDark false");
    };

    // The list opens with the heading, followed by pairs of display text and command. A size of 1
    // therefore means that no row was added.
    QVariantList results{QString::fromLatin1(prompt)};
    const std::string typed = s(pattern);
    if (typed.empty()) {
        for (const auto& [command, display] : cli_cmds_)
            if (!hidden(command)) results << q(plain(display)) << q(command);
    } else {
        std::vector<std::tuple<int, std::string, std::string>> matches;
        for (const auto& [command, display] : cli_cmds_) {
            const palette::fuzzy_result found = palette::fuzzy_match(typed, display);
            if (!found.matched) continue;
            matches.emplace_back(found.score, highlighted(display, found.positions), command);
            qDebug().noquote() << "pushed back" << found.score << q(std::get<1>(matches.back()))
                               << q(command);
        }
        // Highest score first; equal scores fall back to the marked-up text and then the command,
        // both in descending order.
        std::sort(matches.begin(), matches.end(), std::greater<>());
        for (const auto& [score, text, command] : matches)
            if (!hidden(command)) results << q(text) << q(command);
        // During the name question, text that matches no row becomes a name itself. After "call",
        // typing BASE offers a row whose command is "call BASE".
        if (results.size() == 1 && cli_direct_entry_)
            results << q(plain(typed)) << q(cli_direct_prefix_ + typed);
        qDebug().noquote() << "======================== LIST:";
        for (const QVariant& element : results) qDebug().noquote() << element.toString();
    }
    emit cliCmdResults(results);
}

void backend_stub_qt::cliCmdExecute(QString args) {
    qDebug().noquote() << "called with args =" << args;
    QString verb;
    for (const char* candidate : {"call", "message", "checkprop"})
        if (args.startsWith(QLatin1String(candidate))) {
            verb = QLatin1String(candidate);
            break;
        }

    if (verb.isEmpty()) {
        // Empty parts are kept, so even an empty line gives one word and words[0] exists. Any
        // second word other than "true", or none, counts as false.
        const QStringList words = split(args, QStringLiteral(" "));
        const bool value = words.size() > 1 && words[1] == QLatin1String("true");
        if (words[0] == QLatin1String("setScan")) {
            setScan(value);
            emit cliSetScan(value);
            emit cliCmdDone();
        } else if (words[0] == QLatin1String("setUiModeDark")) {
            ui_dark_mode_ = value;
            emit uiDarkMode(value);
            emit cliCmdDone();
        } else {
            qDebug().noquote() << "unhandled command:" << args;
        }
        return;
    }

    // Take the line apart from its end: call type, channel, address,
    // network, then the name after the verb.
    QString rest = args, call_type, channel, address, network, name;
    // The call type has to come off before the channel, or it would stay attached to a channel
    // without a comma. For example, "call BASE network N1 address B1 channel CH1, day calltype
    // ALE" gives ALE, then CH1, B1, N1 and finally BASE.
    QStringList parts = split(rest, QStringLiteral(" calltype "));
    if (parts.size() >= 2) {
        call_type = parts[1].trimmed();
        rest = parts[0];
    }
    parts = split(rest, QStringLiteral("channel "));
    if (parts.size() >= 2) {
        channel = parts[1].section(QLatin1Char(','), 0, 0).trimmed();
        rest = parts[0];
        qDebug().noquote() << "split on channel:" << rest << "got channel =" << channel;
    }
    parts = split(rest, QStringLiteral("address "));
    if (parts.size() >= 2) {
        address = parts[1].trimmed().toUpper();
        rest = parts[0];
        qDebug().noquote() << "got addr:" << address;
    }
    parts = split(rest, QStringLiteral("network "));
    if (parts.size() >= 2) {
        network = parts[1].trimmed();
        rest = parts[0];
        qDebug().noquote() << "got network:" << network;
    }
    // Splitting is case-sensitive, so "call ALLCALL" is cut once and leaves ALLCALL as the name. A
    // bare "call" has no trailing space to split at, so the name stays empty and is asked for.
    parts = split(rest, verb + QLatin1Char(' '));
    if (parts.size() == 2) {
        name = parts[1].trimmed();
        qDebug().noquote() << "got name:" << name;
    }

    contact_directory* directory =
        contact_directory_source_ ? contact_directory_source_() : default_directory();
    const QVariantList contact = directory && !name.isEmpty() ? directory->find_by_name(name)
                                                              : QVariantList();
    const palette_view view = palette_snapshot();
    const std::string line = s(args);

    // Replaces the table with one question's rows and shows them.
    const auto ask = [&](const char* question, std::vector<std::pair<std::string, std::string>> rows) {
        cli_cmds_ = std::move(rows);
        QVariantList results{QString::fromLatin1(question)};
        for (const auto& [command, display] : cli_cmds_) results << q(plain(display)) << q(command);
        emit cliCmdResults(results);
    };

    if (name.isEmpty()) {
        // Without a directory there is no name list to show, so no signal is sent; a line that
        // already names someone still goes on.
        if (!directory) return;
        qDebug().noquote() << "RETURN NAME LIST";
        std::vector<std::pair<std::string, std::string>> rows;
        if (verb != QLatin1String("checkprop")) {
            rows.emplace_back(line + " ALLCALL", "ALLCALL");
            rows.emplace_back(line + " ANYCALL", "ANYCALL");
        }
        for (const QString& contact_name : directory->names())
            rows.emplace_back(line + " " + s(contact_name), s(contact_name));
        qDebug().noquote() << "swapping dict over to name list";
        const char* question = verb == QLatin1String("call")      ? "Call who?"
                               : verb == QLatin1String("message") ? "Send message to?"
                                                                  : "Check propagation to?";
        ask(question, std::move(rows));
        cli_direct_entry_ = true;
        cli_direct_prefix_ = line + " ";
        return;
    }

    // From here on the answers come from the listed rows only, so unmatched typing must no longer
    // produce a command.
    cli_direct_entry_ = false;
    if (network.isEmpty()) {
        qDebug().noquote() << "RETURN NETWORK LIST";
        QStringList candidates;
        // Field 13 holds the contact's networks, separated by commas. Skipping empty parts leaves
        // no candidates when the field is blank, and the cached networks are then offered instead.
        if (contact.size() > 13)
            candidates = contact[13].toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (candidates.isEmpty())
            for (const ulmar::Network& cached : view.networks) candidates << q(cached.name);
        qDebug().noquote() << "Possible networks =" << candidates;
        std::vector<std::pair<std::string, std::string>> rows;
        for (const QString& candidate : candidates)
            rows.emplace_back(line + " network " + s(candidate), s(candidate));
        ask("What network?", std::move(rows));
        return;
    }

    if (address.isEmpty()) {
        if (contact.isEmpty()) {
            // A name without a contact serves as its own address, which is how ALLCALL and ANYCALL
            // become addresses when no contact bears that name.
            address = name.toUpper();
        } else {
            const QStringList networks = contact[13].toString().split(QLatin1Char(','));
            // Fields 0 and 13 run in parallel, so empty parts must be kept here to hold the
            // positions together. With networks "N1,N2" and addresses "A1,B1;B2", N2 is at
            // position 1 and gets "B1;B2", two addresses to choose from.
            const QStringList addresses = contact[0].toString().split(QLatin1Char(','));
            const int position = networks.indexOf(network);
            const QString entry = position >= 0 && position < addresses.size() ? addresses[position]
                                                                               : QString();
            qDebug().noquote() << "The addr string is" << entry;
            const QStringList several = entry.split(QLatin1Char(';'));
            if (several.size() > 1) {
                std::vector<std::pair<std::string, std::string>> rows;
                for (const QString& one : several)
                    rows.emplace_back(line + " address " + s(one), s(one));
                ask("Which address?", std::move(rows));
                return;
            }
            address = entry.toUpper();
        }
        // A contact with no address for this network ends the command here, with neither a
        // question nor a launch.
        if (address.isEmpty()) return;
        // A channel given earlier in such a line is asked for again.
        channel.clear();
    }

    // Points into view, which has to outlive it. It stays null when the network is not among the
    // cached ones; the channel question then has no rows, and no call type is asked for.
    const ulmar::Network* cached = nullptr;
    for (const ulmar::Network& candidate : view.networks)
        if (q(candidate.name) == network) {
            qDebug().noquote() << "found network name match";
            cached = &candidate;
            break;
        }

    if (verb != QLatin1String("checkprop") && channel.isEmpty()) {
        qDebug().noquote() << "RETURN CHANNEL LIST";
        std::vector<std::pair<std::string, std::string>> rows;
        // Writes the address into the line even when it was worked out from the contact, so the
        // next pass finds it there and does not clear the chosen channel.
        const std::string prefix = line + " address " + s(address) + " channel ";
        if (cached) {
            if (cached->net_type > 4 && address != QLatin1String("ALLCALL") &&
                address != QLatin1String("ANYCALL"))
                rows.emplace_back(prefix + auto_channel, auto_channel);
            // Only the network's own channels: a label names its channel
            // before its first comma, and CH1 is no part of CH10.
            for (const std::string& channel_name : cached->channel_names)
                for (const QString& label : view.channel_labels)
                    if (label.section(QLatin1Char(','), 0, 0) == q(channel_name))
                        rows.emplace_back(prefix + s(label), s(label));
        }
        ask("On what channel?", std::move(rows));
        return;
    }

    if (verb == QLatin1String("call") && call_type.isEmpty() && cached && cached->net_type == 6) {
        // The rows start with AQC first; they are swapped unless field 14 is nonzero, so a name
        // without a contact gets ALE at the top.
        const bool aqc_first = contact.size() >= 15 && contact[14].toInt() != 0;
        std::vector<std::pair<std::string, std::string>> rows{
            {line + " calltype AQC", "AQC"}, {line + " calltype ALE", "ALE"}};
        if (!aqc_first) std::swap(rows[0], rows[1]);
        ask("What call type?", std::move(rows));
        return;
    }

    if (verb == QLatin1String("checkprop")) {
        // The grey picture stands in both for a name without a contact and for a contact with
        // fewer than twelve fields.
        const QString avatar = contact.size() > 11 ? contact[11].toString()
                                                   : QStringLiteral("qrc:/contacts_grey.svg");
        qDebug().noquote() << "avatar string is" << avatar;
        qDebug().noquote() << "EXECUTE checkprop" << name << network << address;
        emit guiLaunchCheckProp(name, avatar, network, address);
    } else if (verb == QLatin1String("call")) {
        qDebug().noquote() << "EXECUTE call" << name << network << address << channel;
        emit guiLaunchCall(name, network, address, channel, call_type);
    } else {
        qDebug().noquote() << "EXECUTE message" << name << network << address << channel;
        emit guiLaunchMessage(name, network, address, channel, call_type);
    }
    emit cliCmdDone();
}
