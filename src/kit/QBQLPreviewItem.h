#pragma once

#include <QString>
#include <QUrl>

#include <any>

namespace quenbrook {

// One item the preview panel shows: a file (a file URL) or a web page (its address), with a title and
// the object it stands for, which the panel hands back to its data source.
class QBQLPreviewItem {
  public:
    QBQLPreviewItem(const QString& path, const QString& title, std::any sourceObject = {})
        : previewItemURL_(QUrl::fromLocalFile(path)),
          previewItemTitle_(title),
          sourceObject_(std::move(sourceObject)) {}
    QBQLPreviewItem(const QUrl& url, const QString& title, std::any sourceObject = {})
        : previewItemURL_(url), previewItemTitle_(title), sourceObject_(std::move(sourceObject)) {}

    const QUrl& previewItemURL() const { return previewItemURL_; }
    const QString& previewItemTitle() const { return previewItemTitle_; }
    const std::any& sourceObject() const { return sourceObject_; }
    void setSourceObject(std::any object) { sourceObject_ = std::move(object); }

  private:
    QUrl previewItemURL_;
    QString previewItemTitle_;
    std::any sourceObject_;
};

}  // namespace quenbrook
