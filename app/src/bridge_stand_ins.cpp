// Slots whose behaviour comes with later parts of the bridge: each is in
// place so that the QML can call it, does nothing and answers 0 (or an
// empty value). They go one family at a time as their requests are built.

#include "app/backend_stub_qt.h"

// ---- operator log entry ----
int backend_stub_qt::saveForm001(QString, QString, QString, QString, QString, QString, QString, QString, QString, QString, QString, QString, QString) { return 0; }
