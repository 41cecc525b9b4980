#pragma once

#include "kit/SettingKeys.h"
#include "platform/store/ManagedObjectID.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPixmap>
#include <QString>

#include <optional>

namespace quenbrook {

class FileItem;
class FileItemIcons;

namespace platform {
class UserDefaults;
}

// The icon or preview of one item at one size, as the item rows and the favorites panel show it. It
// loads the image through the item icon pipeline and shows a placeholder symbol until the image
// arrives; an image requested for an earlier state (another item in the same place, another size, the
// file moved, renamed or modified, a new favicon, the preview setting changed) is never shown.
// Not a widget: its owner draws `image()` or the placeholder, and repaints the item's row when
// `iconApplied` says a late image arrived. Main thread only.
class FileIconView : public QObject {
    Q_OBJECT

  public:
    static constexpr QLatin1StringView kDocumentPlaceholder{"doc"};
    static constexpr QLatin1StringView kWebPlaceholder{"globe"};
    // Up to this size in points a file shows its plain small icon.
    static constexpr double kSmallIconLimit = 20.0;

    // The identity of one load: equal identities show the same image.
    struct RequestID {
        platform::ManagedObjectID objectID;
        double size = 0;
        bool showPreviews = true;
        bool isURLItem = false;
        bool isAvailable = false;
        std::optional<QDateTime> modificationDate;
        std::optional<QString> filePath;
        std::optional<QByteArray> faviconData;
        std::optional<QString> sourceApplicationName;

        bool operator==(const RequestID& other) const;
        bool operator!=(const RequestID& other) const { return !(*this == other); }
    };
    static RequestID makeRequestID(FileItem* item, double size, bool showPreviews);

    // The icon pipeline's style and mode for an identity; none when nothing is loaded (an item that is
    // gone, a file without a path).
    struct StyleChoice {
        int style = 0;
        bool extendedMode = false;
        bool operator==(const StyleChoice& other) const = default;
    };
    static std::optional<StyleChoice> styleChoice(const RequestID& request);
    static QString placeholderSymbol(const RequestID& request);

    // `icons` and `defaults` must outlive the view; null takes the shared ones.
    explicit FileIconView(FileItemIcons* icons = nullptr, platform::UserDefaults* defaults = nullptr,
                          QObject* parent = nullptr);
    ~FileIconView() override;

    // Shows `item` at `size` points: evaluates the current identity and starts a load when it changed
    // since the last evaluation. Call before each draw.
    void show(FileItem* item, double size);
    // The same item and size again (after the item or the preview setting changed).
    void refresh() { show(item_, size_); }

    FileItem* item() const { return item_; }
    double size() const { return size_; }
    // The image to draw, or a null pixmap while the placeholder shows.
    QPixmap image() const;
    // The placeholder's symbol name for the current identity.
    QString placeholder() const;
    const std::optional<RequestID>& activeRequest() const { return activeRequest_; }
    // How many loads were started (tests).
    int loadCount() const { return loadCount_; }

  Q_SIGNALS:
    // A late image was applied: repaint the row of the item with this object ID.
    void iconApplied(const platform::ManagedObjectID& objectID);

  private:
    bool showPreviews() const;
    void startLoad(const RequestID& request);

    FileItemIcons* icons_;
    platform::UserDefaults* defaults_;
    FileItem* item_ = nullptr;
    double size_ = 0;
    std::optional<RequestID> currentRequest_;  // the identity at the last evaluation
    std::optional<RequestID> activeRequest_;   // the identity the image or load belongs to
    QPixmap icon_;
    int loadCount_ = 0;
};

}  // namespace quenbrook
