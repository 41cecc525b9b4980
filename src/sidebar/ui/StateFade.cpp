/*
 * Gives each key a value that eases between 0 and 1. setOn is the single place where a key changes
 * state: it takes the value drawn now, then either jumps to the end or starts an animation for
 * that key alone, and setOnly goes through it for the keys it changes. value reads the running
 * animation, or the resting state when there is none. settle drops keys that are off and at rest,
 * so an unknown key means off with value 0.
 */
#include "sidebar/ui/StateFade.h"

#include <QVariantAnimation>

namespace quenbrook {

StateFade::StateFade(int durationMs, std::function<bool()> canAnimate, QObject* parent)
    : QObject(parent), durationMs_(durationMs), canAnimate_(std::move(canAnimate)) {}

StateFade::~StateFade() {
    // The animations are created without a parent, so the entries own them.
    for (auto& [key, entry] : entries_) {
        delete entry.animation;
    }
}

void StateFade::setOnly(const std::optional<QString>& key) {
    // Keys are gathered first because setOn can erase an entry through settle, which would break
    // the loop over the map. If a is on and b is asked for, a is turned off, then b on.
    std::vector<QString> keys;
    for (const auto& [existing, entry] : entries_) {
        if (entry.on && existing != key) {
            keys.push_back(existing);
        }
    }
    for (const QString& existing : keys) {
        setOn(existing, false);
    }
    if (key) {
        setOn(*key, true);
    }
}

void StateFade::setOn(const QString& key, bool on) {
    auto found = entries_.find(key);
    if (found == entries_.end()) {
        if (!on) {
            return;
        }
        found = entries_.emplace(key, Entry{}).first;
    }
    Entry& entry = found->second;
    if (entry.on == on) {
        return;
    }
    // Read before the flag changes: without an animation, value goes by that flag, so a new key
    // would read 1 instead of 0 and have nothing to ease. A key reversed at 0.4 starts again from
    // 0.4 and takes the full duration.
    const qreal from = value(key);
    entry.on = on;
    if (entry.animation != nullptr) {
        entry.animation->disconnect(this);
        entry.animation->stop();
        // Deleted later, since this call may come from a listener of changed, which is emitted
        // from the animation's own valueChanged.
        entry.animation->deleteLater();
        entry.animation = nullptr;
    }
    entry.settled = from;
    if (!canAnimate_ || !canAnimate_()) {
        entry.settled = on ? 1.0 : 0.0;
        settle(key);
        Q_EMIT changed();
        return;
    }
    auto* animation = new QVariantAnimation();
    animation->setDuration(durationMs_);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(from);
    animation->setEndValue(on ? 1.0 : 0.0);
    entry.animation = animation;
    connect(animation, &QVariantAnimation::valueChanged, this, [this] { Q_EMIT changed(); });
    connect(animation, &QAbstractAnimation::finished, this, [this, key, animation] {
        auto it = entries_.find(key);
        if (it == entries_.end() || it->second.animation != animation) {
            return;
        }
        it->second.animation = nullptr;
        it->second.settled = it->second.on ? 1.0 : 0.0;
        animation->deleteLater();
        settle(key);
        Q_EMIT changed();
    });
    animation->start();
    Q_EMIT changed();
}

void StateFade::settle(const QString& key) {
    auto it = entries_.find(key);
    if (it != entries_.end() && !it->second.on && it->second.animation == nullptr) {
        entries_.erase(it);
    }
}

bool StateFade::isOn(const QString& key) const {
    const auto it = entries_.find(key);
    return it != entries_.end() && it->second.on;
}

qreal StateFade::value(const QString& key) const {
    const auto it = entries_.find(key);
    if (it == entries_.end()) {
        return 0.0;
    }
    if (it->second.animation != nullptr) {
        return it->second.animation->currentValue().toReal();
    }
    return it->second.on ? 1.0 : it->second.settled;
}

std::vector<QString> StateFade::visibleKeys() const {
    std::vector<QString> keys;
    for (const auto& [key, entry] : entries_) {
        if (value(key) > 0.0) {
            keys.push_back(key);
        }
    }
    return keys;
}

bool StateFade::isAnimating() const {
    for (const auto& [key, entry] : entries_) {
        if (entry.animation != nullptr) {
            return true;
        }
    }
    return false;
}

void StateFade::finish() {
    if (!isAnimating()) {
        return;
    }
    std::vector<QString> keys;
    for (auto& [key, entry] : entries_) {
        if (entry.animation != nullptr) {
            entry.animation->disconnect(this);
            entry.animation->stop();
            entry.animation->deleteLater();
            entry.animation = nullptr;
        }
        entry.settled = entry.on ? 1.0 : 0.0;
        keys.push_back(key);
    }
    // Erasing waits until the loop over the map has ended.
    for (const QString& key : keys) {
        settle(key);
    }
    Q_EMIT changed();
}

QVariantAnimation* StateFade::animation(const QString& key) const {
    const auto it = entries_.find(key);
    return it != entries_.end() ? it->second.animation : nullptr;
}

}  // namespace quenbrook
