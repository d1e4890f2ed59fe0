// Which heard addresses concern this station, which own address answers on
// a network, and the called and linked stations.
#include "lc_harness.h"

namespace lc_test {
namespace {

using Addresses = std::vector<std::string>;

// Fixture for the address rules: the tests set own addresses, nets and switches straight into the
// controller's state through A, call one rule, then read back what it returned and what it left in
// that state.
class AddressTest : public LcTest {
protected:
    void SetUp() override {
        LcTest::SetUp();
        build();
        // Emptied last, after the base set-up and the build, so the log checks see only what the
        // test itself caused.
        log.clear();
    }
    // The default type 6 shows up in the log text that a later test compares, so changing it
    // breaks that check.
    static ulmar::Network network(const std::string& name, int type = 6) {
        ulmar::Network n;
        n.name = name;
        n.net_type = type;
        return n;
    }
};

// A group address is the own address with one or more trailing digits set to zero: 3999 gives
// 3990, 3900 and 3000, and 123456 gives 123450, 120000 and 100000. The own address itself is not a
// group, and the length must agree, so 399 and 12345 match nothing. 0000, 9970, 9980 and 9990 are
// reserved whatever the own address is, but 99700 is not, having five digits.
TEST_F(AddressTest, SelectiveCallAddressRules) {
    A::my_addr_(lc()) = "3999";
    A::my_addr6_(lc()) = "123456";
    struct Case {
        std::string address;
        bool group4, reserved, group6;
    };
    const std::vector<Case> cases = {
        {"3000", true, false, false},  {"3900", true, false, false},
        {"3990", true, false, false},  {"399", false, false, false},
        {"3999", false, false, false}, {"0000", false, true, false},
        {"9970", false, true, false},  {"9980", false, true, false},
        {"9990", false, true, false},  {"99700", false, false, false},
        {"123450", false, false, true}, {"100000", false, false, true},
        {"120000", false, false, true}, {"12345", false, false, false},
        {"123456", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(A::is_own_group_address4(lc(), c.address), c.group4);
        EXPECT_EQ(A::is_reserved_selcall_address(lc(), c.address), c.reserved);
        EXPECT_EQ(A::is_own_group_address6(lc(), c.address), c.group6);
    }
}

// A question mark stands for exactly one character, so pattern and address must be equally long:
// AB? takes ABC, AB does not. An empty pattern matches nothing, not even an empty address.
TEST_F(AddressTest, WildcardMatches) {
    struct Case {
        std::string pattern, address;
        bool match;
    };
    for (const auto& c : std::vector<Case>{{"AB?", "ABC", true},
                                           {"AB", "ABC", false},
                                           {"", "", false},
                                           {"", "ABC", false},
                                           {"???", "XYZ", true},
                                           {"ABC", "ABC", true},
                                           {"A?D", "ABC", false}}) {
        EXPECT_EQ(A::address_matches(lc(), c.pattern, c.address), c.match)
            << c.pattern << " " << c.address;
    }
    // The wildcard counts at any position of the list. The reverse form @?@ is the allcall
    // address, which this rule must not take for it.
    EXPECT_TRUE(A::has_allcall_wildcard(lc(), Addresses{"X", "?@?"}));
    EXPECT_FALSE(A::has_allcall_wildcard(lc(), Addresses{"@?@"}));
}

// The same list is asked three times while one condition is added at a time, so each refusal has a
// single cause.
TEST_F(AddressTest, TheWildcardOfALinkNeedsTheLinkAndAnOwnAddress) {
    const auto net = network("OTHER");
    EXPECT_FALSE(A::is_addressed_to_own(lc(), Addresses{"?@?"}, net)) << "no own address";
    A::own_addresses_(lc()) = {{"ABC", "ALE", true}};
    EXPECT_FALSE(A::is_addressed_to_own(lc(), Addresses{"?@?"}, net)) << "not linked";
    A::ale_linked_(lc()) = true;
    EXPECT_TRUE(A::is_addressed_to_own(lc(), Addresses{"?@?"}, net));
}

TEST_F(AddressTest, TheFirstPrimaryOwnAddressAnswersOnANetwork) {
    // The fields are address, network and primary flag. AAA stands first but is not primary, and
    // CCC is primary on another network, so only a rule that checks both flag and network arrives
    // at BBB.
    A::own_addresses_(lc()) = {{"AAA", "ALE", false}, {"BBB", "ALE", true}, {"CCC", "X", true}};
    // The second field is the address that is called, the third the network it belongs to.
    A::ale_nets_(lc()) = {{"N", "NET1", "ALE", 0, 0, {"AAA", "BBB"}}};
    const auto ale = network("ALE");
    const struct {
        const char* name;
        std::function<bool()> rule;
    } rules[] = {
        {"anycall", [&] { return A::is_anycall_for_network(lc(), Addresses{"@@?"}, ale); }},
        {"allcall", [&] { return A::is_allcall_for_network(lc(), Addresses{"@?@"}, ale); }},
        {"netcall", [&] { return A::is_netcall_for_network(lc(), Addresses{"NET1"}, ale); }},
    };
    for (const auto& r : rules) {
        SCOPED_TRACE(r.name);
        // The rules write their result into the controller, so both values are cleared first;
        // otherwise the result of the rule before would satisfy the checks.
        A::transaction_address_(lc()).clear();
        A::current_network_(lc()).name.clear();
        EXPECT_TRUE(r.rule());
        EXPECT_EQ(A::transaction_address_(lc()), "BBB");
        EXPECT_EQ(A::current_network_(lc()).name, "ALE");
    }
    std::string own;
    EXPECT_EQ(A::get_transaction_address(lc(), ale, own), 0);
    EXPECT_EQ(own, "BBB");

    // Any own address of the network matches, primary or not.
    EXPECT_TRUE(A::is_addressed_to_own(lc(), Addresses{"AA?"}, ale));
    // The match replaces the BBB left by the group calls, although AAA is not primary.
    EXPECT_EQ(A::transaction_address_(lc()), "AAA");
    EXPECT_TRUE(log.has("found matching selfaddr AAA in network ALE"));
    EXPECT_TRUE(log.has("Network match to ALE(network.name=ALE, network.type=6)"));
    EXPECT_FALSE(A::is_addressed_to_own(lc(), Addresses{"CCC"}, ale));
    EXPECT_TRUE(A::is_addressed_to_own_prefix(lc(), Addresses{"AAA", "X"}, ale));
    // CC does begin CCC, but CCC belongs to network X and does not count on ALE.
    EXPECT_FALSE(A::is_addressed_to_own_prefix(lc(), Addresses{"CC"}, ale));
}

TEST_F(AddressTest, GroupCallsNeedTheirSwitchAndAPrimary) {
    A::own_addresses_(lc()) = {{"AAA", "ALE", true}, {"ZZZ", "NOPRI", false}};
    const auto ale = network("ALE");
    A::anycall_enable_(lc()) = false;
    EXPECT_FALSE(A::is_anycall_for_network(lc(), Addresses{"@@?"}, ale));
    A::allcall_enable_(lc()) = false;
    EXPECT_FALSE(A::is_allcall_for_network(lc(), Addresses{"@?@"}, ale));
    // Switched on again so that the next two refusals come from the empty list and from the
    // network without a primary address, not from the switch.
    A::anycall_enable_(lc()) = true;
    EXPECT_FALSE(A::is_anycall_for_network(lc(), Addresses{}, ale));
    EXPECT_FALSE(A::is_anycall_for_network(lc(), Addresses{"@@?"}, network("NOPRI")));
    A::netcall_enable_(lc()) = false;
    A::ale_nets_(lc()) = {{"N", "NET1", "ALE", 0, 0, {}}};
    // With the switch off even a listed net is not recognised as a net address.
    EXPECT_FALSE(A::is_ale_net_address(lc(), "NET1"));
    A::netcall_enable_(lc()) = true;
    EXPECT_TRUE(A::is_ale_net_address(lc(), "NET1"));
    EXPECT_FALSE(A::is_ale_net_address(lc(), "NET2"));
}

TEST_F(AddressTest, ANetNamedOnTwoNetworksIsCalledOnEither) {
    A::own_addresses_(lc()) = {{"AAA", "ONE", true}, {"BBB", "TWO", true}, {"CCC", "THREE", false}};
    A::ale_nets_(lc()) = {{"N1", "NET", "ONE", 0, 0, {}},
                          {"N2", "NET", "TWO", 0, 0, {}},
                          {"N3", "NET", "THREE", 0, 0, {}}};
    EXPECT_TRUE(A::is_netcall_for_network(lc(), Addresses{"NET"}, network("ONE")));
    EXPECT_EQ(A::transaction_address_(lc()), "AAA");
    // The net may stand behind a foreign address in the list, and the own address follows the
    // network asked about, not the first net of that name.
    EXPECT_TRUE(A::is_netcall_for_network(lc(), Addresses{"X", "NET"}, network("TWO")));
    EXPECT_EQ(A::transaction_address_(lc()), "BBB");
    // THREE has the net but no primary address; FOUR has neither.
    EXPECT_FALSE(A::is_netcall_for_network(lc(), Addresses{"NET"}, network("THREE")));
    EXPECT_FALSE(A::is_netcall_for_network(lc(), Addresses{"NET"}, network("FOUR")));
}

// Failure returns -1 and leaves the caller's string as it was. The operator's message comes before
// the hang-up event, and the log holds the same text, line end included.
TEST_F(AddressTest, ANetworkWithoutAPrimaryHasNoTransactionAddress) {
    A::own_addresses_(lc()) = {{"AAA", "N", false}};
    std::string own = "unchanged";
    EXPECT_EQ(A::get_transaction_address(lc(), network("N"), own), -1);
    EXPECT_EQ(own, "unchanged");
    const std::string text =
        "WARNING: A PRIMARY self address has not yet been assigned to network N!\n";
    const auto ev = events();
    // Asserted rather than expected, because the next line reads the first event.
    ASSERT_EQ(kinds(ev), (std::vector<int>{LCEVT_USER_EVENT_MESSAGE, LCEVT_CALL_HUNGUP}));
    EXPECT_EQ(ev[0].message(), text);
    const LogEntry* e = log.find("WARNING: A PRIMARY");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->level, "WARNING");
    EXPECT_EQ(e->text, text);
}

TEST_F(AddressTest, StationListsKeepOrderAndNoDuplicates) {
    A::add_called_station(lc(), std::string("A"));
    A::add_called_station(lc(), std::string("B"));
    A::add_called_station(lc(), std::string("A"));
    EXPECT_EQ(A::called_stations(lc()), (Addresses{"A", "B"}));
    EXPECT_EQ(A::first_called_station(lc()), "A");
    A::add_linked_station(lc(), std::string("B"));
    // Linking B takes it off the called list.
    EXPECT_EQ(A::called_stations(lc()), Addresses{"A"});
    EXPECT_TRUE(A::is_linked_station(lc(), "B"));
    EXPECT_FALSE(A::is_linked_station(lc(), "A"));
    // Already linked: the called list stays as it is.
    A::add_called_station(lc(), std::string("B"));
    // B is called again while linked, and linking it a second time changes neither list: it stays
    // on both, unlike the first time, when linking removed it from the called list.
    A::add_linked_station(lc(), std::string("B"));
    EXPECT_EQ(A::called_stations(lc()), (Addresses{"A", "B"}));
    EXPECT_EQ(A::linked_stations_(lc()), Addresses{"B"});
    A::clear_called_stations(lc());
    A::clear_linked_stations(lc());
    // An empty list gives an empty string as its first station.
    EXPECT_EQ(A::first_called_station(lc()), "");
    EXPECT_EQ(A::first_linked_station(lc()), "");
}

}  // namespace
}  // namespace lc_test
