#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QVariantAnimation;

namespace quenbrook {

// Values between 0 and 1, one per key, that ease in and out when the key's state turns on or off (the
// insertion mark of a row, a row's drop highlight). A change in flight starts from the value drawn at
// that moment; each key runs its own animation only while it changes, and changes jump while the
// owner cannot animate (hidden). Main thread only.
class StateFade : public QObject {
    Q_OBJECT

  public:
    StateFade(int durationMs, std::function<bool()> canAnimate, QObject* parent = nullptr);
    ~StateFade() override;

    // Turns this key on and every other one off (none: all off).
    void setOnly(const std::optional<QString>& key);
    void setOn(const QString& key, bool on);
    bool isOn(const QString& key) const;
    // The eased value to draw now: 0 off, 1 on.
    qreal value(const QString& key) const;
    // Keys drawn now (a value above 0), in key order.
    std::vector<QString> visibleKeys() const;
    bool isAnimating() const;
    // Every value jumps to its end; no animation stays.
    void finish();
    // The running animation of a key, or null (tests drive it by its current time).
    QVariantAnimation* animation(const QString& key) const;

  Q_SIGNALS:
    void changed();

  private:
    struct Entry {
        bool on = false;
        qreal settled = 0.0;
        QVariantAnimation* animation = nullptr;
    };
    void settle(const QString& key);

    int durationMs_;
    std::function<bool()> canAnimate_;
    std::map<QString, Entry> entries_;
};

}  // namespace quenbrook
