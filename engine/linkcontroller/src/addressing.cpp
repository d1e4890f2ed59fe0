// linkcontroller: the addressing rules. Which heard addresses concern this
// station, which own address answers on a network, and the called and
// linked stations of the current call.
#include <algorithm>

#include "bus/log.h"
#include "linkcontroller/linkcontroller.h"
#include "linkcontrollerrxmsg.pb.h"

namespace {

// Decides whether the addresses heard in a call concern this station, and keeps the called and
// linked stations of the current call. The caller passes the destination list with one network;
// the tests compare that list with the own addresses, the group patterns or the configured nets.
// When an own-address, ANYCALL, ALLCALL or NETCALL test accepts through a network match, it also
// records the answering own address with set_transaction_network, so these tests change state and
// are not plain queries. Group and net calls are answered with the primary own address of the
// network, and fail where it has none.
bool contains(const std::vector<std::string>& list, const std::string& address) {
    return std::find(list.begin(), list.end(), address) != list.end();
}

// `prefix` cut to `limit` characters, then `zeros`.
std::string group_form(const std::string& own, size_t prefix, const char* zeros) {
    // The cut is clamped to the address length, so a short own address gives a short group form:
    // "12" with prefix 3 and "0" becomes "120".
    return own.substr(0, std::min(prefix, own.size())) + zeros;
}

}  // namespace

bool linkcontroller::is_called_station(const std::string& address) const {
    return contains(called_stations_, address);
}

bool linkcontroller::is_linked_station(const std::string& address) const {
    return contains(linked_stations_, address);
}

// Keeps the order of arrival and adds no duplicates, so first_called_station stays the earliest
// one still listed.
void linkcontroller::add_called_station(const std::string& address) {
    if (!is_called_station(address)) called_stations_.push_back(address);
}

// Moves a station from called to linked. One that is already linked returns early and leaves the
// called list as it is; one that was never called is still added as linked.
void linkcontroller::add_linked_station(const std::string& address) {
    if (is_linked_station(address)) return;
    linked_stations_.push_back(address);
    const auto called = std::find(called_stations_.begin(), called_stations_.end(), address);
    if (called != called_stations_.end()) called_stations_.erase(called);
}

// An empty string means that no station is listed.
std::string linkcontroller::first_called_station() const {
    return called_stations_.empty() ? std::string() : called_stations_.front();
}

std::string linkcontroller::first_linked_station() const {
    return linked_stations_.empty() ? std::string() : linked_stations_.front();
}

std::vector<std::string> linkcontroller::called_stations() const { return called_stations_; }

void linkcontroller::clear_called_stations() { called_stations_.clear(); }

void linkcontroller::clear_linked_stations() { linked_stations_.clear(); }

// Wildcards count in the pattern alone, and both lengths must agree: "AB?" matches "ABC" but
// neither "AB" nor "ABCD". An empty pattern matches nothing.
bool linkcontroller::address_matches(const std::string& pattern, const std::string& address) {
    if (pattern.empty() || pattern.size() != address.size()) return false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '?' && pattern[i] != address[i]) return false;
    }
    return true;
}

// Looks for the literal text "?@?". Its question marks are not treated as wildcards here, unlike
// in address_matches.
bool linkcontroller::has_allcall_wildcard(const std::vector<std::string>& to) {
    return contains(to, "?@?");
}

// With net calls switched off no address counts as a net, even a configured one.
bool linkcontroller::is_ale_net_address(const std::string& address) const {
    if (!netcall_enable_) return false;
    return std::any_of(ale_nets_.begin(), ale_nets_.end(),
                       [&](const ulmar::AleNet& net) { return net.address == address; });
}

bool linkcontroller::is_reserved_selcall_address(const std::string& address) const {
    // An address shorter than the own one is refused first, so these four-digit values do not
    // count for a station whose own address is longer than four characters.
    if (address.size() < my_addr_.size()) return false;
    return address == "9970" || address == "9980" || address == "9990" || address == "0000";
}

// The group forms keep one, two or three leading characters and fill up with zeros: own address
// "1234" answers to "1000", "1200" and "1230".
bool linkcontroller::is_own_group_address4(const std::string& address) const {
    if (address.size() < my_addr_.size()) return false;
    return address == group_form(my_addr_, 1, "000") || address == group_form(my_addr_, 2, "00") ||
           address == group_form(my_addr_, 3, "0");
}

bool linkcontroller::is_own_group_address6(const std::string& address) const {
    if (address.size() < my_addr6_.size()) return false;
    static constexpr const char* kZeros[] = {"00000", "0000", "000", "00", "0"};
    // Prefix and zeros add up to six characters in each round: for "123456" the forms run from
    // "100000" through "123000" to "123450".
    for (size_t prefix = 1; prefix <= 5; ++prefix) {
        if (address == group_form(my_addr6_, prefix, kZeros[prefix - 1])) return true;
    }
    return false;
}

