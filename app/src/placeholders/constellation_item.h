#pragma once
// Stand-in of the constellation display item.

#include <QQuickItem>

class ConstellationItem : public QQuickItem {
    Q_OBJECT
};
