#pragma once
// The user-interface types QML instantiates, each from its own header.
#include "ui/constellation_item.h"
#include "ui/qd_code_plug_loader.h"
#include "ui/signal_int_item.h"
#include "ui/sql_all_activity_model.h"
#include "ui/sql_band_model.h"
#include "ui/sql_contact_model.h"
#include "ui/sql_conversation_model.h"
#include "ui/sql_my_calls_model.h"
#include "ui/sql_new_stations_model.h"