// Works in two passes: first it collects the own addresses that some destination matches in
// whatever network, then it accepts the first of them that belongs to the given network. The
// destination is the pattern, so a caller may send wildcards. A match in another network alone
// gives false.
bool linkcontroller::is_addressed_to_own(const std::vector<std::string>& to,
                                         const ulmar::Network& network) {
    std::vector<const ulmar::AleAddress*> matches;
    for (const ulmar::AleAddress& own : own_addresses_) {
        for (const std::string& destination : to) {
            // Inside a link "?@?" addresses every station of it.
            if (destination == "?@?" && ale_linked_) return true;
            if (address_matches(destination, own.address)) {
                matches.push_back(&own);
                ULOG_DEBUG("found matching selfaddr " << own.address << " in network "
                                                      << own.network);
                // One matching destination is enough for this own address; going on could list it
                // twice.
                break;
            }
        }
    }
    if (matches.empty()) return false;
    ULOG_DEBUG("Found a self address match in one or more networks...");
    for (const ulmar::AleAddress* own : matches) {
        ULOG_DEBUG("checking " << network.name << " against " << own->network);
        if (own->network == network.name) {
            ULOG_DEBUG("Network match to " << own->network << "(network.name=" << network.name
                                           << ", network.type=" << network.net_type << ")");
            // The own address that was called becomes the answering address, whether or not it is
            // the primary one.
            set_transaction_network(network, own->address);
            return true;
        }
    }
    return false;
}

// Compares the first three characters of each own address, so "ABCDEF" is found when the list
// holds "ABC". Unlike is_addressed_to_own it leaves the transaction network untouched.
bool linkcontroller::is_addressed_to_own_prefix(const std::vector<std::string>& to,
                                                const ulmar::Network& network) const {
    for (const ulmar::AleAddress& own : own_addresses_) {
        const std::string prefix = own.address.substr(0, 3);
        if (contains(to, prefix) && own.network == network.name) return true;
    }
    return false;
}

namespace {

// The first own address of `network` that answers there.
const ulmar::AleAddress* primary_of(const std::deque<ulmar::AleAddress>& own,
                                    const std::string& network) {
    // The first primary address in list order wins if a network has several.
    for (const ulmar::AleAddress& a : own) {
        if (a.network == network && a.primary) return &a;
    }
    return nullptr;
}

}  // namespace

// Shared by ANYCALL and ALLCALL, which differ in the group address and the enable flag. The group
// address must appear literally in the list. The transaction network is set as the last step, so a
// refused call leaves it unchanged.
bool linkcontroller::is_group_call_for_network(const std::vector<std::string>& to,
                                               const ulmar::Network& network,
                                               const char* group_address, bool enabled) {
    if (to.empty() || !enabled || !contains(to, group_address)) return false;
    const ulmar::AleAddress* own = primary_of(own_addresses_, network.name);
    if (own == nullptr) return false;
    set_transaction_network(network, own->address);
    return true;
}

bool linkcontroller::is_anycall_for_network(const std::vector<std::string>& to,
                                            const ulmar::Network& network) {
    return is_group_call_for_network(to, network, "@@?", anycall_enable_);
}

bool linkcontroller::is_allcall_for_network(const std::vector<std::string>& to,
                                            const ulmar::Network& network) {
    return is_group_call_for_network(to, network, "@?@", allcall_enable_);
}

bool linkcontroller::is_netcall_for_network(const std::vector<std::string>& to,
                                            const ulmar::Network& network) {
    if (!netcall_enable_) return false;
    std::vector<std::string> networks_of_net;
    {
        // The lock covers just the walk over the nets; the network names are copied out, so it is
        // released before the transaction network is set.
        std::lock_guard<std::mutex> guard(nets_mutex_);
        for (const std::string& destination : to) {
            for (const ulmar::AleNet& net : ale_nets_) {
                if (net.address == destination) networks_of_net.push_back(net.network);
            }
            // The first destination that names a known net decides, and later ones are not looked
            // at. One net address may exist in several networks, so all of its networks are
            // gathered before the check below.
            if (!networks_of_net.empty()) break;
        }
    }
    if (!contains(networks_of_net, network.name)) return false;
    const ulmar::AleAddress* own = primary_of(own_addresses_, network.name);
    if (own == nullptr) return false;
    set_transaction_network(network, own->address);
    return true;
}

// Returns 0 with the primary own address in `out`. Without one it returns -1, leaves `out`
// unchanged, warns the user and reports the call as hung up, so the caller must not go on with the
// call.
int linkcontroller::get_transaction_address(const ulmar::Network& network, std::string& out) {
    if (const ulmar::AleAddress* own = primary_of(own_addresses_, network.name)) {
        out = own->address;
        return 0;
    }
    const std::string warning =
        "WARNING: A PRIMARY self address has not yet been assigned to network " + network.name +
        "!\n";
    deliver_lcevt_user_event_message(warning);
    deliver_lcevt_call_hungup();
    ULOG_WARNING(warning);
    return -1;
}
