/*
 * Fills a fixed-size editor that edits a filter's title and icon, or gathers both for a filter yet
 * to be made. The constructor builds the widgets, then loads the filter's present icon; from then
 * on a click, a picker report or a tab change runs one of the select methods. These replace one
 * shared pending choice and refresh the preview, highlight and tab to match. The filter stays
 * untouched until applySelectedIconToFilter, which first stores a pending image file and then
 * writes the pending descriptor. A generation counter ties reads finishing in the background to
 * the choice that started them.
 */
#include "filters/ui/QBFilterNameAndIconViewController.h"

#include "filters/ui/FilterEditorAlerts.h"
#include "kit/ImageOperations.h"
#include "kit/ui/FolderChooser.h"
#include "model/Filter.h"
#include "model/FilterIconAssetStore.h"
#include "model/FilterIconDescriptor.h"
#include "model/QBFilterIconRenderer.h"
#include "model/ZMDataModel.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringTable.h"

#include <QCollator>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <utility>

namespace quenbrook {

namespace {

using platform::StringTable;

// The three keys are what loadSelectionFromFilter and applySelectedIconToFilter read back. The
// built-in "c-flag" becomes kind "builtIn", value "c-flag", renderingMode "template".
QVariantMap descriptor(const QString& kind, const QString& value, const QString& mode) {
    return QVariantMap{{QStringLiteral("kind"), kind},
                       {QStringLiteral("value"), value},
                       {QStringLiteral("renderingMode"), mode}};
}

// Icon cell and gap in logical pixels: the grid steps by 40 + 4 = 44, so six columns (264) fit the
// grid's width of 296.
constexpr int kGridButton = 40;
constexpr int kGridSpacing = 4;

}  // namespace

// Collects the "c-" names without duplicates, sorts them, then drops those that have no picture.
// The order matters beyond display, since the first name left becomes the default icon.
QStringList QBFilterNameAndIconViewController::builtInIconCatalogue() {
    QStringList names;
    for (const QString& name : QBFilterIconRenderer::builtInIconNames()) {
        if (name.startsWith(QLatin1String("c-")) && !names.contains(name))
            names.append(name);
    }
    // Case-insensitive in the user's language; "c-icon-10" after "c-icon-9" as the names read.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(false);
    // The sort is stable, so names that compare equal when case is ignored keep the order in which
    // the renderer listed them.
    std::stable_sort(names.begin(), names.end(),
                     [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    // A name without a picture would make an empty cell, and as the first entry it would be a
    // default that selectBuiltInIconName cannot show.
    QStringList withImages;
    for (const QString& name : names) {
        if (!QBFilterIconRenderer::builtInIconWithName(name).isNull())
            withImages.append(name);
    }
    return withImages;
}

// The order is fixed: the grid is built from iconNames_, the symbol and emoji pages are asked of
// pickerHost_, and loading the first selection writes into widgets that must exist by then.
QBFilterNameAndIconViewController::QBFilterNameAndIconViewController(Filter* filter, QWidget* parent)
    : QWidget(parent), filter_(filter) {
    setObjectName(QStringLiteral("QBFilterNameAndIconViewController"));
    iconNames_ = builtInIconCatalogue();
    pickerHost_ = FilterIconPickerHost::make(this);
    configureInlineIconPickerView();
    configureInitialEditorState();
}

QBFilterNameAndIconViewController::~QBFilterNameAndIconViewController() = default;

// The first name in sorted order, or "c-flag" when the catalogue is empty. This is the icon a new
// filter starts with, and the one used when a requested built-in has no picture.
QString QBFilterNameAndIconViewController::defaultBuiltInIconName() const {
    return iconNames_.isEmpty() ? QString(kFallbackIconName) : iconNames_.first();
}

// Places the children by hand in a 360 x 420 area without a layout. The y values are written as
// height minus distance from the bottom minus own height: the Confirm button's 420 - 16 - 32 gives
// a top of 372, and the tab view's 420 - 58 - 282 gives 80, so it ends at 362, ten above the
// buttons. Changing the height means changing the 420 in all of them.
void QBFilterNameAndIconViewController::configureInlineIconPickerView() {
    setFixedSize(360, 420);

    selectedIconPreviewView_ = new QLabel(this);
    selectedIconPreviewView_->setObjectName(QStringLiteral("selectedIconPreview"));
    selectedIconPreviewView_->setGeometry(16, 420 - 358 - 40, 40, 40);
    selectedIconPreviewView_->setAlignment(Qt::AlignCenter);

    nameTextfield_ = new QLineEdit(this);
    nameTextfield_->setObjectName(QStringLiteral("nameTextfield"));
    nameTextfield_->setGeometry(68, 420 - 366 - 24, 276, 24);
    nameTextfield_->setPlaceholderText(StringTable::text("Filter name"));
    nameTextfield_->setAccessibleName(StringTable::text("Filter name"));

    nextButton_ = new QPushButton(StringTable::text("Confirm"), this);
    nextButton_->setObjectName(QStringLiteral("nextButton"));
    nextButton_->setGeometry(260, 420 - 16 - 32, 84, 32);
    cancelButton_ = new QPushButton(StringTable::text("Cancel"), this);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    cancelButton_->setGeometry(168, 420 - 16 - 32, 84, 32);
    connect(nextButton_, &QPushButton::clicked, this, [this] { nextButtonPressed(); });
    connect(cancelButton_, &QPushButton::clicked, this, [this] { cancelSheet(); });

    // Return confirms and Escape cancels from wherever the focus is inside the editor, as key events
    // that the focused widget left alone: a field that uses Return itself (a picker's search field)
    // keeps it. No button is a dialog default, so a focused button never takes Return.
    for (QPushButton* button : {nextButton_, cancelButton_}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    iconTabView_ = new QTabWidget(this);
    iconTabView_->setObjectName(QStringLiteral("iconTabView"));
    iconTabView_->setAccessibleName(StringTable::text("Icon"));
    iconTabView_->setGeometry(12, 420 - 58 - 282, 336, 282);

    // Built-ins: a grid view of 40 x 40 cells; one click selects, a double click confirms.
    builtInGrid_ = new QListWidget();
    builtInGrid_->setObjectName(QStringLiteral("builtInGrid"));
    builtInGrid_->setAccessibleName(StringTable::text("Built-in icons"));
    builtInGrid_->setViewMode(QListView::IconMode);
    builtInGrid_->setMovement(QListView::Static);
    builtInGrid_->setResizeMode(QListView::Adjust);
    builtInGrid_->setIconSize(QSize(24, 24));
    builtInGrid_->setGridSize(QSize(kGridButton + kGridSpacing, kGridButton + kGridSpacing));
    builtInGrid_->setSpacing(0);
    builtInGrid_->setUniformItemSizes(true);
    builtInGrid_->setSelectionMode(QAbstractItemView::SingleSelection);
    builtInGrid_->setFrameShape(QFrame::NoFrame);
    builtInGrid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    builtInGrid_->setStyleSheet(QStringLiteral(
        "QListWidget::item { border-radius: 8px; }"
        "QListWidget::item:selected { background: rgba(48, 140, 198, 0.28); color: palette(text); }"));
    const QColor tint = palette().color(QPalette::WindowText);
    // One cell per catalogue name, with the picture drawn in the text colour. Passing the grid to
    // the item's constructor appends the item and gives the grid its ownership.
    for (int i = 0; i < iconNames_.size(); ++i) {
        const QIcon icon = QBFilterIconRenderer::builtInIconWithName(iconNames_[i]);
        auto* item = new QListWidgetItem(
            QIcon(tintedIconPixmap(icon, QSize(24, 24), devicePixelRatioF(), tint)), QString(), builtInGrid_);
        // The cell has no text; this name is the key that the click handlers and
        // updateBuiltInSelectionForIconName go by.
        item->setData(Qt::UserRole, iconNames_[i]);
        item->setToolTip(iconNames_[i]);
        item->setSizeHint(QSize(kGridButton, kGridButton));
    }
    connect(builtInGrid_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { selectBuiltInIconName(item->data(Qt::UserRole).toString()); });
    // The cell is selected again before confirming, so that what gets confirmed is the cell that
    // was double-clicked, whatever was pending before.
    connect(builtInGrid_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        selectBuiltInIconName(item->data(Qt::UserRole).toString());
        nextButtonPressed();
    });
    auto* builtInPage = new QWidget();
    // Pages are looked up by this property and not by index, so the tabs can be reordered without
    // touching the selection code.
    builtInPage->setProperty("tabIdentifier", QString(kTabBuiltIn));
    {
        builtInGrid_->setParent(builtInPage);
        builtInGrid_->setGeometry(12, 12, 320 - 24, 250 - 24);
    }

    // Symbols and emoji: the pickers' views, seeded with what is chosen now.
    auto wrap = [](QWidget* view, QLatin1StringView identifier) {
        auto* page = new QWidget();
        page->setProperty("tabIdentifier", QString(identifier));
        if (view) {
            view->setParent(page);
            view->setGeometry(8, 8, 320 - 16, 250 - 16);
        }
        return page;
    };
    // Both remembered names are still empty here, because the constructor loads the selection
    // after the widgets are built. The pickers therefore start with nullopt and get their
    // highlight later through updateSFSymbolSelection and updateEmojiSelection.
    QWidget* symbolPage = wrap(
        pickerHost_->symbolPickerView(
            selectedSFSymbolName_.isEmpty() ? std::nullopt : std::optional<QString>(selectedSFSymbolName_)),
        kTabSFSymbol);
    QWidget* emojiPage =
        wrap(pickerHost_->emojiPickerView(selectedEmoji_.isEmpty() ? std::nullopt
                                                                   : std::optional<QString>(selectedEmoji_)),
             kTabEmoji);

    auto* imagePage = new QWidget();
    imagePage->setProperty("tabIdentifier", QString(kTabImage));
    imagePreviewView_ = new QLabel(imagePage);
    imagePreviewView_->setObjectName(QStringLiteral("imagePreview"));
    imagePreviewView_->setGeometry(116, 250 - 122 - 88, 88, 88);
    imagePreviewView_->setAlignment(Qt::AlignCenter);
    imageRenderingModePopup_ = new QComboBox(imagePage);
    imageRenderingModePopup_->setObjectName(QStringLiteral("imageRenderingModePopup"));
    imageRenderingModePopup_->setAccessibleName(StringTable::text("Image colours"));
    // The order is relied on elsewhere: index 0 is full colour and index 1 is template, in
    // selectedImageRenderingMode and wherever the index is set from a mode.
    imageRenderingModePopup_->addItems(
        {StringTable::text("Full Color"), StringTable::text("Template/Tinted")});
    imageRenderingModePopup_->setGeometry(20, 250 - 72 - 26, 160, 26);
    // The activated signal comes from the user's choice and not from setCurrentIndex, so loading a
    // stored image can set the popup without running imageRenderingModeChanged.
    connect(imageRenderingModePopup_, &QComboBox::activated, this, [this] { imageRenderingModeChanged(); });
    browseButton_ = new QPushButton(StringTable::text("Browse..."), imagePage);
    browseButton_->setObjectName(QStringLiteral("browseButton"));
    browseButton_->setAutoDefault(false);
    browseButton_->setGeometry(200, 250 - 70 - 30, 100, 30);
    connect(browseButton_, &QPushButton::clicked, this, [this] { browseImageButtonPressed(); });

    iconTabView_->addTab(builtInPage, StringTable::text("Built-ins"));
    iconTabView_->addTab(symbolPage, StringTable::text("SF Symbols"));
    iconTabView_->addTab(emojiPage, StringTable::text("Emoji"));
    iconTabView_->addTab(imagePage, StringTable::text("Image"));
    // Connected after the tabs are added, since adding the first tab already changes the current
    // index and would activate a selection before anything is loaded. Later, updatingTabSelection_
    // tells a switch made by the code from one made by the user; only the user's switch activates
    // the page's remembered choice.
    connect(iconTabView_, &QTabWidget::currentChanged, this, [this](int index) {
        if (updatingTabSelection_)
            return;
        QWidget* page = iconTabView_->widget(index);
        if (page)
            activateSelectionForTabIdentifier(page->property("tabIdentifier").toString());
    });
}

// The title goes into the field before the icon is loaded, because loading a symbol passes the
// field's text to symbolImageWithName. Without a filter the name stays empty and the default
// built-in is pending, so Confirm has an icon to hand over from the start.
void QBFilterNameAndIconViewController::configureInitialEditorState() {
    if (filter_) {
        nameTextfield_->setText(filter_->localizedTitle());
        loadSelectionFromFilter(filter_);
    } else {
        selectBuiltInIconName(defaultBuiltInIconName());
    }
    if (initialDroppedImageURL_.isValid()) {
        selectImageURL(initialDroppedImageURL_, false);
        selectIconTabWithIdentifier(kTabImage);
    }
}

// The Image tab is brought forward here as well as in selectReadImage, because a file that is read
// in the background would otherwise leave the former tab showing until its picture arrives. Errors
// are not alerted; the earlier choice then stays pending.
void QBFilterNameAndIconViewController::prepareWithDroppedImageURL(const QUrl& url) {
    initialDroppedImageURL_ = url;
    // The view exists from construction on.
    selectImageURL(url, false);
    selectIconTabWithIdentifier(kTabImage);
}

QString QBFilterNameAndIconViewController::currentTabIdentifier() const {
    QWidget* page = iconTabView_->currentWidget();
    return page ? page->property("tabIdentifier").toString() : QString();
}

// Brings a tab forward without choosing anything. An identifier that is empty, unknown or already
// current changes nothing.
void QBFilterNameAndIconViewController::selectIconTabWithIdentifier(const QString& identifier) {
    if (identifier.isEmpty() || identifier == currentTabIdentifier())
        return;
    for (int i = 0; i < iconTabView_->count(); ++i) {
        if (iconTabView_->widget(i)->property("tabIdentifier").toString() == identifier) {
            // setCurrentIndex emits currentChanged before it returns, so the flag needs to be up
            // just for this call. Without it the handler would select the page's remembered choice
            // again from inside the select method that is still running.
            updatingTabSelection_ = true;
            iconTabView_->setCurrentIndex(i);
            updatingTabSelection_ = false;
            return;
        }
    }
}

// Turns what the filter holds into the pending choice. A descriptor takes precedence; the plain
// icon name is looked at only when the descriptor is empty.
void QBFilterNameAndIconViewController::loadSelectionFromFilter(Filter* filter) {
    const QVariantMap icon = filter->iconDescriptor();
    if (!icon.isEmpty()) {
        const QString kind = icon.value(QStringLiteral("kind")).toString();
        const QString value = icon.value(QStringLiteral("value")).toString();
        if (kind == QLatin1String("builtIn"))
            selectBuiltInIconName(value);
        else if (kind == QLatin1String("sfSymbol"))
            selectSFSymbolName(value, false);
        else if (kind == QLatin1String("emoji"))
            selectEmoji(value, false);
        else if (kind == QLatin1String("image"))
            selectStoredImageDescriptor(icon);
        // A kind we do not know selects nothing: Confirm then leaves the filter's icon as it is.
        return;
    }
    // The name is tried as a catalogue entry, then as a symbol, and ends at the default built-in.
    // "folder-symbolic" lacks the "c-" prefix, so it is not in the catalogue and goes on to the
    // symbol lookup.
    const QString legacy = filter->iconName().isEmpty() ? defaultBuiltInIconName() : filter->iconName();
    // Our own artwork only: a theme icon of the same name is a symbol.
    if (iconNames_.contains(legacy))
        selectBuiltInIconName(legacy);
    else if (!Filter::symbolImageWithName(legacy, nameTextfield_->text()).isNull())
        selectSFSymbolName(legacy, false);
    else
        selectBuiltInIconName(defaultBuiltInIconName());
}

// Each tab remembers its last choice, and going back to the tab makes that choice pending again.
// The symbol, emoji and image tabs do nothing to the pending choice while they have none to offer:
// with "c-flag" pending, opening an unused Emoji tab and pressing Confirm still applies "c-flag".
// The built-in tab falls back to the default instead, so opening it always proposes a built-in.
void QBFilterNameAndIconViewController::activateSelectionForTabIdentifier(const QString& identifier) {
    if (identifier == kTabBuiltIn) {
        selectBuiltInIconName(selectedBuiltInIconName_.isEmpty() ? defaultBuiltInIconName()
                                                                 : selectedBuiltInIconName_);
    } else if (identifier == kTabSFSymbol) {
        if (!selectedSFSymbolName_.isEmpty())
            selectSFSymbolName(selectedSFSymbolName_, false);
    } else if (identifier == kTabEmoji) {
        if (!selectedEmoji_.isEmpty())
            selectEmoji(selectedEmoji_, false);
    } else if (identifier == kTabImage) {
        // Set before selecting, because selectReadImage takes the mode from the popup.
        imageRenderingModePopup_->setCurrentIndex(rememberedImageRenderingMode_ == kTemplateMode ? 1 : 0);
        // A file and a stored descriptor are not remembered together: selecting either one clears
        // the other.
        if (selectedImageSourceURL_.isValid())
            selectImageURL(selectedImageSourceURL_, false);
        else if (!selectedImageDescriptor_.isEmpty())
            selectStoredImageDescriptor(selectedImageDescriptor_);
    }
}

// Makes a built-in the pending choice. An empty name or one without a picture is replaced by the
// default; if even that has no picture, the method returns before changing anything, and the
// former choice stands.
void QBFilterNameAndIconViewController::selectBuiltInIconName(const QString& requested) {
    QString name = requested.isEmpty() ? defaultBuiltInIconName() : requested;
    QIcon image = QBFilterIconRenderer::builtInIconWithName(name);
    if (image.isNull()) {
        name = defaultBuiltInIconName();
        image = QBFilterIconRenderer::builtInIconWithName(name);
        if (image.isNull())
            return;
    }
    // Confirm stores whatever file is named here, so a choice that is not a file must clear it, or
    // the file picked earlier would be copied and would replace this descriptor.
    pendingImageSourceURL_ = QUrl();
    // Outdates any picture still being read in the background, which would otherwise take over
    // this newer choice when it arrives.
    ++choiceGeneration_;
    pendingImageRenderingMode_ = kTemplateMode;
    selectedBuiltInIconName_ = name;
    pendingIconName_ = name;
    pendingIconDescriptor_ = descriptor(QStringLiteral("builtIn"), name, kTemplateMode);
    setSelectedIconPreviewImage(image);
    updateBuiltInSelectionForIconName(name);
    selectIconTabWithIdentifier(kTabBuiltIn);
}

// Moves the highlight to the named cell and scrolls it into view. A name that has a picture but no
// cell, such as one without the "c-" prefix, leaves the grid with nothing selected. Changing the
// selection from code does not emit itemClicked, so this does not lead back into
// selectBuiltInIconName.
void QBFilterNameAndIconViewController::updateBuiltInSelectionForIconName(const QString& name) {
    for (int i = 0; i < builtInGrid_->count(); ++i) {
        QListWidgetItem* item = builtInGrid_->item(i);
        const bool on = item->data(Qt::UserRole).toString() == name;
        item->setSelected(on);
        if (on) {
            builtInGrid_->setCurrentItem(item);
            builtInGrid_->scrollToItem(item);
        }
    }
}

// Makes a theme symbol the pending choice. Spaces around the name are dropped, and a blank name
// counts as not found. All checks come before the first change, so a failed lookup keeps the
// former choice, its preview and its tab.
void QBFilterNameAndIconViewController::selectSFSymbolName(const QString& requested, bool showError) {
    const QString name = requested.trimmed();
    const QIcon image = name.isEmpty() ? QIcon() : Filter::symbolImageWithName(name, nameTextfield_->text());
    if (image.isNull()) {
        if (showError)
            showIconError(StringTable::text("That SF Symbol could not be found."));
        return;
    }
    pendingImageSourceURL_ = QUrl();
    ++choiceGeneration_;
    pendingImageRenderingMode_ = kTemplateMode;
    selectedSFSymbolName_ = name;
    pendingIconName_ = name;
    pendingIconDescriptor_ = descriptor(QStringLiteral("sfSymbol"), name, kTemplateMode);
    // Sent also when the pick came from the picker itself, so the highlight follows the choice
    // whichever way it was made.
    pickerHost_->updateSFSymbolSelection(name);
    setSelectedIconPreviewImage(QBFilterIconRenderer::copyOfImage(image, true));
    selectIconTabWithIdentifier(kTabSFSymbol);
}

QString QBFilterNameAndIconViewController::firstComposedCharacterInString(const QString& value) {
    if (value.isEmpty())
        return {};
    // Cuts at the first grapheme boundary and not after the first QChar, which would split a
    // surrogate pair. A thumbs-up with a skin tone is two code points in four UTF-16 units: the
    // boundary is at 4 and the whole sign is kept. "ab" has its boundary at 1 and gives "a".
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, value);
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? value.left(end) : QString();
}

// Makes the first composed character of the entry the pending choice, in full colour. Text that is
// empty or only spaces leaves the former choice in place, with an alert if asked for.
void QBFilterNameAndIconViewController::selectEmoji(const QString& entry, bool showError) {
    const QString emoji = firstComposedCharacterInString(entry.trimmed());
    if (emoji.isEmpty()) {
        if (showError)
            showIconError(StringTable::text("Enter an emoji to use it as the filter icon."));
        return;
    }
    pendingImageSourceURL_ = QUrl();
    ++choiceGeneration_;
    pendingImageRenderingMode_ = kFullColorMode;
    selectedEmoji_ = emoji;
    // An emoji has no icon name, so selectedIconName answers "c-flag" while one is pending.
    pendingIconName_.clear();
    pendingIconDescriptor_ = descriptor(QStringLiteral("emoji"), emoji, kFullColorMode);
    pickerHost_->updateEmojiSelection(emoji);
    setSelectedIconPreviewImage(Filter::emojiImageWithString(emoji));
    selectIconTabWithIdentifier(kTabEmoji);
}

// Index 1 means template; any other index, including -1 for no current item, counts as full
// colour.
QString QBFilterNameAndIconViewController::selectedImageRenderingMode() const {
    return imageRenderingModePopup_->currentIndex() == 1 ? QString(kTemplateMode) : QString(kFullColorMode);
}

// Chooses an image file, at once or after a background read. Until the picture has been read the
// former choice stays pending, so Confirm pressed in the meantime applies that one.
void QBFilterNameAndIconViewController::selectImageURL(const QUrl& url, bool showError) {
    // Each request takes a new number, even one that fails later. If this file gets 3 and an emoji
    // is picked during the read, the counter goes to 4; the finished read compares 3 with 4 and is
    // dropped.
    const int generation = ++choiceGeneration_;
    if (!FilterIconAssetStore::decodesInBackground(url)) {
        selectReadImage(url, FilterIconAssetStore::previewImageAtURL(url), showError);
        return;
    }
    // The same file again (another rendering mode): its page is not drawn again.
    if (url == selectedImageSourceURL_ && !selectedImagePreview_.isNull()) {
        selectReadImage(url, selectedImagePreview_, showError);
        return;
    }
    // The read may finish after the editor is gone. The weak pointer is tested first, as the
    // generation can be read only from a living editor.
    QPointer<QBFilterNameAndIconViewController> self = this;
    FilterIconAssetStore::loadImageAtURLInBackground(
        url, [self, generation, url, showError](const QImage& preview) {
            if (self && generation == self->choiceGeneration_) {
                self->selectReadImage(url, preview, showError);
            }
        });
}

// The common end of all three ways selectImageURL obtains a picture. A null picture changes
// nothing but may alert; any other makes the file pending and remembers its picture, so that a
// change of rendering mode can reuse it.
void QBFilterNameAndIconViewController::selectReadImage(const QUrl& url, const QImage& preview,
                                                        bool showError) {
    if (preview.isNull()) {
        if (showError)
            showIconError(StringTable::text("That file could not be loaded as an image."));
        return;
    }
    pendingImageSourceURL_ = url;
    selectedImageSourceURL_ = url;
    selectedImagePreview_ = preview;
    const QString mode = selectedImageRenderingMode();
    pendingImageRenderingMode_ = mode;
    rememberedImageRenderingMode_ = mode;
    selectedImageDescriptor_.clear();
    pendingIconName_.clear();
    // The image has no asset identifier before it is stored. The value stays "pending" until
    // commitPendingImageSelectionIfNeeded replaces the whole descriptor with the one from the
    // store.
    pendingIconDescriptor_ = descriptor(QStringLiteral("image"), QStringLiteral("pending"), mode);
    const QIcon rendered = Filter::generatedIconImageFromImage(preview, mode == kTemplateMode);
    setImagePreview(rendered);
    setSelectedIconPreviewImage(rendered);
    selectIconTabWithIdentifier(kTabImage);
}

// Makes an image that is already in the asset store the pending choice, so Confirm has no file to
// copy. A rendering mode other than "template", or none, is shown as full colour.
void QBFilterNameAndIconViewController::selectStoredImageDescriptor(const QVariantMap& stored) {
    pendingImageSourceURL_ = QUrl();
    ++choiceGeneration_;
    const QString mode = stored.value(QStringLiteral("renderingMode")).toString() == kTemplateMode
                             ? QString(kTemplateMode)
                             : QString(kFullColorMode);
    pendingImageRenderingMode_ = mode;
    rememberedImageRenderingMode_ = mode;
    selectedImageSourceURL_ = QUrl();
    selectedImagePreview_ = QImage();
    selectedImageDescriptor_ = stored;
    pendingIconDescriptor_ = stored;
    pendingIconName_.clear();
    imageRenderingModePopup_->setCurrentIndex(mode == kTemplateMode ? 1 : 0);
    // Comes after pendingImageRenderingMode_ is set, because the preview is rendered in that mode.
    updateStoredImagePreviewForDescriptor(stored);
    selectIconTabWithIdentifier(kTabImage);
}

void QBFilterNameAndIconViewController::updateStoredImagePreviewForDescriptor(const QVariantMap& stored) {
    const QImage image =
        FilterIconAssetStore::imageForAssetIdentifier(stored.value(QStringLiteral("value")).toString());
    // When the store has no picture for the identifier, the Image tab's box is emptied and the
    // small preview shows the default built-in. Only the previews change: the stored descriptor
    // stays pending.
    if (image.isNull()) {
        setImagePreview(QIcon());
        setSelectedIconPreviewImage(QBFilterIconRenderer::builtInIconWithName(defaultBuiltInIconName()));
        return;
    }
    const QIcon rendered =
        Filter::generatedIconImageFromImage(image, pendingImageRenderingMode_ == kTemplateMode);
    setImagePreview(rendered);
    setSelectedIconPreviewImage(rendered);
}

// Applies the popup's mode to the image at hand. A chosen file is selected again, which reads the
// mode from the popup; a stored image keeps its identifier and gets just its renderingMode
// changed, so nothing is copied anew. With no image the mode is merely remembered for the next
// visit to the tab.
void QBFilterNameAndIconViewController::imageRenderingModeChanged() {
    const QString mode = selectedImageRenderingMode();
    rememberedImageRenderingMode_ = mode;
    pendingImageRenderingMode_ = mode;
    if (selectedImageSourceURL_.isValid()) {
        selectImageURL(selectedImageSourceURL_, false);
    } else if (selectedImageDescriptor_.value(QStringLiteral("kind")).toString() == QLatin1String("image")) {
        QVariantMap changed = selectedImageDescriptor_;
        changed.insert(QStringLiteral("renderingMode"), mode);
        selectedImageDescriptor_ = changed;
        pendingIconDescriptor_ = changed;
        updateStoredImagePreviewForDescriptor(changed);
    }
}

// Keeps the icon itself beside the label, since the label holds just a 32 x 32 pixmap tinted for
// the current palette.
void QBFilterNameAndIconViewController::setSelectedIconPreviewImage(const QIcon& icon) {
    previewIcon_ = icon;
    const QColor tint = palette().color(QPalette::WindowText);
    selectedIconPreviewView_->setPixmap(tintedIconPixmap(icon, QSize(32, 32), devicePixelRatioF(), tint));
}

void QBFilterNameAndIconViewController::setImagePreview(const QIcon& icon) {
    imagePreviewIcon_ = icon;
    if (icon.isNull()) {
        imagePreviewView_->clear();
        return;
    }
    const QColor tint = palette().color(QPalette::WindowText);
    QPixmap pixmap = tintedIconPixmap(icon, QSize(88, 88), devicePixelRatioF(), tint);
    // The normalised icon is drawn small; the preview shows it at the box's size.
    const QSize box = QSize(88, 88) * devicePixelRatioF();
    // Enlarges only when both sides are below the box in device pixels. At a ratio of 2 the box is
    // 176 x 176, and a 64 x 32 pixmap becomes 176 x 88. Setting the ratio again makes those 176
    // pixels cover 88 logical ones.
    if (!pixmap.isNull() && pixmap.width() < box.width() && pixmap.height() < box.height()) {
        pixmap = pixmap.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        pixmap.setDevicePixelRatio(devicePixelRatioF());
    }
    imagePreviewView_->setPixmap(pixmap);
}

void QBFilterNameAndIconViewController::browseImageButtonPressed() {
    FolderChooser::Options options;
    options.canChooseFiles = true;
    options.canChooseDirectories = false;
    options.allowsMultipleSelection = false;
    QStringList patterns;
    // With the extensions png and jpg the filter reads "Images (*.jpg *.png)"; sorting makes it
    // independent of the order in which the store lists them.
    for (const QString& extension : FilterIconAssetStore::supportedImageExtensions())
        patterns.append(QStringLiteral("*.") + extension);
    patterns.sort();
    options.nameFilters = {StringTable::text("Images") + QStringLiteral(" (") +
                           patterns.join(QLatin1Char(' ')) + QStringLiteral(")")};
    QPointer<QBFilterNameAndIconViewController> self = this;
    // The answer comes through a callback, so the editor may be gone by then; an empty list leaves
    // the choice as it was. Here a file that cannot be read does alert, because the user has just
    // picked it by hand.
    FolderChooser::shared().chooseFolders(window(), options, [self](const QStringList& paths) {
        if (self && !paths.isEmpty())
            self->selectImageURL(QUrl::fromLocalFile(paths.first()), true);
    });
}

// Copies a pending file into the asset store and makes the stored descriptor the pending one. True
// also means there was nothing to store; false means the copy failed and the user has been told,
// so the caller must stop and leave the editor open.
bool QBFilterNameAndIconViewController::commitPendingImageSelectionIfNeeded() {
    if (!pendingImageSourceURL_.isValid())
        return true;
    platform::Error error;
    const std::optional<QVariantMap> stored = FilterIconAssetStore::storeImageAtURL(
        pendingImageSourceURL_, pendingImageRenderingMode_, &error,
        pendingImageSourceURL_ == selectedImageSourceURL_ ? selectedImagePreview_ : QImage());
    if (!stored) {
        showIconError(error.message.isEmpty() ? StringTable::text("The image could not be saved.")
                                              : error.message);
        return false;
    }
    // With the file cleared, a second call stores nothing. A new filter depends on this: Confirm
    // stores the copy before the sheet ends, and applySelectedIconToFilter later finds just the
    // descriptor to write. Clearing selectedImageSourceURL_ too makes the Image tab come back to
    // the stored copy and not to the file.
    pendingImageSourceURL_ = QUrl();
    ++choiceGeneration_;
    selectedImageSourceURL_ = QUrl();
    selectedImagePreview_ = QImage();
    selectedImageDescriptor_ = *stored;
    pendingIconDescriptor_ = *stored;
    // A copy made before its filter exists belongs to nobody yet, so its identifier is kept for
    // discardImageStoredForNewFilter.
    if (!filter_)
        imageStoredForNewFilter_ = stored->value(QStringLiteral("value")).toString();
    return true;
}

// Does nothing when editing an existing filter, or once a filter has taken the copy. The
// identifier is emptied as it is handed over, so a repeated call does not remove the asset twice.
void QBFilterNameAndIconViewController::discardImageStoredForNewFilter() {
    if (filter_ || imageStoredForNewFilter_.isEmpty())
        return;
    FilterIconAssetStore::removeAssetForIdentifier(std::exchange(imageStoredForNewFilter_, QString()));
}

// The filter is passed in because a new one does not exist while the editor is open, and filter_
// is null then. False means no filter or a failed image copy, and nothing has been written. A
// descriptor with an empty or unknown kind matches no branch: the icon stays as it is and the
// result is still true.
bool QBFilterNameAndIconViewController::applySelectedIconToFilter(Filter* filter) {
    if (!filter || !commitPendingImageSelectionIfNeeded())
        return false;
    const QString kind = pendingIconDescriptor_.value(QStringLiteral("kind")).toString();
    const QString value = pendingIconDescriptor_.value(QStringLiteral("value")).toString();
    if (kind == QLatin1String("builtIn")) {
        filter->setBuiltInIconName(value);
    } else if (kind == QLatin1String("sfSymbol")) {
        filter->setSFSymbolIconName(value);
    } else if (kind == QLatin1String("emoji")) {
        filter->setEmojiIcon(value);
        // The use is recorded here and not at the pick, so emoji that were tried and then dropped
        // do not count.
        pickerHost_->commitPendingEmojiUsage();
    } else if (kind == QLatin1String("image")) {
        filter->setImageIconAssetIdentifier(
            value, pendingIconDescriptor_.value(QStringLiteral("renderingMode")).toString());
        // The filter refers to the copy from now on, so forgetting the identifier keeps a later
        // discard from deleting an image in use.
        if (value == imageStoredForNewFilter_)
            imageStoredForNewFilter_.clear();
    }
    return true;
}

QString QBFilterNameAndIconViewController::selectedIconName() const {
    return pendingIconName_.isEmpty() ? QString(kFallbackIconName) : pendingIconName_;
}

// Confirms the editor. For an existing filter the icon comes first, as the one step that can fail:
// the title is then still unwritten and the editor stays open for another try. After it come the
// title, the save, the sidebar notification and the closing, so that whoever is notified finds the
// new values. For a new filter only the image is stored here, and the sheet ends with 1.
void QBFilterNameAndIconViewController::nextButtonPressed() {
    if (filter_) {
        if (!applySelectedIconToFilter(filter_))
            return;
        filter_->setTitle(nameTextfield_->text());
        // A filter outside any context keeps the changes in memory, and no save is asked for.
        if (filter_->managedObjectContext()) {
            if (ZMDataModel* dataModel = dataModel_ ? dataModel_ : ZMDataModel::sharedDataModel()) {
                const auto context = filter_->managedObjectContext()->shared_from_this();
                // The editor does not wait: a failed save leaves the change in the context for the next.
                dataModel->saveContextToPersistentStore(context, ZMDataModel::Completion());
            }
        }
    } else if (!commitPendingImageSelectionIfNeeded()) {
        return;
    }
    platform::NotificationCenter::defaultCenter().post(
        QString(ZMDataModel::kReloadFiltersSidebarNotification), this);
    if (closePopover_)
        closePopover_();
    if (!filter_)
        endSheet(kSheetConfirmCode);
}

void QBFilterNameAndIconViewController::keyPressEvent(QKeyEvent* event) {
    // Enter on the numeric keypad arrives with KeypadModifier set, so it is allowed beside no
    // modifier at all. Combinations such as Shift+Return go on to QWidget.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->accept();
            nextButtonPressed();
            return;
        }
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            cancelSheet();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void QBFilterNameAndIconViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The name opens selected with the keyboard in its field, as a rename does: typing replaces it.
    // The window's activation that follows keeps the selection.
    if (!std::exchange(nameSelectedOnce_, true)) {
        nameTextfield_->setFocus(Qt::OtherFocusReason);
        nameTextfield_->selectAll();
    }
}

// The pending choice was never written to the filter, so there is nothing to undo: the popover
// closes, or the sheet ends with -2.
void QBFilterNameAndIconViewController::cancelSheet() {
    if (filter_) {
        if (closePopover_)
            closePopover_();
        return;
    }
    endSheet(kSheetCancelCode);
}

// The sheet is held weakly, so ending it after the dialog is gone, or with none set, does nothing.
void QBFilterNameAndIconViewController::endSheet(int code) {
    if (sheet_)
        sheet_->done(code);
}

void QBFilterNameAndIconViewController::showIconError(const QString& message) {
    FilterEditorAlerts::shared().showAlert(this, message);
}

// One override answers both delegate interfaces, which declare the same signature. A name that
// yields no image is passed over without an alert.
void QBFilterNameAndIconViewController::filterSFSymbolPickerDidSelectSymbolName(const QString& name) {
    selectSFSymbolName(name, false);
}

void QBFilterNameAndIconViewController::filterEmojiPickerDidSelectEmoji(const QString& emoji) {
    selectEmoji(emoji, false);
}

// The pick is reported before its confirmation, so the choice pending here is already the one that
// was double-clicked.
void QBFilterNameAndIconViewController::filterIconPickerDidConfirmSelection() {
    nextButtonPressed();
}

}  // namespace quenbrook
