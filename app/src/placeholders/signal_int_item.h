#pragma once
// Stand-in of the waterfall item: takes the four marks the program connects.

#include <QQuickItem>
#include <QString>

class SignalIntItem : public QQuickItem {
    Q_OBJECT
public slots:
    void txAbort() {}
    void scMessageReceived(QString) {}
    void aleMessageReceived(QString, bool) {}
    void callDetect() {}
};
