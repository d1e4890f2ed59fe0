// The user-interface types that QML instantiates, registered in the
// program's order.

#include <QtQml>

#include "app/shell.h"
#include "ui_types.h"
#include "window_shortcut.h"

namespace shell {

namespace {

// Registers T as version 1.0 of its module and then reports "register", the module and the name,
// so a report means the registration is done.
template <class T>
void register_type(const char* uri, const char* name,
                   const std::function<void(const std::string&)>& step) {
    qmlRegisterType<T>(uri, 1, 0, name);
    // An empty function is allowed; calling it unchecked would throw.
    if (step) step(std::string("register ") + uri + " " + name);
}

}  // namespace

// Must run before any QML that imports these modules is loaded. The name given here is the one QML
// uses and may differ from the class: SignalIntItem is known there as SignalInt.
void register_qml_types(const std::function<void(const std::string&)>& step) {
    register_type<SignalIntItem>("com.tevok.signalint", "SignalInt", step);
    register_type<ConstellationItem>("com.tevok.constellation", "Constellation", step);
    register_type<SqlContactModel>("com.tevok.chat", "SqlContactModel", step);
    register_type<SqlBandModel>("com.tevok.chat", "SqlBandModel", step);
    register_type<SqlAllActivityModel>("com.tevok.chat", "SqlAllActivityModel", step);
    register_type<SqlNewStationsModel>("com.tevok.chat", "SqlNewStationsModel", step);
    register_type<SqlMyCallsModel>("com.tevok.chat", "SqlMyCallsModel", step);
    register_type<SqlConversationModel>("com.tevok.chat", "SqlConversationModel", step);
    register_type<WindowShortcut>("com.tevok.keys", "WindowShortcut", step);
}

}  // namespace shell
