#pragma once

#include <QObject>

#include <memory>

namespace quenbrook {

namespace platform {
class ColorSchemePortal;
}

// Light or dark windows after the "UIMode" setting: 1 light, 2 dark, anything else the desktop's
// preference (light when the desktop states none). The platform theme's style and colours are kept
// where they are of the wanted kind; the setting wins over them where they are not. Fusion is used
// only where no platform theme offers a style.
class Appearance : public QObject {
    Q_OBJECT

  public:
    explicit Appearance(QObject* parent = nullptr);
    ~Appearance() override;

    // Reads "UIMode" and applies the matching palette.
    void updateAppearanceBasedOnPreference();
    bool isDark() const { return dark_; }

  private:
    void applyPalette(bool dark);
    std::unique_ptr<platform::ColorSchemePortal> portal_;
    bool dark_ = false;
};

}  // namespace quenbrook
