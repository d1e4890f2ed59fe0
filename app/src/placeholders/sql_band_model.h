#pragma once
// Stand-in of the band list.

#include "placeholders/empty_list_model.h"

class SqlBandModel : public empty_list_model {
    Q_OBJECT
public:
    using empty_list_model::empty_list_model;
};
