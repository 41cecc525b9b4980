#include "shell/ui/Appearance.h"

#include "kit/SettingKeys.h"
#include "platform/desktop/ColorSchemePortal.h"
#include "platform/foundation/UserDefaults.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include <memory>

namespace quenbrook {

namespace {

QPalette darkPalette() {
    QPalette p;
    const QColor window(0x2b, 0x2b, 0x2d);
    const QColor base(0x1e, 0x1e, 0x20);
    const QColor text(0xe8, 0xe8, 0xea);
    const QColor disabledText(0x80, 0x80, 0x84);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabledText);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, QColor(0x2f, 0x6f, 0xd6));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x6a, 0xa8, 0xff));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, disabledText);
    }
    return p;
}

// Fusion's own light colours, for "Always Light" on a desktop whose theme is dark.
QPalette lightPalette() {
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    return fusion ? fusion->standardPalette() : QApplication::style()->standardPalette();
}

bool isDarkPalette(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

}  // namespace

Appearance::Appearance(QObject* parent)
    : QObject(parent), portal_(std::make_unique<platform::ColorSchemePortal>()) {
    // The style the desktop's platform theme chose (or the person, through QT_STYLE_OVERRIDE) stays.
    // Only where Qt found nothing but its bare "Windows" style, which has no dark look, Fusion takes
    // over.
    if (QApplication::style() == nullptr ||
        QApplication::style()->name().compare(QLatin1String("windows"), Qt::CaseInsensitive) == 0) {
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
            QApplication::setStyle(fusion);
        }
    }
    connect(portal_.get(), &platform::ColorSchemePortal::schemeChanged, this,
            [this] { updateAppearanceBasedOnPreference(); });
}

Appearance::~Appearance() = default;

void Appearance::updateAppearanceBasedOnPreference() {
    const qint64 mode = platform::UserDefaults::standard().get(kUIModeKey);
    bool dark = false;
    if (mode == 1) {
        dark = false;
    } else if (mode == 2) {
        dark = true;
    } else {
        dark = portal_->scheme() == platform::ColorSchemePortal::Scheme::Dark;
    }
    applyPalette(dark);
}

void Appearance::applyPalette(bool dark) {
    dark_ = dark;
    // The platform theme's own colours where they are of the wanted kind (an empty palette gives the
    // application back the theme's); ours where the setting asks for the other kind.
    QApplication::setPalette(QPalette());
    if (isDarkPalette(QApplication::palette()) != dark) {
        QApplication::setPalette(dark ? darkPalette() : lightPalette());
    }
}

}  // namespace quenbrook
