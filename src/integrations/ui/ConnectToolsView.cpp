/*
 * Shows which browsers and outside applications are connected and offers a set-up button for the
 * rest. The rows come from content_, which is given the model and the extension manager; the view
 * turns them into cards. Signals, showing the view and activating the program all end in
 * scheduleRebuild, which queues one rebuild for however many requests arrive before it runs. A
 * rebuild throws away the whole layout and makes it again from content_, so pointers to row
 * widgets must not be kept across it.
 */
#include "integrations/ui/ConnectToolsView.h"

#include "integrations/BrowserExtensionSuggestionManager.h"
#include "integrations/ConnectToolsModel.h"
#include "kit/ImageOperations.h"
#include "model/QBFilterIconRenderer.h"
#include "platform/foundation/StringTable.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenbrook {

namespace {

constexpr int kIconSize = 28;
// Lines the divider up with the row's text: a left margin of 10, the 28 point icon and a spacing
// of 10 make 48. Change those in IntegrationRowView and this has to follow.
constexpr int kDividerInset = 48;

// The colour is baked into the pixmap here, so a label keeps it until a rebuild makes a new one.
// The pixel ratio is taken from the parent, with 1.0 when there is none.
QLabel* symbolLabel(const QString& symbol, int size, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    const qreal dpr = parent ? parent->devicePixelRatioF() : 1.0;
    const QIcon icon = QBFilterIconRenderer::symbolImageWithName(symbol, QString());
    label->setPixmap(tintedIconPixmap(icon, QSize(size, size), dpr, color));
    label->setFixedSize(size, size);
    return label;
}

QColor secondaryColor(const QWidget* widget) {
    QColor color = widget->palette().color(QPalette::WindowText);
    color.setAlphaF(0.55);
    return color;
}

QFont smallerFont(const QWidget* widget, qreal factor) {
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

// The rounded card behind a section's rows, with its border drawn inside.
class RowCard : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // A pen one unit wide is centred on its path, so the path is moved in by half a unit. For
        // a card 100 wide it runs from 0.5 to 99.5 and the stroke fills 0 to 100, with no edge
        // clipped.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(path, palette().color(QPalette::Base));
        QColor separator = palette().color(QPalette::WindowText);
        separator.setAlphaF(0.15);
        painter.setPen(QPen(separator, 1));
        painter.drawPath(path);
    }
};

class Divider : public QWidget {
  public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QColor separator = palette().color(QPalette::WindowText);
        separator.setAlphaF(0.15);
        painter.fillRect(QRect(kDividerInset, 0, width() - kDividerInset, 1), separator);
    }
};

}  // namespace

IntegrationRowView::IntegrationRowView(IntegrationRow row, QWidget* parent)
    : QWidget(parent), row_(std::move(row)) {
    setObjectName(QStringLiteral("IntegrationRow"));
    setAccessibleName(row_.title);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(10);

    if (!row_.icon.isNull()) {
        auto* icon = new QLabel(this);
        icon->setPixmap(row_.icon.pixmap(QSize(kIconSize, kIconSize), devicePixelRatioF()));
        icon->setFixedSize(kIconSize, kIconSize);
        // QIcon returns no pixmap larger than asked for but may return a smaller one; scaling
        // stretches that to the full 28 points.
        icon->setScaledContents(true);
        layout->addWidget(icon);
    } else {
        layout->addWidget(symbolLabel(QStringLiteral("app"), kIconSize, secondaryColor(this), this));
    }

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* title = new QLabel(row_.title, this);
    title->setObjectName(QStringLiteral("title"));
    auto* subtitle = new QLabel(row_.subtitle, this);
    subtitle->setObjectName(QStringLiteral("subtitle"));
    subtitle->setFont(smallerFont(this, 0.85));
    QPalette secondary = subtitle->palette();
    secondary.setColor(QPalette::WindowText, secondaryColor(this));
    subtitle->setPalette(secondary);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    layout->addLayout(texts);
    layout->addStretch(1);
    // Keeps a gap of 8 before the state or button even when the stretch has shrunk to nothing.
    layout->addSpacing(8);

    if (row_.isConnected) {
        const QColor green(0x2e, 0xa0, 0x43);
        auto* connected = new QWidget(this);
        connected->setObjectName(QStringLiteral("connected"));
        auto* connectedLayout = new QHBoxLayout(connected);
        connectedLayout->setContentsMargins(0, 0, 0, 0);
        connectedLayout->setSpacing(4);
        connectedLayout->addWidget(
            symbolLabel(QStringLiteral("checkmark.circle.fill"), 14, green, connected));
        auto* text =
            new QLabel(platform::StringTable::text(QString(ConnectToolsContent::kConnected)), connected);
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, green);
        text->setPalette(palette);
        text->setFont(smallerFont(this, 0.95));
        connectedLayout->addWidget(text);
        layout->addWidget(connected);
    } else {
        auto* button = new QPushButton(row_.actionTitle, this);
        button->setObjectName(QStringLiteral("action"));
        button->setFont(smallerFont(this, 0.9));
        connect(button, &QPushButton::clicked, this, [this] {
            // A row may carry no action, in which case the button is still there and a click does
            // nothing.
            if (row_.action) {
                row_.action();
            }
        });
        layout->addWidget(button);
    }
}

