#pragma once
// Stand-in of the code-plug loader that QML reaches as "qdplug".

#include <QObject>

class QdCodePlugLoader : public QObject {
    Q_OBJECT
public:
    QdCodePlugLoader() : QObject(nullptr) {}
};
