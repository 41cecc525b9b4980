#pragma once

#include <QIcon>
#include <QPalette>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QLabel;

namespace quenbrook {

// The panel icon's animation frame `n` (1 to 6) as a template image; the question symbol when the
// program has no frame of that number.
QIcon menuBarIconFrameImage(int n);
// The link symbol of the welcome and what's-new pages (a template image).
const QIcon& showLinksIcon();
// A symbol of the renderer's table by its name (a template image).
QIcon onboardingSymbol(const QString& name);
// A label holding `icon` drawn at `size` points, tinted when it is a template image in the palette's
// `role` colour at `alpha`, drawn again in the new colour when the palette changes.
QLabel* iconLabel(const QIcon& icon, int size, QPalette::ColorRole role, qreal alpha, QWidget* parent);

// Puts the button's icon after its title, at the small image size, in the palette's `role` colour.
void applyTrailingIconLabelStyle(QAbstractButton* button, const QIcon& icon, QPalette::ColorRole role);

// One dot per page, the current one darker; read as "Step n of m".
class PageDots : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kDotSize = 7;
    static constexpr int kSpacing = 6;

    explicit PageDots(QWidget* parent = nullptr);
    int count() const { return count_; }
    int current() const { return current_; }
    void setPages(int count, int current);
    static QString accessibleText(int count, int current);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int count_ = 0;
    int current_ = 0;
};

// One feature: its icon in the accent colour, a bold title and a wrapping detail line.
class WelcomeFeatureRow : public QWidget {
    Q_OBJECT
  public:
    WelcomeFeatureRow(const QIcon& icon, const QString& title, const QString& detail,
                      QWidget* parent = nullptr);
};

// The two-line legend of the panel icon: how to open the program and what the peeking rabbit means.
class MenuBarLegend : public QWidget {
    Q_OBJECT
  public:
    explicit MenuBarLegend(QWidget* parent = nullptr);
    // Re-reads the hot key (the legend shows the shortcut stored now).
    void refresh();
    QString openHintText() const;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QLabel* openHint_;
};

}  // namespace quenbrook
