#pragma once
// A key combination of a whole window, whatever holds the keyboard focus in
// it. A focused text field takes its editing keys (Ctrl+A selects all,
// Ctrl+K deletes to the end of the line) before any key handler of the page
// or any QML Shortcut sees them, so the window's own Ctrl+A and Ctrl+K did
// nothing while the operator was in a field. This item watches the key
// presses of the window it is placed in, ahead of the focus item, and takes
// its combination for `activated`; every other key goes on as before.
//
// QML: WindowShortcut { sequence: "Ctrl+K"; onActivated: ... } inside the
// window; `enabled` as for any item. Runs on the GUI thread.

#include <QKeySequence>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

class WindowShortcut : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QString sequence READ sequence WRITE setSequence NOTIFY sequenceChanged)

public:
    explicit WindowShortcut(QQuickItem* parent = nullptr);
    ~WindowShortcut() override;

    QString sequence() const { return sequence_.toString(); }
    void setSequence(const QString& sequence);

signals:
    void sequenceChanged();
    void activated();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QQuickWindow* window);

    QKeySequence sequence_;
    QPointer<QQuickWindow> watched_;
};
