/*
 * An event filter follows the item from window to window and turns a key press equal to the stored
 * sequence into activated, consuming it.
 */
#include "window_shortcut.h"

#include <QKeyEvent>

WindowShortcut::WindowShortcut(QQuickItem* parent) : QQuickItem(parent) {}

WindowShortcut::~WindowShortcut() { watch(nullptr); }

void WindowShortcut::setSequence(const QString& sequence) {
    const QKeySequence parsed(sequence, QKeySequence::PortableText);
    if (parsed == sequence_) return;
    sequence_ = parsed;
    emit sequenceChanged();
}

void WindowShortcut::itemChange(ItemChange change, const ItemChangeData& value) {
    // The window is null when the item leaves its scene, so the filter then comes off.
    if (change == ItemSceneChange) watch(value.window);
    QQuickItem::itemChange(change, value);
}

void WindowShortcut::watch(QQuickWindow* window) {
    if (watched_ == window) return;
    if (watched_) watched_->removeEventFilter(this);
    watched_ = window;
    if (watched_) watched_->installEventFilter(this);
}

bool WindowShortcut::eventFilter(QObject* watched, QEvent* event) {
    // The window hands a key press to its focus item only after its own
    // event filters have seen it.
    if (watched != watched_ || event->type() != QEvent::KeyPress || !isEnabled() ||
        sequence_.isEmpty())
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Without the keypad flag, keypad keys match too; Ctrl+K gives 0x04000000 | 0x4B = 0x0400004B.
    const int pressed = static_cast<int>(key->modifiers() & ~Qt::KeypadModifier) | key->key();
    // A sequence of several chords, such as "Ctrl+K, Ctrl+C", never matches.
    if (sequence_.count() != 1 || sequence_[0] != pressed) return false;
    emit activated();
    return true;
}
