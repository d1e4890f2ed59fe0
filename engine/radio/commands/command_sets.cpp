#include "commands/command_sets.h"

#include "commands/fixed_ext.h"
#include "commands/icom_f8101.h"
#include "commands/icom_generic.h"
#include "commands/icom_ic7300.h"
#include "commands/kenwood_generic.h"
#include "commands/kenwood_models.h"
#include "commands/lab599_tx500.h"
#include "commands/none.h"
#include "commands/yaesu_binary.h"
#include "commands/yaesu_generic.h"
#include "commands/yaesu_text_models.h"

namespace radio {

std::vector<std::unique_ptr<RadioCommand>> make_command_sets() {
    std::vector<std::unique_ptr<RadioCommand>> sets;
    // The two sets that stand for "no controllable radio": the driver opens
    // no port while either is selected.
    sets.push_back(std::make_unique<None>());
    sets.push_back(std::make_unique<FixedExt>());
    // The transceiver models follow here, in the order the user interface
    // lists them: the Icom CI-V sets (F8101, IC706MKII, IC7000, IC7100,
    // IC7200, IC7300, IC7610, IC7600, IC705, Generic), the Kenwood-style
    // sets (Generic, TS-590, TK-90, Flex 6000), the Yaesu sets (Generic,
    // FT891, FT991A, FT897, FT857, FTdx10, FT710, FT-100D, FTdx3000d), the
    // Lab599 TX-500 and the Yaesu FT2000.
    sets.push_back(std::make_unique<F8101>());
    sets.push_back(std::make_unique<Ic706mkii>());
    sets.push_back(std::make_unique<Ic7000>());
    sets.push_back(std::make_unique<Ic7100>());
    sets.push_back(std::make_unique<Ic7200>());
    sets.push_back(std::make_unique<Ic7300>());
    sets.push_back(std::make_unique<Ic7610>());
    sets.push_back(std::make_unique<Ic7600>());
    sets.push_back(std::make_unique<Ic705>());
    sets.push_back(std::make_unique<IcomGeneric>());
    sets.push_back(std::make_unique<KenwoodGeneric>());
    sets.push_back(std::make_unique<Ts590>());
    sets.push_back(std::make_unique<Tk_90>());
    sets.push_back(std::make_unique<Flex6000>());
    sets.push_back(std::make_unique<YaesuGeneric>());
    sets.push_back(std::make_unique<Ft891>());
    sets.push_back(std::make_unique<Ft991a>());
    sets.push_back(std::make_unique<Ft897>());
    sets.push_back(std::make_unique<Ft857>());
    sets.push_back(std::make_unique<Ftdx10>());
    sets.push_back(std::make_unique<Ft710>());
    sets.push_back(std::make_unique<Ft100d>());
    sets.push_back(std::make_unique<Ftdx3000d>());
    sets.push_back(std::make_unique<Tx500>());
    sets.push_back(std::make_unique<Ft2000>());
    return sets;
}

}  // namespace radio