ConnectToolsView::ConnectToolsView(QString analyticsContext, QWidget* parent,
                                   std::shared_ptr<AutomationPermission> permission,
                                   BrowserExtensionSuggestionManager* extensions, ZMDataModel* dataModel)
    : QWidget(parent),
      model_(new ConnectToolsModel(std::move(permission), this)),
      extensions_(extensions ? extensions : &BrowserExtensionSuggestionManager::shared()),
      layout_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("ConnectToolsView"));
    // Made in the body because content_ is declared before extensions_: in the initialiser list it
    // would be built first and read extensions_ too early.
    content_ = std::make_unique<ConnectToolsContent>(std::move(analyticsContext), model_, extensions_.data(),
                                                     dataModel);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(6);
    connect(model_, &ConnectToolsModel::hasDEVONthinkItemsChanged, this, &ConnectToolsView::scheduleRebuild);
    connect(model_, &ConnectToolsModel::hookmarkAccessChanged, this, &ConnectToolsView::scheduleRebuild);
    if (extensions_) {
        // Re-read after the manager has stored the change: "will change" comes before the write.
        connect(extensions_.data(), &BrowserExtensionSuggestionManager::connectedBrowsersWillChange, this,
                &ConnectToolsView::scheduleRebuild, Qt::QueuedConnection);
        connect(extensions_.data(), &BrowserExtensionSuggestionManager::suggestedBrowserChanged, this,
                &ConnectToolsView::scheduleRebuild, Qt::QueuedConnection);
    }
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) {
                applicationDidBecomeActive();
            }
        });
    }
    // Built directly, not queued, so the rows exist as soon as the constructor returns.
    rebuild();
}

ConnectToolsView::~ConnectToolsView() = default;

void ConnectToolsView::refresh() {
    // The rebuild is asked for without waiting for a change signal; if signals arrive as well,
    // they fold into the same pending rebuild.
    content_->refresh();
    scheduleRebuild();
}

void ConnectToolsView::applicationDidBecomeActive() {
    // A hidden view skips the work, since showEvent refreshes it when it comes up.
    if (isVisible()) {
        refresh();
    }
}

void ConnectToolsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void ConnectToolsView::scheduleRebuild() {
    if (rebuildPending_) {
        return;
    }
    rebuildPending_ = true;
    // Queued with the view as context, so the call is dropped if the view is destroyed first.
    // Three requests in one pass of the event loop find the flag set after the first and give a
    // single rebuild.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before rebuilding, so a request made during the rebuild queues another one
            // and is not lost.
            rebuildPending_ = false;
            rebuild();
        },
        Qt::QueuedConnection);
}

QWidget* ConnectToolsView::card(const QList<IntegrationRow>& rows) {
    auto* card = new RowCard(this);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    bool first = true;
    for (const IntegrationRow& row : rows) {
        // Dividers go between rows only: three rows give two dividers.
        if (!first) {
            layout->addWidget(new Divider(card));
        }
        first = false;
        layout->addWidget(new IntegrationRowView(row, card));
    }
    return card;
}

void ConnectToolsView::rebuild() {
    // Spacers and stretches have no widget and are just deleted. Deleting an item does not delete
    // its widget, so that goes separately through deleteLater, and it is hidden first because it
    // would otherwise stay visible over the new rows until the event loop gets to it.
    while (QLayoutItem* item = layout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    auto header = [this](const QString& text) {
        auto* label = new QLabel(text, this);
        label->setObjectName(QStringLiteral("sectionHeader"));
        QFont font = smallerFont(this, 0.85);
        font.setWeight(QFont::DemiBold);
        label->setFont(font);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, secondaryColor(this));
        label->setPalette(palette);
        return label;
    };
    const QList<IntegrationRow> browsers = content_->browserRows();
    const QList<IntegrationRow> apps = content_->appRows();
    if (!browsers.isEmpty()) {
        layout_->addWidget(header(QString(ConnectToolsContent::kBrowsersHeader)));
        layout_->addWidget(card(browsers));
    }
    if (!apps.isEmpty()) {
        layout_->addSpacing(8);
        layout_->addWidget(header(platform::StringTable::text(QString(ConnectToolsContent::kAppsHeader))));
        layout_->addWidget(card(apps));
    }
    if (browsers.isEmpty() && apps.isEmpty()) {
        auto* footer =
            new QLabel(platform::StringTable::text(QString(ConnectToolsContent::kNothingInstalled)), this);
        footer->setObjectName(QStringLiteral("footer"));
        footer->setWordWrap(true);
        QPalette palette = footer->palette();
        palette.setColor(QPalette::WindowText, secondaryColor(this));
        footer->setPalette(palette);
        layout_->addWidget(footer);
    }
    // Takes up the spare height so the cards stay at the top; the next rebuild removes it with the
    // other items.
    layout_->addStretch(1);
}

}  // namespace quenbrook
