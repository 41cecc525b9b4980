#pragma once

#include "filters/ui/FilterIconPickerHost.h"
#include "filters/ui/QBFilterIconPickerHostingController.h"

#include <QDialog>
#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;

namespace quenbrook {

class Filter;
class ZMDataModel;

// Gives a filter its name and its icon: a built-in image, a theme symbol, an emoji or a copied image
// file, one per tab. The choice stays pending until Confirm. Hosted in the popover host while editing a
// filter (Confirm writes and saves it), or in the "Add Filter" sheet while naming a new one (Confirm ends
// the sheet with 1, Cancel with -2; the rule editor inserts the filter and applies the icon). Main thread.
class QBFilterNameAndIconViewController : public QWidget,
                                          public FilterIconPickerHostDelegate,
                                          public QBFilterIconPickerHostingControllerDelegate {
    Q_OBJECT
  public:
    static constexpr int kSheetConfirmCode = 1;
    static constexpr int kSheetCancelCode = -2;
    static constexpr QLatin1StringView kTabBuiltIn{"builtIn"};
    static constexpr QLatin1StringView kTabSFSymbol{"sfSymbol"};
    static constexpr QLatin1StringView kTabEmoji{"emoji"};
    static constexpr QLatin1StringView kTabImage{"image"};
    static constexpr QLatin1StringView kTemplateMode{"template"};
    static constexpr QLatin1StringView kFullColorMode{"fullColor"};
    static constexpr QLatin1StringView kFallbackIconName{"c-flag"};

    // `filter` null: naming a new filter.
    explicit QBFilterNameAndIconViewController(Filter* filter, QWidget* parent = nullptr);
    ~QBFilterNameAndIconViewController() override;

    Filter* filter() const { return filter_; }
    // The sheet that hosts the editor; Confirm and Cancel end it.
    void setSheet(QDialog* sheet) { sheet_ = sheet; }
    QDialog* sheet() const { return sheet_; }
    // Closes the popover that hosts the editor.
    void setPopoverClose(std::function<void()> close) { closePopover_ = std::move(close); }
    // The data model Confirm saves through (the shared one unless given).
    void setDataModel(ZMDataModel* dataModel) { dataModel_ = dataModel; }

    void prepareWithDroppedImageURL(const QUrl& url);

    // The legacy icon name of the choice: the built-in or symbol name, else "c-flag".
    QString selectedIconName() const;
    // Stores a pending image file, then writes the pending descriptor into the filter.
    bool applySelectedIconToFilter(Filter* filter);
    // While naming a new filter: deletes the image copy Confirm stored, for a filter that was not made.
    void discardImageStoredForNewFilter();

    void nextButtonPressed();
    void cancelSheet();
    void browseImageButtonPressed();
    void imageRenderingModeChanged();

    // The built-in catalogue: our "c-" artwork by name, sorted by the locale's collator ignoring case.
    static QStringList builtInIconCatalogue();
    QString defaultBuiltInIconName() const;

    // What the editor holds now.
    QVariantMap pendingIconDescriptor() const { return pendingIconDescriptor_; }
    QString pendingIconName() const { return pendingIconName_; }
    QUrl pendingImageSourceURL() const { return pendingImageSourceURL_; }
    QString currentTabIdentifier() const;
    QIcon selectedIconPreviewImage() const { return previewIcon_; }
    QLineEdit* nameTextfield() const { return nameTextfield_; }
    QPushButton* nextButton() const { return nextButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QListWidget* builtInGrid() const { return builtInGrid_; }
    QTabWidget* iconTabView() const { return iconTabView_; }
    QComboBox* imageRenderingModePopup() const { return imageRenderingModePopup_; }
    QPushButton* browseButton() const { return browseButton_; }

    // The first composed character (grapheme cluster) of the text; empty when there is none.
    static QString firstComposedCharacterInString(const QString& text);

    // The selection operations (public for the pickers' bridge and tests).
    void selectBuiltInIconName(const QString& name);
    void selectSFSymbolName(const QString& name, bool showError);
    void selectEmoji(const QString& text, bool showError);
    // A PDF's page is drawn off the main thread: the file is selected when it came (a choice made
    // meanwhile wins), its failure alerts then.
    void selectImageURL(const QUrl& url, bool showError);
    void selectStoredImageDescriptor(const QVariantMap& descriptor);
    void selectIconTabWithIdentifier(const QString& identifier);

    // FilterIconPickerHostDelegate and the pickers' own delegate (the same three reports).
    void filterSFSymbolPickerDidSelectSymbolName(const QString& name) override;
    void filterEmojiPickerDidSelectEmoji(const QString& emoji) override;
    void filterIconPickerDidConfirmSelection() override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void configureInlineIconPickerView();
    void configureInitialEditorState();
    void loadSelectionFromFilter(Filter* filter);
    void activateSelectionForTabIdentifier(const QString& identifier);
    void updateBuiltInSelectionForIconName(const QString& name);
    void updateStoredImagePreviewForDescriptor(const QVariantMap& descriptor);
    void selectReadImage(const QUrl& url, const QImage& preview, bool showError);
    void setSelectedIconPreviewImage(const QIcon& icon);
    void setImagePreview(const QIcon& icon);
    QString selectedImageRenderingMode() const;
    bool commitPendingImageSelectionIfNeeded();
    void showIconError(const QString& message);
    void endSheet(int code);

    Filter* filter_ = nullptr;
    ZMDataModel* dataModel_ = nullptr;
    QPointer<QDialog> sheet_;
    std::function<void()> closePopover_;
    std::unique_ptr<FilterIconPickerHost> pickerHost_;

    QStringList iconNames_;
    bool updatingTabSelection_ = false;
    bool nameSelectedOnce_ = false;

    QLineEdit* nameTextfield_ = nullptr;
    QPushButton* nextButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QTabWidget* iconTabView_ = nullptr;
    QLabel* selectedIconPreviewView_ = nullptr;
    QLabel* imagePreviewView_ = nullptr;
    QComboBox* imageRenderingModePopup_ = nullptr;
    QPushButton* browseButton_ = nullptr;
    QListWidget* builtInGrid_ = nullptr;
    QIcon previewIcon_;
    QIcon imagePreviewIcon_;

    QVariantMap pendingIconDescriptor_;
    QString pendingIconName_;
    QUrl pendingImageSourceURL_;
    QString pendingImageRenderingMode_{kFullColorMode};
    QString selectedBuiltInIconName_;
    QString selectedSFSymbolName_;
    QString selectedEmoji_;
    QVariantMap selectedImageDescriptor_;
    QUrl selectedImageSourceURL_;
    // The picture of the file shown on the Image tab, as read when it was chosen.
    QImage selectedImagePreview_;
    // Counts the choices: a picture read in the background for an earlier one is not shown.
    int choiceGeneration_ = 0;
    QString rememberedImageRenderingMode_{kFullColorMode};
    QUrl initialDroppedImageURL_;
    // The copy stored while naming a new filter, until a filter takes it.
    QString imageStoredForNewFilter_;
};

}  // namespace quenbrook
